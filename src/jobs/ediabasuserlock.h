#pragma once

#include <QMutex>
#include <QWaitCondition>

#include <log4cplus/logger.h>

// Held by whoever drives the process's one EDIABAS session outside the job runner (a borrower
// through EdiabasSessionGuard, or a direct call when no runner exists), so that two such users
// never drive it from two threads at once. Not owned by a thread: it may be released on another
// thread than the one that took it. Thread-safe.
class EdiabasUserLock
{
public:
    static EdiabasUserLock& instance();

    EdiabasUserLock();
    EdiabasUserLock(const EdiabasUserLock&) = delete;
    EdiabasUserLock& operator=(const EdiabasUserLock&) = delete;

    // Waits up to timeoutMs for the lock (negative: without limit; 0: only a free lock).
    bool tryLock(int timeoutMs);
    // A release without a hold is ignored with a warning, so the lock is never held twice.
    void unlock();
    bool isLocked() const;

private:
    mutable QMutex m_mutex;
    QWaitCondition m_released;
    bool m_locked = false;
    log4cplus::Logger m_logger;
};
