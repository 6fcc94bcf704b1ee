/*
 * Puts a script engine thread behind a QObject: numbered runs go in through enqueue, and the
 * thread's signals come back as the runner's own. Signals emitted on the engine thread are
 * delivered queued on the runner's thread. This is why runScript and onRunFinished can share
 * m_pendingRunIds without a lock. A recorded run's id waits in that set until its runFinished
 * signal arrives.
 */
#include "jsscripting/scriptrunner.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "jsscripting/scriptrunstore.h"
#include "jsscripting/scriptthread.h"

#include <utility>

namespace {

constexpr char kLoggerName[] = "scripting";
constexpr auto logger = &fileLogger<kLoggerName>;

} // namespace

ScriptRunner::ScriptRunner(QObject* parent)
    : ScriptRunner(nullptr, parent)
{
}

ScriptRunner::ScriptRunner(ScriptThread* thread, QObject* parent)
    : QObject(parent)
{
    KLOG_INFO(logger(), "ScriptRunner creating ScriptThread");
    m_thread = thread ? thread : new ScriptThread;
    // Qt allows a parent only within the same thread, so a thread object passed in must live on
    // the runner's thread.
    m_thread->setParent(this);
    connect(m_thread, &ScriptThread::scriptFinished, this, [this](const QString& result) {
        KLOG_INFO(logger(), "ScriptRunner: scriptCompleted, result length=%d", result.size());
        emit scriptCompleted(result);
    });
    connect(m_thread, &ScriptThread::scriptError, this, [this](const QString& error) {
        KLOG_ERROR(logger(), "ScriptRunner: scriptFailed: %S", error);
        emit scriptFailed(error);
    });
    connect(m_thread, &ScriptThread::jobCompleted, this,
            [this](const QString& jobName, const QString& result) {
                KLOG_INFO(logger(), "ScriptRunner: jobCompleted job=%S", jobName);
                emit jobCompleted(jobName, result);
            });
    connect(m_thread, &ScriptThread::consoleOutput, this, &ScriptRunner::consoleOutput);
    connect(m_thread, &ScriptThread::threadReady, this, [this] {
        KLOG_INFO(logger(), "ScriptRunner: threadReady");
        emit threadReady();
    });
    connect(m_thread, &ScriptThread::runStarted, this, &ScriptRunner::runStarted);
    connect(m_thread, &ScriptThread::runFinished, this, &ScriptRunner::onRunFinished);
    // QThread emits finished from the ending thread itself, so it queues up behind the signals
    // that thread emitted before.
    connect(m_thread, &QThread::finished, this, &ScriptRunner::threadFinished);
    // Started last, so that a signal sent right after the start already finds its connection.
    m_thread->start();
}

ScriptRunner::~ScriptRunner()
{
    KLOG_INFO(logger(), "ScriptRunner destroying");
    // Made before the wait, so that a thread ending at any moment after it is still deleted
    // when it is left behind; while it is a child, the pending call dies with it.
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    // quit() only ends an event loop and cannot break into a running evaluation, hence the
    // separate interrupt before it.
    m_thread->requestInterruption();
    m_thread->interruptScript();
    m_thread->quit();
    // A stopped thread stays a child and is deleted by the QObject destructor.
    if (m_thread->wait(m_stopWaitMs))
        return;
    KLOG_WARN(logger(),
              "ScriptRunner: the script thread did not stop within %d ms; it is left to end "
              "by itself",
              m_stopWaitMs);
    // The QObject destructor deletes the remaining children, and destroying a QThread that still
    // runs aborts the program. Without a parent, the thread is deleted by the deleteLater
    // connection made above.
    m_thread->setParent(nullptr);
}

qint64 ScriptRunner::runScript(const QString& code, ScriptRunRequest request)
{
    const qint64 runId = m_nextRunId.fetch_add(1);
    request.runId = runId;
    KLOG_INFO(logger(), "ScriptRunner::runScript queued (%d chars), run %d, record=%d", code.size(),
              runId, request.record ? 1 : 0);
    // Read before the request is moved into the queue. The finished ScriptRun has no record flag,
    // so the id in this set is what marks the run for storing.
    if (request.record)
        m_pendingRunIds.insert(runId);
    m_thread->enqueue(QueuedScriptRun{ code, std::move(request) });
    return runId;
}

qint64 ScriptRunner::runScriptCode(const QString& code)
{
    return runScript(code, ScriptRunRequest());
}

void ScriptRunner::interruptScript()
{
    m_thread->interruptScript();
}

void ScriptRunner::finishAfterRun()
{
    m_thread->endAfterRun();
}

void ScriptRunner::onRunFinished(qlonglong runId, ScriptRun run)
{
    // The id is taken out even when no store is set, so the set does not keep finished runs.
    // Storing comes before the signal so that receivers get the row id; after a failed insert the
    // run is still announced, with id 0.
    if (m_pendingRunIds.remove(runId) && m_runStore) {
        run.id = m_runStore->addRun(run);
        if (run.id == 0)
            KLOG_WARN(logger(), "ScriptRunner: could not store the run: %S",
                      m_runStore->lastError());
    }
    emit runFinished(runId, run);
}
