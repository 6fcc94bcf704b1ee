#include "jsscripting/scriptthread.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "jsscripting/jobrunner.h"
#include "jsscripting/scriptinterrupt.h"
#include "scripting/scriptingservice.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJSEngine>
#include <QJSValue>
#include <QMutexLocker>
#include <QTimer>

#include <utility>

namespace {

constexpr char kLoggerName[] = "scripting";
constexpr auto logger = &fileLogger<kLoggerName>;

// An idle thread looks at least this often whether it is asked to stop.
constexpr int kIdleWaitMs = 100;

// Replaces the console extension's two names: console.log alone, and objects as indented JSON.
constexpr char kConsolePrelude[] = R"js((function (thread) {
    function text(x) {
        if (typeof x === "object" && x !== null) {
            try {
                var json = JSON.stringify(x, null, 2);
                if (json !== undefined)
                    return json;
            } catch (e) {
            }
        }
        return String(x);
    }
    console = {
        log: function () {
            var texts = [];
            for (var i = 0; i < arguments.length; ++i)
                texts.push(text(arguments[i]));
            thread.consoleLog(texts.join(" "));
        }
    };
    print = function () {
        console.log.apply(console, arguments);
    };
})(_scriptThread))js";

// Every engine wraps the one scripting service, and the bookkeeping of a wrapped object is not
// thread-safe: engines are built and torn down under this lock.
QMutex s_sharedWrapperMutex;

quintptr threadId()
{
    return reinterpret_cast<quintptr>(QThread::currentThreadId());
}

QString errorMessage(const QJSValue& error)
{
    return QStringLiteral("Script error at line %1: %2")
        .arg(QString::number(error.property(QStringLiteral("lineNumber")).toInt()),
             error.toString());
}

} // namespace

ScriptThread::ScriptThread(QObject* parent)
    : QThread(parent)
{
    registerScriptRunMetaType();
}

ScriptThread::~ScriptThread()
{
    requestInterruption();
    interruptScript();
    quit();
    wait();
}

void ScriptThread::enqueue(QueuedScriptRun run)
{
    const QMutexLocker lock(&m_mutex);
    m_runQueue.append(std::move(run));
    if (m_dispatcher)
        m_dispatcher->wakeUp();
}

void ScriptThread::interruptScript()
{
    const QMutexLocker lock(&m_mutex);
    m_interruptFlag.exchange(true);
    if (m_engine) {
        KLOG_WARN(logger(), "Interrupting running script");
        m_engine->setInterrupted(true);
    }
    if (m_dispatcher)
        m_dispatcher->wakeUp();
}

void ScriptThread::endAfterRun()
{
    requestInterruption();
    const QMutexLocker lock(&m_mutex);
    if (m_dispatcher)
        m_dispatcher->wakeUp();
}

void ScriptThread::consoleLog(const QString& msg)
{
    KLOG_DEBUG(logger(), "JS console: %S", msg);
    m_output.append(msg);
    emit consoleOutput(msg);
}

void ScriptThread::run()
{
    startUp();
    // Bounds each idle wait; queued runs, interrupts and posted events end it at once.
    QTimer idleTick;
    idleTick.start(kIdleWaitMs);
    while (!isInterruptionRequested()) {
        const std::optional<QueuedScriptRun> next = takeRun();
        if (!next) {
            if (!isInterruptionRequested())
                m_dispatcher->processEvents(QEventLoop::WaitForMoreEvents);
            continue;
        }
        runTaken(*next);
        execute(*next);
        // What the run left to deliver here (an async job's answer, a deleteLater) goes before
        // the next run.
        QCoreApplication::sendPostedEvents();
    }
    shutDown();
}

void ScriptThread::runTaken(const QueuedScriptRun&) { }

