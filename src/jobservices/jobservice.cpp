/*
 * Turns leases on jobs into entries of the job queue. Taking or dropping a lease changes the lease
 * tables under m_leaseLock; when the number of Run leases of a key goes from 0 to 1 or back,
 * reconcile() is run on the service's own thread and adds the job to the queue or removes it.
 * Remote and scripted starts sit on top: they keep a Run lease in m_startedJobs, under
 * m_startedLock, until a stop takes it out. Leases are acquired and released with m_startedLock
 * free, and the queue is called with neither lock held.
 */
#include "jobservices/jobservice.h"

#include "diagnostics/logformat.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

#include <utility>

namespace {
constexpr char kLoggerName[] = "JobService";
constexpr char kQueueHolder[] = "queue";
} // namespace

JobService* JobService::instance()
{
    // A function-local static is initialised once even when several threads make the first call
    // together. The object is not deleted here, so no static destructor takes it down at exit.
    static JobService* const s_instance = new JobService(JobQueue::instance());
    return s_instance;
}

JobService::JobService(JobQueue* queue, QObject* parent)
    : QObject(parent)
    , m_queue(queue)
    , m_logger(log4cplus::Logger::getInstance(kLoggerName))
{
}

JobService::~JobService()
{
    // The entries move into a local map so that they, and the leases in them, are destroyed after
    // m_startedLock is free but while the service's tables still exist.
    std::map<QString, StartedJob> started;
    {
        QMutexLocker lock(&m_startedLock);
        started.swap(m_startedJobs);
    }
    started.clear();

    // Whatever the service still has in the queue is taken out here. The table is emptied first,
    // so it no longer lists jobs that the loop is removing.
    const QHash<JobKey, CJob> queued = std::exchange(m_serviceQueued, {});
    if (m_queue) {
        for (CJob job : queued)
            m_queue->removeJob(job);
    }
}

JobLease JobService::acquire(const CJob& job, const QString& holder, JobLeaseMode mode)
{
    const JobKey key = JobKey::forJob(job);
    if (key.job.isEmpty()) {
        KLOG_WARN(m_logger, "acquire: job without a name, holder=%S", holder);
        return JobLease();
    }

    uint64_t id = 0;
    bool needsReconcile = false;
    {
        QMutexLocker lock(&m_leaseLock);
        // Ids start at 1 and are handed out under the lock, so two leases taken at the same time
        // get different ones.
        id = m_nextLeaseId++;
        LeasedJob& leased = m_leasedJobs[key];
        if (leased.holders.isEmpty())
            leased.job = job;
        leased.holders.append(LeaseHolder{ id, holder, mode });
        // True only for the step from 0 to 1. A second Run lease makes the count 2 and leaves the
        // queue alone; an Observe lease is listed as a holder but never counted.
        if (mode == JobLeaseMode::Run)
            needsReconcile = ++leased.runCount == 1;
        m_leaseIndex.insert(id, key);
    }

    KLOG_DEBUG(m_logger, "acquire %S holder=%S%s", key.toString(), holder,
               mode == JobLeaseMode::Run ? " run" : " observe");
    // Must stay outside the locked block: on the service thread reconcile() runs at once and takes
    // m_leaseLock itself, and a QMutex is not recursive by default.
    if (needsReconcile)
        runOnServiceThread([this, key] { reconcile(key); });
    return JobLease(this, id, key, mode);
}

void JobService::release(uint64_t leaseId)
{
    JobKey key;
    bool needsReconcile = false;
    {
        QMutexLocker lock(&m_leaseLock);
        // The index entry goes with the first release, so releasing the same id again ends here
        // without lowering the count twice.
        const auto indexIt = m_leaseIndex.find(leaseId);
        if (indexIt == m_leaseIndex.end())
            return;
        key = indexIt.value();
        m_leaseIndex.erase(indexIt);

        const auto leasedIt = m_leasedJobs.find(key);
        if (leasedIt == m_leasedJobs.end())
            return;
        QList<LeaseHolder>& holders = leasedIt->holders;
        for (qsizetype i = 0; i < holders.size(); ++i) {
            if (holders.at(i).id != leaseId)
                continue;
            // The old value is compared: 1 becoming 0 asks for a reconcile, 2 becoming 1 does not.
            if (holders.at(i).mode == JobLeaseMode::Run)
                needsReconcile = leasedIt->runCount-- == 1;
            holders.removeAt(i);
            break;
        }
        // With the last holder the stored job goes too, so the next acquire of this key starts
        // from its own copy of the job and a run count of 0.
        if (holders.isEmpty())
            m_leasedJobs.erase(leasedIt);
    }

    KLOG_DEBUG(m_logger, "release %S", key.toString());
    if (needsReconcile)
        runOnServiceThread([this, key] { reconcile(key); });
}

