/*
 * Runs scripts on a thread of its own through a worker object that lives there. Requests from
 * outside are posted to the worker's event loop, while cancelling a script or answering its box
 * acts at once, because a busy script does not return to that loop. The mutex guards the worker
 * pointer, the current VM, the open box and the start data; startState carries a start made before
 * the worker exists. Shutdown first asks, then breaks the EDIABAS call, and finally leaves a stuck
 * thread to end by itself.
 */
#include "inpa/inparunnerthread.h"

#include "diagnostics/logformat.h"
#include "inpa/inparealsession.h"
#include "inpa/inparunnerworker.h"
#include "inpa/inpascriptboxcall.h"
#include "inpaengine/src/base/engine_logger.h"
#include "inpaengine/src/runtime/inpa_call_recorder.h"
#include "inpaengine/src/runtime/vm.h"

#include <QCoreApplication>
#include <QMutexLocker>

InpaRunnerThread::InpaRunnerThread(QObject* parent)
    : QThread(parent)
    , applicationFolder(QCoreApplication::applicationDirPath())
    , logger(Inpa::engineLogger())
{
    Inpa::registerFrameMetaType();
}

InpaRunnerThread::~InpaRunnerThread()
{
    if (stopCooperatively())
        return;
    // QThread must not be destroyed while its thread runs; an owner that could not wait for it
    // keeps the object (stopThread).
    KLOG_ERROR(logger, "destructor: thread still running - waiting for it to finish");
    wait();
}

void InpaRunnerThread::setSimulation(bool simulator, const QString& simulatorJson)
{
    simulation.store(simulator ? 1 : 0);
    QMutexLocker lock(&mutex);
    this->simulatorJson = simulatorJson;
}

void InpaRunnerThread::setInpaRoot(const QString& root)
{
    QMutexLocker lock(&mutex);
    inpaRoot = root;
}

void InpaRunnerThread::setApplicationFolder(const QString& folder)
{
    QMutexLocker lock(&mutex);
    applicationFolder = folder;
}

// Milliseconds for the two waits in stopCooperatively; together they bound its waiting time.
void InpaRunnerThread::setStopWaits(int firstWait, int secondWait)
{
    firstWaitMs = firstWait;
    secondWaitMs = secondWait;
}

// Callers hold the mutex, since both pointers can change on the other thread.
void InpaRunnerThread::cancelCurrentScript()
{
    if (currentVm)
        currentVm->cancelRequested = true;
    // A script waiting for its box would not see the cancel before the box closes.
    if (pendingBox)
        pendingBox->answer(InpaScriptBoxCall::kClosed);
}

void InpaRunnerThread::requestStart(const QString& path)
{
    // Read before the mutex is taken, so access to the settings does not hold up the runner
    // thread.
    const InpaBridgeConfig config = loadInpaBridgeConfig();
    {
        QMutexLocker lock(&mutex);
        if (startState.load() == Destroying)
            return;
        ipoPath = path;
        bridgeConfig = config;
        // The script being replaced leaves its code at once, even from a loop of its own.
        cancelCurrentScript();
        // Each start carries its own number. After starts 1 and 2 a stop notes 2 in stopSequence,
        // so a later start 3 can be told from those the stop was meant for.
        const quint64 sequence = ++startSequence;
        if (Worker* const w = worker.load()) {
            QMetaObject::invokeMethod(
                w, [w, path, sequence] { w->doStart(path, sequence); }, Qt::QueuedConnection);
        } else {
            // No worker yet: run() picks the path up when it publishes one. A second request
            // before that just replaces the path and number.
            startState.store(StartPending);
        }
    }
    if (!isRunning())
        start();
}

void InpaRunnerThread::requestStop()
{
    QMutexLocker lock(&mutex);
    stopSequence = startSequence;
    cancelCurrentScript();
    if (Worker* const w = worker.load())
        QMetaObject::invokeMethod(w, &Worker::doStopScript, Qt::QueuedConnection);
}

// Posted under the mutex because run() clears the worker pointer under it before deleting the
// worker; the pointer therefore stays valid until the call is queued. Without a worker the key is
// dropped.
void InpaRunnerThread::sendFKey(int key)
{
    QMutexLocker lock(&mutex);
    if (Worker* const w = worker.load())
        QMetaObject::invokeMethod(
            w, [w, key] { w->handleFKey(key); }, Qt::QueuedConnection);
}

void InpaRunnerThread::scrollLines(int delta)
{
    QMutexLocker lock(&mutex);
    if (Worker* const w = worker.load())
        QMetaObject::invokeMethod(
            w, [w, delta] { w->scrollLines(delta); }, Qt::QueuedConnection);
}

void InpaRunnerThread::scrollPages(int delta)
{
    QMutexLocker lock(&mutex);
    if (Worker* const w = worker.load())
        QMetaObject::invokeMethod(
            w, [w, delta] { w->scrollPages(delta); }, Qt::QueuedConnection);
}

// Does not take the mutex or go through the worker's queue, as the runner thread may be blocked
// inside the library and would not get to a posted call.
void InpaRunnerThread::breakEdiabas()
{
    InpaRealSession::instance().breakSession();
}

