/*
 * Builds one INPA script's objects on the runner thread, lets the scheduler run them and takes
 * them down again. doStart replaces the previous script, loads the program, wires interpreter, job
 * results and EDIABAS or simulator together and starts the scheduler last. A script ends through a
 * queued scriptExited of the scheduler, a stop or a newer start, and each of these goes through
 * teardownScript. A non-null scheduler marks that a script exists, and m_generation tells late
 * queued events of an old script from those of the current one. What the GUI thread also touches
 * is used under the thread's mutex or is atomic.
 */
#include "inpa/inparunnerworker.h"

#include "diagnostics/logformat.h"
#include "ediabas/ediabasapidetect.h"
#include "inpa/inparealsession.h"
#include "inpa/inparingbridge.h"
#include "inpa/inparunnerpaths.h"
#include "inpa/inpascriptboxcall.h"
#include "inpa/inpauiproxy.h"
#include "inpaengine/src/base/engine_logger.h"
#include "inpaengine/src/ipo/ipo_loader.h"
#include "inpaengine/src/ipo/ipo_program.h"
#include "inpaengine/src/runtime/inpa_call_recorder.h"
#include "inpaengine/src/runtime/inpa_host_imports.h"
#include "inpaengine/src/runtime/inpa_path_config.h"
#include "inpaengine/src/runtime/main_scheduler.h"
#include "inpaengine/src/runtime/screen_executor.h"
#include "inpaengine/src/runtime/vm.h"
#include "inpaengine/src/simulator/ediabas_simulator.h"
#include "inpaengine/src/simulator/job_result_collector.h"

#include <QDateTime>
#include <QDir>
#include <QMutexLocker>

#include <exception>

namespace {

constexpr char kEngineConfigFile[] = "config/inpaengine.json";

} // namespace

InpaRunnerThread::Worker::Worker(InpaRunnerThread* thread)
    : thread(thread)
    , m_logger(Inpa::engineLogger())
{
}

InpaRunnerThread::Worker::~Worker()
{
    // Needed although the members are smart pointers: their implicit destruction runs in reverse
    // order of declaration and would free callRecorder, hostImports and collector before the vm
    // that points to them.
    teardownScript(false);
}

bool InpaRunnerThread::Worker::overtaken(quint64 sequence) const
{
    // Example for sequence 3: a stop that raised stopSequence to 3 gives true, and so does a newer
    // start that raised startSequence to 4. With stopSequence 2 and startSequence 3 the request
    // still stands.
    return thread->stopSequence >= sequence || thread->startSequence != sequence;
}

void InpaRunnerThread::Worker::doStart(const QString& ipoPath, quint64 sequence)
{
    {
        QMutexLocker lock(&thread->mutex);
        // Only a newer start skips the build. A request that was merely stopped is still built,
        // with its interpreter cancelled, and ends through doStopScript below, so that
        // scriptExited is emitted for it.
        if (thread->startSequence != sequence) {
            KLOG_DEBUG(m_logger, "doStart - skipped, a newer start is pending");
            return;
        }
    }
    if (scheduler) {
        KLOG_DEBUG(m_logger, "doStart - tearing down previous script first");
        // Without notify: a scriptExited for the replaced script would be taken by the coordinator
        // as the end of the one now starting.
        teardownScript(false);
    }
    KLOG_INFO(m_logger, "loading IPO: %s", ipoPath);
    emit thread->statusMessage(QStringLiteral("INPA loading ") + ipoPath);
    if (!loadProgram(ipoPath))
        return;

    // Raised before connectScript, whose handlers capture the number.
    ++m_generation;
    ui = std::make_unique<InpaUIProxy>(this);
    vm = std::make_unique<Inpa::VM>(program.get(), ui.get());
    scheduler = std::make_unique<Inpa::MainScheduler>(vm.get());
    vm->baseDirectory = QDir::currentPath();
    {
        QMutexLocker lock(&thread->mutex);
        // Publishing the interpreter and checking for a stop share one lock. A stop or newer start
        // therefore either came before and is seen here, or comes later and finds currentVm set;
        // none falls in between.
        thread->currentVm = vm.get();
        if (overtaken(sequence))
            vm->cancelRequested = true;
    }
    setUpPaths(ipoPath);
    setUpBridge();
    // Has to come before scheduler->start(), or signals emitted while the script starts would find
    // no receiver.
    connectScript();
    if (thread->simulation.load() == 1)
        bindSimulator();
    else
        bindRealEdiabas();
    bindScreenAndMenu();
    emit thread->statusMessage(QStringLiteral("INPA running"));
    scheduler->start();
    bool stopped = false;
    {
        QMutexLocker lock(&thread->mutex);
        // A newer start is not checked here, because its own doStart tears this script down.
        stopped = thread->stopSequence >= sequence;
    }
    // A stop asked for before the start came here posted no teardown of this script.
    if (stopped)
        doStopScript();
}

