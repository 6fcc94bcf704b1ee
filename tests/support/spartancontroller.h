#pragma once

#include "support/fakeserialdevice.h"
#include "support/ptypair.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace testsupport {

// A 14point7 Spartan 3 on a pty: answers the commands it is given with lines ended by CR LF.
class SpartanController
{
public:
    explicit SpartanController(const QByteArray& lineEnd = "\n");

    QString portName() const { return m_pty.slavePath(); }
    PtyPair& pty() { return m_pty; }
    FakeSerialDevice& device() { return m_device; }

    // Each reply once in turn, the last for every later command; sent as given, no line end
    // added, so a test can leave it out.
    void answerRaw(const QByteArray& command, const QList<QByteArray>& replies);
    // Same with CR LF after each reply.
    void answer(const QByteArray& command, const QList<QByteArray>& replies);
    // GETFW, GETHW, GETTYPE and GETAFRM.
    void identifyAs(const QByteArray& firmware, const QByteArray& type = "0",
                    const QByteArray& multiplier = "14.7");

    // The commands received so far, without their line ends.
    QList<QByteArray> commands() const;

private:
    const QByteArray m_lineEnd;
    PtyPair m_pty;
    FakeSerialDevice m_device{ m_pty };
};

} // namespace testsupport
