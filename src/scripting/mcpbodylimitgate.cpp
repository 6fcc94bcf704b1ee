#include "scripting/mcpbodylimitgate.h"

#include "scripting/mcpanswerqueue.h"
#include "scripting/mcpdispatcher.h"

#include <QJsonDocument>
#include <QTcpSocket>

#include <algorithm>
#include <utility>

namespace {

constexpr int kBadRequest = 400;
constexpr int kPayloadTooLarge = 413;
constexpr int kHeadTooLarge = 431;
// Raw bytes a chunked body may take, in multiples of the body limit.
constexpr qint64 kChunkedOverhead = 2;

QByteArray errorBody(const QString& reason)
{
    const QJsonObject error
        = jsonRpcError(QJsonValue::Null, JsonRpcErrorCode::kInvalidRequest, reason);
    return QJsonDocument(error).toJson(QJsonDocument::Compact);
}

// A line without its LF and the CR before it.
QByteArrayView lineContent(QByteArrayView line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

bool isDecimal(QByteArrayView text)
{
    return !text.isEmpty()
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isHex(QByteArrayView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

} // namespace

McpBodyLimitGate::McpBodyLimitGate(QTcpSocket* socket, qint64 maxBodyBytes, int requestTimeoutMs)
    : QObject(socket)
    , m_socket(socket)
    , m_maxBodyBytes(maxBodyBytes)
    , m_requestTimeoutMs(requestTimeoutMs)
{
    connect(socket, &QTcpSocket::readyRead, this, &McpBodyLimitGate::onReadyRead);
    m_requestTimer.setSingleShot(true);
    // A client that never finishes its request would hold the connection and its buffers.
    connect(&m_requestTimer, &QTimer::timeout, this, &McpBodyLimitGate::close);
    m_quietTimer.setSingleShot(true);
    m_quietTimer.setInterval(kQuietCloseMs);
    connect(&m_quietTimer, &QTimer::timeout, this, &McpBodyLimitGate::close);
}

QByteArray McpBodyLimitGate::tooLargeBody()
{
    return errorBody(QStringLiteral("Request body too large"));
}

void McpBodyLimitGate::onReadyRead()
{
    if (m_state == State::Refused) {
        drain();
        return;
    }
    // Only peek: the HTTP server reads the same bytes right after this slot. It reads all it
    // is given, so what is available now is what arrived since the last signal.
    const QByteArray fresh = m_socket->peek(m_socket->bytesAvailable());
    QByteArrayView rest(fresh);
    while (!rest.isEmpty() && m_state != State::Refused)
        rest = rest.sliced(step(rest));
    if (m_state == State::Refused) {
        // Drop this request's head (and anything before it in the chunk) along with the body.
        m_drainLeft += fresh.size() - rest.size();
        drain();
        return;
    }
    // Armed only for a request that spans reads: most arrive whole in one.
    const bool inRequest = m_state != State::Head || !m_head.isEmpty();
    if (inRequest && !m_requestTimer.isActive())
        m_requestTimer.start(
            int(std::max<qint64>(0, m_requestTimeoutMs - m_requestClock.elapsed())));
}

qsizetype McpBodyLimitGate::step(QByteArrayView bytes)
{
    qsizetype used = 0;
    switch (m_state) {
    case State::Head:
        return readHead(bytes);
    case State::Body:
        return skipBody(bytes);
    case State::Refused:
        return bytes.size();
    case State::ChunkData:
        used = skipChunkData(bytes);
        break;
    case State::ChunkSize:
    case State::ChunkEnd:
    case State::Trailer:
        if (readLine(bytes, &used, kMaxLineBytes))
            endChunkLine();
        break;
    }
    // Chunk sizes and extensions count too: tiny chunks with long extensions would otherwise be
    // buffered without bound.
    if (m_state != State::Refused && m_state != State::Head
        && (m_chunkedRawBytes += used) > kChunkedOverhead * m_maxBodyBytes)
        refuse(kPayloadTooLarge, QString(), kMaxDrainBytes);
    return used;
}

qsizetype McpBodyLimitGate::readHead(QByteArrayView bytes)
{
    qsizetype used = 0;
    while (used < bytes.size()) {
        const qsizetype newline = bytes.indexOf('\n', used);
        const qsizetype end = newline < 0 ? bytes.size() : newline + 1;
        const QByteArrayView piece = bytes.sliced(used, end - used);
        used = end;
        // Blank lines before a request line are allowed and skipped.
        if (m_head.isEmpty() && m_lineBytes == 0 && lineContent(piece).isEmpty() && newline >= 0)
            continue;
        if (m_head.isEmpty())
            m_requestClock.start();
        m_head.append(piece);
        m_lineBytes += piece.size();
        // Content only: a CR at the end may belong to the line end still to come.
        const qsizetype lineLength = newline < 0
            ? m_lineBytes - (m_head.endsWith('\r') ? 1 : 0)
            : lineContent(QByteArrayView(m_head).last(m_lineBytes)).size();
        if (lineLength > kMaxLineBytes) {
            refuse(kHeadTooLarge, QStringLiteral("Request head line too large"), kMaxDrainBytes);
            return used;
        }
        if (m_head.size() > kMaxHeadBytes) {
            refuse(kHeadTooLarge, QStringLiteral("Request head too large"), kMaxDrainBytes);
            return used;
        }
        if (newline < 0)
            break;
        const bool blank = lineLength == 0;
        m_lineBytes = 0;
        if (blank) {
            const QByteArray head = std::exchange(m_head, QByteArray());
            judgeHead(head);
            return used;
        }
    }
    return used;
}

qsizetype McpBodyLimitGate::skipBody(QByteArrayView bytes)
{
    const qsizetype used = qsizetype(std::min<qint64>(m_bodyLeft, bytes.size()));
    m_bodyLeft -= used;
    if (m_bodyLeft == 0)
        requestDone();
    return used;
}

qsizetype McpBodyLimitGate::skipChunkData(QByteArrayView bytes)
{
    const qsizetype used = qsizetype(std::min<qint64>(m_bodyLeft, bytes.size()));
    m_bodyLeft -= used;
    if (m_bodyLeft == 0)
        m_state = State::ChunkEnd;
    return used;
}

bool McpBodyLimitGate::readLine(QByteArrayView bytes, qsizetype* used, qsizetype limit)
{
    const qsizetype newline = bytes.indexOf('\n');
    *used = newline < 0 ? bytes.size() : newline + 1;
    m_line.append(bytes.first(*used));
    if (lineContent(m_line).size() > limit) {
        refuse(kBadRequest, QStringLiteral("Invalid chunked body"), kMaxDrainBytes);
        return false;
    }
    return newline >= 0;
}

void McpBodyLimitGate::endChunkLine()
{
    const QByteArray line = lineContent(std::exchange(m_line, QByteArray())).toByteArray();
    switch (m_state) {
    case State::ChunkSize: {
        const qsizetype semicolon = line.indexOf(';');
        const QByteArray size = (semicolon < 0 ? line : line.left(semicolon)).trimmed();
        // 15 hex digits stay far below qint64's end, so the sum cannot overflow either.
        bool ok = isHex(size) && size.size() <= 15;
        const qint64 length = ok ? size.toLongLong(&ok, 16) : 0;
        if (!ok) {
            refuse(kBadRequest, QStringLiteral("Invalid chunk size"), kMaxDrainBytes);
        } else if (length == 0) {
            m_state = State::Trailer;
        } else if ((m_chunkedBytes += length) > m_maxBodyBytes) {
            refuse(kPayloadTooLarge, QString(), kMaxDrainBytes);
        } else {
            m_bodyLeft = length;
            m_state = State::ChunkData;
        }
        return;
    }
    case State::ChunkEnd:
        if (line.isEmpty())
            m_state = State::ChunkSize;
        else
            refuse(kBadRequest, QStringLiteral("Invalid chunked body"), kMaxDrainBytes);
        return;
    case State::Trailer:
        // Qt 6.4's server loses the next request of a connection after one with a trailer.
        if (line.isEmpty())
            requestDone();
        else
            refuse(kBadRequest, QStringLiteral("Trailers are not supported"), kMaxDrainBytes);
        return;
    default:
        return;
    }
}

void McpBodyLimitGate::judgeHead(QByteArrayView head)
{
    int lengthHeaders = 0;
    QByteArrayView lengthText;
    bool chunkedSeen = false;
    bool codingUnusable = false;
    bool transferCoding = false;
    qsizetype lineStart = head.indexOf('\n') + 1; // past the request line
    while (lineStart > 0 && lineStart < head.size()) {
        qsizetype lineEnd = head.indexOf('\n', lineStart);
        if (lineEnd < 0)
            lineEnd = head.size();
        const QByteArrayView line = lineContent(head.sliced(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + 1;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArrayView name = line.first(colon).trimmed();
        const QByteArrayView value = line.sliced(colon + 1).trimmed();
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            ++lengthHeaders;
            lengthText = value;
        } else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            transferCoding = true;
            // Chunked must come once, and last.
            for (const QByteArray& coding : value.toByteArray().split(',')) {
                if (chunkedSeen)
                    codingUnusable = true;
                if (coding.trimmed().compare("chunked", Qt::CaseInsensitive) == 0)
                    chunkedSeen = true;
                else
                    codingUnusable = true;
            }
        }
    }

    // Any of these would let the gate and the HTTP server see different bodies.
    if (lengthHeaders > 1) {
        refuse(kBadRequest, QStringLiteral("More than one Content-Length header"), kMaxDrainBytes);
        return;
    }
    if (transferCoding && lengthHeaders > 0) {
        refuse(kBadRequest, QStringLiteral("Both Transfer-Encoding and Content-Length"),
               kMaxDrainBytes);
        return;
    }
    if (transferCoding) {
        if (codingUnusable || !chunkedSeen) {
            refuse(kBadRequest, QStringLiteral("Unsupported Transfer-Encoding"), kMaxDrainBytes);
            return;
        }
        m_chunkedBytes = 0;
        m_chunkedRawBytes = 0;
        m_state = State::ChunkSize;
        return;
    }
    if (lengthHeaders == 0) {
        requestDone();
        return;
    }
    bool ok = isDecimal(lengthText) && lengthText.size() <= 18;
    const qint64 length = ok ? lengthText.toLongLong(&ok) : 0;
    if (!ok) {
        refuse(kBadRequest, QStringLiteral("Invalid Content-Length"), kMaxDrainBytes);
        return;
    }
    if (length > m_maxBodyBytes) {
        refuse(kPayloadTooLarge, QString(), length);
        return;
    }
    m_bodyLeft = length;
    if (length == 0)
        requestDone();
    else
        m_state = State::Body;
}

void McpBodyLimitGate::requestDone()
{
    m_state = State::Head;
    if (m_requestTimer.isActive())
        m_requestTimer.stop();
    m_bodyLeft = 0;
    m_chunkedBytes = 0;
    m_chunkedRawBytes = 0;
}

void McpBodyLimitGate::refuse(int status, const QString& reason, qint64 bodyLeft)
{
    m_state = State::Refused;
    m_requestTimer.stop();
    m_drainLeft = std::min(bodyLeft, kMaxDrainBytes);
    const QByteArray body = status == kPayloadTooLarge ? tooLargeBody() : errorBody(reason);
    McpAnswerQueue::of(m_socket)->refuse(McpAnswerQueue::format(
        status, QByteArrayLiteral("application/json"), body, { { "Connection", "close" } }));
    QTimer::singleShot(kDrainTimeoutMs, this, [this] { close(); });
}

void McpBodyLimitGate::drain()
{
    // The HTTP server may hold a half-read request in a read transaction; ending it lets the
    // dropped bytes go instead of being kept for it.
    if (m_socket->isTransactionStarted())
        m_socket->commitTransaction();
    m_drainLeft -= m_socket->skip(m_socket->bytesAvailable());
    if (m_drainLeft <= 0)
        close();
    else
        m_quietTimer.start();
}

void McpBodyLimitGate::close()
{
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->disconnectFromHost();
}
