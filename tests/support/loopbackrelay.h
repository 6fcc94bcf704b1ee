#pragma once

#include <QByteArray>
#include <QPointer>
#include <QTcpServer>

class QTcpSocket;

namespace testsupport {

// A streaming relay on 127.0.0.1 at a free port: keeps the latest connection, records what it
// sent and writes what the test scripts. GUI thread.
class LoopbackRelay
{
public:
    LoopbackRelay();
    ~LoopbackRelay();

    // 0 when it could not listen.
    quint16 port() const { return m_server.serverPort(); }
    int connectionCount() const { return m_connections; }
    bool isConnected() const;
    // What the latest connection sent so far.
    QByteArray received() const { return m_received; }
    // Waits until the latest connection has sent at least count bytes.
    bool waitForReceived(qsizetype count);
    // Writes to the latest connection and flushes.
    bool write(const QByteArray& bytes);
    // Closes the latest connection from the relay's side.
    void closeConnection();

private:
    QTcpServer m_server;
    QPointer<QTcpSocket> m_socket;
    QByteArray m_received;
    int m_connections = 0;
};

} // namespace testsupport
