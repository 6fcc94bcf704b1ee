/*
 * Checks which numbers SimValueModel makes up for simulated job results, under a fixed seed and a
 * hand-set engine clock. A test describes a result as a SimResultSpec, passes it to valueFor()
 * with a value key, and often asks again to see whether the value walks, flips or stays. The
 * expected numbers come from the engine state, from the rules and pooled statistics in the JSON
 * text, or from statistics attached to the spec. The catalog is loaded once, while init() builds a
 * new engine and model per test so that walks do not carry over. The key decides which walk
 * continues, so a literal key gives a fresh start.
 */
#include "jobsim/quantitycatalog.h"
#include "jobsim/simenginemodel.h"
#include "jobsim/simjobplan.h"
#include "jobsim/simresultspec.h"
#include "jobsim/simvaluemodel.h"
#include "support/testfiles.h"

#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// Rules tie a name pattern to a quantity; the quantities hold pooled statistics by unit and engine
// mode. Tests depend on the details: "^" ties the two STAT_ rules to the start of a name, the
// pedal rule is limited to "%", and SAUGROHR names a driver but has no pooled numbers. The alias
// is written "°c" while a test asks for "°C", so the lookup has to ignore case. The test of unit
// aliases edits this text by exact replacement, so the spelling and spacing of the alias and of
// the DREHZAHL rule matter.
constexpr char kQuantities[] = R"json({
  "unitAliases": {"1/min": "rpm", "°c": "C"},
  "rules": [
    {"quantity": "engine_speed", "name": "DREHZAHL"},
    {"quantity": "vehicle_speed", "name": "GESCHWINDIGKEIT"},
    {"quantity": "coolant_temp", "name": "KUEHLMITTEL"},
    {"quantity": "pedal", "name": "PEDAL", "units": ["%"]},
    {"quantity": "intake_pressure", "name": "SAUGROHR", "driver": "rpm"},
    {"quantity": "pooled_both", "name": "^STAT_BOTH"},
    {"quantity": "pooled_unknown", "name": "^STAT_UNKNOWNONLY"}
  ],
  "quantities": {
    "coolant_temp": {"units": {"C": {
      "off": {"n": 50, "min": 30, "max": 50, "median": 40, "p10": 35, "p90": 45}}}},
    "engine_speed": {"units": {"rpm": {
      "running": {"n": 9, "min": 700, "max": 6000, "median": 800, "p10": 750, "p90": 3000}}}},
    "pooled_both": {"units": {"(none)": {
      "running": {"n": 1, "value": 3}, "unknown": {"n": 1, "value": 6}}}},
    "pooled_unknown": {"units": {"(none)": {"unknown": {"n": 1, "value": 6}}}}
  }
})json";

// The empty argument keeps this key apart from the one with argument "1" in
// valueKeysKeepSeparateWalks().
const QString kJob = simJobKey(QStringLiteral("DME"), QStringLiteral("STATUS_LESEN"), QString());

// The spec starts without a range, allowed values or statistics, so a test adds just what it wants
// to examine. The default format "real" leaves values unrounded.
SimResultSpec spec(const QString& name, const QString& unit = QString(),
                   const QString& format = QStringLiteral("real"))
{
    SimResultSpec s;
    s.name = name;
    s.unit = unit;
    s.format = format;
    return s;
}

// Works on a copy, so the spec passed in stays without limits and can be used next to the limited
// one. hasRange has to go with the limits: a spec without a range walks in 0 to 100 or, for the
// integer formats, in 0 to 10.
SimResultSpec ranged(SimResultSpec s, double min, double max)
{
    s.hasRange = true;
    s.min = min;
    s.max = max;
    return s;
}

