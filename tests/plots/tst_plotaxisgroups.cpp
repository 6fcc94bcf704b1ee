/*
 * Checks how curves of different value ranges are spread over the axes of one plot.
 * AxisGrouping::compute() puts curves whose ranges overlap enough into one group. PlotAxisGroups
 * gives the first group the left axis and the second the right one; curves of further groups are
 * mapped linearly onto an existing axis and get a scale item that labels their own values.
 * updateAxisGroups() returns true only when something changed, which the tests use to tell an
 * applied grouping from a repeated one.
 */
#include "jobs/cjob.h"
#include "plots/axisgrouping.h"
#include "plots/ui/customqwtcurve.h"
#include "plots/ui/mappedscaleitem.h"
#include "plots/ui/plotaxisgroups.h"
#include "plots/ui/plottextlabel.h"

#include <QTest>

#include <cmath>
#include <memory>

namespace {

// The x values count up from 1. The origin that a curve starts with stays in here, so the first y
// passed is sample 1, not sample 0.
CustomQwtCurve* makeCurve(QCustomPlot* plot, const char* name, const QList<double>& ys,
                          QColor color = Qt::red)
{
    CJob job("DME", "STATUS");
    auto* curve = new CustomQwtCurve(plot, CJobResultPair(job, name));
    double x = 1;
    for (double y : ys)
        curve->appendPoint(x++, y);
    curve->setPen(QPen(color));
    return curve;
}

AxisGrouping::CurveRange range(double lo, double hi, bool visible = true, bool finite = true)
{
    return { 0, visible, finite, lo, hi };
}

} // namespace

class TestPlotAxisGroups : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void curvesOfSimilarRangeShareAGroup_data();
    void curvesOfSimilarRangeShareAGroup();
    void flatCurvesArePadded_data();
    void flatCurvesArePadded();
    void twoGroupsUseBothAxes();
    void hiddenAndNanCurvesStayUnmappedOnTheLeft();
    void thirdGroupIsMappedWithAScaleOfItsOwn();
    void unchangedGroupingIsNotAppliedAgain();
    void fewerThanTwoCurvesResetAnActiveGrouping();
    void groupAxisTakesTheColourAndTitlesOfItsCurves();

private:
    // Owns the curves; a new plot replaces it before each test function and each data row.
    std::unique_ptr<QCustomPlot> m_plot;
};

void TestPlotAxisGroups::init()
{
    m_plot = std::make_unique<QCustomPlot>();
    m_plot->resize(800, 500);
}

void TestPlotAxisGroups::curvesOfSimilarRangeShareAGroup_data()
{
    QTest::addColumn<QList<double>>("ranges"); // lo, hi pairs
    QTest::addColumn<QList<int>>("groupOfCurve");
    // The ratio is the common part of two ranges divided by the span of both: 10..90 within 0..100
    // gives 80 / 100.
    QTest::newRow("ratio 0.8") << QList<double>{ 0, 100, 10, 90 } << QList<int>{ 0, 0 };
    // The common part 50..100 is 50 wide and the span 0..200 is 200, so the ratio is 0.25 and a
    // new group starts.
    QTest::newRow("ratio 0.25") << QList<double>{ 0, 100, 50, 200 } << QList<int>{ 0, 1 };
    // 60 / 100 is just enough, so the threshold itself still counts as similar.
    QTest::newRow("ratio 0.6 exactly") << QList<double>{ 0, 100, 40, 100 } << QList<int>{ 0, 0 };
    QTest::newRow("touching") << QList<double>{ 0, 10, 10, 20 } << QList<int>{ 0, 1 };
    // The better of two qualifying groups wins; a later curve widens its group.
    QTest::newRow("best ratio") << QList<double>{ 0, 100, 1000, 2000, 900, 2000 }
                                << QList<int>{ 0, 1, 1 };
}

void TestPlotAxisGroups::curvesOfSimilarRangeShareAGroup()
{
    QFETCH(QList<double>, ranges);
    QFETCH(QList<int>, groupOfCurve);
    QList<AxisGrouping::CurveRange> curves;
    for (int i = 0; i < ranges.size(); i += 2)
        curves << range(ranges.at(i), ranges.at(i + 1));
    const AxisGrouping::Result r = AxisGrouping::compute(curves);
    // Turns the curve lists of the groups into one group number for each curve; -1 would mark a
    // curve that no group took.
    QList<int> got(curves.size(), -1);
    for (int g = 0; g < r.groups.size(); ++g)
        for (int c : r.groups.at(g).curves)
            got[c] = g;
    QCOMPARE(got, groupOfCurve);
}

