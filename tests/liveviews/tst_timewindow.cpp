/*
 * Checks how TimeWindow changes its from and to values under zoom, drag, pan and follow. The
 * table-driven test puts a fresh window on 0 to 30, applies the operation its row names and
 * compares both ends; the other tests cover refused ranges and the page jump.
 */
#include "liveviews/timewindow.h"

#include <QTest>

class TestTimeWindow : public QObject
{
    Q_OBJECT
private slots:
    void movesAndZoomsTheRange_data();
    void movesAndZoomsTheRange();
    void rangeNeedsAPositiveSpan();
    void followJumpsAWholePage();
};

namespace {
enum class Op { ZoomIn, ZoomOut, ZoomInLeft, ZoomInPastRight, Drag, DragNoWidth, Pan };
}
Q_DECLARE_METATYPE(Op)

void TestTimeWindow::movesAndZoomsTheRange_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    // Zooming in cuts the span by a third, 30 to 20; zooming out stretches it by half, 30 to 45.
    // The anchor is a fraction of the span whose time stays put: at 0.5 that is 15, which gives 5
    // to 25.
    QTest::newRow("zoom in about the centre") << Op::ZoomIn << 5.0 << 25.0;
    QTest::newRow("zoom out about the centre") << Op::ZoomOut << -7.5 << 37.5;
    QTest::newRow("zoom in at the left edge") << Op::ZoomInLeft << 0.0 << 20.0;
    QTest::newRow("anchor clamped to the right edge") << Op::ZoomInPastRight << 10.0 << 30.0;
    QTest::newRow("drag right shows earlier times") << Op::Drag << -3.0 << 27.0;
    QTest::newRow("drag over no width") << Op::DragNoWidth << 0.0 << 30.0;
    QTest::newRow("pan") << Op::Pan << 2.5 << 32.5;
}

void TestTimeWindow::movesAndZoomsTheRange()
{
    QFETCH(Op, op);
    QFETCH(double, from);
    QFETCH(double, to);
    TimeWindow w;
    QVERIFY(w.setRange(0, 30));
    switch (op) {
    case Op::ZoomIn:
        w.zoom(true, 0.5);
        break;
    case Op::ZoomOut:
        w.zoom(false, 0.5);
        break;
    case Op::ZoomInLeft:
        w.zoom(true, 0.0);
        break;
    case Op::ZoomInPastRight:
        w.zoom(true, 7.0);
        break;
    case Op::Drag:
        // 100 of 1000 pixels are a tenth of 30, hence -3 to 27; adding both steps up would give
        // 150 pixels and -4.5.
        w.beginDrag();
        w.dragBy(50, 1000);
        w.dragBy(100, 1000); // measured from where the drag began, not from the last step
        break;
    case Op::DragNoWidth:
        w.beginDrag();
        w.dragBy(100, 0);
        break;
    case Op::Pan:
        w.pan(2.5);
        break;
    }
    QCOMPARE(w.from, from);
    QCOMPARE(w.to, to);
}

void TestTimeWindow::rangeNeedsAPositiveSpan()
{
    TimeWindow w;
    QVERIFY(w.setRange(0, 30));
    // A refused range must leave the accepted one untouched, which the two comparisons below
    // check.
    QVERIFY(!w.setRange(0, 1e-10));
    QVERIFY(!w.setRange(6, 5));
    QCOMPARE(w.from, 0.0);
    QCOMPARE(w.to, 30.0);
    QVERIFY(w.setRange(0, 30));

    // A collapsed window cannot be zoomed out of nothing.
    TimeWindow empty;
    empty.zoom(false, 0.5);
    QCOMPARE(empty.from, 0.0);
    QCOMPARE(empty.to, 0.0);
}

void TestTimeWindow::followJumpsAWholePage()
{
    TimeWindow w;
    QVERIFY(w.setRange(0, 30));
    QVERIFY(!w.followTo(31)); // follow is off
    w.setFollow(true);
    QVERIFY(!w.followTo(29));
    QCOMPARE(w.to, 30.0);
    // The new page begins at the followed time and keeps the span, so it is 31 to 61, not 30 to
    // 60.
    QVERIFY(w.followTo(31));
    QCOMPARE(w.from, 31.0);
    QCOMPARE(w.to, 61.0);
}

QTEST_APPLESS_MAIN(TestTimeWindow)
#include "tst_timewindow.moc"
