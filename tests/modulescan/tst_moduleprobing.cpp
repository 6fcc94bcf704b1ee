/*
 * Runs the module scan engine against a scripted job runner, so no vehicle is needed. A test
 * registers answers by SGBD, job and argument, starts one engine operation, and then compares the
 * calls the runner recorded with the modules returned, the modules reported in h.found, the
 * progress steps and the log lines. Answers, configuration and tables have to be in place before
 * the operation starts, because the engine asks for them while it runs. Some operations return a
 * list and others change the list passed in, so the checks look at both. Each harness starts
 * fresh, and tests that need a second engine state build a second harness.
 */
#include "modulescan/modulescanengine.h"
#include "support/logcollector.h"
#include "support/scanengineharness.h"

#include <QTest>

#include <limits>

using namespace testsupport;
using Call = ScriptedJobRunner::Call;

namespace {

// The expected job strings further down, such as "D_0040/INITIALISIERUNG()", spell these names out
// again, so a changed name has to be changed there too.
const QString kFunctionalJob = QStringLiteral("IDENT_FUNKTIONAL");
const QString kProbeJob = QStringLiteral("INITIALISIERUNG");
const QString kIdentJob = QStringLiteral("IDENT");

// A full answer to IDENT in a single result set. The expected values are the same texts: ID_BMW_NR
// becomes partNumber with its blanks kept, and ID_SW_NR becomes a one-element list.
JobOutcome identOutcome()
{
    return okOutcome({ resultSet({ { "ID_BMW_NR", "7 560 990" },
                                   { "ID_HW_NR", "HW 12" },
                                   { "ID_LIEF_TEXT", "Siemens VDO" },
                                   { "ID_DATUM", "12.05.2008" },
                                   { "ID_SW_NR", "SW 4711" } }) });
}

// Builds a module the scan already knows. Only address, source and status are set, so label,
// category and variant stay empty; the Functional default makes it look like an answer to the
// broadcast.
ModuleInfo presentAt(const char* address, ModuleInfo::Source source = ModuleInfo::Functional)
{
    ModuleInfo m;
    m.address = QLatin1String(address);
    m.source = source;
    m.setStatus(ModuleInfo::Present);
    return m;
}

// Keeps the call order and repeated arguments, so the result can be compared directly with the
// expected sequence of passes.
QStringList arguments(const QList<Call>& calls)
{
    QStringList list;
    for (const Call& c : calls)
        list << c.args;
    return list;
}

// Fills in address and group only. The rows keep their order, and the addresses are taken as
// written.
QList<AssignmentEntry> assignments(std::initializer_list<std::pair<const char*, const char*>> rows)
{
    QList<AssignmentEntry> entries;
    for (const auto& [address, group] : rows) {
        AssignmentEntry entry;
        entry.address = QLatin1String(address);
        entry.group = QLatin1String(group);
        entries << entry;
    }
    return entries;
}

// Selects the entry point that cancelledScanRunsNoJob calls. A new value needs a case in that
// test's switch and a row in its data.
enum class Operation {
    FunctionalScan,
    ExtraPasses,
    ProbeGroups,
    ExtraModules,
    ExpectedAddresses,
};

} // namespace

// Lets Operation be stored in a QVariant, which the test data columns need. The macro specialises
// a Qt template and therefore has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Operation)

class TestModuleProbing : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for
    // the slot of the same name. Renaming one of a pair without the other separates the test from
    // its rows.
    void probeGroupTimeout_data();
    void probeGroupTimeout();
    void probeGroupNamesTheModule_data();
    void probeGroupNamesTheModule();
    void probeGroupThatFindsNothing_data();
    void probeGroupThatFindsNothing();
    void probeGroupIdentification_data();
    void probeGroupIdentification();
    void probeGroupsReportsAndKeepsEveryModule();
    void functionalScanMergesTheAnswersOfEverySgbd();
    void functionalScanFailingSgbdOnlyLogs();
    void extraPassesStopAfterAPassWithoutNewModules();
    void extraPassArguments_data();
    void extraPassArguments();
    void extraPassesTakeAnyRepeatCountFromTheFile();
    void readExpectedList_data();
    void readExpectedList();
    void extraProbeSkipsKnownAddressesAndAddsAnAnsweringModule();
    void extraProbeAnswer_data();
    void extraProbeAnswer();
    void expectedAddressesNotProbed_data();
    void expectedAddressesNotProbed();
    void expectedAddressesProbeAtMostTheConfiguredNumber();
    void expectedAddressesProbeOnlyUsableGroups();
    void cancelledScanRunsNoJob_data();
    void cancelledScanRunsNoJob();
};

void TestModuleProbing::probeGroupTimeout_data()
{
    // Zero and negative values both fall back to 10000 ms, while a positive value such as 4000 is
    // used unchanged.
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("used");
    QTest::newRow("zero") << 0 << 10000;
    QTest::newRow("negative") << -1 << 10000;
    QTest::newRow("given") << 4000 << 4000;
}