void TestPlotAxisGroups::flatCurvesArePadded_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    // The rows fit a pad of 5 percent of the value's size, but at least 0.5: 5 gets 0.5 and 100
    // gets 5. Without a pad the range would have no width.
    QTest::newRow("5") << 5.0 << 4.5 << 5.5;
    QTest::newRow("0") << 0.0 << -0.5 << 0.5;
    QTest::newRow("100") << 100.0 << 95.0 << 105.0;
    QTest::newRow("-100") << -100.0 << -105.0 << -95.0;
}

void TestPlotAxisGroups::flatCurvesArePadded()
{
    QFETCH(double, value);
    QFETCH(double, lo);
    QFETCH(double, hi);
    const AxisGrouping::Result r = AxisGrouping::compute({ range(value, value) });
    QCOMPARE(r.groups.size(), 1);
    QCOMPARE(r.groups.first().lo, lo);
    QCOMPARE(r.groups.first().hi, hi);
}

void TestPlotAxisGroups::twoGroupsUseBothAxes()
{
    PlotAxisGroups groups(m_plot.get());
    CustomQwtCurve* a = makeCurve(m_plot.get(), "A", { 0, 100 });
    CustomQwtCurve* b = makeCurve(m_plot.get(), "B", { 50, 200 }, Qt::blue);
    QVERIFY(groups.updateAxisGroups());
    QVERIFY(groups.axisGroupsActive());
    QCOMPARE(a->valueAxis(), m_plot->yAxis);
    QCOMPARE(b->valueAxis(), m_plot->yAxis2);
    QVERIFY(m_plot->yAxis2->visible());
    QCOMPARE(m_plot->yAxis->range(), QCPRange(0, 100));
    // The range is rounded outward: 150 / 8 = 18.75 becomes step 20, so 50 goes down to 40 while
    // 200 stays. The starting origin has no part in it.
    QCOMPARE(m_plot->yAxis2->range(), QCPRange(40, 200));
    QVERIFY(groups.extraScaleItems().isEmpty());

    PlotAxisGroups shared(m_plot.get());
    // Deletes A and B, so the pointers a and b must not be used from here on.
    m_plot->clearPlottables();
    makeCurve(m_plot.get(), "C", { 0, 100 });
    CustomQwtCurve* d = makeCurve(m_plot.get(), "D", { 10, 90 });
    // Both curves fall into one group, yet the grouping is still applied and reported.
    QVERIFY(shared.updateAxisGroups());
    QCOMPARE(d->valueAxis(), m_plot->yAxis);
}

void TestPlotAxisGroups::hiddenAndNanCurvesStayUnmappedOnTheLeft()
{
    PlotAxisGroups groups(m_plot.get());
    makeCurve(m_plot.get(), "A", { 0, 100 });
    makeCurve(m_plot.get(), "B", { 1000, 2000 });
    makeCurve(m_plot.get(), "C", { 1e6, 2e6 });
    CustomQwtCurve* hidden = makeCurve(m_plot.get(), "HIDDEN", { 1e9, 2e9 });
    hidden->setVisible(false);
    // Has no finite value, hence no range that could be grouped.
    CustomQwtCurve* nan = makeCurve(m_plot.get(), "NAN", { qQNaN(), qInf() });
    QVERIFY(groups.updateAxisGroups());
    // A, B and C form three groups, of which only the third needs a scale item. Grouping the
    // hidden curve would make it two.
    QCOMPARE(groups.extraScaleItems().size(), 1);
    for (const CustomQwtCurve* c : { hidden, nan }) {
        QCOMPARE(c->valueAxis(), m_plot->yAxis);
        QCOMPARE(c->seriesData()->yScale(), 1.0);
        QCOMPARE(c->seriesData()->yOffset(), 0.0);
    }
}

