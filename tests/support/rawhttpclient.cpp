/*
 * Speaks plain HTTP/1.1 over one socket, with the test in control of the request bytes. request()
 * builds those bytes, exchange() writes them and gathers received data in m_buffer, and
 * takeResponse() cuts one finished answer off its front. What follows that answer stays in
 * m_buffer for the next exchange(), so answers are matched to requests by order alone.
 */
#include "support/rawhttpclient.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QSignalSpy>

namespace testsupport {

namespace {

// One answer from the front of the buffer, taken out of it; status 0 while incomplete.
RawHttpResponse takeResponse(QByteArray& buffer, bool headOnly)
{
    RawHttpResponse response;
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return response;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    QList<QPair<QByteArray, QByteArray>> headers;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon > 0)
            headers.append(
                { lines.at(i).left(colon).trimmed(), lines.at(i).mid(colon + 1).trimmed() });
    }
    response.headers = headers;
    // A missing Content-Length converts to 0, so such an answer ends with its head.
    const qsizetype length = headOnly ? 0 : response.header("Content-Length").toLongLong();
    // With the blank line found at 100 and a length of 20, 124 bytes must be there; until then the
    // buffer is left untouched.
    if (buffer.size() < headEnd + 4 + length)
        return {};
    response.body = buffer.mid(headEnd + 4, length);
    response.status = statusLine.value(1).toInt();
    buffer.remove(0, headEnd + 4 + length);
    return response;
}

} // namespace

QByteArray RawHttpResponse::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool RawHttpClient::connectTo(quint16 port, const QHostAddress& address)
{
    QSignalSpy connected(&m_socket, &QTcpSocket::connected);
    m_socket.connectToHost(address, port);
    // A socket that is already connected would not signal again, so the state is checked before
    // waiting.
    return m_socket.state() == QAbstractSocket::ConnectedState || connected.wait(kWaitMs);
}

RawHttpResponse RawHttpClient::exchange(const QByteArray& request, bool headOnly)
{
    m_socket.write(request);
    // One deadline covers the whole answer; data trickling in does not extend it.
    const QDeadlineTimer deadline(kWaitMs);
    while (true) {
        QSignalSpy readable(&m_socket, &QTcpSocket::readyRead);
        m_buffer += m_socket.readAll();
        if (RawHttpResponse response = takeResponse(m_buffer, headOnly); response.status != 0)
            return response;
        // Tested only after the buffer was tried, so an answer that came just before the close is
        // still returned.
        if (m_socket.state() == QAbstractSocket::UnconnectedState || deadline.hasExpired()
            || !readable.wait(int(std::max<qint64>(1, deadline.remainingTime()))))
            return {}; // shows as status 0 in the caller's comparison
    }
}

bool RawHttpClient::waitForClose()
{
    QSignalSpy closed(&m_socket, &QTcpSocket::disconnected);
    m_buffer += m_socket.readAll();
    return m_socket.state() == QAbstractSocket::UnconnectedState || closed.wait(kWaitMs);
}

QByteArray RawHttpClient::request(const QByteArray& method, const QByteArray& path,
                                  const QByteArray& body, const QList<QByteArray>& headerLines)
{
    QByteArray bytes = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const QByteArray& line : headerLines)
        bytes += line + "\r\n";
    // An empty POST still states a Content-Length of 0, while a GET without a body sends no
    // length.
    if (!body.isEmpty() || method == "POST")
        bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return bytes + "\r\n" + body;
}

} // namespace testsupport
