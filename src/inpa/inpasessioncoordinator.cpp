/*
 * Starts and stops scripts on a runner thread it creates at the first start and keeps for later
 * ones. A start first borrows EDIABAS unless simulating, then passes the current settings to the
 * runner and requests the script; the runner's signals come back queued and are passed on. The
 * running flag is set at the start and cleared when the runner's scriptExited arrives, and it
 * gates keys, scrolling and the stop watchdog. The loan outlasts single scripts and ends in
 * releaseSession, called by the destructor.
 */
#include "inpa/inpasessioncoordinator.h"

#include "diagnostics/logformat.h"
#include "inpa/inparunnerthread.h"
#include "inpaengine/src/base/engine_logger.h"

#include <QTimer>

InpaSessionCoordinator::InpaSessionCoordinator(QObject* parent)
    : QObject(parent)
    , logger(Inpa::engineLogger())
{
    // Qt can carry an InpaFrame through the queued frameSnapshot connections only once its type is
    // registered.
    Inpa::registerFrameMetaType();
}

InpaSessionCoordinator::~InpaSessionCoordinator()
{
    releaseSession();
}

bool InpaSessionCoordinator::borrowSession()
{
    // The simulator needs no EDIABAS, and a loan already made covers later scripts, so beforeStart
    // is not asked again.
    if (simulation == 1 || sessionBorrowed)
        return true;
    if (!beforeStart) {
        // A missing callback only warns; the session then counts as borrowed.
        KLOG_WARN(logger,
                  "no beforeStart callback set - ensure KovrA's runner has lent EDIABAS "
                  "before starting INPA.");
    } else if (!beforeStart()) {
        // Driving the one session beside its holder would mix both tools' jobs.
        KLOG_WARN(logger, "EDIABAS could not be borrowed for INPA; script not started");
        emit statusMessage(
            QStringLiteral("INPA: EDIABAS is busy (another tool holds it); not started"));
        return false;
    }
    sessionBorrowed = true;
    return true;
}

bool InpaSessionCoordinator::startScript(const QString& ipoPath)
{
    KLOG_INFO(logger, "starting script: %s", ipoPath);
    if (!borrowSession())
        return false;
    // createRunner passes the simulation settings itself; a runner kept from an earlier script
    // needs them renewed.
    if (!runner)
        createRunner();
    else
        runner->setSimulation(simulation == 1, simulatorJson);
    runner->setInpaRoot(inpaRoot);
    // Set before the request, so that keys are accepted and the watchdog works while the script is
    // still loading.
    running = true;
    emit scriptStarted();
    runner->requestStart(ipoPath);
    return true;
}

void InpaSessionCoordinator::createRunner()
{
    runner = new InpaRunnerThread(this);
    runner->setSimulation(simulation == 1, simulatorJson);
    runner->textTranslator = textTranslator;
    // Negative means that setStopWaits was never called, and the runner keeps its own defaults.
    if (firstWaitMs >= 0)
        runner->setStopWaits(firstWaitMs, secondWaitMs);

    using R = InpaRunnerThread;
    using C = InpaSessionCoordinator;
    const Qt::ConnectionType queued = Qt::QueuedConnection;
    connect(runner, &R::frameReady, this, &C::frameReady, queued);
    connect(runner, &R::frameSnapshot, this, &C::frameSnapshot, queued);
    connect(runner, &R::statusMessage, this, &C::statusMessage, queued);
    connect(runner, &R::scriptSelectRequested, this, &C::scriptSelectRequested, queued);
    connect(runner, &R::scriptChangeRequested, this, &C::scriptChangeRequested, queued);
    connect(runner, &R::cycleDone, this, &C::cycleDone, queued);
    connect(runner, &R::jobIssued, this, &C::jobIssued, queued);
    connect(runner, &R::jobAnswered, this, &C::jobAnswered, queued);
    connect(runner, &R::scriptBoxOpen, this, &C::scriptBoxOpen, queued);
    connect(runner, &R::screenShown, this, &C::screenShown, queued);
    connect(runner, &R::scriptError, this, &C::scriptError, queued);
    connect(runner, &R::stoppedFromBox, this, &C::stoppedFromBox, queued);
    connect(
        runner, &R::scriptExited, this,
        [this] {
            running = false;
            emit scriptFinished();
        },
        queued);
}

void InpaSessionCoordinator::stopScript()
{
    if (!runner)
        return;
    KLOG_INFO(logger, "stopping script (EDIABAS session kept open until window closes)");
    runner->requestStop();
    InpaRunnerThread* const stopped = runner;
    // The timer is bound to this object and dies with it. The captured runner is compared with the
    // current one before it is used, so a runner released meanwhile is not touched.
    QTimer::singleShot(kStopWatchdogMs, this, [this, stopped] {
        if (!running || runner != stopped)
            return;
        KLOG_INFO(logger, "stop watchdog: script still running, escalating with apiBreak()");
        stopped->breakEdiabas();
    });
}

void InpaSessionCoordinator::sendFKey(int key)
{
    if (runner && running)
        runner->sendFKey(key);
}

void InpaSessionCoordinator::scrollLines(int delta)
{
    if (runner && running)
        runner->scrollLines(delta);
}

void InpaSessionCoordinator::scrollPages(int delta)
{
    if (runner && running)
        runner->scrollPages(delta);
}

void InpaSessionCoordinator::setSimulation(bool simulator, const QString& json)
{
    // Only stored here; startScript hands it to the runner, so a running script keeps its mode.
    simulation = simulator ? 1 : 0;
    simulatorJson = json;
}

void InpaSessionCoordinator::setTextTranslator(std::function<QString(const QString&)> translator)
{
    textTranslator = std::move(translator);
    // The runner holds its own copy, so an existing one has to be updated too.
    if (runner)
        runner->textTranslator = textTranslator;
}

void InpaSessionCoordinator::setStopWaits(int firstWait, int secondWait)
{
    firstWaitMs = firstWait;
    secondWaitMs = secondWait;
    if (runner)
        runner->setStopWaits(firstWait, secondWait);
}

void InpaSessionCoordinator::releaseSession()
{
    bool threadEnded = true;
    if (runner) {
        KLOG_INFO(logger, "releasing EDIABAS session - tearing down INPA runner thread");
        InpaRunnerThread* const r = runner;
        // Cleared before the wait, so that the watchdog and the other methods no longer reach a
        // runner that is ending.
        runner = nullptr;
        // The thread's end closes the INPA engine's EDIABAS session.
        threadEnded = r->stopThread();
        // A thread that did not end still uses the object, which then deletes itself later;
        // deleting it here would free it twice.
        if (threadEnded)
            delete r;
    }
    running = false;
    // With simulator runs alone nothing was borrowed, so afterRelease must not be called.
    if (!sessionBorrowed)
        return;
    if (!threadEnded) {
        // The thread deletes itself once it ends; until then it may still drive EDIABAS.
        KLOG_WARN(logger,
                  "INPA runner thread did not end; EDIABAS stays with INPA until the "
                  "process ends");
        return;
    }
    // Reached only once the thread has ended or none existed, so the job runner never gets EDIABAS
    // back while a script thread may be inside it.
    if (afterRelease)
        afterRelease();
    sessionBorrowed = false;
}