// Goes through SimValueStats::fromJson(), so tests write statistics in the same JSON form as the
// catalog, keyed by engine mode or "unknown".
QHash<QString, SimValueStats> statsTable(const QJsonObject& byMode)
{
    QHash<QString, SimValueStats> table;
    for (auto it = byMode.constBegin(); it != byMode.constEnd(); ++it)
        table.insert(it.key(), SimValueStats::fromJson(it.value().toObject()));
    return table;
}

// A single value in place of min, max and median makes the model answer that value without a walk.
// The count n matters where the search has to choose between several modes.
QJsonObject constant(int n, double value)
{
    return QJsonObject{ { "n", n }, { "value", value } };
}

// The set number is part of the key, so the same spec starts a separate walk in set 2.
QString key(const SimResultSpec& s, int set = 1)
{
    return simValueKey(kJob, set, s);
}

// The ripple on the engine speed, written out here so that a test can compare with a formula as
// well as with stateAt(). It is at most 6 + 12 = 18 rpm in size.
double wobble(double seconds)
{
    return 6 * std::sin(7.1 * seconds) + 12 * std::sin(2.3 * seconds);
}

} // namespace

// Qt Test runs the private slots: initTestCase() once at the start, and init() before each test
// function and each row of a data table.
class TestSimValueModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void engineOffStopsSpeedsAndLetsTemperaturesWander();
    void engineQuantitiesFollowTheCycle();
    void unitAliasDecidesAndNewCatalogForgetsRules();
    void discreteValuesStartNearTheMedianAndFlipRarely();
    void rangeWalkStartsInTheMiddleAndStaysInside();
    void valueKeysKeepSeparateWalks();
    void constantStatisticsAreNotStoredAndRoundHalfAway();
    void withoutStatistics_data();
    void withoutStatistics();
    void statisticsSearchOrder_data();
    void statisticsSearchOrder();
    void driverMovesWithTheEngine();
    void withoutEngineModelTheEngineRuns();
    void sameSeedRepeats();
    void statsForModeFallsBack();

private:
    void setClock(qint64 ms);

    // Members are destroyed in reverse order, so m_model goes before the engine and the catalog it
    // was given pointers to.
    QTemporaryDir m_dir;
    QuantityCatalog m_catalog;
    std::unique_ptr<SimEngineModel> m_engine;
    std::unique_ptr<SimValueModel> m_model;
};

void TestSimValueModel::initTestCase()
{
    // Qt Test skips the test functions when initTestCase() fails, so a catalog that does not load
    // is reported here and not as a string of wrong values later.
    QVERIFY(m_dir.isValid());
    const QString path = m_dir.filePath(QStringLiteral("quantities.json"));
    QVERIFY(testsupport::writeBytes(path, kQuantities));
    QVERIFY(m_catalog.load(path));
}

void TestSimValueModel::init()
{
    // The engine comes first because setClock() and setEngineModel() both use it. Until m_model is
    // replaced below, the model of the previous test still points to the engine deleted here, so
    // it must not be asked for values in between.
    m_engine = std::make_unique<SimEngineModel>(SimEngineModel::Mode::Cycle);
    setClock(10000); // idling, before the first pull
    m_model = std::make_unique<SimValueModel>(7);
    m_model->setEngineModel(m_engine.get());
    m_model->setCatalog(&m_catalog);
}

void TestSimValueModel::setClock(qint64 ms)
{
    // The lambda outlives this call, so it captures ms by value. Time stands still until the next
    // setClock(), and repeated valueFor() calls see one engine state.
    m_engine->clock = [ms] { return ms; };
}

