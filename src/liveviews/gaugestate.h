#pragma once

#include "jobservices/gaugedef.h"
#include "plots/linearscalediv.h"

// One gauge of a gauge window. The range in def is the live range; value is already scaled by
// the factor; angle is in radians, counter-clockwise with the y axis up. A value the dial cannot
// draw is held as NaN, with a NaN angle.
struct GaugeState
{
    GaugeDef def;
    double value = 0.0;
    double angle = 0.0;
    LinearScaleDiv scaleDiv;
};
