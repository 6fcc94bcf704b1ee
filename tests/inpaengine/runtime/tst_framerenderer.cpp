/*
 * Checks the frame renderer in two ways: its geometry as numbers, and its drawing as pixels of a
 * rendered image. The geometry tests call the layout, hit-test and analog bar functions directly
 * and compare rectangles or a short text form. The pixel tests fill an InpaFrame, render it at one
 * fixed size and sample points whose positions come from the layout computed for that same size.
 * They therefore hold only while rendering and layout computation agree on where things go.
 */
#include "inpaengine/src/runtime/frame_renderer.h"
#include "inpaengine/src/runtime/inpa_frame.h"

#include <QImage>
#include <QTest>

#include <cmath>

using namespace Inpa;
using namespace Inpa::FrameRenderer;

namespace {

// At this size the width decides the line height: 960 / 59.04 is about 16.26 and 620 / 36.4 about
// 17.03, and the smaller one wins. The positions quoted in the comments below follow from it.
constexpr QSize kSize(960, 620);

// The tolerance is absolute, which suits coordinates of up to a few thousand pixels. A NaN on
// either side makes the comparison false, so a broken coordinate fails its test.
bool near(double a, double b)
{
    return std::abs(a - b) < 1e-9;
}

bool sameRect(const QRectF& a, const QRectF& b)
{
    return near(a.x(), b.x()) && near(a.y(), b.y()) && near(a.width(), b.width())
        && near(a.height(), b.height());
}

QString rectText(const QRectF& r)
{
    return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// As a macro, a failure is reported at the line of the test that uses it, and the return inside
// QVERIFY2 leaves the test function itself. The arguments can be evaluated more than once, so they
// should have no side effects.
#define COMPARE_RECT(actual, expected)                                                             \
    QVERIFY2(sameRect(actual, expected),                                                           \
             qPrintable(rectText(actual) + QStringLiteral(" != ") + rectText(expected)))

// The geometry as text, with the bar from 0 to 100 so that x reads as a percentage: zones
// "O0-25" (outside) or "I25-75" (inside), then F fill end, M marker, Z zero line, and ticks as
// value and alignment (L, R, C).
QString describe(const AnalogBarLayout& bar)
{
    // An invalid layout gives just this word, whatever its other fields hold. A valid one gives,
    // for a scale of 0 to 100 with limits 25 and 75 and value 40, "O0-25 I25-75 O75-100 F40 |0L
    // 25C 75C 100R".
    if (!bar.valid)
        return QStringLiteral("invalid");
    QStringList parts;
    for (const AnalogZone& zone : bar.zones)
        parts << QStringLiteral("%1%2-%3").arg(zone.good ? 'I' : 'O').arg(zone.x0).arg(zone.x1);
    // This asks whether a fill end is present, not whether it is nonzero: a fill that ends at 0
    // still prints as F0, which the NaN row relies on. The marker and the zero line work the same
    // way.
    if (bar.fillEnd)
        parts << QStringLiteral("F%1").arg(*bar.fillEnd);
    if (bar.marker)
        parts << QStringLiteral("M%1").arg(*bar.marker);
    if (bar.zeroLine)
        parts << QStringLiteral("Z%1").arg(*bar.zeroLine);
    QStringList ticks;
    for (const AnalogTick& tick : bar.ticks) {
        const char a = tick.alignment == TickAlignment::Left ? 'L'
            : tick.alignment == TickAlignment::Right         ? 'R'
                                                             : 'C';
        ticks << tick.label + QLatin1Char(a);
    }
    parts << QStringLiteral("|") + ticks.join(QLatin1Char(' '));
    return parts.join(QLatin1Char(' '));
}

// The defaults give a mode 0 item, which the geometry rows show with a fill end; mode 1 gives a
// marker instead. Row 5 and column 10 matter only to tests that render the item, and those must
// ask for the bar's rectangle with the same two numbers.
AnalogItem analog(double min, double max, double minValid, double maxValid, double value,
                  int mode = 0, int row = 5, int col = 10)
{
    AnalogItem item;
    item.row = row;
    item.col = col;
    item.min = min;
    item.max = max;
    item.minValid = minValid;
    item.maxValid = maxValid;
    item.value = value;
    item.mode = mode;
    return item;
}

// Truncates the point to the pixel that contains it and drops alpha, so results compare with plain
// 0xRRGGBB values. The point has to lie inside the image.
QRgb rgbAt(const QImage& image, QPointF point)
{
    return image.pixel(int(point.x()), int(point.y())) & 0xFFFFFF;
}

// Counts exact matches only, so the blended pixels at antialiased edges are left out. The region
// is clipped to the image first, and an empty intersection gives 0.
int countColour(const QImage& image, const QRect& region, QRgb rgb)
{
    int n = 0;
    const QRect r = region & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (rgb & 0xFFFFFF) ? 1 : 0;
    }
    return n;
}

// Computed once, on first use, and shared by the tests. The origin is (0, 0), so its coordinates
// are also pixel positions in an image of kSize.
const FrameLayout& layout960()
{
    static const FrameLayout layout = computeFrameLayout(QRectF(QPointF(0, 0), QSizeF(kSize)));
    return layout;
}

} // namespace

