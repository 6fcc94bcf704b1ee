/*
 * Checks a scroll bar in both directions: a Range becomes a thumb rectangle, and a drag of that
 * thumb becomes a new Range. Each test builds its own bar and gives it a range, and where the
 * thumb matters a geometry too, before it is pressed or painted. The _data functions supply rows
 * to the test of the same name. Painting goes through a QNanoPainter onto a QImage, so colours are
 * read back as pixels and labels from the painter's text log.
 */
#include "liveviews/qnanopainter.h"
#include "liveviews/qnanoscrollbar.h"

#include "support/logcollector.h"

#include <QImage>
#include <QTest>

using Range = QNanoScrollBar::Range;

// QTest keeps column values in QVariant, so addColumn<Range> and QFETCH need this. It has to stand
// at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(QNanoScrollBar::Range)

namespace {

// qFuzzyCompare works relative to its operands, so 0 against 1e-15 would count as different.
// Adding 1 to both sides moves the zeros used here away from that case.
bool sameRange(const Range& a, const Range& b)
{
    return qFuzzyCompare(a.min + 1, b.min + 1) && qFuzzyCompare(a.max + 1, b.max + 1)
        && qFuzzyCompare(a.viewStart + 1, b.viewStart + 1)
        && qFuzzyCompare(a.viewEnd + 1, b.viewEnd + 1);
}

// Gives min, max, viewStart and viewEnd in that order, such as "0 100 45 55", for the failure
// messages of the drag test.
QByteArray describe(const Range& r)
{
    return QByteArray::number(r.min) + " " + QByteArray::number(r.max) + " "
        + QByteArray::number(r.viewStart) + " " + QByteArray::number(r.viewEnd);
}

} // namespace

class TestQNanoScrollBar : public QObject
{
    Q_OBJECT
private slots:
    void thumbFollowsTheVisibleWindow_data();
    void thumbFollowsTheVisibleWindow();
    void dragMovesTheWindowAndPinsItToTheEnds();
    void dragWithoutTravelLeavesTheRange();
    void invalidRangeIsRefusedWithAWarning_data();
    void invalidRangeIsRefusedWithAWarning();
    void hidingEndsADragAndHidesTheThumb();
    void paintsTrackThumbAndLabels();
    void verticalBarLabelsSitBesideIt();
};

void TestQNanoScrollBar::thumbFollowsTheVisibleWindow_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<Range>("range");
    QTest::addColumn<QRectF>("thumb");
    const QRect wide(0, 0, 1000, 20);
    // The thumb is inset by 2 px on both long sides, so a 20 px bar has a 16 px thumb.
    QTest::newRow("window covers the extent")
        << 0 << wide << Range{ 0, 100, 0, 100 } << QRectF(0, 2, 1000, 16);
    // The window's share is 1/1000 of 1000 px, which is 1 px, so the 20 px minimum applies. The
    // start still follows the value: 500/1000 × 1000 = 500.
    QTest::newRow("0.1 % window keeps 20 px")
        << 0 << wide << Range{ 0, 1000, 500, 501 } << QRectF(500, 2, 20, 16);
    // Placed by value, the thumb would start at 999.5 and run past the end, so it is pulled back
    // to 1000 − 20 = 980.
    QTest::newRow("minimum thumb at the end stays inside")
        << 0 << wide << Range{ 0, 1000, 999.5, 1000 } << QRectF(980, 2, 20, 16);
    // The bar's own position is added: 5 + 200 × 5/10 = 105, and 50 + 2 = 52.
    QTest::newRow("offset track") << 0 << QRect(5, 50, 200, 20) << Range{ 0, 10, 5, 10 }
                                  << QRectF(105, 52, 100, 16);
    QTest::newRow("vertical") << 1 << QRect(0, 0, 20, 400) << Range{ 0, 100, 25, 50 }
                              << QRectF(2, 100, 16, 100);
}

void TestQNanoScrollBar::thumbFollowsTheVisibleWindow()
{
    QFETCH(int, orientation);
    QFETCH(QRect, geometry);
    QFETCH(Range, range);
    QFETCH(QRectF, thumb);
    QNanoScrollBar bar;
    bar.setOrientation(orientation);
    bar.setGeometry(geometry.x(), geometry.y(), geometry.width(), geometry.height());
    bar.setRange(range);
    QCOMPARE(bar.thumbRect(), thumb);
    QVERIFY(bar.hitThumb(thumb.center()));
    // One pixel up and left of the corner is already outside, so the hit area has no margin there.
    QVERIFY(!bar.hitThumb(thumb.topLeft() - QPointF(1, 1)));
}

