#pragma once

#include "adx/adxreading.h"
#include "diagnostics/repeatedfailurelog.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <log4cplus/logger.h>

#include <functional>
#include <memory>
#include <optional>

class AdxSerialRunner;
class QIODevice;

// One job the ADX source polls.
struct AdxSourceJob
{
    QString key; // the job-queue key; unique among the registered jobs
    QString filePath;
    QString command; // empty: the definition's monitor command
};

// The thread that serves every ADX job over the interface cable's serial port. While any job is
// registered it holds a session: the hand-over token (the job runner leaves the line alone), the
// open port and one AdxSerialRunner, polling each job once per period. The callables are set
// before start() and are called on this thread; addJob, removeJob and stop may be called from
// any thread. No lock is held during serial I/O or the reply handler.
class AdxSource : public QThread
{
public:
    struct Reply
    {
        QString key;
        QString filePath;
        QString command;
        bool ok = false;
        QString error;
        QList<AdxReading> readings;
        QStringList messages;
        qint64 startMs = 0; // ms since the epoch, just before the request
        qint64 elapsedMs = 0; // 0 for failures reported without a request
    };

    using PortProvider = std::function<std::unique_ptr<QIODevice>(QString* error)>;
    using PortConfigurer = std::function<void(QIODevice* port, int baud, int parity)>;
    // The token is held for the whole session; releasing it gives the line back.
    using HandOver = std::function<std::shared_ptr<void>(QString* error)>;
    using ReplyHandler = std::function<void(const Reply& reply)>;

    // A request ends within its packets' time-outs, well inside this.
    static constexpr int kStopWaitMs = 5000;

    explicit AdxSource(QObject* parent = nullptr);
    // Stops and waits up to kStopWaitMs; past it warns and waits on, as the thread runs on this
    // object's memory. An owner that must not block calls stopAndWait first.
    ~AdxSource() override;

    void addJob(const AdxSourceJob& job);
    void removeJob(const QString& key);
    // Does not wait for the thread.
    void stop();
    // stop(), then waits up to the limit; false (and a warning) when the thread still runs.
    bool stopAndWait(int timeoutMs);
    QList<AdxSourceJob> registeredJobs() const;

    PortProvider portProvider;
    PortConfigurer portConfigurer;
    HandOver handOver;
    ReplyHandler replyHandler;
    // Milliseconds, for spacing out repeated failure lines; empty: a monotonic clock.
    RepeatedFailureLog::Clock clock;
    int periodMs = 50; // start to start
    int retryMs = 2000; // after a refused hand-over or a port that did not open

protected:
    void run() override;

private:
    void runSession();
    void pollUntilDone(AdxSerialRunner& runner);
    void waitFor(int ms);
    void reportFailure(const QString& message);

    mutable QMutex mutex;
    QWaitCondition wake;
    QList<AdxSourceJob> jobs;
    bool stopRequested = false;
    log4cplus::Logger logger;
    // An unplugged unit fails every poll: each failure is logged once, then once a minute.
    std::optional<RepeatedFailureLog> failures; // made on this thread, with the clock
};