bool InpaRunnerThread::Worker::loadProgram(const QString& ipoPath)
{
    // No scheduler exists yet at this point, so teardownScript would return at once and emit
    // nothing; a failed load has to report its own end.
    try {
        program = std::make_unique<Inpa::IpoProgram>(Inpa::loadIpoFile(ipoPath.toStdString()));
    } catch (const std::exception& e) {
        program.reset();
        const QString reason = QString::fromUtf8(e.what());
        KLOG_WARN(m_logger, "failed to parse IPO: %s", reason);
        emit thread->statusMessage(QStringLiteral("INPA load failed: %1").arg(reason));
        // Whoever waits for the end of this start hears of it: nothing else will end it.
        emit thread->scriptError(reason);
        emit thread->scriptExited();
        return false;
    }
    return true;
}

void InpaRunnerThread::Worker::setUpPaths(const QString& ipoPath)
{
    hostImports = Inpa::makeDefaultHostImports();
    QString applicationFolder;
    QString inpaRoot;
    {
        // Copied so that the mutex is free again before the folder search and the configuration
        // work, which would otherwise hold up the GUI thread.
        QMutexLocker lock(&thread->mutex);
        applicationFolder = thread->applicationFolder;
        inpaRoot = thread->inpaRoot;
    }
    const QString ecuFolder = InpaRunnerPaths::findEcuFolder(
        EdiabasApiDetect::readEcuPathForLoadedDll(), applicationFolder);
    const Inpa::InpaEngineConfig config = Inpa::prepareSessionPaths(
        *hostImports, QLatin1String(kEngineConfigFile), ipoPath, ecuFolder, inpaRoot);
    if (!inpaRoot.isEmpty())
        KLOG_INFO(m_logger, "INPA install root: %s", inpaRoot);

    if (config.callLogEnabled) {
        const QString file = InpaRunnerPaths::callLogFile(config.callLogPath, ipoPath,
                                                          QDateTime::currentDateTime());
        callRecorder = std::make_shared<InpaCallRecorder>(file, config.callLogFlushSeconds);
        // The host imports and the interpreter get plain pointers, so the recorder has to outlive
        // both; teardownScript releases it after them.
        hostImports->setCallRecorder(callRecorder.get());
        vm->callRecorder = callRecorder.get();
        callRecorder->flush();
        {
            QMutexLocker lock(&thread->mutex);
            // A second owner: a flush from the GUI thread keeps the recorder alive even if the
            // script is torn down meanwhile.
            thread->currentRecorder = callRecorder;
        }
        KLOG_INFO(m_logger, "INPA call log enabled -> %s", file);
    }
    vm->hostImports = hostImports.get();
}

void InpaRunnerThread::Worker::setUpBridge()
{
    collector = std::make_unique<Inpa::JobResultCollector>();
    InpaBridgeConfig config;
    {
        QMutexLocker lock(&thread->mutex);
        config = thread->bridgeConfig;
    }
    bridge = std::make_unique<InpaRingBridge>(config);
    bridge->mode
        = thread->simulation.load() == 1 ? QStringLiteral("Simulator") : QStringLiteral("Real");
    // Job results go from the interpreter to the collector and on to the bridge, along plain
    // pointers that teardownScript clears before it frees the objects.
    collector->observer = bridge.get();
    vm->jobCollector = collector.get();
}

