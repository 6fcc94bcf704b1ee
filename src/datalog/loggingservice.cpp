/*
 * Runs logging sessions on one service thread. startSession and stopSession record a request under
 * the mutex and queue the work there; a timer calls drainRing, which reads finished jobs from the
 * ring and hands them to the loggers of the sessions that take jobs. The loggers' signals arrive
 * directly, inside their calls, and move a session between Armed, Writing and Stopping.
 * finishSession takes it out of the map, keeps its record in a bounded history and reports the
 * end. The mutex guards the map, the records and the history; signals are emitted outside it.
 */
#include "datalog/loggingservice.h"

#include "datalog/datalogger.h"
#include "diagnostics/countermetric.h"
#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "diagnostics/ringdrainstats.h"
#include "jobs/externalsourceregistry.h"
#include "jobs/jobkey.h"
#include "jobservices/jobservice.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QSemaphore>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <deque>

namespace {

constexpr char kLoggerName[] = "loggingservice";
constexpr auto logger = &fileLogger<kLoggerName>;

LoggingService* s_instance = nullptr;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// A rule session needs jobs while Armed too, since they are what lets the rule open a file. The
// state is read without locking, so the caller holds the service mutex.
bool receivesJobs(const LoggingService::Session& session)
{
    if (!session.dataLogger)
        return false;
    const LoggingService::State state = session.info.state;
    if (session.params.rule)
        return state == LoggingService::State::Armed || state == LoggingService::State::Writing;
    return state == LoggingService::State::Writing;
}

} // namespace

LoggingService* LoggingService::instance()
{
    // The first call is the main window's, before any other thread uses the service.
    if (!s_instance)
        s_instance = new LoggingService;
    return s_instance;
}

// m_ring must be declared before m_ringCursor, because members are initialised in declaration
// order and the cursor is registered with the chosen ring. A null jobService is resolved later, in
// leaseJobs.
LoggingService::LoggingService(JobResultRing* ring, JobService* jobService)
    : m_ring(ring ? ring : JobResultRing::instance())
    , m_jobService(jobService)
    , m_ringCursor(m_ring->registerReader())
    , m_ringStats(std::make_unique<RingDrainStats>(QStringLiteral("Logging")))
    , m_rowsMetric(std::make_unique<kovra::CounterMetric>(QStringLiteral("Logging: rows"),
                                                          QStringLiteral("rows")))
    , m_ringLostMetric(std::make_unique<kovra::CounterMetric>(
          QStringLiteral("Ring > Logging: lost jobs"), QStringLiteral("jobs")))
{
    qRegisterMetaType<LoggingService::State>("LoggingService::State");

    // A child of the service, so moveToThread below takes the timer along and drainRing runs on
    // the service thread.
    m_drainTimer = new QTimer(this);
    m_drainTimer->setInterval(kDrainIntervalMs);
    connect(m_drainTimer, &QTimer::timeout, this, &LoggingService::drainRing);

    // Has no parent: as a child it would be moved into the very thread it manages.
    m_serviceThread = new QThread;
    m_serviceThread->setObjectName(QStringLiteral("LoggingService"));
    moveToThread(m_serviceThread);
    m_serviceThread->start(QThread::InheritPriority);
    QTimer* timer = m_drainTimer;
    // A timer can be started only from its own thread, so the start waits in the queue until the
    // service thread's event loop runs.
    QMetaObject::invokeMethod(
        this, [timer] { timer->start(); }, Qt::QueuedConnection);
}

LoggingService::~LoggingService()
{
    shutdown(5000);
    if (s_instance == this)
        s_instance = nullptr;
    // Deleting a running thread aborts the process: one that outlived its wait is left to the
    // process exit.
    if (m_serviceThread->isFinished() || !m_serviceThread->isRunning()) {
        delete m_serviceThread;
    } else {
        KLOG_WARN(logger(), "service thread still running: left to the process exit");
    }
    m_serviceThread = nullptr;
}

