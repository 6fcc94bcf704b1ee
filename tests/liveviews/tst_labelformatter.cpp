/*
 * Pins the exact text that the label formatters produce for times, plot values, values of limited
 * width and compact labels. Each table puts rows on both sides of the points where a formatter
 * changes its notation, so moving a limit shows up as a changed string. The functions take plain
 * numbers and keep no state, so the tests can run in any order.
 */
#include "liveviews/labelformatter.h"

#include <QTest>

#include <limits>

class TestLabelFormatter : public QObject
{
    Q_OBJECT
private slots:
    void formatsPlotTimes_data();
    void formatsPlotTimes();
    void formatsPlotValues_data();
    void formatsPlotValues();
    void boundedValuesKeepTheirWidth_data();
    void boundedValuesKeepTheirWidth();
    void compactValuesTakeTheShortestExponent_data();
    void compactValuesTakeTheShortestExponent();
    void emptyFormatterFallsBackToTheDefault();
};

// The limit is strict: 360000 s still prints as 100:00:00 and one second more becomes ">99h". NaN
// shares the placeholder of negative times, while infinity counts as too long.
void TestLabelFormatter::formatsPlotTimes_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("negative") << -1.0 << "--:--";
    QTest::newRow("beyond 100 h") << 360001.0 << ">99h";
    QTest::newRow("exactly 100 h") << 360000.0 << "100:00:00";
    // Minutes below ten are padded with a space to two places, so labels under an hour line up.
    QTest::newRow("zero") << 0.0 << " 0:00";
    // Milliseconds appear only when there is a fraction. 59.5 and 65.25 are exact in binary, so
    // the expected digits do not hang on rounding.
    QTest::newRow("under a minute with ms") << 59.5 << " 0:59.500";
    QTest::newRow("minutes with ms") << 65.25 << " 1:05.250";
    QTest::newRow("ten minutes") << 600.0 << "10:00";
    QTest::newRow("one hour") << 3600.0 << "1:00:00";
    // Hours drop the milliseconds.
    QTest::newRow("hours truncate") << 3723.5 << "1:02:03";
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "--:--";
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << ">99h";
}

void TestLabelFormatter::formatsPlotTimes()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(formatPlotTime(seconds), text);
}

// Sizes below 0.001 other than 0 switch to an exponent, sizes from 1000 up lose their decimals,
// and what lies between gets two. The sign plays no part in the choice.
void TestLabelFormatter::formatsPlotValues_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "0.00";
    QTest::newRow("tiny") << 0.0005 << "5.0e-04";
    QTest::newRow("tiny negative") << -0.0005 << "-5.0e-04";
    // The limit itself belongs to the fixed notation, where two decimals leave nothing of it to
    // see.
    QTest::newRow("at the small limit") << 0.001 << "0.00";
    QTest::newRow("below 1000") << 999.5 << "999.50";
    QTest::newRow("1000") << 1000.0 << "1000";
    QTest::newRow("-1000") << -1000.0 << "-1000";
}

void TestLabelFormatter::formatsPlotValues()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(formatPlotValue(value), text);
}

// Below 10^9 the requested decimals apply. From there on the text has an exponent and two decimals
// whatever was asked for, as the -4.5678e20 row with 0 decimals shows.
void TestLabelFormatter::boundedValuesKeepTheirWidth_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("drawable");
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("fixed") << 12.345 << 2 << "12.35" << true;
    QTest::newRow("just below 10^9") << 999999999.0 << 0 << "999999999" << true;
    QTest::newRow("10^9") << 1e9 << 2 << "1.00e+09" << true;
    QTest::newRow("large negative") << -4.5678e20 << 0 << "-4.57e+20" << true;
    QTest::newRow("float max") << double(std::numeric_limits<float>::max()) << 2 << "3.40e+38"
                               << true;
    // Finite is not enough: a value beyond the float range gets the same dash as infinity and NaN.
    QTest::newRow("beyond float") << 1e300 << 2 << "\u2014" << false;
    QTest::newRow("+inf") << inf << 2 << "\u2014" << false;
    QTest::newRow("-inf") << -inf << 0 << "\u2014" << false;
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 1 << "\u2014" << false;
}

void TestLabelFormatter::boundedValuesKeepTheirWidth()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    QFETCH(bool, drawable);
    // The two functions must agree: the dash has to appear exactly where isDrawableValue says no.
    QCOMPARE(formatBoundedValue(value, decimals), text);
    QCOMPARE(isDrawableValue(value), drawable);
}

// Three significant digits are kept, and the exponent loses its plus sign and leading zeros:
// -1500000 becomes -1.5e6 rather than -1.5e+06.
void TestLabelFormatter::compactValuesTakeTheShortestExponent_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << 12.5 << "12.5";
    QTest::newRow("rounded") << 123.456 << "123";
    QTest::newRow("millions") << -1500000.0 << "-1.5e6";
    QTest::newRow("small") << 0.0000123 << "1.23e-5";
    QTest::newRow("large") << 3e38 << "3e38";
    QTest::newRow("not finite") << std::numeric_limits<double>::infinity() << "\u2014";
}

void TestLabelFormatter::compactValuesTakeTheShortestExponent()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(formatCompactValue(value), text);
}

void TestLabelFormatter::emptyFormatterFallsBackToTheDefault()
{
    // An empty formatter is replaced by one that prints a single decimal, so callers can invoke
    // the returned one without checking.
    QCOMPARE(labelFormatterOrDefault({})(2.26), QStringLiteral("2.3"));
    QCOMPARE(formatDefaultLabel(-7), QStringLiteral("-7.0"));
    const LabelFormatter own = [](double v) { return QString::number(v * 2); };
    QCOMPARE(labelFormatterOrDefault(own)(3), QStringLiteral("6"));
}

// Formatting needs no window system, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestLabelFormatter)
#include "tst_labelformatter.moc"
