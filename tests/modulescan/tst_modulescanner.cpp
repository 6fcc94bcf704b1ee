#include "ediabas/prgutils.h"
#include "modulescan/scannedvehiclestore.h"
#include "prgwriter/prgfilewriter.h"
#include "support/logcollector.h"
#include "support/modulescannerrun.h"
#include "support/scanscenarios.h"
#include "support/standinlibrary.h"
#include "support/tempworkdir.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTest>

#include <algorithm>
#include <memory>

using testsupport::LogCollector;
using testsupport::ModuleScannerRun;
using testsupport::StandinLibrary;
using testsupport::TempWorkDir;

namespace {

using Finished = ModuleScannerRun::Finished;

// init() writes this for every row; scanLogsWhatItCannotUseAndGoesOn() then writes its own config
// over it.
const QByteArray kFastConfig = testsupport::fastScanConfig();

// An F30 over ENET: the broadcast misses 0x72, which the SVT lists and the assignment table's
// group finds, and names 0x63, which the SVT leaves out; the gateway lists two buses.
const QByteArray kUdsVehicle = R"json({
  "config": { "Interface": "ENET" },
  "ecus": {
    "zgw_01": { "variant": "ZGW_01", "jobs": {
      "STATUS_VIN_LESEN": { "sets": [[ { "name": "STAT_VIN", "format": "text",
                                         "value": "WBA3A5C50CF123456" } ]] },
      "STATUS_VCM_GET_ECU_LIST_ALL": { "sets": [
        [ { "name": "STAT_SG_DIAG_ADRESSE", "format": "text", "value": "0x10" } ],
        [ { "name": "STAT_SG_DIAG_ADRESSE", "format": "text", "value": "0x40" } ],
        [ { "name": "STAT_SG_DIAG_ADRESSE", "format": "text", "value": "0x60" } ],
        [ { "name": "STAT_SG_DIAG_ADRESSE", "format": "text", "value": "0x72" },
          { "name": "STAT_SG_NAME_TEXT", "format": "text", "value": "FRM" } ] ] },
      "STATUS_VCM_GET_FA": { "sets": [[
        { "name": "STAT_BAUREIHE", "format": "text", "value": "F030" },
        { "name": "STAT_ZEIT_KRITERIUM", "format": "text", "value": "0312" },
        { "name": "STAT_LACKCODE", "format": "text", "value": "A96" },
        { "name": "STAT_SALAPA", "format": "text", "value": "205,2VB,302" } ]] },
      "STATUS_VCM_I_STUFE_LESEN": { "sets": [[
        { "name": "STAT_I_STUFE_WERK", "format": "text", "value": "F020-12-03-500" },
        { "name": "STAT_I_STUFE_HO", "format": "text", "value": "F020-15-07-503" } ]] },
      "STATUS_VCM_GET_ECU_LIST_FLEXRAY": { "sets": [
        [ { "name": "STAT_SG_DIAG_ADRESSE", "format": "text", "value": "0x10" } ] ] },
      "STATUS_VCM_GET_ECU_LIST_ETHERNET": { "sets": [
        [ { "name": "STAT_SG_DIAG_ADRESSE", "format": "text", "value": "0x63" } ] ] }
    } },
    "fzgident": { "jobs": { "GM_LESEN_TYPSCHLUESSEL": {
      "sets": [[ { "name": "JOB_STATUS", "format": "text", "value": "ERROR" } ]],
      "arguments": { "3A5C": { "sets": [[
        { "name": "BR_TXT", "format": "text", "value": "F30" },
        { "name": "VERK_TXT", "format": "text", "value": "320i" } ]] } } } } },
    "f01": { "jobs": { "IDENT_FUNKTIONAL": { "sets": [
      [ { "name": "ECU_ADR", "format": "text", "value": "0x10" },
        { "name": "ECU_SGBD", "format": "text", "value": "DME8FF" },
        { "name": "ECU_GRUPPE", "format": "text", "value": "G_MOTOR" },
        { "name": "ECU_NAME", "format": "text", "value": "Motorsteuerung" } ],
      [ { "name": "ECU_ADR", "format": "text", "value": "0x40" },
        { "name": "ECU_SGBD", "format": "text", "value": "../secret" } ],
      [ { "name": "ECU_ADR", "format": "text", "value": "0x60" },
        { "name": "ECU_SGBD", "format": "text", "value": "KOMBI3" } ],
      [ { "name": "ECU_ADR", "format": "text", "value": "0x63" },
        { "name": "ECU_SGBD", "format": "text", "value": "HU_NBT" },
        { "name": "ECU_NAME", "format": "text", "value": "Head unit" } ] ] } } },
    "G_FRM": { "variant": "FRM_3", "jobs": {
      "INITIALISIERUNG": { "sets": [[ { "name": "JOB_STATUS", "format": "text", "value": "OKAY" } ]] },
      "IDENT": { "sets": [[ { "name": "ID_BMW_NR", "format": "text", "value": "9876543" } ]] } } }
  }
})json";

