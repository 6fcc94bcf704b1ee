#include "ediabas/prgutils.h"
#include "jobservices/eculistbuilder.h"
#include "modulescan/scannedvehiclestore.h"
#include "support/demofolders.h"
#include "support/logcollector.h"
#include "support/modulescannerrun.h"
#include "support/scanscenarios.h"
#include "support/standinsession.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <algorithm>
#include <memory>

using testsupport::ModuleScannerRun;

namespace {

struct Unit
{
    // Compared with ModuleInfo::variant, and in lower case with ".prg" added it is also the
    // expected program file: MSD80 would need msd80.prg.
    QString name;
    QString group;
    QString address;
    QString description;
    // Stays empty when the description has no ID_BMW_NR under IDENT; the scan must then report an
    // empty part number as well.
    QString partNumber;
};

// The units as the description gives them, so the scan is checked against what was described.
QList<Unit> describedUnits()
{
    QFile f(QDir(qEnvironmentVariable("KOVR0_SOURCE_DIR")).filePath("demo/vehicle.json"));
    // A file that cannot be opened gives an empty list, not an error; the unit count checked in
    // initTestCase turns that into a failure.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<Unit> units;
    for (const QJsonValue& e :
         QJsonDocument::fromJson(f.readAll()).object().value("ecus").toArray()) {
        const QJsonObject o = e.toObject();
        Unit unit{ o.value("name").toString(), o.value("group").toString(),
                   o.value("address").toString(), o.value("description").toString(), QString() };
        for (const QJsonValue& j : o.value("jobs").toArray()) {
            if (j.toObject().value("name").toString() != QLatin1String("IDENT"))
                continue;
            for (const QJsonValue& r : j.toObject().value("results").toArray()) {
                if (r.toObject().value("name").toString() == QLatin1String("ID_BMW_NR"))
                    unit.partNumber = r.toObject().value("value").toString();
            }
        }
        units << unit;
    }
    return units;
}

// Initialised before QTEST_GUILESS_MAIN creates the application object, so fastScanConfig() cannot
// rely on one.
const QByteArray kFastConfig = testsupport::fastScanConfig();

} // namespace

// QTest carries the mode through the meta-type system in addColumn and QFETCH. The macro has to
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(ModuleScanEngine::Mode)

// A module scan with the built-in configuration, over the demo ECU folder and the scenario the
// build generated, answered by the stand-in loaded as the program loads it.
class TestDemoScan : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void scanIdentifiesTheDemoVehicle_data();
    void scanIdentifiesTheDemoVehicle();

private:
    std::unique_ptr<testsupport::StandinSession> m_lib;
    QString m_ecuFolder;
};

void TestDemoScan::initTestCase()
{
    // The session comes first because the configuration below is written into its work folder.
    m_lib = std::make_unique<testsupport::StandinSession>(testsupport::demoScenario());
    QVERIFY2(m_lib->isValid(), qPrintable(m_lib->error()));
    QVERIFY(
        !m_lib->work().writeFile(QStringLiteral("config/modulescan.json"), kFastConfig).isEmpty());
    m_ecuFolder = testsupport::useDemoEcuFolder();
    QVERIFY(!m_ecuFolder.isEmpty());
    // Without a fixed count, an empty description would let the loop over the units pass without
    // checking anything.
    QCOMPARE(describedUnits().size(), 6);
}

void TestDemoScan::cleanup()
{
    // QTest calls this after each data row, so a leaked session is reported against the mode that
    // leaked it.
    QCOMPARE(m_lib->stat("openSessions"), 0);
}

void TestDemoScan::scanIdentifiesTheDemoVehicle_data()
{
    QTest::addColumn<ModuleScanEngine::Mode>("mode");
    QTest::newRow("quick") << ModuleScanEngine::Quick;
    QTest::newRow("full") << ModuleScanEngine::Full;
}

