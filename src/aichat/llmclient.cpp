/*
 * Shared transport of the language-model clients. send() files each reply under its kind, and on
 * completion takes it off the list, reads it into an HttpResult and calls the handler. The two
 * lists let abortRequests() cancel chats while model-list requests go on.
 */
#include "aichat/llmclient.h"

#include "aichat/aichatsettings.h"
#include "shell/appsettings.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

LLMClient::LLMClient(QObject* parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
}

LLMClient::~LLMClient()
{
    // The derived client is gone by now; a reply finishing during the manager's teardown must
    // not reach its handlers.
    for (QNetworkReply* reply : m_chatReplies + m_otherReplies)
        reply->disconnect(this);
}

void LLMClient::abortRequests()
{
    // abort() emits finished at once, so the disconnect has to come first to keep the handler
    // silent. forget() then never runs for these replies, which is why the list is emptied here.
    const QList<QNetworkReply*> replies = std::exchange(m_chatReplies, {});
    for (QNetworkReply* reply : replies) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void LLMClient::send(RequestKind kind, QNetworkRequest request, const QByteArray& verb,
                     const QByteArray& body, ResultHandler handler)
{
    const int timeoutMs = kind == RequestKind::Chat ? m_chatTimeoutMs : m_modelListTimeoutMs;
    if (timeoutMs > 0)
        request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);

    QNetworkReply* reply = m_network->sendCustomRequest(request, verb, body);
    (kind == RequestKind::Chat ? m_chatReplies : m_otherReplies).append(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply, handler = std::move(handler)] {
        // Dropped from the lists before the handler runs, so a handler that calls abortRequests()
        // does not touch this reply. Deletion is deferred because the reply is still emitting its
        // signal.
        forget(reply);
        reply->deleteLater();
        HttpResult result;
        result.failed = reply->error() != QNetworkReply::NoError;
        result.errorString = reply->errorString();
        // An aborted or timed-out reply is already closed; its body stays empty.
        if (reply->isOpen())
            result.body = reply->readAll();
        handler(result);
    });
}

void LLMClient::forget(QNetworkReply* reply)
{
    m_chatReplies.removeOne(reply);
    m_otherReplies.removeOne(reply);
}

QUrl LLMClient::configuredUrl(const char* key, const char* defaultUrl)
{
    return QUrl(AppSettings::instance()
                    ->value(QLatin1String(AIChatSettings::kGroup), QLatin1String(key),
                            QLatin1String(defaultUrl))
                    .toString());
}

QUrl LLMClient::serviceEndpoint(const QUrl& base, const QString& path)
{
    QUrl url = base;
    QString basePath = base.path();
    // A base path of "/proxy/" with "/api/chat" gives "/proxy/api/chat", not a double slash.
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + path);
    return url;
}

QString LLMClient::withoutSecret(QString text, const QString& secret)
{
    // Replacing an empty string would insert the mask between all characters.
    if (!secret.isEmpty())
        text.replace(secret, QStringLiteral("***"));
    return text;
}
