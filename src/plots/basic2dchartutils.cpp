/*
 * Works out grid steps and cell indexes: cellIndex divides by a step such as calcStep returns, and
 * a count passed through gridCount keeps calcStep from dividing by zero.
 */
#include "plots/basic2dchartutils.h"

#include <cmath>
#include <limits>

double Basic2DChartUtils::calcStep(double max, double min, int count)
{
    const float span = static_cast<float>(max - min);
    return static_cast<double>(span / static_cast<float>(count));
}

int Basic2DChartUtils::cellIndex(double value, double min, double step)
{
    if (step == 0.0)
        return 0;
    const double q = (value - min) / step;
    // A NaN would fail both range comparisons below and reach the cast.
    if (std::isnan(q))
        return 0;
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    if (q <= lo)
        return std::numeric_limits<int>::min();
    if (q >= hi)
        return std::numeric_limits<int>::max();
    return static_cast<int>(q);
}

int Basic2DChartUtils::gridCount(int typed)
{
    return typed < 1 ? 1 : typed;
}
