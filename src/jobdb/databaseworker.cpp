/*
 * Stores finished job runs in one SQLite file per day. A drain thread moves runs from the result
 * ring into m_queue, and process() takes them out in batches and writes them over its own
 * connection, while job queue events open and close the job rows over the member connection.
 * m_queueMutex guards the queue, its totals and the loop state; m_writeMutex keeps the two
 * connections from writing at once; m_jobIdCacheMutex guards the job rows known by id. The writer
 * loop must be handed over with runOnPool() or process(), and again after stop() and start().
 */
#include "jobdb/databaseworker.h"

#include "diagnostics/countermetric.h"
#include "diagnostics/filelogger.h"
#include "diagnostics/gaugemetric.h"
#include "diagnostics/logformat.h"
#include "diagnostics/perftimer.h"
#include "diagnostics/ringdrainstats.h"
#include "diagnostics/timingmetric.h"
#include "jobdb/jobdatabase.h"
#include "jobdb/openjobdatabase.h"
#include "jobdb/ringdrainthread.h"
#include "jobdb/sqlerrortext.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLockFile>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

namespace {

constexpr char kLoggerName[] = "DB";
constexpr auto logger = &fileLogger<kLoggerName>;

quintptr currentThreadNumber()
{
    return reinterpret_cast<quintptr>(QThread::currentThreadId());
}

QString jobLabel(const CJob& job)
{
    return QString::fromStdString(job.ecu) + QLatin1Char(':') + job.key();
}

QString textOf(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A job row is found by its ECU, job and virtual names.
void bindJobIdentity(QSqlQuery& query, const CJob& job)
{
    // The order must match the first three placeholders of the queries that use it: prgName, name,
    // virtualName.
    query.addBindValue(textOf(job.ecu));
    query.addBindValue(textOf(job.jobName));
    query.addBindValue(textOf(job.virtualName));
}

// The member connection's name; a second worker on the same thread (tests) gets its own.
QString memberConnectionName(const void* worker)
{
    const QString name = QStringLiteral("ThreadConnection-%1").arg(currentThreadNumber());
    if (!QSqlDatabase::contains(name))
        return name;
    return name + QStringLiteral("-%1").arg(reinterpret_cast<quintptr>(worker));
}

} // namespace

// Opens the day's file and starts the ring drain, but no writer loop: runs gather in the queue
// until runOnPool() or process() is called. An empty clock means the system time.
DatabaseWorker::DatabaseWorker(QObject* parent, Clock clock)
    : QObject(parent)
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); }))
    , m_memberConnectionName(memberConnectionName(this))
    , m_perfTimer(
          std::make_unique<PerfTimer>(QStringLiteral("DatabaseWorker::onJobFinished"), 2000, false))
    , m_drainStats(std::make_unique<RingDrainStats>(QStringLiteral("Database")))
    , m_batchWriteMetric(
          std::make_unique<kovra::TimingMetric>(QStringLiteral("Database: batch write")))
    , m_queueMetric(std::make_unique<kovra::GaugeMetric>(QStringLiteral("Database: write queue"),
                                                         QStringLiteral("rows")))
    , m_droppedMetric(std::make_unique<kovra::CounterMetric>(
          QStringLiteral("Database: dropped rows"), QStringLiteral("rows")))
    , m_ringLostMetric(std::make_unique<kovra::CounterMetric>(
          QStringLiteral("Ring > Database: lost jobs"), QStringLiteral("jobs")))
{
    KLOG_INFO(logger(), "DatabaseWorker() thread:%d", currentThreadNumber());
    m_db = QSqlDatabase::addDatabase(QString::fromLatin1(JobDatabase::kDriver),
                                     m_memberConnectionName);
    const QString path = dayPath(now());
    // The lock comes before the set-up because the set-up closes rows left open, and in a file
    // another instance is writing those rows are still in use.
    if (takeWriterLock(path))
        setupDatabase(path);
    else
        lockOut(path);
    // The reader must be registered before connectInputs() starts the drain thread that reads with
    // it.
    m_ringReader = JobResultRing::instance()->registerReader();
    m_drainThread = std::make_unique<RingDrainThread>(
        QStringLiteral("DatabaseDrain"), kDrainIntervalMs, [this] { drainRingBuffer(); });
    connectInputs();
}

// Takes the parts down in the order of the data: inputs first, so that nothing more is queued,
// then the loop, then the connection. Unlike stop() it waits for the loop without a time limit,
// because the loop uses members that are about to go.
DatabaseWorker::~DatabaseWorker()
{
    KLOG_DEBUG(logger(), "> ~DatabaseWorker()");
    disconnectInputs();
    m_drainThread.reset();
    {
        QMutexLocker lock(&m_queueMutex);
        m_stop = true;
        m_queueCondition.wakeAll();
        m_pauseCondition.wakeAll();
        // The loop works on the members: it must be gone first. Once stopped it only writes
        // what is queued.
        while (!loopIsIdleLocked())
            m_progressCondition.wait(&m_queueMutex);
    }
    closeMemberConnection();
    // Qt wants no handle left on a connection when it is removed, so the member is replaced with
    // an empty one first.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_memberConnectionName);
    if (isOpenJobDatabase(m_dbPath))
        setOpenJobDatabasePath(QString());
    KLOG_DEBUG(logger(), "< ~DatabaseWorker()");
}

