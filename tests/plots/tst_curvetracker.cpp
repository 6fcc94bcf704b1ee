/*
 * Drives a CurveTracker over a QCustomPlot and checks its label, its signal and its rubber band. A
 * move only records a position; the label follows later from a timer, so the tests wait on
 * labelUpdates() before they look at the results. The value shown for a curve is interpolated on
 * the segment that spans the position's x. Leaving the plot ends the selection with one last label
 * update.
 */
#include "jobs/cjob.h"
#include "plots/ui/curvetracker.h"
#include "plots/ui/customqwtcurve.h"
#include "plots/ui/plottextlabel.h"

#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Adds a curve to the plot and returns it for further setup; callers do not delete it.
CustomQwtCurve* makeCurve(QCustomPlot* plot, const char* name, const QList<QPointF>& points,
                          QColor color = Qt::red)
{
    CJob job("DME", "STATUS");
    auto* curve = new CustomQwtCurve(plot, CJobResultPair(job, name));
    // Drop the origin that every curve starts with, so that the points are the test's own.
    curve->seriesData()->clear();
    // The curve holds its points in two containers, and the origin has to go from both.
    curve->data()->clear();
    for (const QPointF& p : points)
        curve->appendPoint(p.x(), p.y());
    curve->setPen(QPen(color));
    return curve;
}

// One line of the label: %1 is the colour name of the curve's pen, %2 the value as text.
const QString kSpan = QStringLiteral(
    "<span style=font-weight:bold;color:%1;font-size:16px;font-family:Courier New>%2");

} // namespace

class TestCurveTracker : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void curveLineAtFindsTheSpanningSegment_data();
    void curveLineAtFindsTheSpanningSegment();
    void textHasOneLinePerVisibleCurveWithASegment();
    void firstVisibleCurveWithoutValueEmitsNothing();
    void burstOfMovesGivesOneUpdateAtTheLastPosition();
    void leavingThePlotEndsTheSelection();

private:
    // Replaced before each test function and each data row. Trackers are locals of the tests, so
    // they are gone before their plot is.
    std::unique_ptr<QCustomPlot> m_plot;
};

void TestCurveTracker::init()
{
    m_plot = std::make_unique<QCustomPlot>();
    m_plot->resize(600, 400);
    m_plot->xAxis->setRange(0, 100);
    m_plot->yAxis->setRange(0, 100);
}

void TestCurveTracker::curveLineAtFindsTheSpanningSegment_data()
{
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<double>("x");
    QTest::addColumn<QLineF>("line");
    const QList<QPointF> three{ { 10, 1 }, { 20, 2 }, { 40, 4 } };
    QTest::newRow("one point") << QList<QPointF>{ { 10, 1 } } << 10.0 << QLineF();
    QTest::newRow("left of the first") << three << 9.0 << QLineF();
    QTest::newRow("right of the last") << three << 41.0 << QLineF();
    QTest::newRow("at the first") << three << 10.0 << QLineF(10, 1, 20, 2);
    QTest::newRow("inside") << three << 25.0 << QLineF(20, 2, 40, 4);
    // An inner point belongs to the segment on its right. The last point has none there, so it
    // takes the segment that ends in it.
    QTest::newRow("at an inner point") << three << 20.0 << QLineF(20, 2, 40, 4);
    QTest::newRow("at the last") << three << 40.0 << QLineF(20, 2, 40, 4);
}

void TestCurveTracker::curveLineAtFindsTheSpanningSegment()
{
    QFETCH(QList<QPointF>, points);
    QFETCH(double, x);
    QFETCH(QLineF, line);
    const CustomQwtCurve* curve = makeCurve(m_plot.get(), "A", points);
    QCOMPARE(CurveTracker::curveLineAt(curve, x), line);
    QCOMPARE(CurveTracker::curveLineAt(nullptr, x), QLineF());
}

void TestCurveTracker::textHasOneLinePerVisibleCurveWithASegment()
{
    CurveTracker tracker(m_plot.get());
    makeCurve(m_plot.get(), "A", { { 0, 10 }, { 10, 14.6912 } }, Qt::red);
    // Gives no line, since a single point makes no segment.
    makeCurve(m_plot.get(), "SINGLE", { { 5, 3 } }, Qt::green);
    CustomQwtCurve* hidden = makeCurve(m_plot.get(), "HIDDEN", { { 0, 1 }, { 10, 1 } });
    hidden->setVisible(false);
    makeCurve(m_plot.get(), "B", { { 0, 0 }, { 20, 20 } }, Qt::blue);
    // Visible, but its first x of 30 lies to the right of the position 5, so it adds neither a
    // line nor a break.
    makeCurve(m_plot.get(), "LATE", { { 30, 0 }, { 40, 1 } }, Qt::cyan);

    // 12.3456 lies 0.5 along the first curve's segment.
    const QString text = tracker.trackerTextF(QPointF(5, 0));
    QCOMPARE(text,
             kSpan.arg(QColor(Qt::red).name(), QStringLiteral("12.3456")) + QStringLiteral("<br>")
                 + kSpan.arg(QColor(Qt::blue).name(), QStringLiteral("5")));
}

