#include "extsources/extsourceresults.h"

#include <charconv>
#include <utility>

namespace ExtSourceResults {

namespace {
constexpr char kRealFormat[] = "real";
constexpr char kTextFormat[] = "string";
} // namespace

QString scientific(double value)
{
    // As "%E" prints it, without the C library's locale and a few times faster.
    if (value == 0)
        value = 0.0; // printed without a sign, as Qt's formatter does
    char buffer[32];
    const std::to_chars_result end
        = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 6);
    // "e", "inf" and "nan" in upper case; the C library's toupper costs a call per character.
    for (char* c = buffer; c != end.ptr; ++c) {
        if (*c >= 'a' && *c <= 'z')
            *c = char(*c - 'a' + 'A');
    }
    return QString::fromLatin1(buffer, end.ptr - buffer);
}

CJobResult real(std::string name, std::string displayName, double value)
{
    return real(std::move(name), std::move(displayName), value, scientific(value));
}

CJobResult real(std::string name, std::string displayName, double value, const QString& text)
{
    CJobResult result = ExtSourceResults::text(std::move(name), std::move(displayName), text);
    result.formatName = kRealFormat;
    result.format = CJobResult::FormatReal;
    result.realValue = value;
    return result;
}

CJobResult text(std::string name, std::string displayName, const QString& text)
{
    CJobResult result;
    result.name = std::move(name);
    result.displayName = std::move(displayName);
    result.formatName = kTextFormat;
    result.format = CJobResult::FormatText;
    result.text = text;
    return result;
}

} // namespace ExtSourceResults
