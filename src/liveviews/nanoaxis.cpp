/*
 * Maps values linearly onto a rectangle and paints the axis there, with the grid as a separate
 * pass over the plot. Both passes take their ticks from the stored division if it is usable, else
 * from fallbackCount and fallbackValue, and send each value through map. The painter's font is not
 * set here, so labels use the one the caller has chosen. Colours and line widths are set on the
 * painter before the strokes that rely on them.
 */
#include "liveviews/nanoaxis.h"

#include "liveviews/qnanocolor.h"
#include "liveviews/qnanopainter.h"
#include "liveviews/scaledraw.h"

#include <algorithm>

namespace {

// Even ticks are few by nature; the bound only guards against absurd counts.
constexpr int kMaxFallbackTicks = 10000;

} // namespace

NanoAxis::NanoAxis()
    : m_formatter(labelFormatterOrDefault({}))
{
}

// Overwrites the range, so a caller that wants to show another section of the same division must
// call setRange afterwards. The division's ticks stay in use then, and draw skips those that fall
// outside.
void NanoAxis::setScaleDiv(const NanoScaleDiv& div)
{
    m_div = div;
    m_min = div.lower;
    m_max = div.upper;
    m_hasDiv = true;
}

void NanoAxis::setRange(double min, double max)
{
    m_min = min;
    m_max = max;
}

void NanoAxis::setLabelFormatter(LabelFormatter formatter)
{
    m_formatter = labelFormatterOrDefault(std::move(formatter));
}

void NanoAxis::setTickCounts(int majorCount, int minorCount)
{
    m_majorCount = majorCount;
    m_minorCount = minorCount;
}

// Does not clamp: a value outside the range lands outside the rectangle. With a range of 0 to 100
// and a rectangle 200 pixels long starting at 0, the value 25 maps to x = 50, or to y = 150 on a
// vertical axis, since y grows downward on screen.
double NanoAxis::map(double value) const
{
    const double span = m_max - m_min;
    // Written as a negation so that a NaN span is caught as well as a zero or negative one.
    if (!(span > 0))
        return m_rect.left();
    const double f = (value - m_min) / span;
    if (isVertical())
        return m_rect.bottom() - f * m_rect.height();
    return m_rect.left() + f * m_rect.width();
}

// Number of steps, not ticks: 5 majors with 4 minors between them give 5 * 5 = 25 steps and so 26
// ticks. It is at least 1, which fallbackValue needs as its divisor.
int NanoAxis::fallbackCount() const
{
    const int minorSteps = std::clamp(m_minorCount, 0, kMaxFallbackTicks) + 1;
    const int majors = std::clamp(m_majorCount, 1, kMaxFallbackTicks);
    return int(std::min<qint64>(qint64(minorSteps) * majors, kMaxFallbackTicks));
}

// Vertical axes run from the maximum down, so tick 0 is at the top in both directions of use: draw
// and drawGrid go down the screen. For 0 to 100 in 25 steps, tick 5 is 80 on a vertical axis and
// 20 on a horizontal one.
double NanoAxis::fallbackValue(int i, int count) const
{
    const double f = double(i) / count;
    return m_min + (isVertical() ? 1 - f : f) * (m_max - m_min);
}

double NanoAxis::basePosition() const
{
    switch (m_orientation) {
    case Top:
        return m_rect.bottom();
    case Left:
        return m_rect.right();
    case Right:
        return m_rect.left();
    default:
        return m_rect.top();
    }
}

// The pixel of slack keeps ticks at the very ends of the range when rounding puts them just
// outside the rectangle.
bool NanoAxis::insideAlongAxis(double position) const
{
    if (isHorizontal())
        return position >= m_rect.left() - 1 && position <= m_rect.right() + 1;
    return position >= m_rect.top() - 1 && position <= m_rect.bottom() + 1;
}

// Starts a new path for each tick so that earlier ones are not stroked again, and uses the stroke
// style draw has set.
void NanoAxis::drawTick(QNanoPainter* painter, double position, float length) const
{
    if (!m_showTicks)
        return;
    const double base = basePosition();
    // Ticks point away from the plot.
    const double sign = (m_orientation == Bottom || m_orientation == Right) ? 1 : -1;
    const double end = base + sign * length;
    painter->beginPath();
    if (isHorizontal()) {
        painter->moveTo(float(position), float(base));
        painter->lineTo(float(position), float(end));
    } else {
        painter->moveTo(float(base), float(position));
        painter->lineTo(float(end), float(position));
    }
    painter->stroke();
}

QString NanoAxis::labelText(double value) const
{
    return m_scaleDraw ? m_scaleDraw->label(value) : m_formatter(value);
}

// Changes text and at in place, and box ends up as the area the label will cover. drawLabel must
// set the text alignment first, so that the measured box matches the drawn text.
bool NanoAxis::fitInside(QNanoPainter* painter, QString& text, double value, QPointF& at,
                         const QList<QRectF>& placed, QRectF& box) const
{
    const auto measure
        = [&] { box = painter->textBoundingBox(text, float(at.x()), float(at.y())); };
    const auto tooWide = [&] {
        // Left labels grow leftward from the ticks and right labels rightward, so the far side is
        // the one to test.
        return m_orientation == Left ? box.left() < m_rect.left() : box.right() > m_rect.right();
    };
    measure();
    if (tooWide()) {
        text = formatCompactValue(value);
        measure();
        if (tooWide())
            return false;
    }
    // With the rectangle's top at 100 and the box's top at 96, the label moves down by 4.
    if (box.top() < m_rect.top())
        at.ry() += m_rect.top() - box.top();
    else if (box.bottom() > m_rect.bottom())
        at.ry() -= box.bottom() - m_rect.bottom();
    // The box is stale after the move, and both the overlap test and the caller need the final
    // one. A label taller than the rectangle cannot be helped by moving and is refused.
    measure();
    if (box.height() > m_rect.height() + 0.5)
        return false;
    for (const QRectF& other : placed) {
        if (other.intersects(box))
            return false;
    }
    return true;
}

