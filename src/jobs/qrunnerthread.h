#pragma once

#include "diagnostics/timingmetric.h"
#include "jobs/cjob.h"
#include "jobs/crunner.h"
#include "jobs/jobqueue.h"
#include "jobs/runnercallqueue.h"
#include "jobs/runnerlink.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QSemaphore>
#include <QString>
#include <QWaitCondition>

#include <log4cplus/logger.h>

#include <atomic>
#include <functional>
#include <memory>

class QThread;

// The job runner's loop: runs the queued jobs round robin, the phones' one-shot jobs and the
// calls other threads post, and lends the one EDIABAS session to tools that drive it themselves.
//
// Built on the GUI thread and moved to its own QThread, whose started() runs runLoop(); the loop
// holds that thread until a stop request, so the thread handles no events meanwhile. The CRunner
// inside keeps the GUI thread's affinity but is driven only by the loop. stop(),
// executeOneShot(), lendEdiabas(), returnEdiabas(), isEdiabasLent() and callOnRunner() are
// plain calls made on the caller's thread (any thread but the runner's for lending and calls).
// The owner calls stop(), then quits and waits for the thread, then deletes this object. Threads
// that may still call in while it goes reach it through link(): the destructor fails their
// waiting calls and lends and waits for them to leave.
class QRunnerThread : public QObject
{
    Q_OBJECT
public:
    // The values are those the runner has always reported.
    enum class Status : int {
        Running = 2, // jobs are run
        Lent = 3, // EDIABAS is lent to another tool; no job runs
    };
    Q_ENUM(Status)

    // Queued job of a phone, answered through oneShotFinished.
    struct OneShotJob
    {
        CJob job;
        quint64 socketId = 0;
        QString requestId;
    };

    explicit QRunnerThread(bool simulation);
    ~QRunnerThread() override;

    // Blocks up to timeoutMs (negative: no limit) until the runner has given EDIABAS up; true
    // means the caller holds one lend and owes one returnEdiabas(). Refused on the runner thread.
    bool lendEdiabas(int timeoutMs);
    // The request-and-wait half of lendEdiabas(); counts no lend.
    bool releaseEdiabasAndWait(int timeoutMs);
    void returnEdiabas();
    bool isEdiabasLent() const;

    // Runs fn on the runner thread between jobs and blocks until it has run (true), was refused
    // (EDIABAS lent, runner stopping, called on the runner thread), timed out after timeoutMs,
    // or `stop` returned true. The reason goes to `error`, which may be null.
    bool callOnRunner(const std::function<void(CRunner&)>& fn, int timeoutMs,
                      QString* error = nullptr, const std::function<bool()>& stop = {});

    // The handle that outlives this object; any thread.
    std::shared_ptr<RunnerLink> link() const { return m_link; }

signals:
    void statusChanged(QRunnerThread::Status status);
    void oneShotFinished(qulonglong socketId, QString requestId, JobPtr job, int result);

private slots:
    void onJobQueueStatusChanged(JobQueue::Event event, CJob job);

public slots:
    // Public so that the owner can connect QThread::started to it by member pointer.
    void runLoop();
    void stop();
    void executeOneShot(CJob job, qulonglong socketId, QString requestId);

private:
    void processOneShots();
    void processScheduledDue();
    void processReleaseRequest();
    void waitWhileLent();
    void waitForWork();
    // False when a stop request ends the loop after the job.
    bool runNextQueuedJob();
    void endLoop();

    CRunner runner;
    kovra::TimingMetric jobMetric;
    std::atomic_bool stopRequested{ false };
    JobQueue* queue = nullptr;
    QMutex lendMutex;
    std::atomic_bool releaseRequested{ false };
    QSemaphore releaseConfirmed{ 0 };
    log4cplus::Logger logger;
    QWaitCondition lendCond;
    QMutex jobsMutex;
    QWaitCondition jobsCond;
    std::atomic_int lendCount{ 0 };
    QList<OneShotJob> oneShots;
    QMutex oneShotMutex;
    RunnerCallQueue callQueue;
    // One request in flight at a time: a second lender's drain would otherwise take the
    // confirmation meant for the first, which then times out although the runner released.
    QMutex requestMutex;
    std::shared_ptr<RunnerLink> m_link;
};
