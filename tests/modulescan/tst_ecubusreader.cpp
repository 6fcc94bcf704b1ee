/*
 * Checks how bus lists read from a gateway are merged into one address-to-bus table, and how the
 * scan engine uses that table with the topology file to name modules and assign their buses. A
 * ScriptedJobRunner stands in for the vehicle: each test scripts its answers first, then runs the
 * reader or applyTopology() and compares the result, the recorded calls and the log. The job names
 * in the constants and in the topology JSON must agree, because answers are looked up by them.
 */
#include "modulescan/ecubusreader.h"
#include "modulescan/ecutopology.h"
#include "modulescan/modulescanengine.h"
#include "support/logcollector.h"
#include "support/scanengineharness.h"

#include <QJsonDocument>
#include <QTest>

using namespace testsupport;
using Call = ScriptedJobRunner::Call;
using BusTable = QHash<QString, QString>;

namespace {

const QString kFlexRay = QStringLiteral("STATUS_VCM_GET_ECU_LIST_FLEXRAY");
const QString kKCan = QStringLiteral("STATUS_VCM_GET_ECU_LIST_K_CAN");
const QString kBodyCan = QStringLiteral("STATUS_VCM_GET_ECU_LIST_BODY_CAN");

// Three bus lists on the gateway; names and buses for every UDS vehicle and for the F30.
constexpr char kTopology[] = R"({
    "busLists": { "sgbd": "zgw_01", "jobs": [
        { "job": "STATUS_VCM_GET_ECU_LIST_FLEXRAY", "bus": "FlexRay" },
        { "job": "STATUS_VCM_GET_ECU_LIST_K_CAN", "bus": "K-CAN" },
        { "job": "STATUS_VCM_GET_ECU_LIST_BODY_CAN", "bus": "Body-CAN" }
    ] },
    "layers": {
        "UDS": { "modules": { "12": { "name": "DME", "bus": "PT-CAN" },
                              "40": { "name": "BDC", "bus": "Body-CAN" } } },
        "F30": { "modules": { "60": "KOMBI" } }
    }
})";

// Qt turns malformed JSON into an empty object here, so a slip in kTopology shows up as a topology
// without jobs or modules, not as a parse error.
EcuTopology topology()
{
    return EcuTopology::fromJson(QJsonDocument::fromJson(kTopology).object());
}

// Builds a successful answer with one result set per address, numbered from 1. Addresses are
// passed on as written, so a caller can include a form such as "0x12".
JobOutcome busList(std::initializer_list<const char*> addresses)
{
    JobOutcome outcome = okOutcome();
    int set = 1;
    for (const char* address : addresses) {
        outcome.resultSets.insert(
            set++,
            resultSet({ { "STAT_SG_DIAG_ADRESSE", QString::fromLatin1(address) },
                        { "STAT_SG_NAME_TEXT", QStringLiteral("ECU ") + address } }));
    }
    return outcome;
}

// Label and bus are left for applyTopology() to fill in.
ModuleInfo moduleAt(const char* address, const char* variant, ModuleInfo::Status status)
{
    ModuleInfo m;
    m.address = QLatin1String(address);
    m.variant = QLatin1String(variant);
    m.source = ModuleInfo::Functional;
    m.setStatus(status);
    return m;
}

VehicleInfo vehicle(const char* series, VehicleFamily family)
{
    VehicleInfo v;
    v.series = QLatin1String(series);
    v.family = family;
    return v;
}

} // namespace

// Needed to carry these enums through the test data columns. The macro has to stand at global
// scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(VehicleFamily)
Q_DECLARE_METATYPE(ModuleInfo::Status)

class TestEcuBusReader : public QObject
{
    Q_OBJECT
private slots:
    void anAddressKeepsTheFirstBusThatListsIt();
    void aFailedBusListDoesNotStopTheOthers();
    void readsNothingWhenItMayNot_data();
    void readsNothingWhenItMayNot();
    void applyTopologyReadsTheBusListsOfAUdsVehicle();
    void applyTopologyWithoutBusLists_data();
    void applyTopologyWithoutBusLists();
    void applyTopologyWithoutModulesOnlyTakesTheVehicle();
};

