/*
 * Polls the registered jobs on a thread of its own. The thread sleeps until a job exists, then
 * opens a session: it takes the hand-over token, gets the port, and sends one request per job and
 * pass until the job list is empty or a stop is requested. One mutex guards the job list and the
 * stop flag, and one wait condition serves the idle, retry and period waits, so a change from
 * another thread ends whichever wait is running. When the line or port cannot be had, each
 * registered job gets a failed reply instead.
 */
#include "adx/adxsource.h"

#include "adx/adxserialrunner.h"
#include "diagnostics/logformat.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QIODevice>

#include <algorithm>

AdxSource::AdxSource(QObject* parent)
    : QThread(parent)
    , logger(log4cplus::Logger::getInstance("adx"))
{
}

AdxSource::~AdxSource()
{
    // A thread that was never started counts as finished, so this returns at once for it.
    if (!stopAndWait(kStopWaitMs))
        wait();
}

void AdxSource::addJob(const AdxSourceJob& job)
{
    QMutexLocker lock(&mutex);
    // A known key is replaced in place and keeps its turn in the polling order. A pass already
    // under way works on its own copy and uses the old file and command to its end.
    bool replaced = false;
    for (AdxSourceJob& registered : jobs) {
        if (registered.key == job.key) {
            registered = job;
            replaced = true;
        }
    }
    if (!replaced)
        jobs.append(job);
    // Also cuts short a retry or period wait, so a job added 300 ms into a 2000 ms retry wait
    // brings the next attempt right away.
    wake.wakeAll();
}

void AdxSource::removeJob(const QString& key)
{
    QMutexLocker lock(&mutex);
    // Runs backwards so that a removal does not shift the entries still to be visited.
    for (qsizetype i = jobs.size() - 1; i >= 0; --i) {
        if (jobs.at(i).key == key)
            jobs.removeAt(i);
    }
    wake.wakeAll();
}

void AdxSource::stop()
{
    QMutexLocker lock(&mutex);
    // Set under the mutex so that it cannot slip in between a waiter's check and its wait, which
    // would lose the wake-up. Nothing sets it back, so a stop is final for this object.
    stopRequested = true;
    wake.wakeAll();
}

bool AdxSource::stopAndWait(int timeoutMs)
{
    stop();
    if (wait(QDeadlineTimer(timeoutMs)))
        return true;
    KLOG_WARN(logger, "ADX source thread did not stop within %d ms", timeoutMs);
    return false;
}

QList<AdxSourceJob> AdxSource::registeredJobs() const
{
    QMutexLocker lock(&mutex);
    return jobs;
}

void AdxSource::run()
{
    failures.emplace(RepeatedFailureLog::kDefaultIntervalMs, clock);
    KLOG_INFO(logger, "ADX source thread started");
    for (;;) {
        {
            // The inner scope gives the mutex up before runSession(), which locks it again; the
            // mutex is not recursive.
            QMutexLocker lock(&mutex);
            // A loop, because removals and replacements wake this wait too.
            while (!stopRequested && jobs.isEmpty())
                wake.wait(&mutex);
            if (stopRequested)
                break;
        }
        runSession();
    }
    KLOG_INFO(logger, "ADX source thread stopped");
}

void AdxSource::runSession()
{
    QString error;
    std::shared_ptr<void> token;
    if (handOver) {
        token = handOver(&error);
        if (!token) {
            if (int repeats = 0;
                failures->admit(QStringLiteral("session/hand-over"), error, &repeats))
                KLOG_WARN(logger, "ADX: port not handed over: %S%S", error,
                          RepeatedFailureLog::repeatNote(repeats));
            reportFailure(QStringLiteral("port: ") + error);
            waitFor(retryMs);
            return;
        }
    }
    std::unique_ptr<QIODevice> port;
    if (portProvider)
        port = portProvider(&error);
    if (!port) {
        // Covers both a missing provider and one that failed without giving a reason.
        if (error.isEmpty())
            error = QStringLiteral("no serial port");
        if (int repeats = 0; failures->admit(QStringLiteral("session/port"), error, &repeats))
            KLOG_WARN(logger, "ADX: %S%S", error, RepeatedFailureLog::repeatNote(repeats));
        reportFailure(QStringLiteral("port: ") + error);
        // Given back before the wait, so the line is free for others between attempts.
        token.reset();
        waitFor(retryMs);
        return;
    }

    QIODevice* device = port.get();
    failures->clear(QStringLiteral("session/hand-over"));
    failures->clear(QStringLiteral("session/port"));
    AdxSerialRunner runner(
        device,
        [this, device](int baud, int parity) {
            if (portConfigurer)
                portConfigurer(device, baud, parity);
        },
        clock);
    KLOG_INFO(logger, "ADX session open, period %d ms", periodMs);
    pollUntilDone(runner);

    // The order matters: the disconnect command needs the open port, and the token goes last so
    // that the line is not given back while the port is still open. The runner keeps a bare
    // pointer to the device and must not be used after the reset.
    runner.leave();
    port->close();
    port.reset();
    token.reset();
    KLOG_INFO(logger, "ADX session closed, port given back");
}

