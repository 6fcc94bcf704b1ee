#pragma once

#include <QString>
#include <QStringView>

// Random secrets for pairing and bearer tokens, and their comparison. Any thread.
namespace SecretToken {

// `bytes` bytes from the system's random source as lower-case hex (two digits a byte).
QString generateHex(int bytes);

// Compares without an early exit, so the time taken tells an attacker nothing about how much of
// a guess was right. Only the lengths leak, and those are fixed for generated secrets. An empty
// expected secret matches nothing.
bool equals(QStringView expected, QStringView presented);

} // namespace SecretToken
