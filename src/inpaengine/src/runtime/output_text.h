#pragma once

#include <QString>

namespace Inpa {

// A real under an INPA format: "5.2" and "6" mean "%5.2f" and "%6f", a printf format with one
// floating conversion at its end is used as it stands, and anything else (or no format) gives
// the general notation with 6 significant digits. Always in the "C" notation, whatever the
// process locale, and at most 63 characters.
QString formatReal(double value, const QString& format);

// What a digital output shows: a filled or an empty circle, then a blank and the label of the
// state when it has one.
QString digitalText(bool value, const QString& trueText, const QString& falseText);

} // namespace Inpa
