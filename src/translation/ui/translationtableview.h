#pragma once

#include "translation/jobtexttable.h"

#include <QSet>
#include <QString>
#include <QTableView>

class QSortFilterProxyModel;
class QStandardItem;
class QStandardItemModel;

// The English job-text table, "translations/jobs_all_en_EN.txt", with its Translation column
// editable; read once at construction. GUI thread.
class TranslationTableView : public QTableView
{
    Q_OBJECT
public:
    explicit TranslationTableView(QWidget* parent = nullptr);

    // A regular expression matched against every column in any letter case.
    void setFilter(const QString& text);
    // Writes every record back in file order whatever the sorting, with the lines that are no
    // record and the extra fields unchanged. False with a warning box when the file cannot be
    // written (the old file then stays whole, and the edits stay marked); false without one
    // when nothing is loaded.
    bool save();

    QString filePath() const { return m_filePath; }
    int loadedRowCount() const { return m_rowCount; }
    int modifiedRowCount() const { return static_cast<int>(m_modifiedRows.size()); }
    int visibleRowCount() const;

signals:
    void dirtyStateChanged();

private slots:
    void onItemChanged(QStandardItem* item);

private:
    void load();

    QSortFilterProxyModel* m_proxy;
    QStandardItemModel* m_model;
    QString m_filePath;
    int m_rowCount = 0;
    QSet<int> m_modifiedRows;
    JobTextTable m_table;
};
