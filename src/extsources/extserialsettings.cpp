/*
 * Builds a complete settings record for a given rate and transfers such a record to a port.
 */
#include "extsources/extserialsettings.h"

namespace ExtSerialSettings {

SerialPortSettings eightNoneOne(int baudRate)
{
    SerialPortSettings settings;
    // Each value has a text twin that must change with it: 921600 is stored as the number and as
    // "921600".
    settings.baudRate = baudRate;
    settings.stringBaudRate = QString::number(baudRate);
    settings.dataBits = QSerialPort::Data8;
    settings.stringDataBits = QStringLiteral("8");
    settings.parity = QSerialPort::NoParity;
    settings.stringParity = QStringLiteral("None");
    settings.stopBits = QSerialPort::OneStop;
    settings.stringStopBits = QStringLiteral("1");
    settings.flowControl = QSerialPort::NoFlowControl;
    settings.stringFlowControl = QStringLiteral("None");
    return settings;
}

void applyTo(QSerialPort& port, const SerialPortSettings& settings)
{
    // Only the typed values reach the port; the texts and the port name are not used here.
    port.setBaudRate(settings.baudRate, QSerialPort::AllDirections);
    port.setDataBits(settings.dataBits);
    port.setParity(settings.parity);
    port.setStopBits(settings.stopBits);
    port.setFlowControl(settings.flowControl);
    port.flush();
}

} // namespace ExtSerialSettings
