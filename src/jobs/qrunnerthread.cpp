#include "jobs/qrunnerthread.h"

#include "diagnostics/logformat.h"
#include "jobs/ediabasrefusals.h"
#include "jobs/externalsourceregistry.h"
#include "jobs/globaljobreceiver.h"
#include "jobs/jobmetatypes.h"
#include "jobs/jobresultring.h"
#include "jobs/jobscheduler.h"
#include "translation/translationmgr.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <climits>
#include <optional>

namespace {

constexpr unsigned long kIdleWaitMs = 500;
constexpr unsigned long kLentWaitMs = 200;
// A lender waiting for the confirmation looks this often whether the runner is stopping.
constexpr int kLenderStepMs = 50;
// Shorter than the owner's wait for the thread at shutdown.
constexpr int kStopGraceMs = 1500;

QString text(const char* sentence)
{
    return QString::fromLatin1(sentence);
}

// For the int time-outs of Qt's waits: -1 without a limit, else at least 0.
int remainingMs(const QDeadlineTimer& deadline)
{
    const qint64 ms = deadline.remainingTime();
    return ms < 0 ? -1 : static_cast<int>(std::min<qint64>(ms, INT_MAX));
}

} // namespace

QRunnerThread::QRunnerThread(bool simulation)
    : QObject(nullptr)
    , jobMetric(QStringLiteral("Runner: EDIABAS job"))
    , logger(log4cplus::Logger::getInstance("qrunnerthread"))
    , m_link(std::make_shared<RunnerLink>(this))
{
    registerJobMetaTypes();
    queue = JobQueue::instance();
    if (!queue) {
        KLOG_FATAL(logger, "Can't instantiate jobqueue");
    } else {
        // Direct: this object's thread runs the loop and handles no events, so a queued delivery
        // would wait there, holding its job copy, until the loop ends.
        connect(queue, &JobQueue::statusChanged, this, &QRunnerThread::onJobQueueStatusChanged,
                Qt::DirectConnection);
        connect(queue, &JobQueue::statusChanged, &runner, &CRunner::onJobQueueStatusChanged);
    }
    runner.setSimulationMode(simulation);
    callQueue.setWakeup([this] {
        QMutexLocker lock(&jobsMutex);
        jobsCond.wakeAll();
    });
    GlobalJobReceiver::instance();
}

QRunnerThread::~QRunnerThread()
{
    stopRequested.exchange(true);
    KLOG_DEBUG(logger, "~QRunnerThread()");
    lendCond.wakeAll();
    jobsCond.wakeAll();
    // Callers still waiting in here (a loop that never ran, or a call posted as it ended) get the
    // closing text; lenders see the stop request within one step. Then nobody is left inside.
    const QString stopped = text(EdiabasRefusals::kRunnerStopped);
    callQueue.setRejectReason(stopped);
    callQueue.failAll(stopped);
    m_link->detach();
    KLOG_DEBUG(logger, "~QRunnerThread() after wake");
}

void QRunnerThread::runLoop()
{
    KLOG_INFO(logger, ">run()");
    emit statusChanged(Status::Running);
    KLOG_INFO(logger, "into while loop");
    while (!stopRequested.load()) {
        processReleaseRequest();
        if (lendCount.load() > 0) {
            waitWhileLent();
            continue;
        }
        waitForWork();
        if (releaseRequested.load() || lendCount.load() > 0)
            continue;
        processOneShots();
        callQueue.runPending();
        processScheduledDue();
        if (stopRequested.load()) {
            KLOG_DEBUG(logger, "calling break after one-shots");
            runner.stop();
            break;
        }
        if (!runNextQueuedJob())
            break;
    }
    endLoop();
}

void QRunnerThread::waitWhileLent()
{
    const QString inUse = text(EdiabasRefusals::kInUse);
    callQueue.setRejectReason(inUse);
    callQueue.failAll(inUse);
    emit statusChanged(Status::Lent);
    KLOG_INFO(logger, "run(): EDIABAS lent, waiting for it to come back");
    while (lendCount.load() > 0 && !stopRequested.load()) {
        // A further lender is confirmed here at once: the session is given up already.
        processReleaseRequest();
        QMutexLocker lock(&lendMutex);
        if (lendCount.load() > 0 && !stopRequested.load())
            lendCond.wait(&lendMutex, kLentWaitMs);
    }
    callQueue.setRejectReason(QString());
    emit statusChanged(Status::Running);
    KLOG_INFO(logger, "run(): EDIABAS back, jobs run again");
}