// Off, both speeds are 0 from the engine state and are then limited to the spec's range, so 500 to
// 7000 lifts the answer to 500. Coolant has pooled statistics for "off", and these win over the
// state: the first answer is the median 40, later ones walk between the recorded 30 and 50.
void TestSimValueModel::engineOffStopsSpeedsAndLetsTemperaturesWander()
{
    m_engine->mode = SimEngineModel::Mode::Off;
    const SimResultSpec rpm = spec(QStringLiteral("STAT_MOTORDREHZAHL_WERT"), "1/min");
    const SimResultSpec speed = spec(QStringLiteral("STAT_GESCHWINDIGKEIT_WERT"), "km/h");
    const SimResultSpec lifted = ranged(rpm, 500, 7000);
    const SimResultSpec coolant = spec(QStringLiteral("STAT_KUEHLMITTELTEMPERATUR_WERT"), "°C");
    QCOMPARE(m_model->valueFor(key(rpm), rpm), 0.0);
    QCOMPARE(m_model->valueFor(key(speed), speed), 0.0);
    QCOMPARE(m_model->valueFor(QStringLiteral("lifted"), lifted), 500.0);
    // The state says 20 °C; the recorded off statistics say otherwise.
    QCOMPARE(m_model->valueFor(key(coolant), coolant), 40.0);
    // One differing value in 200 steps is enough to show that the coolant walks and is not a
    // constant 40.
    bool moved = false;
    for (int i = 0; i < 200; ++i) {
        const double value = m_model->valueFor(key(coolant), coolant);
        QVERIFY2(value >= 30 && value <= 50, qPrintable(QString::number(value)));
        moved = moved || value != 40.0;
    }
    QVERIFY(moved);
}

void TestSimValueModel::engineQuantitiesFollowTheCycle()
{
    setClock(30000);
    // Read from the engine at the same time as the model's answers, which must equal it exactly;
    // any added noise would show.
    const SimEngineState state = m_engine->stateAt(30000);
    const SimResultSpec rpm = spec(QStringLiteral("STAT_MOTORDREHZAHL_WERT"), "rpm");
    QCOMPARE(m_model->valueFor(key(rpm), rpm), 3000 + wobble(30));
    QCOMPARE(m_model->valueFor(key(rpm), rpm), state.rpm); // not a walk: the state again
    // The speed is at least 3000 - 18 = 2982 here, so the upper limit of 2500 decides.
    QCOMPARE(m_model->valueFor(QStringLiteral("capped"), ranged(rpm, 0, 2500)), 2500.0);
    const SimResultSpec word = spec(QStringLiteral("STAT_MOTORDREHZAHL_WERT"), "rpm", "word");
    QCOMPARE(m_model->valueFor(QStringLiteral("word"), word), std::round(state.rpm));
    // Pooled engine speeds never reach 0..255: this result is some other quantity, and walks.
    QCOMPARE(m_model->valueFor(QStringLiteral("byte"),
                               ranged(spec(QStringLiteral("STAT_DREHZAHL_WERT"), "rpm"), 0, 255)),
             127.5);

    const SimResultSpec speed = spec(QStringLiteral("STAT_GESCHWINDIGKEIT_WERT"), "km/h");
    // Four sixths of the way from 45 to 95, about 78.33. The tolerance covers floating-point
    // rounding.
    QVERIFY(qAbs(m_model->valueFor(key(speed), speed) - (45 + 50 * 4.0 / 6.0)) < 1e-9);
    const SimResultSpec pedal = spec(QStringLiteral("STAT_PEDALWERT_WERT"), "%");
    // The pedal stands at 80 here, and the answer carries a random offset of up to 0.3. The last
    // check makes sure that the offset is there.
    const double pedalValue = m_model->valueFor(key(pedal), pedal);
    QVERIFY(qAbs(pedalValue - 80) <= 0.3);
    QVERIFY(pedalValue != 80);
}

