/*
 * Checks the plot widget itself: page widths and page following, incremental against full drawing,
 * the summary label, time labels, and keyboard, wheel and mouse control. Results go straight into
 * the widget through onJobResultUpdated, with end times set relative to the start time of the
 * plot, and a redraw call then moves the pages and paints. Each test gets a new, exposed plot that
 * draws each result it is fed without a selection. Settings live in a temporary directory that
 * must exist before they are first used.
 */
#include "jobs/cjob.h"
#include "plots/plotsettings.h"
#include "plots/ui/customqwtcurve.h"
#include "plots/ui/customtimescaledraw.h"
#include "plots/ui/plotaxisgroups.h"
#include "plots/ui/plottextlabel.h"
#include "plots/ui/plotwidget.h"
#include "plots/ui/plotwidgetdata.h"
#include "shell/appsettings.h"
#include "support/tempworkdir.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Feeds one result of job DME/STATUS that ended ms after the plot's start.
void feed(PlotWidget& plot, qint64 ms, double value, const char* result = "STAT_A_WERT",
          const char* display = "")
{
    CJob job("DME", "STATUS");
    job.endTime = plot.feed()->startTime() + ms;
    CJobResult r;
    r.name = result;
    r.displayName = display;
    // The real value field is left alone, so the number reaches the plot as text. Ten digits keep
    // 1234.5678 intact, where the default of six would give 1234.57.
    r.text = QString::number(value, 'g', 10);
    r.format = CJobResult::FormatReal;
    // Skips ring and window; the point is stored, but pages and painting follow only with a redraw
    // call.
    plot.onJobResultUpdated(r, job);
}

QCPRange bottom(const PlotWidget& plot)
{
    return plot.xAxis->range();
}

} // namespace

class TestPlotWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void pageWidthSteps();
    void pagesFollowTheNewestPoint();
    void pagesStayPutWhenNotFollowing();
    void newPointsOnAnUnchangedPageAreDrawnIncrementally();
    void fullReplotFallbacks();
    void removeAllCurvesResetsPagesAndKeepsModes();
    void summaryLabel_data();
    void summaryLabel();
    void oneCurveSummaryTakesTheLooksTextAndStaysOnTheCanvas();
    void timeLabels_data();
    void timeLabels();
    void zoomKeysNeverTakeThePageWidthBelowOneMs();
    void anyKeyTakesThePageWidthFromTheAxis();
    void wheelStepsPagesAndZoomsWithShift();
    void dragsPanAndZoom();
    void canvasColourComesFromTheSettings_data();
    void canvasColourComesFromTheSettings();

private:
    // Declared before the plot, so the directory is destroyed after it.
    std::unique_ptr<testsupport::TempWorkDir> m_dir;
    std::unique_ptr<PlotWidget> m_plot;
};

void TestPlotWidget::initTestCase()
{
    // Created before the settings are first asked for, so that they choose this directory.
    m_dir = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_dir->isValid());
    // Stops the run if the settings would be read from or written to a place outside the temporary
    // directory.
    QVERIFY(AppSettings::instance()->filePath().startsWith(m_dir->path()));
}

void TestPlotWidget::init()
{
    m_plot = std::make_unique<PlotWidget>();
    // The mouse and wheel tests use the point 400, 250, which is the centre of this size.
    m_plot->resize(800, 500);
    m_plot->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_plot.get()));
    // Resizing puts the plot into a state in which single curves are not drawn. Ending it here
    // lets tests count replots from a settled plot.
    m_plot->resizeDone();
    // Without this, results that were not selected would get no curve and the feeds below would
    // draw nothing.
    m_plot->setPlotAllResults(true);
}

void TestPlotWidget::cleanup()
{
    m_plot.reset();
}

