#pragma once

#include "jobs/cjob.h"
#include "jobs/jobkey.h"
#include "jobs/jobqueue.h"
#include "jobservices/joblease.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <log4cplus/logger.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

// One row of the service's overview: a leased or queued job and who holds it.
struct JobServiceRow
{
    JobKey key;
    CJob job;
    QStringList holders; // "queue" alone for a queued job that nobody holds
    bool inQueue = false;
};

// A job that a phone or browser page asks for by name.
struct JobStartParams
{
    QString prg;
    QString job;
    QString arg;
    QString virtualName;
    QString requestorId; // the client's own marker, shown back to every client
    // Who may stop the job remotely, as the starting server issued it; empty: only the program.
    QString owner;
};

// Decides which jobs the runner repeats: a job stays in the JobQueue while at least one Run lease
// of its key exists. Lives on the GUI thread and touches the queue only there; leases may be taken
// and released on any thread.
class JobService : public QObject
{
    Q_OBJECT
public:
    struct LeaseHolder
    {
        uint64_t id = 0;
        QString holder;
        JobLeaseMode mode = JobLeaseMode::Run;
    };

    struct LeasedJob
    {
        CJob job; // taken from the first holder; only setArgument changes it afterwards
        QList<LeaseHolder> holders;
        int runCount = 0;
    };

    struct StartedJob
    {
        CJob job;
        JobLease lease;
        QString owner;
    };

    // The owner a started job was started with; an empty answer lets the stop go ahead, else
    // it is the reason for refusing.
    using StopRefusal = std::function<QString(const QString& owner)>;

    // Made on the first call; that call decides the thread the service lives on.
    static JobService* instance();

    explicit JobService(JobQueue* queue, QObject* parent = nullptr);
    ~JobService() override;

    // Any thread. The lease is empty when the job has neither a virtual name nor a job name.
    JobLease acquire(const CJob& job, const QString& holder, JobLeaseMode mode);
    QList<JobServiceRow> rows() const;

    // Remote clients: each started job keeps a Run lease until it is stopped.
    bool startJob(const JobStartParams& params, QString* error);
    // Scripts stop any started job; remote clients use stopJobIf.
    bool stopJob(const QString& prgName, const QString& jobName, QString* error);
    // Stops the job unless refusal, asked with the job's owner under the service's lock (so no
    // other stop comes in between), gives a reason; that reason is the error. refusal must not
    // call back into the service.
    bool stopJobIf(const QString& prgName, const QString& jobName, const StopRefusal& refusal,
                   QString* error);
    QList<CJob> listStartedJobs() const;

signals:
    void jobStarted(QString prgName, QString jobName);
    void jobStopped(QString prgName, QString jobName);

private:
    friend class JobLease;

    struct LeasedSnapshot
    {
        JobKey key;
        CJob job;
        QStringList holders;
    };

    void release(uint64_t leaseId);
    bool setArgument(uint64_t leaseId, const std::string& argument);
    void reconcile(const JobKey& key);
    void requeue(const JobKey& key);
    void runOnServiceThread(std::function<void()> function);
    QList<LeasedSnapshot> leasedSnapshot() const;
    // Call with m_startedLock held; ambiguous is set when several entries share the job name.
    std::map<QString, StartedJob>::iterator findStartedJob(const QString& prgName,
                                                           const QString& jobName, bool* ambiguous);
    // refusal null: any starter; an empty refusal refuses every stop.
    bool stopStartedJob(const QString& prgName, const QString& jobName, const StopRefusal* refusal,
                        QString* error);

    // Guarded: at shutdown the queue is destroyed while views still hold leases.
    QPointer<JobQueue> m_queue;
    mutable QMutex m_leaseLock;
    QHash<JobKey, LeasedJob> m_leasedJobs;
    QHash<uint64_t, JobKey> m_leaseIndex;
    uint64_t m_nextLeaseId = 1;
    QHash<JobKey, CJob> m_serviceQueued; // service thread only
    mutable QMutex m_startedLock;
    std::map<QString, StartedJob> m_startedJobs; // by key text
    log4cplus::Logger m_logger;
};
