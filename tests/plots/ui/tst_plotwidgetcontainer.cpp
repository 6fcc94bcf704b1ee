/*
 * Drives a shown PlotWidgetContainer through its scroll bar, value label and name label, with
 * samples handed straight to its PlotWidget instead of coming from a job run. Qt Test calls init
 * and cleanup around each test, so each starts with a new container. Samples go in through feed,
 * and redrawAllCurves has to follow before the bar or the tracker is compared.
 */
#include "jobs/cjob.h"
#include "plots/ui/curvetracker.h"
#include "plots/ui/plottextlabel.h"
#include "plots/ui/plotwidget.h"
#include "plots/ui/plotwidgetcontainer.h"
#include "plots/ui/plotwidgetdata.h"
#include "shell/appsettings.h"
#include "support/tempworkdir.h"

#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// The time is given relative to the feed's start time, so ms is also the sample's x position on
// the axis. The value travels as text with up to 10 significant digits; realValue is left unset.
void feed(PlotWidget& plot, qint64 ms, double value)
{
    CJob job("DME", "STATUS");
    job.endTime = plot.feed()->startTime() + ms;
    CJobResult r;
    r.name = "STAT_A_WERT";
    r.text = QString::number(value, 'g', 10);
    r.format = CJobResult::FormatReal;
    plot.onJobResultUpdated(r, job);
}

} // namespace

class TestPlotWidgetContainer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void scrollBarPagesThroughTimeAndSwitchesFollowing();
    void pageWidthBelowOneMsDividesNothingByZero();
    void valueLabelShowsTheTrackedValueAndUnit();
    void headerShowsTheResultNameAsPlainText_data();
    void headerShowsTheResultNameAsPlainText();

private:
    std::unique_ptr<testsupport::TempWorkDir> m_dir;
    std::unique_ptr<PlotWidgetContainer> m_container;
};

void TestPlotWidgetContainer::initTestCase()
{
    m_dir = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(AppSettings::instance()->filePath().startsWith(m_dir->path()));
}

void TestPlotWidgetContainer::init()
{
    m_container = std::make_unique<PlotWidgetContainer>();
    m_container->resize(800, 400);
    m_container->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_container.get()));
    m_container->plotWidget()->resizeDone();
    // The samples from feed arrive without a result pair having been set on the container, so the
    // plot is told to take all results.
    m_container->plotWidget()->setPlotAllResults(true);
}

void TestPlotWidgetContainer::cleanup()
{
    m_container.reset();
}

void TestPlotWidgetContainer::scrollBarPagesThroughTimeAndSwitchesFollowing()
{
    PlotWidget& plot = *m_container->plotWidget();
    QScrollBar* bar = m_container->scrollBar();
    QCOMPARE(bar->minimum(), 1);
    QCOMPARE(bar->maximum(), 1);
    for (int ms = 1000; ms <= 45000; ms += 1000) {
        feed(plot, ms, ms / 1000.0);
        plot.redrawAllCurves();
    }
    // Pages are 20000 ms wide and counted from 1: the last sample at 45000 lies in 40000 to 60000,
    // which is page 3.
    QCOMPARE(bar->minimum(), 1);
    QCOMPARE(bar->maximum(), 3);
    QCOMPARE(bar->value(), 3);

    // Page 2 starts at (2 - 1) * 20000 = 20000. Leaving the last page also ends following.
    bar->setValue(2);
    QCOMPARE(plot.xAxis->range().lower, 20000.0);
    QCOMPARE(plot.xAxis->range().upper, 40000.0);
    QCOMPARE(plot.isFollowingCurve(), false);

    // New pages grow the bar without moving the view.
    feed(plot, 61000, 1);
    // 61000 ms falls into page 4, from 60000 to 80000. The bar moves to 4 while the axis stays on
    // page 2, so bar and view differ on purpose here.
    plot.redrawAllCurves();
    QCOMPARE(bar->maximum(), 4);
    QCOMPARE(bar->value(), 4);
    QCOMPARE(plot.xAxis->range().upper, 40000.0);
    QVERIFY(!bar->signalsBlocked());

    // The bar already stands at 4, and QScrollBar emits no change for the value it has, so this
    // line does not turn following on. Going to 3 and back gives a real change onto the last page,
    // which does.
    bar->setValue(4);
    bar->setValue(3);
    QCOMPARE(plot.isFollowingCurve(), false);
    bar->setValue(4);
    QCOMPARE(plot.isFollowingCurve(), true);
    QCOMPARE(plot.xAxis->range().lower, 60000.0);
}

void TestPlotWidgetContainer::pageWidthBelowOneMsDividesNothingByZero()
{
    PlotWidget& plot = *m_container->plotWidget();
    feed(plot, 500, 1);
    plot.redrawAllCurves();
    // Each press of 2 narrows the range, and the loop ends once it is below 1 ms. The extra press
    // afterwards goes further under that limit.
    while (plot.xAxis->range().size() >= 1.0)
        QTest::keyClick(&plot, Qt::Key_2);
    QTest::keyClick(&plot, Qt::Key_2);
    // The page width is a whole number of milliseconds and is held at 1 here, so there is one page
    // for each millisecond up to xRangeEnd.
    QCOMPARE(plot.xInterval(), 1);
    QCOMPARE(m_container->scrollBar()->maximum(), plot.xRangeEnd());
    plot.zoomed(QRectF(0, 0, 0.25, 1));
    QCOMPARE(m_container->scrollBar()->maximum(), plot.xRangeEnd());
}

void TestPlotWidgetContainer::valueLabelShowsTheTrackedValueAndUnit()
{
    PlotWidget& plot = *m_container->plotWidget();
    feed(plot, 1000, 12.3456);
    feed(plot, 3000, 12.3456);
    plot.redrawAllCurves();
    CurveTracker* tracker = plot.tracker();
    // 2000 lies between the samples at 1000 and 3000. Both hold 12.3456, so the expected 12.346 is
    // the same whichever neighbour is used.
    tracker->onMoved(QPointF(2000, 0));
    tracker->updateTrackerDisplay();
    QCOMPARE(m_container->valueLabel()->text(), QStringLiteral("12.346"));

    // The samples carry no unit, so the signal is emitted by hand to show the two spaces placed
    // before one.
    emit tracker->mouseValueChanged("STAT_A_WERT", "12.346", "V");
    QCOMPARE(m_container->valueLabel()->text(), QStringLiteral("12.346  V"));
}

void TestPlotWidgetContainer::headerShowsTheResultNameAsPlainText_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("shown");
    QTest::newRow("display name") << "Road speed"
                                  << "Road speed";
    // With no display name the header falls back to the result name.
    QTest::newRow("empty display name") << ""
                                        << "STAT_SPEED_WERT";
    QTest::newRow("markup stays text") << "<b>x</b>"
                                       << "<b>x</b>";
}

void TestPlotWidgetContainer::headerShowsTheResultNameAsPlainText()
{
    QFETCH(QString, display);
    QFETCH(QString, shown);
    CJobResultPair pair(CJob("DME", "STATUS"), "STAT_SPEED_WERT");
    pair.displayName = display.toStdString();
    m_container->setResultPair(pair);
    QCOMPARE(m_container->nameLabel()->text(), shown);
    QCOMPARE(m_container->nameLabel()->textFormat(), Qt::PlainText);
    QCOMPARE(m_container->resultPair(), pair);
}

QTEST_MAIN(TestPlotWidgetContainer)
#include "tst_plotwidgetcontainer.moc"
