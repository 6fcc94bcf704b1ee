#pragma once

#include "jobdb/jobdata.h"
#include "jobs/cjob.h"

#include <QElapsedTimer>
#include <QList>
#include <QPoint>
#include <QWidget>

#include <memory>

class JobAnalysis;
class JobExecutionsLoader;
class JobHistoryDeleter;
class JobListLoader;
class QLabel;
class QListWidget;
class QListWidgetItem;
class ToolHost;

// Lists every job the day databases hold, newest day first, read in the background; a stored
// job opens as an offline analysis (a line-strip and a unified view of all its runs, linked and
// hosted as a sub-window); selected jobs or a whole day file are deleted from the context menu.
// GUI thread; the reading runs on the two loaders' threads and the deleting on a thread of its
// own, while the window shows that it is busy.
class JobHistoryWindow : public QWidget
{
    Q_OBJECT
public:
    // host may be null: analyses then open as top-level windows.
    explicit JobHistoryWindow(ToolHost* host, QWidget* parent = nullptr);
    ~JobHistoryWindow() override;

    QListWidget* listWidget() const { return m_list; }
    QLabel* statusLabel() const { return m_status; }
    // A deletion is asked for or running: no other is offered.
    bool isBusy() const { return m_busy; }

private slots:
    void on_listWidget_itemPressed(QListWidgetItem* item);
    void onQueryStarted(int totalRows, const CJob& baseJob);
    void onChunkReady(QList<CJob>* chunk, int chunkIndex, int totalChunks);
    void onQueryFinished(int totalRowsLoaded);
    void onListScanStarted(int totalDbFiles);
    void onListDbOpened(const QString& dbFile, int rowCount);
    void onListJobsChunk(QList<JobData>* chunk, const QString& dbFile);
    void onListScanFinished(int totalJobsLoaded);
    void updateProgressLabel();
    void onJobListContextMenu(QPoint pos);

private:
    void onLoadError(const QString& message);
    // selected: the items the menu was opened for, all of which leave the list on success.
    void deleteJobs(const QList<JobData>& jobs, const QList<QListWidgetItem*>& selected);
    void confirmJobDeletion(const QList<int>& counts);
    void onJobsDeleted(const QStringList& failures);
    void deleteDatabaseFile(const QString& path);
    void onFileDeleted(const QString& path, bool removed, const QString& message);
    // The status shows the deletion; texts that come meanwhile are shown once it ends.
    void setBusy(const QString& text);
    void setIdle();
    void setStatus(const QString& text);

    ToolHost* m_host;
    std::unique_ptr<JobHistoryDeleter> m_deleter;
    bool m_busy = false;
    QString m_idleStatus;
    QList<JobData> m_deletingJobs;
    QList<QListWidgetItem*> m_deletingItems;
    QLabel* m_status = nullptr;
    QListWidget* m_list = nullptr;
    JobExecutionsLoader* m_executionsLoader = nullptr;
    JobListLoader* m_listLoader = nullptr;
    int m_databasesOpened = 0;
    int m_databasesTotal = 0;
    int m_jobsLoaded = 0;
    QElapsedTimer m_progressTimer;
    // The analysis being built; null when none. Handing it over lets go of it.
    std::unique_ptr<JobAnalysis> m_analysis;
};
