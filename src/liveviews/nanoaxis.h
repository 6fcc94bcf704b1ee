#pragma once

#include "liveviews/labelformatter.h"
#include "liveviews/nanoscalediv.h"

#include <QColor>
#include <QList>
#include <QRectF>

class QNanoPainter;
class ScaleDraw;

// One axis of a GPU plot: maps values onto its rectangle and draws its line, ticks, labels and
// grid lines with the vector painter. Ticks come from a division when it has a usable one, else
// they are spread evenly. GUI thread, inside the GL paint step.
class NanoAxis
{
public:
    enum Orientation {
        Bottom = 0, // line along the top edge, ticks and labels below
        Top = 1, // line along the bottom edge, ticks and labels above
        Left = 2, // line along the right edge, ticks and labels to the left
        Right = 3, // line along the left edge, ticks and labels to the right
    };

    NanoAxis();

    // Takes the division's range as the axis range.
    void setScaleDiv(const NanoScaleDiv& div);
    const NanoScaleDiv& scaleDiv() const { return m_div; }
    bool hasScaleDiv() const { return m_hasDiv; }
    void setRange(double min, double max);
    double min() const { return m_min; }
    double max() const { return m_max; }
    void setRect(const QRectF& rect) { m_rect = rect; }
    QRectF rect() const { return m_rect; }
    void setOrientation(int orientation) { m_orientation = orientation; }
    int orientation() const { return m_orientation; }
    // An empty formatter installs formatDefaultLabel.
    void setLabelFormatter(LabelFormatter formatter);
    // Preferred over the formatter while set; not owned.
    void setScaleDraw(const ScaleDraw* scaleDraw) { m_scaleDraw = scaleDraw; }

    void setAxisColor(const QColor& color) { m_axisColor = color; }
    void setTickColor(const QColor& color) { m_tickColor = color; }
    void setLabelColor(const QColor& color) { m_labelColor = color; }
    void setGridColor(const QColor& color) { m_gridColor = color; }
    void setLineWidth(float width) { m_lineWidth = width; }
    void setMajorTickLength(float length) { m_majorTickLength = length; }
    void setMinorTickLength(float length) { m_minorTickLength = length; }
    // Ticks without a division.
    void setTickCounts(int majorCount, int minorCount);
    void setShowGrid(bool show) { m_showGrid = show; }
    void setShowLabels(bool show) { m_showLabels = show; }
    // Covers the axis line too.
    void setShowTicks(bool show) { m_showTicks = show; }
    void setVisible(bool visible) { m_visible = visible; }
    // Vertical axes only: each label is moved inside the rectangle along the axis, written
    // shorter when too wide for it across, and left out when it would still stick out or cover
    // a label drawn before it. For axes stacked close together, such as the line strip's bands.
    void setKeepLabelsInside(bool keep) { m_keepLabelsInside = keep; }

    // Pixel position of a value: x for horizontal axes, y (growing upward) for vertical ones;
    // the rectangle's left edge when the range is empty.
    double map(double value) const;
    void draw(QNanoPainter* painter) const;
    void drawGrid(QNanoPainter* painter, const QRectF& plot) const;

private:
    bool isHorizontal() const { return m_orientation == Bottom || m_orientation == Top; }
    bool isVertical() const { return m_orientation == Left || m_orientation == Right; }
    bool hasUsableDiv() const { return m_hasDiv && m_div.isUsable(); }
    int fallbackCount() const;
    double fallbackValue(int i, int count) const;
    double basePosition() const;
    bool insideAlongAxis(double position) const;
    void drawTick(QNanoPainter* painter, double position, float length) const;
    void drawLabel(QNanoPainter* painter, double position, double value,
                   QList<QRectF>& placed) const;
    QString labelText(double value) const;
    // Where a vertical label fits inside the rectangle, or false when it does not.
    bool fitInside(QNanoPainter* painter, QString& text, double value, QPointF& at,
                   const QList<QRectF>& placed, QRectF& box) const;

    double m_min = 0;
    double m_max = 100;
    int m_orientation = Bottom;
    QRectF m_rect{ 0, 0, 200, 30 };
    QColor m_axisColor{ 255, 255, 255, 255 };
    QColor m_tickColor{ 255, 255, 255, 255 };
    QColor m_labelColor{ 255, 255, 255, 255 };
    QColor m_gridColor{ 64, 64, 64, 128 };
    float m_lineWidth = 1.0f;
    float m_majorTickLength = 10.0f;
    float m_minorTickLength = 5.0f;
    int m_majorCount = 5;
    int m_minorCount = 4;
    bool m_showGrid = true;
    bool m_showLabels = true;
    bool m_showTicks = true;
    bool m_visible = true;
    bool m_keepLabelsInside = false;
    const ScaleDraw* m_scaleDraw = nullptr;
    LabelFormatter m_formatter;
    NanoScaleDiv m_div;
    bool m_hasDiv = false;
};