void TestModuleProbing::probeGroupTimeout()
{
    QFETCH(int, given);
    QFETCH(int, used);
    ScanEngineHarness h;
    // The probe has to name a variant, because the identification that the second expected call
    // stands for only follows a module that was found.
    h.runner.answer("D_0012", kProbeJob, variantOutcome("MSD80"));
    h.runner.answer("D_0012", kIdentJob, identOutcome());

    const ModuleInfo module = h.engine.probeGroup("D_0012", given);
    QVERIFY(module.present);
    // The identification takes the probe's time-out.
    QCOMPARE(h.runner.calls,
             (QList<Call>{ { "D_0012", kProbeJob, "", used }, { "D_0012", kIdentJob, "", used } }));
}

void TestModuleProbing::probeGroupNamesTheModule_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("grp");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("category");
    // A group of the address form yields the address 12, and the key is then that address with an
    // @ in front.
    QTest::newRow("address group") << "D_0012"
                                   << "12"
                                   << "D_0012"
                                   << "@12"
                                   << "engine";
    // Without an address in its name the module keeps address empty, and the upper-cased group
    // name serves as key: d_motor becomes D_MOTOR.
    QTest::newRow("KWP group") << "d_motor"
                               << ""
                               << "D_MOTOR"
                               << "D_MOTOR"
                               << "engine";
    QTest::newRow("UDS group") << "G_Zgw"
                               << ""
                               << "G_ZGW"
                               << "G_ZGW"
                               << "gateway";
}

void TestModuleProbing::probeGroupNamesTheModule()
{
    QFETCH(QString, group);
    QFETCH(QString, address);
    QFETCH(QString, grp);
    QFETCH(QString, key);
    QFETCH(QString, category);
    ScanEngineHarness h;
    h.runner.answer(group, kProbeJob, variantOutcome("MSD80"));
    // The description is filed under the lower-case name although the variant arrives as MSD80, in
    // line with the lower-case msd80.prg expected below.
    h.descriptions.insert("msd80", "DME Siemens MSD80");

    const ModuleInfo module = h.engine.probeGroup(group, 0);
    QCOMPARE(module.address, address);
    QCOMPARE(module.grp, grp);
    QCOMPARE(module.key(), key);
    QCOMPARE(module.variant, QStringLiteral("MSD80"));
    QCOMPARE(module.status, ModuleInfo::Present);
    QCOMPARE(module.source, ModuleInfo::FullScan);
    // Completed: category, description file and label.
    QCOMPARE(module.category, category);
    QCOMPARE(module.prg, QStringLiteral("msd80.prg"));
    QCOMPARE(module.description, QStringLiteral("DME Siemens MSD80"));
    // Only the presence of a label is checked, so its wording can change without breaking this
    // test.
    QVERIFY(!module.label.isEmpty());
    // The job goes to the name as given.
    QCOMPARE(h.runner.calls.first().sgbd, group);
}

void TestModuleProbing::probeGroupThatFindsNothing_data()
{
    QTest::addColumn<JobOutcome>("answer");
    QTest::addColumn<QString>("error");
    // The job's own error text is expected in module.error unchanged, and again inside the log
    // line.
    QTest::newRow("failed job") << failedOutcome("IFH-0009: NO RESPONSE FROM CONTROLUNIT")
                                << "IFH-0009: NO RESPONSE FROM CONTROLUNIT";
    QTest::newRow("time-out") << failedOutcome("Timeout", JobOutcome::TIMEOUT) << "Timeout";
    // A job can succeed and still name no module. The engine then supplies its own error text,
    // since the job has none to offer.
    QTest::newRow("no VARIANTE") << okOutcome({ resultSet({ { "JOB_STATUS", "OKAY" } }) })
                                 << "No VARIANTE";
    // A variant of question marks counts as no variant at all, so it ends with the same error as a
    // missing result.
    QTest::newRow("unusable VARIANTE") << variantOutcome("???") << "No VARIANTE";
}

void TestModuleProbing::probeGroupThatFindsNothing()
{
    QFETCH(JobOutcome, answer);
    QFETCH(QString, error);
    // Collecting from DEBUG upwards keeps the check independent of whether the line is written at
    // DEBUG or above.
    LogCollector log(QStringLiteral("modulescan"), log4cplus::DEBUG_LOG_LEVEL);
    ScanEngineHarness h;
    h.runner.answer("D_0040", kProbeJob, answer);
    // The identification answer is ready on purpose: if the engine identified an absent module,
    // the part number would be filled and a second job would be recorded.
    h.runner.answer("D_0040", kIdentJob, identOutcome());

    const ModuleInfo module = h.engine.probeGroup("D_0040", 0);
    QCOMPARE(module.status, ModuleInfo::NotPresent);
    QVERIFY(!module.present);
    QCOMPARE(module.source, ModuleInfo::FullScan);
    QCOMPARE(module.error, error);
    QVERIFY(module.variant.isEmpty());
    QVERIFY(module.partNumber.isEmpty());
    // jobs() renders a call as SGBD/job(arguments); the empty brackets mean that the job got no
    // argument.
    QCOMPARE(h.runner.jobs(), QStringList{ "D_0040/INITIALISIERUNG()" });
    QVERIFY2(log.contains("Probe D_0040: no module (" + error + ")"),
             qPrintable(log.messages().join('\n')));
}

