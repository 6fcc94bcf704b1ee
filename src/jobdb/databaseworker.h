#pragma once

#include "jobdb/jobbatchwriter.h"
#include "jobdb/jobbinding.h"
#include "jobs/cjob.h"
#include "jobs/jobqueue.h"
#include "jobs/jobresultring.h"

#include <QDate>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <memory>

class PerfTimer;
class QLockFile;
class QThreadPool;
class RingDrainStats;
class RingDrainThread;
namespace kovra {
class CounterMetric;
class GaugeMetric;
class TimingMetric;
} // namespace kovra

// Stores every finished run of the job-result ring in the day database: a jobs row for each
// stay of a job in the job queue, and the runs written by a writer loop on a pool thread in
// transactions of up to 1000. Lives on the GUI thread, which opens and closes the rows and starts
// and stops the loop; the ring is drained on a thread of its own, process() runs on a pool
// thread. One writer per folder: a second instance finds the folder's lock held and stores
// nothing (isLockedOut()) until a start() finds the lock free.
class DatabaseWorker : public QObject
{
    Q_OBJECT
public:
    // Milliseconds since the epoch; the local day of it picks the day file.
    using Clock = std::function<qint64()>;

    static constexpr int kDrainIntervalMs = 5;
    static constexpr int kBatchLimit = 1000;
    static constexpr int kWakeAtQueued = 50;
    static constexpr int kIdleWaitMs = 250;
    static constexpr int kJobStoppedWaitMs = 2000;
    static constexpr int kStopWaitMs = 10000;
    static constexpr int kBatchAttempts = 3;
    static constexpr int kRetryPauseMs = 100;
    static constexpr int kBusyTimeoutMs = 5000;
    // A batch waits this long in all for a file another connection holds, before its failures
    // count as attempts.
    static constexpr int kLockWaitLimitMs = 5 * 60 * 1000;

    explicit DatabaseWorker(QObject* parent = nullptr, Clock clock = {});
    // Waits for a writer loop that is still running: it uses the members.
    ~DatabaseWorker() override;

    // True while no writer loop runs (a loop handed to the pool counts as running) and after
    // stop().
    bool isStopped() const;
    // Another live process holds the lock of the day databases' folder: nothing is stored, and
    // that process's files and rows are left alone.
    bool isLockedOut() const;
    void setEnabled(bool enabled);
    bool isEnabled() const;
    // Hands process() to the pool (the global one by default); refused, with a finished future,
    // while a loop runs.
    QFuture<void> runOnPool(QThreadPool* pool = nullptr);

    // How long jobStopped waits for the runs queued before it, stop() for the writer loop, and a
    // statement of the writer loop for a lock another connection holds; tests shorten them.
    void setWaitLimits(int jobStoppedMs, int stopMs, int busyTimeoutMs = kBusyTimeoutMs);

    // The day file both connections use, fixed at set-up.
    QString databasePath() const;
    // The last failure to open or set up the day file, or to store a batch; empty when none.
    QString lastError() const;
    // Runs dropped since construction: without a row, or in batches that failed for good.
    quint64 droppedRuns() const { return m_droppedRuns.load(std::memory_order_relaxed); }

    JobBinding getJobId(QSqlDatabase& db, const CJob& job);
    JobBinding resolveJobForSample(QSqlDatabase& db, const CJob& job);
    static QString jobCacheKey(const CJob& job);
    JobBinding lookupCachedJob(const CJob& job) const;

public slots:
    void onJobFinished(QSharedPointer<CJob> job, int tag);
    // The writer loop: runs until stop(). A second loop while one runs returns at once.
    void process();
    // Stops taking jobs, lets the loop write what is queued (up to 10 s), then closes the open
    // rows that have runs and deletes those without.
    void stop();
    // Takes jobs again after stop(); on a later day first moves to that day's file. True when the
    // caller should run a writer loop; false (with a warning) while the previous loop still runs.
    bool start();
    void jobStarted(const CJob& job);
    // Blocks up to 2 s for the runs queued before it to be written.
    void jobStopped(const CJob& job);
    qlonglong queueCount() const { return m_queuedCount.load(std::memory_order_relaxed); }
    void onJobQueueEvent(JobQueue::Event e, CJob c);
    // Stops the drain and takes what the ring still holds, on the calling thread.
    void flushRingBuffer();

private:
    enum class LoopState { Idle, Handed, Running };

