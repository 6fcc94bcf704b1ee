#include "scripting/mcpbodylimitgate.h"

#include "scripting/mcpdispatcher.h"

#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace {

// The value of a header in a raw request head, or empty; names compare without letter case.
// Runs on every request, so it scans in place.
QByteArrayView headerValue(QByteArrayView head, QByteArrayView name)
{
    qsizetype lineStart = head.indexOf('\n') + 1; // past the request line
    while (lineStart > 0 && lineStart < head.size()) {
        qsizetype lineEnd = head.indexOf('\n', lineStart);
        if (lineEnd < 0)
            lineEnd = head.size();
        const QByteArrayView line = head.sliced(lineStart, lineEnd - lineStart);
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.first(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.sliced(colon + 1).trimmed();
        lineStart = lineEnd + 1;
    }
    return {};
}

} // namespace

McpBodyLimitGate::McpBodyLimitGate(QTcpSocket* socket, qint64 maxBodyBytes)
    : QObject(socket)
    , m_socket(socket)
    , m_maxBodyBytes(maxBodyBytes)
{
    connect(socket, &QTcpSocket::readyRead, this, &McpBodyLimitGate::onReadyRead);
}

QByteArray McpBodyLimitGate::tooLargeBody()
{
    const QJsonObject error = jsonRpcError(QJsonValue::Null, JsonRpcErrorCode::kInvalidRequest,
                                           QStringLiteral("Request body too large"));
    return QJsonDocument(error).toJson(QJsonDocument::Compact);
}

void McpBodyLimitGate::onReadyRead()
{
    if (m_state == State::Refused) {
        drain();
        return;
    }
    if (m_state == State::Passive)
        return;
    // Only peek: the HTTP server reads the same bytes right after this slot. It reads all it
    // is given, so what is available now is what arrived since the last signal.
    const QByteArray fresh = m_socket->peek(m_socket->bytesAvailable());
    QByteArrayView rest(fresh);
    while (!rest.isEmpty() && (m_state == State::Head || m_state == State::Body)) {
        const qsizetype used = m_state == State::Head ? readHead(rest) : skipBody(rest);
        rest = rest.sliced(used);
    }
    if (m_state == State::Refused) {
        // Drop this head (and anything before it in the chunk) along with the body.
        m_drainLeft += fresh.size() - rest.size();
        drain();
    }
}

qsizetype McpBodyLimitGate::readHead(QByteArrayView bytes)
{
    const qsizetype before = m_head.size();
    m_head.append(bytes);
    const qsizetype end = m_head.indexOf("\r\n\r\n", std::max<qsizetype>(0, before - 3));
    if (end < 0) {
        if (m_head.size() > kMaxHeadBytes)
            m_state = State::Passive; // the HTTP server refuses such a head itself
        return bytes.size();
    }
    const qsizetype headLength = end + 4;
    judgeHead(QByteArrayView(m_head).first(headLength));
    m_head.clear();
    return headLength - before;
}

qsizetype McpBodyLimitGate::skipBody(QByteArrayView bytes)
{
    const qsizetype used = qsizetype(std::min<qint64>(m_bodyLeft, bytes.size()));
    m_bodyLeft -= used;
    if (m_bodyLeft == 0)
        m_state = State::Head;
    return used;
}

void McpBodyLimitGate::judgeHead(QByteArrayView head)
{
    if (headerValue(head, "Transfer-Encoding").toByteArray().toLower().contains("chunked")) {
        m_state = State::Passive;
        return;
    }
    const QByteArrayView lengthText = headerValue(head, "Content-Length");
    if (lengthText.isEmpty()) {
        m_state = State::Head;
        return;
    }
    bool ok = false;
    const qint64 length = lengthText.toLongLong(&ok);
    if (!ok || length < 0) {
        m_state = State::Passive;
        return;
    }
    if (length > m_maxBodyBytes) {
        refuse(length);
        return;
    }
    m_bodyLeft = length;
    m_state = length > 0 ? State::Body : State::Head;
}

void McpBodyLimitGate::refuse(qint64 contentLength)
{
    m_state = State::Refused;
    m_drainLeft = std::min(contentLength, kMaxDrainBytes);
    const QByteArray body = tooLargeBody();
    m_socket->write("HTTP/1.1 413 Payload Too Large\r\n"
                    "Content-Type: application/json\r\n"
                    "Connection: close\r\n"
                    "Content-Length: "
                    + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QTimer::singleShot(kDrainTimeoutMs, this, [this] { close(); });
}

void McpBodyLimitGate::drain()
{
    // The HTTP server may hold a half-read head in a read transaction; ending it lets the
    // dropped bytes go instead of being kept for it.
    if (m_socket->isTransactionStarted())
        m_socket->commitTransaction();
    m_drainLeft -= m_socket->skip(m_socket->bytesAvailable());
    if (m_drainLeft <= 0)
        close();
}

void McpBodyLimitGate::close()
{
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->disconnectFromHost();
}