void TestCurveTracker::firstVisibleCurveWithoutValueEmitsNothing()
{
    CurveTracker tracker(m_plot.get());
    QSignalSpy values(&tracker, &CurveTracker::mouseValueChanged);
    makeCurve(m_plot.get(), "FIRST", { { 0, 10 }, { 10, 14.6912 } });
    makeCurve(m_plot.get(), "SECOND", { { 0, 1 }, { 50, 1 } });

    tracker.onMoved(QPointF(5, 0));
    QTRY_COMPARE(values.count(), 1);
    QCOMPARE(values.first().at(0).toString(), QStringLiteral("FIRST"));
    // The signal rounds 12.3456 to 12.346, while the label shows all four decimals.
    QCOMPARE(values.first().at(1).toString(), QStringLiteral("12.346"));
    QCOMPARE(values.first().at(2).toString(), QString());

    // Past the first curve's end: the second has a value, but only the first one counts.
    tracker.onMoved(QPointF(30, 0));
    // Waiting for the second label update comes first: a signal count of 1 would also hold before
    // the move had been handled, and the check below would prove nothing.
    QTRY_COMPARE(tracker.labelUpdates(), 2);
    // The label still shows the second curve, which is constantly 1 up to x = 50.
    QVERIFY(tracker.label()->html().contains(QStringLiteral(">1")));
    QCOMPARE(values.count(), 1);
}

void TestCurveTracker::burstOfMovesGivesOneUpdateAtTheLastPosition()
{
    CurveTracker tracker(m_plot.get());
    // Windows of other tests mapped under the shared pointer send this one Leave events, which
    // end the selection with a label of their own; only the burst is counted here.
    m_plot->removeEventFilter(&tracker);
    makeCurve(m_plot.get(), "A", { { 0, 0 }, { 100, 100 } });
    m_plot->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_plot.get()));
    // Lays out the axis rect, from which the pixel positions and pixelToCoord() below are taken.
    m_plot->replot();
    const QRect inner = m_plot->axisRect()->rect();
    const int y = inner.center().y();
    int lastX = 0;
    // The plot's own move signal, ten times without the event loop in between: the burst is a
    // burst however loaded the machine is.
    for (int i = 0; i < 10; ++i) {
        // Runs from 20 to 110 pixels right of the left edge; only the last position may reach the
        // label.
        lastX = inner.left() + 20 + i * 10;
        QMouseEvent move(QEvent::MouseMove, QPointF(lastX, y),
                         m_plot->mapToGlobal(QPointF(lastX, y)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        emit m_plot->mouseMove(&move);
    }
    // The curve is y = x, so the value at the pointer equals its x coordinate.
    const QString expected
        = kSpan.arg(QColor(Qt::red).name(), QString::number(m_plot->xAxis->pixelToCoord(lastX)));
    QTRY_COMPARE(tracker.labelUpdates(), 1);
    QCOMPARE(tracker.label()->html(), expected);
    QVERIFY(tracker.rubberBand()->visible());
    QCOMPARE(tracker.rubberBand()->pen().color(), QColor(Qt::white));
    // The label sits at (5, 5) of the axis rect, in the tracker's colours.
    QCOMPARE(tracker.label()->boxRect().topLeft(), QPointF(inner.topLeft()) + QPointF(5, 5));
    QCOMPARE(tracker.label()->textColor(), QColor(Qt::blue));
    QCOMPARE(tracker.label()->background().color(), QColor(QStringLiteral("#EEEEEE")));
    QCOMPARE(tracker.trackerRect(m_plot->font()).topLeft(), inner.topLeft() + QPoint(5, 5));
}

void TestCurveTracker::leavingThePlotEndsTheSelection()
{
    CurveTracker tracker(m_plot.get());
    makeCurve(m_plot.get(), "A", { { 0, 0 }, { 100, 100 } });
    tracker.onMoved(QPointF(40, 0));
    QTRY_COMPARE(tracker.labelUpdates(), 1);

    // The selection is taken at most once per tick of the periodic timer.
    QEvent leave(QEvent::Leave);
    // The comma expression sends a new Leave event at every poll until one of them has been taken;
    // a single event could fall into a tick that is already used up.
    QTRY_VERIFY((QCoreApplication::sendEvent(m_plot.get(), &leave), tracker.labelUpdates() == 2));
    // The final label still belongs to the last position, x = 40.
    QCOMPARE(tracker.label()->html(), kSpan.arg(QColor(Qt::red).name(), QStringLiteral("40")));
    QVERIFY(!tracker.rubberBand()->visible());
    // With the selection over, another Leave event adds no update.
    QCoreApplication::sendEvent(m_plot.get(), &leave);
    QCOMPARE(tracker.labelUpdates(), 2);
}

QTEST_MAIN(TestCurveTracker)
#include "tst_curvetracker.moc"