void TestEcuBusReader::anAddressKeepsTheFirstBusThatListsIt()
{
    LogCollector log(QStringLiteral("modulescan"), log4cplus::DEBUG_LOG_LEVEL);
    const EcuTopology topo = topology();
    ScriptedJobRunner runner;
    // The 0x form must be normalised: address 12 appears with and without the prefix across the
    // lists and has to count as one.
    runner.answer("zgw_01", kFlexRay, busList({ "10", "0x12" }));
    runner.answer("zgw_01", kKCan, busList({ "12", "40" }));
    runner.answer("zgw_01", kBodyCan, busList({ "12", "40", "63" }));

    const BusTable table = EcuBusReader(&runner, &topo, 6000).read();
    // The lists are read in topology order and the first one wins: 12 stays on FlexRay though both
    // later lists repeat it, and 40 stays on K-CAN though Body-CAN repeats it.
    QCOMPARE(
        table,
        (BusTable{
            { "10", "FlexRay" }, { "12", "FlexRay" }, { "40", "K-CAN" }, { "63", "Body-CAN" } }));
    // Each job goes to the gateway once, without arguments, and with the timeout given to the
    // reader.
    QCOMPARE(runner.calls,
             (QList<Call>{ { "zgw_01", kFlexRay, "", 6000 },
                           { "zgw_01", kKCan, "", 6000 },
                           { "zgw_01", kBodyCan, "", 6000 } }));
    const QString messages = log.messages().join('\n');
    QVERIFY2(log.contains("Bus list FlexRay: 2 module(s): 10 12", log4cplus::INFO_LOG_LEVEL),
             qPrintable(messages));
    // The count covers only the addresses a list adds: K-CAN names 12 and 40, but 12 is already
    // taken, so one is reported.
    QVERIFY(log.contains("Bus list K-CAN: 1 module(s): 40", log4cplus::INFO_LOG_LEVEL));
    QVERIFY(log.contains("Bus list Body-CAN: 1 module(s): 63", log4cplus::INFO_LOG_LEVEL));
    QVERIFY(log.contains("Bus list K-CAN: also listed on an earlier bus, kept: 12=FlexRay"));
    QVERIFY(log.contains(
        "Bus list Body-CAN: also listed on an earlier bus, kept: 12=FlexRay 40=K-CAN"));
    // Repeats are logged below INFO, which is why this collector was opened at DEBUG level. A list
    // without repeats gets no such line at all.
    QVERIFY(!log.contains("also listed", log4cplus::INFO_LOG_LEVEL));
    QVERIFY(!log.contains("Bus list FlexRay: also listed"));
}

void TestEcuBusReader::aFailedBusListDoesNotStopTheOthers()
{
    LogCollector log(QStringLiteral("modulescan"), log4cplus::INFO_LOG_LEVEL);
    const EcuTopology topo = topology();
    ScriptedJobRunner runner;
    runner.answer("zgw_01", kFlexRay, failedOutcome("IFH-0009: NO RESPONSE FROM CONTROLUNIT"));
    runner.answer("zgw_01", kKCan, busList({ "12" }));
    runner.answer("zgw_01", kBodyCan, failedOutcome("Timeout", JobOutcome::TIMEOUT));

    const BusTable table = EcuBusReader(&runner, &topo, 300).read();
    // The failed first list leaves no trace, so 12 goes to K-CAN, the first list that did answer
    // with it.
    QCOMPARE(table, (BusTable{ { "12", "K-CAN" } }));
    QCOMPARE(runner.calls.size(), 3);
    // The warning names both bus and job and gives the error text; a timeout is reported in the
    // same form.
    QVERIFY2(log.contains("Bus list FlexRay (STATUS_VCM_GET_ECU_LIST_FLEXRAY): no answer "
                          "(IFH-0009: NO RESPONSE FROM CONTROLUNIT)"),
             qPrintable(log.messages().join('\n')));
    QVERIFY(
        log.contains("Bus list Body-CAN (STATUS_VCM_GET_ECU_LIST_BODY_CAN): no answer (Timeout)"));
}

