#pragma once

#include <QString>
#include <QStringList>

// One OpenAI-compatible service declared in the provider file.
struct OpenAICompatibleProvider
{
    QString id{};
    QString label{}; // used unchanged in the client's own messages, also when empty
    QString endpoint{}; // full chat-completions URL; nothing is appended
    QString modelsEndpoint{}; // full model-list URL; empty: the list is never fetched
    QStringList models{}; // offered when no list is fetched or the fetch yields none
    QString defaultModel{};

    bool operator==(const OpenAICompatibleProvider&) const = default;
};