void TestPlotWidget::pageWidthSteps()
{
    PlotWidget& plot = *m_plot;
    QList<int> narrowed;
    // Starting from 20000, the steps are 5000 down to a width of 5000, then 1000 down to 1000,
    // then 100. The last three calls show that 100 is the lower limit.
    for (int i = 0; i < 18; ++i) {
        plot.narrowXRange();
        narrowed << plot.xInterval();
    }
    const QList<int> expectNarrow{ 15000, 10000, 5000, 4000, 3000, 2000, 1000, 900, 800,
                                   700,   600,   500,  400,  300,  200,  100,  100, 100 };
    QCOMPARE(narrowed, expectNarrow);

    QList<int> widened;
    // Widening is no mirror of narrowing. From 5000 the step is still 1000, and only from 6000
    // does it become 5000, so the way up passes 6000 and 11000 and ends at 16000 instead of 15000.
    for (int i = 0; i < 16; ++i) {
        plot.widenXRange();
        widened << plot.xInterval();
    }
    const QList<int> expectWiden{ 200,  300,  400,  500,  600,  700,  800,   900,
                                  1000, 2000, 3000, 4000, 5000, 6000, 11000, 16000 };
    QCOMPARE(widened, expectWiden);
    QCOMPARE(bottom(plot).lower, 0.0);
    QCOMPARE(bottom(plot).upper, 16000.0);

    // The y window steps the same way, from 100, on the right axis only.
    QSignalSpy scales(&plot, &PlotWidget::scaleChanged);
    plot.narrowYRange();
    // Already at 100, the y window does not shrink further; the two widening calls then lead over
    // 200 to 300.
    QCOMPARE(plot.yInterval(), 100);
    plot.widenYRange();
    plot.widenYRange();
    QCOMPARE(plot.yInterval(), 300);
    QCOMPARE(plot.yAxis2->range().upper, 300.0);
    // The first argument names the axis: 1 for the right one here, 2 for the bottom one in the
    // other tests.
    QCOMPARE(scales.last(), (QList<QVariant>{ 1, 0.0, 300.0 }));
    QCOMPARE(bottom(plot).upper, 16000.0);
}

void TestPlotWidget::pagesFollowTheNewestPoint()
{
    PlotWidget& plot = *m_plot;
    plot.redrawAllCurves();
    QCOMPARE(plot.feed()->xValue(), 1.0f); // no point yet

    QSignalSpy scales(&plot, &PlotWidget::scaleChanged);
    QSignalSpy views(&plot, &PlotWidget::viewRangeChanged);
    // 45300 / 20000 is a little over 2, so the point lies on the third page, from 40000 to 60000.
    feed(plot, 45300, 1);
    plot.redrawAllCurves();
    QCOMPARE(bottom(plot).lower, 40000.0);
    QCOMPARE(bottom(plot).upper, 60000.0);
    QCOMPARE(plot.xRangeEnd(), 60000);
    QCOMPARE(views.last(), (QList<QVariant>{ 40000.0, 60000.0 }));

    // One millisecond past the edge is enough to turn to the fourth page.
    feed(plot, 60001, 1);
    plot.redrawAllCurves();
    QCOMPARE(bottom(plot).lower, 60000.0);
    QCOMPARE(bottom(plot).upper, 80000.0);
    QCOMPARE(scales.last(), (QList<QVariant>{ 2, 60000.0, 80000.0 }));
}

void TestPlotWidget::pagesStayPutWhenNotFollowing()
{
    PlotWidget& plot = *m_plot;
    feed(plot, 45300, 1);
    plot.redrawAllCurves();
    QSignalSpy follow(&plot, &PlotWidget::followCurveChanged);
    // The newest page is number 3, so choosing number 2 stops following.
    plot.onSliderValueChanged(2);
    QCOMPARE(plot.isFollowingCurve(), false);
    QCOMPARE(follow.size(), 1);
    QCOMPARE(bottom(plot).lower, 20000.0);

    QSignalSpy scales(&plot, &PlotWidget::scaleChanged);
    QSignalSpy views(&plot, &PlotWidget::viewRangeChanged);
    const int replots = plot.fullReplotCount();
    feed(plot, 60001, 1);
    plot.redrawAllCurves();
    QCOMPARE(bottom(plot).lower, 20000.0);
    QCOMPARE(bottom(plot).upper, 40000.0);
    // The end of the data grows to page 4 although the view stays on page 2, so a page selector
    // can offer the new page.
    QCOMPARE(plot.xRangeEnd(), 80000);
    QCOMPARE(scales.size(), 1);
    // The signal reports the new page, not the visible one, while viewRangeChanged stays silent
    // because the view did not move.
    QCOMPARE(scales.first(), (QList<QVariant>{ 2, 60000.0, 80000.0 }));
    QCOMPARE(views.size(), 0);
    QCOMPARE(plot.fullReplotCount(), replots + 1);

    // The newest page follows again.
    plot.onSliderValueChanged(4);
    QCOMPARE(plot.isFollowingCurve(), true);
    QCOMPARE(follow.size(), 2);
}

