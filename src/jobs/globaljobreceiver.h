#pragma once

#include "jobs/cjob.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <log4cplus/logger.h>

// The last job per key whose result layout a live view has seen. The main window moves the
// process-wide instance to a thread of its own; its methods are thread-safe and may be called
// from any thread. jobsChanged is emitted while the process-wide lock is held: connect to it
// queued.
class GlobalJobReceiver : public QObject
{
    Q_OBJECT
public:
    static GlobalJobReceiver* instance();

    GlobalJobReceiver();
    // The process-wide instance may be deleted at shutdown; the next instance() makes a new one.
    ~GlobalJobReceiver() override;

    void storeJob(const CJob& job);
    void removeJob(const CJob& job);
    QList<CJob> jobs() const;

signals:
    void jobsChanged();

private:
    QHash<QString, CJob> m_lastJobs;
    log4cplus::Logger m_logger;
};
