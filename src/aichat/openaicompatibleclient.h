#pragma once

#include "aichat/llmclient.h"
#include "aichat/openaicompatibleprovider.h"

#include <QJsonArray>

#include <log4cplus/logger.h>

// Client of a chat service that speaks the OpenAI Chat Completions API with function tools,
// one per provider of the provider file. Lives on the GUI thread. The API key stays in memory
// and goes only to the provider's own endpoints. Never emits modelsError: the configured list
// stands in for a list that cannot be fetched.
class OpenAICompatibleClient : public LLMClient
{
    Q_OBJECT
public:
    static constexpr int kChatTimeoutMs = 120000;
    static constexpr int kModelListTimeoutMs = 5000;

    explicit OpenAICompatibleClient(QObject* parent = nullptr);

    void setModel(const QString& model) override { m_model = model; }
    void setSystemPrompt(const QString& prompt) override { m_systemPrompt = prompt; }
    void setTools(const QJsonArray& tools) override { m_tools = tools; }
    void chat(const QList<LLMMessage>& messages) override;
    void listModels() override;
    QString providerId() const override { return m_provider.id; }

    // Takes the provider's default model when no model is set yet.
    void setProvider(const OpenAICompatibleProvider& provider);
    OpenAICompatibleProvider provider() const { return m_provider; }
    void setApiKey(const QString& key) { m_apiKey = key; }

    QString model() const { return m_model; }

    // The request body of one chat request.
    QJsonObject chatBody(const QList<LLMMessage>& messages) const;

private:
    void onChatFinished(const HttpResult& result);
    void onModelsFinished(const HttpResult& result);
    QString failure(const QString& detail) const;

    OpenAICompatibleProvider m_provider;
    QString m_apiKey;
    QString m_model;
    QString m_systemPrompt;
    QJsonArray m_tools;
    log4cplus::Logger m_logger;
};
