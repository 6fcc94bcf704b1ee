/*
 * Checks the simulated engine: which rpm, load, speed, pedal and temperatures the model gives for
 * a mode and a time in milliseconds. Most tests call stateAt with a fixed time, so their outcome
 * does not depend on a real clock; the last one replaces the clock member and compares state with
 * stateAt for the same time. Expected rpm values are listed without the periodic ripple, which is
 * computed here a second time and added before comparing.
 */
#include "jobsim/simenginemodel.h"

#include <QTest>

#include <cmath>

// Makes the enum usable as a QTest data column; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(SimEngineModel::Mode)

namespace {

double wobble(double seconds)
{
    // The ripple stays within 18 rpm either way and is 0 at second 0. Its amplitudes and
    // frequencies must match the model's, since the rpm check allows only 1e-9.
    return 6 * std::sin(7.1 * seconds) + 12 * std::sin(2.3 * seconds);
}

} // namespace

class TestSimEngineModel : public QObject
{
    Q_OBJECT

private slots:
    void stateFollowsModeAndTime_data();
    void stateFollowsModeAndTime();
    void temperaturesRiseWithTheirTimeConstants();
    void modeFromText_data();
    void modeFromText();
    void stateReadsTheClock();
};

void TestSimEngineModel::stateFollowsModeAndTime_data()
{
    QTest::addColumn<SimEngineModel::Mode>("mode");
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<bool>("running");
    QTest::addColumn<double>("rpm"); // before the wobble
    QTest::addColumn<double>("load");
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("pedal");

    using M = SimEngineModel::Mode;
    // Four sixths of the way from 45 to 95: 45 + 33.33 = 78.33. The same value must come back 120
    // s later, at 150 s.
    const double pull = 45 + 50 * 4.0 / 6.0;
    QTest::newRow("cycle 30 s, 4/6 into the second pull")
        << M::Cycle << qint64(30000) << true << 3000.0 << 0.8 << pull << 80.0;
    QTest::newRow("cycle repeats at 150 s")
        << M::Cycle << qint64(150000) << true << 3000.0 << 0.8 << pull << 80.0;
    QTest::newRow("cycle halfway up the first pull")
        << M::Cycle << qint64(22000) << true << 1975.0 << 0.5 << 20.0 << 40.0;
    QTest::newRow("cycle on a table point")
        << M::Cycle << qint64(60000) << true << 2200.0 << 0.35 << 100.0 << 30.0;
    QTest::newRow("cycle start") << M::Cycle << qint64(0) << true << 750.0 << 0.15 << 0.0 << 0.0;
    QTest::newRow("idle ignores the cycle")
        << M::Idle << qint64(30000) << true << 750.0 << 0.15 << 0.0 << 0.0;
    QTest::newRow("off") << M::Off << qint64(30000) << false << 0.0 << 0.0 << 0.0 << 0.0;
}

void TestSimEngineModel::stateFollowsModeAndTime()
{
    QFETCH(SimEngineModel::Mode, mode);
    QFETCH(qint64, ms);
    QFETCH(bool, running);
    QFETCH(double, rpm);
    QFETCH(double, load);
    QFETCH(double, speed);
    QFETCH(double, pedal);

    const SimEngineModel model(mode);
    const SimEngineState state = model.stateAt(ms);
    const double seconds = ms / 1000.0;
    QCOMPARE(state.running, running);
    QCOMPARE(state.seconds, seconds);
    // The ripple counts only while the engine runs; switched off, rpm must be 0 although the
    // ripple at 30 s is not.
    QVERIFY2(qAbs(state.rpm - (running ? rpm + wobble(seconds) : 0.0)) < 1e-9,
             qPrintable(QString::number(state.rpm)));
    QVERIFY(qAbs(state.load - load) < 1e-12);
    QVERIFY(qAbs(state.speed - speed) < 1e-9);
    QVERIFY(qAbs(state.pedal - pedal) < 1e-9);
    if (!running) {
        QCOMPARE(state.coolant, 20.0);
        QCOMPARE(state.oil, 20.0);
    }
}

void TestSimEngineModel::temperaturesRiseWithTheirTimeConstants()
{
    const SimEngineModel idle(SimEngineModel::Mode::Idle);
    const double rise = 1 - std::exp(-1.0);
    QCOMPARE(idle.stateAt(0).coolant, 20.0);
    // After one time constant the rise is 1 - 1/e, about 0.632: coolant reaches 20 + 70 * 0.632 =
    // 64.2 after 180 s, oil 20 + 75 * 0.632 = 67.4 after 360 s.
    QVERIFY(qAbs(idle.stateAt(180000).coolant - (20 + 70 * rise)) < 1e-9);
    QVERIFY(qAbs(idle.stateAt(360000).oil - (20 + 75 * rise)) < 1e-9);
    // The drive cycle warms the engine alike: temperatures never restart with the cycle.
    const SimEngineModel cycle(SimEngineModel::Mode::Cycle);
    QCOMPARE(cycle.stateAt(360000).oil, idle.stateAt(360000).oil);
    // Both times lie 10 s into a 120 s cycle, so temperatures tied to the cycle position would
    // come out equal.
    QVERIFY(cycle.stateAt(250000).coolant > cycle.stateAt(130000).coolant);
}

void TestSimEngineModel::modeFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<SimEngineModel::Mode>("mode");
    using M = SimEngineModel::Mode;
    QTest::newRow("blanks and capitals") << " IDLE " << M::Idle;
    QTest::newRow("off") << "off" << M::Off;
    QTest::newRow("Off capitalised") << "Off" << M::Off;
    QTest::newRow("cycle") << "cycle" << M::Cycle;
    QTest::newRow("unknown word") << "x" << M::Cycle;
    QTest::newRow("empty") << "" << M::Cycle;
}

void TestSimEngineModel::modeFromText()
{
    QFETCH(QString, text);
    QFETCH(SimEngineModel::Mode, mode);
    QCOMPARE(SimEngineModel::modeFromText(text), mode);
}

void TestSimEngineModel::stateReadsTheClock()
{
    SimEngineModel model(SimEngineModel::Mode::Cycle);
    // The built-in clock starts at construction: well before the first pull.
    QVERIFY(model.clock);
    QVERIFY(model.clock() >= 0);
    QVERIFY(model.clock() < 20000);

    qint64 now = 30000;
    // The lambda reads now by reference, so a later assignment to now moves the model's time
    // without setting the clock again.
    model.clock = [&now] { return now; };
    QCOMPARE(model.state().rpm, model.stateAt(30000).rpm);
    now = 95000;
    QCOMPARE(model.state().speed, model.stateAt(95000).speed);

    // With an empty clock, state falls back to time 0 instead of calling it.
    model.clock = nullptr;
    QCOMPARE(model.state().seconds, 0.0);
    QCOMPARE(model.state().rpm, model.stateAt(0).rpm);
}

QTEST_GUILESS_MAIN(TestSimEngineModel)
#include "tst_simenginemodel.moc"
