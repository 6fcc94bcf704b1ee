#include "scripting/mcphttptransport.h"

#include "scripting/mcpbodylimitgate.h"
#include "scripting/mcpdispatcher.h"
#include "scripting/mcppathrule.h"
#include "scripting/mcptcpserver.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {

using StatusCode = QHttpServerResponder::StatusCode;

const QString kHealthPath = QStringLiteral("/health");

QByteArray authorizationDigest(const QByteArray& value)
{
    return QCryptographicHash::hash(value, QCryptographicHash::Sha256);
}

// Equal-length digests compared without an early exit, so the time taken says nothing about
// how much of a guessed token was right.
bool sameDigest(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return difference == 0;
}

QHttpServerResponse jsonResponse(const QByteArray& json, StatusCode status)
{
    return QHttpServerResponse(QByteArrayLiteral("application/json"), json, status);
}

QHttpServerResponse jsonResponse(const QJsonObject& object, StatusCode status = StatusCode::Ok)
{
    return jsonResponse(QJsonDocument(object).toJson(QJsonDocument::Compact), status);
}

QHttpServerResponse jsonResponse(const QJsonArray& array)
{
    return jsonResponse(QJsonDocument(array).toJson(QJsonDocument::Compact), StatusCode::Ok);
}

QHttpServerResponse errorResponse(const char* error, StatusCode status)
{
    return jsonResponse(QJsonObject{ { QStringLiteral("error"), QLatin1String(error) } }, status);
}

bool isLoopbackHost(const QString& host)
{
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost")
        || host == QLatin1String("::1");
}

void answerHealth(const QHttpServerRequest& request, QHttpServerResponder&& responder)
{
    static const QByteArray body("ok");
    if (request.method() == QHttpServerRequest::Method::Head) {
        // The headers of the GET answer without its body, so a kept-alive connection stays in
        // step.
        responder.writeStatusLine(StatusCode::Ok);
        responder.writeHeaders({ { "Content-Type", "text/plain" },
                                 { "Content-Length", QByteArray::number(body.size()) } });
        responder.writeBody(QByteArray());
        return;
    }
    responder.write(body, QByteArrayLiteral("text/plain"), StatusCode::Ok);
}

} // namespace

McpHttpTransport::McpHttpTransport(const McpDispatcher& dispatcher, McpHttpTransportConfig config)
    : m_dispatcher(dispatcher)
    , m_config(std::move(config))
{
    if (!m_config.bearerToken.isEmpty())
        m_expectedAuthorizationDigest
            = authorizationDigest(QByteArrayLiteral("Bearer ") + m_config.bearerToken.toUtf8());
}

McpHttpTransport::~McpHttpTransport()
{
    stop();
}

bool McpHttpTransport::start()
{
    if (m_running)
        return true;
    if (m_config.bearerToken.isEmpty()
        && m_config.bindAddress != QHostAddress(QHostAddress::LocalHost)) {
        qWarning().noquote() << QStringLiteral(
                                    "[McpHttpTransport] refusing to serve on %1 without a bearer "
                                    "token: set a token to serve on any address other than "
                                    "127.0.0.1")
                                    .arg(m_config.bindAddress.toString());
        return false;
    }

    m_httpServer = std::make_unique<QHttpServer>();
    if (!addRoutes()) {
        qWarning() << "[McpHttpTransport] cannot add the HTTP routes";
        m_httpServer.reset();
        return false;
    }

    m_tcpServer = std::make_unique<McpTcpServer>(kMaxBodyBytes);
    if (!m_tcpServer->listen(m_config.bindAddress, m_config.port)) {
        qWarning().noquote() << QStringLiteral("[McpHttpTransport] TCP listen failed on %1:%2 - %3")
                                    .arg(m_config.bindAddress.toString())
                                    .arg(m_config.port)
                                    .arg(m_tcpServer->errorString());
        m_tcpServer.reset();
        m_httpServer.reset();
        return false;
    }
    m_boundPort = m_tcpServer->serverPort();
    // bind() reports nothing in Qt 6.4: it worked when the server now lists the socket.
    m_httpServer->bind(m_tcpServer.get());
    if (!m_tcpServer->isListening() || !m_httpServer->servers().contains(m_tcpServer.get())) {
        qWarning() << "[McpHttpTransport] QHttpServer::bind failed";
        m_tcpServer->close();
        m_tcpServer.reset();
        m_httpServer.reset();
        m_boundPort = 0;
        return false;
    }
    static_cast<void>(m_tcpServer.release()); // the HTTP server is its parent now
    m_running = true;
    return true;
}