// Qt Test runs the private slots in the order of declaration. A slot ending in _data is not a
// test: it fills the table for the slot of the same name, which then runs once per row.
class TestFrameRenderer : public QObject
{
    Q_OBJECT
private slots:
    void layoutFollowsTheLineHeightOfTheTarget();
    void tinyTargetKeepsALineHeightOfFour();
    void zoomedLayoutMovesAndScalesTheContentOnly();
    void inpaColorMapsTheSixteenColoursAndBlackOutside_data();
    void inpaColorMapsTheSixteenColoursAndBlackOutside();
    void fKeyAtFindsTheButtonUnderThePoint();
    void analogBarGeometry_data();
    void analogBarGeometry();
    void chromeAndPageBackgrounds();
    void analogZonesDrawInsideGreenAndOutsideRed();
    void digitalDotIsFilledOnlyWhenTrue();
    void titleBarNotes_data();
    void titleBarNotes();
    void keyButtonText_data();
    void keyButtonText();
    void pressedKeyIsDrawnSunken();
    void scrollArrowsDrawGreen();
    void userBoxFillsWithItsBackColour();
    void itemsOffThePageAndEmptyTextsLeaveTheGridWhite();
    void emptySizeGivesANullImage();
};

void TestFrameRenderer::layoutFollowsTheLineHeightOfTheTarget()
{
    const FrameLayout& l = layout960();
    // The divisors are the page measured in lines. Across, 82 characters of 0.72 lines make 59.04:
    // the 80 grid columns and one at each side. Down, 1.6 above the grid, 30 rows and 4.8 below
    // make 36.4.
    const double u = std::min(960 / 59.04, 620 / 36.4);
    const double c = 0.72 * u;
    QVERIFY(near(l.lineHeight, u));
    QVERIFY(near(l.charWidth, c));
    COMPARE_RECT(l.bounds, QRectF(0, 0, 960, 620));
    COMPARE_RECT(l.titleBar, QRectF(0, 0, 960, 1.4 * u));
    COMPARE_RECT(l.grid, QRectF(c, 1.6 * u, 80 * c, 30 * u));
    // The lower part hangs from the bottom edge: 1.3 lines of menu bar, 1.1 of labels, 2 of
    // buttons and 0.4 left free make 4.8. Here menuTop is about 541.95 while the grid ends at
    // about 513.82, so spare height collects between the two.
    const double menuTop = 620 - 4.8 * u;
    COMPARE_RECT(l.menuBar, QRectF(0, menuTop, 960, 1.3 * u));
    for (int i = 0; i < kKeyCount; ++i) {
        COMPARE_RECT(l.keyLabels[i], QRectF(96 * i, menuTop + 1.3 * u, 96, 1.1 * u));
        COMPARE_RECT(l.keyButtons[i], QRectF(96 * i + 2, menuTop + 2.4 * u, 92, 2 * u));
    }
    COMPARE_RECT(contentRect(l), QRectF(0, 1.4 * u, 960, menuTop - 1.4 * u));
}

