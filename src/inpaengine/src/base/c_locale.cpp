/*
 * Formats and reads numbers under a "C" locale object that is created once and then reused. Both
 * format functions go through formatInto(), which gives Windows and POSIX the same cutting and the
 * same result; cRealPrefix() builds on cStrtod(). The character, comparison and integer helpers
 * work on plain byte values and consult no locale.
 */
#include "inpaengine/src/base/c_locale.h"

#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include <locale.h>

namespace Inpa {

namespace {

#if defined(Q_OS_WIN)
using CLocale = _locale_t;
CLocale classicLocale()
{
    static const CLocale locale = _create_locale(LC_ALL, "C");
    return locale;
}
#else
using CLocale = locale_t;
CLocale classicLocale()
{
    static const CLocale locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}
#endif

int formatInto(char* buffer, std::size_t size, const char* format, va_list args)
{
#if defined(Q_OS_WIN)
    // _vsnprintf_l reports a cut text as -1 and leaves it unterminated, so ask for the length
    // first and cut as C99 vsnprintf does.
    va_list probe;
    // Measuring uses up a va_list, so it gets a copy and args stays fresh for the real write.
    va_copy(probe, args);
    const int n = _vscprintf_l(format, classicLocale(), probe);
    va_end(probe);
    // With size 0, size - 1 would wrap around. For a text of 10 characters and size 8, seven are
    // written, the null goes to index 7 and the result is still 10.
    if (n >= 0 && size > 0) {
        _vsnprintf_l(buffer, size - 1, format, classicLocale(), args);
        buffer[std::min(static_cast<std::size_t>(n), size - 1)] = '\0';
    }
    return n;
#else
    // uselocale changes only this thread's locale, and only for the duration of the call.
    const locale_t previous = uselocale(classicLocale());
    const int n = std::vsnprintf(buffer, size, format, args);
    uselocale(previous);
    return n;
#endif
}

} // namespace

std::string cFormat(const char* format, ...)
{
    char small[128];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first attempt consumes args, so the copy for a second one must be taken beforehand.
    va_copy(again, args);
    const int n = formatInto(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        return {};
    }
    // n doesn't count the null: 127 characters still fit the small buffer, 128 need the one sized
    // to measure.
    if (static_cast<std::size_t>(n) < sizeof small) {
        va_end(again);
        return std::string(small, static_cast<std::size_t>(n));
    }
    std::vector<char> big(static_cast<std::size_t>(n) + 1);
    formatInto(big.data(), big.size(), format, again);
    va_end(again);
    return std::string(big.data(), static_cast<std::size_t>(n));
}

int cFormatInto(char* buffer, std::size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = formatInto(buffer, size, format, args);
    va_end(args);
    return n;
}

double cStrtod(const char* text, char** end)
{
#if defined(Q_OS_WIN)
    return _strtod_l(text, end, classicLocale());
#else
    return strtod_l(text, end, classicLocale());
#endif
}

bool isCSpace(char c)
{
    // Comparing directly also avoids isspace, which is undefined for the negative values a signed
    // char can hold.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::int32_t cDecimalPrefix(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && isCSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t firstDigit = i;
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        // Leaves long before the 64-bit value could overflow. 2147483648 itself has to pass, since
        // with a minus sign it is the smallest 32-bit value; without one the range check below
        // makes it 0.
        if (magnitude > std::int64_t(1) << 31)
            return 0;
    }
    if (i == firstDigit)
        return 0;
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<std::int32_t>::min()
        || value > std::numeric_limits<std::int32_t>::max())
        return 0;
    return static_cast<std::int32_t>(value);
}

double cRealPrefix(const std::string& text)
{
    // strtod sets errno on a range error but doesn't clear it on success, so an older ERANGE would
    // turn a good number into 0.0.
    errno = 0;
    char* end = nullptr;
    const double value = cStrtod(text.c_str(), &end);
    if (end == text.c_str() || errno == ERANGE)
        return 0.0;
    return value;
}

} // namespace Inpa
