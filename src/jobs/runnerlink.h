#pragma once

#include <QReadWriteLock>

class QRunnerThread;

// A handle on a runner that outlives it, held by threads that call onto the runner from outside
// (the EDIABAS gateway, session guards). Each call holds a Use for its whole length; the runner's
// destructor detaches the link, which waits until the calls in flight have left, so no call ever
// reaches a freed runner. Thread-safe.
class RunnerLink
{
public:
    explicit RunnerLink(QRunnerThread* runner);
    RunnerLink(const RunnerLink&) = delete;
    RunnerLink& operator=(const RunnerLink&) = delete;

    // Keeps the runner alive for one call. runner() is null once the runner has gone, or when
    // `link` is null. May nest on one thread.
    class Use
    {
    public:
        explicit Use(RunnerLink* link);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

        QRunnerThread* runner() const { return m_runner; }

    private:
        RunnerLink* m_link = nullptr;
        QRunnerThread* m_runner = nullptr;
    };

    bool isAttached();
    // Blocks up to timeoutMs (negative: no limit) until no call is in flight; false on time-out.
    bool waitForCalls(int timeoutMs);
    // The runner's destructor, once it has woken its waiting callers: waits for the calls in
    // flight, then gives every later Use a null runner.
    void detach();

private:
    QReadWriteLock m_lock{ QReadWriteLock::Recursive };
    QRunnerThread* m_runner = nullptr;
};
