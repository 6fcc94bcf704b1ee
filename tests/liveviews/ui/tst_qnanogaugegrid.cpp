/*
 * Tests the grid that makes a gauge for each suitable job result and moves its needle as values
 * arrive. Most tests call the grid's main-thread methods directly; the others publish jobs to a
 * ring from a worker thread, from where the shared receiver thread passes them to the grid through
 * the event loop. Gauges are found by "job name.result name" and numbered in order of creation.
 * The ring belongs to the test object and is used by several grids in turn, and the test that
 * stops the receiver thread has to run last.
 */
#include "jobs/jobresultring.h"
#include "jobs/sharedreceiverthread.h"
#include "liveviews/gaugedial.h"
#include "liveviews/gaugemath.h"
#include "liveviews/qnanopainter.h"
#include "liveviews/ui/qnanogaugegrid.h"
#include "liveviews/ui/qnanomultigaugewindow.h"
#include "support/ringpublish.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>

namespace {

// Stores the value in the field that belongs to the format; formats other than integer and long go
// to realValue. Integer values are cut to 16 bits and long ones to 32, so they have to fit.
CJobResult numeric(const char* name, int format, double value, const char* unit = "")
{
    CJobResult r;
    r.name = name;
    r.format = format;
    r.unit = unit;
    switch (format) {
    case CJobResult::FormatInteger:
        r.intValue = int16_t(value);
        break;
    case CJobResult::FormatLong:
        r.longValue = int32_t(value);
        break;
    default:
        r.realValue = value;
        break;
    }
    return r;
}

// The job always belongs to "MOTOR". The virtual name is set apart from the job name, which lets a
// test show which of the two the gauges are keyed by.
CJob job(const char* name, std::initializer_list<CJobResult> results, const char* virtualName = "")
{
    CJob j("MOTOR", name);
    j.virtualName = virtualName;
    for (const CJobResult& r : results)
        j.addResult(r);
    return j;
}

// One real result, always under the key "STATUS_LESEN.STAT_SPEED_WERT", so repeated calls feed the
// same gauge.
CJob speedJob(double value)
{
    return job("STATUS_LESEN", { numeric("STAT_SPEED_WERT", CJobResult::FormatReal, value) });
}

} // namespace

class TestQNanoGaugeGrid : public QObject
{
    Q_OBJECT
private slots:
    void cleanupTestCase();
    void makesOneGaugePerQualifyingResultKeyedByJobName();
    void laterJobsAddOnlyMissingGaugesAndNeverChangeOne();
    void valuesGrowTheRangeAndMoveTheNeedle();
    void gaugesOutsideTheListAreIgnored();
    void jobsFromTheRingReachTheGridOnItsThread();
    void valuesThatCannotBeDrawnLeaveTheScaleAndShowNoValue();
    void drawsTheNeedleStraightUpAtMidRange();
    void destroyingTheGridWhileTheRingFloodsReturns();
    // Last: it stops the shared receiver thread.
    void destroyingTheGridAfterTheReceiverThreadStoppedReturns();

private:
    // Dropped readers are deleted on the receiver thread and may still drain: the ring outlives
    // that thread.
    JobResultRing m_ring;
};

void TestQNanoGaugeGrid::cleanupTestCase()
{
    stopSharedReceiverThread(5000);
}

// Of the first job's five results two qualify: A_WERT and B_WERT fail on their format, WERTE_X on
// its name, while the lower-case xyz_wert passes. The second job adds its own xyz_wert, which
// makes 2 + 1 = 3 gauges.
void TestQNanoGaugeGrid::makesOneGaugePerQualifyingResultKeyedByJobName()
{
    QNanoGaugeGrid grid;
    grid.onNewJobMainThread(
        job("STATUS_LESEN",
            { numeric("STAT_MOTORDREHZAHL_WERT", CJobResult::FormatInteger, 800, "1/min"),
              numeric("xyz_wert", CJobResult::FormatReal, 1),
              numeric("A_WERT", CJobResult::FormatText, 0),
              numeric("B_WERT", CJobResult::FormatWord, 0),
              numeric("WERTE_X", CJobResult::FormatReal, 0) },
            "VIRTUAL_NAME"));
    grid.onNewJobMainThread(
        job("STATUS_ANDERS", { numeric("xyz_wert", CJobResult::FormatReal, 1) }));

    QNanoMultiGaugeWindow* window = grid.gaugeWindow();
    QCOMPARE(window->gaugeCount(), 3);
    const int rpm = grid.gaugeIndex(QStringLiteral("STATUS_LESEN.STAT_MOTORDREHZAHL_WERT"));
    QCOMPARE(rpm, 0);
    QCOMPARE(grid.gaugeIndex(QStringLiteral("STATUS_LESEN.xyz_wert")), 1);
    QCOMPARE(grid.gaugeIndex(QStringLiteral("STATUS_ANDERS.xyz_wert")), 2);
    // The virtual name is no key, even for a job that has one.
    QCOMPARE(grid.gaugeIndex(QStringLiteral("VIRTUAL_NAME.xyz_wert")), -1);

    const GaugeState* s = window->gauge(rpm);
    // The label drops both the "STAT_" in front and the "_WERT" at the end.
    QCOMPARE(s->def.label, QStringLiteral("MOTORDREHZAHL"));
    QCOMPARE(s->def.jobName, QStringLiteral("STATUS_LESEN"));
    QCOMPARE(s->def.resultName, QStringLiteral("STAT_MOTORDREHZAHL_WERT"));
    QCOMPARE(s->def.unit, QStringLiteral("1/min"));
    QCOMPARE(s->def.minValue, 0.0);
    QCOMPARE(s->def.maxValue, 0.0);
    QCOMPARE(s->def.decimals, 2);
    // Announcing a job only creates the gauge: the 800 it carried is not taken as a value, and the
    // range stays at 0 to 0 until one arrives.
    QCOMPARE(s->value, 0.0);
    QCOMPARE(s->angle, 0.0);
}

