#include "extsources/canport.h"

#include "extsources/extserialsettings.h"

#include <QSerialPort>

namespace {
constexpr int kDrainWaitMs = 100;
}

namespace CANPort {

bool open(QSerialPort& port, const QString& name)
{
    port.close();
    port.setPortName(name);
    if (!port.open(QIODevice::ReadWrite))
        return false;
    port.clear(QSerialPort::AllDirections);
    port.flush();
    port.waitForBytesWritten(kDrainWaitMs);
    ExtSerialSettings::applyTo(port, ExtSerialSettings::eightNoneOne(kBaudRate));
    // A pseudo terminal or a bare USB bridge has no modem lines; that is no fault of the port.
    port.setRequestToSend(false);
    port.setDataTerminalReady(false);
    port.clearError();
    return true;
}

} // namespace CANPort
