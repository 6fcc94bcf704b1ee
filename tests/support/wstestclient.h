#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QWebSocket>

namespace testsupport {

// A real WebSocket client on 127.0.0.1 that keeps every frame it receives, parsed. Lives on the
// test thread; the waits run that thread's events, so a server on the same thread keeps working.
class WsTestClient : public QObject
{
    Q_OBJECT
public:
    explicit WsTestClient(const QString& origin = QString());

    // Opens ws://127.0.0.1:port/ (with "?secret=" when secret is not empty) and waits for the
    // handshake; false when it does not complete or the server closes the connection at once.
    bool open(quint16 port, const QString& secret = QString(), int timeoutMs = 5000);
    void send(const QString& text);
    void send(const QJsonObject& frame);

    // Waits until count frames in all have arrived.
    bool waitForFrames(int count, int timeoutMs = 5000);
    // Sends a ping with a fresh request id and waits for its pong, which it drops: every frame
    // the server sent before that pong has arrived by then.
    bool sync(int timeoutMs = 5000);
    // The frames since the last take.
    QList<QJsonObject> takeFrames();
    bool waitForClosed(int timeoutMs = 5000);

    QWebSocket& socket() { return m_socket; }
    bool isClosed() const { return m_closed; }
    QWebSocketProtocol::CloseCode closeCode() const { return m_socket.closeCode(); }

private:
    QWebSocket m_socket;
    QList<QJsonObject> m_frames;
    int m_syncs = 0;
    bool m_closed = false;
};

} // namespace testsupport
