/*
 * Translates the chat's neutral messages and tool calls into Chat Completions JSON, sends them,
 * and translates the answer back into a neutral reply. chat() checks key and endpoint, builds the
 * body with chatBody() and leaves the result to onChatFinished(), which emits either
 * responseReceived or errorOccurred. listModels() ends in modelsReceived, fed by the service or by
 * the configured list. Model, prompt and tools are read when a request is built, so a change to
 * them takes effect with the next request.
 */
#include "aichat/openaicompatibleclient.h"

#include "aichat/llmjson.h"
#include "diagnostics/logformat.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkRequest>

namespace {

// Nests each flat neutral call the way the API wants it: {id: "a", name: "f", arguments: {"n": 1}}
// becomes {id: "a", type: "function", function: {name: "f", arguments: "{\"n\":1}"}}. Arguments
// that are missing or not an object are sent as the text "{}".
QJsonArray openAIToolCalls(const QJsonArray& neutralCalls)
{
    QJsonArray calls;
    for (const QJsonValue& value : neutralCalls) {
        const QJsonObject call = value.toObject();
        const QJsonValue arguments = call.value("arguments");
        // The wire form carries arguments as JSON text; text already is sent as it stands.
        const QJsonValue text = arguments.isString()
            ? arguments
            : QJsonValue(QString::fromUtf8(
                QJsonDocument(arguments.toObject()).toJson(QJsonDocument::Compact)));
        calls.append(QJsonObject{
            { "id", call.value("id") },
            { "type", "function" },
            { "function", QJsonObject{ { "name", call.value("name") }, { "arguments", text } } } });
    }
    return calls;
}

// A tool result must carry the id of the call it answers, since that is how the service pairs the
// two.
QJsonObject openAIMessage(const LLMMessage& message)
{
    if (message.role == QLatin1String("tool"))
        return { { "role", "tool" },
                 { "content", message.content },
                 { "tool_call_id", message.toolCallId } };
    QJsonObject out{ { "role", message.role }, { "content", message.content } };
    // The key is left out when there are no calls, so a plain text answer goes back without an
    // empty array.
    if (message.role == QLatin1String("assistant") && !message.toolCalls.isEmpty())
        out.insert("tool_calls", openAIToolCalls(message.toolCalls));
    return out;
}

QNetworkRequest authorizedRequest(const QString& url, const QString& apiKey)
{
    QNetworkRequest request{ QUrl(url) };
    request.setRawHeader("Authorization", "Bearer " + apiKey.toUtf8());
    return request;
}

} // namespace

OpenAICompatibleClient::OpenAICompatibleClient(QObject* parent)
    : LLMClient(parent)
    , m_logger(log4cplus::Logger::getInstance("ai.openai_compat"))
{
    setChatTimeout(kChatTimeoutMs);
    setModelListTimeout(kModelListTimeoutMs);
}

// The default only fills an empty model. After a first provider with default "a", a second one
// with default "b" leaves the model at "a".
void OpenAICompatibleClient::setProvider(const OpenAICompatibleProvider& provider)
{
    m_provider = provider;
    if (m_model.isEmpty())
        m_model = provider.defaultModel;
}

// Puts the system prompt ahead of the history, which keeps its order. The prompt is added here on
// every request, so callers need not hold it in their messages.
QJsonObject OpenAICompatibleClient::chatBody(const QList<LLMMessage>& messages) const
{
    QJsonArray wireMessages;
    if (!m_systemPrompt.isEmpty())
        wireMessages.append(QJsonObject{ { "role", "system" }, { "content", m_systemPrompt } });
    for (const LLMMessage& message : messages)
        wireMessages.append(openAIMessage(message));
    QJsonObject body{ { "model", m_model }, { "messages", wireMessages } };
    if (!m_tools.isEmpty())
        body.insert("tools", llmjson::functionTools(m_tools));
    return body;
}

