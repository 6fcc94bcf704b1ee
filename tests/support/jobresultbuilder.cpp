/*
 * Builds filled CJobResult values for tests, in a typed and an integer-only form.
 */
#include "support/jobresultbuilder.h"

namespace testsupport {

CJobResult jobResult(const char* name, int format, const QString& text, double real)
{
    CJobResult r;
    r.name = name;
    r.format = format;
    r.formatName = CJobResult::formatNameFor(format);
    r.text = text;
    r.realValue = real;
    // The cast drops the fraction, so 2.9 gives 2; real has to stay within the int16_t range.
    r.intValue = static_cast<int16_t>(real);
    return r;
}

CJobResult integerResult(const char* name, int16_t value, const char* unit)
{
    CJobResult r;
    r.name = name;
    r.unit = unit;
    r.format = CJobResult::FormatInteger;
    r.intValue = value;
    return r;
}

} // namespace testsupport
