#pragma once

#include <QString>

class QSerialPort;

// The CAN adapter's serial line: a USB serial port that always runs at 921600 baud, 8N1.
namespace CANPort {

inline constexpr int kBaudRate = 921600;

// Opens the port for reading and writing and puts the line settings on it; false when it does
// not open. RTS and DTR are switched off where the port has them.
bool open(QSerialPort& port, const QString& name);

} // namespace CANPort
