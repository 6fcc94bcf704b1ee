#pragma once

#include <memory>

class EdiabasSessionGuard;
class QRunnerThread;
class RunnerLink;

// Keeps at most one borrow of the EDIABAS session for a tool whose borrow spans several calls
// (the INPA engine takes it before a script starts and gives it back when the script's session
// ends). While held, the runner runs no jobs. One thread at a time (the GUI thread).
class EdiabasSessionHolder
{
public:
    static constexpr int kTakeTimeoutMs = 3000;

    // A null runner leaves only the user lock to take, as EdiabasSessionGuard does.
    explicit EdiabasSessionHolder(QRunnerThread* runner);
    ~EdiabasSessionHolder();
    EdiabasSessionHolder(const EdiabasSessionHolder&) = delete;
    EdiabasSessionHolder& operator=(const EdiabasSessionHolder&) = delete;

    // True when the session is held afterwards; blocks up to timeoutMs. A held session is kept:
    // a second borrow would wait for the user lock the first one holds, and fail.
    bool take(int timeoutMs = kTakeTimeoutMs);
    // Gives the session back to the runner; nothing happens when none is held.
    void release();
    bool isHeld() const;

private:
    std::shared_ptr<RunnerLink> m_runner;
    bool m_hasRunner = false;
    std::unique_ptr<EdiabasSessionGuard> m_guard;
};
