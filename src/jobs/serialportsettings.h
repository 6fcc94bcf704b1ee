#pragma once

#include <QSerialPort>
#include <QString>

// The settings of one serial port as the serial readers take them; a plain value.
struct SerialPortSettings
{
    QString name;
    int baudRate = 9600;
    QString stringBaudRate = QStringLiteral("9600");
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QString stringDataBits = QStringLiteral("8");
    QSerialPort::Parity parity = QSerialPort::EvenParity;
    QString stringParity = QStringLiteral("Even");
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    QString stringStopBits = QStringLiteral("1");
    QSerialPort::FlowControl flowControl = QSerialPort::NoFlowControl;
    QString stringFlowControl = QStringLiteral("None");
};