qint64 DatabaseWorker::now() const
{
    return m_clock();
}

// The date is the local one, so the file changes at local midnight, though not until start() is
// called.
QString DatabaseWorker::dayPath(qint64 nowMs) const
{
    return jobDatabasePath(QDateTime::fromMSecsSinceEpoch(nowMs).date());
}

bool DatabaseWorker::isLockedOut() const
{
    return m_lockedOut.load();
}

// True also while no loop has been handed over yet, not just after stop().
bool DatabaseWorker::isStopped() const
{
    QMutexLocker lock(&m_queueMutex);
    return m_stop || loopIsIdleLocked();
}

void DatabaseWorker::setEnabled(bool enabled)
{
    m_enabled.store(enabled);
}

bool DatabaseWorker::isEnabled() const
{
    return m_enabled.load();
}

// process() reads the busy timeout when it opens its connection, so a loop already running keeps
// the earlier one.
void DatabaseWorker::setWaitLimits(int jobStoppedMs, int stopMs, int busyTimeoutMs)
{
    m_jobStoppedWaitMs = jobStoppedMs;
    m_stopWaitMs = stopMs;
    m_busyTimeoutMs = busyTimeoutMs;
}

QString DatabaseWorker::databasePath() const
{
    QMutexLocker lock(&m_queueMutex);
    return m_dbPath;
}

QString DatabaseWorker::lastError() const
{
    QMutexLocker lock(&m_errorMutex);
    return m_lastError;
}

void DatabaseWorker::setLastError(const QString& error)
{
    QMutexLocker lock(&m_errorMutex);
    m_lastError = error;
}

// False only when another instance holds the lock. Once taken, the lock is kept, and later calls
// return true at once whatever the path.
bool DatabaseWorker::takeWriterLock(const QString& path)
{
    if (m_writerLock)
        return true;
    const QString folder = QFileInfo(path).absolutePath();
    auto lock = std::make_unique<QLockFile>(
        QDir(folder).filePath(QLatin1String(JobDatabase::kWriterLockFile)));
    // Never stale by age: only a dead owner's lock is taken over.
    lock->setStaleLockTime(0);
    // A limit of 0 tries once and does not wait for the other instance.
    if (lock->tryLock(0)) {
        m_writerLock = std::move(lock);
        m_lockedOut = false;
        return true;
    }
    if (lock->error() != QLockFile::LockFailedError) {
        // Without a lock there is no guard, but the runs are still stored.
        KLOG_WARN(logger(), "cannot lock the day databases in %S (error %d); storing without it",
                  folder, int(lock->error()));
        m_lockedOut = false;
        return true;
    }
    qint64 pid = 0;
    QString host;
    QString application;
    lock->getLockInfo(&pid, &host, &application);
    KLOG_WARN(logger(),
              "the day databases in %S are written by another instance (pid %d on %S); this "
              "instance stores no jobs",
              folder, pid, host);
    setLastError(
        tr("another instance (process %1) writes the day databases in %2").arg(pid).arg(folder));
    return false;
}

// Leaves the member connection closed. The drain, the job events and the writer loop test
// m_lockedOut and turn away until start() manages to take the lock.
void DatabaseWorker::lockOut(const QString& path)
{
    m_lockedOut = true;
    {
        QMutexLocker lock(&m_queueMutex);
        m_dbPath = path;
    }
    m_dbDay = QDateTime::fromMSecsSinceEpoch(now()).date();
    // The other instance's file: this one's job history must leave its open rows alone too.
    setOpenJobDatabasePath(path);
}