QString LoggingService::startSession(const LoggingStartParams& params)
{
    if (m_shutdownDone.load()) {
        KLOG_WARN(logger(), "startSession after shutdown ignored");
        return QString();
    }
    auto session = SessionPtr::create();
    session->params = params;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    session->info.id = id;
    session->info.state = State::Starting;
    session->info.startMs = nowMs();
    // Leased on the caller's thread before the session enters the map, so a stop that follows at
    // once finds the leases complete and can release them.
    session->leases = leaseJobs(params.jobs, QStringLiteral("logging:") + id, m_jobService);
    {
        QMutexLocker lock(&m_mutex);
        m_sessions.insert(id, session);
    }
    KLOG_INFO(logger(), "startSession %S columns=%d rule=%d", id, params.columns.size(),
              params.rule ? 1 : 0);
    // The caller gets the id while the session is still Starting. A file that cannot be opened is
    // reported later, through the error signal.
    QMetaObject::invokeMethod(
        this, [this, id] { doStartSession(id); }, Qt::QueuedConnection);
    return id;
}

bool LoggingService::stopSession(const QString& id)
{
    QMutexLocker lock(&m_mutex);
    const SessionPtr session = m_sessions.value(id);
    if (!session || session->stopRequested)
        return false;
    // Set under the lock at once: a start still waiting in the queue sees it and creates no
    // logger, and a second stop request returns false. True means the stop is queued, not that it
    // is done.
    session->stopRequested = true;
    QMetaObject::invokeMethod(
        this, [this, id] { doStopSession(id); }, Qt::QueuedConnection);
    return true;
}

LoggingService::SessionInfo LoggingService::sessionInfo(const QString& id) const
{
    QMutexLocker lock(&m_mutex);
    if (const SessionPtr session = m_sessions.value(id))
        return session->info;
    // A finished session is found here until kHistoryLimit newer ones have pushed it out. After
    // that its id gives a default record, like an unknown one.
    for (const SessionInfo& info : m_history) {
        if (info.id == id)
            return info;
    }
    return SessionInfo();
}

void LoggingService::markerEvent(const QString& id)
{
    // Queued because the marker count is a plain member of the logger's thread. The logger is
    // looked up only when the call runs, so a marker for a session stopped by then is dropped.
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            if (const SessionPtr session = findSession(id); session && session->dataLogger)
                session->dataLogger->onMarkerEvent();
        },
        Qt::QueuedConnection);
}

DataLogger* LoggingService::createDataLogger(QObject* owner)
{
    auto* dataLogger = new DataLogger;
    // Possible only because the logger was created without a parent; Qt refuses to move an object
    // that has one.
    dataLogger->moveToThread(m_serviceThread);
    // Ties the logger's life to the owner, with the deletion done on the logger's own thread. With
    // a null owner the caller must arrange that.
    if (owner)
        connect(owner, &QObject::destroyed, dataLogger, &QObject::deleteLater);
    return dataLogger;
}

std::vector<JobLease> LoggingService::leaseJobs(const QList<CJob>& jobs, const QString& holder,
                                                JobService* service)
{
    std::vector<JobLease> leases;
    if (jobs.isEmpty())
        return leases;
    if (!service)
        service = JobService::instance();
    const ExternalSourceRegistry* sources = ExternalSourceRegistry::instance();
    QSet<JobKey> seen;
    for (const CJob& job : jobs) {
        const JobKey key = JobKey::forJob(job);
        // A job without a key name or ECU gets no lease, and jobs with equal keys share one, so
        // the result can be shorter than the list.
        if (key.job.isEmpty() || job.ecu.empty() || seen.contains(key))
            continue;
        seen.insert(key);
        // Observe needs both conditions: an external source that is queue-driven still gets Run,
        // as does an ECU that is not external.
        const JobLeaseMode mode = sources->isExternal(job.ecu) && !sources->isQueueDriven(job.ecu)
            ? JobLeaseMode::Observe
            : JobLeaseMode::Run;
        JobLease lease = service->acquire(job, holder, mode);
        if (lease.isValid())
            leases.push_back(std::move(lease));
    }
    return leases;
}

bool LoggingService::stopAllSessionsAndWait(int timeoutMs)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_sessions.isEmpty())
            return true;
        // Marked before the work is queued, so starts that have not run yet give up and
        // stopSession refuses these sessions from now on.
        for (const SessionPtr& session : std::as_const(m_sessions))
            session->stopRequested = true;
    }
    return runOnServiceThread(
        [this] {
            QStringList ids;
            {
                QMutexLocker lock(&m_mutex);
                // Copied because doStopSession takes the mutex itself and removes entries from the
                // map. Reading the keys here, not in the caller, also catches sessions added in
                // between.
                ids = m_sessions.keys();
            }
            for (const QString& id : std::as_const(ids))
                doStopSession(id);
        },
        timeoutMs);
}

