/*
 * Takes finished jobs from a result ring and passes those that match the filter to the handler. A
 * timer tick runs drainRingBuffer, which feeds onJobFinished job by job; that checks the stop flag
 * and the filter, updates the count and last job, and announces a changed result layout before the
 * values. Separate mutexes guard the filter and the count with the last job, and a third is held
 * for a whole delivery so that setStopped can wait for it.
 */
#include "liveviews/datareceiver.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "jobs/globaljobreceiver.h"
#include "liveviews/datareceiverjobhandler.h"
#include "liveviews/ringreader.h"

#include <QMutexLocker>
#include <QThread>
#include <QTimer>

namespace {
constexpr char kLoggerName[] = "datareceiver";
constexpr auto logger = &fileLogger<kLoggerName>;
// Below this a coarse timer's 5 % slack would swallow whole ticks.
constexpr int kPreciseBelowMs = 20;
} // namespace

// The timer gets no parent, so moving the receiver to another thread leaves it in the one that
// made it, and its ticks then arrive here as queued calls. A null ring means the shared
// JobResultRing::instance().
DataReceiver::DataReceiver(DataReceiverJobHandler& handler, QObject* parent, JobResultRing* ring)
    : QObject(parent)
    , m_handler(handler)
    , m_perf(QStringLiteral("DataReceiver::onJobFinished"), 2000, false)
    , m_readerName(QStringLiteral("Plots"))
    , m_drainTimer(std::make_unique<QTimer>())
    , m_ring(ring ? ring : JobResultRing::instance())
{
    KLOG_DEBUG(logger(), ">DataReceiver()");
}

DataReceiver::~DataReceiver()
{
    // Deleted without the handle (the receiver thread ended first): the timer still belongs to
    // the thread that made it, so it is handed back there.
    if (m_drainTimer && m_drainTimer->thread() != QThread::currentThread())
        m_drainTimer.release()->deleteLater();
}

void DataReceiver::setJob(CJob* job)
{
    if (!job)
        return;
    KLOG_INFO(logger(), "DataReceiver setjob %S prg=%s", job->key(), job->ecu);
    setJobKey(JobKey::forJob(*job));
}

// The new key and the raised generation are set under one lock; onJobFinished compares generations
// and copies the key only when they differ.
void DataReceiver::setJobKey(const JobKey& key)
{
    QMutexLocker lock(&m_keyMutex);
    m_filter = key;
    m_filterGeneration.fetch_add(1, std::memory_order_release);
}

JobKey DataReceiver::jobKey() const
{
    QMutexLocker lock(&m_keyMutex);
    return m_filter;
}

void DataReceiver::setStopped(bool stopped)
{
    // Set before the wait below, so a delivery that gets the mutex later sees the flag and
    // returns.
    m_stopped.store(stopped, std::memory_order_release);
    // On the reader's own thread the only delivery that can be in progress is the caller's.
    if (stopped && QThread::currentThread() != thread()) {
        // Waits out a delivery that passed the stopped check before the flag was set.
        QMutexLocker lock(&m_deliveryMutex);
    }
}

QSharedPointer<CJob> DataReceiver::lastJobPtr() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_lastJob;
}

qint64 DataReceiver::receivedCount() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_receivedCount;
}

bool DataReceiver::isDraining() const
{
    return m_drainTimer && m_drainTimer->isActive();
}

int DataReceiver::drainInterval() const
{
    return m_drainTimer ? m_drainTimer->interval() : 0;
}

Qt::TimerType DataReceiver::drainTimerType() const
{
    return m_drainTimer ? m_drainTimer->timerType() : Qt::CoarseTimer;
}

// Hands the timer to the caller. From then on isDraining reports false and startRingDrain does
// nothing, while stopRingDrain still clears the flag.
std::unique_ptr<QTimer> DataReceiver::takeDrainTimer()
{
    return std::move(m_drainTimer);
}

void DataReceiver::startRingDrain(int intervalMs)
{
    // stopRingDrain keeps the reader, so this also refuses a start after a stop.
    if (m_reader || !m_drainTimer)
        return;
    m_reader = std::make_unique<RingReader>(*m_ring, m_readerName, logger());
    connect(m_drainTimer.get(), &QTimer::timeout, this, &DataReceiver::drainRingBuffer);
    m_drainTimer->setInterval(intervalMs);
    if (intervalMs < kPreciseBelowMs)
        m_drainTimer->setTimerType(Qt::PreciseTimer);
    m_drainTimer->start();
    // Early enough even after start(): a QTimer is started from its own thread, and its first
    // timeout has to wait for that thread's event loop.
    m_draining.store(true, std::memory_order_release);
    KLOG_INFO(logger(), "startRingDrain started, interval=%dms", intervalMs);
}

void DataReceiver::startRingDrain()
{
    startRingDrain(kDefaultDrainIntervalMs);
}

void DataReceiver::stopRingDrain()
{
    // A tick already queued to the receiver thread finds this and leaves the ring alone.
    m_draining.store(false, std::memory_order_release);
    if (!m_drainTimer)
        return;
    m_drainTimer->stop();
    disconnect(m_drainTimer.get(), nullptr, this, nullptr);
}