void InpaRunnerThread::Worker::connectScript()
{
    InpaRunnerThread* const t = thread;
    connect(vm.get(), &Inpa::VM::scriptSelectRequested, t, &InpaRunnerThread::scriptSelectRequested,
            Qt::QueuedConnection);
    connect(vm.get(), &Inpa::VM::scriptChangeRequested, t, &InpaRunnerThread::scriptChangeRequested,
            Qt::QueuedConnection);
    connect(ui.get(), &InpaUIProxy::frameReady, t, &InpaRunnerThread::frameReady,
            Qt::QueuedConnection);
    connect(ui.get(), &InpaUIProxy::frameSnapshot, t, &InpaRunnerThread::frameSnapshot,
            Qt::QueuedConnection);
    // Direct: the box is the script's call, which waits for its answer.
    connect(
        ui.get(), &Inpa::UIProvider::showMessageBox, this,
        [this](const QString& title, const QString& text) { runScriptBox(title, text, false); },
        Qt::DirectConnection);
    connect(
        ui.get(), &Inpa::UIProvider::showInfoBox, this,
        [this](const QString& title, const QString& text) { runScriptBox(title, text, true); },
        Qt::DirectConnection);

    // Queued: the scheduler is deleted only after the function that emitted has returned.
    const std::uint64_t generation = m_generation;
    connect(
        scheduler.get(), &Inpa::MainScheduler::scriptExited, this,
        [this, generation] {
            // Example: script 4 exits and its event waits in the queue while doStart builds script
            // 5. Then 4 differs from 5 and the new script is left alone.
            if (generation == m_generation)
                teardownScript(true);
        },
        Qt::QueuedConnection);
    connect(
        scheduler.get(), &Inpa::MainScheduler::error, this,
        [this, generation](const QString& message) {
            // The number alone is not enough: after a stop or a failed load it is unchanged
            // although the script is gone.
            if (generation == m_generation && scheduler)
                onSchedulerError(message);
        },
        Qt::QueuedConnection);
    // The executor belongs to the screen shown, so it is asked for on a screen change instead of
    // once at the build; before that there may be none.
    connect(scheduler.get(), &Inpa::MainScheduler::screenChanged, this, [this, t] {
        if (Inpa::ScreenExecutor* const executor = scheduler->screenExecutor())
            connect(executor, &Inpa::ScreenExecutor::cycleComplete, t, &InpaRunnerThread::cycleDone,
                    Qt::DirectConnection);
    });
}

void InpaRunnerThread::Worker::bindSimulator()
{
    QString definition;
    {
        QMutexLocker lock(&thread->mutex);
        definition = thread->simulatorJson;
    }
    simulator = std::make_unique<Inpa::EdiabasSimulator>();
    if (definition.isEmpty()) {
        KLOG_INFO(m_logger, "simulator mode - no definition");
        emit thread->statusMessage(QStringLiteral("INPA simulator: no definition (jobs fail)"));
    } else if (simulator->loadDefinition(definition)) {
        KLOG_INFO(m_logger, "simulator mode - loaded %s", definition);
        emit thread->statusMessage(QStringLiteral("INPA simulator: ") + definition);
    } else {
        KLOG_WARN(m_logger, "simulator JSON load failed: %s", simulator->errorText);
        emit thread->statusMessage(QStringLiteral("INPA sim load failed: ") + simulator->errorText);
    }
    // Installed in all three cases, so a script in simulator mode stays on the simulator even when
    // its definition is missing or failed to load.
    Inpa::installSimulatorOverrides(vm.get(), simulator.get());
}

void InpaRunnerThread::Worker::bindRealEdiabas()
{
    // The session is a shared instance and none of the worker's members, so teardownScript leaves
    // it alone and the next script finds it again.
    InpaRealSession& session = InpaRealSession::instance();
    session.activeRunner.exchange(thread);
    session.install(vm.get());
}

void InpaRunnerThread::Worker::bindScreenAndMenu()
{
    InpaRunnerThread* const t = thread;
    scheduler->bindMenuAndScreenRequests([t](bool cyclic) { emit t->screenShown(cyclic); });
}