void ScriptThread::startUp()
{
    KLOG_INFO(logger(), "ScriptThread started on thread %u", threadId());
    {
        const QMutexLocker lock(&m_mutex);
        m_engine = new QJSEngine;
        m_dispatcher = QAbstractEventDispatcher::instance();
    }
    m_engine->installExtensions(QJSEngine::ConsoleExtension);
    m_jobRunner = new JobRunner;
    registerScriptInterruptFlag(&m_interruptFlag);

    // The engine deletes none of them: the thread owns the job runner, the runner owns the
    // thread, and the scripting service lives until the process ends.
    QJSValue global = m_engine->globalObject();
    QJSEngine::setObjectOwnership(m_jobRunner, QJSEngine::CppOwnership);
    const QJSValue jobRunner = m_engine->newQObject(m_jobRunner);
    global.setProperty(QStringLiteral("jobRunner"), jobRunner);
    global.setProperty(QStringLiteral("ecu"), jobRunner);
    {
        const QMutexLocker shared(&s_sharedWrapperMutex);
        ScriptingService* service = ScriptingService::instance();
        QJSEngine::setObjectOwnership(service, QJSEngine::CppOwnership);
        global.setProperty(QStringLiteral("scripting"), m_engine->newQObject(service));
    }
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
    global.setProperty(QStringLiteral("_scriptThread"), m_engine->newQObject(this));
    m_engine->evaluate(QString::fromUtf8(kConsolePrelude));
    // Scripts reach the thread only through what the prelude keeps.
    global.deleteProperty(QStringLiteral("_scriptThread"));

    connect(m_jobRunner, &JobRunner::jobCompleted, this, &ScriptThread::jobCompleted);
    emit threadReady();
    KLOG_INFO(logger(), "ScriptThread ready");
}

void ScriptThread::shutDown()
{
    KLOG_INFO(logger(), "ScriptThread shutting down");
    delete m_jobRunner;
    m_jobRunner = nullptr;
    registerScriptInterruptFlag(nullptr);
    const QMutexLocker lock(&m_mutex);
    m_dispatcher = nullptr;
    {
        const QMutexLocker shared(&s_sharedWrapperMutex);
        delete m_engine;
        m_engine = nullptr;
    }
    m_runQueue.clear();
}

std::optional<QueuedScriptRun> ScriptThread::takeRun()
{
    const QMutexLocker lock(&m_mutex);
    // Looked at under the lock that interrupts take: a stop sequence (request, then interrupt)
    // either keeps the run queued or reaches it.
    if (m_runQueue.isEmpty() || isInterruptionRequested())
        return std::nullopt;
    QueuedScriptRun run = m_runQueue.takeFirst();
    // Reset together with the take, never later: an interrupt from here on makes this run fail.
    m_engine->setInterrupted(false);
    m_interruptFlag.store(false);
    return run;
}

void ScriptThread::execute(const QueuedScriptRun& run)
{
    const qint64 count = ++m_runCount;
    KLOG_INFO(logger(), "Executing script #%d (%d chars) on thread %u", count, run.code.size(),
              threadId());
    QJSValue global = m_engine->globalObject();
    global.setProperty(QStringLiteral("ECU"), QJSValue(run.request.ecu));
    global.setProperty(QStringLiteral("PARAMS"), m_engine->toScriptValue(run.request.params));
    m_output.clear();
    emit runStarted(run.request.runId);

    const QDateTime started = QDateTime::currentDateTime();
    QElapsedTimer clock;
    clock.start();
    // A thrown value leaves a stack trace, which tells a thrown string from a returned one.
    QStringList thrownTrace;
    const QJSValue value = m_engine->evaluate(run.code, QString(), 1, &thrownTrace);

    QString error;
    QString result;
    if (value.isError())
        error = errorMessage(value);
    else if (!thrownTrace.isEmpty())
        error = QStringLiteral("Script error: ") + value.toString();
    else
        result = resultText(value);
    // An interrupt that came after the evaluation's own last check still fails the run.
    if (error.isEmpty() && m_engine->isInterrupted())
        error = errorMessage(m_engine->evaluate(QString()));
    const qint64 elapsed = clock.elapsed();

    if (!error.isEmpty()) {
        KLOG_ERROR(logger(), "Script #%d error: %S", count, error);
        emit scriptError(error);
        emit runFinished(run.request.runId,
                         makeScriptRun(run.request, run.code, true, error, QString(),
                                       m_output.lines, started, elapsed));
        return;
    }
    KLOG_INFO(logger(), "Script #%d finished, result length=%d", count, result.size());
    emit scriptFinished(result);
    emit runFinished(run.request.runId,
                     makeScriptRun(run.request, run.code, false, QString(), result, m_output.lines,
                                   started, elapsed));
}

QString ScriptThread::resultText(const QJSValue& value) const
{
    // Objects, arrays and functions as compact JSON; a function gives "undefined" and an
    // object the serialiser refuses gives its error's text.
    if (value.isObject()) {
        const QJSValue stringify = m_engine->globalObject()
                                       .property(QStringLiteral("JSON"))
                                       .property(QStringLiteral("stringify"));
        return stringify.call({ value }).toString();
    }
    return value.toString();
}