void TestPlotWidget::newPointsOnAnUnchangedPageAreDrawnIncrementally()
{
    PlotWidget& plot = *m_plot;
    // Two curves of one magnitude share a group; the second is hidden.
    feed(plot, 100, 1);
    feed(plot, 100, 1, "STAT_B_WERT");
    feed(plot, 150, 2);
    feed(plot, 150, 2, "STAT_B_WERT");
    CustomQwtCurve* a = plot.curveAt(0);
    CustomQwtCurve* b = plot.curveAt(1);
    QVERIFY(a && b);
    QCOMPARE(plot.curveAt(2), nullptr);
    plot.setCurveVisible(b, false);
    plot.redrawAllCurves();
    plot.redrawAllCurves(); // settles the remembered division

    const int replots = plot.fullReplotCount();
    for (int i = 1; i <= 5; ++i) {
        // Times from 250 to 650 stay on the first page, and 1.5 lies between the earlier values 1
        // and 2, so neither axis has a reason to change.
        feed(plot, 150 + i * 100, 1.5);
        feed(plot, 150 + i * 100, 1.5, "STAT_B_WERT");
        plot.redrawAllCurves();
    }
    QCOMPARE(plot.fullReplotCount(), replots);
    // Seven points were fed to this curve: two at the start and five in the loop. The series
    // counts one more.
    QCOMPARE(a->seriesData()->size(), 8);
    // The painted count marks how far drawing has got. Once it has caught up, the next redraw
    // needs to draw only newer points.
    QCOMPARE(a->seriesData()->paintedCount(), a->seriesData()->size());
    QCOMPARE(b->seriesData()->paintedCount(), b->seriesData()->size()); // hidden, counted too
    // A layer for the curves alone is what allows them to be repainted without axes and labels.
    QCOMPARE(a->layer()->name(), QString::fromLatin1(PlotWidget::kCurveLayer));

    // One curve at a time, hidden or not.
    feed(plot, 800, 1.5, "STAT_B_WERT");
    plot.redrawCurve(b);
    QCOMPARE(plot.fullReplotCount(), replots);
    QCOMPARE(b->seriesData()->paintedCount(), b->seriesData()->size());
}

void TestPlotWidget::fullReplotFallbacks()
{
    PlotWidget& plot = *m_plot;
    feed(plot, 100, 1);
    plot.redrawAllCurves();
    plot.redrawAllCurves();
    int replots = plot.fullReplotCount();
    // The same value on the same page gives the plot no reason to draw more than the new point.
    feed(plot, 150, 1);
    plot.redrawAllCurves();
    QCOMPARE(plot.fullReplotCount(), replots);

    plot.setFullReplot(true);
    feed(plot, 200, 1);
    plot.redrawAllCurves();
    // The expected count is raised in place, so from here on each check stands for exactly one
    // further full replot.
    QCOMPARE(plot.fullReplotCount(), ++replots);
    plot.setFullReplot(false);

    // A point that grows the autoscaled left axis replots everything, also for one curve.
    feed(plot, 300, 1000);
    plot.redrawAllCurves();
    QCOMPARE(plot.fullReplotCount(), ++replots);
    QVERIFY(plot.yAxis->range().upper >= 1000);
    CustomQwtCurve* a = plot.curveAt(0);
    feed(plot, 350, 5000);
    plot.redrawCurve(a);
    QCOMPARE(plot.fullReplotCount(), ++replots);
    QVERIFY(plot.yAxis->range().upper >= 5000);
    // The axis already reaches 5000, so a value of 10 fits and the incremental path is used again.
    feed(plot, 370, 10);
    plot.redrawCurve(a);
    QCOMPARE(plot.fullReplotCount(), replots);

    // A second curve of another magnitude changes the grouping.
    feed(plot, 400, -90000, "STAT_B_WERT");
    plot.redrawAllCurves();
    QVERIFY(plot.axisGroups()->axisGroupsActive());
    QVERIFY(plot.fullReplotCount() > replots); // the new curve's summary and the grouping
    replots = plot.fullReplotCount();

    // No single-curve drawing while the window is being resized.
    plot.resize(700, 400);
    QVERIFY(plot.isResizing());
    // The count is taken before feeding: during a resize the new point is stored, but the curve
    // must not be painted.
    const qint64 painted = a->seriesData()->paintedCount();
    feed(plot, 500, 1);
    plot.redrawCurve(a);
    QCOMPARE(a->seriesData()->paintedCount(), painted);
    QCOMPARE(plot.fullReplotCount(), replots);
    // A null curve must be tolerated, as curveAt returns null for an index without a curve.
    plot.redrawCurve(nullptr);
    plot.resizeDone();
    QVERIFY(!plot.isResizing());
    QCOMPARE(plot.viewport(), plot.rect());
}