void TestFrameRenderer::tinyTargetKeepsALineHeightOfFour()
{
    // The width would give 40 / 59.04, about 0.68, so the lower limit of 4 applies. The grid then
    // ends at 10 + 81 * 2.88 = 243.28, far beyond the target's right edge at 50. The offset (10,
    // 20) also shows that the layout follows the target's origin.
    const FrameLayout l = computeFrameLayout(QRectF(10, 20, 40, 30));
    QCOMPARE(l.lineHeight, 4.0);
    QVERIFY(near(l.charWidth, 2.88));
    // Overflowing rather than shrinking: the grid is wider than the target.
    QVERIFY(l.grid.right() > l.bounds.right());
    COMPARE_RECT(l.titleBar, QRectF(10, 20, 40, 5.6));
}

void TestFrameRenderer::zoomedLayoutMovesAndScalesTheContentOnly()
{
    const FrameLayout& l = layout960();
    const QPointF pan(30, 40);
    const FrameLayout z = zoomedLayout(l, 2.0, pan);
    const QRectF content = contentRect(l);
    // The pan is subtracted after scaling and is not scaled itself: with content starting at (0,
    // 22.76), the zoomed bounds start at (-30, -17.24) for either zoom factor.
    const QPointF origin = content.topLeft() - pan;
    QVERIFY(near(z.lineHeight, 2 * l.lineHeight));
    QVERIFY(near(z.charWidth, 2 * l.charWidth));
    COMPARE_RECT(z.bounds, QRectF(origin, content.size() * 2));
    COMPARE_RECT(z.grid,
                 QRectF(origin + (l.grid.topLeft() - content.topLeft()) * 2, l.grid.size() * 2));
    // Both bars shrink to zero height at the edges of the zoomed bounds, so they take no room from
    // the content.
    COMPARE_RECT(z.titleBar, QRectF(z.bounds.topLeft(), QSizeF(z.bounds.width(), 0)));
    COMPARE_RECT(z.menuBar, QRectF(z.bounds.bottomLeft(), QSizeF(z.bounds.width(), 0)));
    // The key row keeps its unzoomed rectangles, so a hit test on the keys gives the same answer
    // at any zoom.
    for (int i = 0; i < kKeyCount; ++i) {
        COMPARE_RECT(z.keyLabels[i], l.keyLabels[i]);
        COMPARE_RECT(z.keyButtons[i], l.keyButtons[i]);
    }
}

void TestFrameRenderer::inpaColorMapsTheSixteenColoursAndBlackOutside_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("colour");
    // The position in the table is the colour number. The user box test below depends on two
    // entries: 12 is #00ffff and 14 is #0000ff.
    const char* const table[] = { "#ffffff", "#000000", "#c0c0c0", "#808080", "#ff0000", "#800000",
                                  "#ff00ff", "#800080", "#ffff00", "#808000", "#00ff00", "#008000",
                                  "#00ffff", "#008080", "#0000ff", "#000080" };
    for (int n = 0; n < 16; ++n)
        QTest::addRow("%d", n) << n << QString::fromLatin1(table[n]);
    QTest::newRow("-1") << -1 << QStringLiteral("#000000");
    QTest::newRow("16") << 16 << QStringLiteral("#000000");
    QTest::newRow("large negative") << -1000 << QStringLiteral("#000000");
}

void TestFrameRenderer::inpaColorMapsTheSixteenColoursAndBlackOutside()
{
    QFETCH(int, number);
    QFETCH(QString, colour);
    const QColor c = inpaColor(number);
    QCOMPARE(c.name(), colour);
    // QColor::name() leaves alpha out, so opacity needs its own check.
    QCOMPARE(c.alpha(), 255);
}

