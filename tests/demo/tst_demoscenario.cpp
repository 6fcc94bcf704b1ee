#include "jobs/ediabasapi.h"
#include "jobs/ediabastext.h"
#include "support/standinsession.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

using testsupport::runJobToEnd;
using testsupport::StandinLibrary;

namespace {

// Set 0 is where the tests find VARIANTE; the job's own sets count from 1. An absent result
// becomes "<missing>", which shows up in a failed comparison and which faultMemoryHasEntries
// recognises by its first character.
QString text(const char* name, uint16_t set = 1)
{
    char buffer[kApiTextBufferSize] = {};
    if (!apiResultText(buffer, name, set, ""))
        return QStringLiteral("<missing>");
    // strnlen keeps the length within the buffer even if no terminator was written.
    return decodeEdiabasText(buffer, static_cast<qsizetype>(strnlen(buffer, sizeof buffer)));
}

// A missing result gives NaN, and ordered comparisons with NaN are false, so range checks fail on
// it. A default of 0 would pass as a road speed, whose range starts at 0.
double real(const char* name, uint16_t set = 1)
{
    double v = qQNaN();
    return apiResultReal(&v, name, set) ? v : qQNaN();
}

// A failed call counts as no sets, which is also the value oneJobFails expects after an error.
uint16_t setCount()
{
    uint16_t sets = 0;
    return apiResultSets(&sets) ? sets : 0;
}

// Fixes the scenario's clock, so two jobs run after one call can be compared for equal values.
// Fifteen significant digits drop binary rounding noise: 3 * 7.3 is sent as 21.9.
void setTime(double seconds)
{
    apiSetConfig("StandinTime", QByteArray::number(seconds, 'g', 15).constData());
}

// An unreadable file or invalid JSON gives an empty object, and lookups in it then yield empty
// arrays and strings.
QJsonObject jsonFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

QJsonObject demoVehicle()
{
    return jsonFile(QDir(qEnvironmentVariable("KOVR0_SOURCE_DIR")).filePath("demo/vehicle.json"));
}

QJsonArray demoEcus()
{
    return demoVehicle().value("ecus").toArray();
}

// How long a job keeps EDIABAS busy without its jitter, from its answer in the scenario.
int busyMs(const QJsonObject& answer)
{
    // The time grows with the number of results over all sets. With busyMs 30, busyPerResultMs 2
    // and two sets of 3 and 1 results it is 30 + 2 * 4 = 38. An absent key counts as 0.
    qsizetype results = 0;
    for (const QJsonValue& set : answer.value("sets").toArray())
        results += set.toArray().size();
    return answer.value("busyMs").toInt()
        + answer.value("busyPerResultMs").toInt() * static_cast<int>(results);
}

// Pearson's coefficient: 1 when both series rise and fall in proportion, near 0 when they are
// unrelated. For 1, 2, 3 and 2, 4, 6 it is 4 / sqrt(2 * 8) = 1. Both lists must have the same
// length, as b is indexed by a's size. A series that never changes makes the divisor 0 and the
// result NaN, which fails the callers' "greater than" checks.
double correlation(const QList<double>& a, const QList<double>& b)
{
    const auto n = static_cast<double>(a.size());
    double ma = 0, mb = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        ma += a[i] / n;
        mb += b[i] / n;
    }
    double sab = 0, saa = 0, sbb = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return sab / std::sqrt(saa * sbb);
}

} // namespace

// The scenario the build generated, answered by the stand-in loaded as the program loads it.
class TestDemoScenario : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void identificationAsDescribed_data();
    void identificationAsDescribed();
    void groupNameAnswersAsItsUnit();
    void liveValuesMoveWithinPlausibleRanges();
    void engineWarmsUp();
    void faultMemoryHasEntries();
    void argumentPicksTheMeasuredValue();
    void oneJobFails();
    void slowJobIsBusyFirst();
    void everyJobTakesTheTimeOfItsBus();
    void stateCallHoldsUntilTheUnitAnswers();
    void blockOfMeasuredValuesAnswersTheChosenIds_data();
    void blockOfMeasuredValuesAnswersTheChosenIds();
    void benchUnitReadsItsMemory();

