/*
 * Talks to an Ollama server through three endpoints: chat, model list and model capabilities. Each
 * request method passes send() a handler that checks for transport failure, parses the body and
 * emits one success or error signal. chatBody() translates the neutral history and tools to the
 * server's form, and onChatFinished() translates the answer back. Capability answers carry the
 * model they were asked for, so they do not depend on the currently set model.
 */
#include "aichat/ollamaclient.h"

#include "aichat/aichatsettings.h"
#include "aichat/llmjson.h"
#include "diagnostics/logformat.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>

namespace {

// Ollama reads the calls of an assistant turn only in its own {"function": {...}} form, with
// the arguments as an object; the neutral {"id", "name", "arguments"} form would tell the model
// it had called tools without names.
QJsonArray ollamaToolCalls(const QJsonArray& neutralCalls)
{
    QJsonArray calls;
    for (const QJsonValue& value : neutralCalls) {
        const QJsonObject call = value.toObject();
        QJsonObject wrapped{
            { "function",
              QJsonObject{
                  { "name", call.value("name") },
                  { "arguments", llmjson::argumentsObject(call.value("arguments")) },
              } }
        };
        // The id is copied only when the stored call has one; no null entry is sent otherwise.
        if (call.contains("id"))
            wrapped.insert("id", call.value("id"));
        calls.append(wrapped);
    }
    return calls;
}

// Roles pass through unchanged, as this API knows "tool" itself. Empty content and empty call
// lists are omitted. A tool result is tied to its tool by name here; toolCallId is not sent.
QJsonObject ollamaMessage(const LLMMessage& message)
{
    QJsonObject out{ { "role", message.role } };
    if (!message.content.isEmpty())
        out.insert("content", message.content);
    if (!message.toolCalls.isEmpty())
        out.insert("tool_calls", ollamaToolCalls(message.toolCalls));
    if (message.role == QLatin1String("tool") && !message.toolName.isEmpty())
        out.insert("name", message.toolName);
    return out;
}

// The server's own "error" text where its body has one, else the network layer's.
QString failureText(const QByteArray& body, const QString& networkText)
{
    // A body that is no JSON object parses to an empty root, which selects the network text.
    const QJsonObject root = QJsonDocument::fromJson(body).object();
    return root.contains("error") ? root.value("error").toString() : networkText;
}

} // namespace

OllamaClient::OllamaClient(QObject* parent)
    : OllamaClient(configuredUrl(AIChatSettings::kOllamaUrlKey, AIChatSettings::kDefaultOllamaUrl),
                   parent)
{
}

OllamaClient::OllamaClient(const QUrl& serverUrl, QObject* parent)
    : LLMClient(parent)
    , m_chatEndpoint(serviceEndpoint(serverUrl, QStringLiteral("/api/chat")))
    , m_tagsEndpoint(serviceEndpoint(serverUrl, QStringLiteral("/api/tags")))
    , m_showEndpoint(serviceEndpoint(serverUrl, QStringLiteral("/api/show")))
    , m_logger(log4cplus::Logger::getInstance("ai.ollama"))
{
    // The manager belongs to this client alone, so other clients keep their own proxy settings.
    network()->setProxy(QNetworkProxy::NoProxy);
    // A slow model is waited for as long as the connection stays open.
    setChatTimeout(0);
    // This limit of three seconds also covers requestCapabilities(), which sends as the same kind,
    // so an unreachable server is reported soon although chats may wait without limit.
    setModelListTimeout(kModelListTimeoutMs);
}

// The system prompt goes in as the first message, since this API takes it as a role and not as a
// separate field. It is added anew for each request and is never part of the history passed in.
QJsonObject OllamaClient::chatBody(const QList<LLMMessage>& messages) const
{
    QJsonArray wireMessages;
    if (!m_systemPrompt.isEmpty())
        wireMessages.append(QJsonObject{ { "role", "system" }, { "content", m_systemPrompt } });
    for (const LLMMessage& message : messages)
        wireMessages.append(ollamaMessage(message));

    // With "stream" off the server answers with one JSON object, which onChatFinished() relies on:
    // a streamed answer is a series of objects, one per line, and would fail to parse as a single
    // document. num_ctx asks for a context window of 32768 tokens for prompt and answer together.
    QJsonObject body{ { "model", m_model },
                      { "stream", false },
                      { "options", QJsonObject{ { "num_ctx", 32768 } } },
                      { "messages", wireMessages } };
    if (!m_tools.isEmpty())
        body.insert("tools", llmjson::functionTools(m_tools));
    return body;
}

