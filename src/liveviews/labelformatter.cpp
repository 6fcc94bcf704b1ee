/*
 * Turns numbers into label text under several rules: plot times, plain values, and bounded or
 * compact values that fall back to a dash when they cannot be drawn. labelFormatterOrDefault
 * ensures that a holder ends up with a callable formatter.
 */
#include "liveviews/labelformatter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {
constexpr double kScientificFrom = 1e9;
} // namespace

QString formatDefaultLabel(double value)
{
    return QString::number(value, 'f', 1);
}

QString formatPlotTime(double seconds)
{
    // A time that is not a number has no label either; converting it to an integer is undefined.
    if (seconds < 0 || std::isnan(seconds))
        return QStringLiteral("--:--");
    if (seconds > 360000)
        return QStringLiteral(">99h");
    // The cap above keeps this in range: 360000 s is 360,000,000 ms, well inside 32 bits. The
    // fraction below a millisecond is cut off, and 75.5 s becomes 75500 ms, shown as " 1:15.500".
    const int32_t ms = int32_t(seconds * 1000);
    const int totalSeconds = ms / 1000;
    const int rest = ms - totalSeconds * 1000;
    const int totalMinutes = totalSeconds / 60;
    const int hours = totalMinutes / 60;
    const int secs = totalSeconds - totalMinutes * 60;
    // From one hour on the milliseconds are dropped: 3661.5 s reads "1:01:01".
    if (hours != 0)
        return QString::asprintf("%d:%02d:%02d", hours, totalMinutes - hours * 60, secs);
    if (rest != 0)
        return QString::asprintf("%2d:%02d.%03d", totalMinutes, secs, rest);
    return QString::asprintf("%2d:%02d", totalMinutes, secs);
}

QString formatPlotValue(double value)
{
    const double magnitude = std::abs(value);
    // Zero is exempt from scientific notation and prints as "0.00".
    if (magnitude < 0.001 && value != 0)
        return QString::number(value, 'e', 1);
    return QString::number(value, 'f', magnitude >= 1000 ? 0 : 2);
}

bool isDrawableValue(double value)
{
    return std::isfinite(value) && std::abs(value) <= double(std::numeric_limits<float>::max());
}

QString noValueText()
{
    return QStringLiteral("\u2014");
}

QString formatBoundedValue(double value, int decimals)
{
    if (!isDrawableValue(value))
        return noValueText();
    if (std::abs(value) >= kScientificFrom)
        return QString::number(value, 'e', 2);
    return QString::number(value, 'f', std::max(0, decimals));
}

QString formatCompactValue(double value)
{
    if (!isDrawableValue(value))
        return noValueText();
    const QString text = QString::number(value, 'g', 3);
    const qsizetype e = text.indexOf(QLatin1Char('e'));
    if (e < 0)
        return text;
    // Going through an integer strips the plus sign and leading zeros of the exponent: "1.5e+06"
    // becomes "1.5e6", and "2e-05" becomes "2e-5".
    return text.left(e + 1) + QString::number(text.mid(e + 1).toInt());
}

LabelFormatter labelFormatterOrDefault(LabelFormatter formatter)
{
    if (formatter)
        return formatter;
    return &formatDefaultLabel;
}
