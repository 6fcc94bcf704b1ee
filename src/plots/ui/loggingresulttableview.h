#pragma once

#include "jobs/cjob.h"
#include "jobs/resultlabels.h"

#include <QList>
#include <QString>
#include <QTableView>

#include <log4cplus/logger.h>

class QKeyEvent;
class QSortFilterProxyModel;
class QStandardItemModel;

// The result list of the data-logging window: one row per shown result of a set of jobs, a tick
// for the results to log, and the CSV heading each will carry, made unique among the ticked
// ones. Logger presets tick the rows they name and add greyed rows for entries no listed job
// offers. GUI thread.
class LoggingResultTableView : public QTableView
{
public:
    enum Column { SourceColumn, JobColumn, ResultColumn, HeadingColumn, ValueColumn };
    static constexpr int kColumnCount = 5;
    static constexpr int kLabelTextsRole = Qt::UserRole + 1;
    static constexpr int kResolvedLabelRole = Qt::UserRole + 2;

    explicit LoggingResultTableView(QWidget* parent = nullptr);
    ~LoggingResultTableView() override;

    // Rebuilds the rows; the list is not kept (only applyPreset fills jobs()).
    void setJobs(const QList<CJob>& jobs);
    // One row per shown result of the job, after the present ones.
    void appendRow(const CJob& job, bool greyed);
    // Ticks exactly the rows the preset of "config/datalogger.json" names.
    void applyPreset(const QString& name);
    void clearRows();
    // Rows in which any column matches the regular expression, ignoring case.
    void setFilterText(const QString& text);
    // The distinct jobs of the last preset applied.
    QList<CJob> jobs() const { return m_jobs; }
    QStandardItemModel* itemModel() const { return m_model; }
    // Empty for a row outside the table.
    QString csvHeading(int row) const;
    void setColUnit(bool on);
    void setHeadingSource(int source);
    void refreshHeadings();
    static QString headingInfoText(const ResultLabelTexts& texts,
                                   const ResolvedResultLabel& resolved, int wanted);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QStandardItemModel* m_model;
    QSortFilterProxyModel* m_proxy;
    QList<CJob> m_jobs;
    log4cplus::Logger m_logger;
    int m_headingSource = int(ResultLabelSource::DescriptionTranslation);
    bool m_unit = false;
    bool m_updating = false;
    // Set while a preset ticks many rows: the headings are refreshed once at the end.
    bool m_holdRefresh = false;
};