private:
    // Holds the library the API functions are bound to, so it has to outlive the apiEnd call in
    // cleanupTestCase.
    std::unique_ptr<StandinLibrary> m_lib;
};

void TestDemoScenario::initTestCase()
{
    m_lib = std::make_unique<StandinLibrary>();
    QVERIFY2(m_lib->isValid(), qPrintable(m_lib->error()));
    QString error;
    // The API functions can be called only once they are bound, and the scenario is set before
    // apiInit so that the session starts with it.
    QVERIFY2(m_lib->bind(&error), qPrintable(error));
    const QString scenario = QDir(qEnvironmentVariable("KOVR0_DEMO_DIR")).filePath("standin.json");
    QVERIFY2(apiSetConfig("StandinConfig", scenario.toUtf8().constData()),
             qPrintable(m_lib->lastArgument("loadError")));
    QVERIFY(apiInit() != 0);
}

void TestDemoScenario::cleanupTestCase()
{
    apiEnd();
}

void TestDemoScenario::identificationAsDescribed_data()
{
    QTest::addColumn<QString>("ecu");
    QTest::addColumn<QJsonArray>("results");
    // One row for each unit under "ecus" that has an IDENT job. The expected results come from the
    // description, not from the generated scenario, so a mistake made while generating shows up
    // here.
    for (const QJsonValue& e : demoEcus()) {
        for (const QJsonValue& j : e.toObject().value("jobs").toArray()) {
            if (j.toObject().value("name").toString() == QLatin1String("IDENT")) {
                const QString name = e.toObject().value("name").toString();
                QTest::newRow(qPrintable(name)) << name << j.toObject().value("results").toArray();
            }
        }
    }
}

void TestDemoScenario::identificationAsDescribed()
{
    QFETCH(QString, ecu);
    QFETCH(QJsonArray, results);
    QCOMPARE(runJobToEnd(ecu.toUtf8().constData(), "IDENT"), kApiReady);
    QCOMPARE(text("VARIANTE", 0), ecu);
    QCOMPARE(text("JOB_STATUS"), QStringLiteral("OKAY"));
    for (const QJsonValue& r : results) {
        const QJsonObject o = r.toObject();
        const QJsonValue want = o.value("value");
        const QString got = text(o.value("name").toString().toUtf8().constData());
        // The API is asked for text, so a number in the description is formatted first: 12.0 is
        // expected as "12". QString::number keeps six significant digits, so longer numbers belong
        // in the description as strings.
        QCOMPARE(got, want.isDouble() ? QString::number(want.toDouble()) : want.toString());
    }
}

void TestDemoScenario::groupNameAnswersAsItsUnit()
{
    QCOMPARE(runJobToEnd("D_MOTOR", "STATUS_MOTORDREHZAHL"), kApiReady);
    // The job was addressed to the group, yet VARIANTE must name the unit that answered.
    QCOMPARE(text("VARIANTE", 0), QStringLiteral("MSD80"));
    QCOMPARE(text("STAT_MOTORDREHZAHL_EINH"), QStringLiteral("1/min"));
}