// Returns whether the file was missing before, not whether the set-up worked: start() uses this to
// know that its job rows are gone. Failures are logged and kept as the last error, and the method
// carries on to the end, so the path and day are updated in either case.
bool DatabaseWorker::setupDatabase(const QString& path)
{
    const bool created = !QFileInfo::exists(path);
    if (created)
        m_knownColumns.remove(path); // a deleted file's rows are not this one's
    // A new database name takes effect only when the connection is opened, so the old file is
    // closed first.
    closeMemberConnection();
    m_db.setDatabaseName(path);
    if (!m_db.open()) {
        const QString error = sqlErrorText(m_db.lastError());
        KLOG_ERROR(logger(), "cannot open the day database %S: %S", path, error);
        setLastError(tr("cannot open %1: %2").arg(path, error));
    } else {
        const JobDatabaseSetup setup = setUpJobDatabase(m_db, now());
        if (!setup.schemaOk) {
            KLOG_ERROR(logger(), "day database set-up failed for %S: %S", path, setup.schemaError);
            setLastError(tr("set-up of %1 failed: %2").arg(path, setup.schemaError));
        }
        if (!setup.recovery.ok)
            KLOG_WARN(logger(), "stale job recovery failed: %S", setup.recoveryError);
        else if (setup.recovery.closed != 0 || setup.recovery.deletedEmpty != 0)
            KLOG_INFO(logger(),
                      "recovered jobs left open by a previous run: closed %d, deleted empty %d",
                      setup.recovery.closed, setup.recovery.deletedEmpty);
        m_db.close();
    }
    {
        QMutexLocker lock(&m_queueMutex);
        m_dbPath = path;
    }
    m_dbDay = QDateTime::fromMSecsSinceEpoch(now()).date();
    {
        // The cached ids belong to rows of the file used so far; in another file the same number
        // can be a different job.
        QMutexLocker lock(&m_jobIdCacheMutex);
        m_jobIdCache.clear();
    }
    setOpenJobDatabasePath(path);
    openMemberConnection();
    return created;
}

// After a failure the connection stays closed, and later statements on it fail and are logged one
// by one.
void DatabaseWorker::openMemberConnection()
{
    if (!m_db.open()) {
        const QString error = sqlErrorText(m_db.lastError());
        KLOG_ERROR(logger(), "cannot open the day database %S: %S", m_db.databaseName(), error);
        setLastError(tr("cannot open %1: %2").arg(m_db.databaseName(), error));
        return;
    }
    applyJobDatabasePragma(m_db, JobDatabase::kBusyTimeoutPragma);
}

void DatabaseWorker::closeMemberConnection()
{
    // Keeps the file from being closed in the middle of a statement or batch that holds the mutex.
    QMutexLocker lock(&m_writeMutex);
    if (m_db.isOpen())
        m_db.close();
}

void DatabaseWorker::connectInputs()
{
    m_jobQueue = JobQueue::instance();
    // Connected once at most, or each job event would arrive twice and open two rows. With this as
    // the receiver, the slot runs in the worker's own thread, the one that opened m_db and has to
    // use it.
    if (!m_queueConnection)
        m_queueConnection
            = connect(m_jobQueue, &JobQueue::statusChanged, this, &DatabaseWorker::onJobQueueEvent);
    m_drainThread->start();
}

// Can be repeated: stop() and the destructor both call it, and the second call finds nothing left
// to disconnect.
void DatabaseWorker::disconnectInputs()
{
    disconnect(m_queueConnection);
    m_queueConnection = {};
    stopDrain();
}

void DatabaseWorker::stopDrain()
{
    if (m_drainThread && !m_drainThread->stop(kStopWaitMs))
        KLOG_WARN(logger(), "the ring drain did not stop within %d ms", kStopWaitMs);
}

void DatabaseWorker::onJobQueueEvent(JobQueue::Event e, CJob c)
{
    if (e == JobQueue::JobAdded)
        jobStarted(c);
    else if (e == JobQueue::JobRemoved)
        jobStopped(c);
}

// Inserting, looking up and removing must build the key here, or a job's entry would never be
// found again.
QString DatabaseWorker::jobCacheKey(const CJob& job)
{
    return textOf(job.ecu) + QLatin1Char('|') + job.key();
}

// An unknown job yields a default binding. The file is not asked, because the drain calls this and
// must not wait for the database.
JobBinding DatabaseWorker::lookupCachedJob(const CJob& job) const
{
    const QString key = jobCacheKey(job);
    QMutexLocker lock(&m_jobIdCacheMutex);
    return m_jobIdCache.value(key);
}

// One pass of the drain thread; it reads until the ring is empty. While storing is disabled the
// ring is left unread, whereas a locked-out worker reads the runs and throws them away.
void DatabaseWorker::drainRingBuffer()
{
    if (!m_enabled.load(std::memory_order_relaxed))
        return;
    JobResultRing* ring = JobResultRing::instance();
    if (m_lockedOut.load()) {
        // Taken and let go, so that a later take-over starts on the jobs of its own time.
        JobPtr skipped;
        int tag = 0;
        while (ring->tryRead(m_ringReader, skipped, tag)) { }
        JobResultRing::takeLost(m_ringReader);
        return;
    }
    // Read before draining, so that the figure shows what piled up since the last pass.
    const quint64 backlog = ring->backlog(m_ringReader);
    QElapsedTimer clock;
    clock.start();
    quint64 drained = 0;
    JobPtr job;
    int tag = 0;
    while (ring->tryRead(m_ringReader, job, tag)) {
        onJobFinished(job, tag);
        ++drained;
    }
    m_drainStats->update(drained, clock.nsecsElapsed(), backlog);
    // Just the first loss is logged as a warning; later ones show in the total and the metric, so
    // a lasting overload does not flood the log.
    if (const quint64 lost = JobResultRing::takeLost(m_ringReader); lost > 0) {
        if (m_ringLostTotal == 0)
            KLOG_WARN(logger(), "fell behind the job-result ring: %d jobs lost before storing",
                      lost);
        m_ringLostTotal += lost;
        m_ringLostMetric->record(qint64(lost));
    }
    if (drained > 0)
        m_queueMetric->recordValue(double(queueCount()));
}

