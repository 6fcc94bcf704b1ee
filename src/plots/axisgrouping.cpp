/*
 * Groups curves greedily by how far their value ranges overlap, rounds each group's range to a
 * scale and, from the third group on, works out the linear map into the first group's scale.
 * compute passes the visible curves with finite values to placeCurve in input order, so a
 * different order can give different groups. The signature strings together curve ids and rounded
 * scales, group by group.
 */
#include "plots/axisgrouping.h"

#include "plots/linearscaleengine.h"

#include <algorithm>
#include <cmath>

namespace {

void placeCurve(QList<AxisGrouping::Group>& groups, int index, double lo, double hi)
{
    // A flat curve has no width to overlap with, so it gets some: a constant 100 becomes 95 to
    // 105, a constant 2 becomes 1.5 to 2.5.
    if (hi - lo < 1e-9) {
        const double pad = std::max(0.5, 0.05 * std::abs(lo));
        lo -= pad;
        hi += pad;
    }
    int best = -1;
    double bestRatio = 0.0;
    for (int g = 0; g < groups.size(); ++g) {
        const auto& group = groups.at(g);
        const double overlap = std::min(hi, group.hi) - std::max(lo, group.lo);
        const double united = std::max(hi, group.hi) - std::min(lo, group.lo);
        if (overlap <= 0.0 || united <= 0.0)
            continue;
        // Shared part over joint span: 0 to 10 against 2 to 12 gives 8 / 12, about 0.67, and may
        // join; against 5 to 15 it gives 0.33 and may not. On equal ratios the earlier group wins.
        const double ratio = overlap / united;
        if (ratio >= AxisGrouping::kMinOverlapRatio && ratio > bestRatio) {
            best = g;
            bestRatio = ratio;
        }
    }
    if (best < 0) {
        AxisGrouping::Group group;
        group.curves = { index };
        group.lo = lo;
        group.hi = hi;
        groups.append(group);
        return;
    }
    auto& group = groups[best];
    group.curves.append(index);
    // The range grows to the union, and later curves are compared with this wider range.
    group.lo = std::min(lo, group.lo);
    group.hi = std::max(hi, group.hi);
}

} // namespace

AxisGrouping::Result AxisGrouping::compute(const QList<CurveRange>& curves)
{
    Result result;
    for (int i = 0; i < curves.size(); ++i) {
        const CurveRange& c = curves.at(i);
        if (c.visible && c.hasFinite)
            placeCurve(result.groups, i, c.finiteMin, c.finiteMax);
    }
    for (Group& g : result.groups) {
        g.scaleLo = g.lo;
        g.scaleHi = g.hi;
        LinearScaleEngine::autoScale(kMaxSteps, g.scaleLo, g.scaleHi, g.step);
        for (int i : std::as_const(g.curves))
            result.signature += QString::number(curves.at(i).id, 16) + QLatin1Char(',');
        result.signature += QStringLiteral("%1:%2:%3;")
                                .arg(g.scaleLo, 0, 'g', 12)
                                .arg(g.scaleHi, 0, 'g', 12)
                                .arg(g.step, 0, 'g', 12);
    }
    if (result.groups.size() < 3)
        return result;

    const double lo0 = result.groups.first().scaleLo;
    const double hi0 = result.groups.first().scaleHi;
    for (int i = 2; i < result.groups.size(); ++i) {
        Group& g = result.groups[i];
        // Sends scaleLo to lo0 and scaleHi to hi0. With a first scale of 0 to 100 and an own scale
        // of 0 to 5, yScale is 20 and yOffset 0, so 2.5 lands at 50.
        g.yScale = (hi0 - lo0) / (g.scaleHi - g.scaleLo);
        g.yOffset = lo0 - g.yScale * g.scaleLo;
        // Ticks are picked in the group's own units and mapped afterwards, so they mark round
        // values of its own scale rather than of the first group's.
        const LinearScaleDiv own
            = LinearScaleEngine::divideScale(g.scaleLo, g.scaleHi, kMaxSteps, kMaxMinor, g.step);
        g.mappedDiv.lowerBound = lo0;
        g.mappedDiv.upperBound = hi0;
        for (int type = 0; type < 3; ++type)
            for (double t : own.ticks[type])
                g.mappedDiv.ticks[type].append(g.yScale * t + g.yOffset);
    }
    return result;
}
