/*
 * Drives a line plot through its job entry points and checks the lines that result. A layout job
 * given to onNewJob makes the lines; sample jobs then append to them, one at a time through
 * handleJobResult or in bulk through handleJobResultsBatch. A sample whose line does not exist is
 * dropped, so the layout has to come first. Most tests use an offline plot that is not shown, with
 * sample times counted from kStart. The reader test adds a ring and a receiver thread, and the
 * close test needs a real OpenGL context.
 */
#include "jobs/jobresultring.h"
#include "jobs/sharedreceiverthread.h"
#include "liveviews/datareceiver.h"
#include "liveviews/line.h"
#include "liveviews/seriescatalog.h"
#include "liveviews/ui/unifiedlineplot.h"
#include "support/logcollector.h"
#include "support/plotjobs.h"
#include "support/qtmessagecapture.h"
#include "support/tempworkdir.h"
#include "support/testplatform.h"

#include <QCloseEvent>
#include <QFile>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <log4cplus/initializer.h>

#include <memory>

namespace {

// Milliseconds. It serves both as the time origin of the offline plots and as the default end time
// of jobs, so a job ending at kStart + 1500 lands at x = 1.5 s.
constexpr qint64 kStart = 1'700'000'000'000;

CJob makeJob(std::initializer_list<testsupport::ResultValue> values, qint64 endTime = kStart)
{
    return testsupport::valuesJob(values, endTime);
}

CJob realJob(std::initializer_list<std::pair<const char*, double>> values, qint64 endTime = kStart)
{
    return testsupport::realJob(values, endTime);
}

using testsupport::runOnWorker;

// An offline plot with a fixed time origin.
std::unique_ptr<UnifiedLinePlot> offlinePlot()
{
    auto plot = std::make_unique<UnifiedLinePlot>();
    plot->setLiveMode(false);
    plot->timeOrigin = kStart;
    return plot;
}

// Gives an empty list for a key without a line as well as for a line without samples; where the
// difference matters, a test has to look at lines() too.
QList<float> valuesOf(const UnifiedLinePlot& plot, const QString& key)
{
    QList<float> out;
    const auto it = plot.lines().constFind(key);
    if (it != plot.lines().constEnd()) {
        for (const LineVertex& v : it->line->vertices())
            out.append(v.y);
    }
    return out;
}

// isSignalConnected is protected in QObject, so it takes a subclass to ask. It reports connections
// of any origin, so a signal spy on frameSwapped would make the answer true by itself.
class FrameLinkProbe : public UnifiedLinePlot
{
public:
    bool repaintsEveryFrame() const
    {
        return isSignalConnected(QMetaMethod::fromSignal(&QOpenGLWindow::frameSwapped));
    }
};

} // namespace

class TestUnifiedLinePlot : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void affixesFoldIntoOneKeyAndOnlyNumericResultsGetLines();
    void samplesWithoutALineAreDroppedAndASecondAddLineIsRefused();
    void linesTakeTheirCatalogueColour();
    void sharedRangeWidensOnlyInSharedMode();
    void batchStagesPerLineSkipsPartnersAndMakesNoLines();
    void newLayoutKeepsOldLinesAndColours();
    void labelsCarryUnitsAndAreRecomputedFromTheKeptLayout();
    void exportPairsRowsByPositionWithMillisecondTimes();
    void exportFailsWithoutLinesOrAWritableFile();
    void jobsFromTheGuiThreadAppendAtOnceFromOthersWhenPosted();
    void liveReaderFeedsLinesThroughTheRing();
    void liveModeRepaintsEveryFrameAndFollowsUntilSwitchedOff();
    void closeRemovesLinesAndReleasesTheirGlInTheContext();

private:
    // log4cplus has to be set up before the first log call and stay so until the last. As the
    // first member it is built before the others and destroyed after them.
    log4cplus::Initializer m_logInit;
    std::unique_ptr<testsupport::TempWorkDir> m_work;
    std::unique_ptr<JobResultRing> m_ring;
};

