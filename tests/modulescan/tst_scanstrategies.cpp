/*
 * Runs the module scan engine against scripted job answers and checks which jobs it starts, in
 * which order, and what record it returns. A ScanEngineHarness brings the engine, its
 * configuration, the group files and a runner that answers from the script and notes the calls;
 * what the engine reports on the way ends up in identified, found and progress. strategy() covers
 * the choice of method by mode and vehicle family with complete job lists. The other tests look at
 * single stages: silent UDS modules, sorting and counting, cancelling, a run with identification,
 * and two helper functions. Expected jobs are written as file/JOB(arguments).
 */
#include "modulescan/modulescanengine.h"
#include "support/logcollector.h"
#include "support/scanengineharness.h"

#include <QDateTime>
#include <QTest>

using namespace testsupport;

namespace {

using Script = AnswerScript;
using Mode = ModuleScanEngine::Mode;

// A full 17 characters. Places 4 to 7, PH7C, are the type key that
// identifiedVehicleIsScannedEndToEnd() scripts as the argument of the type key job.
const QString kFullVin = QStringLiteral("WBAPH7C55BA123456");

// The arguments are part of the match: an answer scripted for "ALL" does not serve the pass with
// empty arguments. A row that wants an answer there has to script it separately.
ScriptedAnswer functional(const char* sgbd, const JobOutcome& outcome, const char* args = "ALL")
{
    return { sgbd, "IDENT_FUNKTIONAL", args, outcome };
}

// Makes a group file answer with the name of its variant. A group without such an entry counts as
// silent. After an answer the engine goes on with IDENT on the same group, which the expected jobs
// must include.
ScriptedAnswer probe(const char* group, const char* variant)
{
    return { group, "INITIALISIERUNG", "", variantOutcome(variant) };
}

// Answers a job with a single result set that holds a single named value.
ScriptedAnswer one(const char* sgbd, const char* job, const char* name, const QString& value,
                   const char* args = "")
{
    return { sgbd, job, args, okOutcome({ resultSet({ { name, value } }) }) };
}

// The given vehicle skips identification unless it has neither family nor VIN.
VehicleInfo known(VehicleFamily family, const QString& series = QString())
{
    VehicleInfo v;
    // With a VIN set, a vehicle of family Unknown is not identified; the engine guesses the family
    // from the answers instead.
    v.vin = kFullVin;
    v.series = series;
    v.family = family;
    return v;
}

// Builds the expected jobs for groups that are tried. Where one of them answers, the row adds its
// IDENT job right behind it.
QStringList probes(const QStringList& groups)
{
    QStringList jobs;
    for (const QString& group : groups)
        jobs << group + "/INITIALISIERUNG()";
    return jobs;
}

// The status can be overridden, for rows that need a module the engine has to pass over.
ModuleInfo present(const char* address, const char* variant, const char* description = "",
                   ModuleInfo::Status status = ModuleInfo::Present)
{
    ModuleInfo m;
    m.address = QLatin1String(address);
    m.variant = QLatin1String(variant);
    m.description = QLatin1String(description);
    m.setStatus(status);
    return m;
}

} // namespace

// Lets QTest carry these types in table columns. The declarations have to stand before the first
// addColumn or QFETCH that uses the types.
Q_DECLARE_METATYPE(VehicleFamily)
Q_DECLARE_METATYPE(ModuleScanEngine::Mode)

class TestScanStrategies : public QObject
{
    Q_OBJECT
private slots:
    void strategy_data();
    void strategy();
    void udsSilentModulesAreProbedThroughTheAssignmentTable();
    void recordLeavesOutAbsentModulesSortedAndCountsThemAtTheEnd();
    void cancelledAtTheStartStillReportsAndReturns();
    void identifiedVehicleIsScannedEndToEnd();
    void fillEngineEcu_data();
    void fillEngineEcu();
    void functionalSgbdsFor_data();
    void functionalSgbdsFor();
};

