/*
 * Feeds job results into PlotWidgetData and checks the curves that come out, both in the curve's
 * own store and in the data the plot draws. Most tests go through onJobResultUpdated, one result
 * at a time, with job end times given relative to a fixed start time. The x value of a point is
 * the job's end time minus that start, in milliseconds. The closing test sends the same jobs
 * through appendJobs to a second feed and requires the same curves, signals and running values.
 * Each test gets a fresh plot and feed from init, so no curve carries over.
 */
#include "jobs/cjob.h"
#include "plots/ui/customqwtcurve.h"
#include "plots/ui/plotwidgetdata.h"
#include "support/logcollector.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// An arbitrary fixed start in milliseconds; only differences from it reach the curves.
constexpr qint64 kStart = 1'700'000'000'000;

// The virtual name is empty unless given. It takes part in the key by which results are assigned
// to curves, so a job with one gets curves of its own.
CJob makeJob(const char* ecu, const char* name, qint64 endTime, const char* virtualName = "")
{
    CJob job(ecu, name);
    job.endTime = endTime;
    job.virtualName = virtualName;
    return job;
}

// The format is fixed to real here even for texts that are no number, which lets the tests see how
// such texts are plotted.
CJobResult makeResult(const char* name, const char* text, const char* displayName = "")
{
    CJobResult r;
    r.name = name;
    r.text = QString::fromUtf8(text);
    r.displayName = displayName;
    r.format = CJobResult::FormatReal;
    return r;
}

// Every curve by its key and result name: title, store points, the plot's points, extremes.
QStringList describeCurves(const PlotWidgetData& feed)
{
    QStringList out;
    for (auto it = feed.curves().cbegin(); it != feed.curves().cend(); ++it) {
        const CustomQwtCurve* curve = it.value();
        // arg writes a double with six significant digits, so 1.23456789 appears as 1.23457 and
        // smaller differences between two feeds do not show.
        QString text = it.key().jobKey + QLatin1Char('/')
            + QString::fromStdString(it.key().resultName) + QLatin1Char(' ') + curve->title()
            + QStringLiteral(" [%1,%2]")
                  .arg(curve->seriesData()->minY())
                  .arg(curve->seriesData()->maxY());
        // The store keeps points in the order they arrived, while the plot's container sorts them
        // by key. Listing both shows a late point with a small x in each of its two places.
        for (qsizetype i = 0; i < curve->seriesData()->size(); ++i)
            text
                += QStringLiteral(" %1:%2").arg(curve->rawPoint(i).x()).arg(curve->rawPoint(i).y());
        text += QStringLiteral(" |");
        for (auto p = curve->data()->constBegin(); p != curve->data()->constEnd(); ++p)
            text += QStringLiteral(" %1:%2").arg(p->key).arg(p->value);
        out.append(text);
    }
    return out;
}

} // namespace

class TestPlotWidgetData : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void firstResultMakesACurveFromTheOrigin();
    void valueTextThatIsNoNumberPlotsAsZero();
    void jobThatEndedBeforeTheStartIsDropped();
    void selectionDecidesWhatIsPlotted();
    void pairsShareCurvesByKeyAndResultName();
    void curveTitleDropsTheValueAffixes_data();
    void curveTitleDropsTheValueAffixes();
    void newExtremesAreReported();
    void curvesTakeTheTwelveColoursInTurn();
    void mappingChangeRedrawsFromTheStore();
    void batchGivesWhatOneByOneGives_data();
    void batchGivesWhatOneByOneGives();

private:
    std::unique_ptr<QCustomPlot> m_plot;
    std::unique_ptr<PlotWidgetData> m_feed;
};

// Runs before every test function and every data row. The start time has to be set before the
// first result, since each x is measured from it.
void TestPlotWidgetData::init()
{
    m_plot = std::make_unique<QCustomPlot>();
    m_feed = std::make_unique<PlotWidgetData>(m_plot.get());
    m_feed->setStartTime(kStart);
}

