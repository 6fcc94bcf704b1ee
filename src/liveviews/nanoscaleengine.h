#pragma once

#include "liveviews/nanoscalediv.h"

// Chooses round tick positions for a value range and the pixels available for it: major ticks
// at 1, 2 or 5 times a power of ten, medium and minor ticks between them. A short-lived value.
class NanoScaleEngine
{
public:
    // A range that is not finite gives an empty division.
    NanoScaleDiv divideScale(double lower, double upper, double length, double spacing) const;

    double reference = 0;
    bool includeReference = false;
    double margin = 0; // fraction of the span added at both ends before rounding
    int mediumTicks = 1; // between two neighbouring major ticks
    int minorTicks = 4; // between two neighbouring ticks of the major and medium set

    // No division holds more major ticks, whatever the length asks for.
    static constexpr int kMaxMajorTicks = 10000;
};