void LoggingService::shutdown(int timeoutMs)
{
    // The first caller does the work; a later one returns at once, even while the first is still
    // waiting.
    if (m_shutdownDone.exchange(true))
        return;
    KLOG_INFO(logger(), "shutdown");
    if (!stopAllSessionsAndWait(timeoutMs))
        KLOG_WARN(logger(), "shutdown: sessions did not stop in time");
    // The service thread cannot wait for its own end, so it only asks its event loop to quit.
    if (QThread::currentThread() == m_serviceThread) {
        m_drainTimer->stop();
        m_serviceThread->quit();
        return;
    }
    QTimer* timer = m_drainTimer;
    // The timeout applies to each wait separately: with 5000 ms, the session stop, this call and
    // the thread's end can add up to about 15 seconds.
    runOnServiceThread([timer] { timer->stop(); }, timeoutMs);
    m_serviceThread->quit();
    if (!m_serviceThread->wait(QDeadlineTimer(timeoutMs)))
        KLOG_WARN(logger(), "shutdown: service thread did not finish in time");
}

bool LoggingService::runOnServiceThread(std::function<void()> fn, int timeoutMs)
{
    // Queueing and then waiting here would block the thread that has to run the call.
    if (QThread::currentThread() == m_serviceThread) {
        fn();
        return true;
    }
    if (!m_serviceThread->isRunning())
        return false;
    // Shared, so a call that runs after its waiter gave up still finds it.
    auto done = std::make_shared<QSemaphore>(0);
    QMetaObject::invokeMethod(
        this,
        [fn = std::move(fn), done] {
            fn();
            done->release();
        },
        Qt::QueuedConnection);
    // False says only that the wait ended; the queued call can still run later.
    return done->tryAcquire(1, timeoutMs);
}

bool LoggingService::setDrainObserver(DrainObserver observer, int timeoutMs)
{
    // Replaced on the service thread, where drainRing reads it, so the observer needs no lock.
    return runOnServiceThread(
        [this, observer = std::move(observer)]() mutable { m_drainObserver = std::move(observer); },
        timeoutMs);
}

quint64 LoggingService::pendingJobs()
{
    // This largest value stays when the call does not run, which tells "unknown" apart from an
    // empty ring's 0.
    quint64 backlog = ~quint64(0);
    runOnServiceThread([this, &backlog] { backlog = m_ring->backlog(m_ringCursor); }, 5000);
    return backlog;
}

LoggingService::SessionPtr LoggingService::findSession(const QString& id) const
{
    QMutexLocker lock(&m_mutex);
    // The shared pointer keeps the session alive for the caller even after finishSession has taken
    // it out of the map.
    return m_sessions.value(id);
}

void LoggingService::doStartSession(const QString& id)
{
    const SessionPtr session = findSession(id);
    if (!session)
        return;
    {
        QMutexLocker lock(&m_mutex);
        // Stopped before it started: no logger is made, and the stop already queued finishes the
        // session.
        if (session->stopRequested)
            return;
    }
    // Jobs published before the logger exists go to the sessions already running, not this one.
    drainRing();
    auto* dataLogger = new DataLogger;
    // Set before any file is started, since onFileStarted ignores a session without a logger.
    session->dataLogger = dataLogger;
    dataLogger->configure(session->params);
    // Direct, so the session's record follows inside the logger's call that opened or closed.
    connect(
        dataLogger, &DataLogger::logFileStarted, dataLogger,
        [this, id](const QString& filename) { onFileStarted(id, filename); }, Qt::DirectConnection);
    connect(
        dataLogger, &DataLogger::logFileClosed, dataLogger,
        [this, id](const QString& filename, int lines) { onFileClosed(id, filename, lines); },
        Qt::DirectConnection);
    // A failed write fails the session as a failed open does.
    connect(
        dataLogger, &DataLogger::logFileFailed, dataLogger,
        [this, id](const QString&, const QString& message) { failSession(id, message); },
        Qt::DirectConnection);

    // A rule session waits for its watched result. Any other opens its file now, and the direct
    // signal has set Writing or failed the session by the time startNewFile returns.
    if (session->params.rule)
        setSessionState(id, State::Armed);
    else
        dataLogger->startNewFile();

    // Read again because a failed open sets the flag through failSession; such a session is not
    // announced as started.
    bool stopRequested = false;
    {
        QMutexLocker lock(&m_mutex);
        stopRequested = session->stopRequested;
    }
    if (!stopRequested)
        emit sessionStarted(id);
}

