#pragma once

#include "jobs/serialportsettings.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

#include <log4cplus/logger.h>

// Opens a TechEdge WBo2 controller's serial port and reads it through the port's ready-read
// notification. The controller's frames are not decoded: every received byte is logged and goes
// no further, so dataRead and onPacketRead stay silent. GUI thread.
class TechEdgeWBo2StreamHandler : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultBaudRate = 19200;

    explicit TechEdgeWBo2StreamHandler(QObject* parent = nullptr);

    SerialPortSettings serialSettings() const { return portSettings; }
    void setSerialSettings(const SerialPortSettings& settings) { portSettings = settings; }
    bool isOpen() const { return port.isOpen(); }

signals:
    void dataRead(QByteArray data);
    void error(QString text);
    void onPacketRead(QByteArray packet);

public slots:
    // Opens the port; a port that does not open emits error("open port failed").
    void start();
    void stop();
    void write(QByteArray& bytes);
    void onReadyRead();
    void setupDefaultComSettings();
    bool open();
    void onError(QSerialPort::SerialPortError code);

private:
    QSerialPort port;
    log4cplus::Logger logger;
    QString defaultPortName;
    SerialPortSettings portSettings;
};
