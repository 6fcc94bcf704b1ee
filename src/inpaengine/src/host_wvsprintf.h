#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Inpa {

class INpaHostImports;
struct CalleArgs;

// The flags, width and precision of one printf conversion.
struct PrintfSpec
{
    bool leftAlign = false;
    bool plusSign = false;
    bool spaceSign = false;
    bool zeroPad = false;
    bool alternate = false;
    // Digits as written, saturated: anything beyond int makes the conversion fail.
    std::int64_t width = 0;
    // -1 when the conversion has none.
    std::int64_t precision = -1;
};

namespace hostfunctions {

// The longest text one conversion gives; the rest is cut.
constexpr std::size_t kMaxConversionText = 255;

// The printf text of one conversion under the classic "C" rules, cut to kMaxConversionText
// characters, or nothing where the C library fails (a width, precision or length beyond int).
// Computed here rather than by the C library, so that a huge width costs no time.
// conversion is one of d i u o x X; d and i read value as signed.
std::optional<std::string> formatIntegerConversion(const PrintfSpec& spec, char conversion,
                                                   std::uint32_t value);
// %s of text up to its first zero byte.
std::optional<std::string> formatTextConversion(const PrintfSpec& spec, std::string_view text);

// "user32::wvsprintfa": formats argument 1 with the values of the script structure named by
// argument 2 (parameter type 't'), or with argument 2 itself used once, into argument 0.
void wvsprintf(CalleArgs& args, INpaHostImports& host);

} // namespace hostfunctions
} // namespace Inpa
