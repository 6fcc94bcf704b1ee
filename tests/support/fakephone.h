#pragma once

#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QWebSocket;
class QWebSocketServer;

namespace testsupport {

// A phone app that serves WebSocket on "/ws", for the server's outgoing connections: it keeps
// every connection the server opens and every frame it receives, parsed. Lives on the test
// thread; the waits run that thread's events.
class FakePhone : public QObject
{
    Q_OBJECT
public:
    FakePhone();
    ~FakePhone() override;

    // On a free port of the address; false when it cannot listen there.
    bool listen(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));
    quint16 port() const;

    int connectionCount() const { return int(m_connections.size()); }
    bool waitForConnections(int count, int timeoutMs = 5000);
    QWebSocket& connection(int index) const;
    QString requestPath(int index) const;

    // The pairing frame a phone sends on a connection the server opened.
    void sendHello(int index, const QString& secret);
    void send(int index, const QString& text);
    bool waitForFrames(int index, int count, int timeoutMs = 5000);
    QList<QJsonObject> frames(int index) const;
    bool waitForClosed(int index, int timeoutMs = 5000);

private:
    struct Connection;
    std::unique_ptr<QWebSocketServer> m_server;
    QList<std::shared_ptr<Connection>> m_connections;
};

} // namespace testsupport
