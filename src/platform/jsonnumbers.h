#pragma once

#include <QJsonValue>

#include <optional>

// Numbers from stored JSON files, which may hold anything: a cast of 1e300 to an integer is
// undefined behaviour, so every conversion is checked. Any thread.
namespace JsonNumbers {

// The number truncated to a whole one; empty when the value is no number or lies outside the
// range of qint64 (the caller treats it as missing).
std::optional<qint64> toInt64(const QJsonValue& value);

} // namespace JsonNumbers
