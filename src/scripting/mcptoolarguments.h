#pragma once

#include <QJsonObject>
#include <QString>

// How tool handlers (and the AI chat) read their arguments. None of them fails: an unreadable
// or missing argument gives the default.

// A JSON string, else the empty string.
QString jsonStringArgument(const QJsonObject& arguments, const QString& name);

// Absent: the default. Present: its value when it is a JSON boolean, else false.
bool jsonBoolArgument(const QJsonObject& arguments, const QString& name, bool defaultValue);

// "limit", "session_id" and the AI chat's integers. A whole JSON number within int range is
// taken; any other number gives 0, not the default. A string is trimmed and read as a base-10
// int with an optional sign; when that fails, and for every other type, the default.
int jsonIntArgument(const QJsonObject& arguments, const QString& name, int defaultValue);

// The plain number rule of "max_results" and "max_rows": only a whole JSON number within int
// range is taken; anything else, a string of digits included, gives the default.
int jsonNumberArgument(const QJsonObject& arguments, const QString& name, int defaultValue);