// An existing gauge keeps its definition: A_WERT comes back with "mV" and still shows "V". Only
// B_WERT is added, as index 1, although it stands first in the second job.
void TestQNanoGaugeGrid::laterJobsAddOnlyMissingGaugesAndNeverChangeOne()
{
    QNanoGaugeGrid grid;
    grid.onNewJobMainThread(
        job("STATUS_LESEN", { numeric("A_WERT", CJobResult::FormatReal, 0, "V") }));
    grid.onNewJobMainThread(job("STATUS_LESEN",
                                { numeric("B_WERT", CJobResult::FormatLong, 0),
                                  numeric("A_WERT", CJobResult::FormatReal, 0, "mV") }));
    QCOMPARE(grid.gaugeWindow()->gaugeCount(), 2);
    QCOMPARE(grid.gaugeWindow()->gauge(0)->def.unit, QStringLiteral("V"));
    QCOMPARE(grid.gaugeIndex(QStringLiteral("STATUS_LESEN.B_WERT")), 1);

    // A result never announced is made on its first value.
    grid.handleJobResultMainThread(
        job("STATUS_LESEN", { numeric("C_WERT", CJobResult::FormatInteger, 5) }));
    QCOMPARE(grid.gaugeWindow()->gaugeCount(), 3);
    QCOMPARE(grid.gaugeWindow()->gauge(2)->value, 5.0);
}

// The first value gets a tenth of headroom: 200 gives a maximum of 220. Later values widen the
// range just as far as needed, so 300 gives 300 and not 330, and -30 moves the minimum to -30.
void TestQNanoGaugeGrid::valuesGrowTheRangeAndMoveTheNeedle()
{
    QNanoGaugeGrid grid;
    grid.handleJobResultMainThread(speedJob(200));
    GaugeState* s = grid.gaugeWindow()->gauge(0);
    QVERIFY(s);
    QCOMPARE(s->def.minValue, 0.0);
    QCOMPARE(s->def.maxValue, 220.0);
    QCOMPARE(s->scaleDiv.upperBound, 220.0);
    grid.handleJobResultMainThread(speedJob(300));
    QCOMPARE(s->def.maxValue, 300.0);
    QCOMPARE(s->scaleDiv.upperBound, 300.0);
    QCOMPARE(s->angle, GaugeMath::angleFor(300, 0, 300));

    // Inside the range: the needle moves, the scale division stays as it was.
    s->scaleDiv.ticks[LinearScaleDiv::MajorTick] = { 42.0 };
    grid.handleJobResultMainThread(speedJob(150));
    QCOMPARE(s->value, 150.0);
    QCOMPARE(s->angle, GaugeMath::angleFor(150, 0, 300));
    QCOMPARE(s->scaleDiv.ticks[LinearScaleDiv::MajorTick], QList<double>{ 42.0 });

    grid.handleJobResultMainThread(speedJob(-30));
    QCOMPARE(s->def.minValue, -30.0);
    // The value below the minimum forces a rebuild, which replaces the single planted tick with a
    // full set.
    QVERIFY(s->scaleDiv.ticks[LinearScaleDiv::MajorTick].size() > 1);
    QCOMPARE(s->scaleDiv.lowerBound, -30.0);
}