void LoggingService::doStopSession(const QString& id)
{
    const SessionPtr session = findSession(id);
    // A repeated stop ends here, for instance when a write failure and stopSession each queued
    // one: the first has removed the session.
    if (!session)
        return;
    State state;
    {
        QMutexLocker lock(&m_mutex);
        // Sessions added after stopAllSessionsAndWait set the flags arrive without it. It keeps
        // onFileClosed from arming a rule session again when the drain below closes its file.
        session->stopRequested = true;
        state = session->info.state;
    }
    // One last drain, so jobs published before the stop still reach the log. A failed session is
    // already Stopping and skips it.
    if (state == State::Armed || state == State::Writing)
        drainRing();
    setSessionState(id, State::Stopping);
    if (DataLogger* dataLogger = session->dataLogger) {
        // Must come before the disconnect: the close signal adds the last file's rows to
        // closedFileLines, from which finishSession takes the total.
        dataLogger->stopFile();
        disconnect(dataLogger, nullptr, dataLogger, nullptr);
        dataLogger->deleteLater();
        session->dataLogger = nullptr;
    }
    finishSession(id);
}

void LoggingService::drainRing()
{
    QElapsedTimer clock;
    clock.start();
    const uint64_t backlog = m_ring->backlog(m_ringCursor);

    struct Entry
    {
        SessionPtr session;
        DataLogger* dataLogger;
        bool rule;
        bool startImmediately;
        qint64 startMs;
    };
    // Chosen once under the lock and then used without it, because handling a job can raise logger
    // signals whose handlers lock the mutex themselves.
    std::vector<Entry> snapshot;
    {
        QMutexLocker lock(&m_mutex);
        for (const SessionPtr& session : std::as_const(m_sessions)) {
            if (receivesJobs(*session))
                snapshot.push_back({ session, session->dataLogger, session->params.rule,
                                     session->params.startImmediately, session->info.startMs });
        }
    }

    quint64 drained = 0;
    {
        // Each logger writes and flushes what this pass gave it once, when the pass ends.
        std::deque<DataLogger::Batch> batches;
        for (const Entry& entry : snapshot)
            batches.emplace_back(*entry.dataLogger);
        JobPtr job;
        int tag = 0;
        while (m_ring->tryRead(m_ringCursor, job, tag)) {
            ++drained;
            // A failed run carries the last known values: it is no fresh data.
            if (tag != 0 || !job)
                continue;
            for (const Entry& entry : snapshot) {
                // While the logger counts no rows, each job that ended at or after the session
                // start moves the log's start to its own end. With a session start of 1000, a job
                // ended at 990 changes nothing and one ended at 1040 sets 1040.
                if (!entry.rule && entry.startImmediately && entry.dataLogger->lineCount() == 0
                    && job->endTime >= entry.startMs)
                    entry.dataLogger->setStartTime(job->endTime);
                entry.dataLogger->handleData(*job);
            }
        }
    }
    // Taken after the batches have ended, so the time includes their writing and flushing. Files
    // closed by that have already been reported, without the mutex held.
    const qint64 passNs = clock.nsecsElapsed();
    m_ringStats->update(drained, passNs, backlog);
    // Asked on every pass, before the early return below, so that an idle pass can end an overrun.
    noteLost(JobResultRing::takeLost(m_ringCursor));
    if (drained != 0 && m_drainObserver)
        m_drainObserver(drained, passNs);

    if (drained == 0)
        return;
    qint64 added = 0;
    {
        QMutexLocker lock(&m_mutex);
        for (const Entry& entry : snapshot) {
            Session& session = *entry.session;
            if (session.dataLogger != entry.dataLogger)
                continue;
            const int before = session.info.totalLines;
            session.info.currentFileLines
                = session.info.currentFile.isEmpty() ? 0 : entry.dataLogger->lineCount();
            // With 120 rows in closed files and 30 in the open one the total is 150; if 145 was
            // recorded before, 5 go to the metric.
            session.info.totalLines = session.closedFileLines + session.info.currentFileLines;
            if (session.info.totalLines > before)
                added += session.info.totalLines - before;
        }
    }
    if (added > 0)
        m_rowsMetric->record(added);
}

