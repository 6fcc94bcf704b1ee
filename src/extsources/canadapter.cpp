/*
 * Runs a serial CAN adapter from opening to closing in one blocking call, startLoop(). It sends
 * the set-up commands, then feeds received bytes to a line decoder, whose frames become jobs in
 * the shared result ring. stop() ends it from outside through an atomic flag, checked between
 * commands and between reads, and a wait condition that cuts the pause after a port error short.
 */
#include "extsources/canadapter.h"

#include "diagnostics/logformat.h"
#include "diagnostics/tracescope.h"
#include "extsources/canframe.h"
#include "extsources/canjobbuilder.h"
#include "extsources/canlinedecoder.h"
#include "extsources/canport.h"
#include "jobs/jobresultring.h"
#include "jobs/kovraglobaldata.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QSerialPort>

#include <utility>

namespace {

constexpr char kLoggerName[] = "can";
// The leading carriage return ends any partial line the adapter still holds, so that C is read as
// a command of its own.
constexpr char kCloseChannel[] = "\rC\r";
constexpr int kCloseWaitMs = 100;

struct InitCommand
{
    const char* text;
    int pauseMs; // a wait of at most this long for the bytes to leave; 0 for none
};

// Receive mask 0x07F on both buffers, filters for 0x0AA, 0x0CE and 0x1A0, then 500 kbit/s.
constexpr InitCommand kInitCommands[] = {
    { kCloseChannel, 0 }, { "Z1\r", 0 },    { "W2D00\r", 0 },   { "W200f\r", 0 },
    { "W21e0\r", 0 },     { "W2200\r", 0 }, { "W2300\r", 20 },  { "W0015\r", 0 },
    { "W0140\r", 0 },     { "W0200\r", 0 }, { "W0300\r", 20 },  { "W0419\r", 0 },
    { "W05c0\r", 0 },     { "W0600\r", 0 }, { "W0700\r", 20 },  { "W240f\r", 0 },
    { "W25e0\r", 0 },     { "W2600\r", 0 }, { "W2700\r", 20 },  { "W0815\r", 0 },
    { "W0940\r", 0 },     { "W0a00\r", 0 }, { "W0b00\r", 20 },  { "W1019\r", 0 },
    { "W11c0\r", 0 },     { "W1200\r", 0 }, { "W1300\r", 20 },  { "W1434\r", 0 },
    { "W1500\r", 0 },     { "W1600\r", 0 }, { "W1700\r", 20 },  { "W1834\r", 0 },
    { "W1900\r", 0 },     { "W1a00\r", 0 }, { "W1b00\r", 100 }, { "S6\r", 100 },
    { "O\r", 100 },
};

} // namespace

CANAdapter::CANAdapter(const QString& name, QObject* parent)
    : QObject(parent)
    , m_name(name)
    , m_logger(log4cplus::Logger::getInstance(kLoggerName))
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
}

CANAdapter::~CANAdapter() = default;

SerialPortSettings CANAdapter::serialSettings() const
{
    QMutexLocker lock(&m_mutex);
    return m_settings;
}

void CANAdapter::setSerialSettings(const SerialPortSettings& settings)
{
    QMutexLocker lock(&m_mutex);
    m_settings = settings;
}

// No lock guards m_clock, which the loop reads on its own thread.
void CANAdapter::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void CANAdapter::stop()
{
    // The flag is set under the mutex so that the wake-up cannot fall between the check and the
    // wait in pauseAfterPortError(). The flag is not cleared again, so a later startLoop() gives
    // up at its first command.
    QMutexLocker lock(&m_mutex);
    m_stopRequested.store(true);
    m_stopWake.wakeAll();
}

// The port is a local object, so it belongs to the thread that runs the loop. The error signal
// reports a failed open or a failed initialisation, but not an initialisation cut short by stop().
void CANAdapter::startLoop()
{
    KLOG_SCOPE(m_logger, "canadapter: startLoop");
    const QString portName = serialSettings().name;
    KLOG_DEBUG(m_logger, "canadapter: port %S", portName);
    QSerialPort port;
    if (!CANPort::open(port, portName)) {
        KLOG_WARN(m_logger, "canadapter: port %S open failed: %S", portName, port.errorString());
        emit error(QStringLiteral("port:") + portName + QStringLiteral(" not opened"));
        return;
    }
    if (initialise(port)) {
        // A stop during the initialisation wins: the loop below would otherwise never end.
        if (!m_stopRequested.load()) {
            m_connected.store(true);
            emit connected();
            readLoop(port);
        }
    } else if (!m_stopRequested.load()) {
        emit error(QStringLiteral("port:") + portName + QStringLiteral(" not initialised"));
    }
    m_connected.store(false);
    closeChannel(port);
}

