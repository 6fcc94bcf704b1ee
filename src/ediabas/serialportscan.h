#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>

// Scans the serial ports and scores how much each looks like a USB OBD cable, so the caller can
// pick one without asking when the choice is clear. Stateless; the scan blocks its caller.
// Logs to "portpicker".
namespace SerialPortScan {

struct PortInfo
{
    QString portName;
    QString description;
    QString manufacturer;
    QString serialNumber;
    quint16 vendorId = 0;
    quint16 productId = 0;
    bool hasVidPid = false;
};

struct RankedPort
{
    int score = 0;
    PortInfo port;
};

// Lists the ports in any order; must be callable from a pool thread.
using PortEnumerator = std::function<QList<PortInfo>()>;

// The number after a leading "COM" in any case, else INT_MAX.
int comPortNumber(const QString& portName);
// What QSerialPortInfo reports, unsorted.
QList<PortInfo> systemPorts();
// All system ports, COM2 before COM10, other names last.
QList<PortInfo> scanPorts();
// The same over another source of ports (pseudo-terminals are not listed by the system).
QList<PortInfo> scanPorts(const PortEnumerator& enumerate);
void sortPorts(QList<PortInfo>& ports);
int scorePort(const PortInfo& port);
// Highest score first; equal scores keep the given order.
QList<RankedPort> rankPorts(const QList<PortInfo>& ports);
QList<RankedPort> rankPorts();
// The one clearly best adapter, or empty when there is none or two are plausible.
QString tryAutoDetect(const QList<PortInfo>& ports);
QString tryAutoDetect();

} // namespace SerialPortScan