void TestPlotAxisGroups::thirdGroupIsMappedWithAScaleOfItsOwn()
{
    PlotAxisGroups groups(m_plot.get());
    makeCurve(m_plot.get(), "A", { 0, 100 });
    makeCurve(m_plot.get(), "B", { 1000, 2000 });
    // Overlaps A only in 0..40 of the span -40..100, a ratio of about 0.29, so it gets a group of
    // its own.
    CustomQwtCurve* c = makeCurve(m_plot.get(), "C", { -40, 40 }, Qt::darkGreen);
    makeCurve(m_plot.get(), "D", { 1e5, 3e5 }, Qt::magenta);
    QVERIFY(groups.updateAxisGroups());
    QCOMPARE(groups.extraScaleItems().size(), 2);

    // C's scale -40..40 lies over the left axis's 0..100.
    QCOMPARE(c->valueAxis(), m_plot->yAxis);
    // 100 axis units cover 80 units of the curve, so the factor is 1.25. The offset puts -40 at
    // the bottom: -40 * 1.25 + 50 = 0.
    QCOMPARE(c->seriesData()->yScale(), 100.0 / 80.0);
    QCOMPARE(c->seriesData()->yOffset(), 50.0);
    QCOMPARE(c->seriesData()->sample(1).y(), 0.0); // its -40 at the bottom
    QCOMPARE(c->rawPoint(1).y(), -40.0);
    // The plotted data holds mapped values: the curve's 40 is drawn at 40 * 1.25 + 50 = 100.
    // rawPoint() gives the unmapped ones.
    QCOMPARE((c->data()->constEnd() - 1)->value, 100.0);

    const MappedScaleItem* third = groups.extraScaleItems().at(0);
    const MappedScaleItem* fourth = groups.extraScaleItems().at(1);
    QCOMPARE(third->alignment(), MappedScaleItem::Alignment::RightScale);
    QCOMPARE(fourth->alignment(), MappedScaleItem::Alignment::LeftScale);
    QCOMPARE(third->borderDistance(), 2);
    QCOMPARE(fourth->borderDistance(), 2);
    QCOMPARE(third->color(), QColor(Qt::darkGreen));
    QCOMPARE(fourth->color(), QColor(Qt::magenta));
    // Each mapped tick labels the value it stands for.
    const QList<double> majors = third->scaleDiv().ticks[LinearScaleDiv::MajorTick];
    // The ticks of a scale item are positions on the axis that carries it, so they run from 0 to
    // 100 and not from -40 to 40.
    QCOMPARE(majors.first(), 0.0);
    QCOMPARE(majors.last(), 100.0);
    for (double t : majors) {
        // The inverse of the mapping: a tick at 12.5 stands for (12.5 - 50) / 1.25 = -30.
        const double own = (t - 50.0) / 1.25;
        // The curve's own step is 80 / 8 = 10; rounding to it removes the noise of the division
        // before the texts are compared.
        QCOMPARE(third->scaleDraw().label(t), QString::number(std::round(own / 10) * 10, 'g', 10));
    }
    QCOMPARE(third->scaleDraw().label(1.25 * 20 + 50), QStringLiteral("20"));

    const QList<double> fourthMajors = fourth->scaleDiv().ticks[LinearScaleDiv::MajorTick];
    // Large values are written out in full, not as 3e+05.
    QCOMPARE(fourth->scaleDraw().label(fourthMajors.last()), QStringLiteral("300000"));

    // A fifth group stands further inward on the left.
    makeCurve(m_plot.get(), "E", { 1e8, 2e8 });
    QVERIFY(groups.updateAxisGroups());
    QCOMPARE(groups.extraScaleItems().size(), 3);
    const MappedScaleItem* fifth = groups.extraScaleItems().at(2);
    // Read again, because the update may have replaced the items that third and fourth point to.
    const MappedScaleItem* newThird = groups.extraScaleItems().at(0);
    // The fifth scale clears the third one: its width rounded up, a gap of 6, and the border
    // distance of 2 that the third starts with.
    QCOMPARE(fifth->borderDistance(),
             static_cast<int>(std::ceil(newThird->extent(newThird->font()))) + 6 + 2);
    m_plot->replot(); // the scales draw without trouble
}

void TestPlotAxisGroups::unchangedGroupingIsNotAppliedAgain()
{
    PlotAxisGroups groups(m_plot.get());
    makeCurve(m_plot.get(), "A", { 0, 100 });
    CustomQwtCurve* b = makeCurve(m_plot.get(), "B", { 50, 200 });
    QVERIFY(groups.updateAxisGroups());
    const QString signature = groups.axisGroupSignature();
    QVERIFY(!signature.isEmpty());
    // Nothing changed in the curves, so the second call must report that it did nothing.
    QVERIFY(!groups.updateAxisGroups());
    QCOMPARE(groups.axisGroupSignature(), signature);

    // A new value inside the rounded scale leaves it; one outside changes it.
    b->appendPoint(3, 190);
    // 190 lies within B's rounded scale 40..200.
    QVERIFY(!groups.updateAxisGroups());
    // 400 lies outside it, so the scale must grow, and the signature with it.
    b->appendPoint(4, 400);
    QVERIFY(groups.updateAxisGroups());
    QVERIFY(groups.axisGroupSignature() != signature);
}