void LoggingService::noteLost(uint64_t lost)
{
    // A pass without loss ends the overrun, so the warning comes once per run of lossy passes.
    // Losses of 3, 2, 0 and 4 give two warnings and 9 in the metric.
    if (lost == 0) {
        m_overrunning = false;
        return;
    }
    m_ringLostMetric->record(qint64(lost));
    if (!m_overrunning)
        KLOG_WARN(logger(), "fell behind the job-result ring: %d jobs lost before logging", lost);
    m_overrunning = true;
}

void LoggingService::setSessionState(const QString& id, State state)
{
    {
        QMutexLocker lock(&m_mutex);
        const SessionPtr session = m_sessions.value(id);
        // An unchanged state sends no signal, so a failed session, set to Stopping by failSession,
        // does not report it again from doStopSession.
        if (!session || session->info.state == state)
            return;
        session->info.state = state;
    }
    emit sessionStateChanged(id, state);
}

void LoggingService::finishSession(const QString& id)
{
    std::vector<JobLease> leases;
    SessionInfo info;
    {
        QMutexLocker lock(&m_mutex);
        const SessionPtr session = m_sessions.take(id);
        if (!session)
            return;
        // Moved out so that the leases are given up after the mutex is released.
        leases = std::move(session->leases);
        session->leases.clear();
        session->info.state = State::Stopped;
        session->info.stopMs = nowMs();
        session->info.currentFile.clear();
        session->info.currentFileLines = 0;
        // The last file is closed by now, so the closed files hold the whole count.
        session->info.totalLines = session->closedFileLines;
        info = session->info;
        m_history.prepend(info);
        while (m_history.size() > kHistoryLimit)
            m_history.removeLast();
    }
    leases.clear();
    const qint64 durationMs = info.stopMs - info.startMs;
    KLOG_INFO(logger(), "session %S stopped, lines=%d ms=%d", id, info.totalLines, durationMs);
    // Emitted directly, because setSessionState no longer finds the session in the map.
    emit sessionStateChanged(id, State::Stopped);
    emit sessionStopped(id, info.totalLines, durationMs);
}

void LoggingService::failSession(const QString& id, const QString& message)
{
    const SessionPtr session = findSession(id);
    if (!session)
        return;
    {
        QMutexLocker lock(&m_mutex);
        session->info.errorText = message;
        // Keeps the close report that follows a failed write from arming the session again, and
        // makes a later stopSession return false.
        session->stopRequested = true;
    }
    KLOG_ERROR(logger(), "session %S: %S", id, message);
    emit error(id, message);
    setSessionState(id, State::Stopping);
    // Queued because the logger whose signal led here is still inside its own call, and
    // doStopSession disposes of that logger.
    QMetaObject::invokeMethod(
        this, [this, id] { doStopSession(id); }, Qt::QueuedConnection);
}

void LoggingService::onFileStarted(const QString& id, const QString& filename)
{
    const SessionPtr session = findSession(id);
    if (!session || !session->dataLogger)
        return;
    if (!session->dataLogger->isFileOpen()) {
        failSession(id, QStringLiteral("Cannot open log file: %1").arg(filename));
        return;
    }
    {
        QMutexLocker lock(&m_mutex);
        // File and state change under one lock, so sessionInfo does not show Writing with the
        // previous file's data.
        session->info.currentFile = filename;
        session->info.files.append(filename);
        session->info.currentFileLines = 0;
        session->info.state = State::Writing;
    }
    KLOG_INFO(logger(), "session %S file started: %S", id, filename);
    emit sessionStateChanged(id, State::Writing);
    emit fileStarted(id, filename);
}

void LoggingService::onFileClosed(const QString& id, const QString& filename, int lines)
{
    const SessionPtr session = findSession(id);
    if (!session)
        return;
    bool armed = false;
    {
        QMutexLocker lock(&m_mutex);
        // Adds up over the files of a session: two files of 10 and 15 rows leave 25.
        session->closedFileLines += lines;
        session->info.totalLines = session->closedFileLines;
        session->info.currentFileLines = 0;
        session->info.currentFile.clear();
        // Only a rule session that was writing and is not being stopped waits for its next file;
        // otherwise the state is left to the stop in progress.
        if (session->params.rule && session->info.state == State::Writing
            && !session->stopRequested) {
            session->info.state = State::Armed;
            armed = true;
        }
    }
    KLOG_INFO(logger(), "session %S file closed: %S lines=%d", id, filename, lines);
    // Sent before the Armed state, so listeners see the file end before the session waits again.
    emit fileStopped(id, filename, lines);
    if (armed)
        emit sessionStateChanged(id, State::Armed);
}