// One key is used throughout while the catalogs change, so a walk can be told from an answer that
// comes from the engine. The limits count walk steps: the first value is 50, the second is at most
// 2 away from it, the third at most 4.
void TestSimValueModel::unitAliasDecidesAndNewCatalogForgetsRules()
{
    // Writes a changed catalog text to a file of its own and loads it; false if either step fails.
    const auto variant = [this](const QString& name, QByteArray bytes, QuantityCatalog& catalog) {
        const QString path = m_dir.filePath(name);
        return testsupport::writeBytes(path, bytes) && catalog.load(path);
    };
    QByteArray withoutAlias(kQuantities);
    // The text must match kQuantities to the character: replace() changes nothing, and reports
    // nothing, when it finds no match.
    withoutAlias.replace("\"1/min\": \"rpm\", ", "");
    QByteArray rpmOnly(withoutAlias);
    rpmOnly.replace("\"name\": \"DREHZAHL\"", "\"name\": \"DREHZAHL\", \"units\": [\"rpm\"]");
    // The model is given pointers to these local catalogs, so the test moves it to another catalog
    // before they go out of scope.
    QuantityCatalog anyUnit;
    QuantityCatalog rpmRule;
    QVERIFY(variant(QStringLiteral("anyunit.json"), withoutAlias, anyUnit));
    QVERIFY(variant(QStringLiteral("rpmonly.json"), rpmOnly, rpmRule));

    setClock(30000);
    const SimResultSpec rpm = spec(QStringLiteral("STAT_MOTORDREHZAHL_WERT"), "1/min");
    // Without the alias the rule for "rpm" does not take "1/min": the default walk.
    m_model->setCatalog(&rpmRule);
    QCOMPARE(m_model->valueFor(key(rpm), rpm), 50.0);
    // A rule for any unit takes the name, but "1/min" is still not the engine's "rpm".
    m_model->setCatalog(&anyUnit);
    QVERIFY(qAbs(m_model->valueFor(key(rpm), rpm) - 50) <= 2);
    // With the alias the same result is the engine's speed: the old answer was forgotten.
    m_model->setCatalog(&m_catalog);
    QCOMPARE(m_model->valueFor(key(rpm), rpm), m_engine->stateAt(30000).rpm);
    // With no catalog there is no rule, and the walk goes on from its last value. Had the engine
    // speed of about 3000 been stored under this key, the next value could not lie within 4 of 50.
    m_model->setCatalog(nullptr);
    QVERIFY(qAbs(m_model->valueFor(key(rpm), rpm) - 50) <= 4);
}

void TestSimValueModel::discreteValuesStartNearTheMedianAndFlipRarely()
{
    SimResultSpec flag = spec(QStringLiteral("STAT_KLIMA_EIN"), QString(), "integer");
    flag.values = { 0, 1 };
    QCOMPARE(m_model->valueFor(QStringLiteral("no stats"), flag), 0.0);
    flag.ownStats = statsTable({ { "running", QJsonObject{ { "n", 5 }, { "median", 0.8 } } } });
    QCOMPARE(m_model->valueFor(QStringLiteral("median 0.8"), flag), 1.0);
    flag.ownStats = statsTable({ { "running", QJsonObject{ { "n", 5 }, { "median", 0.5 } } } });
    QCOMPARE(m_model->valueFor(QStringLiteral("tie"), flag), 0.0); // the earliest of equals

    double previous = m_model->valueFor(key(flag), flag);
    int flips = 0;
    // 20000 calls give about 400 redraws and 200 changes. The accepted 100 to 300 leaves about
    // seven standard deviations on either side, so chance alone should not fail the test.
    const int calls = 20000;
    for (int i = 0; i < calls; ++i) {
        const double value = m_model->valueFor(key(flag), flag);
        QVERIFY(value == 0 || value == 1);
        flips += value != previous;
        previous = value;
    }
    // Redrawn on one call in fifty, half of which draw the same value again.
    QVERIFY2(flips >= calls * 0.005 && flips <= calls * 0.015, qPrintable(QString::number(flips)));

    // Not clamped or rounded.
    SimResultSpec levels = ranged(spec(QStringLiteral("STAT_STUFE"), QString(), "word"), 0, 1);
    levels.values = { 2.5 };
    QCOMPARE(m_model->valueFor(QStringLiteral("levels"), levels), 2.5);
}

