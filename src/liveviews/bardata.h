#pragma once

#include <QString>

// One bar of the bar graph: the latest value of a result over a scale that, for most units,
// follows the values seen. A value that cannot be drawn (not finite) shows as "—" and takes no
// part in the scale or the values seen.
struct BarData
{
    QString name;
    QString unit;
    float value = 0;
    float rangeMin = 0;
    float rangeMax = 0;
    float minSeen = 0;
    float maxSeen = 0;
    // Whether minSeen and maxSeen hold a value: not before the first that can be drawn.
    bool seen = false;

    // A new bar at its first value, its scale chosen by the unit (compared exactly).
    static BarData first(const QString& name, const QString& unit, float value);
    // Takes the next value; the scale then spans the values seen plus a tenth of their spread,
    // except for the units whose scale stays fixed.
    void update(float v);

    // Where v lies on the scale, 0 to 1; 0 when the scale has collapsed.
    float fraction(float v) const;
    bool hasRange() const { return rangeMin != rangeMax; }
    double spread() const { return double(maxSeen) - double(minSeen); }

    // No decimals from 100 up, one from 10 up, else two; scientific from 10^9 on, "—" for a
    // value that cannot be drawn.
    static QString formatValue(double v);
    // A scale end: no decimals, the same bounded width.
    static QString formatRangeEnd(float v);
};