void TestPlotWidgetData::firstResultMakesACurveFromTheOrigin()
{
    QSignalSpy added(m_feed.get(), &PlotWidgetData::curveAdded);
    m_feed->onJobResultUpdated(makeResult("STAT_RPM_WERT", "850"),
                               makeJob("DME", "STATUS", kStart + 1500));
    // One result makes one curve with two points: the origin, added when the curve is created, and
    // the result at x = 1500.
    QCOMPARE(added.count(), 1);
    QCOMPARE(m_feed->curves().size(), 1);
    const CustomQwtCurve* curve = m_feed->curves().first();
    QCOMPARE(added.first().first().value<const CustomQwtCurve*>(), curve);
    QCOMPARE(curve->seriesData()->size(), 2);
    QCOMPARE(curve->rawPoint(0), QPointF(0, 0));
    QCOMPARE(curve->rawPoint(1), QPointF(1500, 850));
    QCOMPARE(curve->data()->size(), 2);
    // hasPlottable takes a pointer to non-const, hence the cast; the curve is not changed.
    QVERIFY(m_plot->hasPlottable(const_cast<CustomQwtCurve*>(curve)));
    QCOMPARE(curve->valueAxis(), m_plot->yAxis);
    QCOMPARE(m_feed->lastElapsed(), qint64(1500));

    // The origin counts in the extremes but not in the finite range.
    QCOMPARE(curve->seriesData()->finiteMin(), 850.0);
    QCOMPARE(curve->seriesData()->minY(), 0.0);

    // A job that ended at the start time sits at x = 0.
    m_feed->onJobResultUpdated(makeResult("STAT_RPM_WERT", "900"),
                               makeJob("DME", "STATUS", kStart));
    QCOMPARE(curve->rawPoint(2), QPointF(0, 900));
}

void TestPlotWidgetData::valueTextThatIsNoNumberPlotsAsZero()
{
    m_feed->onJobResultUpdated(makeResult("STATE", "abc"), makeJob("DME", "STATUS", kStart + 10));
    m_feed->onJobResultUpdated(makeResult("STATE", "1.23456789"),
                               makeJob("DME", "STATUS", kStart + 20));
    const CustomQwtCurve* curve = m_feed->curves().first();
    // Index 0 is the origin, so the first delivered result is at index 1.
    QCOMPARE(curve->rawPoint(1).y(), 0.0);
    // Single precision, as the value texts are read.
    QCOMPARE(curve->rawPoint(2).y(), static_cast<double>(1.23456789f));
}

void TestPlotWidgetData::jobThatEndedBeforeTheStartIsDropped()
{
    // The collector has to exist before the result is delivered, or the message would be missed.
    testsupport::LogCollector log(QStringLiteral("plotwidgetdata"));
    QSignalSpy added(m_feed.get(), &PlotWidgetData::curveAdded);
    m_feed->onJobResultUpdated(makeResult("A", "1"), makeJob("DME", "STATUS", kStart - 250));
    QVERIFY(m_feed->curves().isEmpty());
    QCOMPARE(added.count(), 0);
    QVERIFY(log.contains(QStringLiteral("data: OOOOPPS, startTime > job lastexectime, diff: 250")));
}

void TestPlotWidgetData::selectionDecidesWhatIsPlotted()
{
    // With plotting of everything off and nothing selected yet, a result makes no curve at all.
    m_feed->setPlotAll(false);
    const CJob job = makeJob("DME", "STATUS", kStart + 5);
    m_feed->onJobResultUpdated(makeResult("A", "1"), job);
    QVERIFY(m_feed->curves().isEmpty());

    m_feed->setSelectedResults({ CJobResultPair(job, "A") });
    m_feed->onJobResultUpdated(makeResult("A", "1"), job);
    // B is not in the selection, so it adds neither a curve nor a point.
    m_feed->onJobResultUpdated(makeResult("B", "2"), job);
    QCOMPARE(m_feed->curves().size(), 1);
    CustomQwtCurve* a = m_feed->curves().first();

    // A replaced selection leaves the old curve alive, without new points.
    m_feed->setSelectedResults({ CJobResultPair(job, "B") });
    m_feed->onJobResultUpdated(makeResult("A", "3"), job);
    m_feed->onJobResultUpdated(makeResult("B", "4"), job);
    QCOMPARE(m_feed->curves().size(), 2);
    // The origin and the first value of A. The 3 that came after the selection changed was not
    // stored.
    QCOMPARE(a->seriesData()->size(), 2);
    QVERIFY(m_plot->hasPlottable(a));
}

void TestPlotWidgetData::pairsShareCurvesByKeyAndResultName()
{
    m_feed->onJobResultUpdated(makeResult("TEMP", "1"), makeJob("DME", "STATUS", kStart + 1));
    // Another ECU but the same job and result name: the point joins the existing curve, which then
    // holds the origin and two values.
    m_feed->onJobResultUpdated(makeResult("TEMP", "2"), makeJob("EGS", "STATUS", kStart + 2));
    QCOMPARE(m_feed->curves().size(), 1);
    QCOMPARE(m_feed->curves().first()->seriesData()->size(), 3);
    // A different job name makes a second curve, and a virtual name on the first job makes a
    // third, although the result name stays the same.
    m_feed->onJobResultUpdated(makeResult("TEMP", "3"), makeJob("DME", "IDENT", kStart + 3));
    m_feed->onJobResultUpdated(makeResult("TEMP", "4"),
                               makeJob("DME", "STATUS", kStart + 4, "VIRTUAL"));
    QCOMPARE(m_feed->curves().size(), 3);
}