void TestSimValueModel::rangeWalkStartsInTheMiddleAndStaysInside()
{
    const SimResultSpec percent = ranged(spec(QStringLiteral("STAT_X_WERT")), 0, 100);
    double previous = m_model->valueFor(key(percent), percent);
    QCOMPARE(previous, 50.0);
    double lowest = previous;
    double highest = previous;
    for (int i = 0; i < 5000; ++i) {
        const double value = m_model->valueFor(key(percent), percent);
        QVERIFY(value >= 0 && value <= 100);
        // A pull of a tenth towards the centre and noise up to a hundredth of the range.
        QVERIFY2(qAbs(value - previous) <= 0.1 * qAbs(50 - previous) + 1.0 + 1e-9,
                 qPrintable(QStringLiteral("%1 -> %2").arg(previous).arg(value)));
        lowest = qMin(lowest, value);
        highest = qMax(highest, value);
        previous = value;
    }
    // The walk must move to both sides, yet stay near the centre. With the pull, the distance from
    // 50 cannot grow past 10, since 0.9 * 10 + 1 = 10, so 20 and 80 are generous limits.
    QVERIFY(lowest < 49 && highest > 51);
    QVERIFY(lowest > 20 && highest < 80);
}

// The other keys are asked between the second and third call for the first key, and that walk
// still goes on from its own last value. One step from there is at most 0.1 * 2 + 2 = 2.2, which
// the 2.5 covers.
void TestSimValueModel::valueKeysKeepSeparateWalks()
{
    const SimResultSpec value = spec(QStringLiteral("STAT_X_WERT"));
    const QString first = key(value);
    QCOMPARE(m_model->valueFor(first, value), 50.0);
    const double second = m_model->valueFor(first, value);
    QVERIFY(second != 50.0);
    QVERIFY(qAbs(second - 50) <= 2);
    // Another set and another argument each start their own walk.
    QCOMPARE(m_model->valueFor(key(value, 2), value), 50.0);
    const QString otherArgument = simValueKey(
        simJobKey(QStringLiteral("DME"), QStringLiteral("STATUS_LESEN"), QStringLiteral("1")), 1,
        value);
    QCOMPARE(m_model->valueFor(otherArgument, value), 50.0);
    QVERIFY(qAbs(m_model->valueFor(first, value) - second) <= 2.5);
}

void TestSimValueModel::constantStatisticsAreNotStoredAndRoundHalfAway()
{
    SimResultSpec fixed = spec(QStringLiteral("STAT_X_WERT"));
    fixed.ownStats = statsTable({ { "running", constant(3, 7) } });
    QCOMPARE(m_model->valueFor(QStringLiteral("k"), fixed), 7.0);
    // Nothing was stored, so a walk under the same key starts afresh.
    QCOMPARE(m_model->valueFor(QStringLiteral("k"), ranged(spec("STAT_Y_WERT"), 0, 100)), 50.0);

    // The rows tell rounding rules apart: half to even would turn 2.5 into 2, and half up would
    // turn -2.5 into -2, but the answers are 3 and -3. The format "real" passes 2.5 unchanged.
    const struct
    {
        const char* format;
        double recorded;
        double answer;
    } cases[] = { { "word", 2.5, 3 },    { "word", -2.5, -3 }, { "integer", 2.4, 2 },
                  { "long", -2.49, -2 }, { "real", 2.5, 2.5 }, { "byte", 0.5, 1 } };
    // The cases can share the key "z" because a constant leaves no stored value behind for the
    // next one.
    for (const auto& c : cases) {
        SimResultSpec s = spec(QStringLiteral("STAT_Z_WERT"), QString(), c.format);
        s.ownStats = statsTable({ { "running", constant(1, c.recorded) } });
        QCOMPARE(m_model->valueFor(QStringLiteral("z"), s), c.answer);
    }
    // The recorded 9 lies above the range, so the limit 5 wins over the constant.
    SimResultSpec capped = ranged(spec(QStringLiteral("STAT_Z_WERT")), 0, 5);
    capped.ownStats = statsTable({ { "running", constant(1, 9) } });
    QCOMPARE(m_model->valueFor(QStringLiteral("z"), capped), 5.0);
}

