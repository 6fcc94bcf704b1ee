/*
 * Checks the text UnifiedTimeScaleDraw gives for a time in seconds: minutes and seconds,
 * milliseconds when there are some, and hours without milliseconds from one hour on.
 */
#include "liveviews/unifiedtimescaledraw.h"

#include <QTest>

class TestUnifiedTimeScaleDraw : public QObject
{
    Q_OBJECT
private slots:
    void labelsMinutesMillisecondsAndHours_data();
    void labelsMinutesMillisecondsAndHours();
};

void TestUnifiedTimeScaleDraw::labelsMinutesMillisecondsAndHours_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("label");
    QTest::newRow("zero") << 0.0 << "00:00";
    QTest::newRow("under a minute with ms") << 59.5 << "00:59.500";
    QTest::newRow("whole seconds") << 75.0 << "01:15";
    QTest::newRow("quarter second") << 75.25 << "01:15.250";
    QTest::newRow("one hour") << 3600.0 << "1:00:00";
    QTest::newRow("hour drops ms") << 3725.5 << "1:02:05";
    // 108061 s are 30 h, 1 min and 1 s: hours run past 24 without turning into days.
    QTest::newRow("many hours") << 36000.0 * 3 + 61 << "30:01:01";
    // 1.0009 s is 1000.9 ms: truncated to whole seconds, so no fraction is shown.
    QTest::newRow("ms truncated not rounded") << 1.0009 << "00:01";
}

void TestUnifiedTimeScaleDraw::labelsMinutesMillisecondsAndHours()
{
    QFETCH(double, seconds);
    QFETCH(QString, label);
    const UnifiedTimeScaleDraw draw;
    // Asked through the base type, so the test sees the label that code holding just a ScaleDraw
    // gets.
    const ScaleDraw& base = draw;
    QCOMPARE(base.label(seconds), label);
}

QTEST_APPLESS_MAIN(TestUnifiedTimeScaleDraw)
#include "tst_unifiedtimescaledraw.moc"