void InpaRunnerThread::Worker::onSchedulerError(const QString& message)
{
    // An error is only reported here. The script stays until scriptExited, a stop or a new start
    // tears it down.
    KLOG_WARN(m_logger, "scheduler error: %s", message);
    emit thread->statusMessage(QStringLiteral("INPA error: ") + message);
    emit thread->scriptError(message);
}

// Runs inside the script's own call and blocks the runner thread until the box is answered. Answer
// 5 becomes F-key 5, kStop (-1) ends the script, and kClosed (0) just lets it go on.
void InpaRunnerThread::Worker::runScriptBox(const QString& title, const QString& text, bool info)
{
    emit thread->scriptBoxOpen(true);
    const int result = thread->askScriptBox(title, text, info);
    emit thread->scriptBoxOpen(false);
    if (result == InpaScriptBoxCall::kStop) {
        KLOG_INFO(m_logger, "Stop script pressed in a script message box");
        {
            QMutexLocker lock(&thread->mutex);
            if (thread->currentVm)
                thread->currentVm->cancelRequested = true;
        }
        // Queued, because a teardown here would delete the interpreter whose call is still on the
        // stack. The cancel flag above already takes effect before that.
        QMetaObject::invokeMethod(this, &Worker::doStopScript, Qt::QueuedConnection);
        emit thread->stoppedFromBox();
    } else if (result > 0) {
        // After the script's call has returned, never inside it.
        const std::uint64_t generation = m_generation;
        QMetaObject::invokeMethod(
            this,
            [this, generation, result] {
                // Drops the key when the script that showed the box has been replaced meanwhile.
                if (generation == m_generation)
                    handleFKey(result);
            },
            Qt::QueuedConnection);
    }
}

void InpaRunnerThread::Worker::handleFKey(int key)
{
    // A key posted while the script was ending arrives after the teardown and is dropped.
    if (scheduler)
        scheduler->handleFKey(key);
}

void InpaRunnerThread::Worker::scrollLines(int delta)
{
    if (vm && ui)
        ui->scrollLines(delta);
}

void InpaRunnerThread::Worker::scrollPages(int delta)
{
    if (vm && ui)
        ui->scrollPages(delta);
}

void InpaRunnerThread::Worker::doStopScript()
{
    KLOG_DEBUG(m_logger, "doStopScript");
    if (scheduler)
        scheduler->stop();
    // Should stop() also make the scheduler emit scriptExited, that queued event finds no
    // scheduler or another generation, so the end is announced once.
    teardownScript(true);
}

void InpaRunnerThread::Worker::doStop()
{
    KLOG_DEBUG(m_logger, "doStop");
    doStopScript();
    // Last, so that the script is torn down and its end announced before the event loop is told to
    // finish.
    thread->quit();
}

void InpaRunnerThread::Worker::teardownScript(bool notify)
{
    // Makes a repeated teardown harmless: the second call returns here and emits no second
    // scriptExited.
    if (!scheduler)
        return;
    KLOG_INFO(m_logger, "tearing down script");
    if (notify)
        emit thread->statusMessage(QStringLiteral("INPA stopped"));
    // Flushed while the observer is still attached, so that results still held reach the bridge.
    // Only then are the links cut and the bridge's jobs withdrawn.
    collector->flush();
    vm->jobCollector = nullptr;
    collector->observer = nullptr;
    bridge->withdrawJobs();
    {
        QMutexLocker lock(&thread->mutex);
        // Cleared under the mutex before the interpreter is freed, so that another thread
        // cancelling the script cannot reach a deleted one.
        thread->currentVm = nullptr;
        thread->currentRecorder.reset();
    }
    // Users go before what they use: the scheduler holds the interpreter, which in turn holds the
    // user interface, the host imports, the recorder and the program.
    scheduler.reset();
    vm.reset();
    ui.reset();
    simulator.reset();
    bridge.reset();
    collector.reset();
    hostImports.reset();
    if (callRecorder) {
        callRecorder->flush();
        callRecorder.reset();
    }
    program.reset();
    if (notify)
        emit thread->scriptExited();
}
