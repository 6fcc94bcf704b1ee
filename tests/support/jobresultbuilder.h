#pragma once

#include "jobs/cjobresult.h"

#include <QString>

namespace testsupport {

// A result as the runner fills one: format code and name, value text and the typed real and
// integer fields.
CJobResult jobResult(const char* name, int format, const QString& text, double real = 0.0);
// An integer result as the day database stores it: name, value and unit.
CJobResult integerResult(const char* name, int16_t value, const char* unit = "");

} // namespace testsupport
