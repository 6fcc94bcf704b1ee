/*
 * Checks how a bar picks its scale, remembers the smallest and largest value seen, turns a value
 * into a filled fraction and writes it as text. The scale tables feed barAfter, which builds a bar
 * from the first value and updates it with the rest, and the checks then read the bar's fields.
 * One table holds finite values; the other mixes in infinities and NaN, which may change the shown
 * text but not the scale.
 */
#include "liveviews/bardata.h"

#include <QTest>

#include <algorithm>
#include <limits>

namespace {

// A bar made by the first value and updated with the others.
BarData barAfter(const QString& unit, const QList<float>& values)
{
    // The list must hold at least one value, since first() on an empty QList is not allowed. A row
    // with one value never reaches update() and so tests the starting scale alone.
    BarData bar = BarData::first(QStringLiteral("RES"), unit, values.first());
    for (qsizetype i = 1; i < values.size(); ++i)
        bar.update(values[i]);
    return bar;
}

} // namespace

class TestBarData : public QObject
{
    Q_OBJECT
private slots:
    void scaleFollowsTheUnitAndTheValues_data();
    void scaleFollowsTheUnitAndTheValues();
    void valuesThatCannotBeDrawnTakeNoPartInTheScale_data();
    void valuesThatCannotBeDrawnTakeNoPartInTheScale();
    void fractionIsLimitedToTheScale();
    void valueTextHasFewerDecimalsForLargerValues_data();
    void valueTextHasFewerDecimalsForLargerValues();
};

void TestBarData::scaleFollowsTheUnitAndTheValues_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QList<float>>("values");
    QTest::addColumn<float>("rangeMin");
    QTest::addColumn<float>("rangeMax");
    QTest::newRow("rpm first") << "rpm" << QList<float>{ 850 } << 0.0f << 8000.0f;
    // With the second value this unit leaves 0 to 8000 and the scale closes in on the values seen.
    // The expected ends fit a margin of a tenth of the span: 900 - 850 = 50, so 5 on each side
    // gives 845 and 905.
    QTest::newRow("rpm follows the values")
        << "rpm" << QList<float>{ 850, 900 } << 845.0f << 905.0f;
    QTest::newRow("RPM") << "RPM" << QList<float>{ 850 } << 0.0f << 8000.0f;
    QTest::newRow("U/min") << "U/min" << QList<float>{ 850 } << 0.0f << 8000.0f;
    // A unit that stays keeps its scale even when values leave it: 120 and -5 still count as
    // largest and smallest seen, but the ends remain 0 and 100.
    QTest::newRow("% stays") << "%" << QList<float>{ 20, 120, -5 } << 0.0f << 100.0f;
    QTest::newRow("mg/stk stays") << "mg/stk" << QList<float>{ 10, 30 } << -700.0f << 700.0f;
    QTest::newRow("- stays") << "-" << QList<float>{ 1, 2 } << 0.0f << 5.0f;
    QTest::newRow("contains °C") << "Grad °C" << QList<float>{ 80 } << 0.0f << 120.0f;
    QTest::newRow("exactly C") << "C" << QList<float>{ 80 } << 0.0f << 120.0f;
    // The match with "C" is exact, so "c" falls under the rule for other units, where a first
    // value of 250 gives 0 to 300.
    QTest::newRow("lower-case c is any other") << "c" << QList<float>{ 250 } << 0.0f << 300.0f;
    QTest::newRow("mbar") << "mbar" << QList<float>{ 1013 } << -1000.0f << 3000.0f;
    QTest::newRow("bar") << "bar" << QList<float>{ 1 } << 0.0f << 3.0f;
    QTest::newRow("V") << "V" << QList<float>{ 13.8f } << 0.0f << 16.0f;
    QTest::newRow("other positive") << "km/h" << QList<float>{ 250 } << 0.0f << 300.0f;
    QTest::newRow("other small") << "km/h" << QList<float>{ 30 } << 0.0f << 100.0f;
    // For other units a negative first value becomes the lower end itself, without a margin.
    QTest::newRow("other negative") << "Nm" << QList<float>{ -20 } << -20.0f << 100.0f;
    QTest::newRow("unit case counts") << "v" << QList<float>{ 13 } << 0.0f << 100.0f;
    // A constant value collapses the scale of a following unit.
    QTest::newRow("constant integer") << "x" << QList<float>{ 5, 5 } << 5.0f << 5.0f;
    // The span is 9.7 and the margin 0.97, so the lower end 9.53 rounds down to 9 and the upper
    // end 21.17 rounds up to 22.
    QTest::newRow("following rounds outward")
        << "km/h" << QList<float>{ 10.5f, 20.2f } << 9.0f << 22.0f;
}

void TestBarData::scaleFollowsTheUnitAndTheValues()
{
    QFETCH(QString, unit);
    QFETCH(QList<float>, values);
    QFETCH(float, rangeMin);
    QFETCH(float, rangeMax);
    const BarData bar = barAfter(unit, values);
    QCOMPARE(bar.rangeMin, rangeMin);
    QCOMPARE(bar.rangeMax, rangeMax);
    QCOMPARE(bar.value, values.last());
    // min_element and max_element need values that can be ordered, so rows with NaN belong in the
    // other table, which states the expected extremes itself.
    QCOMPARE(bar.minSeen, *std::min_element(values.begin(), values.end()));
    QCOMPARE(bar.maxSeen, *std::max_element(values.begin(), values.end()));
    QCOMPARE(bar.unit, unit);
}

