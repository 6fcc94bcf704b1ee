/*
 * Runs the request-and-answer exchange with the controller as a state machine driven by two
 * events, the port's readyRead and the end of a pause. start() opens the port and sends the first
 * start-up byte; a chunk that arrives then goes through onReadyRead() and feed() to the handler of
 * the current state. The handlers pass answers on, collect frame bytes and send the next request.
 * The pause timer is the gate between requests: while it runs, bytes stay in the port until
 * onPauseEnded() picks them up.
 */
#include "extsources/q14point7reader.h"

#include "diagnostics/logformat.h"
#include "diagnostics/tracescope.h"
#include "extsources/extserialsettings.h"
#include "extsources/extsourcesettings.h"

#include <algorithm>
#include <utility>

namespace {
constexpr char kLoggerName[] = "qextrunnerthread";
constexpr int kBaudRate = 14400;
constexpr char kOpenFailed[] = "open port failed";
} // namespace

Q14Point7Reader::Q14Point7Reader(QObject* parent)
    : QObject(parent)
    , logger(log4cplus::Logger::getInstance(kLoggerName))
    , dataPause(ExtSourceSettings::kDefaultPauseDataMs)
{
    setupDefaultComSettings();
    // A single-shot timer is inactive by the time its slot runs, so onPauseEnded() gets past the
    // isActive() check in onReadyRead(). A repeating one would be turned away there.
    pauseTimer.setSingleShot(true);
    pauseTimer.setTimerType(Qt::PreciseTimer);
    connect(&pauseTimer, &QTimer::timeout, this, &Q14Point7Reader::onPauseEnded);
    connect(&port, &QSerialPort::readyRead, this, &Q14Point7Reader::onReadyRead);
    connect(&port, &QSerialPort::errorOccurred, this, &Q14Point7Reader::onError);
}

Q14Point7Reader::~Q14Point7Reader() = default;

void Q14Point7Reader::setPortName(const QString& name)
{
    KLOG_DEBUG(logger, "Q14Point7Reader: setPortname:%S", name);
    portSettings.name = name;
}

void Q14Point7Reader::setDataPause(int ms)
{
    // A timer with a negative interval never fires, and the reader would wait for ever.
    dataPause = std::max(0, ms);
}

void Q14Point7Reader::setupDefaultComSettings()
{
    portSettings = ExtSerialSettings::eightNoneOne(kBaudRate);
    portSettings.name = defaultPortName;
}

void Q14Point7Reader::start()
{
    KLOG_SCOPE(logger, "start");
    KLOG_DEBUG(logger, "Q14Point7Reader: start pressed");
    // A pause left from an earlier run would hold back the first answer of this one, so it ends
    // before the port is reopened.
    pauseTimer.stop();
    if (port.isOpen())
        port.close();
    readBuffer.clear();
    if (!open()) {
        KLOG_DEBUG(logger, "Q14Point7Reader: open port failed");
        KLOG_WARN(logger, "Q14Point7Reader: cannot open %S: %S", portSettings.name,
                  port.errorString());
        emit error(QString::fromLatin1(kOpenFailed));
        return;
    }
    write(QString(QChar(kFirstStartupByte)));
    readState = ReadState::AwaitingFirstAnswer;
}

void Q14Point7Reader::stop()
{
    KLOG_DEBUG(logger, "Q14Point7Reader: stop");
    pauseTimer.stop();
    port.close();
}

bool Q14Point7Reader::open()
{
    port.setPortName(portSettings.name);
    if (!port.open(QIODevice::ReadWrite))
        return false;
    KLOG_DEBUG(logger, "Q14Point7Reader: open port OK");
    applyLineSettings();
    port.flush();
    KLOG_DEBUG(logger, "Q14Point7Reader: open port ok");
    return true;
}

void Q14Point7Reader::applyLineSettings()
{
    // Only after the open: before it the port keeps the values but the device never gets them.
    const bool applied = port.setBaudRate(portSettings.baudRate, QSerialPort::AllDirections)
        && port.setDataBits(portSettings.dataBits) && port.setParity(portSettings.parity)
        && port.setStopBits(portSettings.stopBits) && port.setFlowControl(portSettings.flowControl);
    // The chain stops at the first setter that fails, so the settings after it are not sent and
    // errorString() is about that one.
    if (!applied)
        KLOG_WARN(logger, "Q14Point7Reader: %S does not take %d baud 8N1: %S", portSettings.name,
                  portSettings.baudRate, port.errorString());
}