void TestUnifiedLinePlot::initTestCase()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    // A failure here makes Qt Test skip the test functions, so none of them runs without its work
    // folder or ring.
    QVERIFY(m_work->isValid());
    m_ring = std::make_unique<JobResultRing>();
}

void TestUnifiedLinePlot::cleanupTestCase()
{
    // Dropped readers go on the receiver thread; the ring only after that thread took them.
    stopSharedReceiverThread(5000);
    m_ring.reset();
    m_work.reset();
}

void TestUnifiedLinePlot::affixesFoldIntoOneKeyAndOnlyNumericResultsGetLines()
{
    auto plot = offlinePlot();
    // "STAT_" and "_WERT" are stripped whatever their case, but what remains keeps its own:
    // STAT_RPM_WERT and RPM_wert share the key RPM, while stat_rpm_WERT gives rpm. NAME and COUNT
    // get no line, since text and word results do not count as numeric here.
    const CJob job = makeJob({
        { "STAT_RPM_WERT", CJobResult::FormatReal, 800 },
        { "RPM_wert", CJobResult::FormatInteger, 810 },
        { "stat_rpm_WERT", CJobResult::FormatLong, 5 },
        { "STAT_NAME_TEXT", CJobResult::FormatText, 1 },
        { "STAT_COUNT_WERT", CJobResult::FormatWord, 3 },
    });
    plot->onNewJob(job);
    QCOMPARE(plot->lines().keys(), (QStringList{ "RPM", "rpm" }));

    plot->handleJobResult(QSharedPointer<CJob>::create(job));
    QCOMPARE(valuesOf(*plot, "RPM"), (QList<float>{ 800, 810 }));
    QCOMPARE(valuesOf(*plot, "rpm"), (QList<float>{ 5 }));
    const auto& rpm = plot->lines()["RPM"];
    QCOMPARE(rpm.minimum, 800.0f);
    QCOMPARE(rpm.maximum, 810.0f);
    QCOMPARE(rpm.line->name(), rpm.label);
}

void TestUnifiedLinePlot::samplesWithoutALineAreDroppedAndASecondAddLineIsRefused()
{
    testsupport::LogCollector log(QStringLiteral("unifiedplot"));
    auto plot = offlinePlot();
    const CJob job = realJob({ { "RPM", 1 } }, kStart + 1000);
    // The same job takes all three ways in, directly, from another thread and in a batch, and none
    // of them may create a line.
    plot->handleJobResult(QSharedPointer<CJob>::create(job));
    runOnWorker([&] { plot->handleJobResult(QSharedPointer<CJob>::create(job)); });
    plot->handleJobResultsBatch({ job });
    // Runs the sample posted by the worker; without this, the check for no lines would pass before
    // that sample was looked at.
    QCoreApplication::processEvents();
    QVERIFY(plot->lines().isEmpty());

    plot->addLine("RPM", Qt::red, "left", 4);
    plot->addLine("RPM", Qt::blue, "default", 7);
    QCOMPARE(log.count(QStringLiteral("Line RPM already exists"), log4cplus::WARN_LOG_LEVEL), 1);
    const UnifiedLineEntry& entry = plot->lines()["RPM"];
    QCOMPARE(entry.color, QColor(Qt::red));
    QCOMPARE(entry.line->color(), QColor(Qt::red));
    QCOMPARE(entry.seriesIndex, 4);
    QCOMPARE(entry.axisName, QStringLiteral("default"));
    QVERIFY(entry.line->vertices().empty());
}