// The column jobs holds the complete list in order, unanswered jobs included, so an additional
// pass or probe fails a row just as a missing one does. The vehicle has no series unless the row
// gives one.
void TestScanStrategies::strategy_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<VehicleInfo>("vehicle");
    QTest::addColumn<QStringList>("groupFiles");
    QTest::addColumn<QStringList>("seriesGroups");
    QTest::addColumn<Script>("script");
    QTest::addColumn<QStringList>("jobs");
    QTest::addColumn<VehicleFamily>("family");
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<QStringList>("modules");

    // Expected only where the family was unknown and an answer revealed it. Rows with a known
    // family, with full mode or without any answer expect no note.
    const QString detected = "Generation detected from the module answers";
    // D_ with four digits marks a group for one address, the other D_ names serve KWP2000 and the
    // G_ names UDS. D_0099 and G_SKIP must not turn up in any job list; strategy() puts the latter
    // on the skip list.
    const QStringList groups{ "D_0012",  "D_0044",  "D_0099", "D_EGS",
                              "D_MOTOR", "G_MOTOR", "G_SKIP", "G_ZGW" };
    const QStringList kwpBroadcast{ "e60/IDENT_FUNKTIONAL(ALL)" };
    // A UDS pass asks two files and then the gateway for the list of modules that should be there.
    // That last job runs whether or not the first two were answered.
    const QStringList udsBroadcast{ "f01/IDENT_FUNKTIONAL(ALL)", "f01bn2k/IDENT_FUNKTIONAL(ALL)",
                                    "zgw_01/STATUS_VCM_GET_ECU_LIST_ALL()" };
    const Mode quick = ModuleScanEngine::Quick;

    // KWP2000 is tried first, and its answer settles the family, so no UDS job follows. Two
    // modules are few, so a second pass with empty arguments is made; it finds nothing new and
    // there is no third.
    QTest::newRow("guess: KWP2000 answers first")
        << quick << known(VehicleFamily::Unknown) << groups << QStringList()
        << Script{ functional("e60", ecuListOutcome({ { "12", "MSD80" }, { "40", "CAS3" } })) }
        << kwpBroadcast + QStringList{ "e60/IDENT_FUNKTIONAL()" } << VehicleFamily::Kwp
        << QStringList{ detected } << QStringList{ "@12", "@40" };

    // An answer from the second of the two files is enough. Unlike with KWP2000, a single module
    // found brings no further broadcast pass.
    QTest::newRow("guess: UDS answers, nothing probed before")
        << quick << known(VehicleFamily::Unknown) << groups << QStringList()
        << Script{ functional("f01bn2k", ecuListOutcome({ { "10", "BDC" } })) }
        << kwpBroadcast + udsBroadcast << VehicleFamily::Uds << QStringList{ detected }
        << QStringList{ "@10" };

    // The answer names only a variant; the key @44 comes from the group name D_0044.
    QTest::newRow("guess: address groups answer last")
        << quick << known(VehicleFamily::Unknown) << groups << QStringList()
        << Script{ probe("D_0044", "CAS") }
        << kwpBroadcast + udsBroadcast + probes({ "D_0012", "D_0044" })
            + QStringList{ "D_0044/IDENT()" }
        << VehicleFamily::Legacy << QStringList{ detected } << QStringList{ "@44" };

    // While guessing, a silent KWP2000 pass is not repeated with empty arguments. With a family
    // known to be KWP2000 it is, as a later row shows.
    QTest::newRow("guess: nothing answers, family stays unknown")
        << quick << known(VehicleFamily::Unknown) << groups << QStringList() << Script{}
        << kwpBroadcast + udsBroadcast + probes({ "D_0012", "D_0044" }) << VehicleFamily::Unknown
        << QStringList() << QStringList();

    // Neither a module answer nor a list of expected modules is there, so the G_ groups are probed
    // one by one. G_ZGW carries no address in its name, hence the group name as key.
    QTest::newRow("known UDS, no answer, no SVT: the UDS groups")
        << quick << known(VehicleFamily::Uds, "F30") << groups << QStringList()
        << Script{ probe("G_ZGW", "ZGW_01") }
        << udsBroadcast + probes({ "G_MOTOR", "G_ZGW" }) + QStringList{ "G_ZGW/IDENT()" }
        << VehicleFamily::Uds << QStringList() << QStringList{ "G_ZGW" };

    // The series E90 adds e89x to each pass. The first pass gives 12, 40 and 60, the second adds
    // 18, and a third brings nothing new. Four modules are still few, so the extra probe of the
    // series follows at the end.
    QTest::newRow("known KWP2000, thin answer: more passes and the series' extra probes")
        << quick << known(VehicleFamily::Kwp, "E90") << groups << QStringList()
        << Script{ functional("e60", ecuListOutcome({ { "12", "MSD80" }, { "40", "CAS3" } })),
                   functional("e89x", ecuListOutcome({ { "60", "KOMBI87" } })),
                   functional("e89x", ecuListOutcome({ { "60", "KOMBI87" }, { "18", "EGS" } }),
                              "") }
        << QStringList{ "e60/IDENT_FUNKTIONAL(ALL)",
                        "e89x/IDENT_FUNKTIONAL(ALL)",
                        "e60/IDENT_FUNKTIONAL()",
                        "e89x/IDENT_FUNKTIONAL()",
                        "e60/IDENT_FUNKTIONAL(ALL)",
                        "e89x/IDENT_FUNKTIONAL(ALL)",
                        "RLS_87/IDENT()" }
        << VehicleFamily::Kwp << QStringList() << QStringList{ "@12", "@18", "@40", "@60" };

    // Five modules from the first pass are enough to stop there; the row before goes on with 3
    // after its first pass and 4 after its second. The script names 00 last, while the expected
    // keys are sorted.
    Script five;
    five << functional("e60",
                       ecuListOutcome({ { "12", "MSD80" },
                                        { "40", "CAS3" },
                                        { "60", "KOMBI87" },
                                        { "18", "EGS" },
                                        { "00", "JBBF" } }));
    QTest::newRow("known KWP2000, enough modules: no further pass")
        << quick << known(VehicleFamily::Kwp) << groups << QStringList() << five << kwpBroadcast
        << VehicleFamily::Kwp << QStringList() << QStringList{ "@00", "@12", "@18", "@40", "@60" };

    // Both broadcast passes stay silent, so the named D_ groups are probed. IDENT runs right after
    // the answer of D_EGS and before D_MOTOR is tried.
    QTest::newRow("known KWP2000, no answer: the KWP2000 groups")
        << quick << known(VehicleFamily::Kwp) << groups << QStringList()
        << Script{ probe("D_EGS", "GS19") }
        << kwpBroadcast + QStringList{ "e60/IDENT_FUNKTIONAL()" } + probes({ "D_EGS" })
            + QStringList{ "D_EGS/IDENT()" } + probes({ "D_MOTOR" })
        << VehicleFamily::Kwp << QStringList() << QStringList{ "D_EGS" };

    // The configured order is kept, so D_0044 comes before D_0012. D_0077 drops out because there
    // is no such group file, and D_0099 is not probed although the list names it.
    QTest::newRow("legacy: the series' configured groups that exist, upper-cased")
        << quick << known(VehicleFamily::Legacy, "e46") << groups
        << QStringList{ "d_0044", "D_0077", "d_0099", "D_0012" } << Script{}
        << probes({ "D_0044", "D_0012" }) << VehicleFamily::Legacy << QStringList()
        << QStringList();

    // Without a configured list the groups for single addresses are taken. An answer does not end
    // the search: D_0044 is still probed after D_0012 has answered.
    QTest::newRow("legacy: the address groups without a configured list")
        << quick << known(VehicleFamily::Legacy, "E36") << groups << QStringList()
        << Script{ probe("D_0012", "DME") }
        << probes({ "D_0012" }) + QStringList{ "D_0012/IDENT()" } + probes({ "D_0044" })
        << VehicleFamily::Legacy << QStringList() << QStringList{ "@12" };

    // Full mode sends no broadcast and makes no guess: the files are probed in their order,
    // KWP2000 and UDS groups alike, and the family stays Unknown although a module answered.
    QTest::newRow("full: every group file, family left unknown")
        << ModuleScanEngine::Full << known(VehicleFamily::Unknown) << groups << QStringList()
        << Script{ probe("G_MOTOR", "DME8") }
        << probes({ "D_0012", "D_0044", "D_EGS", "D_MOTOR", "G_MOTOR" })
            + QStringList{ "G_MOTOR/IDENT()" } + probes({ "G_ZGW" })
        << VehicleFamily::Unknown << QStringList() << QStringList{ "G_MOTOR" };
}