void TestDemoScenario::liveValuesMoveWithinPlausibleRanges()
{
    // Limits are inclusive and apply at every sampled time, from cold start to warm engine.
    struct Range
    {
        const char* name;
        double low;
        double high;
    };
    const Range ranges[] = {
        { "STAT_MOTORDREHZAHL_WERT", 600, 7000 }, { "STAT_KUEHLMITTELTEMPERATUR_WERT", -40, 130 },
        { "STAT_OELTEMPERATUR_WERT", -40, 160 },  { "STAT_LADEDRUCK_IST_WERT", 900, 2500 },
        { "STAT_LAMBDA_BANK1_WERT", 0.7, 1.3 },   { "STAT_UBATT_WERT", 11, 15.5 },
        { "STAT_GESCHWINDIGKEIT_WERT", 0, 260 },
    };
    QList<double> rpm, speed, boost;
    for (int i = 0; i < 120; ++i) {
        // 120 steps of 7.3 s cover the time from 0 to 868.7 s.
        setTime(i * 7.3);
        QCOMPARE(runJobToEnd("MSD80", "STATUS_MESSWERTE"), kApiReady);
        for (const Range& r : ranges) {
            const double v = real(r.name);
            QVERIFY2(v >= r.low && v <= r.high,
                     qPrintable(QStringLiteral("%1 = %2 at %3 s").arg(r.name).arg(v).arg(i * 7.3)));
        }
        QCOMPARE(text("STAT_KUEHLMITTELTEMPERATUR_EINH"), QStringLiteral("°C"));
        // All three values come from the same job, so equal indexes in the lists mean the same
        // moment, as correlation() needs.
        rpm << real("STAT_MOTORDREHZAHL_WERT");
        speed << real("STAT_GESCHWINDIGKEIT_WERT");
        boost << real("STAT_LADEDRUCK_IST_WERT");
    }
    // Varied values are required as well as plausible ones: a constant engine speed would pass the
    // range check above.
    QVERIFY(rpm.at(0) != rpm.at(1));
    QVERIFY(*std::max_element(rpm.begin(), rpm.end()) - *std::min_element(rpm.begin(), rpm.end())
            > 1000);
    // Road speed and boost follow the engine speed.
    QVERIFY2(correlation(rpm, speed) > 0.9, qPrintable(QString::number(correlation(rpm, speed))));
    QVERIFY2(correlation(rpm, boost) > 0.8, qPrintable(QString::number(correlation(rpm, boost))));

    // Other units see the same car: the cluster's speed is the engine's, a little higher.
    setTime(321);
    QCOMPARE(runJobToEnd("MSD80", "STATUS_GESCHWINDIGKEIT"), kApiReady);
    const double engineSpeed = real("STAT_GESCHWINDIGKEIT_WERT");
    QCOMPARE(runJobToEnd("KOMBI90", "STATUS_GESCHWINDIGKEIT"), kApiReady);
    const double shown = real("STAT_GESCHWINDIGKEIT_ANZEIGE_WERT");
    // The cluster may show up to 5 % more than the engine reports, plus 1 either way: against 100,
    // values from 99 to 106 pass. The fixed 1 leaves some room at standstill, where 5 % of 0 is
    // nothing.
    QVERIFY2(shown >= engineSpeed - 1 && shown <= engineSpeed * 1.05 + 1,
             qPrintable(QStringLiteral("%1 against %2").arg(shown).arg(engineSpeed)));
}

void TestDemoScenario::engineWarmsUp()
{
    setTime(5);
    QCOMPARE(runJobToEnd("MSD80", "STATUS_MESSWERTE"), kApiReady);
    const double coldCoolant = real("STAT_KUEHLMITTELTEMPERATUR_WERT");
    setTime(1200);
    QCOMPARE(runJobToEnd("MSD80", "STATUS_MESSWERTE"), kApiReady);
    const double warmCoolant = real("STAT_KUEHLMITTELTEMPERATUR_WERT");
    QVERIFY2(coldCoolant < 40 && warmCoolant > 80,
             qPrintable(QStringLiteral("%1 then %2").arg(coldCoolant).arg(warmCoolant)));
    // The latest job is still the one run at 1200 s, so oil and coolant are compared at the same
    // moment.
    QVERIFY(real("STAT_OELTEMPERATUR_WERT") >= warmCoolant);
}

