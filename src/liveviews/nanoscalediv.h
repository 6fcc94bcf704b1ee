#pragma once

#include <QList>

// Tick positions of one axis: the rounded range and the ticks by kind. Usable when upper > lower;
// an empty division (as for a range that is not finite) makes the axis fall back to even ticks.
struct NanoScaleDiv
{
    enum TickType { MinorTick = 0, MediumTick = 1, MajorTick = 2, NTickTypes = 3 };

    double lower = 0;
    double upper = 0;
    QList<double> ticks[NTickTypes];

    bool isUsable() const { return upper > lower; }
};