void TestScanStrategies::strategy()
{
    QFETCH(Mode, mode);
    QFETCH(VehicleInfo, vehicle);
    QFETCH(QStringList, seriesGroups);
    QFETCH(Script, script);
    ScanEngineHarness h;
    QFETCH(QStringList, groupFiles);
    h.groupFiles = groupFiles;
    h.config.skipGroups << "g_skip";
    // The configuration is keyed by the upper-case series while the vehicle keeps "e46", so the
    // engine has to look it up regardless of case.
    if (!seriesGroups.isEmpty())
        h.config.seriesGroups.insert(vehicle.series.toUpper(), seriesGroups);
    h.runner.answer(script);

    const VehicleScanRecord record = h.engine.run(mode, vehicle);

    QTEST(h.runner.jobs(), "jobs");
    QTEST(record.vehicle.family, "family");
    QTEST(record.vehicle.notes, "notes");
    QTEST(moduleKeys(record.modules), "modules");
    QCOMPARE(record.mode, ModuleScanEngine::modeName(mode));
    // The given vehicle is reported, and again when its family was guessed and when its engine
    // ECU was found.
    QFETCH(QStringList, notes);
    // The note stands for the guessed family, since it is added only then. A row with a guessed
    // family and an engine ECU found expects three reports.
    QCOMPARE(h.identified.size(),
             1 + int(!notes.isEmpty()) + int(!record.vehicle.engineEcu.isEmpty()));
    QCOMPARE(h.identified.last(), record.vehicle);
    // Jobs without an answer count as well, so the engine's number must equal the calls the runner
    // noted.
    QCOMPARE(h.engine.jobCount, h.runner.calls.size());
}

