#pragma once

#include <QList>

// A scale interval with its ticks by kind.
struct LinearScaleDiv
{
    enum TickType { MinorTick = 0, MediumTick = 1, MajorTick = 2 };

    double lowerBound = 0.0;
    double upperBound = 0.0;
    QList<double> ticks[3];

    bool isEmpty() const { return lowerBound == upperBound; }
};