void TestQNanoScrollBar::dragMovesTheWindowAndPinsItToTheEnds()
{
    QNanoScrollBar bar;
    bar.setGeometry(0, 0, 1000, 20);
    // The thumb covers 400 to 500 px, and its 100 px leave 900 px of travel.
    bar.setRange({ 0, 100, 40, 50 });
    QList<Range> reported;
    bar.setRangeChangedCallback([&](const Range& r) { reported.append(r); });

    QVERIFY(bar.hitThumb({ 450, 10 }));
    bar.beginDrag({ 450, 10 }); // 50 px into the 100 px thumb
    QVERIFY(bar.isDragging());

    struct Step
    {
        double x;
        Range expected;
    };
    const Step steps[] = {
        { 500, { 0, 100, 45, 55 } }, // travel 900 px for 90 units
        { 2000, { 0, 100, 90, 100 } }, // beyond the right end
        { -500, { 0, 100, 0, 10 } }, // beyond the left end
    };
    // The steps belong to one drag, so each one starts where the last left the range. At 500 the
    // pointer is 50 px from the press: 50 × 90/900 = 5 units, so 40 becomes 45. Past an end the
    // window stops there and keeps its width of 10.
    for (const Step& step : steps) {
        const Range got = bar.dragTo({ step.x, 10 });
        QVERIFY2(sameRange(got, step.expected), describe(got));
        QVERIFY2(sameRange(bar.range(), step.expected), describe(bar.range()));
    }
    // One report for each dragTo. The setRange call above came before the callback was set, so it
    // is not counted.
    QCOMPARE(reported.size(), 3);
    QVERIFY(sameRange(reported.last(), { 0, 100, 0, 10 }));

    bar.endDrag();
    QVERIFY(!bar.isDragging());
    // Without a drag in progress, dragTo returns the standing range and reports nothing.
    QVERIFY(sameRange(bar.dragTo({ 800, 10 }), { 0, 100, 0, 10 }));
    QCOMPARE(reported.size(), 3);
}

void TestQNanoScrollBar::dragWithoutTravelLeavesTheRange()
{
    QNanoScrollBar bar;
    // Track and thumb are both 20 px, so travel is 0 and pixels cannot be converted to units by
    // dividing by it.
    bar.setGeometry(0, 0, 20, 20); // no longer than the minimum thumb
    bar.setRange({ 0, 100, 10, 20 });
    bool called = false;
    bar.setRangeChangedCallback([&](const Range&) { called = true; });
    bar.beginDrag({ 10, 10 });
    QVERIFY(sameRange(bar.dragTo({ 15, 10 }), { 0, 100, 10, 20 }));
    QVERIFY(!called);
}

void TestQNanoScrollBar::invalidRangeIsRefusedWithAWarning_data()
{
    // Each row breaks just one of two rules, max above min or viewEnd above viewStart, so neither
    // check can hide behind the other.
    QTest::addColumn<Range>("range");
    QTest::newRow("max equals min") << Range{ 5, 5, 0, 1 };
    QTest::newRow("empty view") << Range{ 0, 100, 7, 7 };
    QTest::newRow("reversed view") << Range{ 0, 100, 8, 7 };
    QTest::newRow("reversed extent") << Range{ 100, 0, 0, 1 };
}

void TestQNanoScrollBar::invalidRangeIsRefusedWithAWarning()
{
    QFETCH(Range, range);
    testsupport::LogCollector log;
    QNanoScrollBar bar;
    // A valid range comes first, so that a refusal shows as this range still standing. The count
    // of 1 below also means that this call logs no such warning.
    bar.setRange({ 0, 60, 10, 40 });
    bar.setRange(range);
    QVERIFY(sameRange(bar.range(), { 0, 60, 10, 40 }));
    QCOMPARE(log.count(QStringLiteral("QNanoScrollBar: Invalid range provided"),
                       log4cplus::WARN_LOG_LEVEL),
             1);
}