// A fixed spec whose text is a finite number answers that number, rounded for the integer formats.
// The other rows walk from the middle of the default range: 50 for "real" and 5 for the integer
// formats.
void TestSimValueModel::withoutStatistics_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("answer");
    QTest::newRow("fixed number") << "real" << true << "12.5" << 12.5;
    QTest::newRow("fixed number with blanks") << "real" << true << " 12.5 " << 12.5;
    QTest::newRow("fixed number rounded") << "word" << true << "12.5" << 13.0;
    QTest::newRow("fixed text that is no number") << "real" << true << "n/a" << 50.0;
    // A text reading "nan" used to become a NaN value that every later step passed on.
    QTest::newRow("fixed nan") << "real" << true << "nan" << 50.0;
    // Not fixed, so the number in the text does not set the value.
    QTest::newRow("sample text only") << "real" << false << "12.5" << 50.0;
    QTest::newRow("default walk, real") << "real" << false << "" << 50.0;
    for (const char* format : { "integer", "word", "byte", "char", "long", "dword" })
        QTest::addRow("default walk, %s", format) << format << false << "" << 5.0;
}

void TestSimValueModel::withoutStatistics()
{
    QFETCH(QString, format);
    QFETCH(bool, fixed);
    QFETCH(QString, text);
    QFETCH(double, answer);
    SimResultSpec s = spec(QStringLiteral("STAT_X_WERT"), QString(), format);
    s.fixed = fixed;
    s.text = text;
    QCOMPARE(m_model->valueFor(key(s), s), answer);
    const double next = m_model->valueFor(key(s), s);
    // An answer of 50 marks the fixed rows whose text is no usable number; these walk like any
    // real result. A new row with the fixed number 50 would therefore be checked as a walk and not
    // as a constant.
    if (fixed && answer != 50.0)
        QCOMPARE(next, answer);
    else if (format == QLatin1String("real"))
        QVERIFY(next >= 0 && next <= 100);
    else
        QVERIFY(next >= 0 && next <= 10 && next == std::trunc(next));
}