void TestPlotWidgetData::curveTitleDropsTheValueAffixes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("title");
    QTest::newRow("value affixes") << "STAT_SPEED_WERT"
                                   << ""
                                   << "SPEED";
    // The title is what lies between the first STAT_ and the last _WERT, so an inner _WERT stays
    // in it.
    QTest::newRow("greedy group") << "STAT_A_WERT_B_WERT"
                                  << ""
                                  << "A_WERT_B";
    // The pattern may match anywhere in the name; whatever stands before and after the match is
    // dropped.
    QTest::newRow("inside the name") << "X_STAT_T_WERT_Y"
                                     << ""
                                     << "T";
    QTest::newRow("no pattern") << "RPM"
                                << ""
                                << "RPM";
    // A display name that is not empty is used as it is, and the result name is ignored.
    QTest::newRow("display name") << "STAT_SPEED_WERT"
                                  << "Vehicle speed"
                                  << "Vehicle speed";
}

void TestPlotWidgetData::curveTitleDropsTheValueAffixes()
{
    QFETCH(QString, name);
    QFETCH(QString, displayName);
    QFETCH(QString, title);
    m_feed->onJobResultUpdated(
        makeResult(name.toUtf8().constData(), "1", displayName.toUtf8().constData()),
        makeJob("DME", "STATUS", kStart + 1));
    QCOMPARE(m_feed->curves().first()->title(), title);
}

void TestPlotWidgetData::newExtremesAreReported()
{
    const CJob job = makeJob("DME", "STATUS", kStart + 1);
    m_feed->onJobResultUpdated(makeResult("A", "1"), job);
    CustomQwtCurve* curve = m_feed->curves().first();
    QSignalSpy maxSpy(curve, &CustomQwtCurve::maxYChanged);
    QSignalSpy minSpy(curve, &CustomQwtCurve::minYChanged);
    // The curve starts with 0 and 1, so its extremes are 0 and 1. Then 5 and 7 raise the maximum
    // and -2 lowers the minimum; 3 and -1 lie inside the range, and NaN changes neither extreme.
    for (double y : { 5.0, 3.0, 7.0, -2.0, -1.0, qQNaN() })
        curve->appendPoint(10, y);
    QCOMPARE(maxSpy.count(), 2);
    QCOMPARE(maxSpy.at(0).at(1).toDouble(), 5.0);
    QCOMPARE(maxSpy.at(1).at(1).toDouble(), 7.0);
    // The signal carries the curve's job and result first and the new extreme second.
    QCOMPARE(maxSpy.at(1).at(0).value<CJobResultPair>(), curve->resultPair());
    QCOMPARE(minSpy.count(), 1);
    QCOMPARE(minSpy.at(0).at(1).toDouble(), -2.0);
    QCOMPARE(m_feed->curvePeak(), 7.0);
}

void TestPlotWidgetData::curvesTakeTheTwelveColoursInTurn()
{
    // Thirteen entries for twelve colours: the last one checks that the sequence starts again at
    // red.
    const QList<Qt::GlobalColor> expected{ Qt::red,      Qt::green,       Qt::blue,
                                           Qt::cyan,     Qt::magenta,     Qt::yellow,
                                           Qt::darkRed,  Qt::darkGreen,   Qt::darkBlue,
                                           Qt::darkCyan, Qt::darkMagenta, Qt::darkYellow,
                                           Qt::red };
    const CJob job = makeJob("DME", "STATUS", kStart + 1);
    QList<const CustomQwtCurve*> made;
    // Collects the curves as they are announced, which gives the order of creation without relying
    // on the order in which curves() iterates.
    connect(m_feed.get(), &PlotWidgetData::curveAdded,
            [&made](const CustomQwtCurve* c) { made << c; });
    // The number is padded to two digits, R00 to R12, so each result has its own name and makes
    // its own curve.
    for (int i = 0; i < expected.size(); ++i)
        m_feed->onJobResultUpdated(
            makeResult(qPrintable(QStringLiteral("R%1").arg(i, 2, 10, QLatin1Char('0'))), "1"),
            job);
    QCOMPARE(made.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(made.at(i)->pen().color(), QColor(expected.at(i)));
        QCOMPARE(made.at(i)->pen().width(), 1);
    }
    // Dropping a curve from the plot recolours none of the others.
    m_plot->removeGraph(const_cast<CustomQwtCurve*>(made.at(0)));
    QCOMPARE(made.at(1)->pen().color(), QColor(Qt::green));
}

