/*
 * Paints a dial from back to front, each step over what came before. draw derives the radii and
 * stroke widths from the square's width and hands them to the steps, which take tick angles and
 * font sizes from GaugeMath. Glows are overlapping translucent strokes or discs, laid down before
 * the solid shape they surround. Font, alignment and line cap stay set in the painter from step to
 * step, so moving a step can change how later ones look.
 */
#include "liveviews/gaugedial.h"

#include "liveviews/gaugemath.h"
#include "liveviews/gaugestate.h"
#include "liveviews/labelformatter.h"
#include "liveviews/qnanocolor.h"
#include "liveviews/qnanopainter.h"
#include "liveviews/qnanoradialgradient.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

void fillCircle(QNanoPainter& p, QPointF c, float radius, const QNanoColor& color)
{
    p.beginPath();
    p.circle(float(c.x()), float(c.y()), radius);
    p.setFillStyle(color);
    p.fill();
}

} // namespace

QNanoColor GaugeDial::red(int alpha)
{
    return QNanoColor(255, 70, 70, alpha);
}

// Width and colour are set here, but the line cap is the one the painter holds; draw sets round
// caps, which lengthen the line by half its width at both ends.
void GaugeDial::strokeRay(QNanoPainter& p, QPointF c, double from, double to, double angle,
                          float width, const QNanoColor& color)
{
    const QPointF a = GaugeMath::rayPoint(c, from, angle);
    const QPointF b = GaugeMath::rayPoint(c, to, angle);
    p.beginPath();
    p.moveTo(float(a.x()), float(a.y()));
    p.lineTo(float(b.x()), float(b.y()));
    p.setLineWidth(width);
    p.setStrokeStyle(color);
    p.stroke();
}

GaugeDial::GaugeDial()
    : m_valueFont(QNanoFont::builtInFontFile(QNanoFont::DEFAULT_FONT_BOLD))
    , m_unitFont(QNanoFont::builtInFontFile(QNanoFont::DEFAULT_FONT_NORMAL))
    , m_tickFont(QNanoFont::builtInFontFile(QNanoFont::DEFAULT_FONT_NORMAL))
    , m_titleFont(QNanoFont::builtInFontFile(QNanoFont::DEFAULT_FONT_NORMAL))
{
    // The value, unit and tick sizes last only until the first draw: the remembered sizes start at
    // -1, so applySize replaces them. The title keeps its 14 points.
    m_valueFont.setPointSize(32);
    m_unitFont.setPointSize(12);
    m_tickFont.setPointSize(12);
    m_titleFont.setPointSize(14);
}

// lastSize must be the one kept for this very font, since the check compares only that number and
// never asks the font.
void GaugeDial::applySize(QNanoFont& font, int& lastSize, int size)
{
    if (size == lastSize)
        return;
    font.setPointSize(float(size));
    lastSize = size;
    ++m_sizeChanges;
}

void GaugeDial::drawDialArcs(QNanoPainter& p, QPointF c, float R, float a)
{
    const float cx = float(c.x());
    const float cy = float(c.y());
    p.setLineCap(QNanoPainter::CAP_ROUND);
    p.setLineJoin(QNanoPainter::JOIN_ROUND);
    // 270 degrees through the top: painter angles grow clockwise on screen.
    p.beginPath();
    // With y growing downwards, 3π/4 is the lower left and π/4 the lower right, the same ends as
    // 225° and -45° in GaugeMath.
    p.arc(cx, cy, R, 3 * kPi / 4, kPi / 4, QNanoPainter::WINDING_CW);
    p.setStrokeStyle(QNanoColor(255, 48, 48, 255));
    p.setLineWidth(a);
    p.stroke();
    p.beginPath();
    p.arc(cx, cy, R - 2, 3 * kPi / 4, kPi / 4, QNanoPainter::WINDING_CW);
    p.setStrokeStyle(QNanoColor(80, 0, 0, 255));
    p.setLineWidth(0.5f * a);
    p.stroke();
    p.beginPath();
    p.circle(cx, cy, R - 2 * a);
    p.setStrokeStyle(QNanoColor(80, 20, 20, 50));
    p.setLineWidth(0.5f * a + 4);
    p.stroke();
    // A stroke keeps the path, so this narrower pass runs over the same circle and deepens the
    // middle of the band.
    p.setStrokeStyle(QNanoColor(80, 20, 20, 25));
    p.setLineWidth(0.5f * a + 2);
    p.stroke();
}

