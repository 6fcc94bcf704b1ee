#pragma once

#include "plots/linearscalediv.h"
#include "plots/mappedscaledraw.h"

#include <QColor>
#include <QFont>

#include <qcustomplot.h>

// A scale inside the axis rect for an axis group that is drawn in the left axis's range: its
// ticks sit at the mapped positions and its labels show the unmapped values. Owned by the plot.
class MappedScaleItem : public QCPLayerable
{
    Q_OBJECT
public:
    // RightScale: labels right of a backbone near the left edge; LeftScale: the mirror image.
    enum class Alignment { RightScale, LeftScale };

    static constexpr int kMajorTickLength = 8;
    static constexpr int kMediumTickLength = 6;
    static constexpr int kMinorTickLength = 4;
    static constexpr int kSpacing = 4;

    MappedScaleItem(QCustomPlot* plot, const MappedScaleDraw& draw, const LinearScaleDiv& div,
                    Alignment alignment, int borderDistance);

    void setColor(const QColor& color) { m_color = color; }
    QColor color() const { return m_color; }
    void setFont(const QFont& font) { m_font = font; }
    QFont font() const { return m_font; }

    const MappedScaleDraw& scaleDraw() const { return m_draw; }
    const LinearScaleDiv& scaleDiv() const { return m_div; }
    Alignment alignment() const { return m_alignment; }
    int borderDistance() const { return m_borderDistance; }
    // Tick plus spacing plus the widest label, in pixels.
    double extent(const QFont& font) const;
    // The backbone's x in widget pixels.
    double backboneX() const;

protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
    void draw(QCPPainter* painter) override;

private:
    MappedScaleDraw m_draw;
    LinearScaleDiv m_div;
    Alignment m_alignment;
    int m_borderDistance;
    QColor m_color = Qt::black;
    QFont m_font;
};
