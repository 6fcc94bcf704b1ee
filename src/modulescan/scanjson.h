#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

// Lenient readers shared by the module-scan JSON files: a member of the wrong type keeps the
// caller's fallback, and a number is only taken when it fits the field.

// Every element of an array as text (a non-string element gives an empty entry); anything but an
// array gives the fallback.
QStringList jsonStringList(const QJsonValue& value, const QStringList& fallback = {});

// A JSON number cut toward zero to a 64-bit integer; none for a non-number or a value outside
// the 64-bit range (a stored 1e300 must not reach an undefined cast).
std::optional<qint64> jsonInteger(const QJsonValue& value);

// The same for a 32-bit field.
std::optional<int> jsonInt32(const QJsonValue& value);

// The top-level object of a JSON file (empty for any other top-level value), with the error
// text cleared; none when the file cannot be opened or parsed, with the reason in `error`. A
// missing file is no error and leaves the text empty.
std::optional<QJsonObject> readJsonObjectFile(const QString& path, QString* error);
