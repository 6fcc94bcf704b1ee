#include "liveviews/bardata.h"

#include <algorithm>
#include <cmath>

namespace {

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
    bar.value = bar.minSeen = bar.maxSeen = value;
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
    value = v;
    minSeen = std::min(minSeen, v);
    maxSeen = std::max(maxSeen, v);
    if (hasFixedRange(unit))
        return;
    const float u = (maxSeen - minSeen) * 0.1f;
    rangeMin = std::floor(minSeen - u);
    rangeMax = std::ceil(maxSeen + u);
}

float BarData::fraction(float v) const
{
    if (!hasRange())
        return 0;
    return std::clamp((v - rangeMin) / (rangeMax - rangeMin), 0.0f, 1.0f);
}

QString BarData::formatValue(float v)
{
    const float magnitude = std::abs(v);
    const int decimals = magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : 2;
    return QString::number(v, 'f', decimals);
}
