/*
 * Checks how an ECU topology is read from JSON and how a module's name, bus and grid cell are then
 * looked up. Most tests hand inline JSON to parse(), which goes through EcuTopology::fromJson();
 * the load tests write real files into a temporary folder first. Expected modules are built with
 * node(), and whole topologies are compared with the built-in defaults. The tests share only
 * constant fixtures, so they do not depend on each other's order.
 */
#include "modulescan/ecutopology.h"
#include "support/tempworkdir.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTemporaryDir>
#include <QTest>

using namespace testsupport;

namespace {

using Module = EcuTopology::Module;

// Expected busListJobs whenever the JSON has no "jobs" member. The pairs are job name and bus
// name, and the list comparison also fixes their order.
const QList<QPair<QString, QString>> kBuiltInJobs{
    { "STATUS_VCM_GET_ECU_LIST_FLEXRAY", "FlexRay" },
    { "STATUS_VCM_GET_ECU_LIST_K_CAN", "K-CAN" },
    { "STATUS_VCM_GET_ECU_LIST_BODY_CAN", "Body-CAN" },
    { "STATUS_VCM_GET_ECU_LIST_FA_CAN", "FA-CAN" },
    { "STATUS_VCM_GET_ECU_LIST_MOST", "MOST" },
    { "STATUS_VCM_GET_ECU_LIST_ETHERNET", "Ethernet" },
};

// Series layers that inherit, a generation layer and the layer of every vehicle.
constexpr char kLayeredFile[] = R"({
    "layers": {
        "e60": { "inherits": " e6x ", "modules": {
            "12": { "name": " DME " },
            "40": { "name": "CAS", "column": 2 },
            "60": "PDC"
        } },
        "E6X": { "inherits": "E60", "modules": {
            "12": { "name": "ignored", "bus": "PT-CAN" },
            "40": { "column": 5, "row": 1 }
        } },
        "KWP": { "modules": { "18": { "name": "EGS", "bus": "PT-CAN", "column": 3 } } },
        "*": { "modules": {
            "12": { "bus": "K-CAN", "column": 0, "row": 3 },
            "40": { "bus": "K-CAN", "column": 7, "row": 7 },
            "A0": { "name": "CCC", "bus": "MOST", "column": 4, "row": 2 }
        } }
    }
})";

// Builds an expected module. An empty name or bus means no layer supplied one, and -1 for column
// and row means the module has no cell.
Module node(const char* address, const char* name, const char* bus, int column, int row)
{
    return { QLatin1String(address), QLatin1String(name), QLatin1String(bus), column, row };
}

// Turns a fixture into a topology. A typo in a fixture would otherwise give an empty object, and
// the test would quietly compare against a topology read from nothing, so qFatal() stops the run
// instead.
EcuTopology parse(const char* json)
{
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(json, &error).object();
    if (error.error != QJsonParseError::NoError)
        qFatal("fixture does not parse: %s", qPrintable(error.errorString()));
    return EcuTopology::fromJson(object);
}

} // namespace

class TestEcuTopology : public QObject
{
    Q_OBJECT
private slots:
    void withoutAFileTheBuiltInDefaultsHold();
    void loadReportsWhatItCouldNotRead();
    void loadReadsARealFile();
    void layerChain_data();
    void layerChain();
    void lookupTakesEachFieldFromTheMostSpecificLayer();
    void busListsReplaceTheBuiltInJobs();
    void layerAndModuleMembers();
};