void TestFrameRenderer::fKeyAtFindsTheButtonUnderThePoint()
{
    const FrameLayout& l = layout960();
    // The result is the zero-based position in the key row, and a key's label counts as well as
    // its button. Points on neither give -1, even on the menu bar directly above the labels.
    QCOMPARE(fKeyAt(l, l.keyButtons[2].center()), 2);
    QCOMPARE(fKeyAt(l, l.keyLabels[9].center()), 9);
    QCOMPARE(fKeyAt(l, l.grid.center()), -1);
    QCOMPARE(fKeyAt(l, l.menuBar.center()), -1);
    // Below the buttons, in the last 0.4 lines.
    QCOMPARE(fKeyAt(l, QPointF(l.keyButtons[2].center().x(), l.bounds.bottom() - 1)), -1);
}

void TestFrameRenderer::analogBarGeometry_data()
{
    QTest::addColumn<AnalogItem>("item");
    QTest::addColumn<double>("width");
    QTest::addColumn<QString>("geometry");
    QTest::newRow("valid range covers the scale")
        << analog(0, 100, 0, 100, 50) << 100.0 << "I0-100 F50 |0L 100R";
    QTest::newRow("valid range inside")
        << analog(0, 100, 25, 75, 40) << 100.0 << "O0-25 I25-75 O75-100 F40 |0L 25C 75C 100R";
    // Limits beyond the scale leave a single outside zone and get no ticks, so only the two ends
    // are labelled.
    QTest::newRow("valid range above the scale")
        << analog(0, 100, 150, 200, 40) << 100.0 << "O0-100 F40 |0L 100R";
    QTest::newRow("valid range below the scale")
        << analog(0, 100, -50, -10, 40) << 100.0 << "O0-100 F40 |0L 100R";
    // With minValid 60 above maxValid 40 no value is valid, so there is no inside zone. The bar is
    // split at minValid alone, yet both limits keep their ticks, minValid first.
    QTest::newRow("empty valid range")
        << analog(0, 100, 60, 40, 40) << 100.0 << "O0-60 O60-100 F40 |0L 60C 40C 100R";
    // A limit equal to the end of the scale adds neither an empty zone nor a second tick: 0
    // appears once, left aligned.
    QTest::newRow("minValid at min is one tick")
        << analog(0, 100, 0, 50, 40) << 100.0 << "I0-50 O50-100 F40 |0L 50C 100R";
    QTest::newRow("bar fill clamped to the scale")
        << analog(0, 100, 0, 100, 250) << 100.0 << "I0-100 F100 |0L 100R";
    // The value maps to (25 + 50) / 100 of the width, which is 75, and zero maps to 50.
    QTest::newRow("needle in range with zero line")
        << analog(-50, 50, -50, 50, 25, 1) << 100.0 << "I0-100 M75 Z50 |-50L 50R";
    // Unlike the fill, which is clamped, an out-of-range marker is left out altogether. The zero
    // line stays.
    QTest::newRow("needle out of range")
        << analog(-50, 50, -50, 50, 80, 1) << 100.0 << "I0-100 Z50 |-50L 50R";
    // Zero lies at the very start of this scale, and that does not count as crossing it, so no
    // zero line is expected.
    QTest::newRow("needle without zero in the scale")
        << analog(0, 50, 0, 50, 25, 1) << 100.0 << "I0-100 M50 |0L 50R";
    QTest::newRow("no span") << analog(10, 10, 0, 100, 10) << 100.0 << "invalid";
    QTest::newRow("negative span") << analog(10, 0, 0, 100, 5) << 100.0 << "invalid";
    QTest::newRow("no width") << analog(0, 100, 0, 100, 50) << 0.0 << "invalid";
    // NaN fails every ordering comparison, so a clamp can let it through. The expected F0 pins it
    // to the start of the bar.
    QTest::newRow("NaN value stays at the start")
        << analog(0, 100, 0, 100, std::nan("")) << 100.0 << "I0-100 F0 |0L 100R";
}

void TestFrameRenderer::analogBarGeometry()
{
    QFETCH(AnalogItem, item);
    QFETCH(double, width);
    QFETCH(QString, geometry);
    QCOMPARE(describe(computeAnalogBar(item, 0, width)), geometry);
}

