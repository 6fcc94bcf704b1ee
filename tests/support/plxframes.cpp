/*
 * Encodes sensor records as 6-bit bytes, high half first, so no data byte can equal the 0x80 or
 * 0x40 marker.
 */
#include "support/plxframes.h"

namespace testsupport {

QByteArray plxFrame(const QList<PlxRecord>& records)
{
    QByteArray frame(1, char(0x80));
    for (const PlxRecord& r : records) {
        frame.append(char((r.address >> 6) & 0x3f));
        frame.append(char(r.address & 0x3f));
        frame.append(char(r.instance & 0x3f));
        // Raw 1000 becomes 15 and 40, as 15 * 64 + 40 = 1000.
        frame.append(char((r.raw >> 6) & 0x3f));
        frame.append(char(r.raw & 0x3f));
    }
    frame.append(char(0x40));
    return frame;
}

} // namespace testsupport
