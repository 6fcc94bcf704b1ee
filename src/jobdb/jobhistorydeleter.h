#pragma once

#include "jobdb/jobhistorydeletion.h"
#include "jobdb/loaderthread.h"

#include <QObject>

// Runs the job history window's deletions on a thread of its own, so that deleting millions of
// runs never holds the GUI. Lives on the GUI thread; requests run there one after another and
// every answer arrives on the GUI thread.
class JobHistoryDeleter : public QObject
{
    Q_OBJECT
public:
    using JobRef = JobHistoryDeletion::JobRef;

    // How long the destructor waits for a deletion under way before leaving it to finish.
    static constexpr int kQuitWaitMs = 500;

    explicit JobHistoryDeleter(QObject* parent = nullptr);
    ~JobHistoryDeleter() override;

    // Answered by countsReady.
    void requestCounts(const QList<JobRef>& jobs);
    // Answered by jobsDeleted.
    void requestDeleteJobs(const QMap<QString, QList<int>>& idsByFile);
    // Answered by fileDeleted.
    void requestDeleteFile(const QString& path);

signals:
    void countsReady(const QList<int>& counts);
    void jobsDeleted(const QStringList& failures);
    void fileDeleted(const QString& path, bool removed, const QString& message);

private:
    JobHistoryDeletion* m_work; // owned by m_thread
    LoaderThread m_thread;
};