void TestPlotWidget::removeAllCurvesResetsPagesAndKeepsModes()
{
    PlotWidget& plot = *m_plot;
    feed(plot, 100, 1);
    // 1 and 90000 differ enough in magnitude to form two axis groups, which is why the right axis
    // is visible further down.
    feed(plot, 100, 90000, "STAT_B_WERT");
    feed(plot, 45300, 1);
    plot.redrawAllCurves();
    // Moves the width off its default of 20000, so the reset has something to undo.
    plot.narrowXRange();
    plot.setFollowCurve(false);
    plot.setFullReplot(true);
    plot.setPlotAllResults(true);
    CJobResultPair selected(CJob("DME", "STATUS"), "STAT_A_WERT");
    plot.onSettingsChanged({ selected });
    QVERIFY(plot.yAxis2->visible());
    // A start far in the past, so the check against the current time shows that removal really
    // sets a new one.
    plot.setStartTime(1000);

    QSignalSpy scales(&plot, &PlotWidget::scaleChanged);
    // Read before the removal, so the new start time can only be equal or later.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    plot.removeAllCurves();
    QCOMPARE(plot.curveAt(0), nullptr);
    QVERIFY(plot.feed()->curves().isEmpty());
    QCOMPARE(plot.xInterval(), 20000);
    QCOMPARE(plot.xRangeEnd(), 20000);
    QVERIFY(plot.feed()->startTime() >= now);
    QCOMPARE(bottom(plot).lower, 0.0);
    QCOMPARE(bottom(plot).upper, 20000.0);
    QCOMPARE(scales.last(), (QList<QVariant>{ 2, 0.0, 20000.0 }));
    QVERIFY(!plot.yAxis2->visible());
    QVERIFY(!plot.axisGroups()->axisGroupsActive());
    QVERIFY(plot.axisGroups()->extraScaleItems().isEmpty());
    // Follow mode, full replot, plotting of all results and the selection are the user's choices
    // and survive, while data, pages and axis groups are reset.
    QCOMPARE(plot.isFollowingCurve(), false);
    QCOMPARE(plot.isFullReplot(), true);
    QCOMPARE(plot.plotAllResults(), true);
    QCOMPARE(plot.selectedResults(), QList<CJobResultPair>{ selected });
}

void TestPlotWidget::summaryLabel_data()
{
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("expectedLines");
    // Black, as it used to be, vanished on the black canvas.
    QTest::newRow("one curve reads on the canvas")
        << QStringList{ "Speed" } << QStringList{ "<font color='#ffffff'>Speed: 12.35<br>" };
    QTest::newRow("two curves take their pens")
        << QStringList{ "Speed", "Rpm" }
        << QStringList{ "<font color='#ff0000'>Speed: 12.35<br>",
                        "<font color='#00ff00'>Rpm: 12.35<br>" };
    // Expects only the text and not the colour tag around it. Unescaped, the title would turn into
    // markup inside the label.
    QTest::newRow("titles are escaped")
        << QStringList{ "<b>a&b</b>" } << QStringList{ "&lt;b&gt;a&amp;b&lt;/b&gt;: 12.35" };
}

