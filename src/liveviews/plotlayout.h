#pragma once

#include <QRect>
#include <QSize>

// Margins of a GPU time plot around its plot area, in logical pixels.
struct PlotMargins
{
    int left = 0;
    int right = 80;
    int top = 0;
    int timeAxisHeight = 30;
    int scrollBarHeight = 25;
};

// The rectangles of a GPU time plot for one window size, in logical window pixels (y down).
// Both line plots lay out through it; the unified plot only reads the plot, scroll-bar and
// status rectangles.
struct PlotLayout
{
    static constexpr int kValueAxisWidth = 70;

    QRect plot;
    QRect scrollBar;
    QRect status;
    QRect valueColumn; // the right margin beside the plot
    QRect timeAxis;
    int axisWidth = 0; // the value axis at the plot's left, 0 when it is hidden

    static PlotLayout compute(const PlotMargins& margins, const QSize& window, bool scrollBarShown,
                              bool timeAxisShown, bool valueAxisShown);

    // A window rectangle as a GL viewport in device pixels (origin bottom-left). Its edges are
    // rounded, not its size, so that neighbouring rectangles meet without a gap.
    static QRect glViewport(const QRect& rect, int windowHeight, qreal devicePixelRatio);
};
