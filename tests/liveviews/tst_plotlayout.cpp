/*
 * Checks the geometry of the plot window: where the plot, its axes, the status box and the scroll
 * bar go, how rectangles become GL viewports, and how a plot is cut into strip bands. The
 * functions under test compute from their arguments alone, so the tests need no window. Expected
 * values are whole rectangles worked out for a 1000 by 600 window, with separate cases for windows
 * and bands too small for their contents.
 */
#include "liveviews/plotlayout.h"
#include "liveviews/stripbands.h"

#include <QTest>

// Makes the struct known to QVariant, which QTest needs to keep it in a data column.
Q_DECLARE_METATYPE(PlotMargins)

class TestPlotLayout : public QObject
{
    Q_OBJECT
private slots:
    void rectanglesFollowMarginsAndSwitches_data();
    void rectanglesFollowMarginsAndSwitches();
    void tinyWindowsKeepPositiveSizes();
    void viewportEdgesAreRoundedSoNeighboursMeet();
    void bandsShareTheHeightAndTheLastTakesTheRest_data();
    void bandsShareTheHeightAndTheLastTakesTheRest();
};

void TestPlotLayout::rectanglesFollowMarginsAndSwitches_data()
{
    QTest::addColumn<PlotMargins>("margins");
    QTest::addColumn<bool>("scrollBar");
    QTest::addColumn<bool>("timeAxis");
    QTest::addColumn<QRect>("plot");
    QTest::addColumn<QRect>("status");
    QTest::addColumn<QRect>("valueColumn");
    QTest::addColumn<QRect>("timeAxisRect");
    const PlotMargins strip;
    const PlotMargins unified{ 70, 80, 10, 30, 25 };
    // The value column takes 80 of the 1000 pixels and leaves 920. The time axis (30) and the
    // scroll bar (25) leave 600 - 55 = 545 in height. The status box ends at the plot's right
    // edge, 770 + 150 = 920.
    QTest::newRow("strip") << strip << true << true << QRect(0, 0, 920, 545)
                           << QRect(770, 0, 150, 20) << QRect(920, 0, 80, 545)
                           << QRect(70, 545, 850, 30);
    // The 25 pixels of the scroll bar go to the plot, and the time axis moves down by as much.
    QTest::newRow("strip without scroll bar")
        << strip << false << true << QRect(0, 0, 920, 570) << QRect(770, 0, 150, 20)
        << QRect(920, 0, 80, 570) << QRect(70, 570, 850, 30);
    // Here the left axis and the top margin lie outside the plot: 1000 - 70 - 80 = 850 wide and
    // 600 - 10 - 30 - 25 = 535 high. The value column still starts at the top of the window.
    QTest::newRow("unified") << unified << true << true << QRect(70, 10, 850, 535)
                             << QRect(770, 10, 150, 20) << QRect(920, 0, 80, 535)
                             << QRect(140, 545, 780, 30);
    // A hidden time axis keeps its place and width but has no height; its 30 pixels go to the
    // plot.
    QTest::newRow("unified without time axis")
        << unified << true << false << QRect(70, 10, 850, 565) << QRect(770, 10, 150, 20)
        << QRect(920, 0, 80, 565) << QRect(140, 575, 780, 0);
}

void TestPlotLayout::rectanglesFollowMarginsAndSwitches()
{
    QFETCH(PlotMargins, margins);
    QFETCH(bool, scrollBar);
    QFETCH(bool, timeAxis);
    const PlotLayout layout
        = PlotLayout::compute(margins, QSize(1000, 600), scrollBar, timeAxis, true);
    QCOMPARE(layout.axisWidth, 70);
    QTEST(layout.plot, "plot");
    QTEST(layout.status, "status");
    QTEST(layout.valueColumn, "valueColumn");
    QTEST(layout.timeAxis, "timeAxisRect");
    // The scroll bar's rectangle is the same in each row, even when the bar is switched off.
    QCOMPARE(layout.scrollBar, QRect(5, 575, 990, 20));
}

