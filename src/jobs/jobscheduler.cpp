/*
 * Keeps jobs under their queue key with the time they fall due, and hands them out when a caller
 * polls with its current time. Nothing here runs a job or starts a timer: schedule() stores an
 * entry, takeDue() copies out what is due, then re-arms or removes it. One mutex guards the
 * entries, another the creation and deletion of the shared object.
 */
#include "jobs/jobscheduler.h"

#include "jobs/jobqueue.h"

#include <QMutexLocker>

#include <atomic>
#include <mutex>

namespace {
std::atomic<JobScheduler*> s_instance{ nullptr };
std::mutex s_instanceMutex;
} // namespace

const char* JobScheduleOptions::modeName(int mode)
{
    return mode == Interval ? "Interval" : "Once";
}

const char* JobScheduleOptions::sinkName(int sink)
{
    return sink == Callback ? "Callback" : "RingBuffer";
}

JobScheduler* JobScheduler::instance()
{
    // The runner thread and the GUI thread may both be first.
    JobScheduler* s = s_instance.load(std::memory_order_acquire);
    if (s)
        return s;
    std::scoped_lock lock(s_instanceMutex);
    // Read again under the lock: another thread may have created the object since the first load.
    s = s_instance.load(std::memory_order_relaxed);
    if (!s) {
        s = new JobScheduler();
        s_instance.store(s, std::memory_order_release);
    }
    return s;
}

void JobScheduler::destroyInstance()
{
    std::scoped_lock lock(s_instanceMutex);
    delete s_instance.exchange(nullptr);
}

QString JobScheduler::schedule(const CJob& job, const JobScheduleOptions& options, int64_t nowMs)
{
    const QString key = JobQueue::keyFor(job);
    // Due at once, unless a positive interval puts off the first run.
    Entry entry{ job, options, nowMs };
    if (options.mode == JobScheduleOptions::Interval && options.intervalMs > 0)
        entry.dueMs = nowMs + options.intervalMs;
    QMutexLocker lock(&m_mutex);
    // An entry with the same key is replaced, due time included.
    m_entries.insert(key, std::move(entry));
    return key;
}

QList<ScheduledJob> JobScheduler::takeDue(int64_t nowMs)
{
    QList<ScheduledJob> due;
    QMutexLocker lock(&m_mutex);
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        Entry& e = it.value();
        if (e.dueMs > nowMs) {
            ++it;
            continue;
        }
        due.append({ it.key(), e.job, e.options });
        if (e.options.mode == JobScheduleOptions::Interval && e.options.intervalMs >= 1) {
            e.dueMs += e.options.intervalMs;
            // Due at 1000, every 100, polled at 1350: 1100 has passed too, so the next is 1450.
            if (e.dueMs <= nowMs)
                e.dueMs = nowMs + e.options.intervalMs;
            ++it;
        } else {
            it = m_entries.erase(it);
        }
    }
    return due;
}

int JobScheduler::count() const
{
    QMutexLocker lock(&m_mutex);
    return static_cast<int>(m_entries.size());
}