void AdxSource::pollUntilDone(AdxSerialRunner& runner)
{
    for (;;) {
        QList<AdxSourceJob> pass;
        {
            QMutexLocker lock(&mutex);
            pass = jobs; // implicitly shared: no copy unless the list changes meanwhile
            if (stopRequested || jobs.isEmpty())
                return;
        }
        QElapsedTimer cycle;
        cycle.start();
        for (const AdxSourceJob& job : std::as_const(pass)) {
            {
                // Checked before each request, not once per pass: with three jobs, a stop during
                // the first skips the other two.
                QMutexLocker lock(&mutex);
                if (stopRequested)
                    break;
                // Removed meanwhile: its next request is already one too many.
                if (std::none_of(jobs.cbegin(), jobs.cend(),
                                 [&job](const AdxSourceJob& j) { return j.key == job.key; }))
                    continue;
            }
            Reply reply;
            reply.key = job.key;
            reply.filePath = job.filePath;
            reply.command = job.command;
            reply.startMs = QDateTime::currentMSecsSinceEpoch();
            QElapsedTimer request;
            request.start();
            AdxSerialRunner::Result result = runner.run(job.filePath, job.command);
            reply.elapsedMs = request.elapsed();
            reply.ok = result.ok;
            reply.error = std::move(result.error);
            reply.readings = std::move(result.readings);
            reply.messages = std::move(result.messages);
            if (reply.ok) {
                KLOG_DEBUG(logger, "ADX %S: %d values in %d ms", job.key, reply.readings.size(),
                           reply.elapsedMs);
                if (const int held = failures->clear(QStringLiteral("job/") + job.key); held > 0)
                    KLOG_INFO(logger, "ADX %S: answers again (%d failures not logged)", job.key,
                              held);
            } else if (int repeats = 0;
                       failures->admit(QStringLiteral("job/") + job.key, reply.error, &repeats)) {
                KLOG_WARN(logger, "ADX %S: %S (%d ms)%S", job.key, reply.error, reply.elapsedMs,
                          RepeatedFailureLog::repeatNote(repeats));
            }
            if (replyHandler)
                replyHandler(reply);
        }
        // The period counts from start to start: with 50 ms, a pass of 30 ms waits 20 more, and
        // one of 70 ms is followed by the next at once.
        const qint64 remaining = periodMs - cycle.elapsed();
        if (remaining > 0) {
            QMutexLocker lock(&mutex);
            if (!stopRequested)
                wake.wait(&mutex, QDeadlineTimer(remaining));
        }
    }
}

void AdxSource::waitFor(int ms)
{
    if (ms <= 0)
        return;
    QMutexLocker lock(&mutex);
    if (!stopRequested)
        wake.wait(&mutex, QDeadlineTimer(ms));
}

void AdxSource::reportFailure(const QString& message)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Works on a copy, so the handler runs without the mutex and may itself add or remove jobs.
    const QList<AdxSourceJob> registered = registeredJobs();
    if (!replyHandler)
        return;
    for (const AdxSourceJob& job : registered) {
        Reply reply;
        reply.key = job.key;
        reply.filePath = job.filePath;
        reply.command = job.command;
        reply.error = message;
        reply.startMs = now;
        replyHandler(reply);
    }
}
