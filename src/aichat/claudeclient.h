#pragma once

#include "aichat/llmclient.h"

#include <QJsonArray>
#include <QUrl>

#include <log4cplus/logger.h>

// Client of the Anthropic Messages API, one non-streaming request per step of the tool loop.
// Lives on the GUI thread. The API key stays in memory and goes only to the Messages endpoint.
class ClaudeClient : public LLMClient
{
    Q_OBJECT
public:
    static constexpr int kChatTimeoutMs = 120000;

    // API host from the "ai/anthropicUrl" setting.
    explicit ClaudeClient(QObject* parent = nullptr);
    ClaudeClient(const QUrl& apiUrl, QObject* parent);

    void setModel(const QString& model) override { m_model = model; }
    void setSystemPrompt(const QString& prompt) override { m_systemPrompt = prompt; }
    void setTools(const QJsonArray& tools) override { m_tools = tools; }
    void chat(const QList<LLMMessage>& messages) override;
    // The list is fixed: answered inside the call, no request is made.
    void listModels() override;
    QString providerId() const override { return QStringLiteral("claude"); }

    void setApiKey(const QString& key) { m_apiKey = key; }
    static QStringList knownModels();

    QString model() const { return m_model; }
    QUrl messagesEndpoint() const { return m_endpoint; }

    // The request body of one chat request.
    QJsonObject chatBody(const QList<LLMMessage>& messages) const;

private:
    void onChatFinished(const HttpResult& result);

    QString m_model = QStringLiteral("claude-sonnet-4-6");
    QString m_apiKey;
    QString m_systemPrompt;
    QJsonArray m_tools;
    QUrl m_endpoint;
    log4cplus::Logger m_logger;
};
