#include "jsscripting/jobrunner.h"

#include "diagnostics/logformat.h"
#include "jobs/ediabasapi.h"
#include "jobs/ediabasgateway.h"
#include "jsscripting/jobargument.h"
#include "jsscripting/jobrunneranswers.h"
#include "scripting/scriptconfignames.h"

#include <QFutureWatcher>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

namespace {

constexpr char kLoggerName[] = "scripting";

quintptr threadId()
{
    return reinterpret_cast<quintptr>(QThread::currentThreadId());
}

// A job argument already turned into EDIABAS's parameter string on the caller's thread: a
// script value (a wrapped function, say) must not be copied onto a pool thread.
struct JobArgument
{
    QString params;
    QString refusal;
    bool accepted = false; // after the texts, which its initialiser fills

    explicit JobArgument(const QVariant& value)
        : accepted(jobArgumentFromVariant(value, &params, &refusal))
    {
    }
};

struct JobAnswer
{
    QString text;
    bool reachedGateway = false;
};

// All of runJob but the signal, on copied values only, so that a pool thread can run it after
// its JobRunner is gone.
JobAnswer runJobOn(const log4cplus::Logger& logger, const QString& ecu, const QString& jobName,
                   int priority, const JobArgument& argument)
{
    KLOG_INFO(logger, "[Thread:%u] runJob called ecu=%S job=%S priority=%d", threadId(), ecu,
              jobName, priority);
    if (!argument.accepted) {
        KLOG_WARN(logger, "runJob refused: %S", argument.refusal);
        return { QStringLiteral("ERROR: ") + argument.refusal, false };
    }
    KLOG_INFO(logger, "runJob via runner (ecu=%S, job=%S, params=%S)", ecu, jobName,
              argument.params);
    const EdiabasGateway::JobReply reply = EdiabasGateway::runJob(ecu, jobName, argument.params);
    return { jobAnswerText(ecu, jobName, priority, reply, logger), true };
}

} // namespace

struct JobRunner::Link
{
    QMutex mutex;
    JobRunner* runner = nullptr; // null once the JobRunner is being destroyed
};

JobRunner::JobRunner(QObject* parent)
    : QObject(parent)
    , m_logger(log4cplus::Logger::getInstance(kLoggerName))
    , m_link(std::make_shared<Link>())
{
    m_link->runner = this;
    KLOG_INFO(m_logger, "JobRunner created on thread: %u", threadId());
}

JobRunner::~JobRunner()
{
    // Waits for an async job that is emitting on this object right now.
    QMutexLocker lock(&m_link->mutex);
    m_link->runner = nullptr;
}

QString JobRunner::runJob(const QString& ecu, const QString& jobName, int priority,
                          const QVariant& argument)
{
    const JobAnswer answer = runJobOn(m_logger, ecu, jobName, priority, JobArgument(argument));
    if (answer.reachedGateway)
        emit jobCompleted(jobName, answer.text);
    return answer.text;
}

void JobRunner::runJobAsync(const QString& ecu, const QString& jobName, int priority,
                            const QVariant& argument, const QJSValue& callback)
{
    KLOG_INFO(m_logger, "[Thread:%u] runJobAsync called ecu=%S job=%S", threadId(), ecu, jobName);
    const QFuture<QString> future = QtConcurrent::run(
        QThreadPool::globalInstance(),
        [link = m_link, logger = m_logger, ecu, jobName, priority,
         argument = JobArgument(argument)] {
            const JobAnswer answer = runJobOn(logger, ecu, jobName, priority, argument);
            const QMutexLocker lock(&link->mutex);
            if (!link->runner) {
                KLOG_DEBUG(logger, "runJobAsync: the JobRunner is gone; answer of %S dropped",
                           jobName);
                return answer.text;
            }
            if (answer.reachedGateway)
                emit link->runner->jobCompleted(jobName, answer.text);
            return answer.text;
        });
    // A child: when this object goes first, the watcher goes with it and the callback is never
    // called. The callback stays on this thread, where its engine lives.
    auto* watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, callback] { onAsyncJobFinished(watcher, callback); });
    watcher->setFuture(future);
}

void JobRunner::onAsyncJobFinished(QFutureWatcher<QString>* watcher, const QJSValue& callback)
{
    const QString answer = watcher->future().resultAt(0);
    KLOG_INFO(m_logger, "runJobAsync callback firing, result length=%d", answer.size());
    if (callback.isCallable()) {
        const QJSValue returned = callback.call({ QJSValue(QString()), QJSValue(answer) });
        if (returned.isError())
            KLOG_ERROR(m_logger, "JS callback threw error: %S", returned.toString());
    } else {
        KLOG_WARN(m_logger, "runJobAsync callback is not callable");
    }
    watcher->deleteLater();
}

QJsonObject JobRunner::execJob(const QString& ecu, const QString& jobName, const QVariant& argument)
{
    KLOG_INFO(m_logger, "[Thread:%u] execJob called ecu=%S job=%S", threadId(), ecu, jobName);
    const JobArgument checked(argument);
    if (!checked.accepted) {
        KLOG_WARN(m_logger, "execJob refused: %S", checked.refusal);
        return QJsonObject{
            { QStringLiteral("ecu"), ecu },
            { QStringLiteral("jobName"), jobName },
            { QStringLiteral("error"), checked.refusal },
        };
    }
    const EdiabasGateway::JobReply reply = EdiabasGateway::runJob(ecu, jobName, checked.params);
    return jobAnswerObject(ecu, jobName, checked.params, reply, m_logger);
}

void JobRunner::simpleJob(const QString& message)
{
    KLOG_INFO(m_logger, "[Thread:%u] Simple job: %S", threadId(), message);
    emit jobCompleted(QStringLiteral("simple"), message);
}

int JobRunner::calculate(int a, int b)
{
    KLOG_DEBUG(m_logger, "calculate(%d, %d)", a, b);
    // Wraps around on overflow rather than leaving it undefined.
    return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b));
}

bool JobRunner::setConfig(const QString& key, const QString& value)
{
    KLOG_INFO(m_logger, "setConfig key=%S value=%S", key, value);
    // The session is every view's: names off the list would move its folders, traces or link.
    if (!ScriptConfigNames::isAllowed(key)) {
        KLOG_WARN(m_logger, "setConfig refused: %S", key);
        return false;
    }
    QString error;
    const bool accepted = EdiabasGateway::setConfig(key, value, &error);
    KLOG_DEBUG(m_logger, "setConfig returned %d %S", accepted ? 1 : 0, error);
    return accepted;
}

int JobRunner::apiState()
{
    const int state = EdiabasGateway::state().state;
    KLOG_DEBUG(m_logger, "apiState returned %d", state);
    return state;
}

QString JobRunner::apiErrorText()
{
    const QString text = EdiabasGateway::state().errorText;
    KLOG_DEBUG(m_logger, "apiErrorText returned %S", text);
    return text;
}

void JobRunner::apiEnd()
{
    KLOG_INFO(m_logger, "apiEnd called");
    if (EdiabasGateway::isAvailable()) {
        KLOG_INFO(m_logger, "apiEnd skipped: the EDIABAS session is managed by Kovr0");
        return;
    }
    ::apiEnd();
}

bool JobRunner::apiInit()
{
    KLOG_INFO(m_logger, "apiInit called");
    if (EdiabasGateway::isAvailable()) {
        KLOG_INFO(m_logger, "apiInit skipped: the EDIABAS session is managed by Kovr0");
        return true;
    }
    const int returned = ::apiInit();
    KLOG_DEBUG(m_logger, "apiInit returned %d", returned);
    return returned != 0;
}
