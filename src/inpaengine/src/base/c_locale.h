#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// vsnprintf's contract under the "C" locale: at most size - 1 characters and a terminating null
// go into the buffer, and the result is the length of the whole text, or negative on an error.
int cFormatInto(char* buffer, std::size_t size, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// strtod under the "C" locale; end (when given) points after the characters read.
double cStrtod(const char* text, char** end);

// 0-15 for a hexadecimal digit of either case, -1 for any other byte.
int hexDigitValue(char c);
// isspace of the "C" locale: blank, tab, line feed, vertical tab, form feed, carriage return.
bool isCSpace(char c);
// Equal when only the case of the letters A-Z differs; every other byte must match exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// strtol in base 10 limited to 32 bits: leading white space, one sign, the digits up to the
// first other byte. 0 without digits or outside the 32-bit range.
std::int32_t cDecimalPrefix(const std::string& text);
// strtod's longest number at the start of text; 0.0 without one or outside the double range
// (underflow included).
double cRealPrefix(const std::string& text);

} // namespace Inpa