// Modules 10 and 12 answer, while the gateway lists 10, 60, 72 and 78. So 10 is Present, 12 is
// NotInSvt, and 60, 72 and 78 are silent. The assignment table has a group for 60 and 78: the
// first answers its probe, the second does not. 72 has no group and cannot be probed.
void TestScanStrategies::udsSilentModulesAreProbedThroughTheAssignmentTable()
{
    LogCollector log("modulescan");
    ScanEngineHarness h;
    h.engine.udsAssignments = { { "60", "", "G_KOMBI", "", "" }, { "78", "", "G_RDC", "", "" } };
    h.runner.answer("f01", "IDENT_FUNKTIONAL",
                    ecuListOutcome({ { "10", "BDC" }, { "12", "DME8" } }), "ALL");
    JobOutcome svt = okOutcome();
    // One set per module, numbered from 1, which leaves a set 0 as okOutcome() made it.
    int set = 1;
    for (const char* address : { "10", "60", "72", "78" }) {
        svt.resultSets.insert(set++,
                              resultSet({ { "STAT_SG_DIAG_ADRESSE", QString::fromLatin1(address) },
                                          { "STAT_SG_NAME_TEXT", QStringLiteral("SG") } }));
    }
    h.runner.answer("zgw_01", "STATUS_VCM_GET_ECU_LIST_ALL", svt);
    h.runner.answer("G_KOMBI", "INITIALISIERUNG", variantOutcome("KOMBI"));

    const VehicleScanRecord record
        = h.engine.run(ModuleScanEngine::Quick, known(VehicleFamily::Uds, "F30"));

    // One text per module with key, status, source and group. Where the group is empty the text
    // ends in a blank, as in the expected list.
    QStringList seen;
    for (const ModuleInfo& m : record.modules)
        seen << m.key() + " " + moduleStatusName(m.status) + " " + moduleSourceName(m.source) + " "
                + m.grp;
    QCOMPARE(seen,
             (QStringList{ "@10 present functional ", "@12 notInSvt functional ",
                           "@60 present individual G_KOMBI", "@72 expectedNoAnswer expected ",
                           "@78 expectedNoAnswer expected G_RDC" }));
    // Nothing is scripted for G_RDC, and the error of the failed probe has to end up in the
    // module.
    QCOMPARE(record.modules.last().error, QStringLiteral("IFH-0009: no response"));
    QCOMPARE(record.modules.at(2).variant, QStringLiteral("KOMBI"));

    QVERIFY(log.contains("Expected but silent: 60 72 78"));
    QVERIFY(log.contains("Missing 0x60 via G_KOMBI: answered, variant KOMBI"));
    QVERIFY(log.contains("Missing 0x72: no group in the UDS assignment table, not probed"));
    QVERIFY(log.contains("Missing 0x78 via G_RDC: still no answer (IFH-0009: no response)"));
    // Progress counts the missing modules and not the probes: 72 is number 2 of 3 although it is
    // not probed, so 78 is number 3.
    QVERIFY(h.progress.contains({ "Checking missing module 0x60 (G_KOMBI)", 1, 3 }));
    QVERIFY(h.progress.contains({ "Checking missing module 0x78 (G_RDC)", 3, 3 }));
    // IDENT follows only a probe that was answered.
    QVERIFY(!h.runner.jobs().contains("G_RDC/IDENT()"));
    // Each probed module is reported again once it is complete.
    const auto lastReport = [&h](const char* key) {
        // Searches from the back, because the same module may have been reported earlier in an
        // incomplete state. If there is none, the default ModuleInfo makes the checks below fail.
        const auto it = std::find_if(h.found.crbegin(), h.found.crend(),
                                     [key](const ModuleInfo& m) { return m.key() == key; });
        return it == h.found.crend() ? ModuleInfo() : *it;
    };
    const ModuleInfo kombi = lastReport("@60");
    QVERIFY(kombi.present);
    QCOMPARE(kombi.category, QStringLiteral("instrument"));
    const ModuleInfo rdc = lastReport("@78");
    QCOMPARE(rdc.grp, QStringLiteral("G_RDC"));
    QCOMPARE(rdc.error, QStringLiteral("IFH-0009: no response"));
}