void TestDemoScenario::faultMemoryHasEntries()
{
    QCOMPARE(runJobToEnd("MSD80", "FS_LESEN"), kApiReady);
    const uint16_t sets = setCount();
    // The last set carries the job status and those before it one fault each, so three sets mean
    // at least two faults. With three, the loop visits sets 1 and 2 and the status is read from
    // set 3.
    QVERIFY(sets >= 3);
    for (uint16_t s = 1; s < sets; ++s) {
        // Rejects the "<missing>" that text() returns for an absent result.
        QVERIFY(!text("F_ORT_TEXT", s).startsWith('<'));
        int16_t frequency = 0;
        QVERIFY(apiResultInt(&frequency, "F_HFK", s));
        QVERIFY(frequency >= 1);
    }
    QCOMPARE(text("JOB_STATUS", sets), QStringLiteral("OKAY"));

    // A unit without faults answers only the status set.
    QCOMPARE(runJobToEnd("DSC_90", "FS_LESEN"), kApiReady);
    QCOMPARE(setCount(), uint16_t(1));
    QCOMPARE(text("JOB_STATUS", 1), QStringLiteral("OKAY"));
}

void TestDemoScenario::argumentPicksTheMeasuredValue()
{
    setTime(1200);
    QCOMPARE(runJobToEnd("MSD80", "STATUS_MESSWERT_LESEN", "TMOT"), kApiReady);
    QCOMPARE(text("JOB_STATUS"), QStringLiteral("OKAY"));
    QCOMPARE(text("STAT_MESSWERT_EINH"), QStringLiteral("°C"));
    QCOMPARE(text("STAT_MESSWERT_TEXT"), QStringLiteral("Kühlmitteltemperatur"));
    // Copied out now, because the next job replaces the results. The clock stands still at 1200 s,
    // so both jobs must give exactly the same value.
    const double byName = real("STAT_MESSWERT_WERT");
    QCOMPARE(runJobToEnd("MSD80", "STATUS_KUEHLMITTELTEMPERATUR"), kApiReady);
    QCOMPARE(byName, real("STAT_KUEHLMITTELTEMPERATUR_WERT"));

    // An unknown argument is not an API error: the job still ends ready, and only JOB_STATUS tells
    // of the problem.
    QCOMPARE(runJobToEnd("MSD80", "STATUS_MESSWERT_LESEN", "GIBTSNICHT"), kApiReady);
    QCOMPARE(text("JOB_STATUS"), QStringLiteral("ERROR_ARGUMENT"));
}

void TestDemoScenario::oneJobFails()
{
    // Here the job itself fails, unlike a job that ends ready with an error in JOB_STATUS. The
    // state, code and text must all report it, and no result sets may be left to read.
    QCOMPARE(runJobToEnd("JBBF90", "STATUS_ENERGIESPARMODE"), kApiError);
    QCOMPARE(apiErrorCode(), 19);
    QVERIFY(QByteArray(apiErrorText()).contains("IFH-0009"));
    QCOMPARE(setCount(), uint16_t(0));
}

void TestDemoScenario::slowJobIsBusyFirst()
{
    // Started with apiJob rather than runJobToEnd, which would return only after the busy phase
    // this test wants to see.
    apiJob("MSD80", "FS_LOESCHEN", "", "");
    QCOMPARE(apiState(), kApiBusy);
    // Polls until the job is done. The limit of 15 s lies well above the 3500 ms that
    // everyJobTakesTheTimeOfItsBus expects for this job.
    QTRY_COMPARE_WITH_TIMEOUT(apiState(), kApiReady, 15000);
    QCOMPARE(text("JOB_STATUS"), QStringLiteral("OKAY"));
}