using Hang = testsupport::KwpHang;

// The argument picks the place where the scan gets stuck, so that a test can interrupt it at a
// known point. Hang::Nowhere lets it run to the end.
QByteArray kwpVehicle(Hang hang)
{
    return testsupport::kwpVehicleScenario(hang);
}

// The record is written by its own toJson(), so this text follows the store's format when fields
// change. Its VIN differs from the one in the scenarios, which lets a test tell the old scan from
// the new one.
QByteArray storeWithOneScan()
{
    VehicleScanRecord record;
    record.vehicle.vin = QStringLiteral("WBAOLD00000000001");
    record.mode = QStringLiteral("quick");
    return R"({ "version": 1, "vehicles": [ )"
        + QJsonDocument(record.toJson()).toJson(QJsonDocument::Compact) + " ] }";
}

// Returns the first module with that address, or null. The pointer leads into the record's own
// list, so it is valid only while the record lives and the list stays unchanged.
const ModuleInfo* moduleAt(const VehicleScanRecord& record, const QString& address)
{
    // The loop variable has to be a reference: with a copy, the returned pointer would dangle.
    for (const ModuleInfo& module : record.modules) {
        if (module.address == address)
            return &module;
    }
    return nullptr;
}

} // namespace

// Lets the enum be a test data column. It has to stand outside the unnamed namespace and before
// the first addColumn<Hang>().
Q_DECLARE_METATYPE(Hang)

class TestModuleScanner : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void failedStartEndsTheScanWithoutARecord();
    void udsScanCompletesTheVehicleFromGatewayAndTable();
    void cancelledScanIsSavedOnlyWithAPresentModule_data();
    void cancelledScanIsSavedOnlyWithAPresentModule();
    void scanLogsWhatItCannotUseAndGoesOn_data();
    void scanLogsWhatItCannotUseAndGoesOn();
    void unreadableStoreIsKeptAsideBeforeTheSave();

private:
    // Built anew on each call, because every row has another working folder.
    QString storePath() const
    {
        return m_work->filePath(QStringLiteral("data/scanned_vehicles.json"));
    }

    std::unique_ptr<StandinLibrary> m_lib;
    std::unique_ptr<TempWorkDir> m_work;
    QString m_ecuFolder;
};

void TestModuleScanner::initTestCase()
{
    m_lib = std::make_unique<StandinLibrary>();
    // Checked before bind(), so that a library that couldn't be set up reports its reason.
    QVERIFY2(m_lib->isValid(), qPrintable(m_lib->error()));
    QVERIFY(m_lib->bind());
}

