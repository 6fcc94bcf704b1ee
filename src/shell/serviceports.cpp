/*
 * Turns port text and stored settings into 16-bit port numbers, checking the range in a wider type
 * before narrowing.
 */
#include "shell/serviceports.h"

namespace ServicePorts {

std::optional<quint16> parse(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok || value < 1 || value > 0xFFFF)
        return std::nullopt;
    return static_cast<quint16>(value);
}

quint16 forStart(const QString& text, quint16 fallback)
{
    return parse(text).value_or(fallback);
}

quint16 fromSetting(const QVariant& stored, quint16 fallback, bool* valid)
{
    bool ok = false;
    // Read as 64 bits, so 65536 fails the range check below instead of wrapping to 0.
    const qlonglong value = stored.toString().trimmed().toLongLong(&ok, 10);
    ok = ok && value >= 0 && value <= 0xFFFF;
    if (valid)
        *valid = ok;
    return ok ? static_cast<quint16>(value) : fallback;
}

} // namespace ServicePorts
