/*
 * Keeps the rows, title and look of a small value table, measures it and draws it. Setters that
 * change text or its size mark the layout stale; the next sizeHint or paint call measures again
 * with its painter and caches the result, and painting reuses those widths. Position and alpha
 * affect no measurement, so changing them leaves the cached layout valid.
 */
#include "liveviews/valuebox.h"

#include "liveviews/qnanocolor.h"
#include "liveviews/qnanopainter.h"

#include <algorithm>
#include <cmath>

ValueBox::ValueBox()
{
    m_font.setPointSize(float(m_fontSize));
}

void ValueBox::setEntries(const QList<ValueBoxEntry>& entries)
{
    m_entries = entries;
    for (ValueBoxEntry& entry : m_entries)
        entry.valueText = QString::number(entry.value, 'f', m_decimals);
    m_dirty = true;
}

void ValueBox::setFont(const QNanoFont& font)
{
    m_font = font;
    m_dirty = true;
}

void ValueBox::setFontSize(int points)
{
    m_fontSize = points;
    m_font.setPointSize(float(points));
    m_dirty = true;
}

void ValueBox::setAlpha(int alpha)
{
    m_alpha = std::clamp(alpha, 0, 255);
}

QColor ValueBox::backgroundColor() const
{
    QColor color = m_background;
    color.setAlpha(m_alpha);
    return color;
}

QColor ValueBox::outlineColor() const
{
    return QColor(120, 120, 120, m_alpha / 3);
}

void ValueBox::setTime(double seconds)
{
    // The title is made by the layout, so a new time needs one.
    if (seconds != m_time)
        m_dirty = true;
    m_time = seconds;
}

void ValueBox::setPosition(int x, int y)
{
    m_x = x;
    m_y = y;
}

void ValueBox::setDecimals(int decimals)
{
    m_decimals = std::max(0, decimals);
    // Feeds the rows through setEntries again to rebuild their texts; that also marks the layout
    // stale, which remakes the title with the new decimals.
    setEntries(m_entries);
}

void ValueBox::setShowTitle(bool show)
{
    m_showTitle = show;
    m_dirty = true;
}

void ValueBox::setShowHidden(bool show)
{
    m_showHidden = show;
    m_dirty = true;
}

// Does nothing while the last measurement still holds. Without a painter it also returns, leaving
// the box stale with its old sizes, so sizeHint(nullptr) reports the previous size.
void ValueBox::layout(QNanoPainter* painter)
{
    if (!m_dirty || !painter)
        return;
    painter->setFont(m_font);
    const auto textWidth = [painter](const QString& text) {
        return float(painter->textBoundingBox(text, 0, 0).width());
    };
    // One height, from a sample with an ascender and a descender, serves all rows, so they stay
    // evenly spaced whatever their names contain.
    m_lineHeight = float(painter->textBoundingBox(QStringLiteral("Ag"), 0, 0).height());
    m_nameColumn = 0.0f;
    m_valueColumn = 0.0f;
    if (m_showTitle) {
        m_titleText = m_titleFormat.arg(m_time, 0, 'f', m_decimals, QLatin1Char(' '));
        m_nameColumn = textWidth(m_titleText);
    }
    int shown = 0;
    for (ValueBoxEntry& entry : m_entries) {
        if (!isShown(entry))
            continue;
        ++shown;
        entry.valueWidth = textWidth(entry.valueText);
        // The dot and its gap take 2 * 4 + 8 = 16 pixels in front of the name; paint starts the
        // text at the same offset.
        m_nameColumn = std::max(m_nameColumn, textWidth(entry.name) + 2 * kDotRadius + 8);
        m_valueColumn = std::max(m_valueColumn, entry.valueWidth);
    }
    // With a line height of 15, a title and two rows, content is 15 + 4 + 30 + 4 = 53 and the
    // height 53 + 16 = 69.
    float content = 0.0f;
    if (m_showTitle)
        content = m_lineHeight + (shown > 0 ? kRowSpacing : 0.0f);
    content += float(shown) * m_lineHeight;
    if (shown > 1)
        content += float(shown - 1) * kRowSpacing;
    m_width = 2 * kMarginX + m_nameColumn + 12 + m_valueColumn;
    m_height = 2 * kMarginY + content;
    m_dirty = false;
}

QSize ValueBox::sizeHint(QNanoPainter* painter)
{
    layout(painter);
    return QSize(int(std::ceil(m_width)), int(std::ceil(m_height)));
}

void ValueBox::paint(QNanoPainter* painter)
{
    if (!painter || (m_entries.isEmpty() && !m_showTitle))
        return;
    layout(painter);
    const float x = float(m_x);
    const float y = float(m_y);
    painter->beginPath();
    painter->roundedRect(x, y, m_width, m_height, 4);
    painter->setFillStyle(QNanoColor(backgroundColor()));
    painter->fill();
    painter->beginPath();
    painter->roundedRect(x + 0.5f, y + 0.5f, m_width - 1, m_height - 1, 4);
    painter->setStrokeStyle(QNanoColor(outlineColor()));
    painter->setLineWidth(1);
    painter->stroke();

    painter->setFont(m_font);
    painter->setTextAlign(QNanoPainter::ALIGN_LEFT);
    painter->setTextBaseline(QNanoPainter::BASELINE_TOP);
    const float textX = std::round(x + kMarginX + 2 * kDotRadius + 8);
    float rowY = y + kMarginY;
    if (m_showTitle) {
        painter->setFillStyle(QNanoColor(m_titleColor));
        painter->fillText(m_titleText, textX, std::round(rowY));
        rowY += m_lineHeight + kRowSpacing;
    }
    const float valueRight = x + m_width - kMarginX;
    for (const ValueBoxEntry& entry : std::as_const(m_entries)) {
        if (!isShown(entry))
            continue;
        painter->beginPath();
        painter->circle(x + kMarginX + kDotRadius, rowY + m_lineHeight / 2, kDotRadius);
        painter->setFillStyle(QNanoColor(entry.color));
        painter->fill();
        painter->setFillStyle(QNanoColor(m_textColor));
        painter->fillText(entry.name, textX, std::round(rowY));
        // Subtracting each row's own width lines the values up on their right edge; rounding puts
        // the text on whole pixels.
        painter->fillText(entry.valueText, std::round(valueRight - entry.valueWidth),
                          std::round(rowY));
        rowY += kRowSpacing + m_lineHeight;
    }
}
