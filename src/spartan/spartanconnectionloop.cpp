/*
 * Runs controller sessions back to back on the calling thread until a stop is requested. Each
 * session opens a port, identifies the controller and polls it at a steady pace, turning readings
 * into jobs for the result ring; a failure is reported, waited out and followed by a new session.
 * Two mutexes keep separate concerns apart: one guards the stop flag that all waits watch, the
 * other guards the callbacks, so that they can be dropped while the loop is still running.
 */
#include "spartan/spartanconnectionloop.h"

#include "diagnostics/logformat.h"
#include "extsources/extsourceresults.h"
#include "jobs/cjob.h"
#include "jobs/jobresultring.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutexLocker>

#include <algorithm>
#include <memory>
#include <utility>

namespace {
constexpr char kLoggerName[] = "spartan";
// With a time-out of 0 or less, SpartanSession::exchange() would skip its read loop and report
// every command as unanswered.
constexpr int kLeastReplyTimeoutMs = 10;
constexpr double kFallbackAfrMultiplier = 14.7;
constexpr int kDecimals = 3;

// Three decimals in fixed notation ("14.700").
CJobResult fixedResult(const char* name, double value)
{
    return ExtSourceResults::real(name, name, value, QString::number(value, 'f', kDecimals));
}
} // namespace

SpartanConnectionLoop::SpartanConnectionLoop(Callbacks callbacks)
    : m_callbacks(std::move(callbacks))
    , m_logger(log4cplus::Logger::getInstance(kLoggerName))
{
}

void SpartanConnectionLoop::requestStop()
{
    QMutexLocker lock(&m_stopMutex);
    m_stopRequested = true;
    // The flag changes under the mutex the waits hold, so a wake-up cannot slip in between their
    // check and their sleep. All waiters are woken because the loop and waitUntilStopRequested()
    // may wait on different threads. Nothing clears the flag, so a stopped loop cannot be run
    // again.
    m_stopChanged.wakeAll();
}

bool SpartanConnectionLoop::stopRequested() const
{
    QMutexLocker lock(&m_stopMutex);
    return m_stopRequested;
}

bool SpartanConnectionLoop::waitForStop(int ms)
{
    QMutexLocker lock(&m_stopMutex);
    // Negative times are raised to 0 because a QDeadlineTimer made from -1 never expires.
    const QDeadlineTimer deadline(std::max(0, ms));
    // The loop also outlasts spurious wake-ups.
    while (!m_stopRequested && !deadline.hasExpired())
        m_stopChanged.wait(&m_stopMutex, deadline);
    return !m_stopRequested;
}

void SpartanConnectionLoop::waitUntilStopRequested()
{
    QMutexLocker lock(&m_stopMutex);
    while (!m_stopRequested)
        m_stopChanged.wait(&m_stopMutex);
}

void SpartanConnectionLoop::dropCallbacks()
{
    QMutexLocker lock(&m_callbackMutex);
    m_callbacks = {};
}

void SpartanConnectionLoop::reportStatus(const QString& text)
{
    // Held while the callback runs, which is what lets dropCallbacks() wait for it. A callback
    // must therefore not call dropCallbacks() itself: the mutex is not recursive.
    QMutexLocker lock(&m_callbackMutex);
    if (m_callbacks.statusChanged)
        m_callbacks.statusChanged(text);
}

void SpartanConnectionLoop::reportIdentified(const SpartanSession::Info& info)
{
    QMutexLocker lock(&m_callbackMutex);
    if (m_callbacks.identified)
        m_callbacks.identified(info);
}

void SpartanConnectionLoop::run(const SpartanSourceConfig& config)
{
    // No pause is needed here: the failure paths of runSession() wait before they return, and a
    // stop cuts that wait short.
    while (!stopRequested())
        runSession(config);
}

void SpartanConnectionLoop::giveUp(const QString& status, int waitMs)
{
    reportStatus(status);
    waitForStop(waitMs);
}

void SpartanConnectionLoop::runSession(const SpartanSourceConfig& config)
{
    QString error;
    std::unique_ptr<QIODevice> port;
    if (config.portFactory)
        port = config.portFactory(&error);
    if (!port) {
        if (error.isEmpty())
            error = QStringLiteral("no port");
        KLOG_WARN(m_logger, "Spartan 3: %S", error);
        giveUp(QStringLiteral("Port: ") + error, config.retryMs);
        return;
    }
    // The session only borrows the port; being declared later, it is destroyed first.
    SpartanSession session(port.get());
    session.setLineEnd(config.lineEnd);
    session.setReplyTimeoutMs(std::max(kLeastReplyTimeoutMs, config.replyTimeoutMs));
    session.setDefaultAfrMultiplier(config.defaultAfrMultiplier > 0 ? config.defaultAfrMultiplier
                                                                    : kFallbackAfrMultiplier);
    reportStatus(QStringLiteral("Connecting..."));

    SpartanSession::Info info;
    if (!session.identify(&info, &error)) {
        KLOG_WARN(m_logger, "Spartan 3: %S", error);
        giveUp(error, config.retryMs);
        return;
    }
    reportIdentified(info);
    // identify() has returned true here, yet it has filled error with the firmware message that is
    // used below.
    if (!info.liveDataSupported) {
        // Such a controller never gets live data; no reconnection is tried.
        KLOG_WARN(m_logger, "Spartan 3: %S", error);
        reportStatus(error);
        while (waitForStop(kIdleStepMs)) { }
        return;
    }
    reportStatus(QStringLiteral("Reading"));
    pollUntilDone(session, config);
}

void SpartanConnectionLoop::pollUntilDone(SpartanSession& session,
                                          const SpartanSourceConfig& config)
{
    // At least 1, because the poll counter is taken modulo this value. With 10, polls 0, 10, 20
    // and so on ask for the temperature; failed polls count too.
    const int tempEvery = std::max(1, config.tempEvery);
    int polls = 0;
    int failures = 0;
    QElapsedTimer paced;
    QString error;
    while (!stopRequested()) {
        paced.restart();
        // The first poll of a connection reads the temperature too.
        const bool withTemperature = polls % tempEvery == 0;
        ++polls;
        SpartanSession::Reading reading;
        if (session.poll(withTemperature, &reading, &error)) {
            // Only an unbroken run of failures ends the connection; four failures followed by a
            // good poll start again from zero.
            failures = 0;
            publish(reading, config);
        } else if (++failures >= kFailuresBeforeReconnect) {
            KLOG_WARN(m_logger, "Spartan 3: %S -- reconnecting", error);
            giveUp(error + QStringLiteral(" Reconnecting..."), config.retryMs);
            return;
        }
        // Measured from the start of the poll: with pollMs at 100, a poll of 30 ms leaves a wait
        // of 70, and one of 130 ms is followed by the next at once. Lost time is not caught up.
        const qint64 remaining = config.pollMs - paced.elapsed();
        if (remaining >= 1 && !waitForStop(int(remaining)))
            return;
    }
}

void SpartanConnectionLoop::publish(const SpartanSession::Reading& reading,
                                    const SpartanSourceConfig& config)
{
    auto job = JobPtr::create(config.ecuName.toStdString(), config.jobName.toStdString());
    job->endTime = reading.timestampMs;
    job->duration = 0;
    job->addResult(fixedResult("AFR", reading.afr));
    job->addResult(fixedResult("LAMBDA", reading.lambda));
    // Left out until the session has read a temperature once; after that each job carries the
    // latest known value.
    if (reading.hasTemperature)
        job->addResult(fixedResult("LSU_TEMP", reading.temperature));
    JobResultRing::instance()->publish(std::move(job), 0);
}
