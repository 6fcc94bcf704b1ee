#pragma once

#include "plots/linearscalediv.h"

// Linear scales in 1-2-5 steps for plot axes and gauges.
class LinearScaleEngine
{
public:
    // Widens a zero-width interval, picks the smallest 1, 2 or 5 x 10^n step that covers it in at
    // most maxSteps steps, and rounds the limits outward to multiples of it.
    static void autoScale(int maxSteps, double& lo, double& hi, double& step);
    // Majors at the multiples of step inside [lo, hi] (step 0: chosen as autoScale does), minors
    // from a 1-2-5 sub-step with at most maxMinor intervals per major step, and the middle minor
    // tick as a medium one when their number between two majors is odd.
    static LinearScaleDiv divideScale(double lo, double hi, int maxMajor, int maxMinor,
                                      double step = 0.0);
    // The smallest 1, 2 or 5 x 10^n not below width / maxSteps.
    static double stepSize(double width, int maxSteps);
};
