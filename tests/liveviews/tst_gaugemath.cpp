/*
 * Checks the arithmetic behind the gauge dials, then one real dial drawn into an image. The
 * helpers cover the path of a reading: a result is accepted or refused, its value widens the
 * range, the range turns the value into an angle, and the angle is held near the scale before the
 * needle is drawn. Each test builds its own inputs, so they share no state. The last test feeds
 * made-up timestamps to the frame rate counter, so no real clock is involved.
 */
#include "jobs/cjobresult.h"
#include "jobservices/gaugedef.h"
#include "liveviews/frametiming.h"
#include "liveviews/gaugedial.h"
#include "liveviews/gaugemath.h"
#include "liveviews/gaugestate.h"
#include "liveviews/qnanopainter.h"
#include "plots/linearscaleengine.h"

#include <QImage>
#include <QTest>

#include <cmath>
#include <limits>
#include <numbers>

// QTest finds the private slots through the meta-object. A slot ending in _data is no test itself:
// it fills the table that the slot without the suffix reads row by row, so the two names must
// change together.
class TestGaugeMath : public QObject
{
    Q_OBJECT
private slots:
    void rangeGrowsToHoldValues_data();
    void rangeGrowsToHoldValues();
    void qualifyingResults_data();
    void qualifyingResults();
    void angleRunsClockwiseOverTheTopUnclamped();
    void gridLayout_data();
    void gridLayout();
    void tickLabelDecimals_data();
    void tickLabelDecimals();
    void pointSizesFollowTheRadiusWithinBounds();
    void valueText();
    void dialDrawsTheNeedleUpwardAtMidRangeAndSetsFontSizesOnlyOnChange();
    void frameRateOverTheLastSixtyIntervals();
};

// The first value gets a tenth of headroom while 0 stays on the scale, so 200 gives 0..220 and -50
// gives -55..0; a first value at or very near 0 gives 0..1. Later values move a bound exactly onto
// themselves: 300 makes the top 300, not 330.
void TestGaugeMath::rangeGrowsToHoldValues_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<bool>("lastStepped");
    QTest::newRow("first 0 is one unit wide") << QList<double>{ 0 } << 0.0 << 1.0 << true;
    QTest::newRow("first negative") << QList<double>{ -50 } << -55.0 << 0.0 << true;
    QTest::newRow("first positive") << QList<double>{ 200 } << 0.0 << 220.0 << true;
    QTest::newRow("above grows the top") << QList<double>{ 200, 300 } << 0.0 << 300.0 << true;
    QTest::newRow("inside keeps the scale")
        << QList<double>{ 200, 300, 150 } << 0.0 << 300.0 << false;
    QTest::newRow("below grows the bottom") << QList<double>{ 200, -10 } << -10.0 << 220.0 << true;
    QTest::newRow("tiny first stays one unit wide") << QList<double>{ 1e-9 } << 0.0 << 1.0 << true;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Values the dial cannot draw take no part in its range.
    QTest::newRow("not finite keeps the range")
        << QList<double>{ 200, inf, nan, -inf, 1e300 } << 0.0 << 220.0 << false;
    QTest::newRow("not finite first leaves it unset")
        << QList<double>{ nan } << 0.0 << 0.0 << false;
    // 1e20 still fits in a float while 1e300 does not, which is why this value moves the top and
    // the earlier one was ignored.
    QTest::newRow("large but drawable grows it")
        << QList<double>{ 200, 1e20 } << 0.0 << 1e20 << true;
}

void TestGaugeMath::rangeGrowsToHoldValues()
{
    QFETCH(QList<double>, values);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(bool, lastStepped);
    GaugeDef def;
    // Each call overwrites the flag, so it describes the last value alone: after 200, 300, 150 it
    // is false although the first two calls moved the range.
    bool stepped = false;
    for (double v : values)
        stepped = GaugeMath::growRange(def, v);
    QCOMPARE(def.minValue, min);
    QCOMPARE(def.maxValue, max);
    QCOMPARE(stepped, lastStepped);
}