void TestPlotWidget::summaryLabel()
{
    QFETCH(QStringList, titles);
    QFETCH(QStringList, expectedLines);
    PlotWidget& plot = *m_plot;
    for (int i = 0; i < titles.size(); ++i) {
        // Separate result names, R0 and R1, give separate curves, while the title shown comes from
        // the display name.
        const QByteArray name = "R" + QByteArray::number(i);
        feed(plot, 100, 1, name.constData(), titles.at(i).toUtf8().constData());
        // The summary gives the newest value, so it reads 12.35 for 12.3456 and not 1 from the
        // first point.
        feed(plot, 200, 12.3456, name.constData(), titles.at(i).toUtf8().constData());
    }
    // Built when curves come and settings change; values are those of that moment.
    plot.onSettingsChanged({});
    PlotTextLabel* label = plot.summaryLabel();
    QVERIFY(label);
    QCOMPARE(label->placement(), PlotTextLabel::Placement::CanvasTopRight);
    QCOMPARE(label->font().weight(), QFont::Bold);
    QCOMPARE(label->font().pointSize(), 12);
    const QString html = label->html();
    QVERIFY(html.startsWith("<div style=\"font-size: small; font-family: Arial\">"));
    for (const QString& line : expectedLines)
        QVERIFY2(html.contains(line), qPrintable(html));

    // A hidden curve drops out; the previous label goes.
    if (titles.size() == 2) {
        plot.setCurveVisible(plot.curveAt(1), false);
        // The label is fetched again because hiding a curve builds a new one; the pointer taken
        // above must not be used any more.
        QVERIFY(!plot.summaryLabel()->html().contains("Rpm"));
    }
}

void TestPlotWidget::oneCurveSummaryTakesTheLooksTextAndStaysOnTheCanvas()
{
    // In a narrow plot the summary used to run over the numbers of the y axis.
    PlotWidget& plot = *m_plot;
    QPalette dark = plot.palette();
    dark.setColor(QPalette::WindowText, QColor(0xd4, 0xd4, 0xd4));
    // Set before the first point arrives, so the label is built with this text colour.
    plot.setPalette(dark);
    plot.resize(220, 300);
    // The window system may apply a new size later, so the test waits for it before ending the
    // resize.
    QTRY_COMPARE(plot.width(), 220);
    plot.resizeDone();
    feed(plot, 100, 1234.5678, "STAT_A_WERT", "Engine coolant temperature");
    plot.onSettingsChanged({});
    plot.replot();
    QCoreApplication::processEvents();
    PlotTextLabel* label = plot.summaryLabel();
    QVERIFY(label);
    QVERIFY2(label->html().contains("<font color='#d4d4d4'>"), qPrintable(label->html()));

    const QRect canvas = plot.axisRect()->rect();
    const QRectF box = label->boxRect();
    // QRect::right() is the last pixel inside, left + width - 1, while QRectF::right() is left +
    // width. The added 1 makes the two comparable.
    QVERIFY2(box.left() >= canvas.left() && box.right() <= canvas.right() + 1,
             qPrintable(QStringLiteral("%1 .. %2 on %3 .. %4")
                            .arg(box.left())
                            .arg(box.right())
                            .arg(canvas.left())
                            .arg(canvas.right())));
    const QImage image = plot.grab().toImage();
    const QColor background = plot.axisRect()->backgroundBrush().color();
    // Holds the largest difference in grey between a pixel of the box and the canvas, so it stays
    // near 0 when the text cannot be seen.
    int brightest = 0;
    for (int y = int(box.top()); y < int(box.bottom()); ++y) {
        for (int x = int(box.left()); x < int(box.right()); ++x)
            brightest
                = std::max(brightest, std::abs(qGray(image.pixel(x, y)) - qGray(background.rgb())));
    }
    // The grey text has a level of 212, so 100 on a black canvas leaves room for softened glyph
    // edges.
    QVERIFY2(brightest >= 100, qPrintable(QString::number(brightest)));
}