// The drain thread is stopped first because both use the same ring reader. It stays stopped
// afterwards; connectInputs() is what starts it again.
void DatabaseWorker::flushRingBuffer()
{
    stopDrain();
    drainRingBuffer();
}

void DatabaseWorker::onJobFinished(QSharedPointer<CJob> job, int)
{
    if (!m_enabled.load(std::memory_order_relaxed) || m_lockedOut.load() || !job)
        return;
    PerfTimerScope timing(m_perfTimer.get());
    // Bound on arrival, not when written: jobStopped() removes the cache entry, and a run still
    // queued then keeps the row it belonged to. The cache mutex is released before the queue mutex
    // is taken.
    const JobBinding binding = lookupCachedJob(*job);
    QMutexLocker lock(&m_queueMutex);
    m_queue.append(QueuedSample{ std::move(job), binding });
    ++m_queuedTotal;
    m_queuedCount.store(m_queue.size(), std::memory_order_relaxed);
    // Below this size the loop is not woken; it looks by itself after kIdleWaitMs. Small amounts
    // thus gather into one batch instead of one transaction for each run.
    if (m_queue.size() >= kWakeAtQueued)
        m_queueCondition.wakeAll();
}

void DatabaseWorker::jobStarted(const CJob& job)
{
    if (!m_enabled.load() || m_lockedOut.load())
        return;
    KLOG_INFO(logger(), "jobStarted: %S", jobLabel(job));
    // The write lock alone keeps batches out while the row is opened: the queue stays free for
    // the drain, which must never wait on the file.
    QMutexLocker writeLock(&m_writeMutex);
    const qint64 startTime = now();
    QSqlQuery query(m_db);
    const bool ok = query.prepare(QStringLiteral(
        "INSERT INTO jobs (prgName, name, displayName, startTime, endTime, runningTime, "
        "virtualName) VALUES (?,?,?,?,?,?,?)"));
    if (ok) {
        query.addBindValue(textOf(job.ecu));
        query.addBindValue(textOf(job.jobName));
        query.addBindValue(textOf(job.displayName));
        query.addBindValue(startTime);
        // An endTime of 0 marks the row as open; getJobId() and closeOpenRows() search for it.
        query.addBindValue(0);
        query.addBindValue(quint64(job.duration));
        query.addBindValue(textOf(job.virtualName));
    }
    if (ok && query.exec()) {
        const QVariant id = query.lastInsertId();
        if (id.isValid()) {
            QMutexLocker cacheLock(&m_jobIdCacheMutex);
            // Holds the same start time as the row, so resolveJobForSample() judges cached and
            // queried rows alike. A job started again replaces its earlier entry.
            m_jobIdCache.insert(jobCacheKey(job), JobBinding{ id.toLongLong(), startTime });
        }
    } else {
        KLOG_ERROR(logger(), "Error inserting job %S", sqlErrorText(query.lastError()));
    }
}

// Closes the job's row in a fixed order: let the queued runs land, find the row, forget it in the
// cache, then set the end time. A queue event starts it, so the wait is limited; when it runs out,
// the row is closed all the same.
void DatabaseWorker::jobStopped(const CJob& job)
{
    if (!m_enabled.load() || m_lockedOut.load())
        return;
    {
        QMutexLocker lock(&m_queueMutex);
        KLOG_INFO(logger(), " >> jobStopped: queue sz:%d, batch sz:%d%S", m_queue.size(),
                  m_batchSize, jobLabel(job));
        // Only the runs queued before now must land before the row closes; later ones of other
        // jobs need not be waited for.
        const quint64 target = m_queuedTotal;
        // Wakes the loop from its idle wait, or a short queue would lie there until that wait
        // ends.
        m_queueCondition.wakeAll();
        const QDeadlineTimer deadline(m_jobStoppedWaitMs);
        // Both totals only grow, so they show progress even while new runs arrive. With 120 queued
        // and 100 handled, the wait ends at 120 handled, though the queue may hold newer runs by
        // then. An idle loop ends it too, since nobody would raise the count.
        while (m_handledTotal < target && !loopIsIdleLocked())
            if (!m_progressCondition.wait(&m_queueMutex, deadline))
                break;
        if (m_handledTotal < target && !loopIsIdleLocked())
            KLOG_WARN(logger(), "jobStopped: queue did not drain within %d ms (queue:%d, batch:%d)",
                      m_jobStoppedWaitMs, m_queue.size(), m_batchSize);
    }
    // Asked before the cache entry is removed, because the entry is the first place getJobId()
    // looks.
    const JobBinding binding = getJobId(m_db, job);
    {
        QMutexLocker lock(&m_jobIdCacheMutex);
        m_jobIdCache.remove(jobCacheKey(job));
    }
    if (!binding.hasRow()) {
        KLOG_ERROR(logger(), "jobStopped: no open job row for %S -- endTime not set",
                   jobLabel(job));
        return;
    }
    int affected = 0;
    {
        QMutexLocker lock(&m_writeMutex);
        QSqlQuery query(m_db);
        query.prepare(QStringLiteral("UPDATE jobs SET endTime = ? WHERE id = ?"));
        query.addBindValue(now());
        query.addBindValue(binding.jobId);
        if (query.exec())
            affected = query.numRowsAffected();
        else
            KLOG_ERROR(logger(), "jobStopped error query: %S", sqlErrorText(query.lastError()));
    }
    KLOG_INFO(logger(), "Rows affected by update: %d", affected);
    // Zero rows means that the statement failed or that the row has been deleted meanwhile.
    if (affected != 1)
        KLOG_ERROR(logger(), "Can't end update job, id: %d", binding.jobId);
    KLOG_INFO(logger(), " << jobStopped: %S", jobLabel(job));
}

