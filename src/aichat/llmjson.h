#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

// JSON pieces that more than one language-model wire format shares.
namespace llmjson {

// Neutral tool definitions in the {"type": "function", "function": {...}} form that Ollama and
// the OpenAI-compatible services take.
QJsonArray functionTools(const QJsonArray& definitions);

// A call's arguments as an object: an object as it is, a string by the object its JSON text
// holds, anything else (or text holding no object) as an empty object.
QJsonObject argumentsObject(const QJsonValue& arguments);

// "type: message" from an {"error": {"type", "message"}} body; empty when the body is no JSON
// or both texts are empty.
QString errorTypeAndMessage(const QByteArray& body);

// The non-empty texts under the key of each element, sorted without regard to case.
QStringList sortedNames(const QJsonArray& entries, const QString& key);

} // namespace llmjson