void TestModuleProbing::probeGroupIdentification_data()
{
    QTest::addColumn<bool>("identify");
    QTest::addColumn<JobOutcome>("identAnswer");
    QTest::addColumn<int>("cancelFromCall");
    QTest::addColumn<bool>("identRuns");
    QTest::addColumn<QString>("partNumber");
    // cancelFromCall counts the jobs that may still run before the scan counts as cancelled: -1
    // means no cancel, 1 lets the probe through and stops the identification.
    QTest::newRow("identified") << true << identOutcome() << -1 << true << "7 560 990";
    QTest::newRow("identification off") << false << identOutcome() << -1 << false << "";
    // The identification job runs and fails here, so two calls are expected although no part
    // number comes back.
    QTest::newRow("identification fails") << true << failedOutcome("IFH-0009") << -1 << true << "";
    QTest::newRow("cancelled after the probe") << true << identOutcome() << 1 << false << "";
}

void TestModuleProbing::probeGroupIdentification()
{
    QFETCH(bool, identify);
    QFETCH(JobOutcome, identAnswer);
    QFETCH(int, cancelFromCall);
    QFETCH(bool, identRuns);
    QFETCH(QString, partNumber);
    ScanEngineHarness h;
    h.config.identifyFoundModules = identify;
    h.runner.cancelFromCall = cancelFromCall;
    h.runner.answer("D_MOTOR", kProbeJob, variantOutcome("MSD80"));
    h.runner.answer("D_MOTOR", kIdentJob, identAnswer);

    const ModuleInfo module = h.engine.probeGroup("D_MOTOR", 0);
    // A present module stays present whatever the identification gave.
    QCOMPARE(module.status, ModuleInfo::Present);
    QVERIFY(module.error.isEmpty());
    // Two calls are the probe and the identification; a single call is the probe alone.
    QCOMPARE(h.runner.calls.size(), identRuns ? 2 : 1);
    QCOMPARE(module.partNumber, partNumber);
    // The remaining identification fields are compared only in the row that delivers a part
    // number, because the other rows have no values to expect.
    if (!partNumber.isEmpty()) {
        QCOMPARE(module.hwNumber, QStringLiteral("HW 12"));
        QCOMPARE(module.supplier, QStringLiteral("Siemens VDO"));
        QCOMPARE(module.date, QStringLiteral("12.05.2008"));
        QCOMPARE(module.sw, QStringList{ "SW 4711" });
    }
}

void TestModuleProbing::probeGroupsReportsAndKeepsEveryModule()
{
    LogCollector log(QStringLiteral("modulescan"), log4cplus::INFO_LOG_LEVEL);
    ScanEngineHarness h;
    // D_0018 gets no scripted answer, so its probe finds no module. It still has to appear in the
    // result, which is why three keys but only two present modules are expected.
    h.runner.answer("D_0012", kProbeJob, variantOutcome("MSD80"));
    h.runner.answer("D_0040", kProbeJob, variantOutcome("CAS3"));

    const QList<ModuleInfo> modules
        = h.engine.probeGroups({ "D_0012", "D_0018", "D_0040" }, "Full scan");
    // The outer brackets are needed because the preprocessor would otherwise split the macro's
    // arguments at the commas inside the braces.
    QCOMPARE(moduleKeys(modules), (QStringList{ "@12", "@18", "@40" }));
    QCOMPARE(countPresent(modules), 2);
    // Absent modules are reported too, in the order of the groups, so the reported list equals the
    // returned one.
    QCOMPARE(h.found, modules);
    // Steps count from 1 up to the number of groups, so the last step reads 3 of 3.
    QCOMPARE(h.progress,
             (QList<ProgressStep>{ { "Full scan: D_0012", 1, 3 },
                                   { "Full scan: D_0018", 2, 3 },
                                   { "Full scan: D_0040", 3, 3 } }));
    QVERIFY(log.contains("Full scan: probing 3 group(s): D_0012 D_0018 D_0040"));
    // The compared text ends after the comma, which leaves the rest of that log line open.
    QVERIFY2(log.contains("Full scan: 3 probed, 2 present, "),
             qPrintable(log.messages().join('\n')));

    // Cancelled once the first group's probe has run: no identification, no next group.
    ScanEngineHarness cancelled;
    cancelled.runner.answer("D_0012", kProbeJob, variantOutcome("MSD80"));
    cancelled.runner.cancelFromCall = 1;
    const QList<ModuleInfo> partial
        = cancelled.engine.probeGroups({ "D_0012", "D_0040" }, "Full scan");
    QCOMPARE(moduleKeys(partial), QStringList{ "@12" });
    QCOMPARE(cancelled.runner.jobs(), QStringList{ "D_0012/INITIALISIERUNG()" });
    // A module found before the cancel is kept and reported, so a cancelled scan still delivers
    // its partial result.
    QCOMPARE(cancelled.found.size(), 1);
}

