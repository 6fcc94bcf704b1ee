/*
 * Turns bytes from a serial port or an LM-2 on USB into whole packets and emits them with their
 * timing. start() opens the source chosen by setIsUSB(); from then on either the port's readyRead
 * or the poll timer feeds the one assembler, and completed packets go out through emitPacket().
 * Choose the source before start() and keep it until stop(), which closes whichever source the
 * flag names at that moment. The time of the last packet outlives a stop, so the first interval
 * after a restart spans the pause.
 */
#include "extsources/innovatestreamhandler.h"

#include "diagnostics/logformat.h"
#include "extsources/extserialsettings.h"
#include "extsources/lm2receivering.h"
#include "extsources/lm2usbdevice.h"

#include <QDateTime>
#include <QMetaType>
#include <QTimer>

#include <optional>

namespace {
constexpr char kLoggerName[] = "innovatestream";
constexpr int kDefaultBaudRate = 19200;
} // namespace

InnovateStreamHandler::InnovateStreamHandler(QObject* parent, Lm2UsbDevice* usbDevice)
    : QObject(parent)
    , logger(log4cplus::Logger::getInstance(kLoggerName))
    , m_usb(usbDevice ? usbDevice : &Lm2UsbDevice::instance())
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    // Queued connections need the type registered to carry a packet as a signal argument.
    qRegisterMetaType<InnovateMTSPacket>("InnovateMTSPacket");
    m_assembler.reset();
    connect(&m_port, &QSerialPort::readyRead, this, &InnovateStreamHandler::onReadyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &InnovateStreamHandler::onError);
    KLOG_DEBUG(logger, "InnovateStreamReader()");
    setupDefaultComSettings();
}

InnovateStreamHandler::~InnovateStreamHandler()
{
    // The LM-2 is by default shared by the whole process, so a handler that did not open it must
    // not close it. The serial port closes itself when the member is destroyed.
    if (m_usbOpened)
        stop();
}

void InnovateStreamHandler::setIsUSB(bool usb)
{
    if (usb) {
        KLOG_DEBUG(logger, "InnovateStreamReader: setIsUsb TRUE");
        // One timer serves every switch to USB, so stop() always stops the one that runs.
        if (!m_usbTimer) {
            m_usbTimer = new QTimer(this);
            m_usbTimer->setInterval(kUsbPollMs);
            connect(m_usbTimer, &QTimer::timeout, this, &InnovateStreamHandler::usbReadEvent);
        }
    } else {
        KLOG_DEBUG(logger, "InnovateStreamReader: setIsUsb FALSE");
    }
    m_isUSB = usb;
}

void InnovateStreamHandler::setPortName(const QString& name)
{
    KLOG_DEBUG(logger, "InnovateStreamReader: setPortname:%S", name);
    m_settings.name = name;
}

void InnovateStreamHandler::setupDefaultComSettings()
{
    // Replaces all the settings, the name included, so a call after setPortName() drops the chosen
    // port.
    m_settings = ExtSerialSettings::eightNoneOne(kDefaultBaudRate);
    m_settings.name = m_defaultPortName;
}

void InnovateStreamHandler::start()
{
    if (!open()) {
        KLOG_WARN(logger, "InnovateStreamReader: open port failed");
        emit error(m_isUSB ? QStringLiteral("open USB failed")
                           : QStringLiteral("open com port failed"));
        return;
    }
    KLOG_INFO(logger, "InnovateStreamReader: open port ok");
}

bool InnovateStreamHandler::open()
{
    m_port.setPortName(m_settings.name);
    if (m_isUSB) {
        // On 0 neither m_usbOpened nor the timer is touched, so a failed second start leaves a
        // running poll as it was.
        const int opened = m_usb->open();
        KLOG_DEBUG(logger, "InnovateStreamReader: open USB port %d", opened);
        if (opened == 0)
            return false; // a second start keeps what the first opened
        m_usbOpened = true;
        // Never null here: m_isUSB becomes true only in setIsUSB(), which makes the timer first.
        m_usbTimer->start();
        return true;
    }
    // Opened for writing too, since write() sends queries over the same port.
    if (!m_port.open(QIODevice::ReadWrite)) {
        KLOG_DEBUG(logger, "InnovateStreamReader: %S: %S", m_settings.name, m_port.errorString());
        return false;
    }
    ExtSerialSettings::applyTo(m_port, m_settings);
    return true;
}