void TestGaugeMath::qualifyingResults_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("qualifies");
    QTest::newRow("integer") << "STAT_MOTORDREHZAHL_WERT" << int(CJobResult::FormatInteger) << true;
    QTest::newRow("long") << "A_WERT" << int(CJobResult::FormatLong) << true;
    // The name ending is matched without regard to case.
    QTest::newRow("real, lower case") << "xyz_wert" << int(CJobResult::FormatReal) << true;
    QTest::newRow("text") << "A_WERT" << int(CJobResult::FormatText) << false;
    QTest::newRow("word") << "B_WERT" << int(CJobResult::FormatWord) << false;
    QTest::newRow("binary") << "C_WERT" << int(CJobResult::FormatBinary) << false;
    QTest::newRow("WERT not at the end") << "WERTE_X" << int(CJobResult::FormatReal) << false;
    // A name shorter than the suffix must be refused, not compared past its start.
    QTest::newRow("short name") << "ERT" << int(CJobResult::FormatReal) << false;
}

void TestGaugeMath::qualifyingResults()
{
    QFETCH(QString, name);
    QFETCH(int, format);
    QFETCH(bool, qualifies);
    CJobResult result;
    result.name = name.toStdString();
    result.format = format;
    QCOMPARE(GaugeMath::qualifies(result), qualifies);
}

// The scale sweeps 270 degrees, from 225 at the minimum down to -45 at the maximum. For 40 on
// 10..30 the fraction is 1.5, so 225 - 1.5 * 270 = -180: angleFor extrapolates and leaves the
// limit to needleAngle.
void TestGaugeMath::angleRunsClockwiseOverTheTopUnclamped()
{
    constexpr double deg = std::numbers::pi / 180.0;
    QCOMPARE(GaugeMath::angleFor(10, 10, 30), 225 * deg);
    QCOMPARE(GaugeMath::angleFor(30, 10, 30), -45 * deg);
    QCOMPARE(GaugeMath::angleFor(20, 10, 30), 90 * deg);
    QCOMPARE(GaugeMath::angleFor(40, 10, 30), -180 * deg);
    // The middle is straight up on screen: y decreases.
    const QPointF top = GaugeMath::rayPoint({ 100, 100 }, 50, 90 * deg);
    // The cosine of a rounded 90 degrees is not exactly 0, hence a tolerance here.
    QVERIFY(std::abs(top.x() - 100) < 1e-9);
    QCOMPARE(top.y(), 50.0);

    // Drawn, the needle stops a twentieth of the dial past either end and never wraps round.
    const double stop = 0.05 * 270 * deg;
    // The stop is 13.5 degrees, so the needle rests at -58.5 or 238.5 however far out the value
    // lies.
    QCOMPARE(GaugeMath::needleAngle(GaugeMath::angleFor(40, 10, 30)), -45 * deg - stop);
    QCOMPARE(GaugeMath::needleAngle(GaugeMath::angleFor(-1e30, 10, 30)), 225 * deg + stop);
    QCOMPARE(GaugeMath::needleAngle(90 * deg), 90 * deg);
    // 0 is a real position on the dial and must pass through, not be taken for an unset angle.
    QCOMPARE(GaugeMath::needleAngle(0.0), 0.0);
    // A value that cannot be drawn becomes NaN, and needleAngle passes NaN on. Clamping it to a
    // stop would make bad data look like a reading beyond the scale.
    QVERIFY(std::isnan(GaugeMath::valueAngle(std::numeric_limits<double>::infinity(), 10, 30)));
    QVERIFY(std::isnan(GaugeMath::valueAngle(1e300, 10, 30)));
    QVERIFY(std::isnan(GaugeMath::needleAngle(std::numeric_limits<double>::quiet_NaN())));
}

// The rows fit columns = floor(sqrt(count)) with as many rows as that needs: 5 gives 2 columns and
// 3 rows, with one cell left empty.
void TestGaugeMath::gridLayout_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::newRow("1") << 1 << 1 << 1;
    QTest::newRow("2") << 2 << 1 << 2;
    QTest::newRow("3") << 3 << 1 << 3;
    QTest::newRow("4") << 4 << 2 << 2;
    QTest::newRow("5") << 5 << 2 << 3;
    QTest::newRow("10") << 10 << 3 << 4;
}

