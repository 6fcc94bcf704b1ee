/*
 * Keeps the latest job per key in a hash and announces each change. The instance is created on
 * first use by double-checked locking, and the mutex used for that also guards the hash.
 */
#include "jobs/globaljobreceiver.h"

#include "diagnostics/logformat.h"

#include <QMutex>
#include <QMutexLocker>

#include <atomic>

namespace {
QMutex s_mutex;
std::atomic<GlobalJobReceiver*> s_instance{ nullptr };
} // namespace

GlobalJobReceiver* GlobalJobReceiver::instance()
{
    // Acquire pairs with the release store below, so a thread that sees the pointer also sees the
    // finished object.
    GlobalJobReceiver* r = s_instance.load(std::memory_order_acquire);
    if (r)
        return r;
    QMutexLocker lock(&s_mutex);
    // Looked at again because another thread may have created it while this one waited.
    r = s_instance.load(std::memory_order_relaxed);
    if (!r) {
        r = new GlobalJobReceiver();
        s_instance.store(r, std::memory_order_release);
    }
    return r;
}

GlobalJobReceiver::GlobalJobReceiver()
    : m_logger(log4cplus::Logger::getInstance("globaljobreceiver"))
{
    KLOG_DEBUG(m_logger, "GlobalJObReceiver()");
}

GlobalJobReceiver::~GlobalJobReceiver()
{
    GlobalJobReceiver* self = this;
    // Clears the pointer only if it names this object; destroying a separately constructed
    // receiver leaves the shared one in place.
    s_instance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

void GlobalJobReceiver::storeJob(const CJob& job)
{
    QMutexLocker lock(&s_mutex);
    m_lastJobs.insert(job.key(), job);
    // Emitted even when an equal job was stored. A directly connected slot that calls jobs() would
    // wait for ever on this mutex.
    emit jobsChanged();
}

void GlobalJobReceiver::removeJob(const CJob& job)
{
    QMutexLocker lock(&s_mutex);
    m_lastJobs.remove(job.key());
    emit jobsChanged();
}

QList<CJob> GlobalJobReceiver::jobs() const
{
    QMutexLocker lock(&s_mutex);
    return m_lastJobs.values();
}
