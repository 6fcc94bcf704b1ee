/*
 * Exercises timing, counter and gauge metrics, the registry that gathers their snapshots, and the
 * ring drain statistics. A test records samples, takes a snapshot and compares its fields. The
 * table and merge tests pass their own times for recording and reading, which makes rates and ages
 * exact; the others use the live clock and check counts or wider bounds. Metrics register with one
 * process-wide registry, and samples count while it has a listener, so most tests hold a Listening
 * before they record.
 */
#include "diagnostics/countermetric.h"
#include "diagnostics/gaugemetric.h"
#include "diagnostics/metricclock.h"
#include "diagnostics/ringdrainstats.h"
#include "diagnostics/statsregistry.h"
#include "diagnostics/timingmetric.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using kovra::MetricSnapshot;
using kovra::MetricType;

namespace {

constexpr qint64 kT0 = 1'800'000'000'000; // a whole second on the metric clock
// Lies 10'000'000'000 ms before kT0, so a last update time left on the metric clock cannot pass
// for an epoch time.
constexpr qint64 kEpoch = 1'790'000'000'000;

// Keeps the process-wide registry recording for one test.
struct Listening
{
    // QVERIFY and QCOMPARE leave the test function when they fail, so the release sits in the
    // destructor. A listener left behind would keep metrics recording in later tests.
    Listening() { kovra::StatsRegistry::instance().addListener(); }
    ~Listening() { kovra::StatsRegistry::instance().removeListener(); }
};

// The kind arrives as int because the data table's type column holds one. A number outside the
// three kinds gives a null pointer, which bucketsAndRates would dereference, so rows must name one
// of the three.
std::unique_ptr<kovra::StatMetric> makeMetric(int type, const QString& name)
{
    switch (static_cast<MetricType>(type)) {
    case MetricType::Timing:
        return std::make_unique<kovra::TimingMetric>(name);
    case MetricType::Counter:
        return std::make_unique<kovra::CounterMetric>(name, QStringLiteral("jobs"));
    case MetricType::Gauge:
        return std::make_unique<kovra::GaugeMetric>(name, QStringLiteral("jobs"));
    }
    return nullptr;
}

MetricSnapshot entry(const QList<MetricSnapshot>& list, const QString& name)
{
    for (const MetricSnapshot& s : list) {
        if (s.name == name)
            return s;
    }
    return {};
}

} // namespace

class TestStatMetrics : public QObject
{
    Q_OBJECT
private slots:
    void inertWithoutListener();
    void bucketsAndRates_data();
    void bucketsAndRates();
    void wallClockStepKeepsSamplesInWindow();
    void mergesMetricsOfTheSameName();
    void registryListenersAndInterval();
    void ringDrainStatsSamplesBacklogChanges();
    void concurrentRecordingCountsExactly();
    void snapshotsSurviveMetricsDyingOnOtherThreads();
};

void TestStatMetrics::inertWithoutListener()
{
    // Recording depends on the listener count, so the test means nothing if something in the
    // process still listens.
    QCOMPARE(kovra::StatsRegistry::instance().listenerCount(), 0);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    kovra::TimingMetric metric(QStringLiteral("inert"));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < 5; ++i)
        metric.record(1000000);
    metric.recordValue(3.0);

    // With no sample taken, lastUpdateMs holds the time of construction, which the two clock
    // readings around the constructor bracket.
    const MetricSnapshot s = metric.snapshot();
    QCOMPARE(s.count, 0);
    QCOMPARE(s.avg, 0.0);
    QCOMPARE(s.value, 0.0);
    QCOMPARE(s.ratePerSec, 0.0);
    // The wall-clock reading of the creation stamp may round by a millisecond either way.
    QVERIFY2(s.lastUpdateMs >= before - 2 && s.lastUpdateMs <= after + 2,
             qPrintable(QString::number(s.lastUpdateMs - before)));
}