void TestDemoScan::scanIdentifiesTheDemoVehicle()
{
    QFETCH(ModuleScanEngine::Mode, mode);
    testsupport::LogCollector log(QStringLiteral("modulescan"), log4cplus::DEBUG_LOG_LEVEL);

    ModuleScannerRun run(mode);
    QVERIFY(run.start());
    QVERIFY(run.waitForFinished());
    QVERIFY2(!run.signalNames.contains(QStringLiteral("failed")),
             qPrintable(run.failures.join(' ')));

    QVERIFY(!run.vehicles.isEmpty());
    // Only the last vehicle report is compared, so earlier ones in the same run may still be
    // incomplete.
    const VehicleInfo& vehicle = run.vehicles.last();
    QCOMPARE(vehicle.vin, QStringLiteral("WBAPM71090A123456"));
    QCOMPARE(vehicle.series, QStringLiteral("E90"));
    QCOMPARE(vehicle.salesName, QStringLiteral("335i Limousine"));
    QCOMPARE(vehicle.engine, QStringLiteral("N54"));
    QCOMPARE(vehicle.family, VehicleFamily::Kwp);

    QCOMPARE(run.records.size(), 1);
    const VehicleScanRecord& record = run.records.first();
    const QList<Unit> units = describedUnits();
    // The count leaves room for records of absent modules. Together with the loop below it shows
    // that the units present are the described ones and no others.
    QCOMPARE(record.presentCount(), int(units.size()));
    for (const Unit& unit : units) {
        const auto it = std::find_if(record.modules.cbegin(), record.modules.cend(),
                                     [&](const ModuleInfo& m) { return m.variant == unit.name; });
        QVERIFY2(it != record.modules.cend(), qPrintable(unit.name));
        QVERIFY(it->present);
        QCOMPARE(it->grp, unit.group);
        // A probed group carries no address; the functional answer gives each unit's.
        QCOMPARE(it->address, mode == ModuleScanEngine::Quick ? unit.address : QString());
        QCOMPARE(it->prg, unit.name.toLower() + QStringLiteral(".prg"));
        QCOMPARE(it->description, unit.description);
        QCOMPARE(it->partNumber, unit.partNumber);
    }
    // The second number is checked against the module signals this run collected. The extra
    // parentheses keep the commas inside the braces from splitting the macro's arguments.
    QCOMPARE(*run.finished,
             (ModuleScannerRun::Finished{ int(units.size()), int(run.modules.size()), false }));
    QCOMPARE(run.signalNames.first(), QStringLiteral("started"));
    QCOMPARE(run.signalNames.mid(run.signalNames.size() - 2),
             (QStringList{ "recordReady", "finished" }));
    // all_of is true for an empty list, so the run must first have reported some progress.
    QVERIFY(!run.progress.isEmpty());
    QVERIFY(std::all_of(run.progress.cbegin(), run.progress.cend(),
                        [](const ModuleScannerRun::Progress& p) { return p.status.isEmpty(); }));
    // The generated assignment table is read.
    QVERIFY(log.contains(
        QStringLiteral("Assignment table t_grtb/ZUORDNUNGSTABELLE: %1 rows").arg(units.size())));

    // A fresh store reads from the default path, so the record must have been saved during the run
    // and not just held in memory.
    ScannedVehicleStore store(ScannedVehicleStore::defaultPath());
    QVERIFY(store.load());
    QCOMPARE(store.records().first().vehicle.vin, vehicle.vin);
    QStringList offered;
    for (const EcuEntry& entry :
         EcuListBuilder::vehicleEntries(store.records().first(), m_ecuFolder))
        offered << entry.second;
    QStringList names;
    for (const Unit& unit : units)
        names << unit.name;
    // Sorting takes order out of the comparison, while a missing or doubled entry still fails it.
    offered.sort();
    names.sort();
    QCOMPARE(offered, names);
}

QTEST_GUILESS_MAIN(TestDemoScan)
#include "tst_demoscan.moc"
