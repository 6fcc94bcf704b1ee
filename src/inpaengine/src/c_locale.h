#pragma once

#include <string>

// Number text in the classic "C" rules whatever the process locale: Qt on Unix takes the locale
// from the environment, so plain printf and strtod would write and read "0,5" under a German
// one while scripts and IPO files always mean "0.5".
namespace Inpa {

// snprintf under the "C" locale.
std::string cFormat(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// strtod under the "C" locale; end (when given) points after the characters read.
double cStrtod(const char* text, char** end);

} // namespace Inpa