// Qt Test calls this before every test function and every data row, so no row sees the files of
// another.
void TestModuleScanner::init()
{
    m_work = std::make_unique<TempWorkDir>();
    QVERIFY(m_work->isValid());
    m_ecuFolder = m_work->filePath(QStringLiteral("ecu"));
    QVERIFY(QDir().mkpath(m_ecuFolder));
    PRGUtils::EcuPathInputs inputs;
    inputs.implementation = QStringLiteral("none");
    inputs.lastResortFolder = m_ecuFolder;
    // With the implementation "none" the path must resolve to the last resort, the test's own
    // folder. The .prg files a test writes there are then the ones the scan finds.
    QCOMPARE(PRGUtils::resolveEcuPath(inputs), m_ecuFolder);
    // writeFile() gives back something empty when it fails, hence the negated check here and in
    // the tests.
    QVERIFY(!m_work->writeFile(QStringLiteral("config/modulescan.json"), kFastConfig).isEmpty());
}

void TestModuleScanner::cleanup()
{
    // Holds after failed and cancelled scans too: each must have closed its session by the time
    // the run is over.
    QCOMPARE(m_lib->stat("openSessions"), 0);
    // Removes the old folder object now. The assignment in init() alone would create the new one
    // before destroying the old.
    m_work.reset();
}

// A start that fails still has to end with "finished", since whoever waits for the scan depends on
// it, but there is no "recordReady" and nothing is saved.
void TestModuleScanner::failedStartEndsTheScanWithoutARecord()
{
    QVERIFY(m_lib->useDescription(R"({ "init": { "fail": true,
        "error": { "code": 10, "text": "IFH-0018: INITIALIZATION ERROR" } } })"));
    ModuleScannerRun run;
    // Starting the run succeeds all the same; the error arrives later through the "failed" signal.
    QVERIFY(run.start());
    QVERIFY(run.waitForFinished());

    QCOMPARE(run.signalNames, (QStringList{ "started", "failed", "finished" }));
    QCOMPARE(run.failures,
             QStringList{
                 QStringLiteral("EDIABAS could not be started: IFH-0018: INITIALIZATION ERROR") });
    // The fields are the modules present, all modules reported and whether the scan was cancelled.
    QCOMPARE(*run.finished, (Finished{ 0, 0, false }));
    QVERIFY(!QFileInfo::exists(storePath()));
}

