#pragma once

#include <QByteArray>

// The demo engine of tests/data/adx/demo_engine.adx: its commands as the runner sends them and
// the replies as the unit answers.
namespace testsupport::adxdemo {

inline const QByteArray kWake = QByteArray::fromHex("f45600b6");
inline const QByteArray kAck = QByteArray::fromHex("f45601");
inline const QByteArray kRequestBlock = QByteArray::fromHex("f4570100b4");
// rpm 2000, 13.8 V, gear 3, A/C on, and the XOR checksum.
inline const QByteArray kBlock = QByteArray::fromHex("800a001f408a048100da");
inline const QByteArray kRequestTemps = QByteArray::fromHex("f4570200b3");
inline const QByteArray kTemps = QByteArray::fromHex("f495a0780000"); // coolant 80, oil 30 above
inline const QByteArray kQuiet = QByteArray::fromHex("f45608ae");

// The definition file's bytes; empty when the source tree is not found.
QByteArray definition();

} // namespace testsupport::adxdemo
