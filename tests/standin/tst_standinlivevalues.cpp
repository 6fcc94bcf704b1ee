#include "jobs/ediabasapi.h"
#include "support/standinsession.h"

#include <QTest>

#include <cmath>
#include <memory>

using testsupport::runJobToEnd;
using testsupport::StandinLibrary;

namespace {

// A failed read gives NaN, which fails the range and tolerance checks of the tests instead of
// passing for a number.
double realResult(const char* name, uint16_t set = 1)
{
    double v = qQNaN();
    return apiResultReal(&v, name, set) ? v : qQNaN();
}

bool setTime(double seconds)
{
    // 15 digits, because the default of six would shorten longer times. The result tells whether
    // the library took the value.
    return apiSetConfig("StandinTime", QByteArray::number(seconds, 'g', 15).constData()) != 0;
}

double timeNow()
{
    // Large enough for any setting the API returns and zeroed, so the text is terminated.
    char buffer[kApiConfigBufferSize] = {};
    return apiGetConfig("StandinTime", buffer) ? QByteArray(buffer).toDouble() : qQNaN();
}

// One job "J" of ECU "E" whose result V of the given format follows `live`.
QByteArray oneLiveResult(const QByteArray& live, const QByteArray& format = "real",
                         const QByteArray& signalsJson = "{}")
{
    // `live` goes in as raw JSON, either an object with terms or a quoted signal name such as "x"
    // with its quotes. `format` is placed between quotes and is passed without them.
    return R"({ "signals": )" + signalsJson + R"(, "ecus": { "E": { "jobs": { "J": { "sets": [[
        { "name": "V", "format": ")"
        + format + R"(", "live": )" + live + R"( } ]] } } } } })";
}

} // namespace

class TestStandinLiveValues : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void shapesFollowTheTime_data();
    void shapesFollowTheTime();
    void noiseIsBoundedRepeatableAndMoves();
    void namedSignalsCarryRelations();
    void integerFormatsRoundTheLiveValue();
    void badLiveValuesAreRefused_data();
    void badLiveValuesAreRefused();
    void timeRunsOnAfterBeingFixed();
    void descriptionBesideTheLibraryIsTheDefault();

private:
    // Replaced for each test; the api functions need it to be bound first.
    std::unique_ptr<StandinLibrary> m_lib;
};

void TestStandinLiveValues::init()
{
    // Removed before the library is loaded, so that a value set in the environment of the test run
    // cannot reach it.
    qunsetenv("KOVR0_STANDIN_CONFIG");
    m_lib = std::make_unique<StandinLibrary>();
    QVERIFY2(m_lib->isValid(), qPrintable(m_lib->error()));
    QString error;
    QVERIFY2(m_lib->bind(&error), qPrintable(error));
    QVERIFY(apiInit() != 0);
}

void TestStandinLiveValues::cleanup()
{
    // Ends the session while the library is still held.
    apiEnd();
    m_lib.reset();
}

void TestStandinLiveValues::shapesFollowTheTime_data()
{
    QTest::addColumn<QByteArray>("live");
    QTest::addColumn<double>("time");
    QTest::addColumn<double>("expected");
    const QByteArray sine = R"({ "terms": [ { "shape": "constant", "value": 10 },
        { "shape": "sine", "amplitude": 4, "periodS": 8 } ] })";
    // The value is 10 + 4 * sin(2 * pi * t / 8): 10 at 0 s, 14 at 2 s and 6 at 6 s.
    QTest::newRow("sine at start") << sine << 0.0 << 10.0;
    QTest::newRow("sine at a quarter") << sine << 2.0 << 14.0;
    QTest::newRow("sine at three quarters") << sine << 6.0 << 6.0;
    const QByteArray ramp = R"({ "terms": [
        { "shape": "ramp", "from": 20, "to": 90, "durationS": 100, "delayS": 10 } ] })";
    QTest::newRow("ramp before its delay") << ramp << 5.0 << 20.0;
    // The delay is taken off first: (60 - 10) / 100 is half the way, so 20 + 0.5 * 70 = 55.
    QTest::newRow("ramp half way") << ramp << 60.0 << 55.0;
    QTest::newRow("ramp holds its end") << ramp << 500.0 << 90.0;
    const QByteArray saw = R"({ "terms": [
        { "shape": "ramp", "from": 0, "to": 10, "durationS": 10, "repeat": true } ] })";
    // 23 s are two full rounds of 10 s and 3 s of the third, which gives 3.
    QTest::newRow("repeating ramp starts again") << saw << 23.0 << 3.0;
    const QByteArray clamped
        = R"({ "terms": [ { "shape": "sine", "amplitude": 100, "periodS": 4 } ],
        "min": -20, "max": 50 })";
    // The sine alone would give 100 at 1 s and -100 at 3 s; the limits cut these to 50 and -20.
    QTest::newRow("clamped above") << clamped << 1.0 << 50.0;
    QTest::newRow("clamped below") << clamped << 3.0 << -20.0;
    const QByteArray rounded
        = R"({ "terms": [ { "shape": "ramp", "from": 0, "to": 1, "durationS": 3 } ],
        "decimals": 2 })";
    // One third of the way from 0 to 1 is 0.333..., which two decimals make 0.33.
    QTest::newRow("rounded to decimals") << rounded << 1.0 << 0.33;
}

