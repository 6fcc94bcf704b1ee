#pragma once

#include "datalog/loggingstartparams.h"
#include "jobs/cjob.h"
#include "jobs/jobresultring.h"
#include "jobservices/joblease.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class DataLogger;
class JobService;
class QThread;
class QTimer;
class RingDrainStats;
namespace kovra {
class CounterMetric;
}

// Runs logging sessions on a thread of its own: every 10 ms it drains the job-result ring and
// hands the finished jobs, in one batch per pass, to each session's DataLogger. Each session
// holds leases on its jobs so the runner keeps them running while no view is open.
// The public calls are made on the GUI thread; everything about a session's logger happens on
// the service thread.
class LoggingService : public QObject
{
    Q_OBJECT
public:
    enum class State : int { Starting = 0, Armed = 1, Writing = 2, Stopping = 3, Stopped = 4 };
    Q_ENUM(State)

    static constexpr int kDrainIntervalMs = 10;
    static constexpr int kHistoryLimit = 32;

    struct SessionInfo
    {
        QString id;
        State state = State::Stopped;
        QString currentFile; // empty while no file is open
        QStringList files; // every file started, in order
        int currentFileLines = 0;
        int totalLines = 0;
        qint64 startMs = 0;
        qint64 stopMs = 0; // 0 while running
        QString errorText;
    };

    struct Session
    {
        LoggingStartParams params; // never changed once the session is published
        DataLogger* dataLogger = nullptr; // service thread only
        SessionInfo info;
        int closedFileLines = 0;
        std::vector<JobLease> leases;
        bool stopRequested = false;
    };

    // The process-wide service, made on the first call (from the main window's constructor).
    static LoggingService* instance();

    // Reads `ring` (the process-wide one when null) from jobs published after construction on;
    // leases are taken from `jobService` (the process-wide one when null).
    explicit LoggingService(JobResultRing* ring = nullptr, JobService* jobService = nullptr);
    ~LoggingService() override;

    // The session id, or an empty string after shutdown.
    QString startSession(const LoggingStartParams& params);
    // False when no live session has the id or its stop was already requested.
    bool stopSession(const QString& id);
    // The live session, else the newest finished one with the id, else a default record.
    SessionInfo sessionInfo(const QString& id) const;
    void markerEvent(const QString& id);
    // A logger for logging without a session, living on the service thread; deleted with owner.
    DataLogger* createDataLogger(QObject* owner);
    // One lease per distinct named job; observe leases for free-running external sources.
    static std::vector<JobLease> leaseJobs(const QList<CJob>& jobs, const QString& holder,
                                           JobService* service = nullptr);

    bool stopAllSessionsAndWait(int timeoutMs);
    // Once: stops every session, the drain and the service thread, each wait bounded.
    void shutdown(int timeoutMs);
    // Runs fn on the service thread and waits for it; false when the thread is not running or
    // the wait timed out.
    bool runOnServiceThread(std::function<void()> fn, int timeoutMs);

    QThread* serviceThread() const { return m_serviceThread; }
    // Called on the service thread after every pass that read jobs, with their count and the
    // pass's time including the loggers' writes; for measurements. Null removes it.
    using DrainObserver = std::function<void(quint64 jobs, qint64 passNs)>;
    bool setDrainObserver(DrainObserver observer, int timeoutMs = 5000);
    // The jobs published that the drain has not taken yet, read on the service thread; ~0 when
    // the thread does not answer.
    quint64 pendingJobs();

signals:
    void sessionStarted(QString id);
    void sessionStateChanged(QString id, LoggingService::State state);
    void fileStarted(QString id, QString filename);
    void fileStopped(QString id, QString filename, int lines);
    void sessionStopped(QString id, int totalLines, qlonglong durationMs);
    void error(QString id, QString message);

private:
    using SessionPtr = QSharedPointer<Session>;

    SessionPtr findSession(const QString& id) const;
    void doStartSession(const QString& id);
    void doStopSession(const QString& id);
    void drainRing();
    void setSessionState(const QString& id, State state);
    void finishSession(const QString& id);
    void failSession(const QString& id, const QString& message);
    void onFileStarted(const QString& id, const QString& filename);
    void onFileClosed(const QString& id, const QString& filename, int lines);
    void noteLost(uint64_t lost);

    JobResultRing* m_ring;
    JobService* m_jobService;
    JobResultRing::Cursor* m_ringCursor;
    QThread* m_serviceThread = nullptr;
    QTimer* m_drainTimer = nullptr;
    mutable QMutex m_mutex;
    QHash<QString, SessionPtr> m_sessions;
    QList<SessionInfo> m_history; // newest first
    std::atomic_bool m_shutdownDone{ false };
    std::unique_ptr<RingDrainStats> m_ringStats;
    std::unique_ptr<kovra::CounterMetric> m_rowsMetric;
    std::unique_ptr<kovra::CounterMetric> m_ringLostMetric;
    bool m_overrunning = false; // service thread only
    DrainObserver m_drainObserver; // service thread only
};

Q_DECLARE_METATYPE(LoggingService::State)