void McpHttpTransport::stop()
{
    if (!m_running)
        return;
    m_httpServer.reset(); // closes the listening socket it owns and every connection
    m_tcpServer.reset();
    m_running = false;
    m_boundPort = 0;
}

QString McpHttpTransport::url() const
{
    QString host = m_config.bindAddress.toString();
    if (m_config.bindAddress.protocol() == QAbstractSocket::IPv6Protocol)
        host = QLatin1Char('[') + host + QLatin1Char(']');
    const quint16 port = m_boundPort != 0 ? m_boundPort : m_config.port;
    return QStringLiteral("http://%1:%2%3").arg(host).arg(port).arg(m_config.endpointPath);
}

bool McpHttpTransport::addRoutes()
{
    // Routes are tried in the order added: an endpoint path of "/health" is answered "ok".
    const bool health = m_httpServer->route<McpPathRule>(
        kHealthPath, [](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            answerHealth(request, std::move(responder));
        });
    return health
        && m_httpServer->route<McpPathRule>(
            m_config.endpointPath,
            [this](const QHttpServerRequest& request) { return handleEndpoint(request); });
}

QHttpServerResponse McpHttpTransport::handleEndpoint(const QHttpServerRequest& request) const
{
    // Browsers send Origin and local MCP clients do not: a web page must not reach the tools.
    if (!originAllowed(request))
        return errorResponse("forbidden origin", StatusCode::Forbidden);
    if (request.method() != QHttpServerRequest::Method::Post) {
        // Streamable HTTP clients GET the endpoint for an event stream; 405 tells them there is
        // none, where 404 would tell them the endpoint is gone.
        QHttpServerResponse response(StatusCode::MethodNotAllowed);
        response.setHeader(QByteArrayLiteral("Allow"), QByteArrayLiteral("POST"));
        return response;
    }
    if (!authorized(request))
        return errorResponse("unauthorized", StatusCode::Unauthorized);
    return handlePost(request);
}

QHttpServerResponse McpHttpTransport::handlePost(const QHttpServerRequest& request) const
{
    // Bodies without a Content-Length (chunked) get past the gate in front of the socket.
    const QByteArray body = request.body();
    if (body.size() > kMaxBodyBytes)
        return jsonResponse(McpBodyLimitGate::tooLargeBody(), StatusCode::PayloadTooLarge);

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError
        || (!document.isObject() && !document.isArray())) {
        const QString reason = parseError.error != QJsonParseError::NoError
            ? parseError.errorString()
            : QStringLiteral("not a JSON object or array");
        return jsonResponse(jsonRpcError(QJsonValue::Null, JsonRpcErrorCode::kParseError,
                                         QStringLiteral("Parse error: %1").arg(reason)),
                            StatusCode::BadRequest);
    }

    if (document.isObject()) {
        const QJsonObject response = m_dispatcher.handleMessage(document.object());
        if (response.isEmpty())
            return QHttpServerResponse(StatusCode::Accepted);
        return jsonResponse(response);
    }

    const QJsonArray batch = document.array();
    if (batch.isEmpty())
        return jsonResponse(jsonRpcInvalidRequest(), StatusCode::BadRequest);
    QJsonArray responses;
    for (const QJsonValue& message : batch) {
        if (!message.isObject()) {
            responses.append(jsonRpcInvalidRequest());
            continue;
        }
        const QJsonObject response = m_dispatcher.handleMessage(message.toObject());
        if (!response.isEmpty())
            responses.append(response);
    }
    if (responses.isEmpty())
        return QHttpServerResponse(StatusCode::Accepted);
    return jsonResponse(responses);
}

bool McpHttpTransport::originAllowed(const QHttpServerRequest& request) const
{
    const auto headers = request.headers();
    for (const auto& [name, value] : headers) {
        if (name.compare("Origin", Qt::CaseInsensitive) != 0)
            continue;
        if (!isLoopbackHost(QUrl(QString::fromLatin1(value)).host()))
            return false;
    }
    return true;
}

bool McpHttpTransport::authorized(const QHttpServerRequest& request) const
{
    if (m_config.bearerToken.isEmpty())
        return true;
    return sameDigest(authorizationDigest(request.value(QByteArrayLiteral("Authorization"))),
                      m_expectedAuthorizationDigest);
}