void TestUnifiedLinePlot::linesTakeTheirCatalogueColour()
{
    auto plot = offlinePlot();
    CJob job("MOTOR", "STATUS_LESEN");
    for (int i = 0; i < 30; ++i) {
        CJobResult r;
        // These names have no affix, so the key equals the name, and the position in the job
        // becomes the series index.
        r.name = "R" + std::to_string(i);
        r.format = CJobResult::FormatReal;
        job.addResult(r);
    }
    plot->onNewJob(job);
    QCOMPARE(plot->lines().size(), 30);
    for (int index : { 0, 3, 25, 29 }) {
        const UnifiedLineEntry& entry = plot->lines()[QStringLiteral("R%1").arg(index)];
        QCOMPARE(entry.seriesIndex, index);
        QCOMPARE(entry.color, seriesColor(index));
    }
    // Index 25 lies 24 places after index 1 and must still look different, so the colours may not
    // simply start over there.
    QVERIFY(seriesColor(25) != seriesColor(25 - 24));

    // A sample carries its line's colour.
    plot->appendSample("R3", 1.0f, 2.0f);
    const LineVertex& v = plot->lines()["R3"].line->vertices().front();
    QCOMPARE(v.r, float(seriesColor(3).redF()));
    QCOMPARE(v.b, float(seriesColor(3).blueF()));

    // A line that is not in the catalogue has palette colour 0 and no index.
    plot->addLine("EXTRA", seriesColor(-1), "default", -1);
    QCOMPARE(plot->lines()["EXTRA"].color, seriesColor(0));
}

void TestUnifiedLinePlot::sharedRangeWidensOnlyInSharedMode()
{
    auto plot = offlinePlot();
    plot->addLine("A", Qt::red, "default", 0);
    plot->appendSample("A", 0.0f, 0.5f);
    QCOMPARE(plot->sharedMinimum(), 0.0f);
    QCOMPARE(plot->sharedMaximum(), 1.0f);

    plot->setYAxisMode(YAxisMode::SHARED_SCALE);
    plot->appendSample("A", 1.0f, 5.0f);
    QCOMPARE(plot->sharedMinimum(), 0.0f);
    QCOMPARE(plot->sharedMaximum(), 5.0f);

    plot->setYAxisMode(YAxisMode::NORMALIZED);
    // In normalized mode the −3 widens A's own range to −3 … 5 and leaves the shared one at 0 … 5.
    plot->appendSample("A", 2.0f, -3.0f);
    QCOMPARE(plot->sharedMinimum(), 0.0f);
    QCOMPARE(plot->sharedMaximum(), 5.0f);
    QCOMPARE(plot->lines()["A"].minimum, -3.0f);
    QCOMPARE(plot->lines()["A"].maximum, 5.0f);

    // Offline chunks widen it the same way.
    plot->setYAxisMode(YAxisMode::SHARED_SCALE);
    plot->handleJobResultsBatch({ realJob({ { "A", -7 } }) });
    QCOMPARE(plot->sharedMinimum(), -7.0f);
}

void TestUnifiedLinePlot::batchStagesPerLineSkipsPartnersAndMakesNoLines()
{
    testsupport::LogCollector log(QStringLiteral("unifiedplot"));
    auto plot = offlinePlot();
    const QStringList keys{ "A", "B", "C", "D" };
    plot->onNewJob(realJob({ { "STAT_A_WERT", 0 }, { "B", 0 }, { "C", 0 }, { "D", 0 } }));
    // Lines whose keys a unit or info partner would feed.
    plot->addLine("X_INFO", Qt::gray, "default", -1);
    plot->addLine("X_EINH", Qt::gray, "default", -1);
    plot->handleJobResultsBatch({});
    QVERIFY(plot->lines()["A"].line->vertices().empty());

    QList<CJob> jobs;
    // Partner and unknown results stand between the real ones, so matching values to lines by
    // position would go wrong: C in job 10 must read 3 × 10 = 30. Jobs are 20 ms apart, so the
    // last of the 100 ends 99 × 20 = 1980 ms after the origin, at x = 1.98.
    for (int i = 0; i < 100; ++i) {
        CJob job = realJob({ { "STAT_A_WERT", double(i) },
                             { "B", 2.0 * i },
                             { "X_INFO", 9 },
                             { "C", 3.0 * i },
                             { "X_EINH", 9 },
                             { "NEW", 1 },
                             { "D", -double(i) } },
                           kStart + 20 * i);
        jobs.append(job);
    }
    plot->handleJobResultsBatch(jobs);
    for (const QString& key : keys) {
        const Line& line = *plot->lines()[key].line;
        QCOMPARE(qsizetype(line.vertices().size()), 100);
        // One bulk append then compact: not a byte of spare room.
        QCOMPARE(line.capacity(), 100);
        QCOMPARE(line.vertices()[99].x, 1.98f);
    }
    QCOMPARE(valuesOf(*plot, "C").value(10), 30.0f);
    // D falls from 0 to −99, so its minimum shows that bulk appends update a line's range too.
    QCOMPARE(plot->lines()["D"].minimum, -99.0f);
    QVERIFY(plot->lines()["X_INFO"].line->vertices().empty());
    QVERIFY(plot->lines()["X_EINH"].line->vertices().empty());
    QVERIFY(!plot->lines().contains("NEW"));
    QVERIFY(log.contains(QStringLiteral("handleJobResultsBatch: processing 100 jobs")));
    QVERIFY(log.contains(QStringLiteral("handleJobResultsBatch: done processing 100 jobs")));
}