void TestFrameRenderer::chromeAndPageBackgrounds()
{
    const QImage image = renderFrameImage(InpaFrame{}, kSize, {});
    QCOMPARE(image.size(), kSize);
    QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
    const FrameLayout& l = layout960();
    QCOMPARE(rgbAt(image, l.titleBar.center()), 0xD4D0C8u);
    QCOMPARE(rgbAt(image, l.menuBar.center()), 0xD4D0C8u);
    // An empty frame has no menu items, so the centre of the button shows its bare face rather
    // than a caption.
    QCOMPARE(rgbAt(image, l.keyButtons[4].center()), 0xD4D0C8u);
    QCOMPARE(rgbAt(image, l.grid.center()), 0xFFFFFFu);
}

void TestFrameRenderer::analogZonesDrawInsideGreenAndOutsideRed()
{
    InpaFrame frame;
    // The limits split the bar in half, with the outside zone on the left. The value 0 gives the
    // fill no length.
    frame.analogItems << analog(0, 100, 50, 100, 0);
    const QImage image = renderFrameImage(frame, kSize, {});
    const QRectF bar = analogBarRect(layout960(), 5, 10);
    // Computing the geometry from the same rectangle gives the zone borders in image coordinates,
    // so the samples land at a quarter and three quarters of the bar.
    const AnalogBarLayout geometry
        = computeAnalogBar(frame.analogItems[0], bar.left(), bar.width());
    QCOMPARE(geometry.zones.size(), 2);
    const double y = bar.center().y();
    QCOMPARE(rgbAt(image, QPointF((geometry.zones[0].x0 + geometry.zones[0].x1) / 2, y)),
             0xFF0000u);
    QCOMPARE(rgbAt(image, QPointF((geometry.zones[1].x0 + geometry.zones[1].x1) / 2, y)),
             0x00FF00u);
    // The outline is ink.
    QCOMPARE(rgbAt(image, QPointF(bar.left(), y)), 0x000000u);
}

void TestFrameRenderer::digitalDotIsFilledOnlyWhenTrue()
{
    InpaFrame frame;
    frame.digitalItems << OutputItem{ 4, 2, true, QStringLiteral("on"), QStringLiteral("off") }
                       << OutputItem{ 6, 2, false, QStringLiteral("on"), QStringLiteral("off") };
    const QImage image = renderFrameImage(frame, kSize, {});
    const FrameLayout& l = layout960();
    // The dot's centre lies 0.75 characters right of the item's column and half a line below the
    // top of its row. For row 4, column 2 that is about (43.9, 99.2).
    const auto centre = [&](int row) {
        return QPointF(l.grid.left() + 2 * l.charWidth + 0.75 * l.charWidth,
                       l.grid.top() + row * l.lineHeight + l.lineHeight / 2);
    };
    QCOMPARE(rgbAt(image, centre(4)), 0x000000u);
    QCOMPARE(rgbAt(image, centre(6)), 0xFFFFFFu);
}

void TestFrameRenderer::titleBarNotes_data()
{
    QTest::addColumn<bool>("halted");
    QTest::addColumn<bool>("selection");
    QTest::addColumn<bool>("viewMode");
    QTest::addColumn<bool>("haltNote");
    QTest::addColumn<bool>("selectionNote");
    QTest::newRow("halted") << true << false << false << true << false;
    QTest::newRow("halt wins over the selection") << true << true << false << true << false;
    QTest::newRow("selection") << false << true << false << false << true;
    QTest::newRow("no selection note in view mode") << false << true << true << false << false;
    QTest::newRow("neither") << false << false << false << false << false;
}

void TestFrameRenderer::titleBarNotes()
{
    QFETCH(bool, halted);
    QFETCH(bool, selection);
    QFETCH(bool, viewMode);
    QFETCH(bool, haltNote);
    QFETCH(bool, selectionNote);
    InpaFrame frame;
    frame.cyclicHalted = halted;
    // The reason is set in every row, halted or not, so the rows without a halt also show that a
    // reason alone draws no note.
    frame.haltReason = QStringLiteral("job error");
    frame.selectionActive = selection;
    frame.viewMode = viewMode;
    const QImage image = renderFrameImage(frame, kSize, {});
    const QRect title = layout960().titleBar.toAlignedRect();
    // The notes are recognised by their ink colour, not their wording, so some pixels of the text
    // must carry the pure colour.
    QCOMPARE(countColour(image, title, qRgb(176, 0, 0)) > 0, haltNote);
    QCOMPARE(countColour(image, title, qRgb(0, 0, 160)) > 0, selectionNote);
}

