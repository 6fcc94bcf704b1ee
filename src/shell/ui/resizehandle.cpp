/*
 * Turns a mouse drag on a border grip into a new geometry for the parent widget. A left press
 * records the pointer and the parent's geometry, each move computes the whole result from those
 * two through resized(), and the release ends the drag.
 */
#include "shell/ui/resizehandle.h"

#include <QMouseEvent>

namespace {
Qt::CursorShape cursorFor(ResizeHandle::Edge edge)
{
    switch (edge) {
    case ResizeHandle::TopEdge:
    case ResizeHandle::BottomEdge:
        return Qt::SizeVerCursor;
    case ResizeHandle::LeftEdge:
    case ResizeHandle::RightEdge:
        return Qt::SizeHorCursor;
    case ResizeHandle::TopRightCorner:
    case ResizeHandle::BottomLeftCorner:
        return Qt::SizeBDiagCursor;
    case ResizeHandle::TopLeftCorner:
    case ResizeHandle::BottomRightCorner:
        return Qt::SizeFDiagCursor;
    }
    // Reached only by a value outside the enum, since the switch covers each edge and corner.
    return Qt::ArrowCursor;
}
} // namespace

ResizeHandle::ResizeHandle(Edge edge, QWidget* parent)
    : QWidget(parent)
    , m_edge(edge)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(cursorFor(edge));
    raise();
}

QRect ResizeHandle::resized(Edge edge, const QRect& start, const QPoint& delta)
{
    // A corner sets two of these flags, one per axis, so it moves two sides at once; a plain edge
    // sets one.
    const bool left = edge == LeftEdge || edge == TopLeftCorner || edge == BottomLeftCorner;
    const bool right = edge == RightEdge || edge == TopRightCorner || edge == BottomRightCorner;
    const bool top = edge == TopEdge || edge == TopLeftCorner || edge == TopRightCorner;
    const bool bottom = edge == BottomEdge || edge == BottomLeftCorner || edge == BottomRightCorner;

    QRect r = start;
    if (left)
        r.setLeft(r.left() + delta.x());
    if (right)
        r.setRight(r.right() + delta.x());
    if (top)
        r.setTop(r.top() + delta.y());
    if (bottom)
        r.setBottom(r.bottom() + delta.y());

    // The dragged side gives way; the opposite one stays put.
    if (r.width() < kMinWidth) {
        // QRect's right() is left + width - 1, hence the + 1. Dragging the left edge of a
        // rectangle from 50 to 249 by +150 gives a width of 50; left then becomes 249 - 100 + 1 =
        // 150 and the width 100.
        if (left)
            r.setLeft(r.right() - kMinWidth + 1);
        else
            r.setWidth(kMinWidth);
    }
    if (r.height() < kMinHeight) {
        if (top)
            r.setTop(r.bottom() - kMinHeight + 1);
        else
            r.setHeight(kMinHeight);
    }
    return r;
}

void ResizeHandle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !parentWidget()) {
        // Ignored, the press goes on to the parent widget.
        event->ignore();
        return;
    }
    m_dragging = true;
    m_pressGlobal = event->globalPosition().toPoint();
    m_startGeometry = parentWidget()->geometry();
    event->accept();
}

void ResizeHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging || !(event->buttons() & Qt::LeftButton) || !parentWidget())
        return;
    // Measured in global coordinates because the grip moves with the parent during the drag.
    // Taking the distance from the press, not from the last move, keeps the minimum size from
    // adding up errors.
    const QPoint delta = event->globalPosition().toPoint() - m_pressGlobal;
    parentWidget()->setGeometry(resized(m_edge, m_startGeometry, delta));
}

void ResizeHandle::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}
