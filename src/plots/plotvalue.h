#pragma once

#include <QString>

// A result's value text as a plot reads it: QString::toFloat's value, 0 for a text that is no
// number and an infinity beyond single precision. Plain decimals are read without the locale
// machinery, which costs more than the rest of plotting a point.
float plotValueOf(const QString& text);