void QRunnerThread::waitForWork()
{
    QMutexLocker lock(&jobsMutex);
    while (!queue || !queue->hasRunnableJobs()) {
        if (stopRequested.load() || releaseRequested.load() || callQueue.hasPending())
            break;
        {
            QMutexLocker oneShotLock(&oneShotMutex);
            if (!oneShots.isEmpty())
                break;
        }
        KLOG_DEBUG(logger, "Waiting for jobs...");
        jobsCond.wait(&jobsMutex, kIdleWaitMs);
    }
}

bool QRunnerThread::runNextQueuedJob()
{
    const QString key = queue ? queue->getNextJob() : QString();
    if (!key.isEmpty()) {
        std::optional<CJob> queued = queue->findJob(key);
        // The key left the queue after it was picked: there is no job to send to EDIABAS, and
        // an empty one must not reach the readers of the ring.
        if (!queued) {
            KLOG_DEBUG(logger, "run(): '%S' is no longer queued - skipped", key);
            KLOG_DEBUG(logger, "<while");
            return true;
        }
        CJob& job = *queued;
        if (ExternalSourceRegistry::instance()->isExternal(job.ecu))
            return true;
        if (job.isBlank()) {
            KLOG_DEBUG(logger, "run(): '%S' names no ECU, job or telegram - skipped", key);
            KLOG_DEBUG(logger, "<while");
            return true;
        }

        QElapsedTimer timer;
        timer.start();
        const int result = runner.runJob(job, false);
        jobMetric.record(timer.nsecsElapsed());
        if (result != 0)
            KLOG_INFO(logger, "EDIABAS Error: %d,%S", result, job.errorText);
        JobResultRing::instance()->publish(JobPtr::create(job), result);

        if (stopRequested.load()) {
            KLOG_INFO(logger, "calling runner.stop");
            runner.stop();
            return false;
        }
    }
    KLOG_DEBUG(logger, "<while");
    return true;
}

void QRunnerThread::endLoop()
{
    KLOG_INFO(logger, "<run()");
    const QString stopped = text(EdiabasRefusals::kRunnerStopped);
    callQueue.setRejectReason(stopped);
    callQueue.failAll(stopped);
    runner.closeSerialPort();
    KLOG_INFO(logger, "after endapi");
    KLOG_INFO(logger, "<run()");
}

void QRunnerThread::processOneShots()
{
    for (;;) {
        OneShotJob entry;
        {
            QMutexLocker lock(&oneShotMutex);
            if (oneShots.isEmpty())
                return;
            entry = oneShots.takeFirst();
        }
        KLOG_INFO(logger, "processOneShots: socketId=%llu prg=%S job=%S", entry.socketId,
                  entry.job.ecu, entry.job.jobName);
        const int result = runner.runJob(entry.job, false);
        if (result != 0)
            KLOG_INFO(logger, "OneShot EDIABAS Error: %d,%S", result, entry.job.errorText);
        TranslationMgr::instance()->translateJobResults(entry.job);
        emit oneShotFinished(entry.socketId, entry.requestId, JobPtr::create(entry.job), result);
    }
}

void QRunnerThread::processScheduledDue()
{
    const QList<ScheduledJob> due
        = JobScheduler::instance()->takeDue(QDateTime::currentMSecsSinceEpoch());
    for (const ScheduledJob& entry : due) {
        const JobScheduleOptions& o = entry.options;
        KLOG_INFO(logger,
                  "[scheduler] DUE (NOT executed) key='%S' prg='%S' job='%S' mode=%S "
                  "intervalMs=%lld sink=%S socketId=%llu",
                  entry.key, entry.job.ecu, entry.job.jobName,
                  o.mode == JobScheduleOptions::Interval ? "Interval" : "Once", o.intervalMs,
                  o.sink != 0 ? "Callback" : "RingBuffer", o.socketId);
    }
}

void QRunnerThread::onJobQueueStatusChanged(JobQueue::Event event, CJob job)
{
    Q_UNUSED(job);
    const int count = queue ? queue->count() : 0;
    KLOG_INFO(logger, "onJobQueueStatusChanged: event:%d, jobsCount:%d", static_cast<int>(event),
              count);
    if (event == JobQueue::JobAdded && count > 0) {
        KLOG_DEBUG(logger, "onJobQueueStatusChanged: wake up time");
        // Under the mutex, so the idle loop cannot miss it between its check and its wait.
        QMutexLocker lock(&jobsMutex);
        jobsCond.wakeOne();
    }
}

