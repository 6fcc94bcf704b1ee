#pragma once

#include "liveviews/qnanofont.h"

class QFont;

// The two painter fonts both GPU line plots make when their GL context is set up: the interface
// font (the application font) and the system's fixed-pitch font, each from the file behind the
// system font, or the painter's built-in regular font where there is none.
struct NanoPlotFonts
{
    QNanoFont interfaceFont;
    QNanoFont fixedFont;
    int labelPointSize = 12; // the application font's point size, at least 12
    int fixedPointSize = 12;

    // The fixed font is the label size plus extraFixedPoints (2 in the line-strip window, 0 in
    // the unified plot). GUI thread, fonts need the application.
    static NanoPlotFonts create(int extraFixedPoints);
    // The painter font behind a system font, sized from points with the primary screen's DPI.
    static QNanoFont fromSystemFont(const QFont& font, int pointSize);
};
