#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>

class QTcpSocket;

// Watches the bytes of one HTTP connection ahead of the HTTP server and answers 413 to a request
// whose Content-Length is over the limit, before its body is buffered: the HTTP server only
// hands complete requests to its routes. The refused body is read and dropped, so the client
// sees the answer rather than a reset, and then the connection closes. Lives on the socket's
// thread, as the socket's child; its readyRead slot must be connected before the HTTP server's.
class McpBodyLimitGate : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;
    static constexpr qint64 kMaxDrainBytes = 16 * 1024 * 1024;
    static constexpr int kDrainTimeoutMs = 5000;

    McpBodyLimitGate(QTcpSocket* socket, qint64 maxBodyBytes);

    // The answer to a body over the limit: 413 with a JSON-RPC -32600 error object.
    static QByteArray tooLargeBody();

private:
    // Head: reading a request head. Body: skipping a body of known length. Refused: dropping
    // input until the connection closes. Passive: framing unknown (chunked, odd head), so the
    // endpoint's own size check is left to act.
    enum class State { Head, Body, Refused, Passive };

    void onReadyRead();
    qsizetype readHead(QByteArrayView bytes);
    qsizetype skipBody(QByteArrayView bytes);
    void judgeHead(QByteArrayView head);
    void refuse(qint64 contentLength);
    void drain();
    void close();

    QTcpSocket* m_socket;
    qint64 m_maxBodyBytes;
    State m_state = State::Head;
    QByteArray m_head;
    qint64 m_bodyLeft = 0;
    qint64 m_drainLeft = 0;
};