void GaugeDial::drawHub(QNanoPainter& p, QPointF c, float h, float g)
{
    const float cx = float(c.x());
    const float cy = float(c.y());
    // The discs shrink from 3 g to 1 g beyond the hub and overlap, so the glow builds up inwards
    // although each smaller disc has a lower alpha.
    fillCircle(p, c, 3 * g + h, red(120));
    fillCircle(p, c, 2 * g + h, red(80));
    fillCircle(p, c, g + h, red(40));
    p.beginPath();
    p.circle(cx, cy, h);
    p.setFillStyle(QNanoRadialGradient(cx, cy - 0.3f * h, 0.5f * h, 1.5f * h,
                                       QNanoColor(255, 100, 100, 255),
                                       QNanoColor(100, 20, 20, 255)));
    p.fill();
    fillCircle(p, QPointF(cx - 0.3f * h, cy - 0.3f * h), 0.4f * h, QNanoColor(255, 150, 150, 180));
}

void GaugeDial::draw(QNanoPainter& p, const GaugeState& gauge, const QRectF& square, bool alone)
{
    const float x = float(square.x());
    const float y = float(square.y());
    const float W = float(square.width());
    const float cx = x + W / 2;
    const float cy = y + W / 2;
    const QPointF c(cx, cy);
    // These sizes put the bezel's outer edge exactly on the square: its stroke is 3 a wide around
    // radius R + 2 a and so reaches R + 3.5 a = W / 2. With W = 200, a is 6, R is 79, d is 91 and
    // the edge lies at 91 + 9 = 100.
    const float a = W / 40 + 1;
    const float R = W / 2 - 3.5f * a;
    const float g = std::max(1.0f, 0.02f * R);
    const float m = (R / 20 + 1) * 0.28f;
    const float h = R / 18;
    const float d = 2 * a + R;

    p.setLineCap(QNanoPainter::CAP_ROUND);
    p.beginPath();
    p.circle(cx, cy, d);
    p.setStrokeStyle(QNanoRadialGradient(cx - 0.2f * d, cy - 0.2f * d, 0.3f * d, 1.2f * d,
                                         QNanoColor(60, 60, 60, 255), QNanoColor(20, 20, 20, 255)));
    p.setLineWidth(3 * a);
    p.stroke();

    drawDialArcs(p, c, R, a);
    drawScale(p, gauge, c, R, alone);

    // The NaN angle of a value that cannot be drawn passes through needleAngle and fails the
    // finite check, so the dial then shows no needle.
    const double needle = GaugeMath::needleAngle(gauge.angle);
    if (std::isfinite(needle)) {
        const float angle = float(needle);
        strokeRay(p, c, 0, 0.85f * R, angle, 3 * g + m, red(90));
        strokeRay(p, c, 0, 0.85f * R, angle, 2 * g + m, red(60));
        strokeRay(p, c, 0, 0.85f * R, angle, g + m, red(30));
        strokeRay(p, c, 0, 0.85f * R, angle, m, red(255));
    }

    // Comes after the needle to cover its root at the centre.
    drawHub(p, c, h, g);

    // drawScale leaves its own font in the painter, so font and alignment are set again. With R =
    // 79 the value gets 21 points, from 0.26 * 79 = 20.54.
    applySize(m_valueFont, m_valueSize, GaugeMath::valuePointSize(R));
    p.setFont(m_valueFont);
    p.setTextAlign(QNanoPainter::ALIGN_CENTER);
    p.setTextBaseline(QNanoPainter::BASELINE_MIDDLE);
    p.setFillStyle(QNanoColor(255, 90, 90, 255));
    p.fillText(GaugeMath::formatValue(gauge.value, gauge.def.decimals), cx, cy + 0.5f * R);

    if (!gauge.def.label.isEmpty()) {
        p.beginPath();
        p.rect(x, y, W, 18);
        p.setFillStyle(QNanoColor(0, 0, 0, 160));
        p.fill();
        p.setFont(m_titleFont);
        p.setTextAlign(QNanoPainter::ALIGN_LEFT);
        p.setTextBaseline(QNanoPainter::BASELINE_TOP);
        p.setFillStyle(QNanoColor(255, 255, 255, 255));
        p.fillText(gauge.def.label, x + 4, y + 4);
    }
}