// The broadcast answers for 10, 40, 60 and 63, while the gateway's list holds 10, 40, 60 and 72.
// The test follows both differences: 63 is unlisted, and 72 has to be asked for on its own.
void TestModuleScanner::udsScanCompletesTheVehicleFromGatewayAndTable()
{
    QVERIFY(m_lib->useDescription(kUdsVehicle));
    PrgFileWriter table;
    table.setDescription(QStringLiteral("ECU:Zuordnung"));
    // Leads the scan from 72 to the group g_frm, which the scenario spells G_FRM and which answers
    // as FRM_3. Without this row nothing would connect the silent address with a group to ask.
    table.addTable(QStringLiteral("ZUORDNUNGSTABELLEUDS"),
                   { QStringLiteral("ADR"), QStringLiteral("SGBD"), QStringLiteral("GRUPPE") },
                   { { QStringLiteral("72"), QStringLiteral("FRM_3"), QStringLiteral("g_frm") } });
    QVERIFY(table.write(m_ecuFolder + QStringLiteral("/t_grtb.prg")));
    // Found without regard to case; its description is the unit's, not the raw info line.
    PrgFileWriter kombi;
    kombi.setDescription(QStringLiteral("ECU:Kombiinstrument F30"));
    QVERIFY(kombi.write(m_ecuFolder + QStringLiteral("/KOMBI3.PRG")));
    // A variant an ECU answered is never a path out of the folder.
    PrgFileWriter secret;
    secret.setDescription(QStringLiteral("ECU:outside"));
    // The broadcast names the variant of 40 as "../secret". Seen from the ECU folder that is
    // exactly this file, so the empty file name checked below can't be explained by the file not
    // existing.
    QVERIFY(secret.write(m_work->filePath(QStringLiteral("secret.prg"))));

    ModuleScannerRun run;
    QVERIFY(run.start());
    QVERIFY(run.waitForFinished());
    // Has to come before first(), which must not be called on an empty list.
    QCOMPARE(run.records.size(), 1);
    const VehicleScanRecord& record = run.records.first();

    const VehicleInfo& vehicle = record.vehicle;
    QCOMPARE(vehicle.vin, QStringLiteral("WBA3A5C50CF123456"));
    // The gateway's vehicle order says F030. The type key 3A5C, characters 4 to 7 of the VIN,
    // makes fzgident answer F30. The record must hold the short form.
    QCOMPARE(vehicle.series, QStringLiteral("F30"));
    QCOMPARE(vehicle.family, VehicleFamily::Uds);
    QCOMPARE(vehicle.productionDate, QStringLiteral("0312"));
    // The gateway sends one text, "205,2VB,302", which is split at the commas with its order kept.
    QCOMPARE(vehicle.options, (QStringList{ "205", "2VB", "302" }));
    // The factory and current levels differ in the scenario, so swapping them would be noticed.
    QCOMPARE(vehicle.iLevelFactory, QStringLiteral("F020-12-03-500"));
    QCOMPARE(vehicle.iLevelCurrent, QStringLiteral("F020-15-07-503"));

    const ModuleInfo* unlisted = moduleAt(record, QStringLiteral("63"));
    // Checked before use, so that a missing module fails the test instead of crashing it.
    QVERIFY(unlisted);
    QCOMPARE(unlisted->status, ModuleInfo::NotInSvt);
    // The bus comes from the gateway's Ethernet list, the only one with 0x63. The record keeps the
    // address without the 0x prefix.
    QCOMPARE(unlisted->bus, QStringLiteral("Ethernet"));
    const ModuleInfo* silent = moduleAt(record, QStringLiteral("72"));
    QVERIFY(silent);
    QCOMPARE(silent->status, ModuleInfo::Present);
    // Individual, because the module was found by asking its group and not by the broadcast.
    QCOMPARE(silent->source, ModuleInfo::Individual);
    QCOMPARE(silent->variant, QStringLiteral("FRM_3"));
    QCOMPARE(silent->partNumber, QStringLiteral("9876543"));
    QCOMPARE(moduleAt(record, QStringLiteral("10"))->bus, QStringLiteral("FlexRay"));
    const ModuleInfo* kombiModule = moduleAt(record, QStringLiteral("60"));
    // The name is recorded in lower case although the file on disk is KOMBI3.PRG.
    QCOMPARE(kombiModule->prg, QStringLiteral("kombi3.prg"));
    QCOMPARE(kombiModule->description, QStringLiteral("Kombiinstrument F30"));
    const ModuleInfo* outside = moduleAt(record, QStringLiteral("40"));
    QVERIFY(outside->prg.isEmpty());
    QVERIFY(outside->description.isEmpty());

    // Four from the broadcast, 10, 40, 60 and 63, plus 72. The unlisted 63 counts because it
    // answered, and 40 counts although its variant was of no use.
    QCOMPARE(record.presentCount(), 5);
    QCOMPARE(*run.finished, (Finished{ 5, int(run.modules.size()), false }));
    // A second store object reads the file again, which shows that the record reached the disk and
    // not only the signal.
    ScannedVehicleStore store(storePath());
    QVERIFY(store.load());
    QCOMPARE(store.records().first().vehicle.vin, vehicle.vin);
    QCOMPARE(store.records().first().presentCount(), 5);
}

// Each row pairs the place where the scenario gets stuck with the progress text shown there. The
// two have to match, or the test waits in vain.
void TestModuleScanner::cancelledScanIsSavedOnlyWithAPresentModule_data()
{
    QTest::addColumn<Hang>("hang");
    QTest::addColumn<QString>("cancelAt");
    QTest::addColumn<int>("present");
    // No module has been looked for at this point, so none is present and nothing may be saved.
    QTest::newRow("reading the VIN") << Hang::ReadingTheVin << "Reading VIN: d_cas" << 0;
    // The first functional pass is over by then and has found two modules, which are worth
    // keeping.
    QTest::newRow("in a further pass") << Hang::InAFurtherPass << "More functional passes" << 2;
}

