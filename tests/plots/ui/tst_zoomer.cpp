/*
 * Checks a zoomer that keeps a stack of rectangles for one pair of plot axes, with the base at
 * index 0. The first test calls the zoomer directly and compares the axis ranges and the stack.
 * The second sends a pixel rectangle through the plot's selection signal to two zoomers on the
 * same plot, of which only the enabled one may react.
 */
#include "plots/ui/zoomer.h"

#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <qcustomplot.h>

namespace {

// The lower ends form the top-left corner, so top() is the smaller y value although the plot draws
// it at the bottom.
QRectF ranges(QCPAxis* x, QCPAxis* y)
{
    return QRectF(QPointF(x->range().lower, y->range().lower),
                  QPointF(x->range().upper, y->range().upper));
}

// Emits the signal that QCustomPlot sends at the end of a drag, so no mouse movement has to be
// simulated.
void dragRect(QCustomPlot& plot, const QRect& pixels)
{
    QMouseEvent release(QEvent::MouseButtonRelease, pixels.bottomRight(),
                        plot.mapToGlobal(pixels.bottomRight()), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    emit plot.selectionRect()->accepted(pixels, &release);
}

} // namespace

class TestZoomer : public QObject
{
    Q_OBJECT

private slots:
    void stackGoesBackToTheBaseAndDropsEntriesAboveANewZoom();
    void draggedRectangleZoomsOnlyTheEnabledZoomersAxes();
};

void TestZoomer::stackGoesBackToTheBaseAndDropsEntriesAboveANewZoom()
{
    QCustomPlot plot;
    plot.xAxis->setRange(0, 100);
    plot.yAxis->setRange(-10, 10);
    Zoomer zoomer(plot.xAxis, plot.yAxis, &plot);
    QCOMPARE(zoomer.rubberBandPen().color(), QColor(Qt::green));
    QCOMPARE(zoomer.trackerPen().color(), QColor(Qt::white));
    QVERIFY(zoomer.atBase());

    zoomer.zoom(QRectF(QPointF(60, 5), QPointF(10, -5))); // corners in any order
    QCOMPARE(ranges(plot.xAxis, plot.yAxis), QRectF(QPointF(10, -5), QPointF(60, 5)));
    // Base, first zoom, second zoom: the current index is now 2.
    zoomer.zoom(QRectF(QPointF(20, 0), QPointF(30, 1)));
    QCOMPARE(zoomer.zoomRectIndex(), 2);

    zoomer.zoom(QRectF(20, 0, 0, 1)); // no width: ignored
    QCOMPARE(zoomer.zoomRectIndex(), 2);

    // Five steps back from index 2 would be -3; the index stops at 0 and the starting ranges
    // return.
    zoomer.zoomBy(-5); // clamped at the base
    QVERIFY(zoomer.atBase());
    QCOMPARE(ranges(plot.xAxis, plot.yAxis), QRectF(QPointF(0, -10), QPointF(100, 10)));

    // Moving back kept the upper entries, so one step forward reaches the first zoom again. A new
    // zoom from there replaces what lay above it: base, first, new.
    zoomer.zoomBy(1);
    zoomer.zoom(QRectF(QPointF(40, 1), QPointF(50, 2)));
    QCOMPARE(zoomer.zoomStack().size(), 3); // the old second zoom is gone
    QCOMPARE(zoomer.zoomRect(), QRectF(QPointF(40, 1), QPointF(50, 2)));

    // A range set on the axis itself bypasses the stack. setZoomBase then takes the current ranges
    // as the only entry.
    plot.xAxis->setRange(500, 600);
    zoomer.setZoomBase();
    QCOMPARE(zoomer.zoomStack().size(), 1);
    QCOMPARE(zoomer.zoomBase().left(), 500.0);
}

void TestZoomer::draggedRectangleZoomsOnlyTheEnabledZoomersAxes()
{
    QCustomPlot plot;
    plot.resize(400, 300);
    plot.xAxis->setRange(0, 100);
    plot.yAxis->setRange(0, 100);
    plot.xAxis2->setRange(0, 1);
    plot.yAxis2->setRange(0, 1);
    // Lays out the axis rectangles; until then coordToPixel has no proper pixel positions to work
    // with.
    plot.replot();
    Zoomer bottomLeft(plot.xAxis, plot.yAxis, &plot);
    Zoomer topRight(plot.xAxis2, plot.yAxis2, &plot);
    topRight.setEnabled(false);
    QSignalSpy zoomedSpy(&bottomLeft, &Zoomer::zoomed);

    // Pixel rows grow downwards, so y = 70 gives the top corner and y = 30 the bottom one.
    const QRect pixels(
        QPoint(int(plot.xAxis->coordToPixel(20)), int(plot.yAxis->coordToPixel(70))),
        QPoint(int(plot.xAxis->coordToPixel(40)), int(plot.yAxis->coordToPixel(30))));
    dragRect(plot, pixels);
    QCOMPARE(zoomedSpy.count(), 1);
    // Corners are cut to whole pixels, and one pixel covers a fraction of a unit here, so the
    // limits match only roughly.
    QVERIFY(qAbs(plot.xAxis->range().lower - 20) < 1.0);
    QVERIFY(qAbs(plot.xAxis->range().upper - 40) < 1.0);
    QVERIFY(qAbs(plot.yAxis->range().lower - 30) < 1.0);
    QVERIFY(qAbs(plot.yAxis->range().upper - 70) < 1.0);
    QCOMPARE(plot.xAxis2->range(), QCPRange(0, 1));
    // The mode belongs to the plot and is shared: one disabled zoomer must not switch off dragging
    // for the other.
    QCOMPARE(plot.selectionRectMode(), QCP::srmCustom);

    bottomLeft.setEnabled(false);
    QCOMPARE(plot.selectionRectMode(), QCP::srmNone);
    // The signal is emitted whatever the mode is, so the disabled zoomer itself has to ignore it.
    dragRect(plot, pixels);
    QCOMPARE(zoomedSpy.count(), 1);
}

QTEST_MAIN(TestZoomer)
#include "tst_zoomer.moc"
