/*
 * Stateless conversions between neutral JSON and the shapes that services send or expect. Missing
 * or wrongly typed fields turn into empty values rather than errors, so callers test the result
 * for emptiness.
 */
#include "aichat/llmjson.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace llmjson {

QJsonArray functionTools(const QJsonArray& definitions)
{
    QJsonArray tools;
    for (const QJsonValue& value : definitions) {
        const QJsonObject definition = value.toObject();
        const QJsonObject function{ { "name", definition.value("name") },
                                    { "description", definition.value("description") },
                                    { "parameters", definition.value("parameters") } };
        tools.append(QJsonObject{ { "type", "function" }, { "function", function } });
    }
    return tools;
}

QJsonObject argumentsObject(const QJsonValue& arguments)
{
    if (arguments.isObject())
        return arguments.toObject();
    if (arguments.isString()) {
        // The string "{\"a\":1}" yields an object with a = 1. Malformed text gives a null
        // document, which fails the isObject() test below and ends as the empty object.
        const QJsonDocument doc = QJsonDocument::fromJson(arguments.toString().toUtf8());
        if (doc.isObject())
            return doc.object();
    }
    return {};
}

QString errorTypeAndMessage(const QByteArray& body)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return {};
    const QJsonObject error = doc.object().value("error").toObject();
    const QString type = error.value("type").toString();
    const QString message = error.value("message").toString();
    if (type.isEmpty() && message.isEmpty())
        return {};
    // With only one of the texts present the separator stays: a lone message "busy" gives ":
    // busy".
    return type + QStringLiteral(": ") + message;
}

QStringList sortedNames(const QJsonArray& entries, const QString& key)
{
    QStringList names;
    for (const QJsonValue& entry : entries) {
        const QString name = entry.toObject().value(key).toString();
        // An element that is no object, lacks the key or holds something other than text there
        // reads as an empty string and is skipped.
        if (!name.isEmpty())
            names.append(name);
    }
    names.sort(Qt::CaseInsensitive);
    return names;
}

} // namespace llmjson
