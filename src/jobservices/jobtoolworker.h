#pragma once

#include "jobs/cjob.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>

class CRunner;
class EdiabasSessionGuard;
class QRunnerThread;

// Runs the Job Tool's jobs on the tool's own thread through its private runner. A run that is
// not simulated borrows EDIABAS from the main job runner for its whole length, so only one
// thread drives the session. Jobs arrive and leave by value. Lives on the tool's thread.
class JobToolWorker : public QObject
{
    Q_OBJECT
public:
    static constexpr int kLendTimeoutMs = 5000;

    // The runner must outlive the worker; the main runner may be null (nothing to borrow).
    JobToolWorker(CRunner* runner, QRunnerThread* mainRunner, int lendTimeoutMs = kLendTimeoutMs);
    ~JobToolWorker() override;

    // Any thread: jobs still queued are skipped and a busy wait ends at its next check.
    void requestStop();

public slots:
    void startRun(bool simulate);
    void runJob(CJob job, bool waitForBusy);
    // Gives the private session up and EDIABAS back to the main runner.
    void endRun();

signals:
    void runReady();
    void runRefused(QString reason);
    void jobFinished(CJob job, int code);

private:
    CRunner* m_runner;
    QPointer<QRunnerThread> m_mainRunner;
    int m_lendTimeoutMs;
    std::unique_ptr<EdiabasSessionGuard> m_guard;
    bool m_simulating = false;
    std::atomic_bool m_stopping{ false };
};