// A car answers in tens of milliseconds, slower on the body bus and for identification and the
// fault memory; the stand-in answered every job at once.
void TestDemoScenario::everyJobTakesTheTimeOfItsBus()
{
    const QJsonObject vehicle = demoVehicle();
    const QJsonObject scenario
        = jsonFile(QDir(qEnvironmentVariable("KOVR0_DEMO_DIR")).filePath("standin.json"))
              .value("ecus")
              .toObject();
    QHash<QString, QList<int>> plainJobs; // by bus
    for (const char* list : { "ecus", "benchEcus" }) {
        for (const QJsonValue& e : vehicle.value(list).toArray()) {
            const QJsonObject ecu = e.toObject();
            const QString name = ecu.value("name").toString();
            const QString bus = ecu.value("bus").toString();
            QVERIFY2(!bus.isEmpty(), qPrintable(name));
            // The scenario lists jobs under the group name as well as the unit name, and callers
            // may use either, so both lists must keep the timing.
            QStringList answeredAs{ name };
            if (ecu.contains("group"))
                answeredAs << ecu.value("group").toString();
            for (const QString& unit : answeredAs) {
                const QJsonObject jobs = scenario.value(unit).toObject().value("jobs").toObject();
                for (auto it = jobs.begin(); it != jobs.end(); ++it) {
                    const QJsonObject answer = it.value().toObject();
                    const int ms = busyMs(answer);
                    const QString at = unit + '/' + it.key() + ": " + QString::number(ms);
                    // The test is on the unit's name, not on the list being read, so the copy
                    // under its group is exempt too. This job is the deliberately long one, and
                    // slowJobIsBusyFirst has to see it busy, so the state call is not required to
                    // block for it.
                    if (it.key() == QLatin1String("FS_LOESCHEN")
                        && name == QLatin1String("MSD80")) {
                        QCOMPARE(ms, 3500);
                        continue;
                    }
                    // The state call holds the caller, so a runner that does not poll waits too.
                    QVERIFY2(answer.value("blockWhileBusy").toBool(), qPrintable(at));
                    const int jitter = answer.value("busyJitterMs").toInt();
                    // Jitter may be at most a quarter of the job's time, rounded down: 12 ms for a
                    // job of 50 ms.
                    QVERIFY2(jitter > 0 && jitter <= ms / 4, qPrintable(at));
                    if (it.key() == QLatin1String("IDENT")
                        || it.key() == QLatin1String("FS_LESEN")) {
                        // The limits must hold with jitter at both extremes: 200 ms with a jitter
                        // of 50 runs from 150 to 250 and passes.
                        QVERIFY2(ms - jitter >= 100 && ms + jitter <= 300, qPrintable(at));
                    } else {
                        QVERIFY2(ms - jitter >= 20, qPrintable(at));
                        // Only the remaining jobs are gathered for the bus comparison; the slower
                        // identification and fault memory jobs would hide the difference between
                        // the buses.
                        plainJobs[bus] << ms;
                    }
                }
            }
        }
    }
    // The engine's bus within a car's D-CAN times, the body bus slower.
    const QList<int> fast = plainJobs.value("D-CAN");
    const QList<int> body = plainJobs.value("K-CAN");
    // Must come before the min and max lookups, since dereferencing their result for an empty list
    // is invalid.
    QVERIFY(!fast.isEmpty() && !body.isEmpty());
    // The limit applies to the time without jitter, so a job of 60 ms may really take up to 75.
    QVERIFY2(*std::max_element(fast.begin(), fast.end()) <= 60,
             qPrintable(QString::number(*std::max_element(fast.begin(), fast.end()))));
    // Only the quickest job of each bus is compared; a quick body job may still beat a slow one on
    // D-CAN.
    QVERIFY(*std::min_element(body.begin(), body.end())
            > *std::min_element(fast.begin(), fast.end()));
}

void TestDemoScenario::stateCallHoldsUntilTheUnitAnswers()
{
    // Takes eight measurements of the same job; a -1 among them means a run gave no usable time.
    const QList<qint64> times = testsupport::firstStateTimes("MSD80", "STATUS_MOTORDREHZAHL", 8);
    QVERIFY(!times.contains(-1));
    const auto [fastest, slowest] = std::minmax_element(times.cbegin(), times.cend());
    QVERIFY2(*fastest >= 20, qPrintable(QString::number(*fastest)));
    // Eight equal times would mean that the jitter in the scenario has no effect.
    QVERIFY2(*slowest > *fastest, qPrintable(QString::number(*slowest)));
}