void TestModuleScanner::cancelledScanIsSavedOnlyWithAPresentModule()
{
    QFETCH(Hang, hang);
    QFETCH(QString, cancelAt);
    QFETCH(int, present);
    QVERIFY(m_lib->useDescription(kwpVehicle(hang)));
    // An older scan is already in the store, so the test can see whether the cancelled one leaves
    // it alone or is added to it.
    const QByteArray before = storeWithOneScan();
    QVERIFY(!m_work->writeFile(QStringLiteral("data/scanned_vehicles.json"), before).isEmpty());

    ModuleScannerRun run;
    QVERIFY(run.start());
    // Interrupting earlier would stop the scan in another phase and change the number of modules.
    // The 15 seconds are an upper limit, not a fixed wait.
    QTRY_VERIFY_WITH_TIMEOUT(run.sawProgress(cancelAt), 15000);
    run.requestInterruption();
    QVERIFY(run.waitForFinished());

    // Only the end of the list is compared, as the signals before it depend on how far the scan
    // got.
    QCOMPARE(run.signalNames.mid(run.signalNames.size() - 2),
             (QStringList{ "recordReady", "finished" }));
    QVERIFY(!run.signalNames.contains(QStringLiteral("failed")));
    QCOMPARE(*run.finished, (Finished{ present, int(run.modules.size()), true }));
    // The record is handed out even with no module present; only the saving depends on the count.
    QCOMPARE(run.records.first().presentCount(), present);

    if (present == 0) {
        // Compared byte by byte, so even writing the same scans back in another layout would fail.
        QCOMPARE(testsupport::readBytes(storePath()), before);
        return;
    }
    ScannedVehicleStore store(storePath());
    QVERIFY(store.load());
    QCOMPARE(store.records().size(), 2);
    // The new scan stands ahead of the older one, which is still there as the second record.
    QCOMPARE(store.records().first().vehicle.vin, QStringLiteral("WBAPM71090A123456"));
    QCOMPARE(store.records().first().presentCount(), present);
}

void TestModuleScanner::scanLogsWhatItCannotUseAndGoesOn_data()
{
    // An empty config or topology cell isn't treated alike: the config is written as it is, while
    // an empty topology means that no file is written.
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QByteArray>("topology");
    QTest::addColumn<QStringList>("warning"); // all in one WARN line; empty: none expected
    QTest::addColumn<QString>("absent"); // in no line at all

    // The text breaks off after a key, so it can't be parsed and the scan has to go on with the
    // built-in settings.
    QTest::newRow("broken modulescan.json")
        << QByteArray("{ \"timeoutsMs\": ") << QByteArray()
        << QStringList{ "modulescan.json: ", " - using defaults" } << QString();
    QTest::newRow("broken ecu_topology.json")
        << kFastConfig << QByteArray("[ 1, ")
        << QStringList{ "ecu_topology.json: ", " - no short names or static buses" } << QString();
    // The file named only as an alternative must be reported too, not just the ones the scan tries
    // first.
    QTest::newRow("alternative missing")
        << QByteArray(R"({ "sgbdAlternatives": { "zgw_01": [ "g_zgw", "zgw_spare" ] } })")
        << QByteArray() << QStringList{ "Files the scan uses, MISSING in ", "zgw_spare" }
        << QString();
    // No test row here writes t_grtb.prg into the ECU folder, so a table that is named can't be
    // read.
    QTest::newRow("KWP table named")
        << kFastConfig << QByteArray() << QStringList{ "t_grtb.prg/ZUORDNUNGSTABELLE not readable" }
        << QString();
    // An empty name asks for no KWP table, so its absence must not be reported at any level.
    QTest::newRow("KWP table not named")
        << QByteArray(R"({ "assignmentTable": { "kwpTable": "" } })") << QByteArray()
        << QStringList() << "ZUORDNUNGSTABELLE not readable";
}