void TestStandinLiveValues::shapesFollowTheTime()
{
    QFETCH(QByteArray, live);
    QFETCH(double, time);
    QFETCH(double, expected);
    QVERIFY(m_lib->useDescription(oneLiveResult(live)));
    QVERIFY(setTime(time));
    QCOMPARE(runJobToEnd("E", "J"), kApiReady);
    const double got = realResult("V");
    // A tolerance is needed since the sine does not hit its round values exactly in floating
    // point.
    QVERIFY2(std::fabs(got - expected) < 1e-9,
             qPrintable(QStringLiteral("%1 instead of %2").arg(got).arg(expected)));
}

void TestStandinLiveValues::noiseIsBoundedRepeatableAndMoves()
{
    QVERIFY(m_lib->useDescription(oneLiveResult(R"({ "terms": [
        { "shape": "constant", "value": 100 }, { "shape": "noise", "amplitude": 5, "stepS": 0.5 } ] })")));
    QList<double> values;
    for (int i = 0; i < 40; ++i) {
        // 0.37 s is no multiple of the 0.5 s step, so the samples fall at different places within
        // the steps. Forty of them reach 14.43 s.
        QVERIFY(setTime(i * 0.37));
        QCOMPARE(runJobToEnd("E", "J"), kApiReady);
        values << realResult("V");
        QVERIFY2(values.last() >= 95.0 && values.last() <= 105.0,
                 qPrintable(QString::number(values.last())));
    }
    // Goes back to the time of the eighth sample, 2.59 s, after later ones were read. The same
    // value has to return, so the noise may depend on the time alone and not on how often it was
    // asked for.
    QVERIFY(setTime(0.37 * 7));
    QCOMPARE(runJobToEnd("E", "J"), kApiReady);
    QCOMPARE(realResult("V"), values.at(7));
    const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
    // The amplitude allows a spread of 10; more than 2 rules out a value that stands nearly still.
    QVERIFY2(*highest - *lowest > 2.0, "noise hardly moves");
}

void TestStandinLiveValues::namedSignalsCarryRelations()
{
    const QByteArray signalsJson = R"({
        "rpm": { "terms": [ { "shape": "ramp", "from": 800, "to": 4800, "durationS": 100 } ] },
        "speed": { "terms": [ { "shape": "signal", "name": "rpm", "scale": 0.025 } ], "decimals": 1 } })";
    const QByteArray json
        = R"({ "signals": )" + signalsJson + R"(, "ecus": { "E": { "jobs": { "J": { "sets": [[
            { "name": "N", "format": "real", "live": "rpm" },
            { "name": "V", "format": "real", "live": "speed" } ]] } } } } })";
    QVERIFY(m_lib->useDescription(json));
    // At 50 s the ramp gives 800 + 40 * 50 = 2800 rpm, and the speed signal makes 2800 * 0.025 =
    // 70.0 of it. Both results come from one run of the job, so they belong to the same moment.
    for (const double t : { 0.0, 50.0, 100.0 }) {
        QVERIFY(setTime(t));
        QCOMPARE(runJobToEnd("E", "J"), kApiReady);
        const double rpm = realResult("N");
        QCOMPARE(rpm, 800.0 + 40.0 * t);
        // Rounding rpm * 0.25 and dividing by 10 is the same as rounding rpm * 0.025 to one
        // decimal.
        QCOMPARE(realResult("V"), std::round(rpm * 0.25) / 10.0);
    }
}

