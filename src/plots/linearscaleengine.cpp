/*
 * Chooses round scale steps, rounds limits outward to them and lists the ticks between two limits.
 * autoScale and divideScale both take their step from stepSize, and divideScale uses it again to
 * split a major step into minor ones. Divisions by a step are given a small relative slack, so
 * that rounding noise neither adds a step nor loses a tick.
 */
#include "plots/linearscaleengine.h"

#include <algorithm>
#include <cmath>

namespace {

// Relative slack for limits that land on a multiple up to rounding noise.
constexpr double kEpsilon = 1e-9;

double floorTo(double v, double step)
{
    // 0.6 / 0.2 comes out just below 3 in doubles; without the slack the floor would be 2, one
    // whole step too low.
    return std::floor(v / step + kEpsilon) * step;
}

double ceilTo(double v, double step)
{
    return std::ceil(v / step - kEpsilon) * step;
}

// Multiples of step read back as their nearest decimal, so labels show 0.3, not
// 0.30000000000000004.
double clean(double v, double step)
{
    const double r = std::round(v / step) * step;
    // Also turns a negative zero into plain 0.
    return std::abs(r) < step * kEpsilon ? 0.0 : r;
}

} // namespace

double LinearScaleEngine::stepSize(double width, int maxSteps)
{
    width = std::abs(width);
    if (width <= 0.0 || maxSteps < 1)
        return 0.0;
    const double raw = width / maxSteps;
    // The power of ten at or below raw. A width of 84 in 8 steps gives raw 10.5 and base 10; 10 is
    // too small, so the step is 20.
    const double base = std::pow(10.0, std::floor(std::log10(raw)));
    for (double f : { 1.0, 2.0, 5.0, 10.0 }) {
        if (f * base >= raw * (1.0 - kEpsilon))
            return f * base;
    }
    return 10.0 * base;
}

void LinearScaleEngine::autoScale(int maxSteps, double& lo, double& hi, double& step)
{
    if (lo > hi)
        std::swap(lo, hi);
    if (hi - lo == 0.0) {
        // A single value gets room on both sides: 4 becomes 2 to 6, and 0 becomes -0.5 to 0.5.
        const double delta = lo == 0.0 ? 0.5 : std::abs(0.5 * lo);
        lo -= delta;
        hi += delta;
    }
    step = stepSize(hi - lo, std::max(maxSteps, 1));
    if (step <= 0.0 || !std::isfinite(step))
        return;
    // With step 20, limits of 3 and 87 become 0 and 100.
    lo = clean(floorTo(lo, step), step);
    hi = clean(ceilTo(hi, step), step);
}

LinearScaleDiv LinearScaleEngine::divideScale(double lo, double hi, int maxMajor, int maxMinor,
                                              double step)
{
    LinearScaleDiv div;
    if (lo > hi)
        std::swap(lo, hi);
    div.lowerBound = lo;
    div.upperBound = hi;
    if (hi - lo == 0.0 || maxMajor < 1)
        return div;
    if (step <= 0.0)
        step = stepSize(hi - lo, maxMajor);
    if (step <= 0.0 || !std::isfinite(step))
        return div;

    // Repeated adding lets t drift slightly past hi, which would drop a tick lying exactly on the
    // upper limit.
    const double slack = step * kEpsilon;
    for (double t = ceilTo(lo, step); t <= hi + slack; t += step)
        div.ticks[LinearScaleDiv::MajorTick].append(clean(t, step));

    if (maxMinor < 1)
        return div;
    const double minorStep = stepSize(step, maxMinor);
    // Ticks between two majors, one fewer than the intervals: step 20 with at most 5 intervals
    // gives a minor step of 5, so 3 ticks, the middle one medium. Step 10 gives 2, so 4 ticks and
    // no middle.
    const int perMajor = static_cast<int>(std::lround(step / minorStep)) - 1;
    if (minorStep <= 0.0 || perMajor < 1)
        return div;
    const bool hasMedium = perMajor % 2 == 1;
    for (double t = ceilTo(lo, minorStep); t <= hi + slack; t += minorStep) {
        const double v = clean(t, minorStep);
        const double inMajor = std::remainder(v, step);
        if (std::abs(inMajor) < slack)
            continue; // a major tick
        // The remainder is signed and ranges from minus to plus half a step: with step 20, 10
        // leaves 10 but 30 leaves -10. Hence the inner abs.
        const bool middle = hasMedium && std::abs(std::abs(inMajor) - step / 2) < slack;
        div.ticks[middle ? LinearScaleDiv::MediumTick : LinearScaleDiv::MinorTick].append(v);
    }
    return div;
}
