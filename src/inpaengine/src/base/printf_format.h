#pragma once

#include <QByteArray>

#include <optional>

namespace Inpa {

// Formats that scripts pass go to printf with exactly one value, so they may hold nothing that
// reads a second argument or writes anywhere. This finds the one conversion of such a format:
// literal text and "%%" anywhere, and a single "%" with flags from "-+ 0#", a width and a
// precision of at most three digits each, and its conversion letter. The result is the offset
// of that letter; none for a second conversion, '*', an over-long number, a NUL byte, a lone
// '%' at the end or no conversion at all. The caller checks that the letter fits its value.
std::optional<qsizetype> singleConversion(const QByteArray& format);

// The format's single conversion is one of letters (such as "dixXou").
bool hasSingleConversionOf(const QByteArray& format, const char* letters);

} // namespace Inpa