// Called from the script's thread, which it blocks until the box is answered, closed by a cancel
// or stopped by shutdown.
int InpaRunnerThread::askScriptBox(const QString& title, const QString& text, bool info)
{
    const auto call = std::make_shared<InpaScriptBoxCall>(title, text, info);
    {
        QMutexLocker lock(&mutex);
        if (startState.load() == Destroying)
            return InpaScriptBoxCall::kStop;
        if (currentVm && currentVm->cancelRequested.load())
            return InpaScriptBoxCall::kClosed;
        // Set under the same lock as the two checks above: a cancel either was seen there or finds
        // this box and answers it.
        pendingBox = call;
    }
    // The QThread object belongs to the thread that created it, not to the one it runs, so the box
    // is shown over there.
    QMetaObject::invokeMethod(
        this, [this, call] { showScriptBox(call); }, Qt::QueuedConnection);
    // Waits without the mutex, because cancelCurrentScript needs it to give the answer that ends
    // this wait.
    const int result = call->waitForAnswer();
    QMutexLocker lock(&mutex);
    if (pendingBox == call)
        pendingBox.reset();
    return result;
}

void InpaRunnerThread::run()
{
    KLOG_INFO(logger, "run() started on thread %d",
              reinterpret_cast<quintptr>(QThread::currentThreadId()));
    // Created inside run() so that it belongs to this thread and its queued calls are handled by
    // exec() below.
    auto* const w = new Worker(this);
    QString pending;
    quint64 sequence = 0;
    bool stopping = false;
    {
        // Published together with taking the pending start, so a start asked for meanwhile
        // either finds the worker or is taken here, never both.
        QMutexLocker lock(&mutex);
        worker.store(w);
        int expected = StartPending;
        if (startState.compare_exchange_strong(expected, NothingPending)) {
            pending = ipoPath;
            sequence = startSequence;
        }
        // A failed exchange writes the state it found into expected, which is how a shutdown begun
        // before this point is noticed. A successful one leaves StartPending there.
        stopping = expected == Destroying;
    }
    if (!stopping) {
        // Called directly, ahead of the event loop; requests posted meanwhile wait until exec()
        // runs.
        if (!pending.isEmpty())
            w->doStart(pending, sequence);
        exec();
    }
    w->doStopScript();
    InpaRealSession& session = InpaRealSession::instance();
    // The session belongs to the runner whose real bindings were installed last.
    if (session.activeRunner.load() == this)
        session.closeRealSessionIfOpen();
    {
        QMutexLocker lock(&mutex);
        // Cleared before the delete, so nobody can post to a worker that is going away.
        worker.store(nullptr);
    }
    delete w;
    // The exchange needs a variable it may overwrite. It clears activeRunner only if this runner
    // is still entered, so another one that took over stays.
    InpaRunnerThread* self = this;
    session.activeRunner.compare_exchange_strong(self, nullptr);
    KLOG_INFO(logger, "run() finished");
}

// True once the thread no longer runs, false if it outlasted both waits. The caller must not be
// the runner thread, which would wait for itself.
bool InpaRunnerThread::stopCooperatively()
{
    startState.store(Destroying);
    std::shared_ptr<InpaCallRecorder> recorder;
    {
        QMutexLocker lock(&mutex);
        // Stop first: the box's thread may be the one about to wait for this thread.
        if (pendingBox)
            pendingBox->answer(InpaScriptBoxCall::kStop);
        cancelCurrentScript();
        // The shared pointer keeps the recorder alive for the flushes below, after the mutex is
        // released.
        recorder = currentRecorder;
        if (isRunning()) {
            requestInterruption();
            if (Worker* const w = worker.load())
                QMetaObject::invokeMethod(w, &Worker::doStop, Qt::QueuedConnection);
        }
    }
    if (!isRunning())
        return true;
    const auto flushRecorder = [&recorder] {
        if (recorder)
            recorder->flush();
    };
    flushRecorder();
    if (wait(QDeadlineTimer(firstWaitMs)))
        return true;
    KLOG_INFO(logger, "destructor: cooperative stop pending, escalating with apiBreak()");
    flushRecorder();
    // A thread blocked inside an EDIABAS call sees neither the cancel flag nor the posted stop, so
    // the call itself is aborted before the second wait.
    breakEdiabas();
    if (wait(QDeadlineTimer(secondWaitMs)))
        return true;
    flushRecorder();
    return false;
}

// On false the object owns itself: the caller must not delete it, and it has to come from new
// because deleteLater will destroy it.
bool InpaRunnerThread::stopThread()
{
    if (stopCooperatively())
        return true;
    KLOG_WARN(logger,
              "thread did not finish after the cooperative stop; it is left to end by itself and "
              "EDIABAS stays with it");
    // Without a parent, the owner's destruction no longer deletes the object while its thread
    // runs.
    setParent(nullptr);
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    // The thread may have finished before the connection was made, and that signal would be
    // missed. Asking twice for deletion does no harm in Qt.
    if (isFinished())
        deleteLater();
    return false;
}
