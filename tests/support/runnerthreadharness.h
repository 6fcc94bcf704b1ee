#pragma once

#include "jobs/cjob.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QRunnerThread;
class QThread;

namespace testsupport {

// A QRunnerThread on its own QThread, wired as the main window wires it. The status values and
// one-shot answers are collected on the thread that built the harness (queued, so tests see
// them while they process events). Stops and joins the thread on destruction.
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

    QRunnerThread* runner() const { return m_runner.get(); }
    QThread* runnerThread() const { return m_thread.get(); }

    void start();
    // stop(), quit() and wait, in the owner's order; true when the thread ended in time.
    bool stop(int timeoutMs = 10000);

    QList<int> statuses;
    QList<OneShotAnswer> oneShots;

private:
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QRunnerThread> m_runner;
};

} // namespace testsupport