// Values are raw input: nanoseconds for timings, plain numbers for counters and gauges. Offsets
// and readAtMs count from kT0. values and offsetsMs pair up by index, so both lists need the same
// length. Expected timing figures are in milliseconds.
void TestStatMetrics::bucketsAndRates_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("asReading");
    QTest::addColumn<QList<qint64>>("values");
    QTest::addColumn<QList<qint64>>("offsetsMs");
    QTest::addColumn<qint64>("readAtMs");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("windowAvg");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("last");

    const int timing = static_cast<int>(MetricType::Timing);
    {
        // Ten samples of 1 ms fall between 0 and 810 ms, then one of 12 ms follows at 10'500. The
        // window average still covers all eleven, (10 x 1 + 12) / 11 = 2.0, while the rate leaves
        // the burst out: 1 sample in 1 s.
        QList<qint64> values(10, 1'000'000), offsets;
        for (int i = 0; i < 10; ++i)
            offsets << i * 90;
        values << 12'000'000;
        offsets << 10'500;
        QTest::newRow("burst, 10 s pause, one sample")
            << timing << false << values << offsets << qint64(10'600) << qint64(11) << 1.0 << 2.0
            << 1.0 << 12.0 << 12.0;
    }
    {
        // Twenty samples 50 ms apart fill each of three seconds, so 60 samples over 3 s give a
        // rate of 20.
        QList<qint64> values, offsets;
        for (int second = 0; second < 3; ++second) {
            for (int i = 0; i < 20; ++i) {
                values << 2'000'000;
                offsets << second * 1000 + i * 50;
            }
        }
        QTest::newRow("20 per second for 3 s")
            << timing << false << values << offsets << qint64(2'999) << qint64(60) << 20.0 << 2.0
            << 2.0 << 2.0 << 2.0;
    }
    // A counter's count adds up the amounts, 5 + 7 = 12, and its rate follows that sum. The window
    // average divides by the two calls, giving 6.0.
    QTest::newRow("counter increments")
        << static_cast<int>(MetricType::Counter) << false << QList<qint64>{ 5, 7 }
        << QList<qint64>{ 0, 10 } << qint64(500) << qint64(12) << 12.0 << 6.0 << 5.0 << 7.0 << 7.0;
    QTest::newRow("timing last in ms")
        << timing << false << QList<qint64>{ 1'500'000 } << QList<qint64>{ 0 } << qint64(100)
        << qint64(1) << 1.0 << 1.5 << 1.5 << 1.5 << 1.5;
    // At 61'500 the 9 ms sample lies 61.5 s back. It drops out of average, minimum and maximum,
    // yet the lifetime count stays 2.
    QTest::newRow("slot older than 60 s leaves the window")
        << timing << false << QList<qint64>{ 9'000'000, 1'000'000 } << QList<qint64>{ 0, 61'000 }
        << qint64(61'500) << qint64(2) << 1.0 << 1.0 << 1.0 << 1.0 << 1.0;
    // Unlike the 10 s pause above, this one does not cut the rate short: the samples span three
    // seconds, so 3 / 3 = 1.0.
    QTest::newRow("pause within 5 s spans the gap")
        << timing << false << QList<qint64>{ 1'000'000, 1'000'000, 1'000'000 }
        << QList<qint64>{ 0, 2'000, 2'100 } << qint64(2'500) << qint64(3) << 1.0 << 1.0 << 1.0
        << 1.0 << 1.0;
    // Three readings in two seconds give 1.5 per second. The count is the number of readings here,
    // not their sum of 18.
    QTest::newRow("gauge readings")
        << static_cast<int>(MetricType::Gauge) << true << QList<qint64>{ 4, 8, 6 }
        << QList<qint64>{ 0, 1'000, 1'500 } << qint64(1'600) << qint64(3) << 1.5 << 6.0 << 4.0
        << 8.0 << 6.0;
}

void TestStatMetrics::bucketsAndRates()
{
    QFETCH(int, type);
    QFETCH(bool, asReading);
    QFETCH(QList<qint64>, values);
    QFETCH(QList<qint64>, offsetsMs);
    QFETCH(qint64, readAtMs);
    QFETCH(qint64, count);
    QFETCH(double, rate);
    QFETCH(double, windowAvg);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, last);

    Listening listening;
    const auto metric = makeMetric(type, QStringLiteral("table"));
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (asReading)
            metric->recordValueAt(static_cast<double>(values.at(i)), kT0 + offsetsMs.at(i));
        else
            metric->recordAt(values.at(i), kT0 + offsetsMs.at(i));
    }
    // Both arguments name the same moment: the first on the metric clock, which the samples use,
    // the second as the epoch time that lastUpdateMs is based on.
    const MetricSnapshot s = metric->snapshotAt(kT0 + readAtMs, kEpoch);
    QCOMPARE(s.count, count);
    QCOMPARE(s.ratePerSec, rate);
    QCOMPARE(s.windowAvg, windowAvg);
    QCOMPARE(s.min, min);
    QCOMPARE(s.max, max);
    QCOMPARE(s.last, last);
    // The last sample's age is subtracted from the epoch time; in the burst row that is 10'600 -
    // 10'500 = 100 ms before kEpoch.
    QCOMPARE(s.lastUpdateMs, kEpoch - (readAtMs - offsetsMs.last()));
    QCOMPARE(s.value, asReading ? static_cast<double>(values.last()) : 0.0);
}

void TestStatMetrics::wallClockStepKeepsSamplesInWindow()
{
    // Stamps from a per-thread clock were compared against the wall clock, so after a suspend
    // or a clock step a long-lived thread's samples fell out of the window and rate.
    Listening listening;
    kovra::TimingMetric metric(QStringLiteral("Runner: EDIABAS job"));
    // The recording thread has ended before the snapshot is taken, so its samples must outlast it.
    std::thread runner([&metric] {
        for (int i = 0; i < 10; ++i)
            metric.record(2'000'000);
    });
    runner.join();

    // Read once, so the loop moves the epoch time alone while the metric clock stands still.
    const qint64 now = kovra::MetricClock::nowMs();
    for (const qint64 step : { qint64(0), qint64(3'600'000), qint64(-3'600'000) }) {
        const qint64 epoch = kovra::MetricClock::epochNowMs() + step;
        const MetricSnapshot s = metric.snapshotAt(now, epoch);
        QCOMPARE(s.windowCount, 10);
        QCOMPARE(s.windowAvg, 2.0);
        // The ten samples may straddle a second boundary, and 10 over 2 s is still 5.
        QVERIFY(s.ratePerSec >= 5.0);
        QVERIFY(s.lastUpdateMs <= epoch && s.lastUpdateMs > epoch - 5'000);
    }
}

void TestStatMetrics::mergesMetricsOfTheSameName()
{
    Listening listening;
    kovra::TimingMetric older(QStringLiteral("Plot: replot"));
    kovra::TimingMetric newer(QStringLiteral("Plot: replot"));
    kovra::TimingMetric other(QStringLiteral("Plot: append"));
    older.recordAt(1'000'000, kT0);
    older.recordAt(1'000'000, kT0 + 100);
    for (int i = 0; i < 6; ++i)
        newer.recordAt(3'000'000, kT0 + i * 350);
    other.recordAt(5'000'000, kT0);

    const QList<MetricSnapshot> all
        = kovra::StatsRegistry::instance().snapshotAt(kT0 + 1'950, kEpoch);
    QStringList names;
    for (const MetricSnapshot& s : all)
        names << s.name;
    QCOMPARE(names.count(QStringLiteral("Plot: replot")), 1);
    QVERIFY(names.indexOf(QStringLiteral("Plot: append"))
            < names.indexOf(QStringLiteral("Plot: replot")));

    const MetricSnapshot m = entry(all, QStringLiteral("Plot: replot"));
    QCOMPARE(m.count, 8);
    QCOMPARE(m.avg, 2.5); // (2 x 1 + 6 x 3) / 8
    QCOMPARE(m.ratePerSec, 5.0); // 2/s + 6 over 2 s
    // Gives 2.2: each twin's window average is weighted by its rate, 2 and 3 per second. Weighting
    // by sample count would give 2.5, the same as avg.
    QCOMPARE(m.windowAvg, (2.0 * 1.0 + 3.0 * 3.0) / 5.0);
    QCOMPARE(m.min, 1.0);
    QCOMPARE(m.max, 3.0);
    QCOMPARE(m.last, 3.0);
    // The newer stamp of the pair wins, the sample at 1'750 rather than the one at 100.
    QCOMPARE(m.lastUpdateMs, kEpoch - (1'950 - 1'750));
}

void TestStatMetrics::registryListenersAndInterval()
{
    // A registry of its own, so the listener steps below do not touch the process-wide count.
    kovra::StatsRegistry registry;
    QCOMPARE(registry.interval(), 500);
    registry.setInterval(10);
    QCOMPARE(registry.interval(), 50);

    // A twin without samples in the last 60 s used to pull the merged minimum to 0.
    MetricSnapshot idle{ "x", 0, "ns", 4, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 7.0, kEpoch - 90'000, 0 };
    MetricSnapshot busy{ "x", 0, "ns", 2, 2.0, 2.0, 1.5, 2.5, 2.0, 0.0, 2.5, kEpoch, 2 };
    const QList<MetricSnapshot> merged = kovra::StatsRegistry::mergeByName({ idle, busy });
    QCOMPARE(merged.size(), 1);
    QCOMPARE(merged.at(0).min, 1.5);
    QCOMPARE(merged.at(0).max, 2.5);

    QSignalSpy ticks(&registry, &kovra::StatsRegistry::metricsUpdated);
    QVERIFY(!registry.isTicking());
    registry.addListener();
    registry.addListener();
    QVERIFY(registry.isTicking());
    // wait() runs the event loop while it waits; 5 s is ample against the 50 ms interval.
    QVERIFY(ticks.wait(5000));
    registry.removeListener();
    QVERIFY(registry.isTicking());
    registry.removeListener();
    // One removal more than there were additions. The count stays at 0, so the next addListener
    // brings it to 1.
    registry.removeListener();
    QCOMPARE(registry.listenerCount(), 0);
    QVERIFY(!registry.isTicking());
    registry.addListener();
    QCOMPARE(registry.listenerCount(), 1);
    registry.removeListener();
}

void TestStatMetrics::ringDrainStatsSamplesBacklogChanges()
{
    Listening listening;
    RingDrainStats stats(QStringLiteral("Phone"));
    QCOMPARE(stats.drainMetric().name(), QStringLiteral("Ring > Phone: drain"));
    QCOMPARE(stats.backlogMetric().name(), QStringLiteral("Ring > Phone: backlog"));
    QCOMPARE(stats.backlogMetric().unit(), QStringLiteral("jobs"));

    // With 0 as the first argument the 1234 ns are not recorded as a drain. The backlog of 5 is
    // new and becomes a reading.
    stats.update(0, 1234, 5);
    QCOMPARE(stats.drainMetric().snapshot().count, 0);
    QCOMPARE(stats.backlogMetric().snapshot().count, 1);
    QCOMPARE(stats.backlogMetric().snapshot().value, 5.0);

    // An unchanged backlog adds no reading, so repeated idle updates do not inflate the gauge's
    // count.
    stats.update(0, 1234, 5);
    QCOMPARE(stats.backlogMetric().snapshot().count, 1);

    // One call gives one drain sample, 2'000'000 ns read as 2.0 ms, even though the first argument
    // is 3. Backlog 0 is a change from 5 and is recorded like any other reading.
    stats.update(3, 2'000'000, 0);
    QCOMPARE(stats.drainMetric().snapshot().count, 1);
    QCOMPARE(stats.drainMetric().snapshot().last, 2.0);
    QCOMPARE(stats.backlogMetric().snapshot().count, 2);
    QCOMPARE(stats.backlogMetric().snapshot().value, 0.0);
}

void TestStatMetrics::concurrentRecordingCountsExactly()
{
    Listening listening;
    kovra::TimingMetric timing(QStringLiteral("stress timing"));
    kovra::CounterMetric counter(QStringLiteral("stress counter"));
    constexpr int kThreads = 8;
    constexpr int kPerThread = 100'000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i) {
                timing.record(1000);
                counter.record(2);
            }
        });
    for (std::thread& t : threads)
        t.join();
    // The threads are joined first, so none is still adding. The timing counts calls, 800'000; the
    // counter adds amounts, 1'600'000. A lost addition would leave either total short.
    QCOMPARE(timing.snapshot().count, qint64(kThreads) * kPerThread);
    QCOMPARE(counter.snapshot().count, qint64(kThreads) * kPerThread * 2);
}

void TestStatMetrics::snapshotsSurviveMetricsDyingOnOtherThreads()
{
    Listening listening;
    // Must start at the number of threads, since each one counts itself out when done.
    std::atomic_int running{ 4 };
    std::vector<std::thread> churn;
    for (int t = 0; t < 4; ++t)
        churn.emplace_back([&running, t] {
            for (int i = 0; i < 2000; ++i) {
                // Four threads share three names, so twins come and go while the main thread
                // merges them. Each metric dies at the end of its loop pass.
                auto metric
                    = std::make_unique<kovra::TimingMetric>(QStringLiteral("churn %1").arg(i % 3));
                metric->record(t * 1000 + i);
            }
            running.fetch_sub(1);
        });
    int passes = 0;
    // The floor of ten passes covers the case that the threads finish before this loop starts.
    while (running.load() > 0 || passes < 10) {
        for (const MetricSnapshot& s : kovra::StatsRegistry::instance().snapshot())
            QVERIFY(!s.name.isEmpty());
        ++passes;
    }
    for (std::thread& t : churn)
        t.join();
    // The owners are gone, so a churn name found here would mean a metric stayed registered past
    // its destruction.
    for (const MetricSnapshot& s : kovra::StatsRegistry::instance().snapshot())
        QVERIFY2(!s.name.startsWith(QStringLiteral("churn")), qPrintable(s.name));
}

QTEST_GUILESS_MAIN(TestStatMetrics)
#include "tst_statmetrics.moc"
