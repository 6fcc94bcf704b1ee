#pragma once

#include "jobs/serialportsettings.h"

namespace ExtSerialSettings {

// 8 data bits, no parity, one stop bit, no flow control, at the given rate, texts filled in: what
// the sensor sources default to, unlike the record's own defaults.
SerialPortSettings eightNoneOne(int baudRate);

// Puts the settings' rate (both directions), data bits, parity, stop bits and flow control on an
// open port, in that order, and flushes it.
void applyTo(QSerialPort& port, const SerialPortSettings& settings);

} // namespace ExtSerialSettings
