/*
 * Checks how NanoScaleEngine turns a value range, an axis length and a tick spacing into major,
 * medium and minor ticks. Expected ticks are built by a small generator and compared with a
 * tolerance, because both sides carry rounding errors. The table-driven tests cover the rounding
 * to steps and ranges that can't be divided. The others cover the placing of the finer ticks and
 * the limits on their number.
 */
#include "liveviews/nanoscaleengine.h"

#include <QTest>

#include <limits>

namespace {

using Ticks = QList<double>;

// Each tick is computed from its index rather than by repeated adding, so errors don't pile up.
// The slack of a billionth of a step keeps the last tick when its product lands just above the
// end. The step must be positive, or the loop would not end.
Ticks range(double from, double to, double step)
{
    Ticks ticks;
    for (int i = 0; from + i * step <= to + step * 1e-9; ++i)
        ticks.append(from + i * step);
    return ticks;
}

bool sameTicks(const Ticks& actual, const Ticks& expected)
{
    if (actual.size() != expected.size())
        return false;
    for (qsizetype i = 0; i < actual.size(); ++i) {
        // qFuzzyCompare is relative, so a tick of 1e-17 would not match an expected 0. Adding 1 to
        // both sides gives such ticks an absolute tolerance.
        if (!qFuzzyCompare(1 + actual[i], 1 + expected[i]))
            return false;
    }
    return true;
}

QByteArray describe(const Ticks& ticks)
{
    QStringList parts;
    for (double t : ticks)
        parts.append(QString::number(t, 'g', 17));
    return parts.join(u' ').toUtf8();
}

} // namespace

class TestNanoScaleEngine : public QObject
{
    Q_OBJECT
private slots:
    void roundsTheRangeToSteps_data();
    void roundsTheRangeToSteps();
    void placesMediumAndMinorTicks();
    void oneMediumAndOneMinorTickFallAtQuarters();
    void nonFiniteRangeGivesAnEmptyDivision_data();
    void nonFiniteRangeGivesAnEmptyDivision();
    void ticksStayBoundedBeyondTheValuesPrecision();
};

void TestNanoScaleEngine::roundsTheRangeToSteps_data()
{
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<double>("length");
    QTest::addColumn<double>("spacing");
    QTest::addColumn<double>("margin");
    QTest::addColumn<bool>("includeReference");
    QTest::addColumn<double>("reference");
    QTest::addColumn<Ticks>("majors");

    // 5 .. 5 becomes 4 .. 6, and two intervals then give 4, 5 and 6.
    QTest::newRow("empty range widens by one")
        << 5.0 << 5.0 << 0.0 << 0.0 << 0.0 << false << 0.0 << range(4, 6, 1);
    QTest::newRow("no length gives two intervals")
        << 0.0 << 10.0 << 0.0 << 40.0 << 0.0 << false << 0.0 << range(0, 10, 5);
    QTest::newRow("no spacing gives two intervals")
        << 0.0 << 10.0 << 400.0 << 0.0 << 0.0 << false << 0.0 << range(0, 10, 5);
    // n = 3, raw 0.333: step 0.2, and 1.0 survives the rounding of the sums.
    QTest::newRow("unit range at 120 px")
        << 0.0 << 1.0 << 400.0 << 120.0 << 0.0 << false << 0.0 << range(0, 1, 0.2);
    // 400 px at 40 px per tick allow 10 intervals; 97 / 10 = 9.7 becomes a step of 10, and the
    // upper end moves out to 100.
    QTest::newRow("0 to 97 at 40 px")
        << 0.0 << 97.0 << 400.0 << 40.0 << 0.0 << false << 0.0 << range(0, 100, 10);
    QTest::newRow("negative range")
        << -97.0 << -3.0 << 400.0 << 40.0 << 0.0 << false << 0.0 << range(-100, 0, 10);
    // Span 10, margin 0.5 adds 5 at both ends: -5 .. 15, two intervals of 10.
    QTest::newRow("margin widens both ends")
        << 0.0 << 10.0 << 0.0 << 0.0 << 0.5 << false << 0.0 << range(-10, 20, 10);
    // The reference 0 stretches 40 .. 50 to 0 .. 50. Two intervals make 25, which becomes a step
    // of 20, so the range ends at 60.
    QTest::newRow("reference pulls the range")
        << 40.0 << 50.0 << 0.0 << 0.0 << 0.0 << true << 0.0 << range(0, 60, 20);
    QTest::newRow("reference inside changes nothing")
        << 40.0 << 50.0 << 0.0 << 0.0 << 0.0 << true << 45.0 << range(40, 50, 5);
}

void TestNanoScaleEngine::roundsTheRangeToSteps()
{
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(double, length);
    QFETCH(double, spacing);
    QFETCH(double, margin);
    QFETCH(bool, includeReference);
    QFETCH(double, reference);
    QFETCH(Ticks, majors);

    NanoScaleEngine engine;
    engine.margin = margin;
    engine.includeReference = includeReference;
    engine.reference = reference;
    const NanoScaleDiv div = engine.divideScale(lower, upper, length, spacing);
    const Ticks& got = div.ticks[NanoScaleDiv::MajorTick];
    QVERIFY2(sameTicks(got, majors), describe(got));
    // The bounds of the division are its outermost major ticks, not the range that was asked for.
    QCOMPARE(div.lower, majors.first());
    QVERIFY(qFuzzyCompare(div.upper, majors.last()));
    QVERIFY(div.isUsable());
}