void OllamaClient::chat(const QList<LLMMessage>& messages)
{
    const QByteArray body = QJsonDocument(chatBody(messages)).toJson(QJsonDocument::Compact);
    KLOG_DEBUG(m_logger, "chat request: model=%s messages=%d", m_model, messages.size());

    QNetworkRequest request(m_chatEndpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    send(RequestKind::Chat, request, "POST", body,
         [this](const HttpResult& result) { onChatFinished(result); });
}

// Ends in exactly one signal. A body that is valid JSON but has no "message" object still counts
// as an answer, with empty text and no calls.
void OllamaClient::onChatFinished(const HttpResult& result)
{
    if (result.failed) {
        const QString error = failureText(result.body, result.errorString);
        KLOG_ERROR(m_logger, "Ollama error: %s", error);
        emit errorOccurred(error);
        return;
    }

    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(result.body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        emit errorOccurred(QStringLiteral("Failed to parse Ollama response"));
        return;
    }

    const QJsonObject message = doc.object().value("message").toObject();
    LLMAssistantReply reply;
    reply.content = message.value("content").toString();
    // Counts every call, including those that bring their own id. Three calls without ids become
    // call_0, call_1 and call_2; if the first had an id, the others would still be call_1 and
    // call_2. Numbering restarts with each reply, so these ids are unique within one reply, not
    // across a conversation.
    int index = 0;
    for (const QJsonValue& value : message.value("tool_calls").toArray()) {
        const QJsonObject call = value.toObject();
        const QJsonObject function = call.value("function").toObject();
        // Ollama gives no ids; the position in this reply makes one.
        const QString id = call.value("id").isString() ? call.value("id").toString()
                                                       : QStringLiteral("call_%1").arg(index);
        ++index;
        // The "function" wrapper is removed here and put back by ollamaToolCalls() when the turn
        // is sent again. The arguments are kept as the server sent them.
        reply.toolCalls.append(QJsonObject{ { "id", id },
                                            { "name", function.value("name") },
                                            { "arguments", function.value("arguments") } });
    }
    emit responseReceived(reply);
}

// Sent as a model-list request, so it gets the short time-out and abortRequests() leaves it
// running.
void OllamaClient::listModels()
{
    send(RequestKind::ModelList, QNetworkRequest(m_tagsEndpoint), "GET", {},
         [this](const HttpResult& result) { onModelsFinished(result); });
}

void OllamaClient::onModelsFinished(const HttpResult& result)
{
    if (result.failed) {
        KLOG_WARN(m_logger, "listModels error: %s", result.errorString);
        emit modelsError(result.errorString);
        return;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(result.body);
    // One test covers both malformed JSON, which gives a null document, and valid JSON of another
    // shape, such as an array.
    if (!doc.isObject()) {
        emit modelsError(QStringLiteral("Failed to parse /api/tags response"));
        return;
    }
    // An object without "models" gives an empty list through modelsReceived, not an error.
    emit modelsReceived(llmjson::sortedNames(doc.object().value("models").toArray(), "name"));
}

void OllamaClient::requestCapabilities(const QString& model)
{
    QNetworkRequest request(m_showEndpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const QByteArray body
        = QJsonDocument(QJsonObject{ { "name", model } }).toJson(QJsonDocument::Compact);
    // The handler keeps its own copy of the model name: several checks may be in flight, and each
    // answer has to be matched to its question.
    send(RequestKind::ModelList, request, "POST", body,
         [this, model](const HttpResult& result) { onCapabilitiesFinished(model, result); });
}

void OllamaClient::onCapabilitiesFinished(const QString& model, const HttpResult& result)
{
    if (result.failed) {
        const QString error = failureText(result.body, result.errorString);
        KLOG_WARN(m_logger, "capabilities of %s: %s", model, error);
        emit capabilitiesError(model, error);
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(result.body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        emit capabilitiesError(model, QStringLiteral("Failed to parse /api/show response"));
        return;
    }
    // Entries that are not text are skipped. When the server reports no "capabilities" array, the
    // list goes out empty through capabilitiesReceived rather than as an error.
    QStringList capabilities;
    for (const QJsonValue& value : doc.object().value("capabilities").toArray()) {
        if (value.isString())
            capabilities.append(value.toString());
    }
    emit capabilitiesReceived(model, capabilities);
}