// Changes the job shared by every holder of the key, not just the caller's view of it. False means
// that the lease is not known; an unchanged argument gives true without touching the queue.
bool JobService::setArgument(uint64_t leaseId, const std::string& argument)
{
    JobKey key;
    {
        QMutexLocker lock(&m_leaseLock);
        const auto indexIt = m_leaseIndex.constFind(leaseId);
        if (indexIt == m_leaseIndex.constEnd())
            return false;
        key = indexIt.value();
        const auto leasedIt = m_leasedJobs.find(key);
        if (leasedIt == m_leasedJobs.end())
            return false;
        if (leasedIt->job.argument == argument)
            return true;
        leasedIt->job.argument = argument;
    }

    KLOG_INFO(m_logger, "argument of %S set to '%s'", key.toString(), argument);
    runOnServiceThread([this, key] { requeue(key); });
    return true;
}

// Swaps the queued copy for one with the current argument. The entry must leave m_serviceQueued
// before reconcile() runs, which would otherwise see the key as queued and add nothing. If the
// service has not queued the key there is nothing to swap, and a later reconcile picks up the new
// argument anyway.
void JobService::requeue(const JobKey& key)
{
    const auto it = m_serviceQueued.find(key);
    if (it == m_serviceQueued.end())
        return;
    CJob old = it.value();
    m_serviceQueued.erase(it);
    if (m_queue)
        m_queue->removeJob(old);
    reconcile(key);
}

// Compares the present lease state with m_serviceQueued instead of being told what to do. Calls
// that arrive late are therefore harmless: if another thread acquires and releases before the
// event loop runs, both calls find the job neither wanted nor queued and do nothing.
void JobService::reconcile(const JobKey& key)
{
    bool wanted = false;
    CJob job;
    {
        QMutexLocker lock(&m_leaseLock);
        const auto it = m_leasedJobs.constFind(key);
        if (it != m_leasedJobs.constEnd() && it->runCount >= 1) {
            wanted = true;
            job = it->job;
        }
    }

    const bool queued = m_serviceQueued.contains(key);
    if (wanted && !queued) {
        if (!m_queue)
            return;
        // Only a job that addJob accepted is recorded. One it turned down stays out of the table,
        // so the service will not later remove a queue entry that it did not add.
        if (m_queue->addJob(job)) {
            m_serviceQueued.insert(key, job);
            KLOG_INFO(m_logger, "queued %S", key.toString());
        } else {
            KLOG_INFO(m_logger, "already in JobQueue, not taken over: %S", key.toString());
        }
    } else if (!wanted && queued) {
        CJob copy = m_serviceQueued.take(key);
        if (m_queue)
            m_queue->removeJob(copy);
        KLOG_INFO(m_logger, "unqueued %S", key.toString());
    }
}

void JobService::runOnServiceThread(std::function<void()> function)
{
    // On the service thread the queue is already up to date when acquire() or release() returns;
    // from another thread that happens later, when the event loop gets to the call.
    if (QThread::currentThread() == thread()) {
        function();
        return;
    }
    // Dropped with the service when it is destroyed before the event loop gets to it.
    QMetaObject::invokeMethod(this, std::move(function), Qt::QueuedConnection);
}

QList<JobService::LeasedSnapshot> JobService::leasedSnapshot() const
{
    QList<LeasedSnapshot> snapshot;
    QMutexLocker lock(&m_leaseLock);
    snapshot.reserve(m_leasedJobs.size());
    for (auto it = m_leasedJobs.constBegin(); it != m_leasedJobs.constEnd(); ++it) {
        LeasedSnapshot entry{ it.key(), it->job, {} };
        for (const LeaseHolder& holder : it->holders)
            entry.holders.append(holder.holder);
        snapshot.append(std::move(entry));
    }
    return snapshot;
}

// Leased jobs come first, then queued jobs without a lease. With A and B leased and B and C
// queued, the rows are A, B marked as queued, and C with the holder "queue". The two lists are
// copied at slightly different moments, so a row may lag behind a change made in between.
QList<JobServiceRow> JobService::rows() const
{
    // The queue's lock and the lease lock are taken one after the other, never nested.
    const QList<CJob> queued = m_queue ? m_queue->jobs() : QList<CJob>();
    const QList<LeasedSnapshot> leased = leasedSnapshot();

    QList<JobServiceRow> result;
    QHash<JobKey, qsizetype> rowOfKey;
    for (const LeasedSnapshot& entry : leased) {
        rowOfKey.insert(entry.key, result.size());
        result.append(JobServiceRow{ entry.key, entry.job, entry.holders, false });
    }
    for (const CJob& job : queued) {
        const JobKey key = JobKey::forJob(job);
        const auto it = rowOfKey.constFind(key);
        if (it != rowOfKey.constEnd()) {
            result[it.value()].inQueue = true;
            continue;
        }
        rowOfKey.insert(key, result.size());
        result.append(
            JobServiceRow{ key, job, QStringList{ QString::fromLatin1(kQueueHolder) }, true });
    }
    return result;
}