void TestEcuTopology::withoutAFileTheBuiltInDefaultsHold()
{
    QTemporaryDir dir;
    // Starts non-empty so that the comparison below proves load() clears the text; a missing file
    // does not count as an error.
    QString error = QStringLiteral("stale");
    const EcuTopology topology = EcuTopology::load(dir.filePath("ecu_topology.json"), &error);
    QCOMPARE(error, QString());
    QCOMPARE(topology, EcuTopology::builtInDefaults());
    QCOMPARE(topology.gatewaySgbd, QStringLiteral("zgw_01"));
    QCOMPARE(topology.busListJobs, kBuiltInJobs);
    QCOMPARE(topology.busOrder,
             (QStringList{ "PT-CAN", "FlexRay", "K-CAN", "Body-CAN", "FA-CAN", "MOST", "Ethernet",
                           "LIN" }));
    QVERIFY(topology.layers.isEmpty());
    QCOMPARE(topology.layerChain("E60", VehicleFamily::Uds), QStringList());
    // Even without layers the address is normalised: "0x12" comes back as "12", with the other
    // fields at their empty values.
    QCOMPARE(topology.lookup("E60", VehicleFamily::Uds, "0x12"), node("12", "", "", -1, -1));
    QCOMPARE(EcuTopology::load(dir.filePath("missing.json")), topology); // a null error is fine

    // Set up before defaultPath() is asked, because the expected path lies below this folder.
    TempWorkDir work;
    QCOMPARE(EcuTopology::defaultPath(), QDir(work.path()).filePath("config/ecu_topology.json"));
}

void TestEcuTopology::loadReportsWhatItCouldNotRead()
{
    TempWorkDir work;
    const EcuTopology defaults = EcuTopology::builtInDefaults();

    QString error = QStringLiteral("stale");
    // Valid JSON whose top level is an array: the defaults are returned without an error, and the
    // "busOrder" inside the array is not picked up.
    const QString array = work.writeFile("array.json", R"([{"busOrder": ["X"]}])");
    QCOMPARE(EcuTopology::load(array, &error), defaults);
    QCOMPARE(error, QString());

    // The object is never closed, so parsing fails and even the readable "busOrder" is dropped.
    // The expected message comes from Qt's own parser, which keeps the test free of Qt's exact
    // wording.
    const QByteArray broken = R"({"busOrder": ["X"],)";
    QJsonParseError parseError;
    QJsonDocument::fromJson(broken, &parseError);
    QCOMPARE(EcuTopology::load(work.writeFile("broken.json", broken), &error), defaults);
    QCOMPARE(error, parseError.errorString());

    // A folder where the file should be exists but cannot be read as one.
    QVERIFY(QDir(work.path()).mkdir("folder.json"));
    // The text still holds the parse error from above; without clearing it the last check would
    // pass even if load() wrote nothing.
    error.clear();
    QCOMPARE(EcuTopology::load(work.filePath("folder.json"), &error), defaults);
    QVERIFY(!error.isEmpty());
}

void TestEcuTopology::loadReadsARealFile()
{
    TempWorkDir work;
    QString error = QStringLiteral("stale");
    // The file begins with a UTF-8 byte order mark, which load() has to cope with. Its "busLists"
    // has no "jobs", so the gateway is replaced while the built-in jobs stay.
    const QString path = work.writeFile(
        "config/ecu_topology.json",
        QByteArray("\xEF\xBB\xBF") + R"({"busLists": {"sgbd": "zgw_02"}, "busOrder": ["K-CAN"],
            "layers": {"E90": {"modules": {"12": "DME"}}}})");
    const EcuTopology topology = EcuTopology::load(path, &error);
    QCOMPARE(error, QString());
    QCOMPARE(topology.gatewaySgbd, QStringLiteral("zgw_02"));
    QCOMPARE(topology.busOrder, QStringList{ "K-CAN" });
    QCOMPARE(topology.busListJobs, kBuiltInJobs);
    // The series is matched regardless of case, and a module given as a plain string is read as
    // its name.
    QCOMPARE(topology.lookup("e90", VehicleFamily::Kwp, "12").name, QStringLiteral("DME"));
}

