#pragma once

#include "aichat/llmclient.h"

#include <QJsonArray>
#include <QList>
#include <QString>

#include <functional>

namespace testsupport {

// A language-model client that records every chat request and answers each from its script, in
// order, from the event loop. Holding keeps the answer back until release(); abortRequests()
// drops an answer not yet given, as the network clients do. GUI thread.
class ScriptedLLMClient : public LLMClient
{
    Q_OBJECT
public:
    struct Request
    {
        QList<LLMMessage> messages;
        QString model;
        QString systemPrompt;
        QJsonArray tools;
    };

    explicit ScriptedLLMClient(QObject* parent = nullptr);

    void setModel(const QString& model) override { m_model = model; }
    void setSystemPrompt(const QString& prompt) override { m_systemPrompt = prompt; }
    void setTools(const QJsonArray& tools) override { m_tools = tools; }
    void chat(const QList<LLMMessage>& messages) override;
    // Answers at once with one model name.
    void listModels() override;
    QString providerId() const override { return QStringLiteral("scripted"); }
    void abortRequests() override;

    void answer(const LLMAssistantReply& reply);
    void answerText(const QString& text);
    // One reply calling the tools; each call is {"id", "name", "arguments"}.
    void answerCalls(const QJsonArray& calls, const QString& text = QString());
    void answerError(const QString& error);

    void setHolding(bool holding) { m_holding = holding; }
    // Gives the held answer now; false when none is waiting.
    bool release();

    QList<Request> requests;
    int aborts = 0;
    // Called inside every chat(), after the request is recorded: what the caller shows then.
    std::function<void()> onChat;

private:
    struct Step
    {
        LLMAssistantReply reply;
        QString error; // set: the step fails with it
    };
    void deliver();

    QList<Step> m_script;
    int m_waiting = 0; // requests not yet answered
    quint64 m_generation = 0; // abortRequests() cancels the answers of earlier generations
    bool m_holding = false;
    QString m_model;
    QString m_systemPrompt;
    QJsonArray m_tools;
};

// A tool call in the neutral form.
QJsonObject toolCall(const QString& id, const QString& name, const QJsonValue& arguments);

} // namespace testsupport