void TestScanStrategies::recordLeavesOutAbsentModulesSortedAndCountsThemAtTheEnd()
{
    LogCollector log("modulescan");
    ScanEngineHarness h;
    // Of these five files four are probed, as D_0099 is left out. Three answer and D_0050 stays
    // silent. The order is mixed, so that sorting of the record shows.
    h.groupFiles = { "D_KOMBI", "D_0050", "D_0012", "D_0099", "D_000A" };
    h.runner.answer(
        Script{ probe("D_KOMBI", "KOMBI87"), probe("D_0012", "MSD80"), probe("D_000A", "EWS") });
    const QDateTime before = QDateTime::currentDateTime();

    const VehicleScanRecord record = h.engine.run(ModuleScanEngine::Full, VehicleInfo());

    // Addresses come first and group names after them. The silent D_0050 is missing from the
    // record and appears only in the counts of the end line.
    QCOMPARE(moduleKeys(record.modules), (QStringList{ "@0A", "@12", "D_KOMBI" }));
    QVERIFY(record.scannedAt >= before && record.scannedAt <= QDateTime::currentDateTime());
    QCOMPARE(record.scannedAt.timeSpec(), Qt::LocalTime);
    QVERIFY(record.durationMs >= 0);
    // The vehicle has neither family nor VIN, so identification runs in full mode too. A change to
    // the number of identification jobs has to be carried over to the 6.
    const int jobs = 6 + 4 + 3; // identification, probes, identification of the three found
    QCOMPARE(h.engine.jobCount, jobs);
    QCOMPARE(h.runner.calls.size(), jobs);
    // The expected text stops after the job count, because the duration that follows differs from
    // run to run.
    QVERIFY2(log.contains(QStringLiteral("=== Module scan end: Unknown vehicle, generation "
                                         "unknown; present 3, not in SVT 0, expected-no-answer 0, "
                                         "not present 1; %1 jobs in ")
                              .arg(jobs)),
             qPrintable(log.messages().join('\n')));
    QVERIFY(log.contains("=== Module scan start: mode full, 5 group files, UDS table 0 rows, "
                         "timeouts functional/ident/probe 20000/6000/10000 ms"));
    QVERIFY(log.contains("Scan method: full scan of every group file"));
    QVERIFY(log.contains("  0x0A D_000A EWS present (fullScan)"));
    QVERIFY(!log.contains("0x50 D_0050"));
    QVERIFY(!log.contains("Vehicle given by caller"));
}

