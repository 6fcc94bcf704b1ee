/*
 * Drives PerfTimer with a hand-set clock and compares the lines it writes to the perf logger, down
 * to the rounded figures. Samples are durations in nanoseconds and the interval is in
 * milliseconds; a sample that arrives once the interval has passed writes the line and starts a
 * new count. The last test covers the other outlet, a timing metric in the shared statistics
 * registry that goes away with its timer.
 */
#include "diagnostics/perftimer.h"
#include "diagnostics/statsregistry.h"
#include "diagnostics/timingmetric.h"
#include "support/logcollector.h"

#include <QTest>

#include <log4cplus/initializer.h>

#include <memory>

class TestPerfTimer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void reportsOncePerIntervalAndResets();
    void reportOverZeroElapsedDividesByOne();
    void countsResetEvenWhenPerfIsQuiet();
    void feedsItsTimingMetric();

private:
    std::unique_ptr<log4cplus::Initializer> m_log;
};

void TestPerfTimer::initTestCase()
{
    m_log = std::make_unique<log4cplus::Initializer>();
}

void TestPerfTimer::reportsOncePerIntervalAndResets()
{
    testsupport::LogCollector perf(QStringLiteral("perf"), log4cplus::INFO_LOG_LEVEL);
    qint64 now = 100000;
    PerfTimer timer(QStringLiteral("DataLogger::onJob"), 2000, false, [&now] { return now; });

    for (qint64 t : { 0, 500, 1000, 1500 }) {
        now = 100000 + t;
        timer.addSample(1000);
    }
    QCOMPARE(perf.lines().size(), 0);

    now = 102000;
    // Exactly 2000 ms after the start, so the limit itself counts as reached. Four samples of 1000
    // ns and one of 3000 make 7000 ns, 1400 on average, and 5 calls in 2 s are 2.5 a second.
    timer.addSample(3000);
    QCOMPARE(perf.messages(),
             QStringList{ "perf: [timing] DataLogger::onJob: calls=5, "
                          "avg=1.400 us, total=0.007 ms, rate=2.5/sec" });

    now = 102100;
    timer.addSample(1000);
    QCOMPARE(perf.lines().size(), 1);

    // Idle for a while: nothing is written until the next sample, which covers the spell.
    now = 112000;
    QCOMPARE(perf.lines().size(), 1);
    // The count restarted at 102000, so this line covers 10 s: 2 calls are 0.2 a second.
    timer.addSample(2000);
    QCOMPARE(perf.lines().size(), 2);
    QCOMPARE(perf.lines().at(1).message,
             "[timing] DataLogger::onJob: calls=2, avg=1.500 us, total=0.003 ms, rate=0.2/sec");
}

void TestPerfTimer::reportOverZeroElapsedDividesByOne()
{
    testsupport::LogCollector perf(QStringLiteral("perf"), log4cplus::INFO_LOG_LEVEL);
    PerfTimer timer(QStringLiteral("zero"), 0, false, [] { return qint64(5000); });
    // An elapsed time of 0 ms is taken as 1 ms, so one call gives 1000 a second.
    timer.addSample(4000);
    QCOMPARE(perf.messages(),
             QStringList{ "perf: [timing] zero: calls=1, avg=4.000 us, "
                          "total=0.004 ms, rate=1000.0/sec" });
}

void TestPerfTimer::countsResetEvenWhenPerfIsQuiet()
{
    testsupport::LogCollector perf(QStringLiteral("perf"), log4cplus::WARN_LOG_LEVEL);
    qint64 now = 0;
    PerfTimer timer(QStringLiteral("quiet"), 2000, false, [&now] { return now; });
    now = 2000;
    // The level keeps this report out of the log, yet its sample is dropped too: the line at 4000
    // counts 2 calls, not 3.
    timer.addSample(1000);
    QCOMPARE(perf.lines().size(), 0);

    log4cplus::Logger::getInstance("perf").setLogLevel(log4cplus::INFO_LOG_LEVEL);
    now = 3000;
    timer.addSample(1000);
    QCOMPARE(perf.lines().size(), 0);
    now = 4000;
    timer.addSample(1000);
    QCOMPARE(perf.messages(),
             QStringList{ "perf: [timing] quiet: calls=2, avg=1.000 us, "
                          "total=0.002 ms, rate=1.0/sec" });
}

void TestPerfTimer::feedsItsTimingMetric()
{
    kovra::StatsRegistry& registry = kovra::StatsRegistry::instance();
    // The registry is shared by the whole process, so the test compares with the count it found.
    const int before = registry.metricCount();
    registry.addListener();
    {
        PerfTimer timer(QStringLiteral("Plot::replot"), 2000, true);
        QVERIFY(timer.metric());
        QCOMPARE(timer.metric()->name(), QStringLiteral("Plot::replot"));
        QCOMPARE(timer.metric()->unit(), QStringLiteral("ns"));
        QCOMPARE(registry.metricCount(), before + 1);

        timer.addSample(1500000);
        {
            PerfTimerScope scope(&timer);
        }
        {
            PerfTimerScope none(nullptr);
        }
        const kovra::MetricSnapshot s = timer.metric()->snapshot();
        // One sample was given by hand and one came from the scope as it ended; the scope with a
        // null timer adds none.
        QCOMPARE(s.count, 2);
        QVERIFY(s.max >= 1.5);

        PerfTimer plain(QStringLiteral("plain"), 2000, false);
        QVERIFY(!plain.metric());
    }
    QCOMPARE(registry.metricCount(), before);
    registry.removeListener();
}

QTEST_GUILESS_MAIN(TestPerfTimer)
#include "tst_perftimer.moc"