// Indexes outside the list give a null gauge, and setting a value there changes nothing.
void TestQNanoGaugeGrid::gaugesOutsideTheListAreIgnored()
{
    QNanoMultiGaugeWindow window;
    GaugeDef def;
    def.minValue = 0;
    def.maxValue = 10;
    def.factor = 2;
    QCOMPARE(window.addGauge(def), 0);
    QVERIFY(!window.gauge(-1));
    QVERIFY(!window.gauge(1));
    window.setGaugeValue(1, 3);
    window.setGaugeValue(-1, 3);
    QCOMPARE(window.gauge(0)->value, 0.0);
    window.setGaugeValue(0, 3);
    // The factor is applied to the value before the angle is worked out: 3 * 2 = 6 on a scale of 0
    // to 10.
    QCOMPARE(window.gauge(0)->value, 6.0);
    QCOMPARE(window.gauge(0)->angle, GaugeMath::angleFor(6, 0, 10));
    QCOMPARE(window.gauge(0)->scaleDiv.upperBound, 10.0);
}

void TestQNanoGaugeGrid::jobsFromTheRingReachTheGridOnItsThread()
{
    JobResultRing& ring = m_ring;
    auto grid = std::make_unique<QNanoGaugeGrid>();
    grid->ensureDataReceiver(&ring);
    // Asking twice for the same ring must leave the outcome the same as asking once.
    grid->ensureDataReceiver(&ring);
    std::unique_ptr<QThread> writer(QThread::create([&] {
        ring.publish(JobPtr::create(speedJob(10)), 0);
        ring.publish(JobPtr::create(job("OTHER", { numeric("T_WERT", CJobResult::FormatLong, 4) })),
                     0);
        ring.publish(JobPtr::create(speedJob(40)), 0);
    }));
    writer->start();
    writer->wait();
    // The writer has finished, but the jobs reach the grid through events on this thread, and the
    // waiting macro processes them.
    QTRY_COMPARE(grid->gaugeWindow()->gaugeCount(), 2);
    QTRY_COMPARE(grid->gaugeWindow()->gauge(0)->value, 40.0);
    // Shows that 10 came before 40: 10 sets the maximum to 11 and 40 then raises it to 40, whereas
    // 40 as the first value would have given 44.
    QCOMPARE(grid->gaugeWindow()->gauge(0)->def.maxValue, 40.0);
    QCOMPARE(grid->gaugeIndex(QStringLiteral("OTHER.T_WERT")), 1);
    // Needs no waiting: this job was published before the 40 that has already arrived.
    QCOMPARE(grid->gaugeWindow()->gauge(1)->value, 4.0);
    grid.reset();
}

void TestQNanoGaugeGrid::valuesThatCannotBeDrawnLeaveTheScaleAndShowNoValue()
{
    // One +inf used to take the scale away for good, and 1e300 gave labels of 300 digits.
    auto grid = std::make_unique<QNanoGaugeGrid>();
    grid->ensureDataReceiver(&m_ring);
    const auto publish = [this](std::initializer_list<double> values) {
        QList<CJob> jobs;
        for (double v : values)
            jobs.append(speedJob(v));
        testsupport::publishFromWorker(m_ring, jobs);
    };
    // What the dial draws of the gauge: every text inside its square, and whether a needle.
    const auto drawn = [](const GaugeState& gauge, QStringList* texts) {
        QImage image(300, 300, QImage::Format_RGB32);
        image.fill(Qt::black);
        QList<QNanoPainter::DrawnText> log;
        const QRectF square(0, 0, 300, 300);
        {
            QNanoPainter painter(&image);
            painter.setTextLog(&log);
            painter.beginFrame(300, 300);
            GaugeDial().draw(painter, gauge, square, true);
            painter.endFrame();
        }
        for (const QNanoPainter::DrawnText& t : log) {
            if (!square.contains(t.bounds))
                return false;
            texts->append(t.text);
        }
        return true;
    };
    // Returns a copy of the gauge's current state, so each call reads afresh.
    const auto gauge = [&grid] { return *grid->gaugeWindow()->gauge(0); };
    const double inf = std::numeric_limits<double>::infinity();

    publish({ 50, 80 });
    // The ring still has the jobs of an earlier test, among them OTHER.T_WERT. A count of 1
    // expects that a new grid gets only what is published after it was connected.
    QTRY_COMPARE(grid->gaugeWindow()->gaugeCount(), 1);
    QTRY_COMPARE(gauge().value, 80.0);
    QCOMPARE(gauge().def.maxValue, 80.0);

    publish({ inf, std::numeric_limits<double>::quiet_NaN(), -inf, 1e300 });
    QTRY_VERIFY(std::isnan(gauge().value));
    // None of these values may touch the range, so it is still the 0 to 80 that the values before
    // them left.
    QCOMPARE(gauge().def.minValue, 0.0);
    QCOMPARE(gauge().def.maxValue, 80.0);
    QCOMPARE(gauge().scaleDiv.upperBound, 80.0);
    QStringList texts;
    QVERIFY(drawn(gauge(), &texts));
    // The dash stands in place of the number, while the label 80 shows that the scale is still
    // drawn.
    QVERIFY(texts.contains(QStringLiteral("\u2014")));
    QVERIFY(texts.contains(QStringLiteral("80")));

    publish({ 60, 1e12 });
    QTRY_COMPARE(gauge().value, 1e12);
    QCOMPARE(gauge().def.maxValue, 1e12);
    texts.clear();
    QVERIFY(drawn(gauge(), &texts));
    // A large value that can be drawn switches to the short exponent form, which keeps every text
    // within 12 characters.
    QVERIFY(texts.contains(QStringLiteral("1.00e+12")));
    for (const QString& text : std::as_const(texts))
        QVERIFY2(text.size() <= 12, qPrintable(text));
    grid.reset();
}

