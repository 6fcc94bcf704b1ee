/*
 * Keeps the values seen and the scale of one bar. A starting scale is picked by unit in first;
 * update then replaces it by one fitted to the values seen, unless hasFixedRange names the unit,
 * and fraction places a value on it for drawing. Values that are not finite become NaN and leave
 * the scale alone.
 */
#include "liveviews/bardata.h"

#include "liveviews/labelformatter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The units listed here need a branch in first as well, since update leaves their scale as it is.
bool hasFixedRange(const QString& unit)
{
    return unit == QLatin1String("%") || unit == QLatin1String("mg/stk")
        || unit == QLatin1String("-");
}

} // namespace

BarData BarData::first(const QString& name, const QString& unit, float value)
{
    BarData bar;
    bar.name = name;
    bar.unit = unit;
    bar.seen = std::isfinite(value);
    bar.value = bar.seen ? value : std::numeric_limits<float>::quiet_NaN();
    bar.minSeen = bar.maxSeen = bar.seen ? value : 0.0f;
    // Until a value can be drawn, the scale of a following unit starts as for 0.
    value = bar.minSeen;
    const auto range = [&bar](float lo, float hi) {
        bar.rangeMin = lo;
        bar.rangeMax = hi;
    };
    if (unit == QLatin1String("%"))
        range(0, 100);
    else if (unit == QLatin1String("mg/stk"))
        range(-700, 700);
    else if (unit == QLatin1String("-"))
        range(0, 5);
    else if (unit == QLatin1String("rpm") || unit == QLatin1String("RPM")
             || unit == QLatin1String("U/min"))
        range(0, 8000);
    else if (unit.contains(QStringLiteral("°C")) || unit == QLatin1String("C"))
        range(0, 120);
    else if (unit == QLatin1String("mbar"))
        range(-1000, 3000);
    else if (unit == QLatin1String("bar"))
        range(0, 3);
    else if (unit == QLatin1String("V"))
        range(0, 16);
    else
        range(std::min(value, 0.0f), std::max(1.2f * value, 100.0f));
    return bar;
}

void BarData::update(float v)
{
    if (!std::isfinite(v)) {
        value = std::numeric_limits<float>::quiet_NaN();
        return;
    }
    // minSeen and maxSeen still hold placeholder zeros here; starting over keeps those out of the
    // smallest and largest value.
    if (!seen) {
        *this = first(name, unit, v);
        return;
    }
    value = v;
    minSeen = std::min(minSeen, v);
    maxSeen = std::max(maxSeen, v);
    if (hasFixedRange(unit))
        return;
    // In double: near the ends of float the widened ends would overflow.
    const double u = spread() * 0.1;
    constexpr double kLimit = std::numeric_limits<float>::max();
    // Seen 800 to 900 rpm: u is 10 and the scale 790 to 910, in place of the initial 0 to 8000. A
    // steady whole number such as 5 gives 5 to 5, a collapsed scale that fraction answers with 0.
    rangeMin = float(std::max(std::floor(double(minSeen) - u), -kLimit));
    rangeMax = float(std::min(std::ceil(double(maxSeen) + u), kLimit));
}

float BarData::fraction(float v) const
{
    if (!hasRange() || !std::isfinite(v))
        return 0;
    const double f = (double(v) - rangeMin) / (double(rangeMax) - rangeMin);
    return float(std::clamp(f, 0.0, 1.0));
}

QString BarData::formatValue(double v)
{
    const double magnitude = std::abs(v);
    const int decimals = magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : 2;
    return formatBoundedValue(v, decimals);
}

QString BarData::formatRangeEnd(float v)
{
    return formatBoundedValue(v, 0);
}