// Apart from the 70, the constants equal the place of their table in the search order, so the
// answer shows which table was used; the pooled 3 and 6 come from kQuantities. Statistics for the
// engine's mode come first (own, sibling, pooled), then "unknown" in the same order, then the
// largest n among own and then sibling statistics.
void TestSimValueModel::statisticsSearchOrder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QJsonObject>("own");
    QTest::addColumn<QJsonObject>("sibling");
    QTest::addColumn<double>("min"); // min == max: no range
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("answer");

    const QJsonObject ownBoth{ { "running", constant(1, 1) }, { "unknown", constant(1, 4) } };
    const QJsonObject siblingBoth{ { "running", constant(1, 2) }, { "unknown", constant(1, 5) } };
    const QJsonObject ownUnknown{ { "unknown", constant(1, 4) } };
    const QJsonObject siblingUnknown{ { "unknown", constant(1, 5) } };
    // 70 has the smaller n, 2 against 9, and must lose although its key sorts first.
    const QJsonObject ownOthers{ { "x", constant(2, 70) }, { "y", constant(9, 7) } };
    const QJsonObject siblingOthers{ { "z", constant(1, 8) } };

    QTest::newRow("1 own for the mode")
        << "STAT_BOTH_WERT" << ownBoth << siblingBoth << 0.0 << 0.0 << 1.0;
    QTest::newRow("2 sibling for the mode")
        << "STAT_BOTH_WERT" << ownUnknown << siblingBoth << 0.0 << 0.0 << 2.0;
    QTest::newRow("3 pooled for the mode")
        << "STAT_BOTH_WERT" << ownUnknown << siblingUnknown << 0.0 << 0.0 << 3.0;
    QTest::newRow("4 own unknown")
        << "STAT_NONE_WERT" << ownUnknown << siblingUnknown << 0.0 << 0.0 << 4.0;
    // Own statistics exist, but for other modes, so the sibling's "unknown" goes before them.
    QTest::newRow("5 sibling unknown")
        << "STAT_NONE_WERT" << ownOthers << siblingUnknown << 0.0 << 0.0 << 5.0;
    QTest::newRow("6 pooled unknown")
        << "STAT_UNKNOWNONLY_WERT" << ownOthers << siblingOthers << 0.0 << 0.0 << 6.0;
    QTest::newRow("7 own with the largest n")
        << "STAT_NONE_WERT" << ownOthers << siblingOthers << 0.0 << 0.0 << 7.0;
    QTest::newRow("8 sibling with the largest n")
        << "STAT_NONE_WERT" << QJsonObject() << siblingOthers << 0.0 << 0.0 << 8.0;
    QTest::newRow("9 none: the default walk")
        << "STAT_NONE_WERT" << QJsonObject() << QJsonObject() << 0.0 << 0.0 << 50.0;
    // The "^" in the rule wants STAT_BOTH at the start of the name, so the pooled 3 does not
    // apply.
    QTest::newRow("pooled ignored without a rule")
        << "NONE_STAT_BOTH" << QJsonObject() << QJsonObject() << 0.0 << 0.0 << 50.0;
    // The pooled statistics for the mode miss the range; those for "unknown" do not.
    QTest::newRow("pooled outside the range skipped")
        << "STAT_BOTH_WERT" << QJsonObject() << QJsonObject() << 5.0 << 10.0 << 6.0;
    // Neither 3 nor 6 lies in 20 to 30, so the walk starts in the middle of the range, at 25.
    QTest::newRow("no pooled statistics reach the range")
        << "STAT_BOTH_WERT" << QJsonObject() << QJsonObject() << 20.0 << 30.0 << 25.0;
}

void TestSimValueModel::statisticsSearchOrder()
{
    QFETCH(QString, name);
    QFETCH(QJsonObject, own);
    QFETCH(QJsonObject, sibling);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, answer);
    SimResultSpec s = min < max ? ranged(spec(name), min, max) : spec(name);
    s.ownStats = statsTable(own);
    s.siblingStats = statsTable(sibling);
    QCOMPARE(m_model->valueFor(key(s), s), answer);
}

void TestSimValueModel::driverMovesWithTheEngine()
{
    SimResultSpec pressure = spec(QStringLiteral("STAT_SAUGROHRDRUCK_WERT"), "hPa");
    pressure.ownStats = statsTable({ { "running",
                                       QJsonObject{ { "n", 10 },
                                                    { "min", 0 },
                                                    { "max", 100 },
                                                    { "median", 50 },
                                                    { "p10", 20 },
                                                    { "p90", 80 } } } });
    const auto expected
        = [](double rpm) { return 20 + std::clamp((rpm - 750) / 3250, 0.0, 1.0) * 60; };
    // The random part is up to two hundredths of the span from p10 to p90, here 1.2.
    const double noise = 0.02 * 60;

    const double idle = m_model->valueFor(key(pressure), pressure);
    QVERIFY2(qAbs(idle - expected(m_engine->stateAt(10000).rpm)) <= noise,
             qPrintable(QString::number(idle)));
    setClock(30000);
    const double pulling = m_model->valueFor(key(pressure), pressure);
    QVERIFY2(qAbs(pulling - expected(3000 + wobble(30))) <= noise,
             qPrintable(QString::number(pulling)));
    QVERIFY(pulling > idle + 30);

    // Off, the driver rests and the value walks from the median of the statistics.
    m_engine->mode = SimEngineModel::Mode::Off;
    // A new key gives the first value of a walk. The statistics are recorded for "running" and
    // still serve here, because the spec has none for "off" or "unknown".
    QCOMPARE(m_model->valueFor(QStringLiteral("off"), pressure), 50.0);
}

