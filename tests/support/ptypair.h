#pragma once

#include <QByteArray>
#include <QString>

namespace testsupport {

// A pseudo-terminal pair in raw mode: code under test opens slavePath() as its serial port,
// and the test plays the device on the master side. The pair holds the slave open itself, so
// the master stays readable while the port under test closes and reopens.
class PtyPair
{
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool isValid() const { return m_masterFd >= 0; }
    QString error() const { return m_error; }
    QString slavePath() const { return m_slavePath; }

    // What the device sends.
    bool write(const QByteArray& bytes);
    // What the port under test sent, without waiting.
    QByteArray readAvailable();
    // Waits until count bytes arrived (or the time is up), handling the calling thread's
    // events meanwhile, so a peer on the same thread keeps running.
    QByteArray readExactly(int count, int timeoutMs);
    // Same, until the collected bytes end with the marker.
    QByteArray readUntil(const QByteArray& marker, int timeoutMs);

    // For a device played on a thread of its own (FakeSerialDevice); -1 once closed.
    int masterFd() const { return m_masterFd; }

    // Bytes the device sent that the port under test has not read yet.
    int bytesUnreadByPort() const;

    // The device goes away: the port under test sees a hang-up, and the path disappears.
    void closeMaster();

private:
    template<typename Done> QByteArray readWhile(Done done, int timeoutMs);

    int m_masterFd = -1;
    int m_slaveFd = -1;
    QString m_slavePath;
    QString m_error;
};

} // namespace testsupport
