/*
 * Plays a web service on the loopback interface for tests: handleRequest() stores what came in,
 * picks a reply for the path, and sends it, withholds it or cuts it short. Queued replies go
 * before the path's standing one, and requestReceived() is emitted last, when the request can
 * already be read back. RecordedRequest offers header lookup and splits multipart bodies, while
 * the CannedReply factories prepare common answers. For TLS, listenTls() takes the place of
 * listen(), and trustingTlsConfiguration() gives the client its matching settings.
 */
#include "support/recordinghttppeer.h"

#include <QFile>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QMetaEnum>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpSocket>

namespace testsupport {

namespace {

QByteArray methodName(QHttpServerRequest::Method method)
{
    // The enum keys are written like Get and Post; upper case gives the form used on the wire.
    return QByteArray(QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(method)))
        .toUpper();
}

// The responder writes the status line with the reason phrase it knows; any code a service
// uses (529 and the like) is written the same way.
void writeReply(QHttpServerResponder& responder, const CannedReply& reply)
{
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
    if (!reply.contentType.isEmpty())
        responder.writeHeader("Content-Type", reply.contentType);
    for (const auto& [name, value] : reply.headers)
        responder.writeHeader(name, value);
    responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    responder.writeBody(reply.body);
}

QByteArray testDataFile(const char* name)
{
    // An unreadable file yields an empty array, from which the key or certificate comes out null
    // and listenTls() returns false.
    QFile file(qEnvironmentVariable("KOVR0_SOURCE_DIR") + QStringLiteral("/tests/data/tls/")
               + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Written by hand: the responder would finish the body it is given.
void writeStalledReply(QTcpSocket* socket, const CannedReply& reply)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Stalled\r\n";
    if (!reply.contentType.isEmpty())
        head += "Content-Type: " + reply.contentType + "\r\n";
    for (const auto& [name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    // The full size is announced although less may follow: with a 10-byte body and stallAfter 4
    // the client is told 10 and gets 4. A stallAfter beyond the body sends it whole.
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
    socket->write(head + reply.body.left(reply.stallAfter));
}

} // namespace

QByteArray RecordedRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Walks from one delimiter to the next and takes the bytes between as one part, up to the closing
// delimiter. A part with no delimiter after it is dropped.
QList<MultipartPart> RecordedRequest::parts() const
{
    const QByteArray type = header("Content-Type");
    const qsizetype at = type.indexOf("boundary=");
    if (!type.startsWith("multipart/form-data") || at < 0)
        return {};
    QByteArray boundary = type.mid(at + 9).trimmed();
    if (boundary.startsWith('"') && boundary.endsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;

    QList<MultipartPart> parts;
    qsizetype from = body.indexOf(delimiter);
    while (from >= 0) {
        from += delimiter.size();
        if (body.mid(from, 2) == "--")
            break;
        from += 2; // CRLF after the delimiter
        // The line break before a delimiter belongs to the delimiter, so it is searched along with
        // it and stays out of the part's body.
        const qsizetype next = body.indexOf("\r\n" + delimiter, from);
        if (next < 0)
            break;
        const QByteArray raw = body.mid(from, next - from);
        const qsizetype split = raw.indexOf("\r\n\r\n");
        MultipartPart part;
        const QList<QByteArray> lines = raw.left(split < 0 ? 0 : split).split('\n');
        for (QByteArray line : lines) {
            // Splitting at the line feed leaves a carriage return at the end, which trimming
            // removes.
            line = line.trimmed();
            if (line.toLower().startsWith("content-type:"))
                part.contentType = line.mid(13).trimmed();
            if (!line.toLower().startsWith("content-disposition:"))
                continue;
            // 20 is the length of the header name with its colon. The name is matched on a
            // lower-case copy, but the fields are cut from the original line and keep their case.
            for (const QByteArray& field : line.mid(20).split(';')) {
                const QByteArray item = field.trimmed();
                // Drops the prefix and one pair of quotes: name="file" with prefix 5 gives file.
                auto value = [&item](qsizetype prefix) {
                    QByteArray v = item.mid(prefix);
                    if (v.startsWith('"') && v.endsWith('"'))
                        v = v.mid(1, v.size() - 2);
                    return v;
                };
                if (item.startsWith("name="))
                    part.name = value(5);
                else if (item.startsWith("filename="))
                    part.fileName = value(9);
            }
        }
        part.body = split < 0 ? QByteArray() : raw.mid(split + 4);
        parts.append(part);
        // Steps over the line break only, so the next round starts on the delimiter itself.
        from = next + 2;
    }
    return parts;
}

// Unlike header(), this tells a header with an empty value from an absent one.
bool RecordedRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

CannedReply CannedReply::json(const QJsonDocument& doc, int status)
{
    CannedReply reply;
    reply.status = status;
    reply.body = doc.toJson(QJsonDocument::Compact);
    return reply;
}

CannedReply CannedReply::text(const QByteArray& body, int status)
{
    CannedReply reply;
    reply.status = status;
    reply.body = body;
    reply.contentType = "text/plain";
    return reply;
}

CannedReply CannedReply::redirect(const QUrl& location, int status)
{
    CannedReply reply;
    reply.status = status;
    // The default type would announce JSON for an empty body; once cleared, writeReply() leaves
    // the header out.
    reply.contentType.clear();
    reply.headers.append({ "Location", location.toEncoded() });
    return reply;
}

CannedReply CannedReply::quiet()
{
    CannedReply reply;
    reply.silent = true;
    return reply;
}

RecordingHttpPeer::RecordingHttpPeer(QObject* parent)
    : QAbstractHttpServer(parent)
{
}

bool RecordingHttpPeer::listen()
{
    // Port 0 lets the system choose a free port; the call returns the chosen one, or 0 on failure.
    m_port = QAbstractHttpServer::listen(QHostAddress::LocalHost, 0);
    return m_port != 0;
}

bool RecordingHttpPeer::listenTls()
{
    const QSslKey key(testDataFile("loopback.key"), QSsl::Rsa);
    const QSslCertificate certificate(testDataFile("loopback.crt"));
    if (key.isNull() || certificate.isNull())
        return false;
    // The TLS setup has to precede listening, and m_tls makes url() return https addresses.
    sslSetup(certificate, key);
    m_tls = true;
    return listen();
}

QSslConfiguration RecordingHttpPeer::trustingTlsConfiguration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // This replaces the default authorities instead of adding to them, so the test certificate is
    // the sole trust anchor.
    configuration.setCaCertificates({ QSslCertificate(testDataFile("loopback.crt")) });
    return configuration;
}

QUrl RecordingHttpPeer::url(const QString& path) const
{
    // The path goes in last, so an escape such as %20 in it is not mistaken for a placeholder.
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                    .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(m_port)
                    .arg(path));
}

bool RecordingHttpPeer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    RecordedRequest recorded;
    recorded.method = methodName(request.method());
    recorded.path = request.url().path();
    recorded.query = request.url().query();
    recorded.encodedQuery = request.url().query(QUrl::FullyEncoded);
    recorded.headers = request.headers();
    recorded.body = request.body();
    // Stored before anything is sent, so once a client has its answer the request is on record.
    m_requests.append(recorded);

    // Replies are chosen by path alone; method and query play no part.
    CannedReply reply = m_replies.value(recorded.path, CannedReply::text({}, 404));
    if (QList<CannedReply>& queued = m_queued[recorded.path]; !queued.isEmpty())
        reply = queued.takeFirst();
    // A silent path leaves the connection open and unanswered.
    if (reply.stallAfter >= 0) {
        writeStalledReply(socket, reply);
    } else if (!reply.silent) {
        QHttpServerResponder responder = makeResponder(request, socket);
        writeReply(responder, reply);
    }
    emit requestReceived();
    // True claims the request, silent ones included, so missingHandler() is not called for it.
    return true;
}

void RecordingHttpPeer::missingHandler(const QHttpServerRequest&, QTcpSocket*)
{
    // Never reached: every request is handled above.
}

} // namespace testsupport