// Chains run from the most specific layer to the most general: the series, what it inherits, the
// generation, then "*". In the fixture E60 and E6X inherit from each other, so the walk must stop
// at a layer it has already visited: E60, E6X, and not E60 again.
void TestEcuTopology::layerChain_data()
{
    QTest::addColumn<QString>("series");
    QTest::addColumn<VehicleFamily>("family");
    QTest::addColumn<QStringList>("chain");
    QTest::newRow("cycle ends the walk")
        << "E60" << VehicleFamily::Unknown << QStringList{ "E60", "E6X", "*" };
    QTest::newRow("series trimmed and upper-cased")
        << " e6x " << VehicleFamily::Kwp << QStringList{ "E6X", "E60", "KWP", "*" };
    // A layer the fixture lacks is left out of the chain rather than listed by name; F10 therefore
    // starts directly at KWP.
    QTest::newRow("series without a layer")
        << "F10" << VehicleFamily::Kwp << QStringList{ "KWP", "*" };
    QTest::newRow("generation without a layer")
        << "E60" << VehicleFamily::Uds << QStringList{ "E60", "E6X", "*" };
    QTest::newRow("no series") << "" << VehicleFamily::Unknown << QStringList{ "*" };
}

void TestEcuTopology::layerChain()
{
    QFETCH(QString, series);
    QFETCH(VehicleFamily, family);
    QFETCH(QStringList, chain);
    QCOMPARE(parse(kLayeredFile).layerChain(series, family), chain);
}

void TestEcuTopology::lookupTakesEachFieldFromTheMostSpecificLayer()
{
    const EcuTopology topology = parse(kLayeredFile);
    // Name from the series layer, bus from the one it inherits, the cell from "*".
    QCOMPARE(topology.lookup("E60", VehicleFamily::Kwp, "12"), node("12", "DME", "PT-CAN", 0, 3));
    // Half a cell in the series layer: the next layer's whole cell is taken.
    QCOMPARE(topology.lookup("E60", VehicleFamily::Kwp, "0x40"), node("40", "CAS", "K-CAN", 5, 1));
    // "60" is a plain string in one layer only, so it has a name but neither bus nor cell.
    QCOMPARE(topology.lookup("E60", VehicleFamily::Kwp, "60"), node("60", "PDC", "", -1, -1));
    // The KWP layer gives column 3 without a row, and no other layer knows "18". Half a cell is
    // never returned, so both values are -1.
    QCOMPARE(topology.lookup("E60", VehicleFamily::Kwp, "18"), node("18", "EGS", "PT-CAN", -1, -1));
    // The same address under Uds: the KWP layer is not in this chain, so its entry does not show
    // through.
    QCOMPARE(topology.lookup("E60", VehicleFamily::Uds, "18"), node("18", "", "", -1, -1));
    QCOMPARE(topology.lookup("F10", VehicleFamily::Unknown, "a0"), node("A0", "CCC", "MOST", 4, 2));
    // Hex 100 is 256 and does not fit in one byte. The address itself comes back empty, unlike a
    // valid address that no layer describes.
    QCOMPARE(topology.lookup("E60", VehicleFamily::Kwp, "100"), node("", "", "", -1, -1));
}

void TestEcuTopology::busListsReplaceTheBuiltInJobs()
{
    // A "jobs" member that is present replaces the built-in list even when it is empty or not an
    // array; only its absence keeps the defaults.
    QVERIFY(parse(R"({"busLists": {"jobs": []}})").busListJobs.isEmpty());
    QVERIFY(parse(R"({"busLists": {"jobs": "STATUS_X"}})").busListJobs.isEmpty());

    const EcuTopology sgbdOnly = parse(R"({"busLists": {"sgbd": "zgw_02"}})");
    QCOMPARE(sgbdOnly.busListJobs, kBuiltInJobs);
    QCOMPARE(sgbdOnly.gatewaySgbd, QStringLiteral("zgw_02"));
    // A gateway of the wrong type turns into an empty string, whereas a "busLists" that is not an
    // object at all leaves the defaults alone.
    QCOMPARE(parse(R"({"busLists": {"sgbd": 5}})").gatewaySgbd, QString());
    QCOMPARE(parse(R"({"busLists": []})"), EcuTopology::builtInDefaults());

    // An entry needs both a job and a bus, so only the first and the last survive. The bus text is
    // kept as written, leading blank included.
    const EcuTopology jobs = parse(R"({"busLists": {"jobs": [
        {"job": "STATUS_A", "bus": " K-CAN"},
        {"job": "STATUS_B"},
        {"job": "", "bus": "MOST"},
        "STATUS_C",
        {"job": "STATUS_D", "bus": "MOST"}
    ]}})");
    QCOMPARE(jobs.busListJobs,
             (QList<QPair<QString, QString>>{ { "STATUS_A", " K-CAN" }, { "STATUS_D", "MOST" } }));

    // Elements that are not strings stay in the list as empty strings, so the positions of the
    // others do not shift.
    QCOMPARE(parse(R"({"busOrder": ["A", 3, "B"]})").busOrder, (QStringList{ "A", "", "B" }));
    QVERIFY(parse(R"({"busOrder": "A"})").busOrder.isEmpty());
}

