#pragma once

#include "aichat/llmclient.h"

#include <QList>
#include <QString>

#include <optional>

namespace testsupport {

// A conversation of one user message.
QList<LLMMessage> userSays(const QString& text);

// How one chat request ended; neither is set when the client did not answer in time.
struct ChatOutcome
{
    std::optional<LLMAssistantReply> reply;
    std::optional<QString> error;
};

// Sends the conversation and waits for the client's first answer, a reply or an error.
ChatOutcome chatAndWait(LLMClient& client, const QList<LLMMessage>& messages, int timeoutMs = 5000);

} // namespace testsupport