// A null engine model counts as a running engine at a steady 750 rpm, so the "running" statistics
// apply. Once an engine that is off is set, the same key answers 2: the earlier answer was not
// kept.
void TestSimValueModel::withoutEngineModelTheEngineRuns()
{
    SimResultSpec byMode = spec(QStringLiteral("STAT_X_WERT"));
    byMode.ownStats = statsTable({ { "running", constant(1, 1) }, { "off", constant(1, 2) } });
    const SimResultSpec rpm = spec(QStringLiteral("STAT_MOTORDREHZAHL_WERT"), "rpm");

    m_model->setEngineModel(nullptr);
    QCOMPARE(m_model->valueFor(key(byMode), byMode), 1.0);
    QCOMPARE(m_model->valueFor(key(rpm), rpm), 750.0); // idling, no wobble
    m_engine->mode = SimEngineModel::Mode::Off;
    m_model->setEngineModel(m_engine.get());
    QCOMPARE(m_model->valueFor(key(byMode), byMode), 2.0);
}

void TestSimValueModel::sameSeedRepeats()
{
    SimResultSpec flag = spec(QStringLiteral("STAT_FLAG"), QString(), "byte");
    flag.values = { 0, 1, 2 };
    const SimResultSpec walk = spec(QStringLiteral("STAT_X_WERT"));
    const SimResultSpec pedal = spec(QStringLiteral("STAT_PEDAL_WERT"), "%");
    const auto run = [&](quint32 seed) {
        // A new model per run is needed, since stored walks would otherwise carry on from the run
        // before and the two lists would differ even with one seed.
        SimValueModel model(seed);
        model.setEngineModel(m_engine.get());
        model.setCatalog(&m_catalog);
        QList<double> values;
        for (int i = 0; i < 300; ++i) {
            values << model.valueFor(key(flag), flag) << model.valueFor(key(walk), walk)
                   << model.valueFor(key(pedal), pedal);
        }
        return values;
    };
    QCOMPARE(run(42), run(42));
    QVERIFY(run(42) != run(43));
}

// The search takes the mode itself, then "unknown", then the entry with the largest n, and gives
// null when the spec has no statistics of its own. Entries are added from the weakest to the
// strongest, so each insertion has to change the answer.
void TestSimValueModel::statsForModeFallsBack()
{
    SimResultSpec s;
    QVERIFY(!s.statsForMode(QStringLiteral("running")));
    s.siblingStats = statsTable({ { "running", constant(1, 1) } });
    QVERIFY(!s.statsForMode(QStringLiteral("running"))); // own statistics only

    // "a" and "b" both have n = 4. QHash has no fixed order, so the tie has to be settled by key,
    // and "a" gives 3.
    s.ownStats
        = statsTable({ { "b", constant(4, 2) }, { "a", constant(4, 3) }, { "c", constant(1, 4) } });
    QCOMPARE(s.statsForMode(QStringLiteral("running"))->value, 3.0); // largest n, first key
    s.ownStats.insert(QStringLiteral("unknown"), SimValueStats::fromJson(constant(1, 5)));
    QCOMPARE(s.statsForMode(QStringLiteral("running"))->value, 5.0);
    s.ownStats.insert(QStringLiteral("running"), SimValueStats::fromJson(constant(1, 6)));
    QCOMPARE(s.statsForMode(QStringLiteral("running"))->value, 6.0);
    // With no entry for "off", "unknown" answers, not the entry of the other mode.
    QCOMPARE(s.statsForMode(QStringLiteral("off"))->value, 5.0);
}

QTEST_GUILESS_MAIN(TestSimValueModel)
#include "tst_simvaluemodel.moc"
