/*
 * A process-wide lock built from a flag, a mutex and a wait condition. The mutex is held only
 * while the flag is looked at or changed, never for the length of a borrow, which is why another
 * thread may release it.
 */
#include "jobs/ediabasuserlock.h"

#include "diagnostics/logformat.h"

#include <QDeadlineTimer>
#include <QMutexLocker>

EdiabasUserLock& EdiabasUserLock::instance()
{
    static EdiabasUserLock lock;
    return lock;
}

EdiabasUserLock::EdiabasUserLock()
    : m_logger(log4cplus::Logger::getInstance("ediabas.handoff"))
{
}

bool EdiabasUserLock::tryLock(int timeoutMs)
{
    // One deadline for all rounds: a wake-up that finds the lock taken again doesn't restart the
    // timeout.
    const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever
                                                : QDeadlineTimer(timeoutMs));
    QMutexLocker lock(&m_mutex);
    while (m_locked) {
        // The flag is tested again after a timeout, so a lock freed at the last moment is still
        // taken.
        if (!m_released.wait(&m_mutex, deadline) && m_locked)
            return false;
    }
    m_locked = true;
    return true;
}

void EdiabasUserLock::unlock()
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_locked) {
            KLOG_WARN(m_logger, "EDIABAS user lock released without a hold - ignored");
            return;
        }
        m_locked = false;
    }
    m_released.wakeOne();
}

bool EdiabasUserLock::isLocked() const
{
    QMutexLocker lock(&m_mutex);
    return m_locked;
}
