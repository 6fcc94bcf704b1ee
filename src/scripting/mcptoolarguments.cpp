/*
 * Reads single arguments from a tool call's JSON object, falling back to a value instead of
 * reporting an error. Both integer readers share one whole-number check and differ in what they do
 * when it fails.
 */
#include "scripting/mcptoolarguments.h"

#include <QJsonValue>

#include <cmath>
#include <limits>
#include <optional>

namespace {

// The range is tested before the cast, because converting an out-of-range double to int is
// undefined. 3.0 gives 3; 3.5 and 3e9 give nothing.
std::optional<int> wholeInt(double value)
{
    if (!std::isfinite(value) || value != std::trunc(value)
        || value < double(std::numeric_limits<int>::min())
        || value > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(value);
}

} // namespace

QString jsonStringArgument(const QJsonObject& arguments, const QString& name)
{
    return arguments.value(name).toString();
}

bool jsonBoolArgument(const QJsonObject& arguments, const QString& name, bool defaultValue)
{
    const auto it = arguments.constFind(name);
    if (it == arguments.constEnd())
        return defaultValue;
    // A present null or the string "true" gives false, even when the default is true.
    return it->isBool() && it->toBool();
}

int jsonIntArgument(const QJsonObject& arguments, const QString& name, int defaultValue)
{
    const QJsonValue value = arguments.value(name);
    // With a default of 20, 2.5 gives 0, " 7 " gives 7 and "abc" gives 20.
    if (value.isDouble())
        return wholeInt(value.toDouble()).value_or(0);
    if (value.isString()) {
        bool ok = false;
        const int parsed = value.toString().trimmed().toInt(&ok, 10);
        return ok ? parsed : defaultValue;
    }
    return defaultValue;
}

int jsonNumberArgument(const QJsonObject& arguments, const QString& name, int defaultValue)
{
    const QJsonValue value = arguments.value(name);
    if (!value.isDouble())
        return defaultValue;
    return wholeInt(value.toDouble()).value_or(defaultValue);
}
