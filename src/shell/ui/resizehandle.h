#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>

// A grip along the border of a frameless sub-window; dragging it resizes the parent, keeping
// the opposite side in place. GUI thread only.
class ResizeHandle : public QWidget
{
    Q_OBJECT
public:
    enum Edge {
        TopEdge = 0,
        BottomEdge = 1,
        LeftEdge = 2,
        RightEdge = 3,
        TopLeftCorner = 4,
        TopRightCorner = 5,
        BottomLeftCorner = 6,
        BottomRightCorner = 7,
    };
    static constexpr int kMinWidth = 100;
    static constexpr int kMinHeight = 60;

    ResizeHandle(Edge edge, QWidget* parent);

    Edge edge() const { return m_edge; }
    bool isDragging() const { return m_dragging; }

    // The parent geometry after dragging this edge by delta from start.
    static QRect resized(Edge edge, const QRect& start, const QPoint& delta);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Edge m_edge;
    bool m_dragging = false;
    QPoint m_pressGlobal;
    QRect m_startGeometry;
};
