/*
 * Reads the provider list from JSON. read() loads the file, requires an object at its root, has
 * parseEntry() convert each element of "providers" and drops those without id or endpoint. The
 * caller is told of no error: problems show up only in the log and in a shorter or empty list.
 */
#include "aichat/openaicompatibleproviderfile.h"

#include "diagnostics/logformat.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

// Checks nothing itself. A missing or wrongly typed text field reads as an empty string, so "id":
// 5 gives an empty id, which read() then skips.
OpenAICompatibleProvider OpenAICompatibleProviderFile::parseEntry(const QJsonValue& entry)
{
    const QJsonObject object = entry.toObject();
    OpenAICompatibleProvider provider;
    provider.id = object.value("id").toString();
    provider.label = object.value("label").toString();
    provider.endpoint = object.value("endpoint").toString();
    provider.modelsEndpoint = object.value("modelsEndpoint").toString();
    provider.defaultModel = object.value("defaultModel").toString();
    for (const QJsonValue& model : object.value("models").toArray())
        provider.models.append(model.toString());
    return provider;
}

QList<OpenAICompatibleProvider> OpenAICompatibleProviderFile::read(const QString& path)
{
    const log4cplus::Logger logger = log4cplus::Logger::getInstance("ai.chatpanel");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // The file is optional, so its absence is logged at debug level, while a broken one gets a
        // warning.
        KLOG_DEBUG(logger, "no %s — skipping OpenAI-compatible providers", path);
        return {};
    }
    const QByteArray content = file.readAll();
    file.close();

    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(content, &parseError);
    // An array at the root is valid JSON and sets no parse error, hence the second condition.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        KLOG_WARN(logger, "%s: failed to parse", path);
        return {};
    }

    const QString fileName = QFileInfo(path).fileName();
    QList<OpenAICompatibleProvider> providers;
    for (const QJsonValue& entry : doc.object().value("providers").toArray()) {
        OpenAICompatibleProvider provider = parseEntry(entry);
        if (provider.id.isEmpty() || provider.endpoint.isEmpty()) {
            KLOG_WARN(logger, "%s: skipping entry with empty id/endpoint", fileName);
            continue;
        }
        providers.append(std::move(provider));
    }
    return providers;
}
