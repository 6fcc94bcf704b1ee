/*
 * Builds the default entry for a type code and converts a stored value to bool, 32-bit integer,
 * real or text. The conversions visit the variant, so the alternative actually held decides the
 * result, not the type code beside it. Text is read as a number by its prefix, and input that
 * cannot be converted yields a fixed fallback value.
 */
#include "inpaengine/src/stack_entry.h"

#include "inpaengine/src/c_locale.h"

#include <cerrno>
#include <cmath>
#include <limits>

namespace Inpa {

namespace {

constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();

bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Leading blanks, an optional sign, then decimal digits; 0 without digits or outside 32 bits.
std::int32_t intPrefix(const std::string& text)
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
        // Tested after each digit, so a long run of digits stops here before the 64-bit sum can
        // overflow. 2^31 itself must pass, because -2147483648 needs it.
        if (magnitude > std::int64_t(1) << 31)
            return 0;
    }
    if (i == firstDigit)
        return 0;
    const std::int64_t value = negative ? -magnitude : magnitude;
    // Catches the one magnitude let through above: "-2147483648" is returned, "2147483648" gives
    // 0.
    if (value < kIntMin || value > std::numeric_limits<std::int32_t>::max())
        return 0;
    return static_cast<std::int32_t>(value);
}

double realPrefix(const std::string& text)
{
    // A successful conversion does not clear errno, so an old ERANGE would turn a good number into
    // 0.0.
    errno = 0;
    char* end = nullptr;
    const double value = cStrtod(text.c_str(), &end);
    if (end == text.c_str() || errno == ERANGE)
        return 0.0;
    return value;
}

// The cast drops the fraction, so the open bounds reach almost one past the integer range:
// -2147483648.9 still becomes -2147483648 and 2147483647.9 becomes 2147483647. Out-of-range text
// differs, as intPrefix gives 0 for it.
std::int32_t truncateReal(double value)
{
    // Anything that would not survive the cast, NaN included, is the 32-bit minimum.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return kIntMin;
    return static_cast<std::int32_t>(value);
}

} // namespace

StackEntry StackEntry::defaultFor(std::uint8_t code)
{
    switch (code) {
    case ValueType::Bool:
        return { code, false };
    case ValueType::Byte:
    case ValueType::Int:
    case ValueType::Long:
    case ValueType::ULong:
    case ValueType::Numeric:
    case ValueType::Object:
        return { code, std::int32_t(0) };
    case ValueType::Real:
        return { code, 0.0 };
    case ValueType::String:
        return { code, std::string() };
    // An unlisted code is not kept: the entry becomes Void with an empty value.
    default:
        return { ValueType::Void, std::monostate() };
    }
}

bool StackEntry::toBool() const
{
    struct Visit
    {
        bool operator()(std::monostate) const { return false; }
        bool operator()(bool b) const { return b; }
        bool operator()(std::int32_t i) const { return i != 0; }
        bool operator()(double d) const { return d != 0.0; }
        // Only the length counts, so "0" and "FALSE" are true here although toInt gives 0 for
        // both.
        bool operator()(const std::string& s) const { return !s.empty(); }
    };
    return std::visit(Visit(), value);
}

std::int32_t StackEntry::toInt() const
{
    struct Visit
    {
        std::int32_t operator()(std::monostate) const { return 0; }
        std::int32_t operator()(bool b) const { return b ? 1 : 0; }
        std::int32_t operator()(std::int32_t i) const { return i; }
        std::int32_t operator()(double d) const { return truncateReal(d); }
        std::int32_t operator()(const std::string& s) const { return intPrefix(s); }
    };
    return std::visit(Visit(), value);
}

double StackEntry::toReal() const
{
    struct Visit
    {
        double operator()(std::monostate) const { return 0.0; }
        double operator()(bool b) const { return b ? 1.0 : 0.0; }
        double operator()(std::int32_t i) const { return i; }
        double operator()(double d) const { return d; }
        double operator()(const std::string& s) const { return realPrefix(s); }
    };
    return std::visit(Visit(), value);
}

std::string StackEntry::toString() const
{
    struct Visit
    {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(bool b) const { return b ? "TRUE" : "FALSE"; }
        std::string operator()(std::int32_t i) const { return std::to_string(i); }
        // Fixed notation with six decimals: 0.5 becomes "0.500000", and 0.0000001 shows as
        // "0.000000".
        std::string operator()(double d) const { return cFormat("%f", d); }
        std::string operator()(const std::string& s) const { return s; }
    };
    return std::visit(Visit(), value);
}

} // namespace Inpa