void OpenAICompatibleClient::chat(const QList<LLMMessage>& messages)
{
    // Both checks emit errorOccurred before chat() returns, so the caller's slot runs inside the
    // call.
    if (m_apiKey.isEmpty()) {
        emit errorOccurred(QStringLiteral("No API key configured for %1.").arg(m_provider.label));
        return;
    }
    if (m_provider.endpoint.isEmpty()) {
        emit errorOccurred(QStringLiteral("Provider endpoint not configured."));
        return;
    }
    const QByteArray body = QJsonDocument(chatBody(messages)).toJson(QJsonDocument::Compact);
    KLOG_DEBUG(m_logger, "chat request to %s model=%s messages=%d", m_provider.id, m_model,
               messages.size());

    QNetworkRequest request = authorizedRequest(m_provider.endpoint, m_apiKey);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    send(RequestKind::Chat, request, "POST", body,
         [this](const HttpResult& result) { onChatFinished(result); });
}

// Puts the provider's label before the detail: label "X" gives "X — empty choices array".
QString OpenAICompatibleClient::failure(const QString& detail) const
{
    return m_provider.label + QStringLiteral(" — ") + detail;
}

void OpenAICompatibleClient::onChatFinished(const HttpResult& result)
{
    if (result.failed) {
        const QString typeAndMessage = llmjson::errorTypeAndMessage(result.body);
        // The service's own error text says more than the transport's, so the latter is used only
        // when the body yields none. The key is passed along to be taken out before the text
        // reaches the log and the transcript.
        const QString detail = withoutSecret(
            typeAndMessage.isEmpty() ? result.errorString : typeAndMessage, m_apiKey);
        KLOG_ERROR(m_logger, "error: %s", detail);
        emit errorOccurred(failure(detail));
        return;
    }

    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(result.body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        emit errorOccurred(failure(QStringLiteral("failed to parse response")));
        return;
    }
    // A root that is no object, a missing key and a value of another type all read as an empty
    // array, so one check covers them.
    const QJsonArray choices = doc.object().value("choices").toArray();
    if (choices.isEmpty()) {
        emit errorOccurred(failure(QStringLiteral("empty choices array")));
        return;
    }

    // Only the first choice is used. A null content, usual when the model only calls tools,
    // becomes an empty string.
    const QJsonObject message = choices.first().toObject().value("message").toObject();
    LLMAssistantReply reply;
    reply.content = message.value("content").toString();
    // The reverse of openAIToolCalls(): the nested function object is flattened and its argument
    // text turned back into an object.
    for (const QJsonValue& value : message.value("tool_calls").toArray()) {
        const QJsonObject call = value.toObject();
        const QJsonObject function = call.value("function").toObject();
        reply.toolCalls.append(
            QJsonObject{ { "id", call.value("id") },
                         { "name", function.value("name") },
                         { "arguments", llmjson::argumentsObject(function.value("arguments")) } });
    }
    emit responseReceived(reply);
}

void OpenAICompatibleClient::listModels()
{
    // Without a list URL or a key the configured models are emitted before this call returns, so
    // callers must be ready for the signal by then.
    if (m_provider.modelsEndpoint.isEmpty() || m_apiKey.isEmpty()) {
        emit modelsReceived(m_provider.models);
        return;
    }
    send(RequestKind::ModelList, authorizedRequest(m_provider.modelsEndpoint, m_apiKey), "GET", {},
         [this](const HttpResult& result) { onModelsFinished(result); });
}

// A failed request, an unreadable body and an empty list all leave names empty and so end in the
// configured models. That is why the parse error is not looked at.
void OpenAICompatibleClient::onModelsFinished(const HttpResult& result)
{
    QStringList names;
    if (!result.failed) {
        const QJsonDocument doc = QJsonDocument::fromJson(result.body);
        names = llmjson::sortedNames(doc.object().value("data").toArray(), "id");
    }
    emit modelsReceived(names.isEmpty() ? m_provider.models : names);
}