void TestStandinLiveValues::integerFormatsRoundTheLiveValue()
{
    QVERIFY(m_lib->useDescription(oneLiveResult(
        R"({ "terms": [ { "shape": "ramp", "from": 0, "to": 10, "durationS": 10 } ] })",
        "integer")));
    // The ramp stands at 6.6, which tells rounding (7) from cutting off (6).
    QVERIFY(setTime(6.6));
    QCOMPARE(runJobToEnd("E", "J"), kApiReady);
    // Starts at a value that the ramp cannot give.
    int16_t v = -1;
    QVERIFY(apiResultInt(&v, "V", 1));
    QCOMPARE(v, int16_t(7));
    char text[kApiTextBufferSize];
    QVERIFY(apiResultText(text, "V", 1, ""));
    QCOMPARE(QByteArray(text), QByteArray("7"));
}

void TestStandinLiveValues::badLiveValuesAreRefused_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("reason");
    // The name is well-formed JSON, but the description defines no signals.
    QTest::newRow("unknown signal") << oneLiveResult(R"("nope")") << "unknown signal 'nope'";
    QTest::newRow("live text") << oneLiveResult(
        R"({ "terms": [ { "shape": "constant", "value": 1 } ] })", "text")
                               << "a live value needs a numeric format";
    QTest::newRow("unknown shape")
        << oneLiveResult(R"({ "terms": [ { "shape": "square", "amplitude": 1 } ] })")
        << "unknown shape 'square'";
    QTest::newRow("zero period") << oneLiveResult(
        R"({ "terms": [ { "shape": "sine", "amplitude": 1, "periodS": 0 } ] })")
                                 << "periodS: must be above 0";
    QTest::newRow("no terms") << oneLiveResult(R"({ "terms": [] })") << "must be a non-empty array";
    // a takes its value from b and b from a, so neither could ever be computed.
    QTest::newRow("signal cycle") << oneLiveResult(R"("a")", "real", R"({
               "a": { "terms": [ { "shape": "signal", "name": "b" } ] },
               "b": { "terms": [ { "shape": "signal", "name": "a" } ] } })")
                                  << "the signal depends on itself";
}

void TestStandinLiveValues::badLiveValuesAreRefused()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, reason);
    // A valid description comes first, with a constant 3 that shows later whether it is still in
    // use.
    QVERIFY(m_lib->useDescription(oneLiveResult(R"("x")", "real", R"({ "x": { "terms": [
        { "shape": "constant", "value": 3 } ] } })")));
    QVERIFY(!m_lib->useDescription(json));
    const QString error = m_lib->lastArgument("loadError");
    // Only a part is looked for, so the message may say more, such as where the error is.
    QVERIFY2(error.contains(reason), qPrintable(error));
    // The description in use stays.
    QCOMPARE(runJobToEnd("E", "J"), kApiReady);
    QCOMPARE(realResult("V"), 3.0);
}

void TestStandinLiveValues::timeRunsOnAfterBeingFixed()
{
    QVERIFY(setTime(1000));
    QCOMPARE(timeNow(), 1000.0);
    // A text that is no number is refused and leaves the fixed time as it was.
    QVERIFY(!apiSetConfig("StandinTime", "soon"));
    QCOMPARE(timeNow(), 1000.0);
    QVERIFY(apiSetConfig("StandinTime", ""));
    const double resumed = timeNow();
    // The clock goes on from the fixed 1000 s and does not jump back; some time may already have
    // passed, hence no exact comparison.
    QVERIFY(resumed >= 1000.0);
    QTRY_VERIFY(timeNow() > resumed);
}

void TestStandinLiveValues::descriptionBesideTheLibraryIsTheDefault()
{
    // A fresh copy that has not answered a call yet, with a scenario beside it.
    cleanup();
    m_lib = std::make_unique<StandinLibrary>();
    QVERIFY(m_lib->isValid());
    // Written before the first question to the library, which is versionInfo() below. No
    // useDescription() is called, so the name can only come from this file.
    const QString path = m_lib->writeDescription(
        R"({ "identity": { "ProductName": "Beside" }, "ecus": { "E": { "jobs": {} } } })",
        QStringLiteral("standin.json"));
    QVERIFY(!path.isEmpty());
    QCOMPARE(m_lib->versionInfo("ProductName"), QStringLiteral("Beside"));
    QCOMPARE(m_lib->lastArgument("descriptionPath"), path);
}

QTEST_GUILESS_MAIN(TestStandinLiveValues)
#include "tst_standinlivevalues.moc"
