#include "jobs/ediabasgateway.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "ediabas/prgutils.h"
#include "jobs/crunner.h"
#include "jobs/ediabasapi.h"
#include "jobs/ediabaserrors.h"
#include "jobs/ediabasrefusals.h"
#include "jobs/ediabastext.h"
#include "jobs/ediabasuserlock.h"
#include "jobs/ediabasutils.h"
#include "jobs/qrunnerthread.h"
#include "jobs/runnerlink.h"
#include "jsscripting/scriptinterrupt.h"
#include "shell/appsettings.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace {

constexpr char kSettingsGroup[] = "scripting";
constexpr char kCallTimeoutKey[] = "callTimeoutMs";
constexpr int kDefaultCallTimeoutMs = 30000;
// The job on the runner gets this much less than the caller waits, so its answer still arrives.
constexpr qint64 kJobMarginMs = 1000;
constexpr qint64 kMinJobTimeoutMs = 1000;
// Steps of the wait for the user lock, so that a stopped script gives up promptly.
constexpr int kLockStepMs = 50;

QMutex s_runnerMutex;
std::shared_ptr<RunnerLink> s_runner;

constexpr char kLoggerName[] = "ediabas.handoff";
constexpr auto gatewayLogger = &fileLogger<kLoggerName>;

std::shared_ptr<RunnerLink> currentLink()
{
    QMutexLocker lock(&s_runnerMutex);
    return s_runner;
}

// Holds the installed runner for one whole gateway call, so that the runner cannot be freed
// while the call is still inside it; runner() is null when there is none.
class RunnerCall
{
public:
    RunnerCall()
        : m_link(currentLink())
        , m_use(m_link.get())
    {
    }
    QRunnerThread* runner() const { return m_use.runner(); }

private:
    std::shared_ptr<RunnerLink> m_link;
    RunnerLink::Use m_use;
};

EdiabasGateway::JobReply refusedReply(const QString& reason)
{
    EdiabasGateway::JobReply reply;
    reply.state = kApiError;
    reply.errorText = reason;
    return reply;
}

QString decodedErrorText()
{
    const char* text = apiErrorText();
    if (!text)
        return {};
    return decodeEdiabasText(text, static_cast<qsizetype>(std::strlen(text)));
}

// Holds the process-wide user lock for a direct EDIABAS use on the calling thread, so that two
// threads (or one beside a borrower) never drive the session at once.
class DirectUse
{
public:
    explicit DirectUse(int timeoutMs)
    {
        // A call from an event handler inside a direct job of this thread must not wait for
        // the lock that job holds; the access layer refuses it without touching the session.
        if (ApiNestedCallBlock::active()) {
            m_ok = true;
            return;
        }
        QElapsedTimer waited;
        waited.start();
        EdiabasUserLock& lock = EdiabasUserLock::instance();
        for (;;) {
            if (currentScriptInterrupted()) {
                m_refusal = QString::fromLatin1(EdiabasRefusals::kScriptStopped);
                return;
            }
            const qint64 left = timeoutMs - waited.elapsed();
            if (left <= 0) {
                m_refusal = QString::fromLatin1(EdiabasRefusals::kInUse);
                KLOG_WARN(gatewayLogger(), "EDIABAS stayed in use for %d ms; call refused",
                          timeoutMs);
                return;
            }
            if (lock.tryLock(static_cast<int>(std::min<qint64>(left, kLockStepMs)))) {
                m_ok = true;
                m_locked = true;
                return;
            }
        }
    }
    ~DirectUse()
    {
        if (m_locked)
            EdiabasUserLock::instance().unlock();
    }
    DirectUse(const DirectUse&) = delete;
    DirectUse& operator=(const DirectUse&) = delete;

    bool ok() const { return m_ok; }
    QString refusal() const { return m_refusal; }

private:
    bool m_ok = false;
    bool m_locked = false;
    QString m_refusal;
};

} // namespace

void fillJobReplyState(EdiabasGateway::JobReply& reply)
{
    reply.answered = true;
    reply.state = apiState();
    reply.code = apiErrorCode();
    if (reply.state == kApiError)
        reply.errorText = ediabasErrorMessage(reply.code, decodedErrorText());
}