void TestScanStrategies::cancelledAtTheStartStillReportsAndReturns()
{
    LogCollector log("modulescan");
    ScanEngineHarness h;
    h.groupFiles = { "D_0012" };
    // Counts as cancelled from call 0 on, that is, before the first job starts.
    h.runner.cancelFromCall = 0;
    VehicleInfo given;
    given.series = "E90";
    given.family = VehicleFamily::Kwp;

    const VehicleScanRecord record = h.engine.run(ModuleScanEngine::Quick, given);

    QVERIFY(record.modules.isEmpty());
    QCOMPARE(record.vehicle, given);
    // No job runs, yet the given vehicle is reported once, the record carries it, and the log gets
    // its end line marked as cancelled. The choice of a scan method is not reached.
    QVERIFY(h.runner.calls.isEmpty());
    QCOMPARE(h.identified, QList<VehicleInfo>{ given });
    QVERIFY(log.contains("Vehicle given by caller: E90, generation kwp"));
    QVERIFY(log.contains("=== Module scan end (cancelled): E90, generation kwp; present 0"));
    QVERIFY(!log.contains("Scan method"));

    // Nothing known: identification is started and returns at once.
    ScanEngineHarness unknown;
    unknown.runner.cancelFromCall = 0;
    const VehicleScanRecord empty = unknown.engine.run(ModuleScanEngine::Full, VehicleInfo());
    QVERIFY(empty.modules.isEmpty());
    // The progress step is reported before the cancellation takes effect, so there is one step but
    // no job. The vehicle, still empty, is reported all the same.
    QCOMPARE(unknown.progress, (QList<ProgressStep>{ { "Identifying vehicle", 0, 0 } }));
    QCOMPARE(unknown.identified.size(), 1);
    QCOMPARE(unknown.engine.jobCount, 0);
}

void TestScanStrategies::identifiedVehicleIsScannedEndToEnd()
{
    // The built-in configuration and topology, a UDS vehicle that identifies itself.
    const Script script{
        one("zgw_01", "STATUS_VIN_LESEN", "STAT_VIN", kFullVin),
        { "fzgident", "GM_LESEN_TYPSCHLUESSEL", "PH7C",
          okOutcome({ resultSet({ { "BR_TXT", "F30" }, { "VERK_TXT", "320i" } }) }) },
        one("zgw_01", "STATUS_VCM_GET_FA", "STAT_BAUREIHE", "F030"),
        functional("f01", ecuListOutcome({ { "12", "DME8" }, { "40", "FEM" } })),
        one("zgw_01", "STATUS_VCM_GET_ECU_LIST_K_CAN", "STAT_SG_DIAG_ADRESSE", "40"),
    };
    // Sets up and runs both harnesses in the same way, so that the two runs differ in their
    // callbacks alone.
    const auto scan = [&script](ScanEngineHarness& h) {
        h.engine.topology = EcuTopology::builtInDefaults();
        h.runner.config.insert("Interface", "ENET");
        // Entered in lower case although the module answers as DME8. The description has to appear
        // in the engine ECU text "DME8 - DME Bosch".
        h.descriptions.insert("dme8", "DME Bosch");
        h.runner.answer(script);
        return h.engine.run(ModuleScanEngine::Quick, VehicleInfo());
    };
    ScanEngineHarness h;
    const VehicleScanRecord record = scan(h);

    QCOMPARE(record.vehicle.vin, kFullVin);
    QCOMPARE(record.vehicle.family, VehicleFamily::Uds);
    QCOMPARE(record.vehicle.engineEcu, QStringLiteral("DME8 - DME Bosch"));
    QCOMPARE(moduleKeys(record.modules), (QStringList{ "@12", "@40" }));
    // Address 40 is the one listed by the K-CAN job, and that is where the bus of this module
    // comes from.
    QCOMPARE(record.modules.at(1).bus, QStringLiteral("K-CAN"));
    QCOMPARE(h.engine.jobCount, h.runner.calls.size());
    // No answer is scripted for this job. It is still asked, and its failure does not stop the
    // identification.
    QVERIFY(h.runner.jobs().contains("zgw_01/STATUS_VCM_I_STUFE_LESEN()"));
    // Identified, then completed with the engine ECU.
    QCOMPARE(h.identified.size(), 2);
    QVERIFY(h.identified.first().engineEcu.isEmpty());
    QCOMPARE(h.identified.last(), record.vehicle);
    const ProgressStep identifying{ "Identifying vehicle", 0, 0 };
    const ProgressStep firstVin{ "Reading VIN: d_cas / STATUS_FAHRGESTELLNUMMER", 0, 0 };
    QCOMPARE(h.progress.first(), identifying);
    // The first attempt to read the VIN goes to d_cas, which has no scripted answer; the VIN comes
    // from zgw_01 later.
    QCOMPARE(h.progress.at(1), firstVin);

    // Without callbacks the scan comes to the same record.
    ScanEngineHarness quiet;
    quiet.unsetCallbacks();
    // This callback supplies data instead of reporting: without the description the engine ECU
    // text would differ. It is taken over after the callbacks are unset and before the scan runs.
    quiet.engine.describeSgbd = h.engine.describeSgbd;
    VehicleScanRecord same = scan(quiet);
    // Start time and duration differ between two runs, so they are made equal before everything
    // else is compared.
    same.scannedAt = record.scannedAt;
    same.durationMs = record.durationMs;
    QCOMPARE(same, record);
}