void TestBarData::valuesThatCannotBeDrawnTakeNoPartInTheScale_data()
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QList<float>>("values");
    QTest::addColumn<float>("rangeMin");
    QTest::addColumn<float>("rangeMax");
    QTest::addColumn<float>("minSeen");
    QTest::addColumn<float>("maxSeen");
    QTest::addColumn<QString>("valueText");
    // The three values in the middle are skipped, which leaves a span of 10 and a margin of 1
    // around 50 and 60.
    QTest::newRow("between finite values") << "km/h" << QList<float>{ 50, inf, nan, -inf, 60 }
                                           << 49.0f << 61.0f << 50.0f << 60.0f << "60.0";
    // The text follows the newest value, here a dash for NaN, while the scale keeps what 50 and 70
    // gave it.
    QTest::newRow("last one not finite")
        << "km/h" << QList<float>{ 50, 70, nan } << 48.0f << 72.0f << 50.0f << 70.0f << "\u2014";
    // The scale starts at the first finite value, so 250 gives the same 0 to 300 as a bar that
    // began with it.
    QTest::newRow("first one not finite")
        << "km/h" << QList<float>{ inf, 250 } << 0.0f << 300.0f << 250.0f << 250.0f << "250";
    // Without a finite value the extremes read 0 and the scale is 0 to 100, so the bar still has a
    // width to draw against.
    QTest::newRow("never finite") << "km/h" << QList<float>{ nan } << 0.0f << 100.0f << 0.0f << 0.0f
                                  << "\u2014";
    QTest::newRow("fixed scale") << "%" << QList<float>{ -inf, 40 } << 0.0f << 100.0f << 40.0f
                                 << 40.0f << "40.0";
    // The widened ends of the largest floats would overflow to infinity.
    const float top = std::numeric_limits<float>::max();
    // Even the span between these two values is more than a float can hold, so the ends must stop
    // at the limits themselves.
    QTest::newRow("float limits") << "km/h" << QList<float>{ -top, top } << -top << top << -top
                                  << top << "3.40e+38";
}

void TestBarData::valuesThatCannotBeDrawnTakeNoPartInTheScale()
{
    QFETCH(QString, unit);
    QFETCH(QList<float>, values);
    QFETCH(float, rangeMin);
    QFETCH(float, rangeMax);
    QFETCH(float, minSeen);
    QFETCH(float, maxSeen);
    QFETCH(QString, valueText);
    const BarData bar = barAfter(unit, values);
    QCOMPARE(bar.rangeMin, rangeMin);
    QCOMPARE(bar.rangeMax, rangeMax);
    QCOMPARE(bar.minSeen, minSeen);
    QCOMPARE(bar.maxSeen, maxSeen);
    QCOMPARE(BarData::formatValue(bar.value), valueText);
    const float filled = bar.fraction(bar.value);
    // A NaN fraction would fail both comparisons, so this also shows that a value that is not
    // finite yields a usable number.
    QVERIFY(filled >= 0.0f && filled <= 1.0f);
}

void TestBarData::fractionIsLimitedToTheScale()
{
    BarData percent = BarData::first(QStringLiteral("LAST"), QStringLiteral("%"), 50);
    QCOMPARE(percent.fraction(50), 0.5f);
    QCOMPARE(percent.fraction(120), 1.0f);
    QCOMPARE(percent.fraction(-10), 0.0f);

    BarData constant = BarData::first(QStringLiteral("N"), QStringLiteral("x"), 5);
    // The second equal value collapses the scale to 5 … 5. A fraction of a zero-wide scale would
    // divide by zero, so 0 is expected instead.
    constant.update(5);
    QVERIFY(!constant.hasRange());
    QCOMPARE(constant.fraction(5), 0.0f);
}

void TestBarData::valueTextHasFewerDecimalsForLargerValues_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("hundreds") << 123.4f << "123";
    QTest::newRow("tens") << 12.34f << "12.3";
    QTest::newRow("units") << 1.234f << "1.23";
    // The number of decimals depends on the magnitude, not the sign: -5.5 gets two like 1.234.
    QTest::newRow("negative units") << -5.5f << "-5.50";
    QTest::newRow("negative hundreds") << -150.0f << "-150";
    // The limit itself belongs to the larger group: 10 is written with one decimal, not two.
    QTest::newRow("exactly ten") << 10.0f << "10.0";
    QTest::newRow("from 10^9 scientific") << 2.5e12f << "2.50e+12";
}

void TestBarData::valueTextHasFewerDecimalsForLargerValues()
{
    QFETCH(float, value);
    QFETCH(QString, text);
    QCOMPARE(BarData::formatValue(value), text);
}

QTEST_GUILESS_MAIN(TestBarData)
#include "tst_bardata.moc"
