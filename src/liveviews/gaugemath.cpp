/*
 * Turns gauge values, limits and window sizes into angles, points, squares, font sizes and label
 * text, and keeps no state. Angles are in radians with the y axis up; rayPoint flips them to the
 * window's downward y. valueAngle and growRange turn away values that cannot be drawn, while
 * angleFor checks nothing and needs two different limits.
 */
#include "liveviews/gaugemath.h"

#include "jobs/cjobresult.h"
#include "jobservices/gaugedef.h"
#include "liveviews/labelformatter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace GaugeMath {

bool qualifies(const CJobResult& result)
{
    switch (result.format) {
    case CJobResult::FormatInteger:
    case CJobResult::FormatLong:
    case CJobResult::FormatReal:
        break;
    default:
        return false;
    }
    const std::string& name = result.name;
    // Keeps the unsigned index below from wrapping round on a shorter name.
    if (name.size() < 4)
        return false;
    static constexpr char kSuffix[] = "WERT";
    for (size_t i = 0; i < 4; ++i) {
        const char c = name[name.size() - 4 + i];
        if (std::toupper(static_cast<unsigned char>(c)) != kSuffix[i])
            return false;
    }
    return true;
}

// The angle falls as the value rises: 50 in 0 to 100 gives 225 - 135 = 90°, straight up.
double angleFor(double value, double minValue, double maxValue)
{
    const double fraction = (value - minValue) / (maxValue - minValue);
    return (225.0 - fraction * 270.0) * std::numbers::pi / 180.0;
}

double valueAngle(double value, double minValue, double maxValue)
{
    if (!isDrawableValue(value))
        return std::numeric_limits<double>::quiet_NaN();
    return angleFor(value, minValue, maxValue);
}

double needleAngle(double angle)
{
    if (std::isnan(angle))
        return angle;
    // The maximum has the smaller angle, so it forms the lower bound: the needle stays between
    // -58.5° and 238.5°.
    constexpr double kOverTravel = 0.05 * 270.0 * std::numbers::pi / 180.0;
    return std::clamp(angle, angleFor(1, 0, 1) - kOverTravel, angleFor(0, 0, 1) + kOverTravel);
}

QPointF rayPoint(QPointF center, double radius, double angle)
{
    return { center.x() + radius * std::cos(angle), center.y() - radius * std::sin(angle) };
}

Grid gridFor(int count)
{
    Grid grid;
    const int n = std::max(1, count);
    // Seven gauges give 2 columns and, rounded up, 4 rows.
    grid.columns = std::max(1, int(std::floor(std::sqrt(double(n)))));
    grid.rows = (n + grid.columns - 1) / grid.columns;
    return grid;
}

QRectF gaugeSquare(int index, int count, QSizeF windowSize)
{
    const Grid grid = gridFor(count);
    const double cellWidth = windowSize.width() / grid.columns;
    const double cellHeight = windowSize.height() / grid.rows;
    // A cell of 200 by 150 gives a side of 142, with margins of 29 left and right and 4 above and
    // below.
    const double side = std::min(cellWidth, cellHeight) - 8.0;
    const double cellX = (index % grid.columns) * cellWidth;
    const double cellY = (index / grid.columns) * cellHeight;
    return { cellX + (cellWidth - side) / 2.0, cellY + (cellHeight - side) / 2.0, side, side };
}

// A step of 0.05 gives 2 decimals; steps of 1 or more give none.
int tickLabelDecimals(const QList<double>& majorTicks)
{
    if (majorTicks.size() < 2)
        return 0;
    const double step = std::abs(majorTicks[1] - majorTicks[0]);
    if (step <= 0.0 || step >= 1.0)
        return 0;
    // A step such as 0.1 sits a hair off its power of ten in binary.
    return std::min(3, int(std::ceil(-std::log10(step) - 1e-9)));
}

int tickLabelPointSize(double radius)
{
    return std::clamp(int(std::lround(0.095 * radius)), 5, 14);
}

int unitPointSize(double radius)
{
    return std::clamp(int(std::lround(0.09 * radius)), 6, 14);
}

int valuePointSize(double radius)
{
    return std::clamp(int(std::lround(0.26 * radius)), 10, 32);
}

QString formatValue(double value, int decimals)
{
    if (decimals < 0 && isDrawableValue(value))
        return QString::number(value, 'g', 6);
    return formatBoundedValue(value, decimals);
}

bool growRange(GaugeDef& def, double v)
{
    if (!isDrawableValue(v))
        return false;
    // A range of 0 to 0 means that no value has come yet. A first value of 50 gives 0 to 55; later
    // ones move an end exactly to themselves, without the extra tenth.
    if (def.minValue == 0.0 && def.maxValue == 0.0) {
        def.minValue = v >= 0.0 ? 0.0 : 1.1 * v;
        def.maxValue = v >= 0.0 ? 1.1 * v : 0.0;
    } else if (v >= def.maxValue) {
        def.maxValue = v;
    } else if (v <= def.minValue) {
        def.minValue = v;
    } else {
        return false;
    }
    // A first value of 0 leaves both ends at 0 and gets the range 0 to 1 here.
    if (def.maxValue - def.minValue < 1e-6)
        def.maxValue = def.minValue + 1.0;
    return true;
}

} // namespace GaugeMath
