/*
 * Paints an extra vertical scale inside the axis rect, placed through the left axis although its
 * labels show other values. The division given to the constructor holds positions in the left
 * axis's coordinates, so coordToPixel places backbone and ticks, and the scale draw turns each
 * position into label text. Painting and extent() use the same tick length and spacing, so a
 * caller can stack scales by their extents.
 */
#include "plots/ui/mappedscaleitem.h"

#include <QFontMetricsF>

MappedScaleItem::MappedScaleItem(QCustomPlot* plot, const MappedScaleDraw& draw,
                                 const LinearScaleDiv& div, Alignment alignment, int borderDistance)
    : QCPLayerable(plot)
    , m_draw(draw)
    , m_div(div)
    , m_alignment(alignment)
    , m_borderDistance(borderDistance)
    , m_font(plot->yAxis->tickLabelFont())
{
    setLayer(QStringLiteral("axes"));
}

double MappedScaleItem::extent(const QFont& font) const
{
    // Measures with the font passed in, not m_font, so the caller must pass the one it sets. A
    // widest label of 30 pixels gives 8 + 4 + 30 = 42; the border distance is not included.
    const QFontMetricsF metrics(font);
    double widest = 0.0;
    for (double t : m_div.ticks[LinearScaleDiv::MajorTick])
        widest = std::max(widest, metrics.horizontalAdvance(m_draw.label(t)));
    return kMajorTickLength + kSpacing + widest;
}

double MappedScaleItem::backboneX() const
{
    const QRect inner = mParentPlot->axisRect()->rect();
    return m_alignment == Alignment::RightScale ? inner.left() + m_borderDistance
                                                : inner.right() - m_borderDistance;
}

void MappedScaleItem::applyDefaultAntialiasingHint(QCPPainter* painter) const
{
    applyAntialiasingHint(painter, false, QCP::aeAxes);
}

void MappedScaleItem::draw(QCPPainter* painter)
{
    QCPAxis* axis = mParentPlot->yAxis;
    const QRect inner = mParentPlot->axisRect()->rect();
    const double x = backboneX();
    const double direction = m_alignment == Alignment::RightScale ? 1.0 : -1.0;
    painter->setPen(QPen(m_color, 0));
    painter->setFont(m_font);
    painter->drawLine(
        QLineF(x, axis->coordToPixel(m_div.lowerBound), x, axis->coordToPixel(m_div.upperBound)));
    // Indexed by tick type, so the order must stay minor, medium, major.
    const int lengths[3] = { kMinorTickLength, kMediumTickLength, kMajorTickLength };
    for (int type = 0; type < 3; ++type)
        for (double t : m_div.ticks[type]) {
            const double y = axis->coordToPixel(t);
            if (y < inner.top() || y > inner.bottom())
                continue;
            painter->drawLine(QLineF(x, y, x + direction * lengths[type], y));
        }
    const QFontMetricsF metrics(m_font);
    for (double t : m_div.ticks[LinearScaleDiv::MajorTick]) {
        const double y = axis->coordToPixel(t);
        if (y < inner.top() || y > inner.bottom())
            continue;
        const QString text = m_draw.label(t);
        const double w = metrics.horizontalAdvance(text);
        // Labels left of the backbone are right-aligned: with x = 500 and w = 30 the text starts
        // at 458 and ends 12 pixels from the line.
        const double tx
            = direction > 0 ? x + kMajorTickLength + kSpacing : x - kMajorTickLength - kSpacing - w;
        painter->drawText(QPointF(tx, y + metrics.ascent() / 2 - 1), text);
    }
}