void TestEcuBusReader::readsNothingWhenItMayNot_data()
{
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<int>("cancelFromCall");
    QTest::addColumn<QStringList>("jobs");
    // A cancelFromCall of -1 means no cancellation, 0 cancels before the first job, and 1 lets one
    // job through and then cancels.
    QTest::newRow("no gateway") << "" << -1 << QStringList{};
    QTest::newRow("cancelled") << "zgw_01" << 0 << QStringList{};
    QTest::newRow("cancelled after the first")
        << "zgw_01" << 1 << QStringList{ "zgw_01/STATUS_VCM_GET_ECU_LIST_FLEXRAY()" };
}

void TestEcuBusReader::readsNothingWhenItMayNot()
{
    QFETCH(QString, gateway);
    QFETCH(int, cancelFromCall);
    QFETCH(QStringList, jobs);
    EcuTopology topo = topology();
    // Only the gateway is replaced; the bus-list jobs stay in place, so an empty gateway name
    // alone has to prevent the calls.
    topo.gatewaySgbd = gateway;
    ScriptedJobRunner runner;
    runner.cancelFromCall = cancelFromCall;
    runner.answer("zgw_01", kFlexRay, busList({ "12" }));
    runner.answer("zgw_01", kKCan, busList({ "40" }));

    const BusTable table = EcuBusReader(&runner, &topo, 300).read();
    QCOMPARE(runner.jobs(), jobs);
    // Every scripted list holds one address, so the table has as many entries as jobs that ran.
    // What was read before the cancellation is kept.
    QCOMPARE(table.size(), jobs.size());
}

void TestEcuBusReader::applyTopologyReadsTheBusListsOfAUdsVehicle()
{
    LogCollector log(QStringLiteral("modulescan"), log4cplus::INFO_LOG_LEVEL);
    ScanEngineHarness h;
    h.engine.topology = topology();
    h.runner.answer("zgw_01", kFlexRay, busList({ "12" }));
    h.runner.answer("zgw_01", kKCan, busList({ "40", "60" }));
    // The mix is deliberate: 12 and 40 have a bus in both sources, 60 is absent from the car but
    // listed by the gateway, and 7A is known to neither.
    QList<ModuleInfo> modules{ moduleAt("12", "DME8", ModuleInfo::Present),
                               moduleAt("40", "BDC", ModuleInfo::Present),
                               moduleAt("60", "KOMBI", ModuleInfo::NotPresent),
                               moduleAt("7A", "XYZ", ModuleInfo::NotInSvt) };
    const VehicleInfo f30 = vehicle("F30", VehicleFamily::Uds);

    h.engine.applyTopology(f30, modules);
    QCOMPARE(h.engine.vehicle, f30);
    QCOMPARE(h.progress, (QList<ProgressStep>{ { "Reading bus lists (zgw_01)", 0, 0 } }));
    // The table also holds 60, whose module is not present: the gateway's list is taken as it
    // stands, whatever the scan found.
    QCOMPARE(h.engine.busByAddress,
             (BusTable{ { "12", "FlexRay" }, { "40", "K-CAN" }, { "60", "K-CAN" } }));
    QCOMPARE(h.runner.calls.first().timeoutMs, h.config.identTimeoutMs);
    // All three bus-list jobs count, including the Body-CAN one, for which no answer is scripted.
    QCOMPARE(h.engine.jobCount, 3);

    QStringList labels;
    for (const ModuleInfo& m : std::as_const(modules))
        labels << m.label + "@" + m.bus;
    // The gateway's bus outranks the file's; the file names the modules.
    QCOMPARE(labels, (QStringList{ "DME@FlexRay", "BDC@K-CAN", "KOMBI@K-CAN", "XYZ@" }));
    // Each module is reported once after it was updated, including 7A, which has no bus and keeps
    // its variant XYZ as label.
    QCOMPARE(h.found, modules);
    QVERIFY2(log.contains("Topology layers F30 > UDS: 3 of 4 module(s) with a bus (3 addresses "
                          "from the gateway's bus lists)"),
             qPrintable(log.messages().join('\n')));

    // A second pass changes nothing, so nothing is reported again.
    h.engine.applyTopology(f30, modules);
    QCOMPARE(h.found.size(), 4);
}