void TestModuleProbing::functionalScanMergesTheAnswersOfEverySgbd()
{
    ScanEngineHarness h;
    // Address 40 occurs in both answers, first without a variant and then written as 0x40 with
    // CAS3. Both spellings have to meet in one module for the merge to work.
    JobOutcome e60 = ecuListOutcome({ { "12", "MSD80" }, { "40", "" } });
    JobOutcome e89x = ecuListOutcome({ { "0x40", "CAS3" }, { "60", "KOMBI87" } });
    // Adds a part number to the set of the second answer that belongs to 0x40; the check on
    // modules.at(1) expects it there.
    e89x.resultSets[1].append(resultSet({ { "ID_BMW_NR", "9 147 230" } }));
    h.runner.answer("e60", kFunctionalJob, e60, "ALL");
    h.runner.answer("e89x", kFunctionalJob, e89x, "ALL");

    const QList<ModuleInfo> modules = h.engine.functionalScan({ "e60", "e89x" }, "ALL", 20000);
    QCOMPARE(h.runner.calls,
             (QList<Call>{ { "e60", kFunctionalJob, "ALL", 20000 },
                           { "e89x", kFunctionalJob, "ALL", 20000 } }));
    // Modules stand in the order of their first appearance: 12 and 40 from the first SGBD, then 60
    // from the second. The second 40 adds no entry.
    QCOMPARE(moduleKeys(modules), (QStringList{ "@12", "@40", "@60" }));
    // The second answer fills what the first left empty.
    QCOMPARE(modules.at(1).variant, QStringLiteral("CAS3"));
    QCOMPARE(modules.at(1).partNumber, QStringLiteral("9 147 230"));
    for (const ModuleInfo& m : modules) {
        QCOMPARE(m.source, ModuleInfo::Functional);
        QCOMPARE(m.status, ModuleInfo::Present);
        QVERIFY(!m.category.isEmpty());
        QVERIFY(!m.label.isEmpty());
    }
    QCOMPARE(modules.at(0).category, QStringLiteral("engine")); // by the address group D_0012
    // A functional step reports 0 of 0, unlike the group probes, which count their steps from 1.
    QCOMPARE(h.progress,
             (QList<ProgressStep>{ { "Functional identification (e60)", 0, 0 },
                                   { "Functional identification (e89x)", 0, 0 } }));
    // Reported once each, after all SGBDs, as merged.
    QCOMPARE(h.found, modules);
}

void TestModuleProbing::functionalScanFailingSgbdOnlyLogs()
{
    LogCollector log(QStringLiteral("modulescan"), log4cplus::INFO_LOG_LEVEL);
    ScanEngineHarness h;
    // The first SGBD fails and the second answers. The failure must cost nothing but a log line,
    // so both modules of f01bn2k are still expected.
    h.runner.answer("f01", kFunctionalJob, failedOutcome("IFH-0018: INITIALIZATION ERROR"), "ALL");
    h.runner.answer("f01bn2k", kFunctionalJob, ecuListOutcome({ { "10", "" }, { "40", "" } }),
                    "ALL");

    const QList<ModuleInfo> modules = h.engine.functionalScan({ "f01", "f01bn2k" }, "ALL", 700);
    QCOMPARE(moduleKeys(modules), (QStringList{ "@10", "@40" }));
    QVERIFY2(log.contains("Functional ident f01(ALL): no answer (IFH-0018: INITIALIZATION ERROR)"),
             qPrintable(log.messages().join('\n')));
    QVERIFY(log.contains("Functional ident f01bn2k(ALL): 2 module(s) answered"));
    QCOMPARE(h.found.size(), 2);
}

void TestModuleProbing::extraPassesStopAfterAPassWithoutNewModules()
{
    LogCollector log(QStringLiteral("modulescan"), log4cplus::INFO_LOG_LEVEL);
    ScanEngineHarness h;
    // Built in: the alternative argument "" once, then "ALL" twice.
    h.runner.answer("e60", kFunctionalJob, ecuListOutcome({ { "12", "" }, { "40", "CAS3" } }), "");
    // Two answers are registered for "ALL". The first repeats address 40, which the pass before
    // has just added, so that pass brings nothing new and ends the loop. The second would add
    // address 60 if a third pass ran.
    h.runner.answer("e60", kFunctionalJob, ecuListOutcome({ { "40", "" } }), "ALL");
    h.runner.answer("e60", kFunctionalJob, ecuListOutcome({ { "60", "" } }), "ALL");
    // The list starts with 12, so the first pass, answering 12 and 40, adds one module and not
    // two.
    QList<ModuleInfo> modules{ presentAt("12") };

    h.engine.extraFunctionalPasses({ "e60" }, modules);
    QCOMPARE(h.runner.calls,
             (QList<Call>{ { "e60", kFunctionalJob, "", 8000 },
                           { "e60", kFunctionalJob, "ALL", 8000 } }));
    QCOMPARE(moduleKeys(modules), (QStringList{ "@12", "@40" }));
    QCOMPARE(modules.at(1).variant, QStringLiteral("CAS3"));
    // The total of 3 is the one alternative argument plus two repeats. It is announced in full
    // although the passes stop after the second.
    QCOMPARE(h.progress.first(), (ProgressStep{ "More functional passes (1/3)", 0, 0 }));
    QVERIFY(h.progress.contains(ProgressStep{ "More functional passes (2/3)", 0, 0 }));
    QVERIFY(!h.progress.contains(ProgressStep{ "More functional passes (3/3)", 0, 0 }));
    QVERIFY2(log.contains("Functional pass 1/3, argument '', 1 module(s) so far"),
             qPrintable(log.messages().join('\n')));
    QVERIFY(log.contains("Functional pass 1: 1 new module(s)"));
    QVERIFY(log.contains("Functional pass 2/3, argument 'ALL', 2 module(s) so far"));
    QVERIFY(log.contains("Functional pass 2: 0 new module(s)"));
}

