/*
 * Runs a serial source on a worker thread: it waits for a handler, opens the port that handler
 * names, then repeats passes that read one line or raw block, let the handler decode it and
 * publish the finished job. Owner and worker share the handler pointer, the read mode and the stop
 * flag; one mutex and condition wake the worker both from its wait for a handler and from its
 * pause on a failed port. Partial-line state belongs to the worker and carries over between
 * passes.
 */
#include "extsources/extrunnerloop.h"

#include "diagnostics/logformat.h"
#include "diagnostics/tracescope.h"
#include "extsources/extserialsettings.h"
#include "extsources/extsourcedatahandler.h"
#include "jobs/jobresultring.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QSerialPort>

#include <algorithm>
#include <utility>

namespace {
constexpr char kLoggerName[] = "qextrunnerthread";
constexpr char kOpenFailedText[] = "failed to open port";
constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
} // namespace

ExtRunnerLoop::ExtRunnerLoop(const QString& jobName, const ExtRunnerLimits& limits)
    : m_jobName(jobName)
    , m_limits(limits)
    , m_logger(log4cplus::Logger::getInstance(kLoggerName))
{
}

void ExtRunnerLoop::setDataHandler(ExtSourceDataHandler* handler)
{
    QMutexLocker lock(&m_handlerMutex);
    m_handler.store(handler, std::memory_order_release);
    m_handlerChanged.wakeAll();
}

void ExtRunnerLoop::requestStop()
{
    // The flag changes under the mutex so that a worker that has just checked it and is about to
    // sleep can't miss the wake-up.
    QMutexLocker lock(&m_handlerMutex);
    m_stopRequested.store(true);
    m_handlerChanged.wakeAll();
}

ExtSourceDataHandler* ExtRunnerLoop::waitForHandler()
{
    QMutexLocker lock(&m_handlerMutex);
    // Looping rechecks both conditions after each wake-up, spurious ones included. The stop is
    // tested first, so it wins over a handler that is already set.
    for (;;) {
        if (m_stopRequested.load())
            return nullptr;
        if (ExtSourceDataHandler* handler = m_handler.load(std::memory_order_acquire))
            return handler;
        m_handlerChanged.wait(&m_handlerMutex);
    }
}

void ExtRunnerLoop::run()
{
    KLOG_SCOPE(m_logger, "EXtRunnerThread runLoop()");
    ExtSourceDataHandler* handler = waitForHandler();
    if (!handler)
        return;
    // Settings and handler are taken once: changing either later does not affect a running loop,
    // and the handler must outlive it.
    const SerialPortSettings settings = handler->serialSettings();
    QSerialPort port;
    if (!openPort(port, settings)) {
        publishOpenFailure(*handler);
        return;
    }
    while (!m_stopRequested.load())
        runPass(port, *handler);
    if (m_droppedLines > 0)
        KLOG_WARN(m_logger, "%S: %d over-long lines dropped", m_jobName, m_droppedLines);
}

bool ExtRunnerLoop::openPort(QSerialPort& port, const SerialPortSettings& settings)
{
    port.setPortName(settings.name);
    if (!port.open(QIODevice::ReadWrite)) {
        KLOG_DEBUG(m_logger, "open port failed");
        KLOG_WARN(m_logger, "%S: cannot open %S: %S", m_jobName, settings.name, port.errorString());
        return false;
    }
    KLOG_DEBUG(m_logger, "open port OK");
    ExtSerialSettings::applyTo(port, settings);
    return true;
}

void ExtRunnerLoop::publishOpenFailure(ExtSourceDataHandler& handler)
{
    CJob job;
    QByteArray empty;
    bool ready = false;
    handler.onDataReceived(empty, job, ready);
    // Set after the handler has filled in the job's identity, so the handler can't overwrite the
    // failure text.
    job.errorText = kOpenFailedText;
    JobResultRing::instance()->publish(JobPtr::create(std::move(job)), kOpenFailedTag);
}

void ExtRunnerLoop::runPass(QSerialPort& port, ExtSourceDataHandler& handler)
{
    CJob job;
    // Started before the read, so a job's duration includes the time spent waiting for its data.
    m_runTimer.restart();
    QByteArray block;
    // The mode is read once a pass; a switch made while a line is being awaited takes effect after
    // that line.
    const bool haveBlock
        = m_readLine.load() ? readLineBlock(port, block) : readRawBlock(port, block);
    if (!haveBlock)
        return;
    bool ready = false;
    handler.onDataReceived(block, job, ready);
    // An unfinished job is discarded and the next pass starts with an empty one, so a handler that
    // needs several blocks must keep its own state.
    if (!ready)
        return;
    job.duration = m_runTimer.elapsed();
    KLOG_DEBUG(m_logger, "job ready, run time: %lld ms", job.duration);
    JobResultRing::instance()->publish(JobPtr::create(std::move(job)), 0);
}