void TestEcuTopology::layerAndModuleMembers()
{
    // Keys starting with an underscore are skipped, but the test is made on the raw key: "
    // _spaced" begins with a blank, passes, and is then trimmed and upper-cased to "_SPACED". With
    // E90 and F10 that makes three layers.
    const EcuTopology layers = parse(R"({"layers": {
        "_comment": { "modules": { "12": "hidden" } },
        " _spaced": { "modules": { "12": "shown" } },
        "E90": { "modules": { "12": "upper" } },
        "e90": { "inherits": " e9x ", "modules": { "12": "lower" } },
        "F10": []
    }})");
    // Object members come in sorted key order: "e90" follows "E90" and replaces it.
    QCOMPARE(layers.layers.size(), 3);
    QCOMPARE(layers.layers.value("_SPACED").modules.value("12").name, QStringLiteral("shown"));
    QCOMPARE(layers.layers.value("E90").inherits, QStringLiteral("E9X"));
    QCOMPARE(layers.layers.value("E90").modules.value("12").name, QStringLiteral("lower"));
    // A layer that is not an object still gets its entry, with nothing in it.
    QCOMPARE(layers.layers.value("F10"), EcuTopology::Layer());

    // "0x1a" and "1A" are the same address, and the later key in sorted order wins, hence
    // "second". Keys that are too large, not hex or empty are dropped, which leaves 1A, 12, 13, 14
    // and 15.
    const QHash<QString, Module> modules = parse(R"({"layers": {"E90": {"modules": {
            "0x1a": { "name": "first" },
            "1A": { "name": "second" },
            "100": "too far",
            "zz": "not hex",
            "": "empty",
            "12": " DME ",
            "13": 42,
            "14": { "name": 7, "bus": " PT-CAN ", "column": 2.5, "row": 1e300 },
            "15": { "column": 3, "row": 4 }
        }}}})")
                                               .layers.value("E90")
                                               .modules;
    QCOMPARE(modules.size(), 5);
    QCOMPARE(modules.value("1A"), node("1A", "second", "", -1, -1));
    QCOMPARE(modules.value("12"), node("12", "DME", "", -1, -1));
    // A value that is neither string nor object keeps the module, known by its address alone.
    QCOMPARE(modules.value("13"), node("13", "", "", -1, -1));
    // The numeric name is ignored and the bus trimmed. Neither 2.5 nor 1e300 can be held as an
    // int, so the cell is -1, -1.
    QCOMPARE(modules.value("14"), node("14", "", "PT-CAN", -1, -1));
    QCOMPARE(modules.value("15"), node("15", "", "", 3, 4));

    // The leading zero is kept: addresses are two digits long.
    QCOMPARE(EcuTopology::moduleFromJson("0x05", QJsonValue(QStringLiteral(" RLS "))),
             node("05", "RLS", "", -1, -1));
}

QTEST_GUILESS_MAIN(TestEcuTopology)
#include "tst_ecutopology.moc"
