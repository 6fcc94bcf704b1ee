/*
 * Makes random secrets as hex text and compares a presented secret with the expected one in a loop
 * that depends on the lengths alone.
 */
#include "platform/secrettoken.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <algorithm>

namespace SecretToken {

QString generateHex(int bytes)
{
    // A negative count is taken as 0 and gives an empty text; 16 bytes give 32 digits.
    QByteArray raw(std::max(bytes, 0), Qt::Uninitialized);
    QRandomGenerator* random = QRandomGenerator::system();
    for (char& byte : raw)
        byte = static_cast<char>(random->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

bool equals(QStringView expected, QStringView presented)
{
    const qsizetype length = std::max(expected.size(), presented.size());
    // Unequal lengths count as a difference from the start. The shorter text is padded with zeros
    // below, so a trailing null character would otherwise go unnoticed.
    unsigned difference = expected.size() == presented.size() ? 0U : 1U;
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t a = i < expected.size() ? expected[i].unicode() : 0;
        const char16_t b = i < presented.size() ? presented[i].unicode() : 0;
        difference |= static_cast<unsigned>(a ^ b);
    }
    return difference == 0 && !expected.isEmpty();
}

} // namespace SecretToken
