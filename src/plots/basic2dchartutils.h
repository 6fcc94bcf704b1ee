#pragma once

#include <QObject>

// Grid arithmetic of the 2D map chart, shared by the chart and its tables. Stateless.
class Basic2DChartUtils : public QObject
{
public:
    using QObject::QObject;

    // Width of one grid line: (max - min) and count each in single precision, so the chart and
    // its tables agree on the same rounded step.
    static double calcStep(double max, double min, int count);

    // The cell a value falls into: truncated toward zero, so less than one step below the lower
    // limit still lands in cell 0. A zero step puts every value into cell 0; a quotient that is not
    // finite or does not fit an int is clamped instead of converted (that would be undefined).
    static int cellIndex(double value, double min, double step);

    // A count typed by the user, at least 1 so the grid never has a zero or infinite step.
    static int gridCount(int typed);
};
