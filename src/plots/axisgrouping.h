#pragma once

#include "plots/linearscalediv.h"

#include <QList>
#include <QString>

// Sorts the visible curves of a plot into groups of similar value range: the first group goes on
// the left axis, the second on the right one, and every further group is mapped into the first
// group's scale and gets a scale of its own inside the canvas. Headless; the plot applies it.
class AxisGrouping
{
public:
    struct CurveRange
    {
        quintptr id = 0; // the curve's identity in the signature
        bool visible = true;
        bool hasFinite = false;
        double finiteMin = 0.0;
        double finiteMax = 0.0;
    };

    struct Group
    {
        QList<int> curves; // indexes into the input, in joining order
        double lo = 0.0; // value range
        double hi = 0.0;
        double scaleLo = 0.0; // as the scale engine rounded it
        double scaleHi = 0.0;
        double step = 0.0;
        // The mapping of the third and later groups into the first group's scale.
        double yScale = 1.0;
        double yOffset = 0.0;
        // For those groups: their ticks, mapped, over the first group's scale.
        LinearScaleDiv mappedDiv;
    };

    struct Result
    {
        QList<Group> groups;
        QString signature;
    };

    static constexpr double kMinOverlapRatio = 0.6;
    static constexpr int kMaxSteps = 8;
    static constexpr int kMaxMinor = 5;

    static Result compute(const QList<CurveRange>& curves);
};
