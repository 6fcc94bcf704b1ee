#pragma once

#include "extsources/innovatemtsassembler.h"
#include "extsources/innovatemtspacket.h"
#include "jobs/serialportsettings.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

#include <log4cplus/logger.h>

#include <cstdint>
#include <functional>

class Lm2UsbDevice;
class QTimer;

// Reads the byte stream of an Innovate MTS chain, from a serial port or from an LM-2 on USB, and
// emits every packet it completes; it also writes query bytes to the device. Lives on the GUI
// thread: the port's signals, the USB poll timer and every slot run there.
class InnovateStreamHandler : public QObject
{
    Q_OBJECT
public:
    static constexpr int kUsbPollMs = 50;
    // Milliseconds since the epoch.
    using Clock = std::function<int64_t()>;

    // The LM-2 is the process's one unless another is given; it must outlive the handler.
    explicit InnovateStreamHandler(QObject* parent = nullptr, Lm2UsbDevice* usbDevice = nullptr);
    // Closes an LM-2 this handler opened, so the device is free for the next user.
    ~InnovateStreamHandler() override;

    // Before start(): read the LM-2 on USB instead of the serial port.
    void setIsUSB(bool usb);
    bool isUSB() const { return m_isUSB; }
    void setPortName(const QString& name);
    SerialPortSettings serialSettings() const { return m_settings; }
    void setSerialSettings(const SerialPortSettings& settings) { m_settings = settings; }
    void setClock(Clock clock) { m_clock = std::move(clock); }
    const InnovateMTSAssembler& assembler() const { return m_assembler; }

signals:
    // For listeners such as the tester window; the handler itself never emits it.
    void dataRead(QByteArray arr);
    void error(QString msg);
    void MTSPacketRead(InnovateMTSPacket packet);

public slots:
    void start();
    void stop();
    void write(const QByteArray& data);
    // The USB poll tick: takes only the bytes already received, so it never waits.
    void usbReadEvent();
    void onReadyRead();
    void setupDefaultComSettings();
    bool open();
    void onError(QSerialPort::SerialPortError error);
    // Copies the packet fields assembled so far, neither the reply bytes nor the times.
    void logMSTPacket(InnovateMTSPacket* packet);

private:
    void emitPacket(const InnovateMTSPacket& assembled);
    void noteDamagedPackets();

    QSerialPort m_port;
    log4cplus::Logger logger;
    const QString m_defaultPortName;
    SerialPortSettings m_settings;
    InnovateMTSAssembler m_assembler;
    Lm2UsbDevice* m_usb;
    bool m_isUSB = false;
    bool m_usbOpened = false;
    QTimer* m_usbTimer = nullptr;
    Clock m_clock;
    int64_t m_previousTime = 0;
    bool m_havePrevious = false;
    bool m_damageLogged = false;
};