void TestModuleProbing::extraPassArguments_data()
{
    QTest::addColumn<QStringList>("altArguments");
    QTest::addColumn<int>("repeatPasses");
    QTest::addColumn<QStringList>("passes");
    // The passes are the alternative arguments in their order, followed by "ALL" as often as
    // repeatPasses says: { "" } with 2 repeats gives "", "ALL", "ALL".
    QTest::newRow("built in") << QStringList{ "" } << 2 << QStringList{ "", "ALL", "ALL" };
    QTest::newRow("no alternatives") << QStringList{} << 2 << QStringList{ "ALL", "ALL" };
    // An alternative equal to "ALL" is dropped from the front part, and the comparison is
    // case-sensitive: "ALL", "all", "X" with one repeat runs "all", "X" and then "ALL".
    QTest::newRow("the argument itself is no alternative")
        << QStringList{ "ALL", "all", "X" } << 1 << QStringList{ "all", "X", "ALL" };
    // With no alternatives and no repeats there is no pass at all, so no job runs.
    QTest::newRow("nothing to repeat") << QStringList{} << 0 << QStringList{};
}

void TestModuleProbing::extraPassArguments()
{
    QFETCH(QStringList, altArguments);
    QFETCH(int, repeatPasses);
    QFETCH(QStringList, passes);
    ScanEngineHarness h;
    h.config.functionalAltArguments = altArguments;
    h.config.repeatPasses = repeatPasses;
    // Every pass brings a new address, so all of them run.
    for (int i = 0; i < passes.size(); ++i) {
        // Pass i answers with address 0x20 + i, so the third pass brings "22". The byte array is a
        // named local because constData() points into it while the answer is built.
        const QByteArray address = QByteArray::number(0x20 + i, 16);
        h.runner.answer("e60", kFunctionalJob, ecuListOutcome({ { address.constData(), "" } }),
                        passes.at(i));
    }
    QList<ModuleInfo> modules;

    h.engine.extraFunctionalPasses({ "e60" }, modules);
    QCOMPARE(arguments(h.runner.calls), passes);
    QCOMPARE(modules.size(), passes.size());
    // std::as_const keeps the loop from detaching the implicitly shared list, which would copy it.
    for (const Call& call : std::as_const(h.runner.calls))
        QCOMPARE(call.timeoutMs, h.config.functionalRetryTimeoutMs);
}

void TestModuleProbing::extraPassesTakeAnyRepeatCountFromTheFile()
{
    // Listing every repeat up front would take gigabytes for a count near the int limit.
    ScanEngineHarness h;
    // With no alternative arguments the first pass already uses "ALL", and the total shown is
    // exactly the repeat count, 2147483647.
    h.config.functionalAltArguments.clear();
    h.config.repeatPasses = std::numeric_limits<int>::max();
    // The only address answered is already in the list, so the first pass finds nothing new and
    // the loop ends after one job despite the huge count.
    h.runner.answer("e60", kFunctionalJob, ecuListOutcome({ { "12", "" } }), "ALL");
    QList<ModuleInfo> modules{ presentAt("12") };

    h.engine.extraFunctionalPasses({ "e60" }, modules);
    QCOMPARE(h.runner.jobs(), QStringList{ "e60/IDENT_FUNKTIONAL(ALL)" });
    QCOMPARE(h.progress.first(), (ProgressStep{ "More functional passes (1/2147483647)", 0, 0 }));
}

void TestModuleProbing::readExpectedList_data()
{
    QTest::addColumn<QString>("sgbd");
    QTest::addColumn<JobOutcome>("answer");
    QTest::addColumn<QStringList>("jobs");
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QString>("logLine");

    // One address carries the 0x prefix and the other does not. Both have to come out as two plain
    // digits, "12" and "40".
    JobOutcome svt = okOutcome(
        { resultSet({ { "STAT_SG_DIAG_ADRESSE", "0x12" }, { "STAT_SG_NAME_TEXT", "DME" } }),
          resultSet({ { "STAT_SG_DIAG_ADRESSE", "40" }, { "STAT_SG_NAME_TEXT", "BDC" } }) });
    const QStringList job{ "zgw_01/STATUS_VCM_GET_ECU_LIST_ALL()" };
    // An empty SGBD name turns the expected list off: no job, no progress step, and therefore no
    // log line to compare.
    QTest::newRow("not configured") << "" << svt << QStringList{} << QStringList{} << "";
    QTest::newRow("no answer") << "zgw_01" << failedOutcome("IFH-0009: NO RESPONSE") << job
                               << QStringList{}
                               << "Expected list zgw_01: no answer (IFH-0009: NO RESPONSE)";
    QTest::newRow("answer") << "zgw_01" << svt << job << QStringList{ "12", "40" }
                            << "Expected list (SVT): 2 module(s): 12 40";
}