    QString dayPath(qint64 nowMs) const;
    qint64 now() const;
    // On the drain thread, or on the caller's once the drain is stopped.
    void drainRingBuffer();
    void stopDrain();
    // False while another live process holds the folder's lock.
    bool takeWriterLock(const QString& path);
    void lockOut(const QString& path);
    // Opens path, sets it up and opens the member connection on it; true when the file was made.
    bool setupDatabase(const QString& path);
    void openMemberConnection();
    void closeMemberConnection();
    void connectInputs();
    void disconnectInputs();
    void setLastError(const QString& error);
    // Called with m_queueMutex held.
    bool loopIsIdleLocked() const { return m_loopState == LoopState::Idle; }
    void runLoop(QSqlDatabase& db, JobBatchWriter::KnownColumns& knownColumns, bool opened);
    // Takes the next batch under m_queueMutex; false when the loop should end.
    bool takeBatch(QList<QueuedSample>& batch);
    void finishBatch(qsizetype handled);
    // Puts a batch that was not written back in front of the queue and pauses the loop.
    void requeue(QList<QueuedSample>& batch, int pauseMs);
    bool isStopping() const;
    void closeOpenRows();

    const Clock m_clock;
    int m_jobStoppedWaitMs = kJobStoppedWaitMs;
    int m_stopWaitMs = kStopWaitMs;
    int m_busyTimeoutMs = kBusyTimeoutMs;
    const QString m_memberConnectionName;
    QSqlDatabase m_db;
    QString m_dbPath; // GUI thread writes, under m_queueMutex
    QDate m_dbDay;

    QList<QueuedSample> m_queue;
    mutable QMutex m_queueMutex;
    QWaitCondition m_queueCondition; // wakes the writer loop
    QWaitCondition m_progressCondition; // a batch was handled, or the loop returned
    QWaitCondition m_pauseCondition; // cuts a retry pause short at stop
    bool m_stop = false;
    int m_batchSize = 0;
    quint64 m_queuedTotal = 0; // runs queued since construction
    quint64 m_handledTotal = 0; // of those, written or dropped
    LoopState m_loopState = LoopState::Idle;
    std::atomic<qlonglong> m_queuedCount{ 0 };
    std::atomic<quint64> m_droppedRuns{ 0 };
    std::atomic_bool m_enabled{ true };

    QMutex m_writeMutex;

    QHash<QString, JobBinding> m_jobIdCache;
    mutable QMutex m_jobIdCacheMutex;

    mutable QMutex m_errorMutex;
    QString m_lastError;

    // Touched only by the writer loop (one at a time); kept across stop() and start().
    QHash<QString, JobBatchWriter::KnownColumns> m_knownColumns; // by day file
    quint32 m_jobNumCounter = 0;

    std::unique_ptr<QLockFile> m_writerLock;
    std::atomic_bool m_lockedOut{ false };

    JobResultRing::Cursor* m_ringReader = nullptr;
    quint64 m_ringLostTotal = 0; // drain thread
    QMetaObject::Connection m_queueConnection;
    QPointer<JobQueue> m_jobQueue;

    std::unique_ptr<PerfTimer> m_perfTimer;
    std::unique_ptr<RingDrainStats> m_drainStats;
    std::unique_ptr<kovra::TimingMetric> m_batchWriteMetric;
    std::unique_ptr<kovra::GaugeMetric> m_queueMetric;
    std::unique_ptr<kovra::CounterMetric> m_droppedMetric;
    std::unique_ptr<kovra::CounterMetric> m_ringLostMetric;
    // Last: it drains into the members above.
    std::unique_ptr<RingDrainThread> m_drainThread;
};
