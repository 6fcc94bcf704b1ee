/*
 * Checks how the scan engine completes, labels, logs and counts modules, with ECU jobs answered by
 * a scripted runner. Apart from the construction test, the engine tests build a new
 * ScanEngineHarness, set the engine's fields, call its methods and compare the modules or what the
 * harness recorded. The two tests at the end run the scan phases by hand in a fixed order, because
 * the later phases take the module list that the earlier ones filled. The topology is the one
 * thing shared between tests: initTestCase() loads it from a temporary file.
 */
#include "modulescan/modulescanengine.h"
#include "support/scanengineharness.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace testsupport;

namespace {

// Names and buses for an E90 and for every KWP2000 vehicle.
constexpr char kTopologyFile[] = R"({
    "layers": {
        "E90": { "modules": { "12": { "name": "DME", "bus": "PT-CAN" } } },
        "KWP": { "modules": { "40": { "name": "CAS", "bus": "K-CAN" }, "60": "KOMBI" } }
    }
})";

// The defaults describe an ECU that answered a functional pass. An empty literal leaves that field
// empty, which the log line prints as "-" or "--".
ModuleInfo module(const char* address, const char* grp, const char* variant,
                  ModuleInfo::Status status = ModuleInfo::Present,
                  ModuleInfo::Source source = ModuleInfo::Functional)
{
    ModuleInfo m;
    m.address = QLatin1String(address);
    m.grp = QLatin1String(grp);
    m.variant = QLatin1String(variant);
    m.source = source;
    m.setStatus(status);
    return m;
}

} // namespace

// Qt Test runs initTestCase() first and then the other slots in the order declared here. A slot
// ending in _data supplies the rows for the slot of the same name.
class TestModuleScanEngine : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void constructionLeavesEverythingElseEmpty();
    void completeModuleCategory_data();
    void completeModuleCategory();
    void completeModuleDescription_data();
    void completeModuleDescription();
    void completeModuleLabelsFromTheTopology();
    void moduleLogLine_data();
    void moduleLogLine();
    void countPresentCountsPresentAndNotInSvt();
    void jobCountCountsEveryJobOfEveryClass();
    void unsetCallbacksAreSkipped();

private:
    QTemporaryDir m_dir;
    // Tests copy this into their engine and don't change it, so their order doesn't matter.
    EcuTopology m_topology;
};