namespace EdiabasGateway {

bool setRunner(QRunnerThread* runner, int waitMs)
{
    const std::shared_ptr<RunnerLink> next = runner ? runner->link() : nullptr;
    std::shared_ptr<RunnerLink> previous;
    {
        QMutexLocker lock(&s_runnerMutex);
        previous = std::exchange(s_runner, next);
    }
    if (!previous || previous == next)
        return true;
    if (previous->waitForCalls(waitMs))
        return true;
    KLOG_WARN(gatewayLogger(), "EDIABAS gateway calls still inside the runner after %d ms", waitMs);
    return false;
}

bool isAvailable()
{
    const std::shared_ptr<RunnerLink> link = currentLink();
    return link && link->isAttached();
}

int callTimeoutMs()
{
    bool ok = false;
    const int value = AppSettings::instance()
                          ->value(QLatin1String(kSettingsGroup), QLatin1String(kCallTimeoutKey),
                                  kDefaultCallTimeoutMs)
                          .toInt(&ok);
    // 0 or less would abandon every call before the runner could take it.
    return ok && value > 0 ? value : kDefaultCallTimeoutMs;
}

JobReply runJob(const QString& ecu, const QString& job, const QString& parameters)
{
    if (!PRGUtils::isBareFileName(ecu)) {
        KLOG_WARN(gatewayLogger(), "job %S refused: the ECU name is not a plain name", job);
        return refusedReply(QString::fromLatin1(EdiabasRefusals::kEcuNameNotBare));
    }
    const int timeoutMs = callTimeoutMs();
    const RunnerCall call;
    if (QRunnerThread* runner = call.runner()) {
        // Shared with the posted call: a caller that gave up must not leave it freed data.
        auto reply = std::make_shared<JobReply>();
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        QString error;
        const bool ran = runner->callOnRunner(
            [reply, clock, timeoutMs, ecu, job, parameters](CRunner& r) {
                const qint64 jobTimeout
                    = std::max(timeoutMs - clock->elapsed() - kJobMarginMs, kMinJobTimeoutMs);
                reply->state = r.runScriptJob(ecu, job, parameters, reply->results, &reply->code,
                                              &reply->errorText, static_cast<int>(jobTimeout));
                reply->answered = true;
            },
            timeoutMs, &error, currentScriptInterrupted);
        if (ran)
            return *reply;
        return refusedReply(error);
    }

    const DirectUse use(timeoutMs);
    if (!use.ok())
        return refusedReply(use.refusal());
    JobReply reply;
    EdiabasUtils utils;
    reply.state = utils.execApiJob(ecu, job, parameters, reply.results);
    reply.answered = true;
    if (reply.state != kApiReady) {
        reply.code = apiErrorCode();
        reply.errorText = ediabasErrorMessage(reply.code, decodedErrorText());
    }
    return reply;
}

bool setConfig(const QString& name, const QString& value, QString* error)
{
    const int timeoutMs = callTimeoutMs();
    const RunnerCall call;
    if (QRunnerThread* runner = call.runner()) {
        auto accepted = std::make_shared<bool>(false);
        QString refusal;
        const bool ran = runner->callOnRunner(
            [accepted, name, value](CRunner&) {
                *accepted
                    = apiSetConfig(name.toUtf8().constData(), value.toUtf8().constData()) != 0;
            },
            timeoutMs, &refusal, currentScriptInterrupted);
        if (ran)
            return *accepted;
        if (error)
            *error = refusal;
        return false;
    }

    const DirectUse use(timeoutMs);
    if (!use.ok()) {
        if (error)
            *error = use.refusal();
        return false;
    }
    return apiSetConfig(name.toUtf8().constData(), value.toUtf8().constData()) != 0;
}

JobReply state()
{
    const int timeoutMs = callTimeoutMs();
    const RunnerCall call;
    if (QRunnerThread* runner = call.runner()) {
        auto reply = std::make_shared<JobReply>();
        QString error;
        const bool ran = runner->callOnRunner(
            [reply](CRunner& r) {
                // Without a session EDIABAS reports "no open session", which reads as a broken
                // installation although the next job opens one.
                if (!r.isSessionOpen()) {
                    reply->answered = true;
                    reply->state = kApiReady;
                    reply->sessionOpen = false;
                    return;
                }
                fillJobReplyState(*reply);
            },
            timeoutMs, &error, currentScriptInterrupted);
        if (ran)
            return *reply;
        return refusedReply(error);
    }

    const DirectUse use(timeoutMs);
    if (!use.ok())
        return refusedReply(use.refusal());
    JobReply reply;
    fillJobReplyState(reply);
    return reply;
}

} // namespace EdiabasGateway
