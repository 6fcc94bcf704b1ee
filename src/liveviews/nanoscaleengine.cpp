#include "liveviews/nanoscaleengine.h"

#include <algorithm>
#include <cmath>

namespace {

// Sub-ticks are kept to what a painted axis can show, however many the settings ask for.
constexpr qsizetype kMaxSubTickValues = 100000;

// count values evenly between each neighbouring pair of the sorted ticks.
QList<double> between(const QList<double>& ticks, int count)
{
    QList<double> values;
    if (count <= 0 || ticks.size() < 2)
        return values;
    count = int(std::min<qsizetype>(count, kMaxSubTickValues / (ticks.size() - 1)));
    values.reserve((ticks.size() - 1) * count);
    for (qsizetype i = 0; i + 1 < ticks.size(); ++i) {
        const double a = ticks[i];
        const double b = ticks[i + 1];
        for (int j = 1; j <= count; ++j)
            values.append(a + j * (b - a) / (count + 1));
    }
    return values;
}

double niceStep(double raw)
{
    if (!(raw > 0))
        return 1;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double r = raw / magnitude;
    const double factor = r <= 1.5 ? 1 : r <= 3.5 ? 2 : r <= 7.5 ? 5 : 10;
    return magnitude * factor;
}

} // namespace

NanoScaleDiv NanoScaleEngine::divideScale(double lower, double upper, double length,
                                          double spacing) const
{
    // An infinite or undefined bound would keep the tick loop from ever reaching the end.
    if (!std::isfinite(lower) || !std::isfinite(upper))
        return {};
    if (lower >= upper) {
        upper = lower + 1;
        lower = lower - 1;
    }
    if (margin > 0) {
        const double d = (upper - lower) * margin;
        lower -= d;
        upper += d;
    }
    if (includeReference && std::isfinite(reference)) {
        lower = std::min(lower, reference);
        upper = std::max(upper, reference);
    }

    double intervals = 2;
    if (length > 0 && spacing > 0)
        intervals = std::clamp(std::trunc(length / spacing), 2.0, double(kMaxMajorTicks - 1));
    const double step = niceStep((upper - lower) / intervals);
    if (!std::isfinite(step) || !std::isfinite(upper - lower))
        return {};

    NanoScaleDiv div;
    div.lower = std::floor(lower / step) * step;
    div.upper = std::ceil(upper / step) * step;
    if (div.upper <= div.lower)
        div.upper = div.lower + step;
    if (!std::isfinite(div.lower) || !std::isfinite(div.upper) || !(div.upper > div.lower))
        return {};

    // Each tick is computed from the lower end, not summed, so rounding does not build up, and
    // the count is bounded even where the step is below the values' precision.
    QList<double>& major = div.ticks[NanoScaleDiv::MajorTick];
    const double last = div.upper + step * 0.001;
    for (int i = 0; i < kMaxMajorTicks; ++i) {
        const double t = div.lower + i * step;
        if (t > last)
            break;
        major.append(t);
    }

    if (mediumTicks > 0)
        div.ticks[NanoScaleDiv::MediumTick] = between(major, mediumTicks);
    if (minorTicks > 0) {
        QList<double> coarse = major + div.ticks[NanoScaleDiv::MediumTick];
        std::sort(coarse.begin(), coarse.end());
        div.ticks[NanoScaleDiv::MinorTick] = between(coarse, minorTicks);
    }
    return div;
}