void TestUnifiedLinePlot::newLayoutKeepsOldLinesAndColours()
{
    auto plot = offlinePlot();
    plot->onNewJob(realJob({ { "A", 1 }, { "B", 2 } }));
    plot->handleJobResult(QSharedPointer<CJob>::create(realJob({ { "A", 1 }, { "B", 2 } })));
    const QColor colorB = plot->lines()["B"].color;

    // B moves from index 1 to 0 in this layout but keeps the colour it got first. C takes index 1
    // and with it seriesColor(1), the colour B already has. A is no longer in the layout, yet its
    // line and sample stay.
    plot->onNewJob(realJob({ { "B", 0 }, { "C", 0 } }));
    QCOMPARE(plot->lines().keys(), (QStringList{ "A", "B", "C" }));
    QCOMPARE(valuesOf(*plot, "A"), (QList<float>{ 1 }));
    QCOMPARE(plot->lines()["A"].color, seriesColor(0));
    QCOMPARE(plot->lines()["B"].color, colorB);
    QCOMPARE(plot->lines()["C"].seriesIndex, 1);
    QCOMPARE(plot->lines()["C"].color, seriesColor(1));

    plot->handleJobResult(QSharedPointer<CJob>::create(realJob({ { "B", 4 }, { "C", 5 } })));
    QCOMPARE(valuesOf(*plot, "A"), (QList<float>{ 1 }));
    QCOMPARE(valuesOf(*plot, "B"), (QList<float>{ 2, 4 }));
    QCOMPARE(valuesOf(*plot, "C"), (QList<float>{ 5 }));
}

void TestUnifiedLinePlot::labelsCarryUnitsAndAreRecomputedFromTheKeptLayout()
{
    auto plot = offlinePlot();
    plot->refreshLineLabels();
    QVERIFY(plot->lines().isEmpty());

    CJob job = realJob({ { "STAT_SPEED_WERT", 0 }, { "TEMP", 0 } });
    // results[0] is STAT_SPEED_WERT, which now has its own unit, km/h, while the partner below
    // says mph. By default the partner wins; with keepExistingUnit the result's own unit does.
    // TEMP has neither, so its label has no brackets.
    job.results[0].unit = "km/h";
    CJobResult partner;
    partner.name = "STAT_SPEED_EINH";
    partner.format = CJobResult::FormatText;
    partner.text = QStringLiteral("mph");
    job.addResult(partner);
    plot->onNewJob(job);
    // The unit partner gives its unit and gets no line of its own.
    QCOMPARE(plot->lines().keys(), (QStringList{ "SPEED", "TEMP" }));
    QCOMPARE(plot->lines()["SPEED"].label, QStringLiteral("SPEED [mph]"));
    QCOMPARE(plot->lines()["SPEED"].line->name(), QStringLiteral("SPEED [mph]"));
    QCOMPARE(plot->lines()["TEMP"].label, QStringLiteral("TEMP"));
    plot->appendSample("SPEED", 1.0f, 50.0f);

    // Offline owners keep the units their jobs carry; relabelling reads the kept layout job.
    plot->resultProcessor.keepExistingUnit = true;
    plot->refreshLineLabels();
    QCOMPARE(plot->lines()["SPEED"].label, QStringLiteral("SPEED [km/h]"));
    QCOMPARE(plot->lines()["SPEED"].line->name(), QStringLiteral("SPEED [km/h]"));
    // Relabelling renames the entry and its line in place, so samples and colour survive it.
    QCOMPARE(valuesOf(*plot, "SPEED"), (QList<float>{ 50 }));
    QCOMPARE(plot->lines()["SPEED"].color, seriesColor(0));
}

