#pragma once

#include <QRect>
#include <QSize>

#include <climits>

// Where a window opens: at a first start, and inside the room it may take.
namespace WindowPlacement {

// Share of the screen's available area, per side, that the main window takes at a first start.
inline constexpr int kFirstStartPercent = 80;

// Centred on the available area, each side kFirstStartPercent of it; never larger than the area.
QRect firstStartFrame(const QRect& available);

// The frame moved, and shrunk where needed, so that it lies inside the room; never smaller than
// the minimum, and grown to it where it was smaller. Where the frame fits right of keepRightOf (a
// column beside the documents) it stays there. Where even the minimum does not fit, the frame's top
// left corner (its title bar) stays inside the room. An invalid room leaves the frame as it is.
QRect fitInside(const QRect& room, const QRect& frame, const QSize& minimum,
                int keepRightOf = INT_MIN);

// A frame of the given size centred on the owner's frame and kept inside the room.
QRect centredOn(const QRect& owner, const QSize& size, const QRect& room, const QSize& minimum);

} // namespace WindowPlacement