void TestModuleScanner::scanLogsWhatItCannotUseAndGoesOn()
{
    QFETCH(QByteArray, config);
    QFETCH(QByteArray, topology);
    QFETCH(QStringList, warning);
    QFETCH(QString, absent);
    QVERIFY(m_lib->useDescription(kwpVehicle(Hang::Nowhere)));
    // Replaces the config from init(), and has to happen before the run starts.
    QVERIFY(!m_work->writeFile(QStringLiteral("config/modulescan.json"), config).isEmpty());
    if (!topology.isEmpty())
        QVERIFY(!m_work->writeFile(QStringLiteral("config/ecu_topology.json"), topology).isEmpty());

    // Collects from before the start, so that messages from the scan's first steps are caught. The
    // debug level makes the search for absent text cover the quieter lines as well.
    LogCollector log(QStringLiteral("modulescan"), log4cplus::DEBUG_LOG_LEVEL);
    ModuleScannerRun run;
    QVERIFY(run.start());
    QVERIFY(run.waitForFinished());
    // The same in every row: the bad or missing file costs a message but no module, and the scan
    // isn't cancelled.
    QCOMPARE(*run.finished, (Finished{ 2, int(run.modules.size()), false }));

    // Needed because all_of() is true for an empty list, so a row without expected parts would
    // demand some warning.
    if (!warning.isEmpty()) {
        const QList<testsupport::CapturedLine> lines = log.lines();
        // All parts must be in the same line, at WARN or above. Parts spread over several messages
        // don't count.
        const bool found = std::any_of(lines.cbegin(), lines.cend(), [&](const auto& line) {
            return line.level >= log4cplus::WARN_LOG_LEVEL
                && std::all_of(warning.cbegin(), warning.cend(),
                               [&](const QString& part) { return line.message.contains(part); });
        });
        QVERIFY2(found, qPrintable(log.messages(log4cplus::WARN_LOG_LEVEL).join('\n')));
    }
    if (!absent.isEmpty())
        QVERIFY2(!log.contains(absent), qPrintable(absent));
}

void TestModuleScanner::unreadableStoreIsKeptAsideBeforeTheSave()
{
    QVERIFY(m_lib->useDescription(kwpVehicle(Hang::Nowhere)));
    // The closing " ] }" takes four bytes, so cutting seven also removes the last three of the
    // record itself and leaves text that isn't valid JSON.
    const QByteArray corrupt = storeWithOneScan().chopped(7);
    QVERIFY(!m_work->writeFile(QStringLiteral("data/scanned_vehicles.json"), corrupt).isEmpty());

    ModuleScannerRun run;
    QVERIFY(run.start());
    QVERIFY(run.waitForFinished());

    ScannedVehicleStore store(storePath());
    QVERIFY(store.load());
    // Only the new scan is in the store; nothing from the damaged file is carried over.
    QCOMPARE(store.records().size(), 1);
    QCOMPARE(store.records().first().vehicle.vin, QStringLiteral("WBAPM71090A123456"));
    // The end of the name isn't fixed, hence the wildcard.
    const QStringList kept
        = QDir(m_work->filePath(QStringLiteral("data")))
              .entryList({ QStringLiteral("scanned_vehicles.json.unreadable-*") });
    QCOMPARE(kept.size(), 1);
    // The copy must have the old bytes unchanged, so that the earlier scans can still be recovered
    // by hand.
    QCOMPARE(testsupport::readBytes(m_work->filePath(QStringLiteral("data/") + kept.first())),
             corrupt);
}

// As in the engine's test, a core application is enough, and the .moc include has to follow the
// class defined here.
QTEST_GUILESS_MAIN(TestModuleScanner)
#include "tst_modulescanner.moc"
