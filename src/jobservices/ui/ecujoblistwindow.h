#pragma once

#include "jobdb/jobdata.h"
#include "jobservices/ecujoblauncher.h"
#include "jobservices/ecujobset.h"
#include "jobservices/eculistbuilder.h"

#include <QList>
#include <QModelIndex>
#include <QString>
#include <QWidget>

#include <log4cplus/logger.h>

#include <memory>

class CJob;
class JobListFileReader;
class PerfTimer;
class QCheckBox;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class RecentJobsLoader;
class ScanFileWatcher;
class ToolHost;
template<typename T> class QFutureWatcher;

namespace Ui {
class EcuJobListWindow;
}

// The window in which the user picks an ECU (or a scanned car and one of its modules) and one
// of its jobs, and opens the job's live view. One instance lives as long as the program; close
// requests are ignored. GUI thread; the ECU list is read on a pool thread.
class EcuJobListWindow : public QWidget
{
    Q_OBJECT
public:
    enum ItemRole {
        JobNameRole = Qt::UserRole,
        HighlightRole = Qt::UserRole + 1,
        PrgIndexRole = Qt::UserRole + 2,
        TranslatedNameRole = Qt::UserRole + 3,
    };

    EcuJobListWindow(ToolHost& host, QWidget* parent = nullptr);
    // Without a tool host, for hosting the list on its own.
    explicit EcuJobListWindow(QWidget* parent = nullptr);
    ~EcuJobListWindow() override;

    // The comboEcu index of the ECU; adds it when its .prg exists, switching the car filter to
    // "All ECUs" first when the ECU is not one of the car's. -1 when unknown.
    int findOrAddEcu(const QString& name);
    void reloadVehicles();
    void loadEcuJobs(const QString& name);
    void applyJobFilters();
    void populateDetailPanel(int index);
    void launchJobFromItem(QListWidgetItem* item);

    // The "Scripts" page: the selected ECU's saved scripts, then the shared ones.
    void refreshScripts();
    void runScriptItem(QListWidgetItem* item);
    // Runs the current "ECU jobs" item once as a one-line script, asking for its argument.
    void runSelectedJobOnce();
    // The one console of the process, made when missing; loads the script when an id is given.
    void openScriptConsole(const QString& scriptId);
    // Switches to the job's ECU and opens the view of the first list item that fits it.
    void relaunchRecentJob(const JobData& job);

    QString selectedEcu() const { return m_selectedEcu; }
    bool isEcuListLoaded() const { return m_ecuListLoaded; }

signals:
    void ecuSelected(QString name);

public slots:
    void selectEcu(QString name);
    void on_listJobs_doubleClicked(const QModelIndex& index);
    void onEcuListLoaded();
    void on_listJobs_currentRowChanged(int row);
    void on_listCustomJobs_doubleClicked(const QModelIndex& index);
    void on_listCustomJobs_currentRowChanged(int row);
    void on_txtJobsFilter_textChanged(const QString& text);
    void on_comboEcu_currentIndexChanged(int index);
    void on_comboVehicle_currentIndexChanged(int index);
    void onScanFileChanged();
    void on_chkHideArgs_toggled(bool checked);
    void onRecentJobsLoaded(const QList<JobData>& jobs);
    void on_tabJobs_currentChanged(int index);
    void on_tableRecentJobs_doubleClicked(const QModelIndex& index);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setUpForm();
    void showEcuFolder();
    void createEnglishCheck();
    void startEcuListTask();
    void populateEcuCombo(const QString& preferred);
    QList<EcuEntry> vehicleEcuEntries(const QString& vehicleKey) const;
    void watchScanFile();
    int ecuComboIndex(const QString& name) const;
    void resetEcuEditCursor();
    // Makes the comboEcu entry current, loading its jobs unless they are loaded already.
    void makeEcuCurrent(int index);
    void selectAllOnFocus();
    void growToSizeHint();

    void filterJobList(QListWidget* list);
    int itemPrgIndex(QListWidgetItem* item) const;
    void onEnglishToggled(bool checked);
    void applyEnglishNames();
    void onDescriptionEntryChanged(const QString& german, const QString& english);
    void setJobItemText(QListWidgetItem* item, const QString& german, const QString& english);
    void buildScriptsTab();
    void showScriptMenu(const QPoint& pos);
    void startRecentJobs();
    void populateRecentTable();

    // A serial job's port check, asking through the port dialog on this window.
    bool ensurePortForJob(CJob& job);

    std::unique_ptr<Ui::EcuJobListWindow> m_ui;
    ToolHost* m_host = nullptr;
    std::unique_ptr<JobListFileReader> m_reader;
    QFutureWatcher<void>* m_ecuListWatcher = nullptr;
    QList<EcuEntry> m_ecuEntries;
    bool m_ecuListLoaded = false;
    QString m_selectedEcu;
    ScanFileWatcher* m_scanWatcher = nullptr;
    EcuJobSet m_jobs;
    EcuJobLauncher m_launcher;
    std::unique_ptr<PerfTimer> m_loadTimer;
    std::unique_ptr<PerfTimer> m_detailTimer;
    std::unique_ptr<PerfTimer> m_buildDetailTimer;
    std::unique_ptr<PerfTimer> m_setHtmlTimer;
    QCheckBox* m_englishCheck = nullptr;
    bool m_focusHooked = false;
    QWidget* m_scriptsTab = nullptr;
    QListWidget* m_scriptsList = nullptr;
    std::unique_ptr<RecentJobsLoader> m_recentLoader;
    QList<JobData> m_recentJobs; // the rows of the Recent table
    bool m_recentTableFilled = false;
    log4cplus::Logger m_logger;
};