// Reads the needle back from the rendered pixels. The first value, 100, sets the range to 0 to
// 110, so 55 is exactly the middle and the needle must point straight up.
void TestQNanoGaugeGrid::drawsTheNeedleStraightUpAtMidRange()
{
    QNanoGaugeGrid grid;
    grid.handleJobResultMainThread(speedJob(100));
    grid.handleJobResultMainThread(speedJob(55));
    QNanoMultiGaugeWindow* window = grid.gaugeWindow();
    QCOMPARE(window->gauge(0)->def.maxValue, 110.0);
    grid.resize(420, 400);
    QSignalSpy swapped(window, &QOpenGLWindow::frameSwapped);
    grid.show();
    QVERIFY(swapped.wait(5000));
    const QImage image = window->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    grid.close();
    QVERIFY(!image.isNull());

    // The grabbed image may have more pixels than the window has units on a scaled display, so
    // positions are multiplied by this ratio.
    const double ratio = image.width() / double(window->width());
    const QRectF square = GaugeMath::gaugeSquare(0, 1, QSizeF(window->width(), window->height()));
    // Sizes follow from the square's width. At a width of 400, a is 400 / 40 + 1 = 11 and R is 200
    // - 38.5 = 161.5, so the first sample lies 129.2 above the centre.
    const double a = square.width() / 40 + 1;
    const double R = square.width() / 2 - 3.5 * a;
    const QPointF c = square.center();
    const auto isNeedle = [&](double dy) {
        const QColor px = image.pixelColor(int(c.x() * ratio), int((c.y() + dy) * ratio));
        return px.red() > 235 && std::abs(px.green() - 70) < 20 && std::abs(px.blue() - 70) < 20;
    };
    // Y grows downwards, so negative offsets are above the centre. The last check, below it, makes
    // sure that the colour found is the needle and not the background.
    QVERIFY(isNeedle(-0.8 * R));
    QVERIFY(isNeedle(-0.5 * R));
    QVERIFY(!isNeedle(0.8 * R));
}

// Destroys the grid while another thread keeps publishing. The writer is stopped only afterwards,
// so the teardown has to cope with a ring that never falls silent.
void TestQNanoGaugeGrid::destroyingTheGridWhileTheRingFloodsReturns()
{
    JobResultRing& ring = m_ring;
    std::atomic_bool stop{ false };
    std::unique_ptr<QThread> writer(QThread::create([&] {
        int i = 0;
        while (!stop.load())
            ring.publish(JobPtr::create(speedJob(++i % 500)), 0);
    }));
    auto grid = std::make_unique<QNanoGaugeGrid>();
    grid->ensureDataReceiver(&ring);
    writer->start();
    QTRY_VERIFY(grid->gaugeWindow()->gaugeCount() == 1);
    grid.reset();
    // Deliveries already queued for the dead grid must go with it.
    QCoreApplication::processEvents();
    QTest::qWait(0);
    stop.store(true);
    writer->wait();
}

// Stops the receiver thread first and destroys the grid second, the reverse of the usual order. No
// later test could receive jobs from the ring, and cleanupTestCase() then calls the stop once
// more.
void TestQNanoGaugeGrid::destroyingTheGridAfterTheReceiverThreadStoppedReturns()
{
    auto grid = std::make_unique<QNanoGaugeGrid>();
    grid->ensureDataReceiver(&m_ring);
    std::unique_ptr<QThread> writer(
        QThread::create([&] { m_ring.publish(JobPtr::create(speedJob(7)), 0); }));
    writer->start();
    writer->wait();
    QTRY_COMPARE(grid->gaugeWindow()->gaugeCount(), 1);
    stopSharedReceiverThread(5000);
    // A blocking call onto the stopped thread would never return here.
    grid.reset();
    QVERIFY(!grid);
}

QTEST_MAIN(TestQNanoGaugeGrid)
#include "tst_qnanogaugegrid.moc"
