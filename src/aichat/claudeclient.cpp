/*
 * Turns the neutral conversation into Messages API requests and the answers back into neutral
 * replies. chat() serialises what chatBody() builds and hands it to the base class's send(); once
 * the reply has finished, onChatFinished() emits either responseReceived or errorOccurred. The
 * model, system prompt and tools are read while chat() runs, so a setter called later affects only
 * the next request. No conversation is kept here: the caller passes the whole history each time.
 */
#include "aichat/claudeclient.h"

#include "aichat/aichatsettings.h"
#include "aichat/llmjson.h"
#include "diagnostics/logformat.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkRequest>

#include <optional>

namespace {

// The API expects a tool's JSON schema under "input_schema", where the neutral definition has it
// under "parameters"; name and description keep their keys.
QJsonArray claudeTools(const QJsonArray& definitions)
{
    QJsonArray tools;
    for (const QJsonValue& value : definitions) {
        const QJsonObject definition = value.toObject();
        tools.append(QJsonObject{ { "name", definition.value("name") },
                                  { "description", definition.value("description") },
                                  { "input_schema", definition.value("parameters") } });
    }
    return tools;
}

// Builds the content blocks of an assistant turn: the text first, then one tool_use block per
// stored call. Text "Checking" with two calls gives three blocks. Empty text gets no block, since
// the API rejects empty text blocks; with no calls either, the array stays empty and
// claudeMessage() drops the turn.
QJsonArray assistantContent(const LLMMessage& message)
{
    QJsonArray content;
    if (!message.content.isEmpty())
        content.append(QJsonObject{ { "type", "text" }, { "text", message.content } });
    for (const QJsonValue& value : message.toolCalls) {
        const QJsonObject call = value.toObject();
        // The API takes nothing but an object as input: a call stored with no usable arguments
        // is sent with an empty one rather than failing the whole request.
        content.append(
            QJsonObject{ { "type", "tool_use" },
                         { "id", call.value("id") },
                         { "name", call.value("name") },
                         { "input", llmjson::argumentsObject(call.value("arguments")) } });
    }
    return content;
}

// An empty optional means the message has no place in the request: an assistant turn without
// content, or a role other than the three handled here. chatBody() skips it.
std::optional<QJsonObject> claudeMessage(const LLMMessage& message)
{
    if (message.role == QLatin1String("user"))
        return QJsonObject{ { "role", "user" }, { "content", message.content } };
    if (message.role == QLatin1String("assistant")) {
        const QJsonArray content = assistantContent(message);
        // The API refuses an assistant turn with empty content, and would go on refusing every
        // later request of the conversation; the turn is left out of the request instead.
        if (content.isEmpty())
            return std::nullopt;
        return QJsonObject{ { "role", "assistant" }, { "content", content } };
    }
    // The API has no "tool" role: a result travels as a user turn, and its tool_use_id must equal
    // the id of the tool_use block it answers.
    if (message.role == QLatin1String("tool")) {
        const QJsonObject result{ { "type", "tool_result" },
                                  { "tool_use_id", message.toolCallId },
                                  { "content", message.content } };
        return QJsonObject{ { "role", "user" }, { "content", QJsonArray{ result } } };
    }
    return std::nullopt;
}

} // namespace

// The address setting is read once, here; changing it later does not move an existing client.
ClaudeClient::ClaudeClient(QObject* parent)
    : ClaudeClient(
        configuredUrl(AIChatSettings::kAnthropicUrlKey, AIChatSettings::kDefaultAnthropicUrl),
        parent)
{
}

ClaudeClient::ClaudeClient(const QUrl& apiUrl, QObject* parent)
    : LLMClient(parent)
    , m_endpoint(serviceEndpoint(apiUrl, QStringLiteral("/v1/messages")))
    , m_logger(log4cplus::Logger::getInstance("ai.claude"))
{
    // The base class starts with no time-out. The answer is not streamed, so the time the model
    // spends generating counts as silence: the limit allows two minutes of it.
    setChatTimeout(kChatTimeoutMs);
}

