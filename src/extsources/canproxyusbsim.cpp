/*
 * Plays a CAN adapter on a serial port: the loop waits for bytes, gathers them into one burst,
 * compares the burst with the known request and writes the prebuilt reply on a match. The port
 * name must be set before the loop starts; the stop and listening flags are atomic because other
 * threads use them while it runs.
 */
#include "extsources/canproxyusbsim.h"

#include "diagnostics/logformat.h"
#include "extsources/canport.h"

#include <QSerialPort>

namespace {

constexpr char kLoggerName[] = "can";
constexpr char kReplyFrame[] = "t6128";
constexpr int kWriteWaitMs = 100;
// A peer that sends without pause still gets its request compared, and memory stays bounded.
constexpr qsizetype kMaxGatherBytes = 4096;

constexpr unsigned char kReplyData[][8] = {
    { 0xF1, 0x10, 0x3C, 0x5A, 0x80, 0x00, 0x00, 0x07 },
    { 0xF1, 0x21, 0x80, 0x90, 0x00, 0x00, 0x05, 0x00 },
    { 0xF1, 0x22, 0x11, 0x57, 0x42, 0x20, 0x07, 0x10 },
    { 0xF1, 0x23, 0x17, 0x08, 0x08, 0x02, 0x30, 0x31 },
    { 0xF1, 0x24, 0x4D, 0x43, 0x03, 0x03, 0x01, 0x00 },
    { 0xF1, 0x25, 0x00, 0x00, 0x00, 0x00, 0x07, 0x79 },
    { 0xF1, 0x26, 0x79, 0x60, 0x30, 0x00, 0x97, 0x86 },
    { 0xF1, 0x27, 0x30, 0x30, 0x38, 0x39, 0x53, 0x46 },
    { 0xF1, 0x28, 0x30, 0x30, 0x30, 0x38, 0x39, 0x53 },
    { 0xF1, 0x29, 0x46, 0x30, 0x41, 0x31, 0x4D, 0x43 },
    { 0xF1, 0x2A, 0x42, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA },
};

} // namespace

CANProxyUsbSim::CANProxyUsbSim(QObject* parent)
    : QObject(parent)
    , m_logger(log4cplus::Logger::getInstance(kLoggerName))
{
}

// Each row becomes the frame head, its bytes in upper-case hex and a carriage return: the first
// gives t6128F1103C5A80000007, 22 bytes with its end, so eleven rows make 242.
QByteArray CANProxyUsbSim::reply()
{
    QByteArray out;
    for (const auto& data : kReplyData) {
        out += kReplyFrame;
        out += QByteArray(reinterpret_cast<const char*>(data), sizeof data).toHex().toUpper();
        out += '\r';
    }
    return out;
}

void CANProxyUsbSim::runLoop()
{
    // Created here so that the port belongs to the thread that blocks on it; it closes on return.
    QSerialPort port;
    if (!CANPort::open(port, m_portName)) {
        KLOG_WARN(m_logger, "canproxy: port %S open failed: %S", m_portName, port.errorString());
        return;
    }
    const QByteArray answer = reply();
    m_listening.store(true);
    while (waitForInput(port)) {
        const QByteArray request = gather(port);
        KLOG_DEBUG(m_logger, "canproxy: received %S", request.toHex());
        // The match is exact: a request with a carriage return behind it, or two run together,
        // gets no answer.
        if (request != kRequest)
            continue;
        port.write(answer);
        port.waitForBytesWritten(kWriteWaitMs);
    }
    m_listening.store(false);
}

bool CANProxyUsbSim::waitForInput(QSerialPort& port)
{
    while (!m_stopRequested.load()) {
        if (port.bytesAvailable() > 0 || port.waitForReadyRead(kWaitStepMs))
            return true;
        // A plain timeout goes round again to look at the stop flag; other errors end the loop.
        const QSerialPort::SerialPortError portError = port.error();
        if (portError != QSerialPort::NoError && portError != QSerialPort::TimeoutError) {
            KLOG_WARN(m_logger, "canproxy: port error %d (%S); stopping", int(portError),
                      port.errorString());
            return false;
        }
    }
    return false;
}

QByteArray CANProxyUsbSim::gather(QSerialPort& port)
{
    QByteArray bytes = port.readAll();
    while (!m_stopRequested.load() && bytes.size() < kMaxGatherBytes
           && port.waitForReadyRead(kGatherMs))
        bytes += port.readAll();
    return bytes;
}
