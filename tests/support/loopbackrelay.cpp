/*
 * Accepts TCP connections on the loopback interface and exposes the newest one to the test.
 * Everything runs on signals, so the thread's event loop must turn for connections and data to
 * come in; waitForReceived() does that while it waits.
 */
#include "support/loopbackrelay.h"

#include <QTcpSocket>
#include <QTest>

namespace testsupport {

LoopbackRelay::LoopbackRelay()
{
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        // One newConnection signal may stand for several waiting sockets, so the queue is emptied;
        // the last one taken becomes current.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            ++m_connections;
            if (m_socket)
                m_socket->deleteLater();
            m_socket = socket;
            // Bytes of the previous connection are dropped, so received() never mixes two
            // connections.
            m_received.clear();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // A replaced socket lives on until its deferred deletion and may still signal; its
                // data is ignored.
                if (socket == m_socket)
                    m_received.append(socket->readAll());
            });
        }
    });
    m_server.listen(QHostAddress::LocalHost, 0);
}

LoopbackRelay::~LoopbackRelay() = default;

bool LoopbackRelay::isConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

bool LoopbackRelay::waitForReceived(qsizetype count)
{
    return QTest::qWaitFor([&] { return m_received.size() >= count; });
}

bool LoopbackRelay::write(const QByteArray& bytes)
{
    // A short write counts as failure, as does having no connection.
    if (!isConnected() || m_socket->write(bytes) != bytes.size())
        return false;
    m_socket->flush();
    return true;
}

void LoopbackRelay::closeConnection()
{
    if (m_socket)
        m_socket->disconnectFromHost();
}

} // namespace testsupport
