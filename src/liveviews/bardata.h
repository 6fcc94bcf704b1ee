#pragma once

#include <QString>

// One bar of the bar graph: the latest value of a result over a scale that, for most units,
// follows the values seen.
struct BarData
{
    QString name;
    QString unit;
    float value = 0;
    float rangeMin = 0;
    float rangeMax = 0;
    float minSeen = 0;
    float maxSeen = 0;

    // A new bar at its first value, its scale chosen by the unit (compared exactly).
    static BarData first(const QString& name, const QString& unit, float value);
    // Takes the next value; the scale then spans the values seen plus a tenth of their spread,
    // except for the units whose scale stays fixed.
    void update(float v);

    // Where v lies on the scale, 0 to 1; 0 when the scale has collapsed.
    float fraction(float v) const;
    bool hasRange() const { return rangeMin != rangeMax; }
    float spread() const { return maxSeen - minSeen; }

    // No decimals from 100 up, one from 10 up, else two.
    static QString formatValue(float v);
};
