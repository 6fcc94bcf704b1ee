#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <log4cplus/logger.h>

#include <atomic>
#include <cstdint>

class ExtSourceDataHandler;
class QSerialPort;
struct SerialPortSettings;

// Bounds of a serial runner's reads and of its stop. The defaults are the program's; tests
// shorten the waits.
struct ExtRunnerLimits
{
    int waitMs = 500; // one wait for data
    int gatherWaitMs = 5; // one wait for bytes that follow a raw read
    // All gathering of one raw block: a device that streams without pause would otherwise never
    // let a gather wait come back empty, and the block would grow while stop() waits for ever.
    int gatherBudgetMs = 50;
    int maxBlockBytes = 4096;
    int maxLineBytes = 4096; // a partial line past this is dropped (a device at the wrong baud)
    int stopCheckMs = 100;
    int stopBudgetMs = 3000; // stop() gives a worker this long before it leaves it running
};

// The read loop of one serial runner and the state it shares with the runner's owner. run() is
// called on the runner's worker thread; the other calls may come from any thread. The runner
// holds it through a shared pointer, so a worker left running past the stop budget never touches
// a freed runner.
class ExtRunnerLoop
{
public:
    static constexpr int kOpenFailedTag = 349;

    ExtRunnerLoop(const QString& jobName, const ExtRunnerLimits& limits);

    // The handler is not owned. run() waits for it, so it may be set after the thread started.
    void setDataHandler(ExtSourceDataHandler* handler);
    void setReadLine(bool on) { m_readLine.store(on); }
    void requestStop();
    bool stopRequested() const { return m_stopRequested.load(); }
    const ExtRunnerLimits& limits() const { return m_limits; }

    // Opens the handler's port and hands every block or line to the handler until a stop is
    // requested; a port that does not open publishes one failure job and returns.
    void run();

private:
    ExtSourceDataHandler* waitForHandler();
    bool openPort(QSerialPort& port, const SerialPortSettings& settings);
    void publishOpenFailure(ExtSourceDataHandler& handler);
    void runPass(QSerialPort& port, ExtSourceDataHandler& handler);
    // False after a wait without data, which lasts the full wait even when the port fails.
    bool waitForData(QSerialPort& port);
    bool readLineBlock(QSerialPort& port, QByteArray& line);
    bool takeLineBytes(QSerialPort& port, QByteArray& line);
    bool readRawBlock(QSerialPort& port, QByteArray& block);
    void gather(QSerialPort& port, QByteArray& block);

    const QString m_jobName;
    const ExtRunnerLimits m_limits;
    log4cplus::Logger m_logger;
    QMutex m_handlerMutex;
    QWaitCondition m_handlerChanged; // also wakes a pause on a failed port at a stop
    std::atomic<ExtSourceDataHandler*> m_handler{ nullptr };
    std::atomic_bool m_readLine{ false };
    std::atomic_bool m_stopRequested{ false };
    // Worker thread only.
    QElapsedTimer m_runTimer;
    QByteArray m_partialLine; // survives from one pass to the next
    bool m_discardingLine = false; // until the carriage return that ends an over-long line
    uint64_t m_droppedLines = 0;
    bool m_portErrorLogged = false;
};