void DataReceiver::drainRingBuffer()
{
    if (!m_draining.load(std::memory_order_acquire) || !m_reader)
        return;
    // The flag is returned after each job, so a stop in the middle of a pass reaches the reader.
    const RingReader::Pass pass = m_reader->drain([this](JobPtr&& job, int tag) {
        onJobFinished(std::move(job), tag);
        return m_draining.load(std::memory_order_acquire);
    });
    if (DrainPassObserver* observer = m_passObserver.load(std::memory_order_acquire))
        observer->drainPassReading();
    if (pass.lost > 0)
        m_lost.fetch_add(pass.lost, std::memory_order_relaxed);
    if (pass.taken > 0)
        KLOG_TRACE(logger(), "drainRingBuffer consumed count=%llu", pass.taken);
}

// A job fresh from another thread is cold here, and the layout check reads one cache line per
// result: asking for all of them at once lets the misses overlap each other and the bookkeeping
// before the check instead of coming one after the other.
void DataReceiver::prefetchResultNames(const CJob& job)
{
#if defined(__GNUC__)
    for (const CJobResult& r : job.results)
        __builtin_prefetch(&r.name); // the string object, which holds short names itself
#else
    Q_UNUSED(job);
#endif
}

// Compares the result names, in order, with those last stored for the job and stores the new ones
// when they differ. m_lastLayout keeps the previous job's entry at hand, so consecutive results of
// one job build the key text once.
bool DataReceiver::isNewLayout(const CJob& job, QString* keyText, int* previousCount)
{
    const std::string& key = job.virtualName.empty() ? job.jobName : job.virtualName;
    bool present = true;
    if (!m_lastLayout.names || m_lastLayout.ecu != job.ecu || m_lastLayout.key != key) {
        QString text = JobKey::forJob(job).toString();
        auto it = m_layouts.find(text);
        present = it != m_layouts.end();
        if (!present)
            it = m_layouts.insert(text, {});
        // Points into m_layouts. Taken afresh after the insert above, so it does not outlive one
        // that moves the entries.
        m_lastLayout = { job.ecu, key, std::move(text), &it.value() };
    }
    *keyText = m_lastLayout.keyText;
    std::vector<std::string>& names = *m_lastLayout.names;
    *previousCount = static_cast<int>(names.size());
    // A first sighting counts as new even without results, where two empty lists would compare
    // equal. Stored A, B against a job with A, C: equal sizes, different at index 1, so new.
    bool isNew = !present || names.size() != job.results.size();
    for (size_t i = 0; !isNew && i < names.size(); ++i)
        isNew = names[i] != job.results[i].name;
    if (isNew) {
        names.clear();
        names.reserve(job.results.size());
        for (const CJobResult& r : job.results)
            names.push_back(r.name);
    }
    return isNew;
}

void DataReceiver::onJobFinished(QSharedPointer<CJob> argJob, int result)
{
    if (argJob)
        prefetchResultNames(*argJob);
    PerfTimerScope timing(&m_perf);
    if (!argJob)
        return;
    const CJob& job = *argJob;
    KLOG_DEBUG(logger(), ">jobFinished,job:%s,result:%d,lastExec:%ul", job.jobName, result,
               job.endTime);
    // Held to the end, handler calls included, so setStopped(true) from another thread returns
    // only after the handler is done.
    QMutexLocker delivery(&m_deliveryMutex);
    if (m_stopped.load(std::memory_order_acquire)) {
        KLOG_DEBUG(logger(), "stopped: job=%s", job.jobName);
        return;
    }
    if (m_filterGeneration.load(std::memory_order_acquire) != m_filterSeenGeneration) {
        QMutexLocker lock(&m_keyMutex);
        m_filterSeen = m_filter;
        m_filterSeenGeneration = m_filterGeneration.load(std::memory_order_relaxed);
    }
    const JobKey& filter = m_filterSeen;
    if (filter.job.isEmpty() || filter.matches(job)) {
        KLOG_TRACE(logger(), ">iswindow");
        {
            // Released before the handler runs, so the handler can call lastJobPtr or
            // receivedCount without blocking on itself.
            QMutexLocker lock(&m_stateMutex);
            ++m_receivedCount;
            m_lastJob = argJob;
        }
        // A job with any other result code is counted and kept as the last job, but goes no
        // further.
        if (result == 0) {
            QString keyText;
            int previousCount = 0;
            const bool isNew = isNewLayout(job, &keyText, &previousCount);
            KLOG_TRACE(logger(), "layout check, job:%S, newSchema:%d, results:%d", keyText,
                       isNew ? 1 : 0, job.resultCount());
            if (isNew) {
                KLOG_DEBUG(logger(), "new result layout, job:%S, results:%d (was %d)", keyText,
                           job.resultCount(), previousCount);
                // The old entry is removed before the new one is stored, and the handler hears of
                // the layout before it gets the first values in it.
                GlobalJobReceiver::instance()->removeJob(job);
                GlobalJobReceiver::instance()->storeJob(job);
                m_handler.onNewJob(job);
            }
            m_handler.handleJobResult(argJob);
        }
    }
    KLOG_DEBUG(logger(), "<jobFinished");
}
