/*
 * Reads JSON values and files leniently: a wrong type or an unfit number becomes a fallback or an
 * empty optional, never a guessed value.
 */
#include "modulescan/scanjson.h"

#include "platform/jsonnumbers.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <limits>

QStringList jsonStringList(const QJsonValue& value, const QStringList& fallback)
{
    if (!value.isArray())
        return fallback;
    QStringList list;
    const QJsonArray array = value.toArray();
    list.reserve(array.size());
    for (const QJsonValue& element : array)
        list.append(element.toString());
    return list;
}

std::optional<qint64> jsonInteger(const QJsonValue& value)
{
    return JsonNumbers::toInt64(value);
}

std::optional<int> jsonInt32(const QJsonValue& value)
{
    const std::optional<qint64> number = jsonInteger(value);
    // Compared as 64-bit values before the cast, so 3000000000 is refused instead of being
    // narrowed to a different number.
    if (!number || *number < std::numeric_limits<int>::min()
        || *number > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*number);
}

std::optional<QJsonObject> readJsonObjectFile(const QString& path, QString* error)
{
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return std::nullopt;
    };
    QFile file(path);
    // The existence check separates a missing file, which leaves the text empty, from one that is
    // there but cannot be opened. Callers must therefore test the optional, not the text.
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.exists() ? file.errorString() : QString());
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(parseError.errorString());
    if (error)
        error->clear();
    return document.object();
}