void TestPlotWidgetData::mappingChangeRedrawsFromTheStore()
{
    m_feed->onJobResultUpdated(makeResult("A", "10"), makeJob("DME", "STATUS", kStart + 1));
    CustomQwtCurve* curve = m_feed->curves().first();
    // Factor 2 and offset 1: the stored 10 is drawn as 21. Points already in the plot are
    // recalculated, not just later ones.
    curve->setYMapping(2.0, 1.0);
    QCOMPARE(curve->data()->size(), 2);
    QCOMPARE((curve->data()->constBegin() + 1)->value, 21.0);
    curve->appendPoint(2, 5);
    QCOMPARE((curve->data()->constEnd() - 1)->value, 11.0);
    // The store keeps the value as delivered, 5, and sample applies the mapping, 2 * 5 + 1 = 11.
    // Were mapped values stored, a second mapping change would build on the first.
    QCOMPARE(curve->rawPoint(2), QPointF(2, 5));
    QCOMPARE(curve->seriesData()->sample(2), QPointF(2, 11));
}

void TestPlotWidgetData::batchGivesWhatOneByOneGives_data()
{
    QTest::addColumn<bool>("plotAll");
    QTest::newRow("every result") << true;
    QTest::newRow("the selection") << false;
}

// Delivers the same 40 jobs to two feeds, result by result to one and in two batches to the other,
// and compares everything observable. Job and text patterns are chosen so that dropped jobs, a
// late curve and values out of order all occur.
void TestPlotWidgetData::batchGivesWhatOneByOneGives()
{
    QFETCH(bool, plotAll);
    QList<CJob> jobs;
    const char* texts[] = { "850", "-3.5", "abc", "1.23456789", "1e40", "7", " 12", "0x10" };
    for (int i = 0; i < 40; ++i) {
        // Two keys, one of them virtual; one job before the start; one out of order.
        CJob job = i % 3 == 0 ? makeJob("DME", "STATUS", kStart + 10 * i, "VIRT")
                              : makeJob("DME", "STATUS", kStart + 10 * i);
        if (i == 5)
            job.endTime = kStart - 1;
        // Its place in the list would give x = 200; with x = 3 it arrives after points that lie
        // further right.
        if (i == 20)
            job.endTime = kStart + 3;
        // The offsets 0, 3 and 5 into the eight texts give the results of one job different
        // values.
        job.addResult(makeResult("STAT_RPM_WERT", texts[i % 8]));
        job.addResult(makeResult("UBATT", texts[(i + 3) % 8], "Battery"));
        // LATE first appears in job 11, so its curves are created in the middle of the first
        // batch.
        if (i > 10)
            job.addResult(makeResult("LATE", texts[(i + 5) % 8]));
        jobs.append(job);
    }
    QCustomPlot onePlot;
    PlotWidgetData one(&onePlot);
    QCustomPlot batchPlot;
    PlotWidgetData batch(&batchPlot);
    for (PlotWidgetData* feed : { &one, &batch }) {
        feed->setStartTime(kStart);
        feed->setPlotAll(plotAll);
        // Job 1 has no virtual name and job 12 has one, so the selection covers one result under
        // each of the two keys.
        CJobResultPair selected(jobs[1], "UBATT");
        CJobResultPair late(jobs[12], "LATE");
        feed->setSelectedResults({ selected, late });
    }
    QSignalSpy oneAdded(&one, &PlotWidgetData::curveAdded);
    QSignalSpy batchAdded(&batch, &PlotWidgetData::curveAdded);
    for (const CJob& job : jobs)
        for (const CJobResult& result : job.results)
            one.onJobResultUpdated(result, job);
    // The second batch starts at job 15 and has to continue the curves of the first. The job out
    // of order, number 20, falls into it.
    batch.appendJobs(jobs.mid(0, 15));
    batch.appendJobs(jobs.mid(15));

    QCOMPARE(batchAdded.count(), oneAdded.count());
    QCOMPARE(describeCurves(batch), describeCurves(one));
    // Three result names under two keys make six curves; the selection allows one result per key,
    // which makes two.
    QCOMPARE(batch.curves().size(), plotAll ? 6 : 2);
    QCOMPARE(batch.lastElapsed(), one.lastElapsed());
    QCOMPARE(batch.xValue(), one.xValue());
    QCOMPARE(batch.curvePeak(), one.curvePeak());
}

QTEST_MAIN(TestPlotWidgetData)
#include "tst_plotwidgetdata.moc"
