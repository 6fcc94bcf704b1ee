/*
 * Plays the phone's end of WebSocket connections inside a test. Each socket the server under test
 * opens gets a record holding its request path, its parsed text frames and whether it has closed.
 * The socket's signals fill that record while the wait methods run the event loop, and the
 * accessors read it by index, in order of arrival. Call listen() before port(), and wait for a
 * connection before using its index.
 */
#include "support/fakephone.h"

#include <QJsonDocument>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

namespace testsupport {

struct FakePhone::Connection
{
    QWebSocket* socket = nullptr;
    QString path;
    QList<QJsonObject> frames;
    bool closed = false;
};

FakePhone::FakePhone()
    : m_server(std::make_unique<QWebSocketServer>(QStringLiteral("phone"),
                                                  QWebSocketServer::NonSecureMode))
{
    connect(m_server.get(), &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket* socket = m_server->nextPendingConnection()) {
            // Shared with the two signal handlers below, so the record stays valid for them
            // wherever the list moves its entries.
            auto connection = std::make_shared<Connection>();
            connection->socket = socket;
            connection->path = socket->requestUrl().path();
            // The server owns the sockets it hands out; taking this one over ties its life to the
            // phone instead.
            socket->setParent(this);
            connect(socket, &QWebSocket::textMessageReceived, this,
                    [connection](const QString& text) {
                        // Text that is not a JSON object is kept as an empty object, so it still
                        // counts towards waitForFrames().
                        connection->frames.append(QJsonDocument::fromJson(text.toUtf8()).object());
                    });
            connect(socket, &QWebSocket::disconnected, this,
                    [connection] { connection->closed = true; });
            m_connections.append(connection);
        }
    });
}

FakePhone::~FakePhone()
{
    // The sockets are children, deleted by the QObject base after the members are gone. Cutting
    // their signals first keeps a closing socket from reaching a half-destroyed phone.
    for (const auto& connection : std::as_const(m_connections))
        connection->socket->disconnect(this);
}

bool FakePhone::listen(const QHostAddress& address)
{
    // Port 0 lets the system pick a free one, which port() then reports.
    return m_server->listen(address, 0);
}

quint16 FakePhone::port() const
{
    return m_server->serverPort();
}

bool FakePhone::waitForConnections(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return connectionCount() >= count; }, timeoutMs);
}

QWebSocket& FakePhone::connection(int index) const
{
    return *m_connections.at(index)->socket;
}

QString FakePhone::requestPath(int index) const
{
    return m_connections.at(index)->path;
}

void FakePhone::sendHello(int index, const QString& secret)
{
    send(index,
         QString::fromUtf8(QJsonDocument(QJsonObject{ { QStringLiteral("type"), "kovra-hello" },
                                                      { QStringLiteral("name"), "FakePhone" },
                                                      { QStringLiteral("secret"), secret } })
                               .toJson(QJsonDocument::Compact)));
}

void FakePhone::send(int index, const QString& text)
{
    connection(index).sendTextMessage(text);
}

bool FakePhone::waitForFrames(int index, int count, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
            // The index check comes first so that a test can wait for frames on a connection that
            // has not arrived yet.
            return index < connectionCount() && m_connections.at(index)->frames.size() >= count;
        },
        timeoutMs);
}

QList<QJsonObject> FakePhone::frames(int index) const
{
    return m_connections.at(index)->frames;
}

bool FakePhone::waitForClosed(int index, int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_connections.at(index)->closed; }, timeoutMs);
}

} // namespace testsupport