void GaugeDial::drawScale(QNanoPainter& p, const GaugeState& gauge, QPointF c, float R, bool alone)
{
    const GaugeDef& def = gauge.def;
    const float e = R / 6;
    const float f = (R / 20 + 1) * 0.4f;
    const float g = std::max(1.0f, 0.02f * R);

    const int tickSize = GaugeMath::tickLabelPointSize(R);
    applySize(m_tickFont, m_tickSize, tickSize);
    applySize(m_unitFont, m_unitSize, GaugeMath::unitPointSize(R));

    const QList<double>& majors = gauge.scaleDiv.ticks[LinearScaleDiv::MajorTick];
    const int decimals = GaugeMath::tickLabelDecimals(majors);
    // All labels are formatted before the first is drawn, because the longest one fixes the radius
    // they share.
    QStringList labels;
    int widest = 1;
    for (double t : majors) {
        labels << formatBoundedValue(t, decimals);
        widest = std::max(widest, int(labels.last().size()));
    }

    const auto family = [&](LinearScaleDiv::TickType type, float length, float width, int alpha) {
        const QList<double>& ticks = gauge.scaleDiv.ticks[type];
        // Equal ends would make angleFor divide by zero, so these ticks are left out then.
        if (ticks.isEmpty() || def.maxValue == def.minValue)
            return;
        for (double t : ticks) {
            const float angle = float(GaugeMath::angleFor(t, def.minValue, def.maxValue));
            strokeRay(p, c, R - 1, R - length, angle, width + g, red(alpha / 3));
            strokeRay(p, c, R - 1, R - length, angle, width, red(alpha));
        }
    };
    family(LinearScaleDiv::MediumTick, 0.65f * e, 0.6f * f, 190);
    family(LinearScaleDiv::MinorTick, 0.4f * e, 0.4f * f, 130);

    p.setFont(m_tickFont);
    p.setTextAlign(QNanoPainter::ALIGN_CENTER);
    p.setTextBaseline(QNanoPainter::BASELINE_MIDDLE);
    // Labels sit inside the major ticks, moved in by 0.3 of the point size per character of the
    // longest label, but by at least 0.85 of it. At 8 points two characters get the minimum of
    // 6.8, four get 9.6.
    const float labelRadius
        = R - e - std::max(0.3f * float(tickSize) * float(widest), 0.85f * float(tickSize));
    for (int i = 0; i < majors.size(); ++i) {
        const float angle = float(GaugeMath::angleFor(majors[i], def.minValue, def.maxValue));
        strokeRay(p, c, R - 1, R - e, angle, 2 * g + f, red(80));
        strokeRay(p, c, R - 1, R - e, angle, g + f, red(40));
        strokeRay(p, c, R - 1, R - e, angle, f, red(255));
        const QPointF at = GaugeMath::rayPoint(c, labelRadius, angle);
        const float lx = float(at.x());
        const float ly = float(at.y());
        p.setFillStyle(red(90));
        p.fillText(labels[i], lx + 0.6f, ly);
        p.fillText(labels[i], lx - 0.6f, ly);
        p.fillText(labels[i], lx, ly + 0.6f);
        p.fillText(labels[i], lx, ly - 0.6f);
        p.setFillStyle(red(255));
        p.fillText(labels[i], lx, ly);
    }

    if (!def.unit.isEmpty()) {
        const float ux = float(c.x());
        // The lone form scales the absolute y, so it depends on where the square lies as well as
        // on its size. With the centre at y = 100 and R = 79 the unit sits at 85 when alone,
        // otherwise at about 72.
        const float uy = alone ? 0.85f * float(c.y()) : float(c.y()) - 0.35f * R;
        // The text stays centred on this point through the alignment set for the tick labels
        // above.
        p.setFont(m_unitFont);
        p.setFillStyle(red(80));
        p.fillText(def.unit, ux + 0.5f, uy);
        p.fillText(def.unit, ux - 0.5f, uy);
        p.setFillStyle(QNanoColor(255, 90, 90, 255));
        p.fillText(def.unit, ux, uy);
    }
}