void TestGaugeMath::gridLayout()
{
    QFETCH(int, count);
    QFETCH(int, columns);
    QFETCH(int, rows);
    const GaugeMath::Grid grid = GaugeMath::gridFor(count);
    QCOMPARE(grid.columns, columns);
    QCOMPARE(grid.rows, rows);

    const QSizeF window(600, 480);
    const double cellW = window.width() / columns;
    const double cellH = window.height() / rows;
    // The square takes the shorter side of its cell less 8. For 5 gauges the cells are 300 by 160,
    // so the side is 152, and index 4 sits in column 0, row 2, centred on (150, 400).
    const double side = std::min(cellW, cellH) - 8;
    const QRectF last = GaugeMath::gaugeSquare(count - 1, count, window);
    QCOMPARE(last.width(), side);
    QCOMPARE(last.height(), side);
    // Column and row come from integer remainder and division; only the added 0.5 makes the sum
    // fractional.
    const QPointF cellCentre(((count - 1) % columns + 0.5) * cellW,
                             ((count - 1) / columns + 0.5) * cellH);
    QCOMPARE(last.center(), cellCentre);
}

// The distance between ticks decides: 0.05 needs two decimals, 1e-4 would need four but stops at
// three. Fewer than two ticks give no distance, hence 0, and a descending scale counts by the size
// of its step.
void TestGaugeMath::tickLabelDecimals_data()
{
    QTest::addColumn<QList<double>>("majors");
    QTest::addColumn<int>("decimals");
    QTest::newRow("0.2") << QList<double>{ 0, 0.2, 0.4 } << 1;
    QTest::newRow("0.1") << QList<double>{ 0, 0.1, 0.2 } << 1;
    QTest::newRow("0.05") << QList<double>{ 0, 0.05, 0.1 } << 2;
    QTest::newRow("1e-4, capped") << QList<double>{ 0, 1e-4 } << 3;
    QTest::newRow("1") << QList<double>{ 0, 1, 2 } << 0;
    QTest::newRow("descending") << QList<double>{ 0.5, 0 } << 1;
    QTest::newRow("one tick") << QList<double>{ 0.05 } << 0;
    QTest::newRow("none") << QList<double>{} << 0;
}

void TestGaugeMath::tickLabelDecimals()
{
    QFETCH(QList<double>, majors);
    QFETCH(int, decimals);
    QCOMPARE(GaugeMath::tickLabelDecimals(majors), decimals);
}

// Radius 100 gives tick labels of 10 points, yet 400 gives 14 rather than 40 and 40 gives 5 rather
// than 4, so both ends are held.
void TestGaugeMath::pointSizesFollowTheRadiusWithinBounds()
{
    QCOMPARE(GaugeMath::tickLabelPointSize(40), 5);
    QCOMPARE(GaugeMath::valuePointSize(40), 10);
    QCOMPARE(GaugeMath::tickLabelPointSize(400), 14);
    QCOMPARE(GaugeMath::valuePointSize(400), 32);
    QCOMPARE(GaugeMath::tickLabelPointSize(100), 10);
    QCOMPARE(GaugeMath::unitPointSize(100), 9);
    QCOMPARE(GaugeMath::unitPointSize(10), 6);
}

void TestGaugeMath::valueText()
{
    QCOMPARE(GaugeMath::formatValue(3.14159, 2), QStringLiteral("3.14"));
    // With -1 decimals the text falls back to six significant digits instead of a fixed count.
    QCOMPARE(GaugeMath::formatValue(1234567.0, -1), QStringLiteral("1.23457e+06"));
    QCOMPARE(GaugeMath::formatValue(7.0, 0), QStringLiteral("7"));
    QCOMPARE(GaugeMath::formatValue(-3.2e15, 2), QStringLiteral("-3.20e+15"));
    QCOMPARE(GaugeMath::formatValue(std::numeric_limits<double>::quiet_NaN(), 2),
             QStringLiteral("\u2014"));
    QCOMPARE(GaugeMath::formatValue(1e300, -1), QStringLiteral("\u2014"));
}