void TestPlotLayout::tinyWindowsKeepPositiveSizes()
{
    // 50 - 80 and 40 - 30 - 25 are both negative, so the plot is held at one pixel each way. The
    // last argument is false here, which makes the axis width 0.
    const PlotLayout layout = PlotLayout::compute(PlotMargins(), QSize(50, 40), true, true, false);
    QCOMPARE(layout.axisWidth, 0);
    QCOMPARE(layout.plot, QRect(0, 0, 1, 1));
    QCOMPARE(layout.scrollBar, QRect(5, 15, 40, 20));
    QCOMPARE(layout.timeAxis.width(), 1);
    const PlotLayout empty = PlotLayout::compute(PlotMargins(), QSize(0, 0), true, true, true);
    QVERIFY(empty.plot.width() >= 1 && empty.plot.height() >= 1);
    QVERIFY(empty.scrollBar.width() >= 1 && empty.timeAxis.width() >= 1);
}

void TestPlotLayout::viewportEdgesAreRoundedSoNeighboursMeet()
{
    // At 1.5 device pixels per pixel a band of 181 starting at 181 is 271.5 device pixels high:
    // rounding the size instead of the edges would leave a gap or an overlap.
    const QRect upper = PlotLayout::glViewport(QRect(70, 0, 850, 181), 600, 1.5);
    const QRect lower = PlotLayout::glViewport(QRect(70, 181, 850, 181), 600, 1.5);
    QCOMPARE(upper, QRect(105, 629, 1275, 271));
    QCOMPARE(lower.y() + lower.height(), upper.y());
    QCOMPARE(PlotLayout::glViewport(QRect(0, 0, 100, 50), 200, 1.0), QRect(0, 150, 100, 50));
}

void TestPlotLayout::bandsShareTheHeightAndTheLastTakesTheRest_data()
{
    QTest::addColumn<int>("plotHeight");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("heights");
    QTest::addColumn<bool>("lastInnerEmpty");
    // 545 / 3 is 181, and the last band gets the remaining 545 - 362 = 183, so no pixel row stays
    // uncovered.
    QTest::newRow("three of 545") << 545 << 3 << QList<int>{ 181, 181, 183 } << false;
    QTest::newRow("one") << 100 << 1 << QList<int>{ 100 } << false;
    // The inner area is 4 pixels lower than its band, so a band of 3 leaves a height of -1, which
    // counts as empty.
    QTest::newRow("lower than the lines") << 5 << 3 << QList<int>{ 1, 1, 3 } << true;
}

void TestPlotLayout::bandsShareTheHeightAndTheLastTakesTheRest()
{
    QFETCH(int, plotHeight);
    QFETCH(int, count);
    QFETCH(QList<int>, heights);
    QFETCH(bool, lastInnerEmpty);
    const QList<StripBand> bands = layoutStripBands(QRect(0, 10, 920, plotHeight), 70, 4, count);
    QCOMPARE(bands.size(), qsizetype(count));
    // The running y follows the bands from the plot's top at 10, so a gap or an overlap between
    // two of them would fail here.
    int y = 10;
    for (int i = 0; i < count; ++i) {
        const StripBand& b = bands[i];
        QCOMPARE(b.lineIndex, 4 + i);
        QCOMPARE(b.band, QRect(0, y, 920, heights[i]));
        QCOMPARE(b.axis, QRect(0, y, 70, heights[i]));
        QCOMPARE(b.plot, QRect(70, y, 850, heights[i]));
        QCOMPARE(b.inner.y(), y + 2);
        QCOMPARE(b.inner.height(), heights[i] - 4);
        y += heights[i];
    }
    QCOMPARE(bands.last().inner.isEmpty(), lastInnerEmpty);
    QVERIFY(layoutStripBands(QRect(0, 0, 10, 10), 0, 0, 0).isEmpty());
}

QTEST_MAIN(TestPlotLayout)
#include "tst_plotlayout.moc"
