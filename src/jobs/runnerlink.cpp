/*
 * Guards the runner pointer with a read-write lock: each Use holds it for reading, so detach() can
 * clear the pointer only between calls.
 */
#include "jobs/runnerlink.h"

#include <QWriteLocker>

RunnerLink::RunnerLink(QRunnerThread* runner)
    : m_runner(runner)
{
}

RunnerLink::Use::Use(RunnerLink* link)
    : m_link(link)
{
    if (!m_link)
        return;
    m_link->m_lock.lockForRead();
    m_runner = m_link->m_runner;
}

RunnerLink::Use::~Use()
{
    if (m_link)
        m_link->m_lock.unlock();
}

bool RunnerLink::isAttached()
{
    return Use(this).runner() != nullptr;
}

bool RunnerLink::waitForCalls(int timeoutMs)
{
    // Getting the write lock proves that no Use is left on another thread.
    if (!m_lock.tryLockForWrite(timeoutMs < 0 ? -1 : timeoutMs))
        return false;
    m_lock.unlock();
    return true;
}

void RunnerLink::detach()
{
    QWriteLocker lock(&m_lock);
    m_runner = nullptr;
}
