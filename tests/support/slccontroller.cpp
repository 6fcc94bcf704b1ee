/*
 * Builds SLC frames and simulates the controller's start-up dialogue on a fake serial device.
 */
#include "support/slccontroller.h"

#include <QtEndian>

#include <bit>

namespace testsupport {

QByteArray slcFrame(const QByteArray& valueBytes, uint8_t boost)
{
    // Filler that no decoder reads.
    QByteArray frame(21, char(0x5a));
    // Expects four value bytes; with three, the frame shrinks from 21 to 20 bytes.
    frame.replace(0, 4, valueBytes.left(4));
    frame[17] = char(boost);
    return frame;
}

QByteArray slcFrame(float value, uint8_t boost)
{
    char bytes[4];
    // 1.0 becomes 3f 80 00 00.
    qToBigEndian(std::bit_cast<quint32>(value), bytes);
    return slcFrame(QByteArray(bytes, 4), boost);
}

SlcController::SlcController()
{
    m_device.addRule(QByteArray(1, 0x01), kFirstAnswer);
    m_device.addRule(QByteArray(1, 0x04), kSecondAnswer);
}

int SlcController::dataRequests() const
{
    // Counts each 0x07 byte received, wherever it stands.
    return int(m_device.received().count(char(0x07)));
}

} // namespace testsupport
