#pragma once

#include "aichat/openaicompatibleprovider.h"

#include <QList>
#include <QString>

class QJsonValue;

// Reader of "config/ai_providers.json", the user's list of OpenAI-compatible services. Logs on
// "ai.chatpanel", the panel's logger, because the panel is the one that reads it.
class OpenAICompatibleProviderFile
{
public:
    static constexpr char kDefaultPath[] = "config/ai_providers.json";

    // The usable entries in file order; a missing or broken file gives none. Entries without an
    // id or endpoint are skipped; ids are not checked against each other (the panel does that).
    static QList<OpenAICompatibleProvider> read(const QString& path = QLatin1String(kDefaultPath));

    // One element of "providers"; a non-object reads as an entry with every field empty.
    static OpenAICompatibleProvider parseEntry(const QJsonValue& entry);
};
