/*
 * Maps result type names to API format codes and builds the job results the simulation hands out.
 * A type as declared first goes through canonicalResultFormat(); the other functions expect the
 * canonical name it gives. resultFromSpec() then picks the field to fill by the code from
 * apiFormatCode(), and the isNumeric and isInteger tests rest on the same codes.
 */
#include "jobsim/simresultformats.h"

#include "jobsim/simresultspec.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace {

// Clamped first, so the conversion is always defined; NaN would pass every clamp. Answers the
// stored number as text.
template<typename T> QString storeClamped(T& field, double value, double lowest, double highest)
{
    // The cast drops the fraction instead of rounding: as a byte, 12.9 is stored as 12, 300 as 255
    // and -5 as 0.
    field = std::isnan(value) ? T(0) : static_cast<T>(std::clamp(value, lowest, highest));
    return QString::number(field);
}

// Keys are in lower case, as canonicalResultFormat() looks them up. The canonical names map to
// themselves, so converting a name twice changes nothing. The signedness of the type matters:
// "unsigned char" is a byte, but "char" and "signed char" are a char. The table is built once, on
// the first call.
const QHash<QString, QString>& canonicalNames()
{
    static const QHash<QString, QString> s_names = [] {
        const QString text = QStringLiteral("text");
        const QString binary = QStringLiteral("binary");
        const QString real = QStringLiteral("real");
        const QString integer = QStringLiteral("integer");
        const QString longName = QStringLiteral("long");
        const QString word = QStringLiteral("word");
        const QString byte = QStringLiteral("byte");
        const QString charName = QStringLiteral("char");
        const QString dword = QStringLiteral("dword");
        return QHash<QString, QString>{
            { QString(), text },
            { QStringLiteral("string"), text },
            { text, text },
            { QStringLiteral("data"), binary },
            { binary, binary },
            { real, real },
            { QStringLiteral("double"), real },
            { QStringLiteral("float"), real },
            { QStringLiteral("int"), integer },
            { integer, integer },
            { QStringLiteral("signed int"), integer },
            { longName, longName },
            { QStringLiteral("signed long"), longName },
            { QStringLiteral("unsigned int"), word },
            { word, word },
            { QStringLiteral("unsigned char"), byte },
            { byte, byte },
            { charName, charName },
            { QStringLiteral("signed char"), charName },
            { QStringLiteral("unsigned long"), dword },
            { dword, dword },
        };
    }();
    return s_names;
}

} // namespace

// Carries the status of a failing job as an ordinary text result named "JOB_STATUS".
CJobResult failureResult(const QString& status)
{
    CJobResult result;
    result.name = "JOB_STATUS";
    result.formatName = "text";
    result.format = CJobResult::FormatText;
    result.text = status;
    return result;
}

// Number formats take the value and ignore spec.text; binary and text do the reverse. The limits
// in each integer case are those of the format, so a simulated value that runs out of range sticks
// at the nearest end instead of wrapping round.
CJobResult resultFromSpec(const SimResultSpec& spec, double value)
{
    CJobResult result;
    result.name = spec.name.toStdString();
    result.formatName = spec.format.toStdString();
    result.format = apiFormatCode(spec.format);
    switch (result.format) {
    case CJobResult::FormatChar:
        result.text = storeClamped(result.charValue, value, -128, 127);
        break;
    case CJobResult::FormatByte:
        result.text = storeClamped(result.byteValue, value, 0, 255);
        break;
    case CJobResult::FormatInteger:
        result.text = storeClamped(result.intValue, value, -32768, 32767);
        break;
    case CJobResult::FormatWord:
        result.text = storeClamped(result.wordValue, value, 0, 65535);
        break;
    case CJobResult::FormatLong:
        result.text = storeClamped(result.longValue, value, -2147483648.0, 2147483647.0);
        break;
    case CJobResult::FormatDWord:
        result.text = storeClamped(result.dwordValue, value, 0, 4294967295.0);
        break;
    case CJobResult::FormatBinary:
        // The value plays no part here: the spec's own text is the content, in upper case.
        result.text = spec.text.toUpper();
        break;
    case CJobResult::FormatReal:
        result.realValue = value;
        // Only the text is cut to three decimals: 12.3456 shows as "12.346" while realValue keeps
        // the full number. No clamp applies to this format.
        result.text = QString::number(value, 'f', 3);
        break;
    default:
        // Also reached by a format name that apiFormatCode() does not know.
        result.text = spec.text;
        break;
    }
    return result;
}

int apiFormatCode(const QString& format)
{
    static const QHash<QString, int> s_codes{
        { QStringLiteral("real"), CJobResult::FormatReal },
        { QStringLiteral("integer"), CJobResult::FormatInteger },
        { QStringLiteral("long"), CJobResult::FormatLong },
        { QStringLiteral("word"), CJobResult::FormatWord },
        { QStringLiteral("byte"), CJobResult::FormatByte },
        { QStringLiteral("char"), CJobResult::FormatChar },
        { QStringLiteral("dword"), CJobResult::FormatDWord },
        { QStringLiteral("binary"), CJobResult::FormatBinary },
    };
    // The match is exact, so "Real" or "int" would count as text here; such names must be made
    // canonical first.
    return s_codes.value(format, CJobResult::FormatText);
}

QString canonicalResultFormat(const QString& type)
{
    // Trimmed and lower-cased before the lookup: " Unsigned Int " becomes "word". An unknown type
    // becomes "text".
    return canonicalNames().value(type.trimmed().toLower(), QStringLiteral("text"));
}

bool isIntegerFormat(const QString& format)
{
    const int code = apiFormatCode(format);
    // Defined by exclusion, so a further format code counts as an integer unless it is added here.
    // Unknown names come back as text and are therefore not integers.
    return code != CJobResult::FormatText && code != CJobResult::FormatBinary
        && code != CJobResult::FormatReal;
}

bool isNumericFormat(const QString& format)
{
    return isIntegerFormat(format) || format == QLatin1String("real");
}

bool isNumericSpec(const SimResultSpec& spec)
{
    // Tells whether the result is filled from a number, and so whether recorded statistics are of
    // use to it.
    return isNumericFormat(spec.format);
}