// Looks in the cache first and otherwise takes the newest row of this job that is still open.
// Returns a binding without a row when there is none or the query fails. db must belong to the
// calling thread: jobStopped() passes the member connection, the writer loop its own.
JobBinding DatabaseWorker::getJobId(QSqlDatabase& db, const CJob& job)
{
    {
        const QString key = jobCacheKey(job);
        QMutexLocker lock(&m_jobIdCacheMutex);
        const auto it = m_jobIdCache.constFind(key);
        if (it != m_jobIdCache.constEnd())
            return it.value();
    }
    QSqlQuery query(db);
    query.setForwardOnly(true);
    const bool prepared = query.prepare(
        QStringLiteral("SELECT id, startTime FROM jobs WHERE prgName = ? AND name = ? AND "
                       "virtualName = ? AND endTime = 0 ORDER BY startTime DESC LIMIT 1"));
    bindJobIdentity(query, job);
    if (!prepared || !query.exec()) {
        KLOG_ERROR(logger(), "Can't get jobid : %d, %S", -1, jobLabel(job));
        return {};
    }
    if (!query.next())
        return {};
    return JobBinding{ query.value(0).toLongLong(), query.value(1).toLongLong() };
}

// Finds the row a run belongs to by its time, since a job may have been started again before its
// older runs are written. Suppose the tolerance were 100 ms and the open row began at 5000: a run
// that ended at 4950 goes to that row, while one from 4800 is too early and goes to the newest row
// begun by 4900.
JobBinding DatabaseWorker::resolveJobForSample(QSqlDatabase& db, const CJob& job)
{
    const JobBinding open = getJobId(db, job);
    if (open.hasRow()
        && (open.startTime <= 0 || job.endTime >= open.startTime - JobBatchWriter::kEarlySampleMs))
        return open;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    const bool prepared = query.prepare(
        QStringLiteral("SELECT id, startTime FROM jobs WHERE prgName = ? AND name = ? AND "
                       "virtualName = ? AND startTime <= ? ORDER BY startTime DESC LIMIT 1"));
    bindJobIdentity(query, job);
    // The same tolerance as above, moved to the other side of the comparison, so a row refused
    // there is not found again here.
    query.addBindValue(qint64(job.endTime) + JobBatchWriter::kEarlySampleMs);
    if (!prepared || !query.exec()) {
        KLOG_ERROR(logger(), "resolveJobForSample query failed: %S",
                   sqlErrorText(query.lastError()));
        return {};
    }
    if (!query.next())
        return {};
    const JobBinding found{ query.value(0).toLongLong(), query.value(1).toLongLong() };
    KLOG_TRACE(logger(), " resolveJobForSample: %d for ts %d", found.jobId, job.endTime);
    return found;
}

// The state becomes Handed under the mutex before the pool gets the task, so a second call sees it
// even if no pool thread is free yet. When no loop is started, the future is already finished and
// waiting on it returns at once. A null pool means the global one.
QFuture<void> DatabaseWorker::runOnPool(QThreadPool* pool)
{
    {
        QMutexLocker lock(&m_queueMutex);
        if (m_lockedOut.load())
            return QtFuture::makeReadyFuture();
        if (!loopIsIdleLocked()) {
            KLOG_WARN(logger(), "a writer loop runs already; no second one is started");
            return QtFuture::makeReadyFuture();
        }
        m_loopState = LoopState::Handed;
    }
    return QtConcurrent::run(pool ? pool : QThreadPool::globalInstance(), [this] { process(); });
}

