#pragma once

#include "support/fakeserialdevice.h"
#include "support/ptypair.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace testsupport {

// An SLC frame: the four value bytes (an IEEE float, most significant byte first), filler and
// the boost byte at offset 17.
QByteArray slcFrame(const QByteArray& valueBytes, uint8_t boost = 0);
QByteArray slcFrame(float value, uint8_t boost = 0);

// A 14point7 SLC controller on a pty: answers each start-up byte with a short answer of its
// own; what a data request gets is up to the test (addRule on device()).
class SlcController
{
public:
    static inline const QByteArray kFirstAnswer = QByteArray("\xab\x01", 2);
    static inline const QByteArray kSecondAnswer = QByteArray("\xcd", 1);

    SlcController();

    QString portName() const { return m_pty.slavePath(); }
    PtyPair& pty() { return m_pty; }
    FakeSerialDevice& device() { return m_device; }
    // The data requests (0x07) the controller got so far.
    int dataRequests() const;

private:
    PtyPair m_pty;
    FakeSerialDevice m_device{ m_pty };
};

} // namespace testsupport
