#pragma once

#include <log4cplus/logger.h>

#include <memory>

class QRunnerThread;
class RunnerLink;

// A scoped borrow of the EDIABAS session from the job runner, for a tool that drives EDIABAS
// from its own thread (open its own session with apiInit, end it with apiEnd before the guard
// goes). While ok() the guard also holds the process-wide EdiabasUserLock, so two borrowers
// never drive the session at once. Construction blocks up to the time-out; any thread but the
// runner's. May be destroyed on another thread than the one that built it, and may outlive the
// runner: a guard whose runner has gone releases only the user lock.
class EdiabasSessionGuard
{
public:
    // `runner` may be null: there is then nothing to borrow, only the user lock to take. A
    // runner that is destroyed while this waits for it makes the lend fail.
    EdiabasSessionGuard(QRunnerThread* runner, int timeoutMs);
    ~EdiabasSessionGuard();
    EdiabasSessionGuard(const EdiabasSessionGuard&) = delete;
    EdiabasSessionGuard& operator=(const EdiabasSessionGuard&) = delete;

    // The caller may use EDIABAS; when false it must not touch it.
    bool ok() const { return m_ok; }

private:
    void returnToRunner();

    // Shared with the runner, so a guard that outlives it never calls into freed memory.
    std::shared_ptr<RunnerLink> runner;
    bool lent = false;
    bool m_ok = false;
    bool m_userLocked = false;
    log4cplus::Logger m_logger;
};
