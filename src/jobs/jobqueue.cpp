/*
 * Holds the jobs to repeat in a hash and hands out their keys in turn. A caller takes a key from
 * getNextJob() and fetches the job with findJob() or jobForKey(); the job may be removed between
 * the two calls. Every access to the hash is made under the mutex, and jobs leave it as copies.
 * Changes are signalled after the mutex is released, so slots may call the queue again.
 */
#include "jobs/jobqueue.h"

#include "diagnostics/logformat.h"
#include "jobs/externalsourceregistry.h"

#include <QMutexLocker>

namespace {
JobQueue* s_instance = nullptr;
}

JobQueue* JobQueue::instance()
{
    if (!s_instance)
        s_instance = new JobQueue();
    return s_instance;
}

void JobQueue::destroy()
{
    if (s_instance)
        KLOG_DEBUG(s_instance->m_logger, ">destroy()");
    // Pointers from instance() dangle after this, and a later instance() call builds a new, empty
    // queue.
    delete s_instance;
    s_instance = nullptr;
}

JobQueue::JobQueue()
    : m_logger(log4cplus::Logger::getInstance("jobqueue"))
{
}

JobQueue::~JobQueue() = default;

QString JobQueue::keyFor(const CJob& job)
{
    // The ECU name keeps its case, so names differing only in case are queued separately.
    return job.key() + QLatin1Char('.') + QString::fromStdString(job.ecu);
}

bool JobQueue::addJob(CJob& job)
{
    // Happens before the duplicate test, so the caller loses the results even when nothing is
    // added.
    job.clearResults();
    const QString key = keyFor(job);
    KLOG_DEBUG(m_logger, ">add virtual Job: name:'%S',virtual:'%S'", key, job.virtualName);
    bool inserted = false;
    {
        QMutexLocker lock(&m_mutex);
        // The first job under a key stays; a later one doesn't replace it.
        if (!m_queuedJobs.contains(key)) {
            m_queuedJobs.insert(key, job);
            inserted = true;
        }
    }
    // A blank job is queued all the same, but hasRunnableJobs() leaves it out.
    if (inserted && job.isBlank())
        KLOG_WARN(m_logger, "queued job '%S' names no ECU, job or telegram; it is never run", key);
    if (inserted)
        emit statusChanged(JobAdded, job);
    return inserted;
}

void JobQueue::removeJob(CJob& job)
{
    const QString key = keyFor(job);
    KLOG_DEBUG(m_logger, ">removeJob: '%S'", key);
    CJob removed;
    bool erased = false;
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_queuedJobs.find(key);
        if (it != m_queuedJobs.end()) {
            KLOG_TRACE(m_logger, "Contains: '%S'", key);
            // The signal carries the queued copy, since the caller's job need only share its key.
            removed = it.value();
            m_queuedJobs.erase(it);
            erased = true;
        } else {
            KLOG_TRACE(m_logger, "does not contain: '%S'", key);
        }
    }
    if (erased)
        emit statusChanged(JobRemoved, removed);
    KLOG_DEBUG(m_logger, "<removeJob");
}

QString JobQueue::getNextJob()
{
    QMutexLocker lock(&m_mutex);
    KLOG_DEBUG(m_logger, ">getNextJob()");
    if (m_queuedJobs.isEmpty()) {
        // Forgets the position, so the next round starts from the beginning.
        m_lastKey.clear();
        return m_lastKey;
    }
    if (m_queuedJobs.size() == 1) {
        m_lastKey = m_queuedJobs.constBegin().key();
        return m_lastKey;
    }
    // The place in the round is remembered as a key, not an iterator, which later insertions could
    // invalidate. With hash order A, B, C and last key B this gives C, then A. If B was removed,
    // it restarts at A. The order is the hash's, not that of adding.
    auto it = m_queuedJobs.constFind(m_lastKey);
    if (it == m_queuedJobs.constEnd()) {
        it = m_queuedJobs.constBegin();
    } else {
        ++it;
        if (it == m_queuedJobs.constEnd())
            it = m_queuedJobs.constBegin();
    }
    // Blank and external jobs take their turn too, so the caller has to sort them out.
    m_lastKey = it.key();
    KLOG_DEBUG(m_logger, "<getNextJob()");
    return m_lastKey;
}

CJob JobQueue::jobForKey(QString key) const
{
    QMutexLocker lock(&m_mutex);
    return m_queuedJobs.value(key);
}

std::optional<CJob> JobQueue::findJob(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_queuedJobs.constFind(key);
    if (it == m_queuedJobs.constEnd())
        return std::nullopt;
    return it.value();
}

int JobQueue::hasRunnableJobs() const
{
    QMutexLocker lock(&m_mutex);
    ExternalSourceRegistry* registry = ExternalSourceRegistry::instance();
    int runnable = 0;
    for (const CJob& job : m_queuedJobs) {
        // Takes the registry's mutex while the queue's is held; registry code must therefore never
        // call into the queue, or two threads could block each other.
        if (!job.isBlank() && !registry->isExternal(job.ecu))
            ++runnable;
    }
    return runnable;
}

QList<CJob> JobQueue::jobs() const
{
    QMutexLocker lock(&m_mutex);
    return m_queuedJobs.values();
}

int JobQueue::count() const
{
    QMutexLocker lock(&m_mutex);
    return static_cast<int>(m_queuedJobs.size());
}
