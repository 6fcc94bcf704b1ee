#pragma once

#include <QPointer>
#include <QThread>

#include <log4cplus/logger.h>

class DatabaseWorker;
class GlobalJobReceiver;
class JobQueue;
class LoggingService;
class McpServer;
class QObject;
class QRunnerThread;
class ViewFactories;
class WebSocketServer;
class WindowHost;
template<typename T> class QFutureWatcher;

// The main window's ordered shutdown. It runs from the window's destructor, after the event
// loop has returned: no queued signal arrives any more, so every stop is a direct call or a
// bounded wait. run() states the steps in their order; a new worker adds its pointer to Workers
// and its step at its place in run(). GUI thread.
class ShutdownSequence
{
public:
    // Lets calls already inside the workers land before their threads are ended.
    static constexpr int kSettleMs = 500;
    static constexpr int kRunnerBudgetMs = 2000;
    static constexpr int kRunnerPollMs = 100;
    static constexpr int kWebSocketStopMs = 5000;
    static constexpr int kLoggingStopMs = 5000;

    // What the main window started; null for what it did not.
    struct Workers
    {
        QObject* window = nullptr; // cut from the job queue's signals
        WindowHost* windowHost = nullptr;
        ViewFactories* viewFactories = nullptr;
        JobQueue* jobQueue = nullptr;
        GlobalJobReceiver* globalJobReceiver = nullptr; // deleted here
        QPointer<QThread> receiverThread;
        QRunnerThread* runner = nullptr; // deleted here once its thread has ended
        QPointer<QThread> runnerThread;
        QFutureWatcher<void>* databaseWatcher = nullptr;
        DatabaseWorker* databaseWorker = nullptr; // deleted here once its loop has returned
        LoggingService* loggingService = nullptr; // shut down here, not deleted
        WebSocketServer* webSocketServer = nullptr; // stopped with its thread, or left to exit
        McpServer* mcpServer = nullptr; // deleted here, before the runner
    };

    ShutdownSequence(Workers workers, const log4cplus::Logger& logger);

    // Runs every step once, in order.
    void run();
    // False when the runner thread outlived its budget: the runner, the job queue and the data
    // tables were then left to process exit, as freeing them would crash the runner.
    bool runnerEnded() const { return m_runnerEnded; }

private:
    void stopRunnerLoop();
    void flushDatabaseRing();
    void shutdownLoggingService();
    void stopWebSocketServer();
    void closeHostedWindows();
    void disconnectWorkers();
    void stopReceiverThread();
    bool waitForRunnerThread();
    void stopElmBridge();
    void destroyJobQueue();
    void stopDatabaseWriter();
    void waitForDatabaseWriter();
    void destroyExtSources();
    void destroyDataTables();
    void deleteMcpServer();
    void deleteReceiverAndRunner();

    Workers m_workers;
    log4cplus::Logger m_logger;
    bool m_runnerEnded = false;
};
