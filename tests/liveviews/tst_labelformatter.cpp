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
    void emptyFormatterFallsBackToTheDefault();
};

void TestLabelFormatter::formatsPlotTimes_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("negative") << -1.0 << "--:--";
    QTest::newRow("beyond 100 h") << 360001.0 << ">99h";
    QTest::newRow("exactly 100 h") << 360000.0 << "100:00:00";
    QTest::newRow("zero") << 0.0 << " 0:00";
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

void TestLabelFormatter::formatsPlotValues_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "0.00";
    QTest::newRow("tiny") << 0.0005 << "5.0e-04";
    QTest::newRow("tiny negative") << -0.0005 << "-5.0e-04";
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

void TestLabelFormatter::emptyFormatterFallsBackToTheDefault()
{
    QCOMPARE(labelFormatterOrDefault({})(2.26), QStringLiteral("2.3"));
    QCOMPARE(formatDefaultLabel(-7), QStringLiteral("-7.0"));
    const LabelFormatter own = [](double v) { return QString::number(v * 2); };
    QCOMPARE(labelFormatterOrDefault(own)(3), QStringLiteral("6"));
}

QTEST_GUILESS_MAIN(TestLabelFormatter)
#include "tst_labelformatter.moc"
