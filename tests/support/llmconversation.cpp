/*
 * Runs one chat request synchronously for a test by spinning the event loop until the client
 * signals a reply or an error.
 */
#include "support/llmconversation.h"

#include <QSignalSpy>
#include <QTest>

namespace testsupport {

QList<LLMMessage> userSays(const QString& text)
{
    return { LLMMessage{ .role = QStringLiteral("user"), .content = text } };
}

ChatOutcome chatAndWait(LLMClient& client, const QList<LLMMessage>& messages, int timeoutMs)
{
    // Both spies exist before chat() is called, so an answer emitted inside that call is still
    // recorded.
    QSignalSpy replies(&client, &LLMClient::responseReceived);
    QSignalSpy errors(&client, &LLMClient::errorOccurred);
    client.chat(messages);
    ChatOutcome outcome;
    if (!QTest::qWaitFor([&] { return !replies.isEmpty() || !errors.isEmpty(); }, timeoutMs))
        return outcome;
    if (!replies.isEmpty())
        outcome.reply = replies.first().first().value<LLMAssistantReply>();
    if (!errors.isEmpty())
        outcome.error = errors.first().first().toString();
    return outcome;
}

} // namespace testsupport