void DatabaseWorker::process()
{
    QString path;
    {
        QMutexLocker lock(&m_queueMutex);
        // Handed is let through, as that is how runOnPool() passes the loop on; only a loop at
        // work is refused.
        if (m_loopState == LoopState::Running) {
            KLOG_WARN(logger(), "process(): a writer loop runs already; this one returns");
            return;
        }
        if (m_lockedOut.load()) {
            // Back to Idle with a wake-up, or whoever waits for the handed loop would go on
            // waiting.
            m_loopState = LoopState::Idle;
            m_progressCondition.wakeAll();
            return;
        }
        m_loopState = LoopState::Running;
        path = m_dbPath;
    }
    KLOG_INFO(logger(), "_DatabaseWorker() process thread:%d", currentThreadNumber());
    const QString name = QStringLiteral("worker::process-%1").arg(currentThreadNumber());
    {
        // Qt ties a connection to the thread that opened it, so the loop cannot use m_db. The
        // block ends before removeDatabase() so that no handle or query is left on the connection.
        QSqlDatabase db
            = QSqlDatabase::addDatabase(QString::fromLatin1(JobDatabase::kDriver), name);
        db.setDatabaseName(path);
        const bool opened = db.open();
        if (opened) {
            applyJobDatabasePragmas(db, JobDatabase::kWriterLoopPragmas);
            QSqlQuery busyTimeout(db);
            busyTimeout.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(m_busyTimeoutMs));
        } else {
            const QString error = sqlErrorText(db.lastError());
            KLOG_ERROR(logger(),
                       "writer loop cannot open %S: %S; finished runs are dropped until it is "
                       "started again",
                       path, error);
            setLastError(tr("cannot open %1: %2").arg(path, error));
        }
        // The loop runs even when the file could not be opened: it then takes the runs and counts
        // them as dropped, so the queue does not grow without end and jobStopped() does not wait
        // in vain.
        runLoop(db, m_knownColumns[path], opened);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    {
        QMutexLocker lock(&m_queueMutex);
        // Set after the connection is gone, so a thread that sees Idle knows that the loop no
        // longer holds the file.
        m_loopState = LoopState::Idle;
        m_batchSize = 0;
        m_progressCondition.wakeAll();
    }
    KLOG_INFO(logger(), "_ process() Processfinished");
}

// Waits until there is at least one run and moves up to kBatchLimit of them, oldest first, into
// batch. False means stopped and empty: after a stop the queue is still written to its end.
bool DatabaseWorker::takeBatch(QList<QueuedSample>& batch)
{
    QMutexLocker lock(&m_queueMutex);
    for (;;) {
        if (m_stop && m_queue.isEmpty())
            return false;
        // A single wait, not a loop on the size: after the timeout whatever is there gets written,
        // even one run. A stop skips the wait.
        if (m_queue.size() < kWakeAtQueued && !m_stop)
            m_queueCondition.wait(&m_queueMutex, kIdleWaitMs);
        const qsizetype n = std::min<qsizetype>(m_queue.size(), kBatchLimit);
        if (n == 0)
            continue;
        batch = m_queue.first(n);
        m_queue.remove(0, n);
        m_batchSize = int(n);
        m_queuedCount.store(m_queue.size(), std::memory_order_relaxed);
        return true;
    }
}

// handled also counts dropped runs. Leaving them out would keep m_handledTotal behind the target
// in jobStopped() until its time limit.
void DatabaseWorker::finishBatch(qsizetype handled)
{
    qsizetype queued = 0;
    {
        QMutexLocker lock(&m_queueMutex);
        m_batchSize = 0;
        m_handledTotal += quint64(handled);
        queued = m_queue.size();
        m_progressCondition.wakeAll();
    }
    m_queueMetric->recordValue(double(queued));
}