QStringList ClaudeClient::knownModels()
{
    return { QStringLiteral("claude-opus-4-7"), QStringLiteral("claude-sonnet-4-6"),
             QStringLiteral("claude-haiku-4-5") };
}

// The signal is emitted before this returns, so a receiver must be connected beforehand.
void ClaudeClient::listModels()
{
    emit modelsReceived(knownModels());
}

// The system prompt is a top-level field in this API, not a message. It and the tools are left out
// when empty.
QJsonObject ClaudeClient::chatBody(const QList<LLMMessage>& messages) const
{
    QJsonArray wireMessages;
    for (const LLMMessage& message : messages) {
        if (const std::optional<QJsonObject> wire = claudeMessage(message))
            wireMessages.append(*wire);
    }
    // The API requires max_tokens; an answer is cut off once it reaches 4096 tokens.
    QJsonObject body{ { "model", m_model }, { "max_tokens", 4096 }, { "messages", wireMessages } };
    if (!m_systemPrompt.isEmpty())
        body.insert("system", m_systemPrompt);
    if (!m_tools.isEmpty())
        body.insert("tools", claudeTools(m_tools));
    return body;
}

void ClaudeClient::chat(const QList<LLMMessage>& messages)
{
    // Without a key nothing is sent, and the error is emitted inside this call.
    if (m_apiKey.isEmpty()) {
        emit errorOccurred(
            QStringLiteral("No Claude API key configured. Set it in the AI Chat panel."));
        return;
    }
    const QByteArray body = QJsonDocument(chatBody(messages)).toJson(QJsonDocument::Compact);
    KLOG_DEBUG(m_logger, "chat request: model=%s messages=%d", m_model, messages.size());

    QNetworkRequest request(m_endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("x-api-key", m_apiKey.toUtf8());
    request.setRawHeader("anthropic-version", "2023-06-01");
    send(RequestKind::Chat, request, "POST", body,
         [this](const HttpResult& result) { onChatFinished(result); });
}

void ClaudeClient::onChatFinished(const HttpResult& result)
{
    if (result.failed) {
        // An error object with type "overloaded_error" and message "Overloaded" becomes "Claude
        // overloaded_error: Overloaded"; a body without such texts falls back to the network
        // layer's. The key is masked before the text reaches either the log or the signal.
        const QString detail = llmjson::errorTypeAndMessage(result.body);
        const QString error = withoutSecret(
            detail.isEmpty() ? result.errorString : QStringLiteral("Claude ") + detail, m_apiKey);
        KLOG_ERROR(m_logger, "Claude error: %s", error);
        emit errorOccurred(error);
        return;
    }

    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(result.body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        emit errorOccurred(QStringLiteral("Failed to parse Claude response"));
        return;
    }

    const QJsonObject root = doc.object();
    QStringList texts;
    LLMAssistantReply reply;
    // Blocks of other types are skipped. A valid JSON body without a content array still ends in
    // responseReceived, with empty text and no calls.
    for (const QJsonValue& value : root.value("content").toArray()) {
        const QJsonObject block = value.toObject();
        const QString type = block.value("type").toString();
        if (type == QLatin1String("text")) {
            texts.append(block.value("text").toString());
        } else if (type == QLatin1String("tool_use")) {
            // The input object is kept as it came under the neutral name "arguments";
            // assistantContent() turns it back into "input" when the turn is sent again as
            // history.
            reply.toolCalls.append(QJsonObject{ { "id", block.value("id") },
                                                { "name", block.value("name") },
                                                { "arguments", block.value("input") } });
        }
    }
    // Text blocks "A" and "B" become two lines; where they stood among the calls is not kept.
    reply.content = texts.join(QLatin1Char('\n'));
    KLOG_DEBUG(m_logger, "Claude response stop_reason=%s tool_calls=%d",
               root.value("stop_reason").toString(), reply.toolCalls.size());
    emit responseReceived(reply);
}
