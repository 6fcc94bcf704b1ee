/*
 * Draws a block of text upward from its bottom line, each line as a blurred pass under a sharp
 * one. The painter keeps the alignment, baseline, fill and font set here.
 */
#include "liveviews/overlaytext.h"

#include "liveviews/qnanocolor.h"
#include "liveviews/qnanofont.h"
#include "liveviews/qnanopainter.h"

void OverlayText::draw(QNanoPainter* painter, const QNanoFont& font, const QStringList& lines,
                       float rightX, float bottomY, float lineHeight, const QColor& color)
{
    if (!painter || lines.isEmpty())
        return;
    QNanoFont glow = font;
    glow.setBlur(kGlowBlur);
    QNanoFont sharp = font;
    sharp.setBlur(0);
    painter->setTextAlign(QNanoPainter::ALIGN_RIGHT);
    painter->setTextBaseline(QNanoPainter::BASELINE_BOTTOM);
    painter->setFillStyle(QNanoColor(color));
    const qsizetype n = lines.size();
    for (qsizetype i = 0; i < n; ++i) {
        const float y = bottomY - float(n - 1 - i) * lineHeight;
        painter->setFont(glow);
        painter->fillText(lines[i], rightX, y);
        painter->setFont(sharp);
        painter->fillText(lines[i], rightX, y);
    }
}