// Writes batch after batch until stop() has been called and the queue is empty. A batch ends in
// one of four ways: it is written; it waits because the file is locked, which costs no attempt; it
// is tried again after another failure; or it is dropped once the attempts are used up. The first
// and last call finishBatch(), the other two requeue().
void DatabaseWorker::runLoop(QSqlDatabase& db, JobBatchWriter::KnownColumns& knownColumns,
                             bool opened)
{
    // The callback resolves jobs over this loop's connection, not over m_db.
    JobBatchWriter writer(
        db, knownColumns, m_jobNumCounter,
        [this, &db](const CJob& job) { return resolveJobForSample(db, job); }, logger());
    int failedAttempts = 0;
    QElapsedTimer lockWait; // valid while a batch waits for the file
    QList<QueuedSample> batch;
    while (takeBatch(batch)) {
        const qsizetype n = batch.size();
        QElapsedTimer clock;
        clock.start();
        // On the last attempt a run that fails costs only itself.
        const bool runByRun = failedAttempts == kBatchAttempts - 1;
        JobBatchWriter::Outcome outcome;
        if (opened) {
            // Held for the whole batch, so that the member connection does not open or close a job
            // row in the middle of it.
            QMutexLocker lock(&m_writeMutex);
            // If kBatchAttempts were 3, the first two attempts would write the batch as a whole
            // and the third each run by itself, so that one bad run no longer takes the others
            // with it.
            outcome = runByRun ? writer.writeEach(batch) : writer.write(batch);
        }
        const qint64 elapsedNs = clock.nsecsElapsed();
        if (outcome.ok) {
            if (runByRun)
                KLOG_WARN(logger(), "batch of %d runs written run by run: %d stored, %d dropped", n,
                          outcome.stored, outcome.dropped);
            failedAttempts = 0;
            lockWait.invalidate();
            if (outcome.dropped > 0) {
                m_droppedRuns.fetch_add(quint64(outcome.dropped), std::memory_order_relaxed);
                m_droppedMetric->record(outcome.dropped);
            }
            m_batchWriteMetric->record(elapsedNs);
            KLOG_DEBUG(logger(), "_batch:%d, queue:%d, %d ms", n, queueCount(),
                       elapsedNs / 1000000);
            finishBatch(n);
        } else if (opened && outcome.busy && !isStopping()
                   && !(lockWait.isValid() && lockWait.hasExpired(kLockWaitLimitMs))) {
            // Another connection (a deletion in the job history) holds the file: the runs wait in
            // the queue, and no attempt is spent on them.
            if (!lockWait.isValid()) {
                KLOG_WARN(logger(), "the day database is locked; %d runs wait for it: %S", n,
                          outcome.error);
                // Started at the first refusal and not again, so kLockWaitLimitMs covers the whole
                // wait across the retries. After that, or during a stop, a locked file costs
                // attempts like other failures and the loop can come to an end.
                lockWait.start();
            }
            KLOG_DEBUG(logger(), "batch of %d runs waits for the lock", n);
            requeue(batch, kRetryPauseMs);
        } else if (opened && ++failedAttempts < kBatchAttempts) {
            KLOG_WARN(logger(), "batch of %d runs rolled back (attempt %d of %d): %S", n,
                      failedAttempts, kBatchAttempts, outcome.error);
            // The pause grows with the failures: kRetryPauseMs after the first, twice that after
            // the second.
            requeue(batch, kRetryPauseMs * failedAttempts);
        } else {
            // A file that never opened was already reported once in process(); logging it for each
            // batch would add nothing.
            if (opened) {
                KLOG_ERROR(logger(), "dropping a batch of %d runs after %d failed attempts: %S", n,
                           failedAttempts, outcome.error);
                setLastError(outcome.error);
            }
            failedAttempts = 0;
            lockWait.invalidate();
            m_jobNumCounter += quint32(n); // handled, if not stored
            m_droppedRuns.fetch_add(quint64(n), std::memory_order_relaxed);
            m_droppedMetric->record(n);
            finishBatch(n);
        }
        batch.clear();
    }
    KLOG_INFO(logger(), "_exiting loop: ");
}

bool DatabaseWorker::isStopping() const
{
    QMutexLocker lock(&m_queueMutex);
    return m_stop;
}

// Puts the batch back in front of what arrived meanwhile: runs 1 and 2 returned to a queue holding
// 3 give 1, 2, 3. m_queuedTotal stays as it is, because these runs were counted when they first
// came in.
void DatabaseWorker::requeue(QList<QueuedSample>& batch, int pauseMs)
{
    QMutexLocker lock(&m_queueMutex);
    batch.append(std::move(m_queue));
    m_queue = std::move(batch);
    batch = {};
    m_batchSize = 0;
    m_queuedCount.store(m_queue.size(), std::memory_order_relaxed);
    // Waits on a condition of its own, which new runs do not signal, so a busy ring cannot cut the
    // pause short; stop() and the destructor can.
    if (!m_stop)
        m_pauseCondition.wait(&m_queueMutex, pauseMs);
}

// Ends storing but keeps the worker usable for start(). What is queued still gets written within
// m_stopWaitMs, then the open rows are closed and the file is let go. If the loop overruns the
// limit, the file stays open and start() refuses until it has returned.
void DatabaseWorker::stop()
{
    // Done before m_queueMutex is taken, because the drain needs that mutex to finish its pass.
    disconnectInputs();
    bool loopReturned = true;
    {
        QMutexLocker lock(&m_queueMutex);
        m_stop = true;
        m_queueCondition.wakeAll();
        m_pauseCondition.wakeAll();
        // A worker whose loop never ran, or has returned, has nothing to wait for.
        const QDeadlineTimer deadline(m_stopWaitMs);
        while (!loopIsIdleLocked())
            if (!m_progressCondition.wait(&m_queueMutex, deadline))
                break;
        // Asked afresh, since the loop may have returned just as the limit ran out.
        loopReturned = loopIsIdleLocked();
        if (!loopReturned)
            KLOG_WARN(logger(),
                      "stop(): the writer loop did not return within %d ms (queue:%d, batch:%d)",
                      m_stopWaitMs, m_queue.size(), m_batchSize);
    }
    // Comes after the wait so that the runs just written count: a job whose only runs were still
    // queued would otherwise look empty and lose its row.
    closeOpenRows();
    {
        QMutexLocker lock(&m_jobIdCacheMutex);
        m_jobIdCache.clear();
    }
    // A stopped writer holds the file no longer, so that it can be deleted; start() opens the
    // day's file again. A loop still writing keeps it.
    if (loopReturned && !m_lockedOut.load()) {
        closeMemberConnection();
        if (isOpenJobDatabase(databasePath()))
            setOpenJobDatabasePath(QString());
    }
    KLOG_INFO(logger(), "DatabaseWorker::stop()");
}