void NanoAxis::drawLabel(QNanoPainter* painter, double position, double value,
                         QList<QRectF>& placed) const
{
    if (!m_showLabels)
        return;
    QString text = labelText(value);
    const double base = basePosition();
    QPointF at;
    switch (m_orientation) {
    case Bottom:
        painter->setTextAlign(QNanoPainter::ALIGN_CENTER);
        at = QPointF(position, base + m_majorTickLength + 15);
        break;
    case Top:
        painter->setTextAlign(QNanoPainter::ALIGN_CENTER);
        at = QPointF(position, base - m_majorTickLength - 5);
        break;
    case Left:
        painter->setTextAlign(QNanoPainter::ALIGN_RIGHT);
        at = QPointF(base - m_majorTickLength - 10, position + 4);
        break;
    case Right:
        painter->setTextAlign(QNanoPainter::ALIGN_LEFT);
        at = QPointF(base + m_majorTickLength + 10, position + 4);
        break;
    default:
        return;
    }
    if (m_keepLabelsInside && isVertical()) {
        QRectF box;
        if (!fitInside(painter, text, value, at, placed, box))
            return;
        // Recorded once the label is sure to be drawn, so a dropped label takes no room from later
        // ones.
        placed.append(box);
    }
    painter->setFillStyle(QNanoColor(m_labelColor));
    painter->fillText(text, float(at.x()), float(at.y()));
}

void NanoAxis::draw(QNanoPainter* painter) const
{
    // The orientation is a plain int, so a value outside the four is turned away here before
    // anything is painted.
    if (!painter || !m_visible || !(isHorizontal() || isVertical()))
        return;
    const double base = basePosition();
    if (m_showTicks) {
        painter->setStrokeStyle(QNanoColor(m_axisColor));
        painter->setLineWidth(m_lineWidth);
        painter->beginPath();
        if (isHorizontal()) {
            painter->moveTo(float(m_rect.left()), float(base));
            painter->lineTo(float(m_rect.right()), float(base));
        } else {
            painter->moveTo(float(base), float(m_rect.top()));
            painter->lineTo(float(base), float(m_rect.bottom()));
        }
        painter->stroke();
    }
    painter->setStrokeStyle(QNanoColor(m_tickColor));
    painter->setLineWidth(m_lineWidth);

    if (hasUsableDiv()) {
        const float mediumLength = (m_majorTickLength + m_minorTickLength) / 2;
        struct Family
        {
            NanoScaleDiv::TickType type;
            float length;
            bool labelled;
        };
        // Majors come first and are the one family with labels. Medium ticks get the mean length,
        // 7.5 with the default 10 and 5.
        const Family families[] = {
            { NanoScaleDiv::MajorTick, m_majorTickLength, true },
            { NanoScaleDiv::MediumTick, mediumLength, false },
            { NanoScaleDiv::MinorTick, m_minorTickLength, false },
        };
        QList<QRectF> placed;
        for (const Family& family : families) {
            for (const double value : m_div.ticks[family.type]) {
                const double position = map(value);
                // Needed because setRange may have narrowed the range since the division was set.
                if (!insideAlongAxis(position))
                    continue;
                drawTick(painter, position, family.length);
                if (family.labelled)
                    drawLabel(painter, position, value, placed);
            }
        }
        return;
    }

    const int count = fallbackCount();
    const int minorSteps = std::max(0, m_minorCount) + 1;
    QList<QRectF> placed;
    for (int i = 0; i <= count; ++i) {
        const double value = fallbackValue(i, count);
        const double position = map(value);
        // With 4 minor ticks each fifth tick is major: 0, 5, 10 and so on.
        const bool major = i % minorSteps == 0;
        drawTick(painter, position, major ? m_majorTickLength : m_minorTickLength);
        if (major)
            drawLabel(painter, position, value, placed);
    }
}

// Positions come from the axis rectangle while the lines span the plot, so the two must line up
// along the axis.
void NanoAxis::drawGrid(QNanoPainter* painter, const QRectF& plot) const
{
    if (!painter || !m_visible || !m_showGrid || !(isHorizontal() || isVertical()))
        return;
    painter->setStrokeStyle(QNanoColor(m_gridColor));
    painter->setLineWidth(1);
    auto line = [&](double position) {
        painter->beginPath();
        if (isHorizontal()) {
            painter->moveTo(float(position), float(plot.top()));
            painter->lineTo(float(position), float(plot.bottom()));
        } else {
            painter->moveTo(float(plot.left()), float(position));
            painter->lineTo(float(plot.right()), float(position));
        }
        painter->stroke();
    };
    if (hasUsableDiv()) {
        for (const double value : m_div.ticks[NanoScaleDiv::MajorTick]) {
            const double position = map(value);
            const bool inside = isHorizontal()
                ? position >= plot.left() - 1 && position <= plot.right() + 1
                : position >= plot.top() - 1 && position <= plot.bottom() + 1;
            if (inside)
                line(position);
        }
        return;
    }
    // Without a division the minor steps get grid lines too, 26 with the default counts.
    const int count = fallbackCount();
    for (int i = 0; i <= count; ++i)
        line(map(fallbackValue(i, count)));
}
