#pragma once

#include "jobdb/jobdata.h"
#include "jobdb/loaderthread.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class RecentJobsScan;

// Finds the jobs run lately, for running one again: the most recent run of each distinct job of
// the day databases, newest first, read on a worker thread of its own and handed over in one
// list. Lives on the GUI thread.
class RecentJobsLoader : public QObject
{
    Q_OBJECT
public:
    RecentJobsLoader();
    // Ends a running scan at its next database and waits up to 5 s for the thread.
    ~RecentJobsLoader() override;

    // Every day database, newest first.
    void startScanAll(int maxRows);
    void startScanOne(const QString& dbPath, int maxRows);

signals:
    void startScan(const QStringList& dbFiles, int maxRows);
    // Once per scan; empty when nothing was found or nothing could be read.
    void loaded(const QList<JobData>& jobs);

private:
    std::shared_ptr<std::atomic_bool> m_stop;
    RecentJobsScan* m_scan; // owned by m_thread
    LoaderThread m_thread;
};
