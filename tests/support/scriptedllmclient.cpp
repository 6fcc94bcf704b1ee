/*
 * Stands in for a language model: chat() records the request and schedules deliver(), which takes
 * the next step off the script and emits it as a reply or an error. While holding, no delivery is
 * scheduled and release() makes it instead. A count of waiting requests and a generation number
 * keep aborted or already answered requests from being answered.
 */
#include "support/scriptedllmclient.h"

#include <QJsonObject>
#include <QTimer>

namespace testsupport {

ScriptedLLMClient::ScriptedLLMClient(QObject* parent)
    : LLMClient(parent)
{
}

void ScriptedLLMClient::chat(const QList<LLMMessage>& messages)
{
    requests.append(Request{ messages, m_model, m_systemPrompt, m_tools });
    ++m_waiting;
    // Runs after the request is counted and before m_holding is read, so the callback can still
    // switch holding on for this request.
    if (onChat)
        onChat();
    // The generation is captured by value. Without the check, a timer left from before an abort
    // could answer a newer request, as m_waiting alone cannot tell them apart.
    if (!m_holding)
        QTimer::singleShot(0, this, [this, generation = m_generation] {
            if (generation == m_generation)
                deliver();
        });
}

void ScriptedLLMClient::listModels()
{
    emit modelsReceived({ QStringLiteral("scripted-model") });
}

void ScriptedLLMClient::abortRequests()
{
    ++aborts;
    ++m_generation;
    m_waiting = 0;
}

void ScriptedLLMClient::answer(const LLMAssistantReply& reply)
{
    m_script.append(Step{ reply, {} });
}

void ScriptedLLMClient::answerText(const QString& text)
{
    answer(LLMAssistantReply{ text, {} });
}

void ScriptedLLMClient::answerCalls(const QJsonArray& calls, const QString& text)
{
    answer(LLMAssistantReply{ text, calls });
}

void ScriptedLLMClient::answerError(const QString& error)
{
    // The text must not be empty: deliver() takes a step with an empty error for a reply.
    m_script.append(Step{ {}, error });
}

bool ScriptedLLMClient::release()
{
    if (m_waiting == 0)
        return false;
    deliver();
    return true;
}

void ScriptedLLMClient::deliver()
{
    // A release() may have answered the request before its timer fired.
    if (m_waiting == 0)
        return;
    // The count and the script are updated before the signal goes out, so a slot that calls chat()
    // at once finds them correct.
    --m_waiting;
    const Step step = m_script.isEmpty()
        ? Step{ LLMAssistantReply{ QStringLiteral("(script ended)"), {} }, {} }
        : m_script.takeFirst();
    if (!step.error.isEmpty())
        emit errorOccurred(step.error);
    else
        emit responseReceived(step.reply);
}

QJsonObject toolCall(const QString& id, const QString& name, const QJsonValue& arguments)
{
    return QJsonObject{ { "id", id }, { "name", name }, { "arguments", arguments } };
}

} // namespace testsupport