// A check that fails here keeps Qt Test from running any of the test functions.
void TestModuleScanEngine::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QFile file(m_dir.filePath("ecu_topology.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(kTopologyFile) > 0);
    // Closing flushes the buffered text; load() opens the file by name and could otherwise read it
    // incomplete.
    file.close();
    QString error;
    m_topology = EcuTopology::load(file.fileName(), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Without this check, a topology that loaded empty would show up only later, as wrong labels.
    QVERIFY(m_topology.layers.contains("E90"));
}

// The engine keeps the pointers it is given, so the addresses are compared. Runner, config and
// groups are declared before the engine and therefore outlive it.
void TestModuleScanEngine::constructionLeavesEverythingElseEmpty()
{
    ScriptedJobRunner runner;
    const ModuleScanConfig config = ModuleScanConfig::builtInDefaults();
    const QStringList groups{ "D_0012" };
    const ModuleScanEngine engine(&runner, &config, &groups);
    QCOMPARE(engine.runner, &runner);
    QCOMPARE(engine.config, &config);
    QCOMPARE(engine.groupFiles, &groups);
    QVERIFY(engine.udsAssignments.isEmpty() && engine.kwpAssignments.isEmpty());
    QVERIFY(engine.topology.layers.isEmpty() && engine.topology.busListJobs.isEmpty());
    QCOMPARE(engine.vehicle, VehicleInfo());
    QVERIFY(engine.busByAddress.isEmpty());
    // The callbacks start unset, and the engine has to work in that state;
    // unsetCallbacksAreSkipped() runs a scan that way.
    QVERIFY(!engine.onProgress && !engine.onVehicleIdentified && !engine.onModuleFound
            && !engine.describeSgbd);
    QCOMPARE(engine.jobCount, 0);
    QCOMPARE(ModuleScanEngine::modeName(ModuleScanEngine::Quick), QStringLiteral("quick"));
    QCOMPARE(ModuleScanEngine::modeName(ModuleScanEngine::Full), QStringLiteral("full"));
}

void TestModuleScanEngine::completeModuleCategory_data()
{
    QTest::addColumn<QString>("grp");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("expected");
    // The group outranks the address: 12 alone would give "engine", as the next row shows.
    QTest::newRow("by group") << "D_EGS"
                              << "12"
                              << ""
                              << "transmission";
    QTest::newRow("by the address group") << ""
                                          << "12"
                                          << ""
                                          << "engine";
    // An address without a category of its own still gives "module"; "unknown" is left for a
    // module with neither group nor address.
    QTest::newRow("unlisted address") << ""
                                      << "3C"
                                      << ""
                                      << "module";
    QTest::newRow("neither") << ""
                             << ""
                             << ""
                             << "unknown";
    // A category that is already set stays, although D_EGS would give "transmission".
    QTest::newRow("already set") << "D_EGS"
                                 << ""
                                 << "custom"
                                 << "custom";
}

void TestModuleScanEngine::completeModuleCategory()
{
    QFETCH(QString, grp);
    QFETCH(QString, address);
    QFETCH(QString, category);
    QFETCH(QString, expected);
    ScanEngineHarness h;
    ModuleInfo m;
    m.grp = grp;
    m.address = address;
    m.category = category;
    h.engine.completeModule(m);
    QCOMPARE(m.category, expected);
}

void TestModuleScanEngine::completeModuleDescription_data()
{
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QString>("prg");
    QTest::addColumn<QString>("description");
    // The names the engine passed to the description callback, in order. An empty list means it
    // must not ask at all.
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QString>("expectedPrg");
    QTest::addColumn<QString>("expectedDescription");
    const QStringList msd{ "MSD80" };
    QTest::newRow("both empty") << "MSD80"
                                << ""
                                << "" << msd << "msd80.prg"
                                << "DME Siemens";
    // The question uses the variant even when the module already has a file name, and the answer
    // then fills only the description.
    QTest::newRow("file kept") << "MSD80"
                               << "own.prg"
                               << "" << msd << "own.prg"
                               << "DME Siemens";
    // A description alone doesn't save the question, because the file name is still missing; the
    // answer fills only that.
    QTest::newRow("description kept") << "MSD80"
                                      << ""
                                      << "Mine" << msd << "msd80.prg"
                                      << "Mine";
    // When nothing is found the file name stays empty, so the module doesn't point to a file that
    // isn't there.
    QTest::newRow("no description file") << "XYZ"
                                         << ""
                                         << "" << QStringList{ "XYZ" } << ""
                                         << "";
    QTest::newRow("no variant") << ""
                                << ""
                                << "" << QStringList{} << ""
                                << "";
}

void TestModuleScanEngine::completeModuleDescription()
{
    QFETCH(QString, variant);
    QFETCH(QString, prg);
    QFETCH(QString, description);
    QFETCH(QStringList, asked);
    QFETCH(QString, expectedPrg);
    QFETCH(QString, expectedDescription);
    ScanEngineHarness h;
    // The key is in lower case while the variants are in upper case. The expected file name
    // msd80.prg is in lower case too.
    h.descriptions.insert("msd80", "DME Siemens");
    ModuleInfo m;
    m.variant = variant;
    m.prg = prg;
    m.description = description;
    h.engine.completeModule(m);
    // Comparing the whole list also catches a second question for the same variant.
    QCOMPARE(h.described, asked);
    QCOMPARE(m.prg, expectedPrg);
    QCOMPARE(m.description, expectedDescription);
}

void TestModuleScanEngine::completeModuleLabelsFromTheTopology()
{
    ScanEngineHarness h;
    h.engine.topology = m_topology;
    h.engine.vehicle.series = "E90";
    // In the file, address 12 is only in the E90 layer and 40 only in the KWP layer. Series and
    // family therefore each have to select a layer for both modules below to get their names.
    h.engine.vehicle.family = VehicleFamily::Kwp;

    ModuleInfo dme = module("12", "D_MOTOR", "MSD80");
    QVERIFY(h.engine.completeModule(dme));
    QCOMPARE(dme.label, QStringLiteral("DME"));
    QCOMPARE(dme.bus, QStringLiteral("PT-CAN"));
    // The result tells whether the call changed the module, and a second call finds nothing left
    // to change.
    QVERIFY(!h.engine.completeModule(dme));

    // The generation's layer names it; the gateway's bus list outranks the file's bus.
    ModuleInfo cas = module("40", "", "CAS3");
    // The file gives K-CAN for 40, so Body-CAN can only come from this entry.
    h.engine.busByAddress.insert("40", "Body-CAN");
    QVERIFY(h.engine.completeModule(cas));
    QCOMPARE(cas.label, QStringLiteral("CAS"));
    QCOMPARE(cas.bus, QStringLiteral("Body-CAN"));

    // Not in the file: the fallback label and no bus.
    ModuleInfo other = module("", "D_SZL", "SZL_87");
    QVERIFY(h.engine.completeModule(other));
    // The fallback is the group without its prefix: D_SZL gives SZL, and further down D_MOTOR
    // gives MOTOR.
    QCOMPARE(other.label, QStringLiteral("SZL"));
    QVERIFY(other.bus.isEmpty());

    // Another vehicle sees the same address through other layers.
    h.engine.vehicle.series = "F30";
    // The file has only the layers E90 and KWP, so address 12 is now unlisted.
    h.engine.vehicle.family = VehicleFamily::Uds;
    // The module still carries DME and PT-CAN from the first call. Unlike a category or
    // description that is already set, label and bus are replaced, and the bus is even cleared, so
    // a corrected vehicle leaves no old names behind.
    QVERIFY(h.engine.completeModule(dme));
    QCOMPARE(dme.label, QStringLiteral("MOTOR"));
    QVERIFY(dme.bus.isEmpty());
}

// A line always has address, group, variant, status and source, with dashes for empty text. Part
// number, error and description follow in that order, each only when it is set.
void TestModuleScanEngine::moduleLogLine_data()
{
    QTest::addColumn<ModuleInfo>("module");
    QTest::addColumn<QString>("line");

    ModuleInfo dme = module("12", "D_MOTOR", "MSD80");
    dme.partNumber = "123";
    QTest::newRow("functional") << dme << "0x12 D_MOTOR MSD80 present (functional) part 123";

    // Also pins the defaults of a new module: notPresent and fullScan.
    ModuleInfo bare;
    QTest::newRow("empty") << bare << "-- - - notPresent (fullScan)";

    ModuleInfo failed = module("", "D_EGS", "", ModuleInfo::NotPresent, ModuleInfo::FullScan);
    failed.error = "IFH-0009: NO RESPONSE";
    failed.description = "Getriebe";
    QTest::newRow("error and description")
        << failed << "-- D_EGS - notPresent (fullScan) error: IFH-0009: NO RESPONSE - Getriebe";

    ModuleInfo silent = module("60", "", "", ModuleInfo::ExpectedNoAnswer, ModuleInfo::Expected);
    silent.description = "KOMBI";
    QTest::newRow("expected") << silent << "0x60 - - expectedNoAnswer (expected) - KOMBI";

    ModuleInfo extra
        = module("45", "D_RLS", "RLS_87", ModuleInfo::NotInSvt, ModuleInfo::Individual);
    QTest::newRow("individual") << extra << "0x45 D_RLS RLS_87 notInSvt (individual)";
}

void TestModuleScanEngine::moduleLogLine()
{
    QFETCH(ModuleInfo, module);
    QFETCH(QString, line);
    // The leading :: is needed, because inside this class the plain name finds the test slot and
    // not the function under test.
    QCOMPARE(::moduleLogLine(module), line);
}

void TestModuleScanEngine::countPresentCountsPresentAndNotInSvt()
{
    // Present and NotInSvt both mean that the ECU answered, so 10, 12 and the D_EGS module without
    // an address make 3. The silent 40 and 60 don't count.
    const QList<ModuleInfo> modules{
        module("10", "", "", ModuleInfo::Present),
        module("12", "", "", ModuleInfo::NotInSvt),
        module("40", "", "", ModuleInfo::ExpectedNoAnswer),
        module("60", "", "", ModuleInfo::NotPresent),
        module("", "D_EGS", "", ModuleInfo::Present),
    };
    QCOMPARE(countPresent(modules), 3);
    QCOMPARE(countPresent({}), 0);
}

// Compares the engine's own count with the calls the runner recorded, after each kind of job has
// had its turn. A phase that bypassed the count would make the two differ.
void TestModuleScanEngine::jobCountCountsEveryJobOfEveryClass()
{
    ScanEngineHarness h;
    h.engine.topology = EcuTopology::builtInDefaults();
    h.engine.kwpAssignments = { { "12", "", "D_MOTOR", "", "" } };
    h.runner.answer("f01", "IDENT_FUNKTIONAL", ecuListOutcome({ { "40", "BDC" } }), "ALL");
    h.runner.answer("D_0060", "INITIALISIERUNG", variantOutcome("KOMBI87"));

    QList<ModuleInfo> modules = h.engine.functionalScan({ "f01", "f01bn2k" }, "ALL", 100);
    h.engine.extraFunctionalPasses({ "f01" }, modules);
    h.engine.readExpectedList();
    modules << h.engine.probeGroups({ "D_0060", "D_0072" }, "Full scan");
    h.engine.probeExtraModules("E90", modules);
    h.engine.probeExpectedAddresses(modules);
    // Taken before applyTopology(), so that the bus list jobs can be counted apart from the rest.
    const int beforeBusLists = static_cast<int>(h.runner.calls.size());
    QCOMPARE(h.engine.jobCount, beforeBusLists);

    VehicleInfo f30;
    f30.series = "F30";
    f30.family = VehicleFamily::Uds;
    h.engine.applyTopology(f30, modules);
    // The bus reader's jobs go through the engine's count as well.
    QCOMPARE(h.runner.calls.size(), beforeBusLists + 6);
    QCOMPARE(h.engine.jobCount, h.runner.calls.size());
}

void TestModuleScanEngine::unsetCallbacksAreSkipped()
{
    ScanEngineHarness h;
    h.unsetCallbacks();
    h.engine.topology = EcuTopology::builtInDefaults();
    h.engine.kwpAssignments = { { "12", "", "D_MOTOR", "", "" } };
    // The last argument is the job argument. "ALL" answers functionalScan() with 40, and the empty
    // one on the next line answers a further pass with 60.
    h.runner.answer("e60", "IDENT_FUNKTIONAL", ecuListOutcome({ { "40", "CAS3" } }), "ALL");
    h.runner.answer("e60", "IDENT_FUNKTIONAL", ecuListOutcome({ { "60", "KOMBI87" } }), "");
    h.runner.answer("D_MOTOR", "INITIALISIERUNG", variantOutcome("MSD80"));
    h.runner.answer("RLS_87", "IDENT", okOutcome());
    // The gateway lists only 40, which the functional scan has already found, so the expected list
    // adds no second entry for it.
    h.runner.answer("zgw_01", "STATUS_VCM_GET_ECU_LIST_ALL",
                    okOutcome({ resultSet({ { "STAT_SG_DIAG_ADRESSE", "40" } }) }));

    QList<ModuleInfo> modules = h.engine.functionalScan({ "e60" }, "ALL", 100);
    h.engine.extraFunctionalPasses({ "e60" }, modules);
    QCOMPARE(h.engine.readExpectedList().size(), 1);
    modules << h.engine.probeGroups({ "D_0072" }, "Full scan");
    h.engine.probeExtraModules("E90", modules);
    h.engine.probeExpectedAddresses(modules);
    VehicleInfo vehicle;
    vehicle.family = VehicleFamily::Uds;
    h.engine.applyTopology(vehicle, modules);

    QStringList keys;
    // as_const keeps the loop from detaching the list.
    for (const ModuleInfo& m : std::as_const(modules))
        keys << m.key() + (m.present ? "+" : "-");
    // The order follows the phases: 40 from the functional scan, 60 from the further pass, 72 from
    // the group that didn't answer, 45 from the extra modules and 12 from the assignment to
    // D_MOTOR.
    QCOMPARE(keys, (QStringList{ "@40+", "@60+", "@72-", "@45+", "@12+" }));
    // The harness fills these lists through the callbacks, so empty lists show that they really
    // were unset during the scan.
    QVERIFY(h.found.isEmpty() && h.progress.isEmpty() && h.described.isEmpty());
}

// No GUI is needed, only a core application. The .moc include below is required because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestModuleScanEngine)
#include "tst_modulescanengine.moc"
