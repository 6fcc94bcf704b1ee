#include "extsources/extsourceresults.h"

#include <cctype>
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
    for (char* c = buffer; c != end.ptr; ++c)
        *c = char(std::toupper(static_cast<unsigned char>(*c)));
    return QString::fromLatin1(buffer, end.ptr - buffer);
}

CJobResult real(std::string name, std::string displayName, double value)
{
    CJobResult result;
    result.name = std::move(name);
    result.displayName = std::move(displayName);
    result.formatName = kRealFormat;
    result.format = CJobResult::FormatReal;
    result.realValue = value;
    result.text = scientific(value);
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