void TestGaugeMath::dialDrawsTheNeedleUpwardAtMidRangeAndSetsFontSizesOnlyOnChange()
{
    GaugeState gauge;
    gauge.def.minValue = 0;
    gauge.def.maxValue = 100;
    gauge.def.decimals = 1;
    gauge.def.unit = QStringLiteral("km/h");
    gauge.def.label = QStringLiteral("SPEED");
    // The tick layout and the angle are filled in by hand, as the test hands the dial a finished
    // state.
    gauge.scaleDiv = LinearScaleEngine::divideScale(0, 100, 8, 8, 0);
    gauge.value = 50;
    gauge.angle = GaugeMath::angleFor(50, 0, 100);

    QImage image(400, 400, QImage::Format_RGB32);
    image.fill(Qt::black);
    GaugeDial dial;
    QList<QNanoPainter::DrawnText> texts;
    {
        QNanoPainter painter(&image);
        painter.setTextLog(&texts);
        painter.beginFrame(400, 400);
        const QRectF square(0, 0, 400, 400);
        dial.draw(painter, gauge, square, true);
        // The dial keeps its font sizes between draws. The first draw sets three, the second has
        // the same square and sets none, and the smaller square needs new ones.
        QCOMPARE(dial.fontSizeChanges(), 3);
        dial.draw(painter, gauge, square, true);
        QCOMPARE(dial.fontSizeChanges(), 3);
        dial.draw(painter, gauge, QRectF(0, 0, 100, 100), false);
        QVERIFY(dial.fontSizeChanges() > 3);
        painter.endFrame();
    }
    // Redraw once at full size for the pixels.
    image.fill(Qt::black);
    {
        QNanoPainter painter(&image);
        painter.setTextLog(&texts);
        texts.clear();
        painter.beginFrame(400, 400);
        dial.draw(painter, gauge, QRectF(0, 0, 400, 400), true);
        painter.endFrame();
    }
    // For a 400 pixel square a is 11 and R is 161.5, so the probes lie 96.9 pixels above and below
    // the centre. At mid-range the needle covers the upper one; finding its colour below as well
    // would mean that it points the wrong way.
    const float a = 400.0f / 40 + 1;
    const float R = 200 - 3.5f * a;
    const QColor up = image.pixelColor(200, int(200 - 0.6f * R));
    const QColor down = image.pixelColor(200, int(200 + 0.6f * R));
    QCOMPARE(up, QColor(255, 70, 70));
    QVERIFY(down != QColor(255, 70, 70));

    bool unitSeen = false;
    bool valueSeen = false;
    for (const QNanoPainter::DrawnText& t : texts) {
        if (t.text == QLatin1String("km/h") && qFuzzyCompare(t.position.y(), 0.85 * 200))
            unitSeen = true;
        // Text is matched by content and height: the unit at y 170, the value at y 280.75. A later
        // match overwrites valueSeen, so the last "50.0" in the log decides.
        if (t.text == QLatin1String("50.0"))
            valueSeen = qFuzzyCompare(t.position.y(), 200 + 0.5 * R);
    }
    QVERIFY(unitSeen);
    QVERIFY(valueSeen);
}

void TestGaugeMath::frameRateOverTheLastSixtyIntervals()
{
    FrameTiming timing;
    // Starting far from 0 shows that the first frame is not measured against a zero timestamp: it
    // sets the reference and yields no interval.
    qint64 now = 1'000'000;
    timing.frame(now);
    QCOMPARE(timing.framesPerSecond(), 0.0f);
    QCOMPARE(timing.lastIntervalMs(), 0.0f);
    timing.frame(now += 20);
    QCOMPARE(timing.lastIntervalMs(), 20.0f);
    // One slot of 60 written: the mean reads 60 times too short.
    QCOMPARE(timing.framesPerSecond(), 3000.0f);
    // These 58 frames bring the count to 59 intervals of 20 ms. The sum of 1180 ms divided by 60
    // slots gives about 50.85 frames per second, still too high by the one empty slot.
    for (int i = 1; i < 59; ++i)
        timing.frame(now += 20);
    QVERIFY(timing.framesPerSecond() > 50.5f);
    timing.frame(now += 20);
    QCOMPARE(timing.framesPerSecond(), 50.0f);
    // The 61st interval replaces the oldest of the 60, so the rate stays at 50 instead of
    // drifting.
    timing.frame(now += 20);
    QCOMPARE(timing.framesPerSecond(), 50.0f);
}

// Drawing text on a QImage needs a GUI application object, so the main function without one would
// not do here.
QTEST_MAIN(TestGaugeMath)
#include "tst_gaugemath.moc"