void TestModuleProbing::readExpectedList()
{
    QFETCH(QString, sgbd);
    QFETCH(JobOutcome, answer);
    QFETCH(QStringList, jobs);
    QFETCH(QStringList, addresses);
    QFETCH(QString, logLine);
    LogCollector log(QStringLiteral("modulescan"), log4cplus::INFO_LOG_LEVEL);
    ScanEngineHarness h;
    h.config.expectedListSgbd = sgbd;
    // The answer is registered for zgw_01 in every row, even when nothing is configured; the job
    // list then shows whether a job was started against the setting.
    h.runner.answer("zgw_01", "STATUS_VCM_GET_ECU_LIST_ALL", answer);

    const QList<ModuleScanParser::ExpectedEcu> expected = h.engine.readExpectedList();
    QStringList got;
    for (const ModuleScanParser::ExpectedEcu& entry : expected)
        got << entry.address;
    QCOMPARE(got, addresses);
    QCOMPARE(h.runner.jobs(), jobs);
    // Timeout, progress and log are compared only where a job is expected, because calls.first()
    // needs at least one call.
    if (!jobs.isEmpty()) {
        QCOMPARE(h.runner.calls.first().timeoutMs, 6000);
        QCOMPARE(h.progress,
                 (QList<ProgressStep>{ { "Reading expected module list (zgw_01)", 0, 0 } }));
        QVERIFY2(log.contains(logLine), qPrintable(log.messages().join('\n')));
    }
    // The name has to come from the same result set as the address, so the first entry, address
    // 12, is DME.
    if (!expected.isEmpty())
        QCOMPARE(expected.first().name, QStringLiteral("DME"));
}

void TestModuleProbing::extraProbeSkipsKnownAddressesAndAddsAnAnsweringModule()
{
    LogCollector log(QStringLiteral("modulescan"), log4cplus::INFO_LOG_LEVEL);
    ScanEngineHarness h;
    // E90 has MSD80N43 at 12 and RLS_87 at 45 built in; 12 answered the broadcast already.
    h.runner.answer("MSD80N43", kIdentJob, okOutcome());
    h.runner.answer("RLS_87", kIdentJob, identOutcome());
    h.descriptions.insert("rls_87", "Regen-Licht-Sensor");
    // An entry marked as not present does not count as known, so address 45 is probed although the
    // list already contains it.
    ModuleInfo absent = presentAt("45");
    absent.setStatus(ModuleInfo::NotPresent);
    QList<ModuleInfo> modules{ presentAt("12"), absent };

    // The series is given in lower case with blanks around it and must still find the entry for
    // E90.
    h.engine.probeExtraModules(" e90 ", modules);
    QCOMPARE(h.runner.calls, (QList<Call>{ { "RLS_87", kIdentJob, "", 5000 } }));
    QCOMPARE(h.progress, (QList<ProgressStep>{ { "Checking module 0x45 (RLS_87)", 0, 0 } }));
    // The answering module takes the place of the absent entry with the same address. The list
    // keeps its length and order, and no second @45 is added.
    QCOMPARE(moduleKeys(modules), (QStringList{ "@12", "@45" }));
    const ModuleInfo& rls = modules.at(1);
    QCOMPARE(rls.status, ModuleInfo::Present);
    QCOMPARE(rls.source, ModuleInfo::Individual);
    // The identification answer names no variant, so the SGBD that answered stands in for it.
    // Group and short name do not occur in the answer either; they belong to the configured probe.
    QCOMPARE(rls.variant, QStringLiteral("RLS_87"));
    QCOMPARE(rls.grp, QStringLiteral("D_RLS"));
    QCOMPARE(rls.shortName, QStringLiteral("RLS"));
    QCOMPARE(rls.partNumber, QStringLiteral("7 560 990"));
    QCOMPARE(rls.description, QStringLiteral("Regen-Licht-Sensor"));
    QCOMPARE(rls.prg, QStringLiteral("rls_87.prg"));
    // Only the newly answering module is reported; the one at 12 was known before.
    QCOMPARE(h.found.size(), 1);
    QCOMPARE(h.found.first().address, QStringLiteral("45"));
    QVERIFY(log.contains("Extra probe 0x45 RLS_87: answered, missed the broadcast"));

    // A series without extra probes runs nothing.
    h.runner.calls.clear();
    h.engine.probeExtraModules("F30", modules);
    QVERIFY(h.runner.calls.isEmpty());
}

void TestModuleProbing::extraProbeAnswer_data()
{
    QTest::addColumn<JobOutcome>("answer");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QString>("logLine");
    const QString yes = QStringLiteral("Extra probe 0x45 RLS_87: answered, missed the broadcast");
    // A result of OKAY counts as an answer, and so does a successful job without JOB_STATUS.
    QTest::newRow("OKAY") << okOutcome({ resultSet({ { "JOB_STATUS", "OKAY" } }) }) << true << yes;
    QTest::newRow("no JOB_STATUS") << okOutcome() << true << yes;
    // Another JOB_STATUS means no answer even though the job itself succeeded, and the status text
    // becomes the logged reason. For a failed job the job's error takes that place.
    QTest::newRow("JOB_STATUS error") << okOutcome({ resultSet({ { "JOB_STATUS", "ERROR_X" } }) })
                                      << false << "Extra probe 0x45 RLS_87: no answer (ERROR_X)";
    QTest::newRow("failed job") << failedOutcome("IFH-0003: DATATRANSMISSION DISTURBED") << false
                                << "Extra probe 0x45 RLS_87: no answer (IFH-0003: DATATRANSMISSION "
                                   "DISTURBED)";
}

