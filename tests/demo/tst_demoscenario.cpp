#include "jobs/ediabasapi.h"
#include "jobs/ediabastext.h"
#include "support/standinsession.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cmath>
#include <memory>

using testsupport::runJobToEnd;
using testsupport::StandinLibrary;

namespace {

QString text(const char* name, uint16_t set = 1)
{
    char buffer[kApiTextBufferSize] = {};
    if (!apiResultText(buffer, name, set, ""))
        return QStringLiteral("<missing>");
    return decodeEdiabasText(buffer, static_cast<qsizetype>(strnlen(buffer, sizeof buffer)));
}

double real(const char* name, uint16_t set = 1)
{
    double v = qQNaN();
    return apiResultReal(&v, name, set) ? v : qQNaN();
}

uint16_t setCount()
{
    uint16_t sets = 0;
    return apiResultSets(&sets) ? sets : 0;
}

void setTime(double seconds)
{
    apiSetConfig("StandinTime", QByteArray::number(seconds, 'g', 15).constData());
}

QJsonArray demoEcus()
{
    QFile f(QDir(qEnvironmentVariable("KOVR0_SOURCE_DIR")).filePath("demo/vehicle.json"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object().value("ecus").toArray();
}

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

private:
    std::unique_ptr<StandinLibrary> m_lib;
};

void TestDemoScenario::initTestCase()
{
    m_lib = std::make_unique<StandinLibrary>();
    QVERIFY2(m_lib->isValid(), qPrintable(m_lib->error()));
    QString error;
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
        QCOMPARE(got, want.isDouble() ? QString::number(want.toDouble()) : want.toString());
    }
}

void TestDemoScenario::groupNameAnswersAsItsUnit()
{
    QCOMPARE(runJobToEnd("D_MOTOR", "STATUS_MOTORDREHZAHL"), kApiReady);
    QCOMPARE(text("VARIANTE", 0), QStringLiteral("MSD80"));
    QCOMPARE(text("STAT_MOTORDREHZAHL_EINH"), QStringLiteral("1/min"));
}

void TestDemoScenario::liveValuesMoveWithinPlausibleRanges()
{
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
        setTime(i * 7.3);
        QCOMPARE(runJobToEnd("MSD80", "STATUS_MESSWERTE"), kApiReady);
        for (const Range& r : ranges) {
            const double v = real(r.name);
            QVERIFY2(v >= r.low && v <= r.high,
                     qPrintable(QStringLiteral("%1 = %2 at %3 s").arg(r.name).arg(v).arg(i * 7.3)));
        }
        QCOMPARE(text("STAT_KUEHLMITTELTEMPERATUR_EINH"), QStringLiteral("°C"));
        rpm << real("STAT_MOTORDREHZAHL_WERT");
        speed << real("STAT_GESCHWINDIGKEIT_WERT");
        boost << real("STAT_LADEDRUCK_IST_WERT");
    }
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
    QVERIFY(real("STAT_OELTEMPERATUR_WERT") >= warmCoolant);
}

void TestDemoScenario::faultMemoryHasEntries()
{
    QCOMPARE(runJobToEnd("MSD80", "FS_LESEN"), kApiReady);
    const uint16_t sets = setCount();
    QVERIFY(sets >= 3);
    for (uint16_t s = 1; s < sets; ++s) {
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
    const double byName = real("STAT_MESSWERT_WERT");
    QCOMPARE(runJobToEnd("MSD80", "STATUS_KUEHLMITTELTEMPERATUR"), kApiReady);
    QCOMPARE(byName, real("STAT_KUEHLMITTELTEMPERATUR_WERT"));

    QCOMPARE(runJobToEnd("MSD80", "STATUS_MESSWERT_LESEN", "GIBTSNICHT"), kApiReady);
    QCOMPARE(text("JOB_STATUS"), QStringLiteral("ERROR_ARGUMENT"));
}

void TestDemoScenario::oneJobFails()
{
    QCOMPARE(runJobToEnd("JBBF90", "STATUS_ENERGIESPARMODE"), kApiError);
    QCOMPARE(apiErrorCode(), 19);
    QVERIFY(QByteArray(apiErrorText()).contains("IFH-0009"));
    QCOMPARE(setCount(), uint16_t(0));
}

void TestDemoScenario::slowJobIsBusyFirst()
{
    apiJob("MSD80", "FS_LOESCHEN", "", "");
    QCOMPARE(apiState(), kApiBusy);
    QTRY_COMPARE_WITH_TIMEOUT(apiState(), kApiReady, 15000);
    QCOMPARE(text("JOB_STATUS"), QStringLiteral("OKAY"));
}

QTEST_GUILESS_MAIN(TestDemoScenario)
#include "tst_demoscenario.moc"