void TestUnifiedLinePlot::exportPairsRowsByPositionWithMillisecondTimes()
{
    auto plot = offlinePlot();
    for (const char* key : { "A", "B", "C" })
        plot->addLine(key, Qt::white, "default", -1);
    // After a quarter hour six significant digits would give 2 ms samples one time.
    const float base = 1000.0f;
    // Near 1000 a float moves in steps of about 0.00006, so the 2 ms offsets survive and three
    // decimals print them correctly.
    for (int i = 0; i < 3; ++i)
        plot->appendSample("A", base + 0.002f * i, 1.5f + i);
    for (int i = 0; i < 5; ++i)
        plot->appendSample("B", base + 0.002f * i + 0.001f, 0.25f * i - 1.0f);

    const QString path = m_work->filePath(QStringLiteral("unified.csv"));
    QVERIFY(plot->exportCsv(path));
    QFile file(path);
    // Text mode turns the platform's line endings into "\n", so the comparison also holds where
    // lines end in "\r\n".
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    // Row n holds the nth sample of each line, and its time comes from the first line that still
    // has one. The first row shows A's 1000.000, not B's 1000.001. From the fourth row on A has
    // run out, so B's time is used: 1000 + 0.006 + 0.001 = 1000.007. C has no samples and leaves
    // its field empty.
    QCOMPARE(QString::fromUtf8(file.readAll()),
             QStringLiteral("time_s,A,B,C\n"
                            "1000.000,1.5,-1,\n"
                            "1000.002,2.5,-0.75,\n"
                            "1000.004,3.5,-0.5,\n"
                            "1000.007,,-0.25,\n"
                            "1000.009,,0,\n"));
}

void TestUnifiedLinePlot::exportFailsWithoutLinesOrAWritableFile()
{
    auto plot = offlinePlot();
    const QString path = m_work->filePath(QStringLiteral("empty.csv"));
    // Without lines the export has to refuse before it creates the file, so that nothing is left
    // on disk.
    QVERIFY(!plot->exportCsv(path));
    QVERIFY(!QFile::exists(path));

    plot->addLine("A", Qt::white, "default", -1);
    QVERIFY(!plot->exportCsv(m_work->filePath(QStringLiteral("missing/folder/x.csv"))));
}

void TestUnifiedLinePlot::jobsFromTheGuiThreadAppendAtOnceFromOthersWhenPosted()
{
    auto plot = offlinePlot();
    plot->onNewJob(realJob({ { "A", 0 } }));
    plot->handleJobResult(QSharedPointer<CJob>::create(realJob({ { "A", 1 } }, kStart + 500)));
    QCOMPARE(valuesOf(*plot, "A"), (QList<float>{ 1 }));

    runOnWorker([&] {
        // The order of these three calls matters: if the sample B = 3 overtook the layout that
        // makes B, it would be dropped for want of a line.
        plot->handleJobResult(
            QSharedPointer<CJob>::create(realJob({ { "STAT_A_WERT", 2 } }, kStart + 1500)));
        // A layout from the reader's thread is posted too, in order with the samples.
        plot->onNewJob(realJob({ { "A", 0 }, { "B", 0 } }));
        plot->handleJobResult(QSharedPointer<CJob>::create(realJob({ { "B", 3 } }, kStart + 2500)));
    });
    // The worker's calls are still waiting in the GUI thread's event queue. processEvents runs
    // them, and the sample 1500 ms after the origin then stands at x = 1.5.
    QCOMPARE(valuesOf(*plot, "A"), (QList<float>{ 1 }));
    QVERIFY(!plot->lines().contains("B"));
    QCoreApplication::processEvents();
    QCOMPARE(valuesOf(*plot, "A"), (QList<float>{ 1, 2 }));
    QCOMPARE(plot->lines()["A"].line->vertices()[1].x, 1.5f);
    QCOMPARE(valuesOf(*plot, "B"), (QList<float>{ 3 }));
}

