/*
 * Scans a printf format from left to right and locates its one conversion, so that a caller can
 * check the letter against the value it will pass. Literal text and "%%" are skipped.
 */
#include "inpaengine/src/base/printf_format.h"

#include <cstring>

namespace Inpa {

namespace {

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

// At most three digits from pos on; false when there are more.
bool skipShortNumber(const QByteArray& f, qsizetype& pos)
{
    const qsizetype start = pos;
    while (pos < f.size() && isAsciiDigit(f[pos]))
        ++pos;
    return pos - start <= 3;
}

} // namespace

std::optional<qsizetype> singleConversion(const QByteArray& f)
{
    std::optional<qsizetype> conversion;
    qsizetype pos = 0;
    while (pos < f.size()) {
        const char c = f[pos++];
        if (c == '\0')
            return std::nullopt;
        if (c != '%')
            continue;
        if (pos < f.size() && f[pos] == '%') {
            ++pos;
            continue;
        }
        if (conversion)
            return std::nullopt;
        // strchr also matches the terminating null of its list, so a NUL byte has to be excluded
        // first.
        while (pos < f.size() && f[pos] != '\0' && std::strchr("-+ 0#", f[pos]))
            ++pos;
        if (!skipShortNumber(f, pos))
            return std::nullopt;
        if (pos < f.size() && f[pos] == '.') {
            ++pos;
            if (!skipShortNumber(f, pos))
                return std::nullopt;
        }
        if (pos >= f.size() || f[pos] == '\0')
            return std::nullopt;
        // For "%5.1f V" this is 4, the offset of 'f'.
        conversion = pos++;
    }
    return conversion;
}

bool hasSingleConversionOf(const QByteArray& format, const char* letters)
{
    const std::optional<qsizetype> at = singleConversion(format);
    // The letter found is never NUL, which strchr would accept for any list.
    return at && std::strchr(letters, format[*at]) != nullptr;
}

} // namespace Inpa