void TestQNanoScrollBar::hidingEndsADragAndHidesTheThumb()
{
    QNanoScrollBar bar;
    bar.setGeometry(0, 0, 1000, 20);
    bar.setRange({ 0, 100, 0, 10 });
    bar.beginDrag({ 50, 10 });
    bar.setVisible(false);
    QVERIFY(!bar.isDragging());
    QVERIFY(!bar.hitThumb({ 50, 10 }));
    // A press where the thumb would be must not start a drag while the bar is hidden.
    bar.beginDrag({ 50, 10 });
    QVERIFY(!bar.isDragging());

    QImage image(100, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QNanoPainter painter(&image);
    painter.beginFrame(100, 40);
    bar.paint(&painter);
    painter.endFrame();
    // The thumb would cover x 0 to 100 here, so a black pixel shows that neither track nor thumb
    // was drawn.
    QCOMPARE(image.pixel(50, 10), qRgb(0, 0, 0));
}

void TestQNanoScrollBar::paintsTrackThumbAndLabels()
{
    QImage image(400, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QNanoScrollBar bar;
    bar.setGeometry(0, 10, 400, 20);
    // The thumb spans 30/120 to 60/120 of 400 px, which is 100 to 200.
    bar.setRange({ 0, 120, 30, 60 });
    bar.setLabelFormatter(formatPlotTime);

    QNanoPainter painter(&image);
    QList<QNanoPainter::DrawnText> texts;
    painter.setTextLog(&texts);
    painter.beginFrame(400, 40);
    bar.paint(&painter);
    painter.endFrame();

    // The log keeps drawing order: minimum, maximum, then the visible window. The end labels sit 5
    // px in from the bar's ends.
    QCOMPARE(texts.size(), 3);
    QCOMPARE(texts[0].text, QStringLiteral(" 0:00"));
    QCOMPARE(texts[0].position, QPointF(5, 20));
    QCOMPARE(texts[1].text, QStringLiteral(" 2:00"));
    QCOMPARE(texts[1].position, QPointF(395, 20));
    QCOMPARE(texts[2].text, QStringLiteral(" 0:30 -  1:00"));
    QCOMPARE(texts[2].position, QPointF(150, 20)); // the thumb's centre

    // Track in its own colour, the thumb's translucent blue over it.
    const QColor track = image.pixelColor(250, 12);
    QCOMPARE(track, QColor(40, 40, 40));
    // Just inside the thumb's top left corner at (100, 12), away from the label centred at 150.
    const QColor thumb = image.pixelColor(103, 13);
    // The track is grey, with red equal to blue, so a gap between them can only come from the
    // thumb.
    QVERIFY2(thumb.blue() > thumb.red() + 60, qPrintable(thumb.name()));
    // Above the bar, which starts at y = 10, nothing may be drawn.
    QCOMPARE(image.pixelColor(50, 5), QColor(Qt::black));

    // While dragging the thumb takes the pressed colour.
    bar.beginDrag({ 150, 20 });
    painter.setTextLog(nullptr);
    painter.beginFrame(400, 40);
    bar.paint(&painter);
    painter.endFrame();
    const QColor pressed = image.pixelColor(103, 13);
    QVERIFY2(pressed.blue() > thumb.blue(), qPrintable(pressed.name()));
}

void TestQNanoScrollBar::verticalBarLabelsSitBesideIt()
{
    QImage image(100, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QNanoScrollBar bar;
    bar.setOrientation(1);
    bar.setGeometry(10, 20, 20, 200);
    bar.setRange({ 0, 10, 2, 4 });
    bar.setLabelFormatter({}); // the default formatter again
    QNanoPainter painter(&image);
    QList<QNanoPainter::DrawnText> texts;
    painter.setTextLog(&texts);
    painter.beginFrame(100, 300);
    bar.paint(&painter);
    painter.endFrame();
    // The upright bar logs the two end labels and none for the window. Their x is 10 + 20 + 5 =
    // 35, just right of the bar, and their y stays within its span of 20 to 220.
    QCOMPARE(texts.size(), 2);
    QCOMPARE(texts[0].text, QStringLiteral("0.0"));
    QCOMPARE(texts[0].position, QPointF(35, 32));
    QCOMPARE(texts[1].text, QStringLiteral("10.0"));
    QCOMPARE(texts[1].position, QPointF(35, 215));
}

QTEST_MAIN(TestQNanoScrollBar)
#include "tst_qnanoscrollbar.moc"
