#pragma once

#include <QString>

#include <functional>

// Turns an axis or scroll-bar value into its label text. Components that print numbers hold
// one and are never left without: an empty formatter given to them installs formatDefaultLabel.
using LabelFormatter = std::function<QString(double)>;

// Fixed notation with one decimal.
QString formatDefaultLabel(double value);
// Seconds as "m:ss", "m:ss.mmm" or "h:mm:ss" (minutes padded to two places with a blank);
// "--:--" for a negative time and ">99h" beyond 100 hours.
QString formatPlotTime(double seconds);
// Two decimals, none from 1000 up, and scientific notation for values closer to 0 than 0.001.
QString formatPlotValue(double value);

// Whether the views can draw a value: finite and inside single precision, in which they draw.
// Any other value shows as a gap or noValueText() and takes no part in ranges, scales or bins.
bool isDrawableValue(double value);
// What a view shows in place of a value it cannot draw.
QString noValueText();
// Fixed notation with the decimals below 10^9 in magnitude, scientific with three significant
// digits from there on, so that a label never grows past a dozen characters; noValueText() for
// a value that cannot be drawn.
QString formatBoundedValue(double value, int decimals);
// Three significant digits and the shortest exponent, "-1.5e6" for -1500000: for labels that
// must fit a narrow column. noValueText() for a value that cannot be drawn.
QString formatCompactValue(double value);

// The formatter itself, or formatDefaultLabel when it is empty.
LabelFormatter labelFormatterOrDefault(LabelFormatter formatter);
