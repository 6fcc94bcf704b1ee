/*
 * Turns a job result into a number and a format code into its type word, both chosen by the
 * EDIABAS format code.
 */
#include "jobs/cjobresult.h"

double CJobResult::toDouble() const
{
    switch (format) {
    case FormatChar:
        return charValue;
    case FormatByte:
        return byteValue;
    case FormatInteger:
        return intValue;
    case FormatWord:
        return wordValue;
    case FormatLong:
        return longValue;
    case FormatDWord:
        return static_cast<double>(dwordValue);
    case FormatReal:
        return realValue;
    case FormatBinary:
        // The first character of the hex text as a signed byte: a text starting "0A" yields 48.
        if (text.isEmpty())
            return 0.0;
        return static_cast<int8_t>(text.at(0).toLatin1());
    // Text results and unknown codes count as 0, even when the text holds digits.
    default:
        return 0.0;
    }
}

std::string CJobResult::formatNameFor(int32_t format)
{
    // The order must match the Format enum, as the code is the index: 8 gives "real".
    static const char* const kNames[]
        = { "char", "byte", "integer", "word", "long", "dword", "text", "binary", "real" };
    if (format < 0 || format > 8)
        return {};
    return kNames[format];
}