void TestPlotWidget::timeLabels_data()
{
    QTest::addColumn<double>("ms");
    QTest::addColumn<QString>("label");
    QTest::newRow("zero") << 0.0 << " 0:00";
    QTest::newRow("millis") << 1500.0 << " 0:01.500";
    // The fraction below one millisecond is cut off, not rounded up to 501.
    QTest::newRow("truncated") << 1500.9 << " 0:01.500";
    QTest::newRow("minute") << 61000.0 << " 1:01";
    // 3723000 is 3600000 + 120000 + 3000, so one hour, two minutes and three seconds.
    QTest::newRow("hours") << 3723000.0 << "1:02:03";
    // Each part keeps its own sign, because integer division and remainder in C++ round towards
    // zero: -1 minute, -1 second and -500 ms.
    QTest::newRow("negative") << -61500.0 << "-1:-1.-500";
    QTest::newRow("negative hours") << -3723000.0 << "-1:-2:-3";
}

void TestPlotWidget::timeLabels()
{
    QFETCH(double, ms);
    QFETCH(QString, label);
    QCOMPARE(CustomTimeScaleDraw::label(ms), label);
    // The cast gives null if the bottom axis no longer uses this ticker, in which case correct
    // label texts would never be seen.
    QVERIFY(dynamic_cast<CustomTimeScaleDraw*>(m_plot->xAxis->ticker().data()));
}

void TestPlotWidget::zoomKeysNeverTakeThePageWidthBelowOneMs()
{
    PlotWidget& plot = *m_plot;
    feed(plot, 500, 1);
    plot.redrawAllCurves();
    // The limit of 200 ends the loop even if the key no longer narrows the axis; the check after
    // it then fails.
    for (int i = 0; i < 200 && plot.xAxis->range().size() >= 1.0; ++i)
        QTest::keyClick(&plot, Qt::Key_2);
    QVERIFY(plot.xAxis->range().size() < 1.0);
    QTest::keyClick(&plot, Qt::Key_A);
    // The width is a whole number of milliseconds, so a range below 1 has to be held at 1 instead
    // of being cut to 0.
    QCOMPARE(plot.xInterval(), 1);
    plot.narrowXRange();
    QCOMPARE(plot.xInterval(), 1);
    feed(plot, 600, 1);
    plot.widenXRange();
    // Widening adds 100 to the width of 1. The newest point at 600 then lies on the sixth page,
    // which ends at 6 * 101 = 606.
    QCOMPARE(plot.xInterval(), 101);
    QCOMPARE(plot.xRangeEnd(), 606);

    plot.zoomed(QRectF(10, 0, 0.5, 1));
    QCOMPARE(plot.xInterval(), 1);
    plot.zoomed(QRectF(1000, 0, 4000, 1));
    QCOMPARE(plot.xInterval(), 4000);
    // The zoomed view starts at 1000, but pages are still counted from 0: with a width of 4000 the
    // newest point, at 600, is on the first page.
    QCOMPARE(plot.xRangeEnd(), 4000);
    QCOMPARE(bottom(plot).lower, 1000.0);
}

void TestPlotWidget::anyKeyTakesThePageWidthFromTheAxis()
{
    PlotWidget& plot = *m_plot;
    const QCPRange y = plot.yAxis->range();
    QTest::keyClick(&plot, Qt::Key_1); // x out about the centre, left y untouched
    // The range of 20000 grows by a tenth to 22000 about its centre at 10000, so 1000 is added on
    // each side, even below zero.
    QCOMPARE(bottom(plot).lower, -1000.0);
    QCOMPARE(bottom(plot).upper, 21000.0);
    QCOMPARE(plot.yAxis->range(), y);
    QCOMPARE(plot.xInterval(), 22000);
    QTest::keyClick(&plot, Qt::Key_3); // y in, bottom untouched
    QCOMPARE(plot.yAxis->range().size(), y.size() * 0.9);
    QCOMPARE(plot.xInterval(), 22000);

    plot.setAxisRange(PlotWidget::xBottom, 0, 7500);
    // The spies start after the range was set, so what they record comes from the key.
    QSignalSpy scales(&plot, &PlotWidget::scaleChanged);
    QSignalSpy views(&plot, &PlotWidget::viewRangeChanged);
    QTest::keyClick(&plot, Qt::Key_X);
    // X changes no range itself; the key press only makes the page width follow the axis.
    QCOMPARE(plot.xInterval(), 7500);
    QCOMPARE(scales.last(), (QList<QVariant>{ 2, 0.0, 7500.0 }));
    QCOMPARE(views.last(), (QList<QVariant>{ 0.0, 7500.0 }));
}

