/*
 * Moves a plot's visible time range, either from its current ends or, during a drag, from the ends
 * beginDrag saved.
 */
#include "liveviews/timewindow.h"

#include <algorithm>

bool TimeWindow::setRange(double newFrom, double newTo)
{
    // Negated so that a NaN end, which fails every comparison, is refused too.
    if (!(newTo - newFrom > kMinSpan))
        return false;
    from = newFrom;
    to = newTo;
    return true;
}

void TimeWindow::pan(double delta)
{
    from += delta;
    to += delta;
}

void TimeWindow::beginDrag()
{
    dragFrom = from;
    dragTo = to;
}

void TimeWindow::dragBy(double pixelDelta, double widthPixels)
{
    if (!(widthPixels > 0.0))
        return;
    const double shift = (dragTo - dragFrom) / widthPixels * (-pixelDelta);
    from = dragFrom + shift;
    to = dragTo + shift;
}

void TimeWindow::zoom(bool zoomIn, double anchor)
{
    const double oldSpan = to - from;
    if (!(oldSpan > kMinSpan))
        return;
    anchor = std::clamp(anchor, 0.0, 1.0);
    const double anchorTime = from + anchor * oldSpan;
    const double newSpan = zoomIn ? oldSpan / 1.5 : oldSpan * 1.5;
    if (!(newSpan > kMinSpan))
        return;
    // Zooming in on 0 to 30 with anchor 0.5 keeps 15 in place and gives 5 to 25.
    from = anchorTime - newSpan * anchor;
    to = anchorTime + (1.0 - anchor) * newSpan;
}

bool TimeWindow::followTo(double now)
{
    if (!follow || now < to)
        return false;
    const double width = to - from;
    from = now;
    to = now + width;
    return true;
}
