/*
 * Feeds jobs and plain values to a gauge window and reads back its dial range, scale, needle angle
 * and text. Jobs come in through onJobFinished, where a qualifying result binds the gauge;
 * setValue moves the needle without a binding. The window stays hidden except in the last test,
 * which needs painted frames and replaces the clock to make their timing predictable.
 */
#include "liveviews/gaugemath.h"
#include "liveviews/ui/qnanogaugewindow.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

CJob tempJob(const char* jobName, const char* resultName, double value)
{
    // The text result goes in first, so a gauge that simply took a job's first result would bind
    // to the wrong one.
    CJob job("MOTOR", jobName);
    CJobResult text;
    text.name = "STATUS_TEXT";
    text.format = CJobResult::FormatText;
    job.addResult(text);
    CJobResult r;
    r.name = resultName;
    r.format = CJobResult::FormatReal;
    r.realValue = value;
    r.unit = "degC";
    job.addResult(r);
    return job;
}

} // namespace

class TestQNanoGaugeWindow : public QObject
{
    Q_OBJECT
private slots:
    void unboundShowsTheRevDialUntilAQualifyingResultArrives();
    void followsTheBoundResultOfItsJobOnly();
    void setValueMovesTheNeedleBeyondTheDialWithoutTouchingTheRange();
    void paintsWithTheFrameRateOfAnInjectedClock();
};

void TestQNanoGaugeWindow::unboundShowsTheRevDialUntilAQualifyingResultArrives()
{
    QNanoGaugeWindow window;
    QCOMPARE(window.definition().minValue, 0.0);
    QCOMPARE(window.definition().maxValue, 7000.0);
    QCOMPARE(window.definition().unit, QStringLiteral("min x 1000"));
    QCOMPARE(window.scaleDiv().upperBound, 7000.0);
    QVERIFY(window.scaleDiv().ticks[LinearScaleDiv::MajorTick].size() >= 2);
    QCOMPARE(window.angle(), 0.0);
    QVERIFY(window.valueText().isEmpty());

    // A_WERT has the "_WERT" ending but is a word, so the name alone must not bind the gauge; the
    // null job after it must leave it unbound too.
    CJob noGauge("MOTOR", "IDENT");
    CJobResult word;
    word.name = "A_WERT";
    word.format = CJobResult::FormatWord;
    noGauge.addResult(word);
    window.onJobFinished(noGauge, 0);
    window.onJobFinished(QSharedPointer<CJob>(), 0);
    QVERIFY(!window.isBound());
    QCOMPARE(window.definition().maxValue, 7000.0);
}

void TestQNanoGaugeWindow::followsTheBoundResultOfItsJobOnly()
{
    QNanoGaugeWindow window;
    window.onJobFinished(
        QSharedPointer<CJob>::create(tempJob("STATUS_LESEN", "STAT_TEMP_WERT", 80)), 0);
    QVERIFY(window.isBound());
    QCOMPARE(window.definition().jobName, QStringLiteral("STATUS_LESEN"));
    // Only "_WERT" goes from the label.
    QCOMPARE(window.definition().label, QStringLiteral("STAT_TEMP"));
    QCOMPARE(window.definition().unit, QStringLiteral("degC"));
    QCOMPARE(window.value(), 80.0);
    QCOMPARE(window.valueText(), QStringLiteral("80.00"));
    // The first value gives the dial 10 % of headroom, 80 × 1.1 = 88. The 120 further down exceeds
    // that and becomes the maximum itself, so the needle then stands at the end of the dial.
    QCOMPARE(window.definition().maxValue, 88.0);
    QCOMPARE(window.scaleDiv().upperBound, 88.0);

    // Each 500 matches half of the binding, first the result name, then the job name, and neither
    // is enough. The lower-case pair below matches both, because case is ignored.
    window.onJobFinished(tempJob("STATUS_ABC", "STAT_TEMP_WERT", 500), 0);
    QCOMPARE(window.value(), 80.0);
    window.onJobFinished(tempJob("STATUS_LESEN", "STAT_OTHER_WERT", 500), 0);
    QCOMPARE(window.value(), 80.0);
    window.onJobFinished(tempJob("status_lesen", "stat_temp_wert", 120), 0);
    QCOMPARE(window.value(), 120.0);
    QCOMPARE(window.definition().maxValue, 120.0);
    QCOMPARE(window.scaleDiv().upperBound, 120.0);
    QCOMPARE(window.angle(), GaugeMath::angleFor(120, 0, 120));
}

void TestQNanoGaugeWindow::setValueMovesTheNeedleBeyondTheDialWithoutTouchingTheRange()
{
    QNanoGaugeWindow window;
    window.setValue(14000);
    QCOMPARE(window.definition().maxValue, 7000.0);
    QCOMPARE(window.scaleDiv().upperBound, 7000.0);
    QCOMPARE(window.valueText(), QStringLiteral("14000"));
    // Past the maximum at −45°, another 270°.
    QCOMPARE(window.angle(), GaugeMath::angleFor(14000, 0, 7000));
    QVERIFY(window.angle() < GaugeMath::angleFor(7000, 0, 7000));

    // Values the dial cannot draw show no value and no needle, and leave the scale.
    for (const double v : { std::numeric_limits<double>::infinity(), 1e300 }) {
        // 1e300 is a finite double but beyond the range of float, so a test for infinity alone
        // would let it through.
        window.setValue(v);
        QCOMPARE(window.valueText(), QStringLiteral("\u2014"));
        QVERIFY(std::isnan(window.angle()));
        QCOMPARE(window.scaleDiv().upperBound, 7000.0);
    }
}

void TestQNanoGaugeWindow::paintsWithTheFrameRateOfAnInjectedClock()
{
    QNanoGaugeWindow window;
    qint64 now = 1'000'000;
    // Each reading moves the clock on by 20 ms, so the 20 ms interval checked below holds only if
    // a frame reads it once; two readings would make it 40.
    window.setClock([&] { return now += 20; });
    window.setValue(3500);
    window.resize(300, 300);
    QSignalSpy swapped(&window, &QOpenGLWindow::frameSwapped);
    window.show();
    QTRY_VERIFY(swapped.size() >= 3);
    window.close();
    QCOMPARE(window.frameTiming().lastIntervalMs(), 20.0f);
    QVERIFY(window.frameTiming().framesPerSecond() > 50.0f);
}

QTEST_MAIN(TestQNanoGaugeWindow)
#include "tst_qnanogaugewindow.moc"
