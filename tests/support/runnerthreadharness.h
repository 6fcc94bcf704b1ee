#pragma once

#include "jobs/cjob.h"
#include "jobs/qrunnerthread.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QThread;

namespace testsupport {

// A QRunnerThread on its own QThread, wired as the main window wires it. The status values and
// one-shot answers are collected on the thread that built the harness (queued, so tests see
// them while they process events). Stops and joins the thread on destruction.
//
// The runner's memory is poisoned when it is destroyed and only freed with the harness, so a
// call that still reaches a destroyed runner crashes in every build (AddressSanitizer reports
// it as use-after-poison) instead of reading freed memory that happens to look fine.
class RunnerThreadHarness
{
public:
    struct OneShotAnswer
    {
        qulonglong socketId = 0;
        QString requestId;
        JobPtr job;
        int result = 0;
    };

    explicit RunnerThreadHarness(bool simulation = false);
    ~RunnerThreadHarness();
    RunnerThreadHarness(const RunnerThreadHarness&) = delete;
    RunnerThreadHarness& operator=(const RunnerThreadHarness&) = delete;

    // Null once destroyRunner() has run.
    QRunnerThread* runner() const { return m_runner; }
    QThread* runnerThread() const { return m_thread.get(); }

    void start();
    // stop(), quit() and wait, in the owner's order; true when the thread ended in time.
    bool stop(int timeoutMs = 10000);
    // quit() and wait without a stop request: true once the loop has ended by itself, as the
    // thread handles the quit only after the loop.
    bool waitForLoopEnd(int timeoutMs);
    // Deletes the runner as its owner does once the thread has ended (or never started); no
    // stop() is made first. Other threads may still hold a pointer to it.
    void destroyRunner();

    QList<QRunnerThread::Status> statuses;
    QList<OneShotAnswer> oneShots;

private:
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<QThread> m_thread;
    void* m_storage = nullptr;
    QRunnerThread* m_runner = nullptr;
};

} // namespace testsupport
