#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QTcpSocket>

namespace testsupport {

struct RawHttpResponse
{
    int status = 0; // 0: no complete answer arrived
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first header of that name (letter case ignored), or empty.
    QByteArray header(const QByteArray& name) const;
};

// One HTTP/1.1 connection to 127.0.0.1 that sends requests byte for byte as the test wrote
// them and frames answers by Content-Length. Waiting handles the calling thread's events, so a
// server on the same thread keeps answering.
class RawHttpClient
{
public:
    static constexpr int kWaitMs = 5000;

    bool connectTo(quint16 port,
                   const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));
    // Sends the bytes and waits for one answer; headOnly for a HEAD request, whose answer
    // carries no body.
    RawHttpResponse exchange(const QByteArray& request, bool headOnly = false);
    // Sends without waiting for an answer.
    void send(const QByteArray& bytes) { m_socket.write(bytes); }
    // True once the server closed the connection (waits up to kWaitMs).
    bool waitForClose();

    // "<method> <path> HTTP/1.1" with Host, the extra header lines and, for a body, its length.
    static QByteArray request(const QByteArray& method, const QByteArray& path,
                              const QByteArray& body = {},
                              const QList<QByteArray>& headerLines = {});

private:
    QTcpSocket m_socket;
    QByteArray m_buffer;
};

} // namespace testsupport