// Gives each open row an end time if it has runs, and deletes it with its result definitions if it
// has none. A failure on one row is logged or skipped and the next row is still handled.
void DatabaseWorker::closeOpenRows()
{
    QMutexLocker lock(&m_writeMutex);
    if (!m_db.isOpen())
        return; // its open failure was logged
    QSqlQuery open(m_db);
    open.setForwardOnly(true);
    if (!open.exec(QStringLiteral("SELECT id FROM jobs WHERE endTime = 0"))) {
        KLOG_ERROR(logger(), "stop(): failed to query open jobs: %S",
                   sqlErrorText(open.lastError()));
        return;
    }
    // The ids are collected and the query is finished before a row is changed, so that no read is
    // open on the table being modified.
    QList<qint64> ids;
    while (open.next())
        ids.append(open.value(0).toLongLong());
    open.finish();
    const qint64 stopTime = now();
    for (const qint64 id : ids) {
        QSqlQuery count(m_db);
        count.prepare(QStringLiteral("SELECT COUNT(*) FROM job_executions WHERE jobId = ?"));
        count.addBindValue(id);
        if (!count.exec() || !count.next())
            continue; // left as it is; the next set-up recovers it
        const bool hasRuns = count.value(0).toLongLong() != 0;
        count.finish();
        QSqlQuery change(m_db);
        if (hasRuns) {
            change.prepare(QStringLiteral("UPDATE jobs SET endTime = ? WHERE id = ?"));
            change.addBindValue(stopTime);
            change.addBindValue(id);
            if (!change.exec())
                KLOG_ERROR(logger(), "stop(): failed to close job row: %S",
                           sqlErrorText(change.lastError()));
            continue;
        }
        change.prepare(QStringLiteral("DELETE FROM jobs WHERE id = ?"));
        change.addBindValue(id);
        if (!change.exec()) {
            KLOG_ERROR(logger(), "stop(): failed to delete empty job row: %S",
                       sqlErrorText(change.lastError()));
            continue;
        }
        QSqlQuery definitions(m_db);
        definitions.prepare(QStringLiteral("DELETE FROM result_definitions WHERE jobId = ?"));
        definitions.addBindValue(id);
        definitions.exec();
    }
}

// Makes the worker ready again, or moves it to a new day's file; the caller still has to hand over
// the loop. Returns false while an earlier loop has not returned or another instance keeps the
// lock. On a worker that was not stopped, with the day unchanged and no lock-out before, it
// changes nothing and returns true.
bool DatabaseWorker::start()
{
    bool wasStopped = false;
    {
        QMutexLocker lock(&m_queueMutex);
        if (!loopIsIdleLocked()) {
            if (m_stop)
                KLOG_WARN(logger(),
                          "start(): the previous writer loop has not returned yet; no "
                          "second loop is started");
            return false;
        }
        wasStopped = m_stop;
    }
    const qint64 nowMs = now();
    const QString path = dayPath(nowMs);
    const bool wasLockedOut = m_lockedOut.load();
    if (wasLockedOut) {
        if (!takeWriterLock(path))
            return false;
        KLOG_INFO(logger(), "start(): took over the day databases in %S",
                  QFileInfo(path).absolutePath());
    }
    const bool newDay = QDateTime::fromMSecsSinceEpoch(nowMs).date() != m_dbDay;
    // Rows for the jobs that stayed queued: none exist in a new or deleted file, nor in one the
    // other instance wrote.
    bool openQueuedRows = newDay || wasLockedOut;
    if (newDay)
        KLOG_INFO(logger(), "start(): a new day; moving to %S", path);
    // setupDatabase() stands first in the || on purpose: the other way round, a new day would
    // short-circuit it and the file would never be set up.
    if (wasStopped || openQueuedRows)
        openQueuedRows = setupDatabase(path) || openQueuedRows;
    {
        // Cleared before the inputs are connected and before a loop is handed over, as a loop that
        // finds m_stop set with an empty queue returns at once.
        QMutexLocker lock(&m_queueMutex);
        m_stop = false;
    }
    if (wasStopped) {
        connectInputs();
        KLOG_INFO(logger(), "DatabaseWorker::start()");
    }
    // These jobs were added before the move, so no JobAdded event will come to open their rows in
    // this file.
    if (openQueuedRows && m_jobQueue)
        for (const CJob& job : m_jobQueue->jobs())
            jobStarted(job);
    return true;
}