// Each row breaks one condition for asking the gateway: a UDS vehicle, at least one present
// module, no cancellation, and bus-list jobs in the topology.
void TestEcuBusReader::applyTopologyWithoutBusLists_data()
{
    QTest::addColumn<VehicleFamily>("family");
    QTest::addColumn<ModuleInfo::Status>("status");
    QTest::addColumn<int>("cancelFromCall");
    QTest::addColumn<bool>("withJobs");
    QTest::newRow("KWP2000 vehicle") << VehicleFamily::Kwp << ModuleInfo::Present << -1 << true;
    QTest::newRow("legacy vehicle") << VehicleFamily::Legacy << ModuleInfo::Present << -1 << true;
    QTest::newRow("no present module")
        << VehicleFamily::Uds << ModuleInfo::ExpectedNoAnswer << -1 << true;
    QTest::newRow("cancelled") << VehicleFamily::Uds << ModuleInfo::Present << 0 << true;
    QTest::newRow("no bus-list jobs") << VehicleFamily::Uds << ModuleInfo::Present << -1 << false;
}

void TestEcuBusReader::applyTopologyWithoutBusLists()
{
    QFETCH(VehicleFamily, family);
    QFETCH(ModuleInfo::Status, status);
    QFETCH(int, cancelFromCall);
    QFETCH(bool, withJobs);
    LogCollector log(QStringLiteral("modulescan"), log4cplus::INFO_LOG_LEVEL);
    ScanEngineHarness h;
    h.engine.topology = topology();
    if (!withJobs)
        h.engine.topology.busListJobs.clear();
    h.runner.cancelFromCall = cancelFromCall;
    // An answer is scripted although no job may run, so an unwanted read would show up both in the
    // calls and in busByAddress.
    h.runner.answer("zgw_01", kFlexRay, busList({ "60" }));
    QList<ModuleInfo> modules{ moduleAt("60", "KOMBI87", status), moduleAt("12", "MSD80", status) };

    h.engine.applyTopology(vehicle("F30", family), modules);
    QVERIFY(h.runner.calls.isEmpty());
    QVERIFY(h.progress.isEmpty());
    QVERIFY(h.engine.busByAddress.isEmpty());
    // The file still names every module.
    QCOMPARE(modules.at(0).label, QStringLiteral("KOMBI"));
    QCOMPARE(h.found.size(), 2);
    // The match starts after the layer names and the module count and pins only the zero addresses
    // from the gateway.
    QVERIFY2(log.contains("module(s) with a bus (0 addresses from the gateway's bus lists)"),
             qPrintable(log.messages().join('\n')));
}

void TestEcuBusReader::applyTopologyWithoutModulesOnlyTakesTheVehicle()
{
    LogCollector log(QStringLiteral("modulescan"), log4cplus::INFO_LOG_LEVEL);
    ScanEngineHarness h;
    h.engine.topology = topology();
    QList<ModuleInfo> modules;
    const VehicleInfo f30 = vehicle("F30", VehicleFamily::Uds);

    // With an empty module list the engine still takes over the vehicle, but it runs no job and
    // writes no topology summary.
    h.engine.applyTopology(f30, modules);
    QCOMPARE(h.engine.vehicle, f30);
    QVERIFY(h.runner.calls.isEmpty());
    QVERIFY(!log.contains("Topology layers"));
}

// Jobs are scripted and nothing is drawn, so an application object without GUI is enough.
QTEST_GUILESS_MAIN(TestEcuBusReader)
#include "tst_ecubusreader.moc"