bool JobService::startJob(const JobStartParams& params, QString* error)
{
    auto fail = [error](const char* message) {
        if (error)
            *error = QString::fromLatin1(message);
        return false;
    };

    CJob job(params.prg.toStdString(), params.job.toStdString());
    if (!params.arg.isEmpty())
        job.argument = params.arg.toStdString();
    if (!params.virtualName.isEmpty())
        job.virtualName = params.virtualName.toStdString();
    if (!params.requestorId.isEmpty())
        job.requestorId = params.requestorId.toStdString();
    job.displayName
        = (params.virtualName.isEmpty() ? params.job : params.virtualName).toStdString();

    const QString keyText = JobKey::forJob(job).toString();
    {
        // An early answer that spares taking a lease. It decides nothing for good, since the lock
        // is dropped again before the lease is acquired.
        QMutexLocker lock(&m_startedLock);
        if (m_startedJobs.count(keyText) != 0)
            return fail("job already started");
    }

    const QString holder = params.requestorId.isEmpty()
        ? QStringLiteral("headless")
        : QStringLiteral("headless:") + params.requestorId;
    JobLease lease = acquire(job, holder, JobLeaseMode::Run);
    if (!lease.isValid())
        return fail("job has no name");

    bool entered = false;
    {
        // This second check shares one lock with the insertion, so of two concurrent starts with
        // the same key text only one enters. The lease is moved away only in that case; the loser
        // still has its own to release.
        QMutexLocker lock(&m_startedLock);
        if (m_startedJobs.count(keyText) == 0) {
            m_startedJobs.emplace(keyText, StartedJob{ job, std::move(lease), params.owner });
            entered = true;
        }
    }
    if (!entered) {
        // A concurrent start of the same job won; drop ours outside the lock.
        lease.release();
        return fail("job already started");
    }

    KLOG_DEBUG(m_logger, "startJob: %S", keyText);
    // Emitted with no lock held, so a directly connected slot may call back into the service.
    emit jobStarted(params.prg, params.job);
    return true;
}

// The program name is compared without regard to case, the job names exactly. A virtual name wins
// at once, while a job name counts only if a single entry has it. With two entries of job "X"
// under the virtual names "a" and "b", asking for "a" finds the first, and asking for "X" finds
// none and sets ambiguous.
std::map<QString, JobService::StartedJob>::iterator
JobService::findStartedJob(const QString& prgName, const QString& jobName, bool* ambiguous)
{
    *ambiguous = false;
    // Without this, an empty name would match an entry that has no virtual name.
    if (jobName.isEmpty())
        return m_startedJobs.end();
    const std::string name = jobName.toStdString();
    auto byJobName = m_startedJobs.end();
    int jobNameMatches = 0;
    for (auto it = m_startedJobs.begin(); it != m_startedJobs.end(); ++it) {
        const CJob& job = it->second.job;
        if (QString::fromStdString(job.ecu).compare(prgName, Qt::CaseInsensitive) != 0)
            continue;
        if (job.virtualName == name)
            return it;
        if (job.jobName == name) {
            if (jobNameMatches++ == 0)
                byJobName = it;
        }
    }
    if (jobNameMatches == 1)
        return byJobName;
    *ambiguous = jobNameMatches > 1;
    return m_startedJobs.end();
}

bool JobService::stopJob(const QString& prgName, const QString& jobName, QString* error)
{
    return stopStartedJob(prgName, jobName, nullptr, error);
}

bool JobService::stopJobIf(const QString& prgName, const QString& jobName,
                           const StopRefusal& refusal, QString* error)
{
    return stopStartedJob(prgName, jobName, &refusal, error);
}

bool JobService::stopStartedJob(const QString& prgName, const QString& jobName,
                                const StopRefusal* refusal, QString* error)
{
    JobLease lease;
    bool found = false;
    bool ambiguous = false;
    {
        QMutexLocker lock(&m_startedLock);
        const auto it = findStartedJob(prgName, jobName, &ambiguous);
        if (it != m_startedJobs.end()) {
            if (refusal) {
                // No check given is no permission.
                const QString reason = *refusal ? (*refusal)(it->second.owner)
                                                : QStringLiteral("job may not be stopped remotely");
                if (!reason.isEmpty()) {
                    if (error)
                        *error = reason;
                    return false;
                }
            }
            // The lease is moved out before the entry is erased, so that it is released below,
            // after m_startedLock is free. A second stop of the same job already finds no entry.
            lease = std::move(it->second.lease);
            m_startedJobs.erase(it);
            found = true;
        }
    }
    if (!found) {
        if (error) {
            *error = ambiguous ? QStringLiteral("several started jobs are named %1: stop by "
                                                "virtual name")
                                     .arg(jobName)
                               : QStringLiteral("job not started by a script or the phone");
        }
        return false;
    }
    lease.release();

    KLOG_DEBUG(m_logger, "stopJob: %S.%S", jobName, prgName);
    // Carries the names as the caller gave them: jobName may be the virtual name, and prgName may
    // differ in case from the one used at the start.
    emit jobStopped(prgName, jobName);
    return true;
}

// Returns copies in the order of the key texts, which the caller can use without the lock.
QList<CJob> JobService::listStartedJobs() const
{
    QList<CJob> jobs;
    QMutexLocker lock(&m_startedLock);
    jobs.reserve(static_cast<qsizetype>(m_startedJobs.size()));
    for (const auto& entry : m_startedJobs)
        jobs.append(entry.second.job);
    return jobs;
}
