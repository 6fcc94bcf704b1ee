/*
 * Checks how axis limits are rounded, how ticks are placed between them and how a tick is
 * labelled. autoScale() picks a step of 1, 2 or 5 times a power of ten and moves the limits
 * outward to multiples of it. divideScale() sorts the positions into major, medium and minor
 * ticks, and MappedScaleDraw turns a position on a mapped axis back into the value it stands for.
 */
#include "plots/linearscaleengine.h"
#include "plots/mappedscaledraw.h"

#include <QTest>

class TestLinearScaleEngine : public QObject
{
    Q_OBJECT
private slots:
    void autoScaleRoundsOutwardToA125Step_data();
    void autoScaleRoundsOutwardToA125Step();
    void divideScaleGivesMajorMediumAndMinorTicks();
    void divideScaleOfAnEmptyIntervalHasNoTicks();
    void mappedLabelShowsTheUnmappedValue_data();
    void mappedLabelShowsTheUnmappedValue();
};

void TestLinearScaleEngine::autoScaleRoundsOutwardToA125Step_data()
{
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::addColumn<double>("scaleLo");
    QTest::addColumn<double>("scaleHi");
    QTest::addColumn<double>("step");
    // 97 / 8 = 12.125, and the next step in the 1-2-5 series is 20, so 97 moves out to 100.
    QTest::newRow("0..97") << 0.0 << 97.0 << 0.0 << 100.0 << 20.0;
    QTest::newRow("exact") << 0.0 << 80.0 << 0.0 << 80.0 << 10.0;
    // 20 / 8 = 2.5 becomes 5; -13 goes down to -15 and 7 up to 10.
    QTest::newRow("negative") << -13.0 << 7.0 << -15.0 << 10.0 << 5.0;
    QTest::newRow("small") << 0.12 << 0.31 << 0.1 << 0.35 << 0.05;
    QTest::newRow("reversed") << 97.0 << 0.0 << 0.0 << 100.0 << 20.0;
    // An interval without width is widened first. The result fits 2.5..7.5, where 5 / 8 = 0.625
    // gives step 1 and the limits 2 and 8.
    QTest::newRow("zero width") << 5.0 << 5.0 << 2.0 << 8.0 << 1.0;
    QTest::newRow("zero at zero") << 0.0 << 0.0 << -0.6 << 0.6 << 0.2;
}

void TestLinearScaleEngine::autoScaleRoundsOutwardToA125Step()
{
    QFETCH(double, lo);
    QFETCH(double, hi);
    QFETCH(double, scaleLo);
    QFETCH(double, scaleHi);
    QFETCH(double, step);
    double s = 0;
    // lo and hi are both input and output: the call overwrites them with the rounded limits.
    LinearScaleEngine::autoScale(8, lo, hi, s);
    QCOMPARE(lo, scaleLo);
    QCOMPARE(hi, scaleHi);
    QCOMPARE(s, step);
}

void TestLinearScaleEngine::divideScaleGivesMajorMediumAndMinorTicks()
{
    // With at most 5 minor steps, 20 / 5 = 4 becomes 5. Each major interval gets ticks at 5, 10
    // and 15, and the middle one counts as medium.
    const LinearScaleDiv div = LinearScaleEngine::divideScale(0, 100, 8, 5, 20);
    QCOMPARE(div.ticks[LinearScaleDiv::MajorTick], (QList<double>{ 0, 20, 40, 60, 80, 100 }));
    const QList<double> medium = div.ticks[LinearScaleDiv::MediumTick];
    const QList<double> minor = div.ticks[LinearScaleDiv::MinorTick];
    QCOMPARE(medium.size(), 5);
    QCOMPARE(medium.first(), 10.0);
    QCOMPARE(minor.size(), 10);
    QCOMPARE(minor.mid(0, 2), (QList<double>{ 5, 15 }));

    // An even number of minors between majors has no middle one; step 0 is chosen.
    const LinearScaleDiv even = LinearScaleEngine::divideScale(0, 5, 5, 5, 0);
    QCOMPARE(even.ticks[LinearScaleDiv::MajorTick], (QList<double>{ 0, 1, 2, 3, 4, 5 }));
    QVERIFY(even.ticks[LinearScaleDiv::MediumTick].isEmpty());
    QCOMPARE(even.ticks[LinearScaleDiv::MinorTick].size(), 20);
    QCOMPARE(even.ticks[LinearScaleDiv::MinorTick].first(), 0.2);
}

void TestLinearScaleEngine::divideScaleOfAnEmptyIntervalHasNoTicks()
{
    const LinearScaleDiv div = LinearScaleEngine::divideScale(3, 3, 8, 5);
    QVERIFY(div.isEmpty());
    for (const auto& ticks : div.ticks)
        QVERIFY(ticks.isEmpty());
}

void TestLinearScaleEngine::mappedLabelShowsTheUnmappedValue_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("offset");
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("label");
    QTest::newRow("identity") << 1.0 << 0.0 << 0.0 << 12.5 << "12.5";
    // (60 - 10) / 0.05 = 1000, already a multiple of the step 200.
    QTest::newRow("mapped back") << 0.05 << 10.0 << 200.0 << 60.0 << "1000";
    // 1.26 / 0.5 = 2.52 rounds to 3 steps, which is 1.5.
    QTest::newRow("rounded to the step") << 1.0 << 0.0 << 0.5 << 1.26 << "1.5";
    QTest::newRow("half away from zero") << 1.0 << 0.0 << 0.5 << -0.25 << "-0.5";
    QTest::newRow("tiny is zero") << 1.0 << 0.0 << 0.0 << 4e-10 << "0";
    // The label must not become "-0".
    QTest::newRow("negative tiny is zero") << 1.0 << 0.0 << 0.0 << -4e-10 << "0";
    QTest::newRow("ten digits") << 1.0 << 0.0 << 0.0 << 1.23456789012345 << "1.23456789";
}

void TestLinearScaleEngine::mappedLabelShowsTheUnmappedValue()
{
    QFETCH(double, scale);
    QFETCH(double, offset);
    QFETCH(double, step);
    QFETCH(double, value);
    QFETCH(QString, label);
    QCOMPARE(MappedScaleDraw(scale, offset, step).label(value), label);
}

QTEST_APPLESS_MAIN(TestLinearScaleEngine)
#include "tst_linearscaleengine.moc"