void TestUnifiedLinePlot::liveReaderFeedsLinesThroughTheRing()
{
    UnifiedLinePlot plot;
    plot.timeOrigin = kStart;
    plot.ensureDataReceiver(m_ring.get());
    QVERIFY(plot.dataReceiver());
    const CJob job = realJob({ { "STAT_SPEED_WERT", 0 } });
    // setJob takes a pointer, so it gets the plot's own copy, which lives as long as the plot
    // does.
    plot.liveJob = job;
    plot.dataReceiver()->setJob(&plot.liveJob);
    // The reader's first job of the key is a new layout: it makes the line, then feeds it.
    m_ring->publish(JobPtr::create(realJob({ { "STAT_SPEED_WERT", 10 } }, kStart + 1000)), 0);
    QTRY_COMPARE(valuesOf(plot, "SPEED"), (QList<float>{ 10 }));
    m_ring->publish(JobPtr::create(realJob({ { "STAT_SPEED_WERT", 20 } }, kStart + 2000)), 0);
    QTRY_COMPARE(valuesOf(plot, "SPEED"), (QList<float>{ 10, 20 }));
    QCOMPARE(plot.lines()["SPEED"].line->vertices()[1].x, 2.0f);
}

void TestUnifiedLinePlot::liveModeRepaintsEveryFrameAndFollowsUntilSwitchedOff()
{
    FrameLinkProbe plot;
    QVERIFY(plot.isLiveMode());
    QVERIFY(plot.isFollowing());
    QVERIFY(plot.repaintsEveryFrame());
    QVERIFY(plot.timeOrigin > 0);
    // A second switch-on must not add a connection that the single switch-off after it would leave
    // behind.
    plot.setLiveMode(true);
    plot.setLiveMode(false);
    QVERIFY(!plot.repaintsEveryFrame());
    QVERIFY(!plot.isFollowing());
    plot.setLiveMode(true);
    QVERIFY(plot.repaintsEveryFrame());
    QVERIFY(plot.isFollowing());
    QCOMPARE(plot.viewStart(), 0.0f);
    QCOMPARE(plot.viewEnd(), 30.0f);
}

void TestUnifiedLinePlot::closeRemovesLinesAndReleasesTheirGlInTheContext()
{
    KOVR0_REQUIRE_OPENGL();
    testsupport::QtMessageCapture messages;
    QWidget host;
    auto* plot = new UnifiedLinePlot;
    plot->setLiveMode(false);
    plot->timeOrigin = kStart;
    // createWindowContainer takes ownership of the plot, and the container belongs to host, so
    // neither is deleted by hand.
    plot->container = QWidget::createWindowContainer(plot, &host);
    host.resize(400, 300);
    plot->container->resize(400, 300);
    plot->onNewJob(realJob({ { "A", 0 }, { "B", 0 } }));
    plot->handleJobResultsBatch({ realJob({ { "A", 1 }, { "B", 2 } }, kStart + 1000) });
    QSignalSpy swapped(plot, &QOpenGLWindow::frameSwapped);
    host.show();
    QVERIFY(swapped.wait(5000));
    QVERIFY(plot->isShaderLinked());
    // Holds the line after the plot has dropped it, so that its GL state can still be looked at.
    const QSharedPointer<Line> a = plot->lines()["A"].line;
    QVERIFY(a->isInitialized());
    QCOMPARE(a->uploadedCount(), 1);

    QCloseEvent close;
    QCoreApplication::sendEvent(plot, &close);
    QVERIFY(plot->lines().isEmpty());
    // The release waits for the event loop, then runs with the context current.
    QVERIFY(a->isInitialized());
    QTRY_VERIFY(!a->isInitialized());
    QCOMPARE(messages.messages(QtWarningMsg), QStringList());
}

QTEST_MAIN(TestUnifiedLinePlot)
#include "tst_unifiedlineplot.moc"