void Q14Point7Reader::onError(QSerialPort::SerialPortError error)
{
    KLOG_DEBUG(logger, "Q14Point7Reader: onError:%d", int(error));
}

void Q14Point7Reader::write(const QString& data)
{
    // The request bytes 1, 4 and 7 are ASCII, so each stays one byte through QString and the local
    // encoding; a value above 127 might not.
    const QByteArray bytes = data.toLocal8Bit();
    KLOG_DEBUG(logger, "Q14Point7Reader: write:%S", bytes.toHex());
    if (!port.isOpen())
        return; // stopped from a dataRead receiver
    if (port.write(bytes) != bytes.size())
        KLOG_WARN(logger, "Q14Point7Reader: write to %S failed: %S", portSettings.name,
                  port.errorString());
}

void Q14Point7Reader::onReadyRead()
{
    KLOG_DEBUG(logger, "Q14Point7Reader: readyRead,state=%d", int(readState));
    // Before a start the bytes stay in the port; during a pause they wait for its end.
    if (readState == ReadState::NotStarted || pauseTimer.isActive())
        return;
    const QByteArray chunk = port.readAll();
    if (!chunk.isEmpty())
        feed(chunk);
}

// QSerialPort signals readyRead for new data only. Without this look at the port, an answer that
// came wholly within the pause would lie there, no further request would go out, and the exchange
// would stand still.
void Q14Point7Reader::onPauseEnded()
{
    // What came during the pause raised no readyRead of its own that was handled.
    if (port.isOpen() && port.bytesAvailable() > 0)
        onReadyRead();
}

void Q14Point7Reader::feed(const QByteArray& chunk)
{
    switch (readState) {
    case ReadState::AwaitingFirstAnswer:
        onFirstAnswer(chunk);
        break;
    case ReadState::AwaitingSecondAnswer:
        onSecondAnswer(chunk);
        break;
    case ReadState::ReadingFrames:
        onFrameBytes(chunk);
        break;
    case ReadState::NotStarted:
        break;
    }
}

void Q14Point7Reader::onFirstAnswer(const QByteArray& chunk)
{
    // Whatever comes is the answer; the controller's start-up bytes are not checked.
    emit dataRead(chunk);
    KLOG_DEBUG(logger, "Q14Point7Reader: read:%S", chunk.toHex());
    readState = ReadState::AwaitingSecondAnswer;
    requestAndPause(kSecondStartupByte, kStartupPauseMs);
}

void Q14Point7Reader::onSecondAnswer(const QByteArray& chunk)
{
    emit dataRead(chunk);
    KLOG_DEBUG(logger, "Q14Point7Reader: read:%S", chunk.toHex());
    readState = ReadState::ReadingFrames;
    requestAndPause(kDataRequestByte, kStartupPauseMs);
}

// Chunks are gathered until at least 21 bytes are there: 8, 8 and 5 make one message. With 15 and
// then 10 the message has 25 bytes and goes out whole, so the next frame starts with an empty
// buffer instead of four leftover bytes.
void Q14Point7Reader::onFrameBytes(const QByteArray& chunk)
{
    KLOG_DEBUG(logger, "Q14Point7Reader: read:%S", chunk.toHex());
    readBuffer.append(chunk);
    KLOG_DEBUG(logger, "Q14Point7Reader: readBuf len:%d", readBuffer.size());
    if (readBuffer.size() >= kFrameBytes) {
        // All of it, also past one frame: the decoder tells frames by their length.
        const QByteArray message = std::exchange(readBuffer, QByteArray());
        emit dataRead(message);
        KLOG_DEBUG(logger, "Q14Point7Reader: message emitted,readbuf len:%d", message.size());
        requestAndPause(kDataRequestByte, dataPause);
    }
    KLOG_DEBUG(logger, "Q14Point7Reader: sleep:%d", dataPause);
}

void Q14Point7Reader::requestAndPause(char byte, int pauseMs)
{
    write(QString(QChar(byte)));
    // A receiver may have called stop() during the emit; starting the timer then would make
    // isPausing() true on a closed port.
    if (port.isOpen())
        pauseTimer.start(pauseMs);
}