// The text is the variant, with " - " and the description if there is one. It is filled when the
// vehicle has no engine yet, an engine address is configured, and a module at that address has the
// status Present and a variant.
void TestScanStrategies::fillEngineEcu_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("engineAddress");
    QTest::addColumn<QList<ModuleInfo>>("modules");
    QTest::addColumn<bool>("filled");
    QTest::addColumn<QString>("engineEcu");

    const ModuleInfo dme = present("12", "MSD80", "DME Siemens");
    QTest::newRow("variant and description")
        << ""
        << "12" << QList<ModuleInfo>{ dme } << true << "MSD80 - DME Siemens";
    QTest::newRow("variant only") << ""
                                  << "12" << QList<ModuleInfo>{ present("12", "MSD80") } << true
                                  << "MSD80";
    // Three modules are passed over before dme is taken: one without a variant, one at another
    // address, and one that is NotInSvt. The last is rejected although its present flag is true,
    // so the status itself decides.
    QTest::newRow("first usable module")
        << ""
        << "12"
        << QList<ModuleInfo>{ present("12", "", "no variant"),
                              present("12", "OLD", "", ModuleInfo::NotInSvt), present("13", "DDE"),
                              dme }
        << true << "MSD80 - DME Siemens";
    QTest::newRow("engine known") << "N46B20"
                                  << "12" << QList<ModuleInfo>{ dme } << false << "";
    QTest::newRow("no engine address") << ""
                                       << "" << QList<ModuleInfo>{ dme } << false << "";
    QTest::newRow("not present") << ""
                                 << "12"
                                 << QList<ModuleInfo>{ present("12", "MSD80", "",
                                                               ModuleInfo::ExpectedNoAnswer) }
                                 << false << "";
}

void TestScanStrategies::fillEngineEcu()
{
    QFETCH(QString, engine);
    QFETCH(QString, engineAddress);
    QFETCH(QList<ModuleInfo>, modules);
    ScanEngineHarness h;
    // Replaces the engine address of the harness configuration; the empty one in a row switches
    // the search off.
    h.config.engineAddress = engineAddress;
    VehicleInfo v;
    v.engine = engine;
    // Changes v in place and returns whether it did, so both the result and the text are compared.
    QTEST(h.engine.fillEngineEcu(v, modules), "filled");
    QTEST(v.engineEcu, "engineEcu");
}

// e60 comes first for every series here, followed by what the configuration adds. The series is
// trimmed and its case ignored, so " e90 " finds the addition e89x.
void TestScanStrategies::functionalSgbdsFor_data()
{
    QTest::addColumn<QString>("series");
    QTest::addColumn<QStringList>("sgbds");
    QTest::newRow("series with additions") << " e90 " << QStringList{ "e60", "e89x" };
    QTest::newRow("no additions") << "E60" << QStringList{ "e60" };
    // The test adds " x1f ", an empty text, "E60" and "X1F" for this series. The empty one is
    // dropped, E60 repeats the e60 already in front, and X1F repeats x1f, as case does not count.
    // What remains is e60 and x1f.
    QTest::newRow("additions trimmed, blanks and repeats dropped")
        << "X1" << QStringList{ "e60", "x1f" };
}

void TestScanStrategies::functionalSgbdsFor()
{
    QFETCH(QString, series);
    ScanEngineHarness h;
    // Inserted beside the entries already there and not in place of them, since the row for E90
    // relies on an existing one.
    h.config.seriesFunctionalSgbds.insert("X1", { " x1f ", "", "E60", "X1F" });
    QTEST(h.engine.functionalSgbdsFor(series), "sgbds");
}

QTEST_GUILESS_MAIN(TestScanStrategies)
#include "tst_scanstrategies.moc"