void TestPlotAxisGroups::fewerThanTwoCurvesResetAnActiveGrouping()
{
    PlotAxisGroups groups(m_plot.get());
    CustomQwtCurve* a = makeCurve(m_plot.get(), "A", { 0, 100 });
    QVERIFY(!groups.updateAxisGroups());
    QVERIFY(!groups.axisGroupsActive());

    makeCurve(m_plot.get(), "B", { 1000, 2000 });
    makeCurve(m_plot.get(), "C", { 1e6, 2e6 });
    QVERIFY(groups.updateAxisGroups());
    // A QPointer turns null when its object is deleted, which shows below that the reset removes
    // the scale item.
    QPointer<MappedScaleItem> extra = groups.extraScaleItems().first();
    // Removes B and then C, which has moved up to index 1; A stays.
    m_plot->removePlottable(1);
    m_plot->removePlottable(1);
    // Undoing the grouping is a change as well, so this returns true. The same call at the end
    // finds nothing left to undo.
    QVERIFY(groups.updateAxisGroups());
    QVERIFY(!groups.axisGroupsActive());
    QVERIFY(groups.axisGroupSignature().isEmpty());
    QVERIFY(extra.isNull());
    QVERIFY(!m_plot->yAxis2->visible());
    // The left axis scales itself again, to the curve that is left.
    QVERIFY(!m_plot->yAxis->ticker().dynamicCast<QCPAxisTickerFixed>());
    QCOMPARE(m_plot->yAxis->range(), QCPRange(0, 100));
    QCOMPARE(a->valueAxis(), m_plot->yAxis);
    QVERIFY(groups.axisTitleHtml(m_plot->yAxis).isEmpty());
    QVERIFY(m_plot->yAxis->label().isEmpty());
    QVERIFY(!groups.updateAxisGroups());
}

void TestPlotAxisGroups::groupAxisTakesTheColourAndTitlesOfItsCurves()
{
    PlotAxisGroups groups(m_plot.get());
    QFont font = m_plot->yAxis->labelFont();
    font.setPointSizeF(7.5);
    m_plot->yAxis->setLabelFont(font);
    CustomQwtCurve* light
        = makeCurve(m_plot.get(), "STAT_A<B_WERT", { 0, 100 }, QColor(255, 255, 200));
    CustomQwtCurve* red = makeCurve(m_plot.get(), "R&D", { 10, 90 }, Qt::red);
    // The first curve in the list decides the colour of the axis.
    groups.styleGroupAxis(m_plot->yAxis, { light, red });

    // A colour as light as this one is darkened for axis and title, while red is used as it is.
    const QColor darkened = QColor(255, 255, 200).darker(160);
    QCOMPARE(m_plot->yAxis->tickLabelColor(), darkened);
    QCOMPARE(m_plot->yAxis->basePen().color(), darkened);
    QCOMPARE(PlotAxisGroups::axisColorFor(Qt::red), QColor(Qt::red));
    // The title drops the STAT_ and _WERT around the name and escapes it for HTML. The plain axis
    // label further down has the same names unescaped.
    QCOMPARE(groups.axisTitleHtml(m_plot->yAxis),
             QStringLiteral("<span style=\"color:%1\">A&lt;B</span>, "
                            "<span style=\"color:#ff0000\">R&amp;D</span>")
                 .arg(darkened.name()));
    // The title is one point smaller than the label font but not below 7: 7.5 would give 6.5 and
    // becomes 7, while 12 gives 11.
    QCOMPARE(groups.axisTitleLabel(m_plot->yAxis)->font().pointSizeF(), 7.0);
    QCOMPARE(m_plot->yAxis->label(), QStringLiteral("A<B, R&D"));

    font.setPointSizeF(12);
    m_plot->yAxis2->setLabelFont(font);
    groups.styleGroupAxis(m_plot->yAxis2, { red });
    QCOMPARE(groups.axisTitleLabel(m_plot->yAxis2)->font().pointSizeF(), 11.0);
    QCOMPARE(groups.axisTitleLabel(m_plot->yAxis2)->placement(),
             PlotTextLabel::Placement::RightAxisTitle);
}

QTEST_MAIN(TestPlotAxisGroups)
#include "tst_plotaxisgroups.moc"
