#include "extsources/extsourceresults.h"

#include <utility>

namespace ExtSourceResults {

namespace {
constexpr char kRealFormat[] = "real";
constexpr char kTextFormat[] = "string";
} // namespace

QString scientific(double value)
{
    return QString::asprintf("%E", value);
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
