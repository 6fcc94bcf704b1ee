#pragma once

#include <QByteArray>
#include <QList>

namespace testsupport {

struct PlxRecord
{
    int address = 0;
    int instance = 0;
    int raw = 0;
};

// A PLX frame as the sensor chain sends it: 0x80, one 5-byte record of 6-bit values per sensor,
// 0x40.
QByteArray plxFrame(const QList<PlxRecord>& records);

} // namespace testsupport