void TestNanoScaleEngine::placesMediumAndMinorTicks()
{
    // The major ticks run from 0 to 100 in tens, as in the table above. With the engine's default
    // counts a medium tick halves each interval, and four minor ticks fill each half. The minor
    // list leaves out the places taken by coarser ticks, so multiples of 5 are skipped below.
    const NanoScaleDiv div = NanoScaleEngine().divideScale(0, 97, 400, 40);
    QVERIFY(sameTicks(div.ticks[NanoScaleDiv::MediumTick], range(5, 95, 10)));
    Ticks minors;
    for (int v = 0; v < 100; ++v) {
        if (v % 5 != 0)
            minors.append(v);
    }
    const Ticks& got = div.ticks[NanoScaleDiv::MinorTick];
    QVERIFY2(sameTicks(got, minors), describe(got));
}

void TestNanoScaleEngine::oneMediumAndOneMinorTickFallAtQuarters()
{
    NanoScaleEngine engine;
    engine.mediumTicks = 1;
    engine.minorTicks = 1;
    // 400 px at 100 px per tick make 4 intervals of 10. The medium tick halves each one, and one
    // minor tick halves each half: 2.5, 7.5, 12.5 and so on.
    const NanoScaleDiv div = engine.divideScale(0, 40, 400, 100);
    QVERIFY2(sameTicks(div.ticks[NanoScaleDiv::MajorTick], range(0, 40, 10)),
             describe(div.ticks[NanoScaleDiv::MajorTick]));
    QVERIFY(sameTicks(div.ticks[NanoScaleDiv::MediumTick], range(5, 35, 10)));
    QVERIFY2(sameTicks(div.ticks[NanoScaleDiv::MinorTick], range(2.5, 37.5, 5)),
             describe(div.ticks[NanoScaleDiv::MinorTick]));

    // A count of zero switches that kind of tick off and must not fall back to a default.
    engine.mediumTicks = 0;
    engine.minorTicks = 0;
    const NanoScaleDiv bare = engine.divideScale(0, 40, 400, 100);
    QVERIFY(bare.ticks[NanoScaleDiv::MediumTick].isEmpty());
    QVERIFY(bare.ticks[NanoScaleDiv::MinorTick].isEmpty());
}

void TestNanoScaleEngine::nonFiniteRangeGivesAnEmptyDivision_data()
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::newRow("lower -inf") << -inf << 10.0;
    QTest::newRow("upper +inf") << 0.0 << inf;
    QTest::newRow("lower NaN") << nan << 10.0;
    QTest::newRow("both NaN") << nan << nan;
    // Both ends are finite here, but their difference of 3.4e308 is beyond the largest double and
    // becomes infinite. Checking only the ends would miss it.
    QTest::newRow("span overflows") << -1.7e308 << 1.7e308;
}

void TestNanoScaleEngine::nonFiniteRangeGivesAnEmptyDivision()
{
    // A plot whose range picked up an infinite value froze in the tick loop.
    QFETCH(double, lower);
    QFETCH(double, upper);
    const NanoScaleDiv div = NanoScaleEngine().divideScale(lower, upper, 400, 40);
    QVERIFY(!div.isUsable());
    for (const Ticks& ticks : div.ticks)
        QVERIFY(ticks.isEmpty());
}

void TestNanoScaleEngine::ticksStayBoundedBeyondTheValuesPrecision()
{
    // Steps below the values' precision made "t += step" stand still; huge lengths asked for
    // millions of ticks.
    NanoScaleEngine engine;
    // Doubles near 1e18 lie 128 apart, so the upper end is stored as 1e18 + 128, and adding a step
    // of about 10 to a tick gives the same value back.
    const NanoScaleDiv fine = engine.divideScale(1e18, 1e18 + 100, 400, 40);
    QVERIFY(fine.ticks[NanoScaleDiv::MajorTick].size() <= NanoScaleEngine::kMaxMajorTicks);
    // One tick per pixel over 1e12 pixels would ask for 1e12 intervals. The cap must hold and
    // still leave some ticks, so an empty result doesn't pass either.
    const NanoScaleDiv wide = engine.divideScale(0, 1, 1e12, 1);
    QVERIFY(!wide.ticks[NanoScaleDiv::MajorTick].isEmpty());
    QVERIFY(wide.ticks[NanoScaleDiv::MajorTick].size() <= NanoScaleEngine::kMaxMajorTicks);
    QVERIFY(wide.ticks[NanoScaleDiv::MinorTick].size() <= 100000);
}

QTEST_GUILESS_MAIN(TestNanoScaleEngine)
#include "tst_nanoscaleengine.moc"
