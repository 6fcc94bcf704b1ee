/*
 * Paints a frame with QPainter: the page's texts, bars, lamps, boxes and viewer panel, then the
 * title bar and function keys around them. renderFrameImage computes a layout and calls
 * paintFrame, which runs drawScreenContent and then drawScreenChrome. Many items fill their
 * background first, so the drawing order decides what stays visible. Sizes follow the layout's
 * line height and character width. The entry points for content, chrome and the whole frame save
 * and restore the painter, while small helpers leave their pen, brush and font set.
 */
#include "inpaengine/src/runtime/frame_renderer.h"

#include "inpaengine/src/runtime/inpa_frame.h"
#include "inpaengine/src/runtime/output_text.h"
#include "inpaengine/src/runtime/screen_records.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QSet>

#include <algorithm>
#include <cmath>

// The drawing half of the frame renderer: fonts, the page's items and the chrome around them.
namespace Inpa::FrameRenderer {

namespace {

const QColor kScreenBackground(0xFF, 0xFF, 0xFF);
const QColor kChromeFace(0xD4, 0xD0, 0xC8);
const QColor kChromeLine(0x80, 0x80, 0x80);
const QColor kBevelLight(0xFF, 0xFF, 0xFF);
const QColor kBevelDark(0x40, 0x40, 0x40);
const QColor kZoneInside(0x00, 0xFF, 0x00);
const QColor kZoneOutside(0xFF, 0x00, 0x00);
const QColor kInk(0x00, 0x00, 0x00);
const QColor kScrollArrow(0x00, 0xA0, 0x00);
const QColor kHaltNote(176, 0, 0);
const QColor kSelectionNote(0, 0, 160);
const QColor kDisabledKeyText(0x80, 0x80, 0x80);

// Used both to draw the viewer's lines and to decide on its down arrow, which must agree.
constexpr int kViewPageLines = 28;
// Attribute bits for the lines of a user box; screenFont ignores them and uses bits 1, 2 and 4.
constexpr int kCentredAttr = 16;
constexpr int kMiddleAttr = 8;

QPen plainPen(const QColor& color, double width = 1.0)
{
    // Square caps carry a line half its width past its end points, so lines that share a corner
    // point fill the corner.
    return QPen(QBrush(color), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

QFontMetricsF metricsOf(const QFont& font, QPainter& painter)
{
    // Measured for the device being painted, so that widths match what the painter draws there.
    return QFontMetricsF(font, painter.device());
}

QFont sized(QFont font, double pixels)
{
    // The conversion cuts off fractions, so callers round first.
    font.setPixelSize(int(pixels));
    return font;
}

// The top of a text of this font whose cap height is centred on the bar of the row.
double textTopOnBar(double barCentreY, double rowTop, const QFontMetricsF& fm)
{
    // The baseline goes half a cap height below the bar's centre, and the ascent leads back to the
    // top: centre 12, cap height 14 and ascent 18 give 12 + 7 - 18 = 1. The limit keeps a large
    // font from climbing into the row above.
    return std::max(rowTop, std::round(barCentreY + fm.capHeight() / 2 - fm.ascent()));
}

// Tests the row only; a column off the page is not filtered out.
bool onPage(int row)
{
    return row >= 0 && row < kScreenRows;
}

void drawTextItems(QPainter& painter, const InpaFrame& frame, const FrameLayout& layout,
                   const QSet<int>& analogRows)
{
    const double u = layout.lineHeight;
    const double c = layout.charWidth;
    for (const TextItem& item : frame.textItems) {
        if (!onPage(item.row) || item.text.isEmpty())
            continue;
        const QFont font = screenFont(u, item.fontSize, item.fontAttr);
        const QFontMetricsF fm = metricsOf(font, painter);
        const double x = layout.grid.left() + item.col * c;
        const double rowTop = layout.grid.top() + item.row * u;
        // Text sharing a row with an analog bar lines up with the bar; just the bar's height
        // matters, so column 0 serves. Other text has its baseline 0.8 lines down: with a line of
        // 20 and an ascent of 15 it starts 1 below the row's top. A font too tall for that starts
        // at the top and runs over downwards.
        const double y = analogRows.contains(item.row)
            ? textTopOnBar(analogBarRect(layout, item.row, 0).center().y(), rowTop, fm)
            : rowTop + std::max(0.0, std::round(0.8 * u - fm.ascent()));
        drawCellText(painter, QPointF(x, y), item.text, font, item.fore, item.back, c, true);
    }
}

void drawTickLabels(QPainter& painter, const AnalogBarLayout& bar, const QRectF& barRect,
                    double charWidth, double lineHeight)
{
    const QFont font = tickLabelFont(lineHeight);
    const QFontMetricsF fm = metricsOf(font, painter);
    const int n = int(bar.ticks.size());
    QList<double> left(n);
    QList<double> width(n);
    for (int i = 0; i < n; ++i) {
        const AnalogTick& tick = bar.ticks[i];
        width[i] = fm.horizontalAdvance(tick.label);
        switch (tick.alignment) {
        case TickAlignment::Left:
            left[i] = tick.x;
            break;
        case TickAlignment::Right:
            left[i] = tick.x - width[i];
            break;
        case TickAlignment::Centre:
            left[i] = tick.x - width[i] / 2;
            break;
        }
    }
    // Labels left of the bar's centre push to the right, the others to the left, so that
    // neighbours never overlap.
    const double gap = std::max(2.0, 0.3 * charWidth);
    const double centre = barRect.left() + barRect.width() / 2;
    // With labels 20 wide and a gap of 4, a label at 10 that follows one at 0 moves to 24. The
    // first label stays where it is.
    for (int i = 1; i < n; ++i) {
        if (bar.ticks[i].x <= centre)
            left[i] = std::max(left[i], left[i - 1] + width[i - 1] + gap);
    }
    // Runs backwards so that a label is set against a right neighbour whose own move is done. The
    // last label keeps its place.
    for (int i = n - 2; i >= 0; --i) {
        if (bar.ticks[i].x > centre)
            left[i] = std::min(left[i], left[i + 1] - width[i] - gap);
    }
    painter.setFont(font);
    painter.setPen(plainPen(kInk));
    // The labels start 1 pixel below the bar. With a line height of 20 the bar ends 19 below its
    // row's top, so they fall in the next row, where an item drawn later can cover them.
    const double baseline = barRect.top() + barRect.height() + 1 + fm.ascent();
    for (int i = 0; i < n; ++i)
        painter.drawText(QPointF(left[i], baseline), bar.ticks[i].label);
}

void drawTitleBar(QPainter& painter, const InpaFrame& frame, const FrameLayout& layout)
{
    const double u = layout.lineHeight;
    const double c = layout.charWidth;
    const QRectF& bar = layout.titleBar;
    painter.fillRect(bar, kChromeFace);
    painter.setPen(plainPen(kChromeLine));
    // Half a pixel above the edge, so that the one-pixel line lies inside the bar rather than
    // astride its border.
    painter.drawLine(QPointF(bar.left(), bar.bottom() - 0.5),
                     QPointF(bar.right(), bar.bottom() - 0.5));

    const QRectF inset = bar.adjusted(c, 0, -c, 0);
    if (!frame.title.isEmpty()) {
        painter.setFont(screenFont(u, 0, 1));
        painter.setPen(plainPen(kInk));
        painter.drawText(inset, Qt::AlignLeft | Qt::AlignVCenter, frame.title);
    }
    // Both notes use the right-hand side, so the halt note takes precedence over the selection
    // note.
    if (frame.cyclicHalted) {
        painter.setFont(screenFont(u, 0, 1));
        painter.setPen(plainPen(kHaltNote));
        painter.drawText(
            inset, Qt::AlignRight | Qt::AlignVCenter,
            QStringLiteral("Cyclic update stopped (%1) - press an F-key").arg(frame.haltReason));
    } else if (frame.selectionActive && !frame.viewMode) {
        painter.setFont(screenFont(u, 0, 2));
        painter.setPen(plainPen(kSelectionNote));
        painter.drawText(inset, Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("Selected lines"));
    }
}

const MenuItem* itemForKey(const InpaFrame& frame, int number)
{
    const auto found = std::find_if(frame.menuItems.cbegin(), frame.menuItems.cend(),
                                    [number](const MenuItem& m) { return m.number == number; });
    // Points into the frame's own list, so it is valid only while that list is unchanged. The
    // first item wins when numbers repeat; null means the key has no item.
    return found == frame.menuItems.cend() ? nullptr : &*found;
}

void drawKeyArea(QPainter& painter, const InpaFrame& frame, const FrameLayout& layout,
                 KeyBarState keys)
{
    const double u = layout.lineHeight;
    const QRectF& menu = layout.menuBar;
    // Covers everything from the menu bar down to the bottom edge, including the gaps between the
    // buttons.
    painter.fillRect(QRectF(menu.topLeft(), layout.bounds.bottomRight()), kChromeFace);
    painter.setPen(plainPen(kChromeLine));
    painter.drawLine(QPointF(menu.left(), menu.top() + 0.5),
                     QPointF(menu.right(), menu.top() + 0.5));

    const QString menuTitle = frame.menuTitle.trimmed();
    if (!menuTitle.isEmpty()) {
        painter.setFont(screenFont(u, 0, 1));
        painter.setPen(plainPen(kInk));
        painter.drawText(menu, Qt::AlignCenter, menuTitle);
    }

    const QFont labelFont = keyLabelFont(u);
    const QFont textFont = keyTextFont(u);
    const QFontMetricsF textMetrics = metricsOf(textFont, painter);
    for (int i = 0; i < kKeyCount; ++i) {
        // Keys are numbered from 1 on screen, while the layout arrays and pressedKey count from 0.
        const int k = i + 1;
        painter.setFont(labelFont);
        painter.setPen(plainPen(kInk));
        painter.drawText(
            layout.keyLabels[i], Qt::AlignCenter,
            (keys.shiftDown ? QStringLiteral("Shift+F%1") : QStringLiteral("F%1")).arg(k));

        const bool pressed = i == keys.pressedKey;
        const QRectF& button = layout.keyButtons[i];
        drawKeyBevel(painter, button, pressed);
        // Shifted items are numbered 10 higher: with Shift down, the third key is labelled
        // Shift+F3 and shows item 13.
        const MenuItem* const item = itemForKey(frame, keys.shiftDown ? k + 10 : k);
        // A key without an item has its label and bevel by now and just stays blank.
        if (!item)
            continue;
        const QString text = item->text.trimmed();
        if (text.isEmpty())
            continue;
        painter.setFont(textFont);
        painter.setPen(plainPen(item->enabled ? kInk : kDisabledKeyText));
        // The text of a pressed key moves one pixel right and down with the bevel. Long text is
        // shortened to leave 3 pixels at each side.
        painter.drawText(button.translated(pressed ? QPointF(1, 1) : QPointF()), Qt::AlignCenter,
                         textMetrics.elidedText(text, Qt::ElideRight, button.width() - 6));
    }
}

} // namespace

QFont screenFont(double lineHeight, int fontSize, int fontAttr)
{
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    // With a line height of 20 the three sizes come out at 16, 35 and 43 pixels. A size above 2
    // counts as 2, a negative one as 0.
    const double factor = fontSize >= 2 ? 2.6 : fontSize == 1 ? 2.13 : 1.0;
    // The size is in pixels, not points, so the text scales with the layout and not with the
    // device's resolution. It never drops below 6.
    font.setPixelSize(std::max(6, int(std::lround(factor * (0.82 * lineHeight)))));
    // Bit 1 is bold, bit 2 italic and bit 4 underline, so 3 gives bold italic.
    font.setWeight((fontAttr & 1) ? QFont::Bold : QFont::Normal);
    font.setItalic((fontAttr & 2) != 0);
    font.setUnderline((fontAttr & 4) != 0);
    return font;
}

QFont monospaceFont(double lineHeight)
{
    QFont font(QStringLiteral("Consolas"));
    // Asks for another fixed-width font when the named one is not installed, so that columns stay
    // aligned.
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(std::max(6, int(std::lround(0.82 * lineHeight))));
    font.setWeight(QFont::Normal);
    return font;
}

QFont tickLabelFont(double lineHeight)
{
    QFont font(QStringLiteral("Arial"));
    // Smaller than the other fonts, and allowed to shrink to 5 pixels where those stop at 6.
    font.setPixelSize(std::max(5, int(std::lround(0.5 * lineHeight))));
    return font;
}

QFont keyLabelFont(double lineHeight)
{
    return sized(screenFont(lineHeight, 0, 0),
                 std::max(6.0, double(std::lround(0.7 * lineHeight))));
}

QFont keyTextFont(double lineHeight)
{
    return sized(screenFont(lineHeight, 0, 1),
                 std::max(6.0, double(std::lround(0.72 * lineHeight))));
}

// The position is the top left corner, not the baseline. Pen and font stay changed afterwards.
void drawCellText(QPainter& painter, QPointF position, const QString& text, const QFont& font,
                  int fore, int back, double charWidth, bool fillBackground)
{
    if (text.isEmpty())
        return;
    const QFontMetricsF fm = metricsOf(font, painter);
    // Whichever is wider, the cells or the real text: five characters at 14.4 per cell fill 72
    // even if the letters measure 60. Text wider than its cells still gets a full background.
    const QRectF rect(
        position,
        QSizeF(std::max(text.size() * charWidth, fm.horizontalAdvance(text)), fm.height()));
    if (fillBackground)
        painter.fillRect(rect, inpaColor(back));
    painter.setFont(font);
    painter.setPen(plainPen(inpaColor(fore)));
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
}

void drawKeyBevel(QPainter& painter, const QRectF& r, bool pressed)
{
    painter.fillRect(r, kChromeFace);
    // A pressed key swaps the two colours, which makes it look sunken.
    const QColor& light = pressed ? kBevelDark : kBevelLight;
    const QColor& dark = pressed ? kBevelLight : kBevelDark;
    painter.setPen(plainPen(light));
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    // Drawn after the light edges, so the dark colour wins at the two corners they share.
    painter.setPen(plainPen(dark));
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
    // Only a raised key has this second, softer shadow inside its right and bottom edges.
    if (!pressed) {
        painter.setPen(plainPen(kChromeLine));
        painter.drawLine(QPointF(r.left() + 1, r.bottom() - 1),
                         QPointF(r.right() - 1, r.bottom() - 1));
        painter.drawLine(QPointF(r.right() - 1, r.top() + 1),
                         QPointF(r.right() - 1, r.bottom() - 1));
    }
}

void drawAnalogItem(QPainter& painter, const AnalogItem& item, const FrameLayout& layout)
{
    const double u = layout.lineHeight;
    const double c = layout.charWidth;
    const QRectF barRect = analogBarRect(layout, item.row, item.col);
    const double x = barRect.left();
    const double y = barRect.top();
    const double w = barRect.width();
    const double h = barRect.height();
    const double rowTop = layout.grid.top() + item.row * u;
    const AnalogBarLayout bar = computeAnalogBar(item, x, w);

    // Clears the row behind the bar at full line height, so that text drawn there earlier does not
    // show above or below it.
    painter.fillRect(QRectF(x, rowTop, w, u), kScreenBackground);
    // Without a valid scale, just the outline and the printed value appear.
    if (bar.valid) {
        for (const AnalogZone& zone : bar.zones)
            painter.fillRect(QRectF(zone.x0, y, zone.x1 - zone.x0, h),
                             zone.good ? kZoneInside : kZoneOutside);
        // An end at the left edge means a value at or below the scale's start, or NaN, and there
        // is nothing to fill.
        if (bar.fillEnd && *bar.fillEnd > x) {
            // Leaves a strip of the zone colours visible above and below: a bar 14 high gets a
            // fill 10 high, 2 from each edge.
            const double k = std::floor(0.15 * h);
            painter.fillRect(QRectF(x, y + k, *bar.fillEnd - x, h - 2 * k), kInk);
        }
        painter.setPen(plainPen(kInk));
        // Starts at 1 because the first zone begins at the bar's own left edge, which the outline
        // marks.
        for (qsizetype i = 1; i < bar.zones.size(); ++i) {
            const double lineX = std::round(bar.zones[i].x0) + 0.5;
            painter.drawLine(QPointF(lineX, y), QPointF(lineX, y + h));
        }
        if (bar.zeroLine) {
            const double lineX = std::round(*bar.zeroLine) + 0.5;
            // Reaches one pixel beyond the bar at both ends, which tells it apart from the zone
            // borders.
            painter.drawLine(QPointF(lineX, y - 1), QPointF(lineX, y + h + 1));
        }
        if (bar.marker) {
            // The tip points up at the value and the base rests on the bar's lower edge: a bar 14
            // high gives a triangle 11.2 high, reaching 6.72 to each side.
            const double s = 0.8 * h;
            const double a = std::max(3.0, 0.6 * s);
            const double m = *bar.marker;
            QPainterPath triangle;
            triangle.addPolygon(
                QPolygonF({ QPointF(m, y + h - s), QPointF(m + a, y + h), QPointF(m - a, y + h) }));
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.fillPath(triangle, kInk);
            painter.restore();
        }
    }
    painter.setPen(plainPen(kInk));
    // Without this, drawRect would fill the outline with whatever brush the painter still has and
    // hide the zones.
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(x + 0.5, y + 0.5, w - 1, h - 1));

    if (bar.valid && !bar.ticks.isEmpty())
        drawTickLabels(painter, bar, barRect, c, u);

    const QFont font = screenFont(u, 0, 0);
    const QFontMetricsF fm = metricsOf(font, painter);
    // Printed one column to the right of the bar, with the real value even when it lies off the
    // scale.
    drawCellText(painter, QPointF(x + w + c, textTopOnBar(barRect.center().y(), rowTop, fm)),
                 formatReal(item.value, item.format), font, 1, 0, c, true);
}

void drawDigitalItem(QPainter& painter, const OutputItem& item, const FrameLayout& layout)
{
    const double u = layout.lineHeight;
    const double c = layout.charWidth;
    const double x = layout.grid.left() + item.col * c;
    const double y = layout.grid.top() + item.row * u;
    // Clears the two columns the lamp occupies; the text behind it fills its own background.
    painter.fillRect(QRectF(x, y, 2 * c, u), kScreenBackground);
    // With a line height of 20 the lamp is 12 across.
    const double d = std::max(4.0, std::round(0.62 * u));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(plainPen(kInk, 1.2));
    painter.setBrush(item.value ? kInk : QColor(Qt::white));
    // Centred in the first one and a half columns: with characters 14.4 wide, the 12 pixel lamp
    // starts (21.6 - 12) / 2 = 4.8 from the left.
    painter.drawEllipse(QRectF((1.5 * c - d) / 2 + x, (u - d) / 2 + y, d, d));
    painter.restore();
    drawCellText(painter, QPointF(x + 2 * c, y), item.value ? item.trueText : item.falseText,
                 screenFont(u, 0, 0), 1, 0, c, true);
}

void drawUserBox(QPainter& painter, const UserBox& box, const FrameLayout& layout)
{
    // A box without an area draws nothing, not even its title or lines.
    if (box.height <= 0 || box.width <= 0)
        return;
    const double u = layout.lineHeight;
    const double c = layout.charWidth;
    const QRectF rect(layout.grid.left() + box.col * c, layout.grid.top() + box.row * u,
                      box.width * c, box.height * u);
    painter.fillRect(rect, inpaColor(box.back));

    const BoxFrame frame = userBoxFrame(box);
    QRectF inner = rect;
    if (frame != BoxFrame::None) {
        const double penWidth = frame == BoxFrame::Double ? 3.0 : 1.0;
        // The pen is centred on its path, so moving in by half its width keeps the whole frame
        // inside the box.
        const double half = penWidth / 2;
        painter.setPen(plainPen(inpaColor(box.fore), penWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect.adjusted(half, half, -half, -half));
        // A framed box gives up one column at each side and one row at top and bottom: 20 by 5
        // leaves 18 by 3 for the content. An unframed box uses its whole area and shows no title.
        inner = rect.adjusted(c, u, -c, -u);

        if (!box.title.isEmpty()) {
            const QFont font = screenFont(u, 0, 1);
            const QFontMetricsF fm = metricsOf(font, painter);
            // Two columns short of the box's width, so the title's background, one column wider
            // than the text, still leaves part of the frame line at both sides.
            const QString title = fm.elidedText(box.title, Qt::ElideRight, rect.width() - 2 * c);
            const double tw = fm.horizontalAdvance(title);
            // Filled with the box colour, the title interrupts the top frame line.
            const QRectF titleRect(rect.center().x() - (tw + c) / 2,
                                   rect.top() + (u - fm.height()) / 2, tw + c, fm.height());
            painter.fillRect(titleRect, inpaColor(box.back));
            painter.setFont(font);
            painter.setPen(plainPen(inpaColor(box.fore)));
            painter.drawText(titleRect, Qt::AlignCenter, title);
        }
    }

    painter.save();
    // Cuts off text that would run out of the box. Intersecting keeps a clip the caller has
    // already set.
    painter.setClipRect(inner, Qt::IntersectClip);
    if (!box.text.isEmpty()) {
        painter.setFont(screenFont(u, 0, 0));
        painter.setPen(plainPen(inpaColor(box.fore)));
        painter.drawText(inner, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, box.text);
    }
    for (const TextItem& line : box.lines) {
        const QFont font = screenFont(u, line.fontSize, line.fontAttr);
        const QFontMetricsF fm = metricsOf(font, painter);
        // A centred line ignores its column and a middle one its row. Otherwise both count from
        // the inner area, so in a framed box row 0 is the second row of the box.
        const double x = (line.fontAttr & kCentredAttr)
            ? inner.center().x() - fm.horizontalAdvance(line.text) / 2
            : inner.left() + line.col * c;
        const double y = (line.fontAttr & kMiddleAttr) ? inner.center().y() - fm.height() / 2
                                                       : inner.top() + line.row * u;
        // The box colour shows behind the line; its own background number has no effect here.
        drawCellText(painter, QPointF(x, y), line.text, font, line.fore, line.back, c, false);
    }
    painter.restore();
}

void drawViewPanel(QPainter& painter, const InpaFrame& frame, const FrameLayout& layout)
{
    const double u = layout.lineHeight;
    const double c = layout.charWidth;
    const double titleBottom = layout.titleBar.bottom();
    // Spans the area between the title bar and the menu bar, so it hides the page items drawn
    // before it.
    const QRectF panel(layout.bounds.left() + 2, titleBottom + 2, layout.bounds.width() - 4,
                       layout.menuBar.top() - titleBottom - 4);
    painter.fillRect(panel, kScreenBackground);
    painter.setPen(plainPen(kBevelDark));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(panel.adjusted(0.5, 0.5, -0.5, -0.5));

    const QRectF header(panel.left() + 1, panel.top() + 1, panel.width() - 2, 1.2 * u);
    painter.fillRect(header, kChromeFace);
    painter.setFont(screenFont(u, 0, 1));
    painter.setPen(plainPen(kInk));
    painter.drawText(header.adjusted(c, 0, -c, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     frame.viewTitle);

    painter.save();
    // Lines are not wrapped or shortened; the clip cuts long ones off inside the border.
    painter.setClipRect(panel.adjusted(1, 1, -1, -1), Qt::IntersectClip);
    const QFont font = monospaceFont(u);
    const QFontMetricsF fm = metricsOf(font, painter);
    painter.setFont(font);
    const qsizetype first = std::max(0, frame.viewScroll);
    const qsizetype end = std::min<qsizetype>(frame.viewLines.size(), first + kViewPageLines);
    for (qsizetype i = first; i < end; ++i) {
        // drawText takes the baseline here, hence the ascent; the first line starts 0.2 lines
        // below the header.
        const double baseline = header.bottom() + 0.2 * u + fm.ascent() + double(i - first) * u;
        painter.drawText(QPointF(panel.left() + c, baseline), frame.viewLines[i]);
    }
    painter.restore();
}

void drawScrollArrows(QPainter& painter, const FrameLayout& layout, bool up, bool down)
{
    if (!up && !down)
        return;
    const double s = 0.7 * layout.lineHeight;
    // The arrows end 0.3 of their size above the menu bar.
    const double y0 = layout.menuBar.top() - 1.3 * s;
    const double x = layout.grid.right() - 1.2 * s;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kScrollArrow);
    if (up) {
        // Counted from the down arrow's centre whether or not that one is shown, so neither arrow
        // shifts when the other appears or goes.
        const double apex = x - 1.1 * s;
        painter.drawPolygon(QPolygonF(
            { QPointF(apex, y0), QPointF(apex + s / 2, y0 + s), QPointF(apex - s / 2, y0 + s) }));
    }
    if (down) {
        painter.drawPolygon(
            QPolygonF({ QPointF(x - s / 2, y0), QPointF(x + s / 2, y0), QPointF(x, y0 + s) }));
    }
    painter.restore();
}

void drawScreenContent(QPainter& painter, const InpaFrame& frame, const FrameLayout& layout)
{
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // Collected before anything is drawn, because the texts must know which rows hold a bar.
    QSet<int> analogRows;
    for (const AnalogItem& item : frame.analogItems)
        analogRows.insert(item.row);

    // Texts come first: bars, lamps and boxes clear their own area and would otherwise be
    // overwritten.
    drawTextItems(painter, frame, layout, analogRows);
    const QFont mono = monospaceFont(layout.lineHeight);
    for (const HexLine& line : frame.hexLines) {
        if (onPage(line.row))
            drawCellText(painter,
                         QPointF(layout.grid.left() + line.col * layout.charWidth,
                                 layout.grid.top() + line.row * layout.lineHeight),
                         line.text, mono, 1, 0, layout.charWidth, true);
    }
    for (const AnalogItem& item : frame.analogItems) {
        if (onPage(item.row))
            drawAnalogItem(painter, item, layout);
    }
    for (const OutputItem& item : frame.digitalItems) {
        if (onPage(item.row))
            drawDigitalItem(painter, item, layout);
    }
    // Boxes are not tested against the page's rows, since one may start outside and still reach
    // in.
    for (const UserBox& box : frame.userBoxes)
        drawUserBox(painter, box, layout);

    bool up = false;
    bool down = false;
    if (frame.viewMode) {
        drawViewPanel(painter, frame, layout);
        up = frame.viewScroll > 0;
        // With 40 lines and 28 to a page, the down arrow stays until the scroll reaches 12. Fewer
        // lines than a page give 0 and no arrow.
        down = frame.viewScroll < std::max<qsizetype>(0, frame.viewLines.size() - kViewPageLines);
    } else {
        up = frame.scrollOffset > 0;
        // With offset 5 and 20 visible of 30 lines, 25 is below 30 and the arrow shows. No visible
        // lines means nothing to scroll.
        down = frame.visibleLines > 0 && frame.scrollOffset + frame.visibleLines < frame.lineCount;
    }
    // Last, so that neither the page's items nor the viewer panel cover the arrows.
    drawScrollArrows(painter, layout, up, down);
    painter.restore();
}

void drawScreenChrome(QPainter& painter, const InpaFrame& frame, const FrameLayout& layout,
                      KeyBarState keys)
{
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    drawTitleBar(painter, frame, layout);
    drawKeyArea(painter, frame, layout, keys);
    painter.restore();
}

void paintFrame(QPainter& painter, const InpaFrame& frame, const FrameLayout& layout,
                KeyBarState keys)
{
    painter.save();
    painter.fillRect(layout.bounds, kScreenBackground);
    drawScreenContent(painter, frame, layout);
    // After the content, so that a box or text running over the title bar or the keys is covered
    // by them.
    drawScreenChrome(painter, frame, layout, keys);
    painter.restore();
}

QImage renderFrameImage(const InpaFrame& frame, QSize size, KeyBarState keys)
{
    // A width or height of zero or less gives a null image, which a painter could not be opened
    // on.
    if (size.isEmpty())
        return QImage();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(kScreenBackground);
    QPainter painter(&image);
    paintFrame(painter, frame, computeFrameLayout(QRectF(0, 0, size.width(), size.height())), keys);
    // Ends painting before the image is handed back, while the painter object still exists.
    painter.end();
    return image;
}

} // namespace Inpa::FrameRenderer
