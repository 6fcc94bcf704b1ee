#include "app/shutdownsequence.h"

#include "phonelink/websocketserver.h"
#include "scripting/mcpserver.h"

#include "app/viewfactories.h"
#include "datalog/loggingservice.h"
#include "diagnostics/logformat.h"
#include "elm/elmbridgeservice.h"
#include "extsources/ui/extsourcemanager.h"
#include "jobdb/databaseworker.h"
#include "jobs/builtindatatables.h"
#include "jobs/ediabasgateway.h"
#include "jobs/globaljobreceiver.h"
#include "jobs/jobqueue.h"
#include "jobs/jobscheduler.h"
#include "jobs/qrunnerthread.h"
#include "shell/ui/windowhandle.h"
#include "shell/ui/windowhost.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFutureWatcher>

#include <utility>

ShutdownSequence::ShutdownSequence(Workers workers, const log4cplus::Logger& logger)
    : m_workers(std::move(workers))
    , m_logger(logger)
{
}

void ShutdownSequence::run()
{
    stopRunnerLoop();
    flushDatabaseRing();
    shutdownLoggingService();
    stopWebSocketServer();
    closeHostedWindows();
    disconnectWorkers();
    QThread::msleep(kSettleMs);
    stopReceiverThread();
    m_runnerEnded = waitForRunnerThread();
    stopElmBridge();
    destroyJobQueue();
    stopDatabaseWriter();
    waitForDatabaseWriter();
    destroyExtSources();
    destroyDataTables();
    deleteMcpServer();
    deleteReceiverAndRunner();
}

void ShutdownSequence::stopRunnerLoop()
{
    // A direct call: it sets the loop's stop flag and wakes its waits.
    if (m_workers.runner)
        m_workers.runner->stop();
}

void ShutdownSequence::flushDatabaseRing()
{
    // What the runner published up to its stop is stored; the drain ends here.
    if (m_workers.databaseWorker)
        m_workers.databaseWorker->flushRingBuffer();
}

void ShutdownSequence::shutdownLoggingService()
{
    // Sessions close their files with what the runner published up to its stop.
    if (m_workers.loggingService)
        m_workers.loggingService->shutdown(kLoggingStopMs);
}

void ShutdownSequence::stopWebSocketServer()
{
    // A server thread that does not end in time is left to the process exit with the server on it.
    if (m_workers.webSocketServer)
        m_workers.webSocketServer->stopAndEndThread(kWebSocketStopMs);
}

void ShutdownSequence::closeHostedWindows()
{
    if (m_workers.viewFactories)
        m_workers.viewFactories->uninstall();
    if (WindowHost* host = m_workers.windowHost) {
        // Views release their job leases as they go, so they must go while the queue still
        // exists. No event loop runs any more: closed frames and the views that follow their
        // frame are deleted here, and frames that refused to close are deleted directly.
        host->closeAllWindows();
        for (int round = 0; round < 3; ++round)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QList<WindowHandle*> handles = host->windows();
        for (WindowHandle* handle : handles) {
            if (QWidget* frame = handle->frame())
                delete frame;
        }
        for (int round = 0; round < 3; ++round)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Leases still held by widgets the window deletes later must not reach it.
    if (m_workers.jobQueue && m_workers.window)
        QObject::disconnect(m_workers.jobQueue, nullptr, m_workers.window, nullptr);
}

void ShutdownSequence::disconnectWorkers()
{
    if (m_workers.globalJobReceiver)
        m_workers.globalJobReceiver->disconnect();
    if (m_workers.runner)
        m_workers.runner->disconnect();
}

void ShutdownSequence::stopReceiverThread()
{
    // Its loop ends on quit, so the wait has no limit.
    if (m_workers.receiverThread) {
        m_workers.receiverThread->quit();
        m_workers.receiverThread->wait();
    }
}

bool ShutdownSequence::waitForRunnerThread()
{
    QPointer<QThread>& thread = m_workers.runnerThread;
    if (!thread)
        return true;
    thread->exit(0);
    int budget = kRunnerBudgetMs;
    while (thread && !thread->isFinished()) {
        KLOG_DEBUG(m_logger, "waiting for runnerThread to finish");
        QThread::msleep(kRunnerPollMs);
        budget -= kRunnerPollMs;
        if (budget < 0)
            break;
    }
    return !thread || thread->isFinished();
}

void ShutdownSequence::stopElmBridge()
{
    // Waits up to 5 s for the bridge's thread itself.
    ElmBridgeService::instance()->stop();
}

void ShutdownSequence::destroyJobQueue()
{
    if (!m_runnerEnded) {
        KLOG_WARN(m_logger,
                  "runner thread did not finish in %d ms; leaving the runner, the job queue and "
                  "the data tables to process exit",
                  kRunnerBudgetMs);
        return;
    }
    JobQueue::destroy();
    JobScheduler::destroyInstance();
}

void ShutdownSequence::stopDatabaseWriter()
{
    // After the queue is gone: the rows of the jobs that left it are closed by now, and stop()
    // closes or deletes those still open. A worker whose loop never ran does not wait.
    if (m_workers.databaseWorker)
        m_workers.databaseWorker->stop();
}

void ShutdownSequence::waitForDatabaseWriter()
{
    // The writer's loop ends once stopped, so the wait has no limit.
    if (m_workers.databaseWatcher) {
        KLOG_DEBUG(m_logger, "waiting for dbWorker to finish");
        m_workers.databaseWatcher->waitForFinished();
        KLOG_DEBUG(m_logger, "dbWorker finished");
    }
    delete m_workers.databaseWorker;
    m_workers.databaseWorker = nullptr;
}

void ShutdownSequence::destroyExtSources()
{
    // After the queue and the writer: the runners still publish until their threads end. A
    // manager that was never used is made and dropped at once.
    ExtSourceManager::instance();
    ExtSourceManager::destroy();
}

void ShutdownSequence::destroyDataTables()
{
    if (m_runnerEnded)
        destroyBuiltinDataTables();
}

void ShutdownSequence::deleteMcpServer()
{
    // Its tools call the scripting service, which reaches the runner: it goes first.
    delete m_workers.mcpServer;
    m_workers.mcpServer = nullptr;
}

void ShutdownSequence::deleteReceiverAndRunner()
{
    delete m_workers.globalJobReceiver;
    m_workers.globalJobReceiver = nullptr;
    // Script, MCP and phone threads may still be inside a gateway call onto the runner; the
    // gateway lets go of it and waits for them before the runner goes.
    if (m_runnerEnded && EdiabasGateway::setRunner(nullptr))
        delete m_workers.runner;
    m_workers.runner = nullptr;
}