void QRunnerThread::stop()
{
    KLOG_INFO(logger, "stop()");
    stopRequested.exchange(true);
    // A job in progress completes and is published; only one that EDIABAS still keeps busy
    // after the grace is broken off, so a stuck job cannot hold a closing program.
    runner.stopAfter(kStopGraceMs);
    lendCond.wakeAll();
    jobsCond.wakeAll();
}

void QRunnerThread::executeOneShot(CJob job, qulonglong socketId, QString requestId)
{
    qsizetype size = 0;
    {
        QMutexLocker lock(&oneShotMutex);
        oneShots.append({ job, socketId, requestId });
        size = oneShots.size();
    }
    KLOG_INFO(logger, "executeOneShot enqueued: socketId=%llu prg=%S job=%S queueSize=%d", socketId,
              job.ecu, job.jobName, size);
    jobsCond.wakeOne();
}

bool QRunnerThread::lendEdiabas(int timeoutMs)
{
    if (QThread::currentThread() == thread()) {
        KLOG_ERROR(logger, "lendEdiabas() called on the runner thread");
        return false;
    }
    const int open = lendCount.fetch_add(1) + 1;
    KLOG_INFO(logger, "lendEdiabas(): %d lend(s) open, timeout=%d", open, timeoutMs);
    if (releaseEdiabasAndWait(timeoutMs))
        return true;
    returnEdiabas();
    return false;
}

bool QRunnerThread::releaseEdiabasAndWait(int timeoutMs)
{
    KLOG_INFO(logger, "releaseEdiabasAndWait() requested, timeout=%d", timeoutMs);
    const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever
                                                : QDeadlineTimer(timeoutMs, Qt::CoarseTimer));
    bool confirmed = false;
    if (!stopRequested.load() && requestMutex.tryLock(remainingMs(deadline))) {
        // A confirmation nobody waited for (an earlier request that timed out) is not this one's.
        while (releaseConfirmed.tryAcquire(1)) { }
        releaseRequested.exchange(true);
        jobsCond.wakeOne();
        lendCond.wakeAll();
        // In steps, so that a runner going away (its destructor waits for lenders) is not held
        // for the lender's whole time-out.
        while (!confirmed && !stopRequested.load()) {
            const int left = remainingMs(deadline);
            const int step = left < 0 ? kLenderStepMs : std::min(left, kLenderStepMs);
            confirmed = releaseConfirmed.tryAcquire(1, step);
            if (left >= 0 && left <= kLenderStepMs)
                break;
        }
        requestMutex.unlock();
    }
    if (confirmed) {
        KLOG_INFO(logger, "releaseEdiabasAndWait() confirmed");
        return true;
    }
    KLOG_WARN(logger,
              "releaseEdiabasAndWait() timed out \u2014 runner did not confirm EDIABAS release "
              "(still mid-job or stopped?)");
    return false;
}

void QRunnerThread::returnEdiabas()
{
    int current = lendCount.load();
    while (current > 0) {
        if (lendCount.compare_exchange_weak(current, current - 1)) {
            KLOG_INFO(logger, "returnEdiabas(): %d lend(s) left", current - 1);
            if (current - 1 == 0) {
                // Under the mutex, so the lent runner cannot miss its wake-up.
                QMutexLocker lock(&lendMutex);
                lendCond.wakeAll();
            }
            return;
        }
    }
    KLOG_WARN(logger, "returnEdiabas() without an open lend - ignored");
}

bool QRunnerThread::isEdiabasLent() const
{
    return lendCount.load() > 0;
}

void QRunnerThread::processReleaseRequest()
{
    if (!releaseRequested.exchange(false))
        return;
    KLOG_INFO(logger, "run(): releasing EDIABAS session");
    callQueue.failAll(text(EdiabasRefusals::kHandedOver));
    runner.releaseSession();
    releaseConfirmed.release();
}

bool QRunnerThread::callOnRunner(const std::function<void(CRunner&)>& fn, int timeoutMs,
                                 QString* error, const std::function<bool()>& stop)
{
    auto refuse = [error](const char* reason) {
        if (error)
            *error = text(reason);
        return false;
    };
    if (QThread::currentThread() == thread())
        return refuse(EdiabasRefusals::kCallOnRunnerThread);
    if (stopRequested.load())
        return refuse(EdiabasRefusals::kRunnerStopped);
    if (lendCount.load() > 0)
        return refuse(EdiabasRefusals::kInUse);
    KLOG_DEBUG(logger, "callOnRunner(): posting a call, timeout %d ms", timeoutMs);
    return callQueue.call([this, fn] { fn(runner); }, timeoutMs, error, stop);
}
