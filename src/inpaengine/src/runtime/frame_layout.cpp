/*
 * Computes where the parts of a frame go, without keeping any state. computeFrameLayout derives a
 * line height from the target rectangle and measures the bars, grid and keys in it; zoomedLayout
 * turns such a layout into an enlarged, panned page. For a measured value, analogBarRect gives the
 * bar's place, and computeAnalogBar takes its left edge and width to position zones, ticks and the
 * value.
 */
#include "inpaengine/src/runtime/frame_renderer.h"

#include "inpaengine/src/runtime/screen_records.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

// The geometry half of the frame renderer: layout, zoom, key hit tests and analog bars. Nothing
// here paints.
namespace Inpa::FrameRenderer {

namespace {

// 82 character widths of 0.72 lines: 80 columns and a column of margin at each side.
constexpr double kWidthInLines = 59.04;
// 1.4 title + 0.2 gap + 30 rows + 4.8 F-key area.
constexpr double kHeightInLines = 36.4;
// Below this the page stops shrinking and may no longer fit its target.
constexpr double kMinimumLineHeight = 4.0;
constexpr double kCharWidthFactor = 0.72;
constexpr double kTitleBarLines = 1.4;
constexpr double kGridGapLines = 0.2;
// The sum 1.3 + 1.1 + 2.0 + 0.4 as the floating-point sum comes out.
constexpr double kKeyAreaLines = 4.800000000000001;
constexpr double kMenuBarLines = 1.3;
constexpr double kKeyLabelLines = 1.1;
// Offsets from the top of the menu bar: 1.3 for the bar plus 1.1 for the labels puts the buttons
// directly below the labels.
constexpr double kKeyButtonTopLines = 2.4;
constexpr double kKeyButtonLines = 2.0;
constexpr double kKeyButtonGap = 2.0;
constexpr int kAnalogBarColumns = 25;

} // namespace

FrameLayout computeFrameLayout(const QRectF& target)
{
    FrameLayout l;
    l.bounds = target;
    const double left = target.left();
    const double width = target.width();
    // The tighter direction decides: 1180.8 by 546 allows 20 across but 15 down, so a line is 15
    // high and a character 10.8 wide.
    const double u = std::max(kMinimumLineHeight,
                              std::min(width / kWidthInLines, target.height() / kHeightInLines));
    const double c = kCharWidthFactor * u;
    l.lineHeight = u;
    l.charWidth = c;
    l.titleBar = QRectF(left, target.top(), width, kTitleBarLines * u);
    l.grid = QRectF(left + c, l.titleBar.bottom() + kGridGapLines * u, kScreenColumns * c,
                    kScreenRows * u);
    // Anchored to the bottom edge, so spare height opens up between the grid and the menu bar.
    l.menuBar = QRectF(left, target.bottom() - kKeyAreaLines * u, width, kMenuBarLines * u);
    const double keyWidth = width / kKeyCount;
    for (int i = 0; i < kKeyCount; ++i) {
        const double keyLeft = left + i * keyWidth;
        l.keyLabels[i]
            = QRectF(keyLeft, l.menuBar.top() + kMenuBarLines * u, keyWidth, kKeyLabelLines * u);
        l.keyButtons[i] = QRectF(keyLeft + kKeyButtonGap, l.menuBar.top() + kKeyButtonTopLines * u,
                                 keyWidth - 2 * kKeyButtonGap, kKeyButtonLines * u);
    }
    return l;
}

QRectF contentRect(const FrameLayout& layout)
{
    return QRectF(QPointF(layout.bounds.left(), layout.titleBar.bottom()),
                  QPointF(layout.bounds.right(), layout.menuBar.top()));
}

FrameLayout zoomedLayout(const FrameLayout& layout, double zoom, QPointF pan)
{
    const QRectF content = contentRect(layout);
    // The pan is not multiplied by the zoom: at zoom 2 and pan 100, with the content starting at
    // 0, a grid edge at 10 lands at -100 + 20 = -80.
    const QPointF origin = content.topLeft() - pan;
    // The key rectangles are copied unscaled, so fKeyAt gives the same answers for both layouts.
    FrameLayout z = layout;
    z.charWidth = layout.charWidth * zoom;
    z.lineHeight = layout.lineHeight * zoom;
    z.bounds = QRectF(origin, content.size() * zoom);
    z.grid = QRectF(origin + (layout.grid.topLeft() - content.topLeft()) * zoom,
                    layout.grid.size() * zoom);
    // With both bars collapsed to no height at the edges, contentRect of the result is the whole
    // zoomed content.
    z.titleBar = QRectF(z.bounds.topLeft(), QSizeF(z.bounds.width(), 0));
    z.menuBar = QRectF(z.bounds.bottomLeft(), QSizeF(z.bounds.width(), 0));
    return z;
}

QRectF analogBarRect(const FrameLayout& layout, int row, int col)
{
    const double u = layout.lineHeight;
    const double c = layout.charWidth;
    // For a line height of 20 the bar starts 5 below the row's top and is 14 high.
    return QRectF(std::round(layout.grid.left() + col * c),
                  std::round(layout.grid.top() + row * u + 0.25 * u), kAnalogBarColumns * c,
                  std::max(4.0, std::round(0.68 * u)));
}

int fKeyAt(const FrameLayout& layout, QPointF point)
{
    // Returns an index counted from 0. Neighbouring labels share an edge, and a point on it goes
    // to the lower key.
    for (int i = 0; i < kKeyCount; ++i) {
        if (layout.keyLabels[i].contains(point) || layout.keyButtons[i].contains(point))
            return i;
    }
    return -1;
}

AnalogBarLayout computeAnalogBar(const AnalogItem& item, double x, double w)
{
    AnalogBarLayout bar;
    bar.x = x;
    bar.width = w;
    const double min = item.min;
    const double max = item.max;
    const double span = max - min;
    // Written as negations so that NaN limits are rejected as well; the result then keeps valid
    // unset.
    if (!(span > 0) || !(w > 0) || !std::isfinite(span))
        return bar;
    bar.valid = true;

    // Scripts may hand over NaN: it sits at the scale's start rather than off the drawing.
    const auto at = [&](double v) {
        const double ratio = (v - min) / span;
        return x + w * (std::isnan(ratio) ? 0.0 : std::clamp(ratio, 0.0, 1.0));
    };
    const auto inScale = [&](double v) { return std::clamp(v, min, max); };

    const double lo = inScale(item.minValid);
    // Never below lo, so reversed limits give an empty good zone. A scale of 0 to 100 with limits
    // 20 and 80 on a bar 200 wide gives zones 0-40, 40-160 and 160-200.
    const double hi = inScale(std::max(lo, item.maxValid));
    if (min < lo)
        bar.zones.append({ at(min), at(lo), false });
    if (lo < hi)
        bar.zones.append({ at(lo), at(hi), true });
    if (hi < max)
        bar.zones.append({ at(hi), at(max), false });
    // Reached when minValid is NaN, which makes the three comparisons above false.
    if (bar.zones.isEmpty())
        bar.zones.append({ x, x + w, false });

    if (item.mode == 1) {
        // A value off the scale gets no marker, while in the other modes the fill is clamped to
        // the bar.
        if (min <= item.value && item.value <= max)
            bar.marker = at(item.value);
        if (min < 0 && 0 < max)
            bar.zeroLine = at(0);
    } else {
        bar.fillEnd = at(item.value);
    }

    const double eps = std::abs(span) * 1e-9 + 1e-12;
    for (const double v : { min, item.minValid, item.maxValid, max }) {
        if (!(v >= min && v <= max))
            continue;
        // Limits that coincide share one tick: 0, 0, 80, 100 gives three.
        if (!bar.ticks.isEmpty() && std::abs(v - bar.ticks.last().value) <= eps)
            continue;
        bar.ticks.append({ v, at(v), TickAlignment::Centre, QString::number(v, 'g', 6) });
    }
    if (!bar.ticks.isEmpty()) {
        // The end labels are aligned inwards so that they stay within the bar's width.
        if (std::abs(bar.ticks.first().value - min) <= eps)
            bar.ticks.first().alignment = TickAlignment::Left;
        if (std::abs(bar.ticks.last().value - max) <= eps)
            bar.ticks.last().alignment = TickAlignment::Right;
    }
    return bar;
}

QColor inpaColor(int number)
{
    static constexpr QRgb kColors[16] = {
        0xFFFFFF, 0x000000, 0xC0C0C0, 0x808080, 0xFF0000, 0x800000, 0xFF00FF, 0x800080,
        0xFFFF00, 0x808000, 0x00FF00, 0x008000, 0x00FFFF, 0x008080, 0x0000FF, 0x000080,
    };
    // Keeps a bad number from a script from reading past the table.
    if (number < 0 || number > 15)
        return QColor(Qt::black);
    return QColor::fromRgb(kColors[number]);
}

} // namespace Inpa::FrameRenderer