void TestFrameRenderer::keyButtonText_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<bool>("black");
    QTest::addColumn<bool>("grey");
    QTest::newRow("enabled item") << 3 << true << "Read" << false << true << false;
    QTest::newRow("disabled item") << 3 << false << "Read" << false << false << true;
    QTest::newRow("blank item text") << 3 << true << "   " << false << false << false;
    // Item 13 belongs to the same button as item 3, at index 2, and Shift chooses between them:
    // without it items up to 10 show, with it those from 11 on. The button stays blank rather than
    // falling back to the other set.
    QTest::newRow("shifted item without Shift") << 13 << true << "Read" << false << false << false;
    QTest::newRow("shifted item with Shift") << 13 << true << "Read" << true << true << false;
    QTest::newRow("plain item with Shift") << 3 << true << "Read" << true << false << false;
}

void TestFrameRenderer::keyButtonText()
{
    QFETCH(int, number);
    QFETCH(bool, enabled);
    QFETCH(QString, text);
    QFETCH(bool, shift);
    QFETCH(bool, black);
    QFETCH(bool, grey);
    InpaFrame frame;
    frame.menuItems << MenuItem{ number, text, enabled, false };
    const QImage image = renderFrameImage(frame, kSize, KeyBarState{ shift, -1 });
    // Inside the bevel and its inner shadow, only the caption draws.
    const QRect inside = layout960().keyButtons[2].toAlignedRect().adjusted(3, 3, -3, -3);
    // Exact matching keeps the two colours apart. Black text blended over the face 0xD4D0C8 keeps
    // unequal channels, for instance (127, 125, 120) at 60 percent, so its soft edges are not
    // taken for the grey 0x808080.
    QCOMPARE(countColour(image, inside, 0x000000) > 0, black);
    QCOMPARE(countColour(image, inside, 0x808080) > 0, grey);
}

void TestFrameRenderer::pressedKeyIsDrawnSunken()
{
    const QRectF button = layout960().keyButtons[1];
    // The button starts at about y 580.98, which rgbAt truncates to pixel row 580. That row holds
    // the outer line of the bevel, light when the key is up and dark when it is the pressed one.
    const QPointF topEdge(button.center().x(), button.top());
    QCOMPARE(rgbAt(renderFrameImage(InpaFrame{}, kSize, KeyBarState{ false, -1 }), topEdge),
             0xFFFFFFu);
    QCOMPARE(rgbAt(renderFrameImage(InpaFrame{}, kSize, KeyBarState{ false, 1 }), topEdge),
             0x404040u);
}

void TestFrameRenderer::scrollArrowsDrawGreen()
{
    const FrameLayout& l = layout960();
    // The arrows are s high and s / 3 measures to a triangle's centroid: two thirds down from the
    // top for the one pointing up, one third for the one pointing down. Sampling there stays clear
    // of the slanted edges.
    const double s = 0.7 * l.lineHeight;
    const double y0 = l.menuBar.top() - 1.3 * s;
    const double x = l.grid.right() - 1.2 * s;
    const QPointF upCentre(x - 1.1 * s, y0 + 2 * s / 3);
    const QPointF downCentre(x, y0 + s / 3);

    InpaFrame frame;
    // Two lines are hidden above, and 2 + 5 is less than 20, so there is more below too. At offset
    // 15 the sum reaches 20 and the lower arrow goes.
    frame.scrollOffset = 2;
    frame.visibleLines = 5;
    frame.lineCount = 20;
    QImage image = renderFrameImage(frame, kSize, {});
    QCOMPARE(rgbAt(image, upCentre), 0x00A000u);
    QCOMPARE(rgbAt(image, downCentre), 0x00A000u);

    frame.scrollOffset = 15; // the last page: nothing below
    image = renderFrameImage(frame, kSize, {});
    QCOMPARE(rgbAt(image, upCentre), 0x00A000u);
    QCOMPARE(rgbAt(image, downCentre), 0xFFFFFFu);

    frame.viewMode = true; // the view's own scroll counts now
    frame.viewLines = QStringList(40, QStringLiteral("x"));
    // scrollOffset is still 15, so a renderer that read it here would draw the up arrow. The 40
    // view lines exceed the 30 grid rows, which leaves something below.
    frame.viewScroll = 0;
    image = renderFrameImage(frame, kSize, {});
    QCOMPARE(rgbAt(image, upCentre), 0xFFFFFFu);
    QCOMPARE(rgbAt(image, downCentre), 0x00A000u);
}

