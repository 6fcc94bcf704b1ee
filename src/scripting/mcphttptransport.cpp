#include "scripting/mcphttptransport.h"

#include "scripting/mcpanswerqueue.h"
#include "scripting/mcpbodylimitgate.h"
#include "scripting/mcpdispatcher.h"
#include "scripting/mcppathrule.h"
#include "scripting/mcptcpserver.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>
#include <memory>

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

bool isLoopbackHost(const QString& host)
{
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost")
        || host == QLatin1String("::1");
}

bool asksToClose(const QHttpServerRequest& request)
{
    const QList<QByteArray> options = request.value(QByteArrayLiteral("Connection")).split(',');
    return std::any_of(options.cbegin(), options.cend(), [](const QByteArray& option) {
        return option.trimmed().compare("close", Qt::CaseInsensitive) == 0;
    });
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// The place of one request's answer in its connection's queue; a copy may wait for a worker.
// Sends nothing once the connection is gone.
struct McpPendingAnswer
{
    QPointer<McpAnswerQueue> queue;
    quint64 ticket = 0;
    bool closeAfter = false;
    bool headOnly = false;

    static McpPendingAnswer reserve(const QHttpServerRequest& request,
                                    const QHttpServerResponder& responder)
    {
        McpAnswerQueue* answers = McpAnswerQueue::of(responder.socket());
        return McpPendingAnswer{ answers, answers->reserve(), asksToClose(request),
                                 request.method() == QHttpServerRequest::Method::Head };
    }

    void send(StatusCode status, const QByteArray& contentType = {}, const QByteArray& body = {},
              const McpAnswerQueue::Headers& extra = {}) const
    {
        if (!queue)
            return;
        McpAnswerQueue::Headers headers = extra;
        if (closeAfter)
            headers.append(qMakePair(QByteArrayLiteral("Connection"), QByteArrayLiteral("close")));
        queue->answer(ticket,
                      McpAnswerQueue::format(int(status), contentType, body, headers, headOnly),
                      closeAfter);
    }
    void sendJson(const QByteArray& json, StatusCode status = StatusCode::Ok) const
    {
        send(status, QByteArrayLiteral("application/json"), json);
    }
    void sendError(const char* error, StatusCode status) const
    {
        sendJson(compact(QJsonObject{ { QStringLiteral("error"), QLatin1String(error) } }), status);
    }
    // 202 without a body for a notification, else 200 with the response.
    void sendResponse(const QJsonObject& response) const
    {
        if (response.isEmpty())
            send(StatusCode::Accepted);
        else
            sendJson(compact(response));
    }
};

namespace {

// A batch served one call after the other, so that calls with effects keep their order; a call
// on a worker continues the batch when it is answered.
struct Batch
{
    QJsonArray messages;
    qsizetype next = 0;
    QJsonArray responses;
    McpPendingAnswer answer;
};

void runBatch(const McpDispatcher& dispatcher, const std::shared_ptr<Batch>& batch)
{
    enum class Call { Running, AnsweredAtOnce, Waiting };
    while (batch->next < batch->messages.size()) {
        // Nobody would read the rest, and a call may act on the car.
        if (!batch->answer.queue)
            return;
        const QJsonValue message = batch->messages.at(batch->next++);
        if (!message.isObject()) {
            batch->responses.append(jsonRpcInvalidRequest());
            continue;
        }
        const auto call = std::make_shared<Call>(Call::Running);
        dispatcher.handleMessage(message.toObject(),
                                 [&dispatcher, batch, call](const QJsonObject& response) {
                                     if (!response.isEmpty())
                                         batch->responses.append(response);
                                     if (*call == Call::Running)
                                         *call = Call::AnsweredAtOnce;
                                     else
                                         runBatch(dispatcher, batch);
                                 });
        if (*call == Call::Running) {
            *call = Call::Waiting;
            return;
        }
    }
    if (batch->responses.isEmpty())
        batch->answer.send(StatusCode::Accepted);
    else
        batch->answer.sendJson(QJsonDocument(batch->responses).toJson(QJsonDocument::Compact));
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
    m_error.clear();
    if (m_config.bearerToken.isEmpty()
        && m_config.bindAddress != QHostAddress(QHostAddress::LocalHost)) {
        return fail(QStringLiteral("refusing to serve on %1 without a bearer token: set a token "
                                   "to serve on any address other than 127.0.0.1")
                        .arg(m_config.bindAddress.toString()));
    }

    m_httpServer = std::make_unique<QHttpServer>();
    if (!addRoutes())
        return fail(QStringLiteral("cannot add the HTTP routes"));

    m_tcpServer = std::make_unique<McpTcpServer>(kMaxBodyBytes, m_config.requestTimeoutMs);
    if (!m_tcpServer->listen(m_config.bindAddress, m_config.port)) {
        return fail(QStringLiteral("TCP listen failed on %1:%2 - %3")
                        .arg(m_config.bindAddress.toString())
                        .arg(m_config.port)
                        .arg(m_tcpServer->errorString()));
    }
    m_boundPort = m_tcpServer->serverPort();
    // bind() reports nothing in Qt 6.4: it worked when the server now lists the socket.
    m_httpServer->bind(m_tcpServer.get());
    if (!m_tcpServer->isListening() || !m_httpServer->servers().contains(m_tcpServer.get())) {
        m_tcpServer->close();
        return fail(QStringLiteral("QHttpServer::bind failed"));
    }
    static_cast<void>(m_tcpServer.release()); // the HTTP server is its parent now
    m_running = true;
    return true;
}

bool McpHttpTransport::fail(const QString& reason)
{
    qWarning().noquote() << QStringLiteral("[McpHttpTransport] ") + reason;
    m_error = reason;
    m_tcpServer.reset();
    m_httpServer.reset();
    m_boundPort = 0;
    return false;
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
    // Every answer goes through the connection's queue, so none overtakes a call still running.
    m_httpServer->setMissingHandler(
        [](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            McpPendingAnswer::reserve(request, responder).send(StatusCode::NotFound);
        });
    // Routes are tried in the order added: an endpoint path of "/health" is answered "ok".
    const bool health = m_httpServer->route<McpPathRule>(
        kHealthPath, [](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            // HEAD gets the GET answer's headers without its body, so a kept-alive connection
            // stays in step.
            McpPendingAnswer::reserve(request, responder)
                .send(StatusCode::Ok, QByteArrayLiteral("text/plain"), QByteArrayLiteral("ok"));
        });
    return health
        && m_httpServer->route<McpPathRule>(
            m_config.endpointPath,
            [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                handleEndpoint(request, McpPendingAnswer::reserve(request, responder));
            });
}

void McpHttpTransport::handleEndpoint(const QHttpServerRequest& request,
                                      const McpPendingAnswer& answer) const
{
    // Browsers send Origin and local MCP clients do not: a web page must not reach the tools.
    if (!originAllowed(request)) {
        answer.sendError("forbidden origin", StatusCode::Forbidden);
        return;
    }
    if (request.method() != QHttpServerRequest::Method::Post) {
        // Streamable HTTP clients GET the endpoint for an event stream; 405 tells them there is
        // none, where 404 would tell them the endpoint is gone.
        answer.send(StatusCode::MethodNotAllowed, {}, {}, { { "Allow", "POST" } });
        return;
    }
    if (!authorized(request)) {
        answer.sendError("unauthorized", StatusCode::Unauthorized);
        return;
    }
    handlePost(request, answer);
}

void McpHttpTransport::handlePost(const QHttpServerRequest& request,
                                  const McpPendingAnswer& answer) const
{
    // The gate in front of the socket refuses larger bodies before they are buffered.
    const QByteArray body = request.body();
    if (body.size() > kMaxBodyBytes) {
        answer.sendJson(McpBodyLimitGate::tooLargeBody(), StatusCode::PayloadTooLarge);
        return;
    }

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError
        || (!document.isObject() && !document.isArray())) {
        const QString reason = parseError.error != QJsonParseError::NoError
            ? parseError.errorString()
            : QStringLiteral("not a JSON object or array");
        answer.sendJson(compact(jsonRpcError(QJsonValue::Null, JsonRpcErrorCode::kParseError,
                                             QStringLiteral("Parse error: %1").arg(reason))),
                        StatusCode::BadRequest);
        return;
    }

    if (document.isObject()) {
        m_dispatcher.handleMessage(document.object(), [answer](const QJsonObject& response) {
            answer.sendResponse(response);
        });
        return;
    }

    const QJsonArray messages = document.array();
    if (messages.isEmpty()) {
        answer.sendJson(compact(jsonRpcInvalidRequest()), StatusCode::BadRequest);
        return;
    }
    // A 1 MiB body holds thousands of calls, each of which may hold up the batch for a while.
    if (messages.size() > kMaxBatchCalls) {
        answer.sendJson(
            compact(jsonRpcError(
                QJsonValue::Null, JsonRpcErrorCode::kInvalidRequest,
                QStringLiteral("Batch too large (at most %1 calls)").arg(kMaxBatchCalls))),
            StatusCode::BadRequest);
        return;
    }
    runBatch(m_dispatcher, std::make_shared<Batch>(Batch{ messages, 0, {}, answer }));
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
