/*
 * Paints one row of the bar graph for the drawing modes: background, name, track with its bar,
 * scale ends, value and unit. The layout in drawRow follows from the row's top and width, while
 * BarData supplies the positions on the track and the number texts. Later shapes cover earlier
 * ones, so the order of the steps is what layers the row.
 */
#include "liveviews/barvisualizationmode.h"

#include "liveviews/bardata.h"
#include "liveviews/qnanocolor.h"
#include "liveviews/qnanofont.h"
#include "liveviews/qnanolineargradient.h"
#include "liveviews/qnanopainter.h"

namespace {

// Below this a bar or band would be under a pixel wide on any sensible window.
constexpr float kVisible = 0.001f;

void fillRect(QNanoPainter& p, float x, float y, float w, float h, const QNanoColor& color)
{
    p.beginPath();
    p.rect(x, y, w, h);
    p.setFillStyle(color);
    p.fill();
}

void text(QNanoPainter& p, const QString& s, float x, float y, const QNanoFont& font,
          QNanoPainter::TextAlign align, QNanoPainter::TextBaseline baseline,
          const QNanoColor& color)
{
    p.setFont(font);
    p.setTextAlign(align);
    p.setTextBaseline(baseline);
    p.setFillStyle(color);
    p.fillText(s, x, y);
}

} // namespace

void BarVisualizationMode::drawRow(QNanoPainter& p, const QString& name, const BarData& bar,
                                   const QNanoFont& nameFont, const QNanoFont& smallFont, float y,
                                   float width, float rowHeight, RowStyle style)
{
    // With a width of 1000 the track is 620 long and runs from 218 to 838; the value text ends at
    // 928 and the unit starts at 938.
    const float length = width - kTrackInset;
    const float ty = y + kTrackTop;
    const float my = y + kTrackTop + kTrackHeight / 2;
    const QNanoColor bright(224, 224, 224, 255);
    const QNanoColor dim(102, 102, 102, 255);

    p.beginPath();
    p.roundedRect(10, y, width, rowHeight, 4);
    p.setFillStyle(QNanoColor(42, 42, 42, 255));
    p.fill();
    text(p, name, 18, my, nameFont, QNanoPainter::ALIGN_LEFT, QNanoPainter::BASELINE_MIDDLE,
         bright);
    fillRect(p, kTrackX, ty, length, kTrackHeight, QNanoColor(10, 10, 10, 255));

    const bool showSpread = style.showVariance && bar.spread() > kVisible;
    if (showSpread && bar.hasRange()) {
        const float lo = bar.fraction(bar.minSeen);
        const float hi = bar.fraction(bar.maxSeen);
        // Painted before the bar, whose opaque fill hides the part left of the current value: with
        // a band from 0.2 to 0.8 of the track and the value at 0.5, green shading shows from 0.5
        // to 0.8.
        fillRect(p, kTrackX + lo * length, ty, (hi - lo) * length, kTrackHeight,
                 QNanoColor(0, 255, 0, 60));
    }
    const float filled = bar.fraction(bar.value);
    // A value that is not finite has the fraction 0 and so draws no bar, only its text.
    if (bar.hasRange() && filled > kVisible) {
        p.beginPath();
        p.rect(kTrackX, ty, filled * length, kTrackHeight);
        p.setFillStyle(QNanoLinearGradient(kTrackX, ty, kTrackX, ty + kTrackHeight,
                                           QNanoColor(0, 255, 0, 255), QNanoColor(0, 221, 0, 255)));
        p.fill();
    }

    text(p, BarData::formatRangeEnd(bar.rangeMin), kTrackX, ty + kTrackHeight + 2, smallFont,
         QNanoPainter::ALIGN_LEFT, QNanoPainter::BASELINE_TOP, dim);
    text(p, BarData::formatRangeEnd(bar.rangeMax), kTrackX + length, ty + kTrackHeight + 2,
         smallFont, QNanoPainter::ALIGN_RIGHT, QNanoPainter::BASELINE_TOP, dim);
    text(p, BarData::formatValue(bar.value), length + 308, my, nameFont, QNanoPainter::ALIGN_RIGHT,
         QNanoPainter::BASELINE_MIDDLE, bright);
    text(p, bar.unit, length + 318, my, nameFont, QNanoPainter::ALIGN_LEFT,
         QNanoPainter::BASELINE_MIDDLE, QNanoColor(153, 153, 153, 255));
    if (showSpread)
        text(p, QStringLiteral("±") + BarData::formatValue(bar.spread()), length + 318, my + 8,
             smallFont, QNanoPainter::ALIGN_LEFT, QNanoPainter::BASELINE_TOP,
             QNanoColor(180, 180, 180, 255));
}
