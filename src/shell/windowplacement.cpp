/*
 * Computes window frames by plain arithmetic, with no state and no access to actual windows.
 * fitInside() treats the two axes separately through fitSpan(), and centredOn() passes its centred
 * frame through fitInside() so that it obeys the same limits.
 */
#include "shell/windowplacement.h"

#include <QtGlobal>

namespace WindowPlacement {

namespace {

struct Span
{
    int start;
    int length;
};

// One axis of fitInside: [roomStart, roomStart + roomLength), preferring to start at or after
// preferredStart.
Span fitSpan(int roomStart, int roomLength, int start, int length, int minimum, int preferredStart)
{
    const int roomEnd = roomStart + roomLength;
    const int from = qBound(roomStart, preferredStart, roomEnd);
    const int spaceAfter = roomEnd - from;
    // Below its minimum the window's controls would overlap or be cut.
    length = qMax(length, minimum);
    // Shrinks to the space after the preferred start before giving that start up. In a room of 0
    // to 1000 with from at 300, a length of 900 becomes 700; with a minimum of 800 it becomes 800,
    // which no longer fits there.
    if (length > spaceAfter)
        length = qMax(minimum, spaceAfter);
    if (length > roomLength)
        length = qMax(minimum, roomLength);
    start = qMin(start, roomEnd - length);
    // Runs after the pull back from the far edge, so the near edge wins when the span is longer
    // than the room: a length of 1200 in a room of 0 to 1000 first gives -200 or less, then 0.
    start = qMax(start, length <= spaceAfter ? from : roomStart);
    return { start, length };
}

} // namespace

QRect firstStartFrame(const QRect& available)
{
    if (!available.isValid())
        return {};
    // A 1920 by 1040 area gives 1536 by 832, placed 192 from its left and 104 from its top.
    const int width = available.width() * kFirstStartPercent / 100;
    const int height = available.height() * kFirstStartPercent / 100;
    // Margins rather than QRect::center, which rounds towards zero left of the primary screen.
    return QRect(available.x() + (available.width() - width) / 2,
                 available.y() + (available.height() - height) / 2, width, height);
}

QRect fitInside(const QRect& room, const QRect& frame, const QSize& minimum, int keepRightOf)
{
    if (!room.isValid() || frame.isEmpty())
        return frame;
    const Span x = fitSpan(room.x(), room.width(), frame.x(), frame.width(),
                           qMax(0, minimum.width()), qMax(room.x(), keepRightOf));
    const Span y = fitSpan(room.y(), room.height(), frame.y(), frame.height(),
                           qMax(0, minimum.height()), room.y());
    return QRect(x.start, y.start, x.length, y.length);
}

QRect centredOn(const QRect& owner, const QSize& size, const QRect& room, const QSize& minimum)
{
    QRect frame(QPoint(0, 0), size);
    // Without a valid owner the frame is centred in the room.
    const QRect around = owner.isValid() ? owner : room;
    frame.moveTo(around.x() + (around.width() - size.width()) / 2,
                 around.y() + (around.height() - size.height()) / 2);
    return fitInside(room, frame, minimum);
}

} // namespace WindowPlacement
