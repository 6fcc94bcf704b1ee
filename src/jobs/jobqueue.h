#pragma once

#include "jobs/cjob.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <log4cplus/logger.h>

#include <optional>

// The process-wide set of jobs the runner repeats, round robin. Thread-safe; statusChanged is
// emitted outside the lock on the thread that changed the queue.
class JobQueue : public QObject
{
    Q_OBJECT
public:
    enum Event { JobRemoved = 0, JobAdded = 1 };
    Q_ENUM(Event)

    // Created unlocked on first call: the GUI thread makes that call before other threads run.
    static JobQueue* instance();
    static void destroy();

    JobQueue();
    ~JobQueue() override;

    static QString keyFor(const CJob& job);

    // Clears the caller's results; true when added, false when the key was queued already.
    bool addJob(CJob& job);
    void removeJob(CJob& job);
    QString getNextJob();
    // An empty job when the key is not queued; findJob tells the two apart.
    CJob jobForKey(QString key) const;
    std::optional<CJob> findJob(const QString& key) const;
    // Jobs of external sources and blank jobs are never run, so they do not count.
    int hasRunnableJobs() const;
    QList<CJob> jobs() const;
    int count() const;

signals:
    void statusChanged(JobQueue::Event event, CJob job);

private:
    QHash<QString, CJob> m_queuedJobs;
    QString m_lastKey;
    log4cplus::Logger m_logger;
    mutable QMutex m_mutex;
};