void InnovateStreamHandler::stop()
{
    if (m_isUSB) {
        if (m_usbTimer)
            m_usbTimer->stop();
        m_usb->close();
        m_usbOpened = false;
    } else {
        m_port.close();
    }
}

void InnovateStreamHandler::write(const QByteArray& data)
{
    KLOG_DEBUG(logger, "InnovateStreamReader: write:%S", data.toHex());
    if (m_isUSB) {
        m_usb->write(int(data.size()), data.constData());
        return;
    }
    if (m_port.isOpen())
        m_port.write(data);
}

void InnovateStreamHandler::usbReadEvent()
{
    // With 20 ticks a second and 512 bytes at most in each, up to 10240 bytes a second are taken.
    // What arrives faster stays in the ring until that is full.
    KLOG_DEBUG(logger, "InnovateStreamReader: usbReadEvent");
    // A packet begun in this tick is finished in a later one. At most one ring's worth per tick,
    // so a device that keeps sending cannot hold the GUI thread.
    for (int taken = 0; taken < Lm2ReceiveRing::kSize && m_usb->bytesAvailable(); ++taken) {
        const std::optional<uint8_t> byte = m_usb->readByte();
        if (!byte)
            break;
        KLOG_DEBUG(logger, "InnovateStreamReader: read: 0x%x", *byte);
        if (m_assembler.feed(*byte))
            emitPacket(m_assembler.packet());
    }
    noteDamagedPackets();
}

void InnovateStreamHandler::onReadyRead()
{
    const QByteArray bytes = m_port.readAll();
    KLOG_DEBUG(logger, "InnovateStreamReader: read:%S", bytes.toHex());
    // One read can end inside a packet or complete several; the callback runs once for each
    // completed one.
    m_assembler.feed(bytes, [this](const InnovateMTSPacket& packet) { emitPacket(packet); });
    noteDamagedPackets();
}

void InnovateStreamHandler::emitPacket(const InnovateMTSPacket& assembled)
{
    KLOG_DEBUG(logger, "InnovateStreamReader: full MTS Packet read");
    const int64_t now = m_clock();
    InnovateMTSPacket packet = assembled;
    packet.previousTime = m_previousTime;
    // With packets at 1000 and 1082 ms, the first carries previousTime 0 and interval 0, the
    // second 1000 and 82. A separate flag marks the first packet, so a clock that starts at 0
    // works too.
    packet.interval = m_havePrevious ? now - m_previousTime : 0;
    KLOG_DEBUG(logger, "---start emit");
    emit MTSPacketRead(packet);
    KLOG_DEBUG(logger, "---finish emit");
    // Uses the time taken before the emit, so slow slots do not shorten the next interval.
    m_previousTime = now;
    m_havePrevious = true;
}

void InnovateStreamHandler::noteDamagedPackets()
{
    // One warning per handler: the flag is not cleared by stop(), so a restart does not log again.
    if (m_damageLogged || m_assembler.damagedPackets() == 0)
        return;
    m_damageLogged = true;
    KLOG_WARN(logger,
              "InnovateStreamReader: a damaged packet was dropped (expected once when joining a "
              "running stream); further ones are only counted");
}

void InnovateStreamHandler::onError(QSerialPort::SerialPortError error)
{
    // QSerialPort also signals NoError, when it clears its error state on opening, so that value
    // is not worth a warning.
    if (error == QSerialPort::NoError)
        KLOG_DEBUG(logger, "InnovateStreamReader: onError:%d", int(error));
    else
        KLOG_WARN(logger, "InnovateStreamReader: onError:%d", int(error));
}

void InnovateStreamHandler::logMSTPacket(InnovateMTSPacket* packet)
{
    if (!packet)
        return;
    const InnovateMTSPacket& assembled = m_assembler.packet();
    // Copied field by field, because assigning the whole struct would overwrite the caller's times
    // and reply bytes.
    packet->afrMultiplier = assembled.afrMultiplier;
    packet->legacyValue = assembled.legacyValue;
    packet->channelCount = assembled.channelCount;
    packet->channels = assembled.channels;
    packet->replyLength = assembled.replyLength;
    packet->replyType = assembled.replyType;
}