void TestFrameRenderer::userBoxFillsWithItsBackColour()
{
    InpaFrame frame;
    UserBox lower;
    lower.number = 2;
    // This box covers columns 10 to 29 and the copy below covers 20 to 39, both in rows 10 to 15.
    // Column 15 therefore shows the lower box alone and column 25 the overlap.
    lower.row = 10;
    lower.col = 10;
    lower.height = 6;
    lower.width = 20;
    lower.back = 14;
    lower.title = QStringLiteral("Box");
    UserBox higher = lower;
    higher.number = 9;
    higher.col = 20;
    higher.back = 12;
    higher.title.clear();
    frame.userBoxes << lower << higher;
    const QImage image = renderFrameImage(frame, kSize, {});
    const FrameLayout& l = layout960();
    const double y = l.grid.top() + 13 * l.lineHeight;
    QCOMPARE(rgbAt(image, QPointF(l.grid.left() + 15 * l.charWidth, y)), 0x0000FFu);
    // The higher box is drawn over the lower one.
    QCOMPARE(rgbAt(image, QPointF(l.grid.left() + 25 * l.charWidth, y)), 0x00FFFFu);
    // Box 2 with a title has a heavy frame in its fore colour.
    QCOMPARE(rgbAt(image, QPointF(l.grid.left() + 10 * l.charWidth + 1, y)), 0x000000u);
}

void TestFrameRenderer::itemsOffThePageAndEmptyTextsLeaveTheGridWhite()
{
    InpaFrame frame;
    // The grid has rows 0 to 29, so 30 and -1 are the first rows beyond its two ends. The third
    // item lies on the page but has no text.
    frame.textItems << TextItem{ 30, 0, QStringLiteral("XXXX"), 4, 4, 0, 0 }
                    << TextItem{ -1, 0, QStringLiteral("XXXX"), 4, 4, 0, 0 }
                    << TextItem{ 3, 0, QString(), 4, 4, 0, 0 };
    frame.hexLines << HexLine{ 30, 0, QStringLiteral("00 11") };
    // The valid range lies above the scale, so this bar would be entirely red if it were drawn.
    // That makes the red count a test for it.
    frame.analogItems << analog(0, 100, 200, 300, 50, 0, 30, 0);
    frame.digitalItems << OutputItem{ 31, 0, true, QStringLiteral("on"), QString() };
    const QImage image = renderFrameImage(frame, kSize, {});
    // The content area reaches about 28 pixels below the grid, enough for a row 30 to show up if
    // it were drawn. Black is counted only here because the bars around it may use it.
    const QRect content = contentRect(layout960()).toAlignedRect();
    QCOMPARE(countColour(image, image.rect(), 0xFF0000), 0);
    QCOMPARE(countColour(image, content, 0x000000), 0);
}

void TestFrameRenderer::emptySizeGivesANullImage()
{
    // One zero dimension is enough; the height is still positive.
    QVERIFY(renderFrameImage(InpaFrame{}, QSize(0, 100), {}).isNull());
}

// Starts a GUI application, which drawing text into a QImage needs for its fonts.
QTEST_MAIN(TestFrameRenderer)
#include "tst_framerenderer.moc"
