#pragma once

#include <QString>
#include <QVariant>
#include <QtGlobal>

#include <optional>

// Port numbers of the background servers as the user types them and as the settings hold them.
namespace ServicePorts {

// The text a port field refuses to store.
inline constexpr char kInvalidPortMessage[] = "Port must be a number from 1 to 65535";

// A decimal number from 1 to 65535 (blanks around it allowed); nothing for anything else, so a
// typo is never stored as 0 (any free port) or cut to 16 bits.
std::optional<quint16> parse(const QString& text);
// What a Start button asks for: the field's port, or the fallback when it holds none.
quint16 forStart(const QString& text, quint16 fallback);
// A stored port read at start-up: 0 (any free port) is kept; a value that is no number or does
// not fit 16 bits gives the fallback.
quint16 fromSetting(const QVariant& stored, quint16 fallback, bool* valid = nullptr);

} // namespace ServicePorts
