/*
 * Splits a window into the rectangles of a plot and its surroundings, and converts such a
 * rectangle to OpenGL pixels.
 */
#include "liveviews/plotlayout.h"

#include <algorithm>
#include <cmath>

PlotLayout PlotLayout::compute(const PlotMargins& margins, const QSize& window, bool scrollBarShown,
                               bool timeAxisShown, bool valueAxisShown)
{
    const int w = window.width();
    const int h = window.height();
    const int timeAxisHeight = timeAxisShown ? margins.timeAxisHeight : 0;
    PlotLayout layout;
    layout.axisWidth = valueAxisShown ? kValueAxisWidth : 0;
    // The value axis takes its width from inside the plot, which is why the time axis starts
    // axisWidth further right. Sizes stay at least 1 in a tiny window.
    layout.plot = QRect(margins.left, margins.top, std::max(1, w - margins.right - margins.left),
                        std::max(1,
                                 h - margins.top - (scrollBarShown ? margins.scrollBarHeight : 0)
                                     - timeAxisHeight));
    layout.scrollBar = QRect(5, h - margins.scrollBarHeight, std::max(1, w - 10), 20);
    layout.status = QRect(margins.left + layout.plot.width() - 150, margins.top, 150, 20);
    layout.valueColumn
        = QRect(layout.plot.x() + layout.plot.width(), 0, margins.right, layout.plot.height());
    layout.timeAxis
        = QRect(layout.plot.x() + layout.axisWidth, layout.plot.y() + layout.plot.height(),
                std::max(1, layout.plot.width() - layout.axisWidth), timeAxisHeight);
    return layout;
}

QRect PlotLayout::glViewport(const QRect& rect, int windowHeight, qreal devicePixelRatio)
{
    // OpenGL counts y from the bottom edge.
    const int glY = windowHeight - rect.y() - rect.height();
    const auto round = [devicePixelRatio](int v) { return int(std::lround(v * devicePixelRatio)); };
    const int left = round(rect.x());
    const int bottom = round(glY);
    // Rounds edges, not sizes, so neighbours meet exactly: at ratio 1.5, spans 0-3 and 3-6 become
    // 0-5 and 5-9.
    return QRect(left, bottom, round(rect.x() + rect.width()) - left,
                 round(glY + rect.height()) - bottom);
}