void TestModuleProbing::extraProbeAnswer()
{
    QFETCH(JobOutcome, answer);
    QFETCH(bool, answered);
    QFETCH(QString, logLine);
    LogCollector log(QStringLiteral("modulescan"), log4cplus::INFO_LOG_LEVEL);
    ScanEngineHarness h;
    h.runner.answer("RLS_87", kIdentJob, answer);
    // With 12 present, RLS_87 at 45 is the only probe left for E90, so one answer decides the
    // whole result.
    QList<ModuleInfo> modules{ presentAt("12") };

    h.engine.probeExtraModules("E90", modules);
    // A module that does not answer is not added as absent either, so the list stays at one entry
    // and nothing is reported.
    QCOMPARE(modules.size(), answered ? 2 : 1);
    QCOMPARE(h.found.size(), answered ? 1 : 0);
    QVERIFY2(log.contains(logLine), qPrintable(log.messages().join('\n')));
}

void TestModuleProbing::expectedAddressesNotProbed_data()
{
    QTest::addColumn<bool>("withTable");
    QTest::addColumn<int>("probeMax");
    QTest::addColumn<QString>("reason");
    // The limit is 12 here, so the missing table is the only reason not to probe. In the other
    // rows the table exists and the limit decides, with 0 and -3 treated alike.
    QTest::newRow("no table") << false << 12 << "no KWP assignment table";
    QTest::newRow("disabled") << true << 0 << "disabled";
    QTest::newRow("negative") << true << -3 << "disabled";
}

void TestModuleProbing::expectedAddressesNotProbed()
{
    QFETCH(bool, withTable);
    QFETCH(int, probeMax);
    QFETCH(QString, reason);
    LogCollector log(QStringLiteral("modulescan"), log4cplus::DEBUG_LOG_LEVEL);
    ScanEngineHarness h;
    // The harness starts without a table, so the row without one simply leaves it unset.
    if (withTable)
        h.engine.kwpAssignments = assignments({ { "12", "D_MOTOR" } });
    h.config.expectedProbeMax = probeMax;
    QList<ModuleInfo> modules;

    h.engine.probeExpectedAddresses(modules);
    QVERIFY(h.runner.calls.isEmpty());
    QVERIFY(modules.isEmpty());
    const QString line = "Expected addresses not probed: " + reason;
    QVERIFY2(log.contains(line), qPrintable(log.messages().join('\n')));
    // The reason belongs in the debug log only and must not appear at INFO.
    QVERIFY(!log.contains(line, log4cplus::INFO_LOG_LEVEL));
}

void TestModuleProbing::expectedAddressesProbeAtMostTheConfiguredNumber()
{
    LogCollector log(QStringLiteral("modulescan"), log4cplus::INFO_LOG_LEVEL);
    ScanEngineHarness h;
    // The built-in addresses have to go first, as they would otherwise be probed ahead of the
    // twenty made here.
    h.config.expectedAddresses.clear();
    for (int i = 0; i < 20; ++i) {
        // Gives the addresses 20 to 33 in hexadecimal. With at most 12 probes the last one is 0x20
        // + 11 = 0x2B, hence D_G2B.
        const QString address = QString::number(0x20 + i, 16).toUpper();
        h.config.expectedAddresses << address;
        AssignmentEntry entry;
        entry.address = address;
        entry.group = "D_G" + address;
        h.engine.kwpAssignments << entry;
        // The group also has to be in the list of group files. Once that list has entries, a group
        // missing from it is not probed.
        h.groupFiles << entry.group;
    }
    QList<ModuleInfo> modules;

    h.engine.probeExpectedAddresses(modules);
    // The limit of 12 is the configuration's default value, which this test does not set itself.
    QCOMPARE(h.runner.calls.size(), 12);
    QCOMPARE(h.runner.calls.first(), (Call{ "D_G20", kProbeJob, "", 5000 }));
    QCOMPARE(h.runner.calls.last().sgbd, QStringLiteral("D_G2B"));
    // The total is the number of probes that will run, 12, and not the 20 addresses configured.
    QCOMPARE(h.progress.first(), (ProgressStep{ "Checking expected module 0x20 (D_G20)", 1, 12 }));
    QCOMPARE(h.progress.last(), (ProgressStep{ "Checking expected module 0x2B (D_G2B)", 12, 12 }));
    // Modules that do not answer are dropped.
    QVERIFY(modules.isEmpty());
    QVERIFY(h.found.isEmpty());
    // The text compared is the start of the line, with the first two pairs of address and group.
    // The 0 is the number of modules present before probing.
    QVERIFY(
        log.contains("Thin answer (0 of at least 5): probing 12 expected address(es): 0x20=D_G20 "
                     "0x21=D_G21"));
    QVERIFY(log.contains("Expected addresses: 0 of 12 answered"));
}

