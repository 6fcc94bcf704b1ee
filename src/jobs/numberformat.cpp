/*
 * Parses a width and precision text into two bounded numbers and prints a value with them. A field
 * left out stays at -1, which formatFixed() turns into printf's defaults.
 */
#include "jobs/numberformat.h"

#include <cctype>
#include <cstdio>

namespace {
constexpr int kMaxField = 64;

// No digits is a success that leaves out as it was; a value above 64 fails. Checking after each
// digit also keeps v from overflowing.
bool readNumber(const std::string& text, size_t& pos, int& out)
{
    const size_t start = pos;
    int v = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        v = v * 10 + (text[pos] - '0');
        if (v > kMaxField)
            return false;
        ++pos;
    }
    if (pos == start)
        return true;
    out = v;
    return true;
}
} // namespace

std::optional<NumberFormat> NumberFormat::parse(const std::string& text)
{
    NumberFormat f;
    size_t pos = 0;
    if (!readNumber(text, pos, f.width))
        return std::nullopt;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        // Set before reading, so that "4." means no decimals.
        f.precision = 0;
        if (!readNumber(text, pos, f.precision))
            return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;
    return f;
}

QString NumberFormat::formatFixed(double value) const
{
    // Room for the largest double at the parsed limits: sign, 309 digits, point and 64 decimals
    // make 375 characters.
    char buf[512];
    const int prec = precision >= 0 ? precision : 6;
    const int w = width >= 0 ? width : 0;
    std::snprintf(buf, sizeof buf, "%*.*f", w, prec, value);
    return QString::fromLatin1(buf);
}
