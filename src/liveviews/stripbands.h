#pragma once

#include <QList>
#include <QRect>

// One horizontal band of a line-strip plot, in window pixels.
struct StripBand
{
    int lineIndex = -1;
    QRect band; // the whole band across the plot
    QRect axis; // its value-axis part on the left
    QRect plot; // right of the value axis
    QRect inner; // the plot part less 2 pixels at top and bottom; the line draws in it
};

// count bands for the lines from firstLine on, stacked down the plot rectangle; the last band
// takes what the division leaves. A band too low for an inner part has an empty one.
QList<StripBand> layoutStripBands(const QRect& plot, int axisWidth, int firstLine, int count);
