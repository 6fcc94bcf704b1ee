#pragma once

#include "liveviews/labelformatter.h"

#include <QColor>
#include <QPointF>
#include <QRect>
#include <QRectF>

#include <functional>
#include <memory>

class QNanoFont;
class QNanoPainter;

// The time scroll bar under a GPU plot: a track with a thumb that shows, and drags, the visible
// window inside the data's extent. A value member of its window, driven by the window's mouse
// handlers and painted in its GL paint step. GUI thread.
class QNanoScrollBar
{
public:
    struct Range
    {
        double min = 0;
        double max = 100;
        double viewStart = 0;
        double viewEnd = 10;

        bool isValid() const { return max > min && viewEnd > viewStart; }
        bool operator==(const Range&) const = default;
    };

    struct Style
    {
        QColor trackColor{ 40, 40, 40, 255 };
        QColor thumbColor{ 80, 120, 200, 180 };
        QColor thumbHoverColor{ 90, 140, 220, 200 };
        QColor thumbPressedColor{ 100, 150, 255, 220 };
        QColor borderColor{ 80, 80, 80, 255 };
        QColor textColor{ 200, 200, 200, 255 };
        int minThumbLength = 20;
        bool showLabels = true;
        bool showBorder = true;
    };

    using RangeChangedCallback = std::function<void(const Range&)>;

    QNanoScrollBar();
    ~QNanoScrollBar();
    QNanoScrollBar(const QNanoScrollBar&) = delete;
    QNanoScrollBar& operator=(const QNanoScrollBar&) = delete;

    void setGeometry(int x, int y, int width, int height) { m_geometry = { x, y, width, height }; }
    QRect geometry() const { return m_geometry; }
    // Refuses an invalid range with a warning and keeps the one it has.
    void setRange(const Range& range);
    Range range() const { return m_range; }
    // 0 horizontal, anything else vertical.
    void setOrientation(int orientation) { m_orientation = orientation; }
    int orientation() const { return m_orientation; }
    // Hiding ends a drag in progress.
    void setVisible(bool visible);
    bool isVisible() const { return m_visible; }
    void setStyle(const Style& style) { m_style = style; }
    const Style& style() const { return m_style; }
    void setLabelFormatter(LabelFormatter formatter);
    const LabelFormatter& labelFormatter() const { return m_formatter; }
    // Called when a drag moves the visible window, with the new range.
    void setRangeChangedCallback(RangeChangedCallback callback)
    {
        m_rangeChanged = std::move(callback);
    }

    QRectF thumbRect() const;
    bool hitThumb(const QPointF& point) const;
    // The owner asks hitThumb first; the press position is not checked here.
    void beginDrag(const QPointF& point);
    // The range after moving the thumb's grab point to the point; the window keeps its width.
    Range dragTo(const QPointF& point);
    void endDrag() { m_dragging = false; }
    bool isDragging() const { return m_dragging; }

    void paint(QNanoPainter* painter);

private:
    bool isHorizontal() const { return m_orientation == 0; }
    void paintLabels(QNanoPainter* painter, const QRectF& bar, const QRectF& thumb);

    QRect m_geometry;
    Range m_range;
    int m_orientation = 0;
    Style m_style;
    bool m_visible = true;
    bool m_dragging = false;
    QPointF m_dragStart;
    QPointF m_grabOffset;
    double m_thumbLengthAtDragStart = 0;
    Range m_rangeAtDragStart;
    LabelFormatter m_formatter;
    RangeChangedCallback m_rangeChanged;
    std::unique_ptr<QNanoFont> m_labelFont; // made at the first paint, when fonts can load
};
