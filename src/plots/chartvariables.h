#pragma once

// The grid of the 2D map chart as its tables receive it: counts along Y and X and the limits.
struct ChartVariables
{
    int rows = 10;
    int cols = 10;
    double xMax = 0.0;
    double yMax = 0.0;
    double xMin = 0.0;
    double yMin = 0.0;
};