void TestModuleProbing::expectedAddressesProbeOnlyUsableGroups()
{
    LogCollector log(QStringLiteral("modulescan"), log4cplus::DEBUG_LOG_LEVEL);
    ScanEngineHarness h;
    // Of these seven, only 12 and 0x18 lead to a probe. 40, 60 and 29 have no usable group, zz is
    // no address, and 56 already answered.
    h.config.expectedAddresses = { "12", "40", "60", "29", "0x18", "zz", "56" };
    h.engine.kwpAssignments = assignments({ { "12", "D_MOTOR" },
                                            { "40", "D_CAS" },
                                            { "60", "D_00FF" },
                                            { "18", "D_EGS" },
                                            { "56", "D_DSC" } });
    // D_CAS is missing here, which makes address 40 unusable. D_00FF is listed and has a table
    // row, yet it is refused all the same.
    h.groupFiles = { "D_00FF", "D_DSC", "D_EGS", "D_MOTOR" };
    // Only D_MOTOR gets an answer, so it is also identified, while D_EGS ends after its probe.
    h.runner.answer("D_MOTOR", kProbeJob, variantOutcome("MSD80"));
    QList<ModuleInfo> modules{ presentAt("56") };

    h.engine.probeExpectedAddresses(modules);
    QCOMPARE(
        h.runner.jobs(),
        (QStringList{ "D_MOTOR/INITIALISIERUNG()", "D_MOTOR/IDENT()", "D_EGS/INITIALISIERUNG()" }));
    const QString messages = log.messages().join('\n');
    QVERIFY2(log.contains("Expected 0x40: no usable group (D_CAS), not probed"),
             qPrintable(messages));
    QVERIFY(log.contains("Expected 0x60: no usable group (D_00FF), not probed"));
    // Address 29 has no row in the table, so the brackets that otherwise hold the group stay
    // empty.
    QVERIFY(log.contains("Expected 0x29: no usable group (), not probed"));
    QVERIFY(!log.contains("no usable group", log4cplus::INFO_LOG_LEVEL));
    // The count of 1 is the module at 56. Address 0x18 is shown once with its prefix, although the
    // configuration already wrote one.
    QVERIFY(log.contains("Thin answer (1 of at least 5): probing 2 expected address(es): "
                         "0x12=D_MOTOR 0x18=D_EGS"));
    QVERIFY(log.contains("Expected addresses: 1 of 2 answered"));

    // A new module goes to the end of the list, so @12 follows @56 despite its lower address.
    QCOMPARE(moduleKeys(modules), (QStringList{ "@56", "@12" }));
    const ModuleInfo& dme = modules.at(1);
    // A direct probeGroup call gives FullScan as source; a module found through an expected
    // address has to be marked Individual instead.
    QCOMPARE(dme.source, ModuleInfo::Individual);
    QCOMPARE(dme.status, ModuleInfo::Present);
    QCOMPARE(dme.grp, QStringLiteral("D_MOTOR"));
    QCOMPARE(dme.variant, QStringLiteral("MSD80"));
    QCOMPARE(h.found.size(), 1);
    QCOMPARE(h.found.first().key(), QStringLiteral("@12"));

    // Without a group file list any group of the table may be probed.
    ScanEngineHarness open;
    open.config.expectedAddresses = { "40" };
    open.engine.kwpAssignments = assignments({ { "40", "D_CAS" } });
    QList<ModuleInfo> none;
    open.engine.probeExpectedAddresses(none);
    QCOMPARE(open.runner.jobs(), QStringList{ "D_CAS/INITIALISIERUNG()" });
}

void TestModuleProbing::cancelledScanRunsNoJob_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::newRow("functional scan") << Operation::FunctionalScan;
    QTest::newRow("extra passes") << Operation::ExtraPasses;
    QTest::newRow("group probes") << Operation::ProbeGroups;
    QTest::newRow("extra modules") << Operation::ExtraModules;
    QTest::newRow("expected addresses") << Operation::ExpectedAddresses;
}

void TestModuleProbing::cancelledScanRunsNoJob()
{
    QFETCH(Operation, operation);
    ScanEngineHarness h;
    // Zero means that the scan counts as cancelled before the first job, whereas 1 in other tests
    // lets one job through.
    h.runner.cancelFromCall = 0;
    // Without a table the probe of expected addresses would stop for that reason alone, and the
    // row would show nothing about cancelling.
    h.engine.kwpAssignments = assignments({ { "12", "D_MOTOR" } });
    QList<ModuleInfo> modules;
    // There is no default case, so a compiler can warn when a new Operation is not handled.
    switch (operation) {
    case Operation::FunctionalScan:
        QVERIFY(h.engine.functionalScan({ "e60", "e89x" }, "ALL", 100).isEmpty());
        break;
    case Operation::ExtraPasses:
        h.engine.extraFunctionalPasses({ "e60" }, modules);
        break;
    case Operation::ProbeGroups:
        QVERIFY(h.engine.probeGroups({ "D_0012" }, "Full scan").isEmpty());
        break;
    case Operation::ExtraModules:
        // E90 has built-in extra probes and the list is empty, so only the cancel keeps jobs from
        // running here.
        h.engine.probeExtraModules("E90", modules);
        break;
    case Operation::ExpectedAddresses:
        h.engine.probeExpectedAddresses(modules);
        break;
    }
    QVERIFY(h.runner.calls.isEmpty());
    QVERIFY(modules.isEmpty());
    QVERIFY(h.found.isEmpty());
    // The engine keeps its own job count, which must not have counted a job that was held back.
    QCOMPARE(h.engine.jobCount, 0);
}

// Creates a QCoreApplication, so the test runs without a display. The moc file is included below
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestModuleProbing)
#include "tst_moduleprobing.moc"