void TestPlotWidget::wheelStepsPagesAndZoomsWithShift()
{
    PlotWidget& plot = *m_plot;
    auto wheel = [&plot](int delta, Qt::KeyboardModifiers mods) {
        // The middle of the 800 by 500 plot, well inside the axes.
        const QPointF pos(400, 250);
        QWheelEvent event(pos, plot.mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
                          mods, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&plot, &event);
    };
    wheel(120, Qt::NoModifier);
    QCOMPARE(plot.xInterval(), 25000);
    wheel(-120, Qt::NoModifier);
    wheel(-120, Qt::NoModifier);
    // One notch up and two down lead from 20000 over 25000 and back to 15000.
    QCOMPARE(plot.xInterval(), 15000);
    QCOMPARE(bottom(plot).upper, 15000.0);

    wheel(120, Qt::ShiftModifier);
    // With Shift the axis shrinks to 13500, while the page width stays at 15000.
    QCOMPARE(bottom(plot).size(), 15000.0 * 0.9);
    QCOMPARE(plot.xInterval(), 15000); // the magnifier leaves the pages
}

void TestPlotWidget::dragsPanAndZoom()
{
    PlotWidget& plot = *m_plot;
    const QPoint from(400, 250);
    // Time covered by one pixel, used both to work out the expected shift and as its tolerance.
    const double perPixel = bottom(plot).size() / plot.axisRect()->width();
    QTest::mousePress(&plot, Qt::LeftButton, Qt::ControlModifier, from);
    QTest::mouseMove(&plot, from + QPoint(100, 0));
    QTest::mouseRelease(&plot, Qt::LeftButton, Qt::ControlModifier, from + QPoint(100, 0));
    // Dragging to the right brings earlier times into view, so the lower end goes from 0 to about
    // -100 pixels' worth of time.
    QVERIFY(qAbs(bottom(plot).lower + 100 * perPixel) < perPixel);
    QVERIFY(qAbs(bottom(plot).size() - 20000.0) < 1e-6);

    // A plain left drag moves nothing.
    const QCPRange before = bottom(plot);
    QTest::mousePress(&plot, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(&plot, from + QPoint(100, 0));
    QTest::mouseRelease(&plot, Qt::LeftButton, Qt::NoModifier, from + QPoint(100, 0));
    QCOMPARE(bottom(plot), before);

    // Shift+right drag upwards zooms in.
    QTest::mousePress(&plot, Qt::RightButton, Qt::ShiftModifier, from);
    QTest::mouseMove(&plot, from + QPoint(0, -30));
    QTest::mouseRelease(&plot, Qt::RightButton, Qt::ShiftModifier, from + QPoint(0, -30));
    QVERIFY(bottom(plot).size() < 20000.0);
    // Only the axis is magnified: page width and following stay as they were, unlike after a key
    // press or a plain wheel step.
    QCOMPARE(plot.xInterval(), 20000);
    QCOMPARE(plot.isFollowingCurve(), true);
}

void TestPlotWidget::canvasColourComesFromTheSettings_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("named") << "#123456" << QColor("#123456");
    // A text that names no colour falls back to black.
    QTest::newRow("invalid") << "nocolour" << QColor(Qt::black);
}

void TestPlotWidget::canvasColourComesFromTheSettings()
{
    QFETCH(QString, setting);
    QFETCH(QColor, colour);
    QVERIFY(
        AppSettings::instance()->setValue(PlotSettings::kGroup, PlotSettings::kCanvasKey, setting));
    // The shared plot was built before the setting was written, so a new one is needed to read it.
    PlotWidget plot(nullptr, true);
    QCOMPARE(plot.axisRect()->backgroundBrush().color(), colour);
    // Removed again so that the colour does not reach plots built later.
    AppSettings::instance()->remove(PlotSettings::kGroup, PlotSettings::kCanvasKey);
}

QTEST_MAIN(TestPlotWidget)
#include "tst_plotwidget.moc"
