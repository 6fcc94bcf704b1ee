#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <utility>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// One message of the provider-neutral conversation; the system prompt is never one of them.
struct LLMMessage
{
    QString role{}; // "user", "assistant" or "tool"
    QString content{}; // for "tool": the compact JSON text of the tool's result
    QJsonArray toolCalls{}; // "assistant" only: neutral calls {"id", "name", "arguments"}
    QString toolCallId{}; // "tool" only: the id of the call this message answers
    QString toolName{}; // "tool" only
};

// The neutral answer of one chat request.
struct LLMAssistantReply
{
    QString content{};
    QJsonArray toolCalls{};
};

Q_DECLARE_METATYPE(LLMMessage)
Q_DECLARE_METATYPE(LLMAssistantReply)

// The one interface the chat uses for every language-model service. Lives on the GUI thread;
// each request is answered by a signal from the event loop (or at once, inside the call, when
// the client cannot send at all). Several requests may be in flight; none is queued.
class LLMClient : public QObject
{
    Q_OBJECT
public:
    explicit LLMClient(QObject* parent = nullptr);
    ~LLMClient() override;

    virtual void setModel(const QString& model) = 0;
    virtual void setSystemPrompt(const QString& prompt) = 0;
    virtual void setTools(const QJsonArray& tools) = 0;
    virtual void chat(const QList<LLMMessage>& messages) = 0;
    virtual void listModels() = 0;
    virtual QString providerId() const = 0;

    // Aborts every chat request still in flight; none of them emits a signal afterwards.
    virtual void abortRequests();

    // Transfer time-outs in ms (aborted when no data moves that long); 0 waits for ever.
    void setChatTimeout(int ms) { m_chatTimeoutMs = ms; }
    int chatTimeout() const { return m_chatTimeoutMs; }
    void setModelListTimeout(int ms) { m_modelListTimeoutMs = ms; }
    int modelListTimeout() const { return m_modelListTimeoutMs; }

signals:
    void responseReceived(const LLMAssistantReply& reply);
    void errorOccurred(const QString& error);
    void modelsReceived(const QStringList& models);
    void modelsError(const QString& error);

protected:
    // What a finished reply left behind, read whole.
    struct HttpResult
    {
        bool failed = false; // transport error, HTTP error status or time-out
        QString errorString; // the network layer's text
        QByteArray body;
    };
    using ResultHandler = std::function<void(const HttpResult&)>;
    enum class RequestKind { Chat, ModelList };

    QNetworkAccessManager* network() const { return m_network; }

    // Sends with the time-out of its kind and calls the handler once the reply has finished.
    // Redirects are followed only to the same origin, so a header carrying a key never
    // reaches another host.
    void send(RequestKind kind, QNetworkRequest request, const QByteArray& verb,
              const QByteArray& body, ResultHandler handler);

    // A service address from the group "ai" of the settings file.
    static QUrl configuredUrl(const char* key, const char* defaultUrl);

    // The base address with the path appended to its own (a trailing slash of the base dropped).
    static QUrl serviceEndpoint(const QUrl& base, const QString& path);

    // The text with every occurrence of the secret masked; error texts of a peer may echo it.
    static QString withoutSecret(QString text, const QString& secret);

private:
    void forget(QNetworkReply* reply);

    QNetworkAccessManager* m_network;
    QList<QNetworkReply*> m_chatReplies;
    QList<QNetworkReply*> m_otherReplies;
    int m_chatTimeoutMs = 0;
    int m_modelListTimeoutMs = 0;
};
