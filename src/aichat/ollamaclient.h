#pragma once

#include "aichat/llmclient.h"

#include <QJsonArray>
#include <QUrl>

#include <log4cplus/logger.h>

// Client of a local Ollama server: non-streaming /api/chat, the /api/tags model list and the
// /api/show capability check.
// Lives on the GUI thread. Requests bypass every proxy: the server runs on the user's machine.
class OllamaClient : public LLMClient
{
    Q_OBJECT
public:
    static constexpr int kModelListTimeoutMs = 3000;

    // Server address from the "ai/ollamaUrl" setting.
    explicit OllamaClient(QObject* parent = nullptr);
    OllamaClient(const QUrl& serverUrl, QObject* parent);

    void setModel(const QString& model) override { m_model = model; }
    void setSystemPrompt(const QString& prompt) override { m_systemPrompt = prompt; }
    void setTools(const QJsonArray& tools) override { m_tools = tools; }
    void chat(const QList<LLMMessage>& messages) override;
    void listModels() override;
    QString providerId() const override { return QStringLiteral("ollama"); }

    // Asks the server what the model can do ("completion", "tools", ...), with the model list's
    // time-out; answered by capabilitiesReceived or capabilitiesError.
    void requestCapabilities(const QString& model);

    QString model() const { return m_model; }
    QUrl chatEndpoint() const { return m_chatEndpoint; }

    // The request body of one chat request.
    QJsonObject chatBody(const QList<LLMMessage>& messages) const;

signals:
    void capabilitiesReceived(const QString& model, const QStringList& capabilities);
    void capabilitiesError(const QString& model, const QString& error);

private:
    void onChatFinished(const HttpResult& result);
    void onModelsFinished(const HttpResult& result);
    void onCapabilitiesFinished(const QString& model, const HttpResult& result);

    QString m_model = QStringLiteral("llama3.1:8b");
    QUrl m_chatEndpoint;
    QUrl m_tagsEndpoint;
    QUrl m_showEndpoint;
    QJsonArray m_tools;
    QString m_systemPrompt;
    log4cplus::Logger m_logger;
};