void TestDemoScenario::blockOfMeasuredValuesAnswersTheChosenIds_data()
{
    QTest::addColumn<QByteArray>("argument");
    QTest::addColumn<QStringList>("results");
    // The order counts, as the names are compared as a list: a value and its unit for each of the
    // two ids, then the status, five names in all.
    const QStringList chosen{ "STAT_MOTORDREHZAHL_WERT", "STAT_MOTORDREHZAHL_EINH",
                              "STAT_LADEDRUCK_IST_WERT", "STAT_LADEDRUCK_IST_EINH", "JOB_STATUS" };
    // The first field selects the mode, 3 to define and read and 2 to read, and the ids follow.
    QTest::newRow("define and read") << QByteArray("3;0x4801;0x4804") << chosen;
    QTest::newRow("read the defined block") << QByteArray("2;0x4801;0x4804") << chosen;
    // One unknown id spoils the whole answer: 0x4801 is valid here, yet only the status may come
    // back.
    QTest::newRow("unknown id") << QByteArray("3;0x4801;0x4899") << QStringList{ "JOB_STATUS" };
}

void TestDemoScenario::blockOfMeasuredValuesAnswersTheChosenIds()
{
    QFETCH(QByteArray, argument);
    QFETCH(QStringList, results);
    setTime(250);
    QCOMPARE(runJobToEnd("MSD80", "STATUS_MESSWERTBLOCK_LESEN", argument.constData()), kApiReady);
    uint16_t count = 0;
    QVERIFY(apiResultNumber(&count, 1));
    QStringList names;
    // Result indexes start at 1, so the loop includes count itself.
    for (uint16_t i = 1; i <= count; ++i) {
        char name[kApiNameBufferSize] = {};
        QVERIFY(apiResultName(name, i, 1));
        names << QString::fromLatin1(name);
    }
    QCOMPARE(names, results);
    // A single expected name marks the row with the unknown id, which has no values to compare.
    if (results.size() == 1) {
        QCOMPARE(text("JOB_STATUS"), QStringLiteral("ERROR_ARGUMENT"));
        return;
    }
    QCOMPARE(text("JOB_STATUS"), QStringLiteral("OKAY"));
    QCOMPARE(text("STAT_MOTORDREHZAHL_EINH"), QStringLiteral("1/min"));
    // The same values as the jobs that read them one by one.
    const double rpm = real("STAT_MOTORDREHZAHL_WERT");
    const double boost = real("STAT_LADEDRUCK_IST_WERT");
    QCOMPARE(runJobToEnd("MSD80", "STATUS_MOTORDREHZAHL"), kApiReady);
    QCOMPARE(rpm, real("STAT_MOTORDREHZAHL_WERT"));
    QCOMPARE(runJobToEnd("MSD80", "STATUS_LADEDRUCK"), kApiReady);
    QCOMPARE(boost, real("STAT_LADEDRUCK_IST_WERT"));
}

void TestDemoScenario::benchUnitReadsItsMemory()
{
    // The argument gives a region, a start address and a length. The expected bytes equal the low
    // byte of their address: eight bytes from 0x3F8 run from f8 to ff at 0x3FF.
    QCOMPARE(runJobToEnd("MSV70", "SPEICHER_LESEN", "LAR;0x0003F8;8"), kApiReady);
    uint8_t bytes[kApiBinaryBufferSize] = {};
    uint16_t length = 0;
    QVERIFY(apiResultBinary(bytes, &length, "DATEN", 1, sizeof bytes));
    // Built with an explicit length, because binary data may contain zero bytes that would end a C
    // string early.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(bytes), length).toHex(),
             QByteArray("f8f9fafbfcfdfeff"));
}

QTEST_GUILESS_MAIN(TestDemoScenario)
#include "tst_demoscenario.moc"