// True means that the commands were handed to the port, not that the adapter accepted them: its
// answers are only logged. write() merely queues the bytes, and the pauses give them time to
// leave.
bool CANAdapter::initialise(QSerialPort& port)
{
    for (const InitCommand& command : kInitCommands) {
        if (m_stopRequested.load())
            return false;
        if (port.write(command.text) < 0) {
            KLOG_WARN(m_logger, "canadapter: writing %S failed: %S",
                      QByteArray(command.text).trimmed(), port.errorString());
            return false;
        }
        if (command.pauseMs > 0)
            port.waitForBytesWritten(command.pauseMs);
    }
    logAnswers(port);
    return true;
}

void CANAdapter::logAnswers(QSerialPort& port)
{
    // The adapter answers each command with a carriage return, or a bell when it refuses one.
    port.waitForReadyRead(0);
    const QByteArray answers = port.readAll();
    KLOG_DEBUG(m_logger, "canadapter: init read: %S", answers.toHex());
    port.readAll();
}

void CANAdapter::readLoop(QSerialPort& port)
{
    KLOG_DEBUG(m_logger, "start loop");
    // Declared before the decoder, whose callback refers to it, so it is destroyed after it. Each
    // run gets a new builder and with it a new time origin.
    CANJobBuilder builder(m_name);
    CANLineDecoder decoder([this, &builder](const CANFrame& frame) { publish(frame, builder); });
    while (!m_stopRequested.load()) {
        // Buffered bytes are checked first, because waitForReadyRead() waits for new data and
        // would leave them lying until more arrives.
        if (port.bytesAvailable() > 0 || port.waitForReadyRead(kReadWaitMs)) {
            decoder.feed(port.readAll());
            continue;
        }
        // A quiet bus ends the wait with a timeout, which is normal; other errors need the pause.
        const QSerialPort::SerialPortError portError = port.error();
        if (portError == QSerialPort::NoError || portError == QSerialPort::TimeoutError)
            KLOG_DEBUG(m_logger, "canadapter timeout in read");
        else
            pauseAfterPortError(port);
    }
    if (decoder.droppedLines() > 0 || decoder.overflows() > 0)
        KLOG_INFO(m_logger, "canadapter: %d lines dropped, %d over-long", decoder.droppedLines(),
                  decoder.overflows());
}

void CANAdapter::pauseAfterPortError(QSerialPort& port)
{
    // A port in error (the adapter unplugged) answers every wait at once: wait out the time, or
    // the loop spins and floods the log.
    if (!m_portErrorLogged) {
        m_portErrorLogged = true;
        KLOG_WARN(m_logger, "canadapter: port error %d (%S); still waiting for frames",
                  int(port.error()), port.errorString());
    }
    port.clearError();
    // The flag is checked under the mutex that stop() takes, so a stop either is seen here or
    // wakes the wait.
    QMutexLocker lock(&m_mutex);
    if (!m_stopRequested.load())
        m_stopWake.wait(&m_mutex, QDeadlineTimer(kReadWaitMs));
}

void CANAdapter::publish(const CANFrame& frame, CANJobBuilder& builder)
{
    // Taken before build(), which marks the builder as started. The host clock is needed only for
    // the first frame, to fix the time origin; build() ignores the 0 passed later.
    const bool first = !builder.started();
    JobPtr job = builder.build(frame, first ? m_clock() : 0);
    KLOG_DEBUG(m_logger, "usbTinTimeStampFromStart:ts:%llu", builder.deviceTime());
    if (first) {
        const int64_t start = builder.usbTinStart();
        KovraGlobalData* global = KovraGlobalData::instance();
        global->usbTinStartTime.store(start);
        KLOG_DEBUG(m_logger, "usbTinStart=%llu, diff to kovraStart:%llu", start,
                   start - global->startTime);
        emit usbTinStartTimeChanged(quint64(start));
    }
    KLOG_DEBUG(m_logger, "lastExecTime=%llu", job->endTime);
    // The job is moved away here, so the logging above has to come first.
    JobResultRing::instance()->publish(std::move(job), 0);
}

void CANAdapter::closeChannel(QSerialPort& port)
{
    // Also reached after a failed or stopped initialisation. The wait gives the close command up
    // to 100 ms to leave before the port shuts.
    if (!port.isOpen())
        return;
    port.write(kCloseChannel);
    port.waitForBytesWritten(kCloseWaitMs);
    port.flush();
    port.close();
}