bool ExtRunnerLoop::waitForData(QSerialPort& port)
{
    // Bytes after a carriage return, or past a capped block, are already in the port's buffer.
    if (port.bytesAvailable() > 0)
        return true;
    QElapsedTimer waited;
    waited.start();
    if (port.waitForReadyRead(m_limits.waitMs))
        return true;
    const QSerialPort::SerialPortError error = port.error();
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError)
        return false;
    // A port in error (the device unplugged) answers every wait at once: wait out the time, or
    // the loop spins and floods the log.
    if (!m_portErrorLogged) {
        m_portErrorLogged = true;
        KLOG_WARN(m_logger, "%S: port error %d (%S); still waiting for data", m_jobName, int(error),
                  port.errorString());
    }
    port.clearError();
    // With a 500 ms wait that failed after 3 ms, 497 ms are left. Pausing on the condition instead
    // of sleeping lets requestStop() cut this short.
    const qint64 left = m_limits.waitMs - waited.elapsed();
    QMutexLocker lock(&m_handlerMutex);
    if (left > 0 && !m_stopRequested.load())
        m_handlerChanged.wait(&m_handlerMutex, QDeadlineTimer(left));
    return false;
}

bool ExtRunnerLoop::readLineBlock(QSerialPort& port, QByteArray& line)
{
    while (!m_stopRequested.load()) {
        KLOG_DEBUG(m_logger, "readLine: waiting for data");
        // A timeout is not reported in line mode; the loop goes on until a line is complete or a
        // stop is requested.
        if (!waitForData(port))
            continue;
        KLOG_DEBUG(m_logger, "readLine: bytes available: %d", port.bytesAvailable());
        if (takeLineBytes(port, line)) {
            KLOG_DEBUG(m_logger, "readLine: ready, data: '%S'", line.toHex());
            return true;
        }
    }
    return false;
}

// Takes bytes up to one carriage return and leaves the rest in the port. From "AB\r\nCD\r" the
// first call yields "AB"; the next skips the line feed and yields "CD". Without a carriage return
// the bytes stay in m_partialLine and the result is false.
bool ExtRunnerLoop::takeLineBytes(QSerialPort& port, QByteArray& line)
{
    while (port.bytesAvailable() > 0) {
        char byte = 0;
        if (!port.getChar(&byte)) {
            KLOG_WARN(m_logger, "readLine: read(1) returned empty");
            return false;
        }
        KLOG_DEBUG(m_logger, "readLine: read byte: 0x%02X", static_cast<unsigned char>(byte));
        if (byte == kCarriageReturn) {
            // The rest of an over-long line is no reading of its own.
            if (std::exchange(m_discardingLine, false))
                continue;
            // The exchange also empties the partial line for the next one. A carriage return with
            // nothing before it yields an empty line, which still reaches the handler.
            line = std::exchange(m_partialLine, QByteArray());
            return true;
        }
        if (byte == kLineFeed || m_discardingLine)
            continue;
        m_partialLine.append(byte);
        // Tested after the append: at the default limit a line of 4096 bytes passes and byte 4097
        // drops it.
        if (m_partialLine.size() > m_limits.maxLineBytes) {
            if (m_droppedLines++ == 0)
                KLOG_WARN(m_logger,
                          "%S: no carriage return within %d bytes (wrong baud rate?); dropping "
                          "the line, further drops are only counted",
                          m_jobName, m_limits.maxLineBytes);
            m_partialLine.clear();
            m_discardingLine = true;
        }
    }
    return false;
}

bool ExtRunnerLoop::readRawBlock(QSerialPort& port, QByteArray& block)
{
    KLOG_DEBUG(m_logger, "QExtRunner loop...");
    KLOG_DEBUG(m_logger, "waitForReadyRead 1");
    if (!waitForData(port)) {
        KLOG_INFO(m_logger, "waitForReadyRead timeout");
        return false;
    }
    KLOG_DEBUG(m_logger, "waitForReadyRead 2");
    KLOG_DEBUG(m_logger, "before readll");
    // Anything past the cap stays in the port's buffer for the next pass.
    block = port.read(m_limits.maxBlockBytes);
    KLOG_DEBUG(m_logger, "after readall");
    KLOG_DEBUG(m_logger, "readAll %d bytes:'%S'", block.size(), block.toHex());
    KLOG_DEBUG(m_logger, "available %d", port.bytesAvailable());
    gather(port, block);
    KLOG_DEBUG(m_logger, "read %d bytes:'%S'", block.size(), block.toHex());
    return true;
}

// Joins pieces of one message that arrive apart. It ends on a quiet gap, a full block, a spent
// budget or a stop.
void ExtRunnerLoop::gather(QSerialPort& port, QByteArray& block)
{
    QElapsedTimer gathering;
    gathering.start();
    while (!m_stopRequested.load() && block.size() < m_limits.maxBlockBytes) {
        const qint64 left = m_limits.gatherBudgetMs - gathering.elapsed();
        if (left <= 0)
            break;
        // The wait never outlasts the budget: 48 ms into 50, it is 2 ms instead of 5.
        if (port.bytesAvailable() <= 0
            && !port.waitForReadyRead(int(std::min<qint64>(m_limits.gatherWaitMs, left))))
            break;
        block += port.read(m_limits.maxBlockBytes - block.size());
    }
}
