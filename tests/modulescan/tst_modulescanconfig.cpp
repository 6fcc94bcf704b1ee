/*
 * Checks the scan configuration and the helpers for group names. Loading starts from the built-in
 * defaults and lays the members of a JSON file over them; a file that is absent or unusable leaves
 * the defaults as they are. The tests compare whole configurations, so a member that changes
 * unexpectedly fails a row even if the row does not mention it. The lookups for series and groups
 * run on the built-in tables, and changing those tables can therefore change the results expected
 * here. Files are written only to a temporary working folder.
 */
#include "modulescan/groupnames.h"
#include "modulescan/modulescanconfig.h"
#include "support/tempworkdir.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTest>

using namespace testsupport;

namespace {

// Turns the built-in defaults into what a row expects.
using ConfigEdit = void (*)(ModuleScanConfig&);

} // namespace

// Allows the function pointer to be a test data column. The rows wrap their lambdas in
// ConfigEdit(...) because operator<< takes the type from its argument, and a bare lambda would not
// match the column. Only lambdas without captures convert this way.
Q_DECLARE_METATYPE(ConfigEdit)

class TestModuleScanConfig : public QObject
{
    Q_OBJECT
private slots:
    void builtInDefaultsHoldEveryTable();
    void loadFallsBackToDefaults();
    void loadAppliesTheFile();
    void memberRules_data();
    void memberRules();

    void familyForSeries_data();
    void familyForSeries();
    void categoryForGroup_data();
    void categoryForGroup();
    void classifiesAndConvertsGroupNames_data();
    void classifiesAndConvertsGroupNames();
    void normalizesAndFindsNames();
    void listsGroupFilesOfAFolder();
};

void TestModuleScanConfig::builtInDefaultsHoldEveryTable()
{
    // A default-constructed configuration already holds the numbers but none of the tables; those
    // come from builtInDefaults().
    const ModuleScanConfig bare;
    QVERIFY(bare.categories.isEmpty() && bare.vinSources.isEmpty() && bare.probeJob.isEmpty());
    QCOMPARE(bare.repeatPasses, 2);
    QCOMPARE(bare.expectedProbeMax, 12);
    QCOMPARE(bare.extraProbeTimeoutMs, 5000);

    const ModuleScanConfig config = ModuleScanConfig::builtInDefaults();
    // The table size is fixed here and again in loadAppliesTheFile, so an added category means
    // changing both.
    QCOMPARE(config.categories.size(), 91);
    const std::pair<const char*, const char*> categories[]
        = { { "D_MOTOR", "engine" },     { "D_0065", "engine" }, { "D_006C", "transmission" },
            { "D_00AC", "chassis" },     { "D_00CE", "safety" }, { "D_000D", "instrument" },
            { "D_0044", "immobilizer" }, { "D_00E8", "body" },   { "G_ZGW", "gateway" },
            { "D_0069", "steering" },    { "D_005B", "hvac" },   { "D_00F0", "infotainment" },
            { "D_0060", "parking" },     { "D_0070", "tire" },   { "D_00F5", "lighting" },
            { "D_0086", "trailer" } };
    // value() gives an empty text for a missing key, so a group lost from the table fails here as
    // a wrong category.
    for (const auto& [group, category] : categories)
        QCOMPARE(config.categories.value(group), QString::fromLatin1(category));

    QCOMPARE(config.extraProbes.size(), 24);
    // The same probe is expected for E64 and E93, so it is written once and reused below.
    const ExtraProbe msd80{ "12", "MSD80N43", "D_MOTOR", "DME/DDE" };
    QCOMPARE(config.extraProbes.value("E64"), QList<ExtraProbe>{ msd80 });
    QCOMPARE(config.extraProbes.value("E93"),
             (QList<ExtraProbe>{ msd80, { "45", "RLS_87", "D_RLS", "RLS" } }));
    QCOMPARE(config.extraProbes.value("RR3"),
             QList<ExtraProbe>({ { "50", "SINE_65", "D_SINE", "SINE" } }));
    const QList<ExtraProbe> e72 = config.extraProbes.value("E72");
    QCOMPARE(e72.size(), 8);
    QCOMPARE(e72.first(), (ExtraProbe{ "12", "MSD85", "D_MOTOR", "DME/DDE" }));
    // The group of an extra probe may be empty, as in this entry, which has only an address, an
    // SGBD and a short name.
    QCOMPARE(e72.at(4), (ExtraProbe{ "96", "MCPA72", "", "MCPA" }));
    QCOMPARE(e72.last(), (ExtraProbe{ "9A", "BPCM72", "D_BPCM", "BPCM" }));
    QCOMPARE(config.extraProbes.value("E71"), config.extraProbes.value("E70"));

    // The order of the sources matters to these checks, which pin the first entry, the family of
    // the second and the last entry.
    QCOMPARE(config.vinSources.size(), 4);
    QCOMPARE(
        config.vinSources.first(),
        (VinSource{ "d_cas", "STATUS_FAHRGESTELLNUMMER", "", "FGNUMMER", VehicleFamily::Kwp }));
    QCOMPARE(config.vinSources.at(1).family, VehicleFamily::Uds);
    QCOMPARE(config.vinSources.last(),
             (VinSource{ "d_0080", "AIF_FG_NR_LESEN", "", "AIF_FG_NR", VehicleFamily::Legacy }));
    QCOMPARE(
        config.zcsSources,
        (QList<ZcsSource>{ { "d_0044", "ZCS_LESEN", "GM" }, { "d_0080", "ZCS_LESEN", "GM" } }));

    QCOMPARE(config.seriesFunctionalSgbds.size(), 10);
    QCOMPARE(config.seriesFunctionalSgbds.value("E89"), QStringList{ "e89x" });
    // One empty argument is not the same as an empty list: it stands for one functional pass with
    // the argument "", while an empty list means no such pass.
    QCOMPARE(config.functionalAltArguments, QStringList{ QString() });
    QCOMPARE(config.sgbdAlternatives.value("zgw_01"), QStringList{ "g_zgw" });
    QCOMPARE(config.expectedAddresses.size(), 9);
    QCOMPARE(config.legacySeries.size(), 16);
    QCOMPARE(config.udsSeriesPrefixes.last(), QStringLiteral("RR6"));
    QCOMPARE(config.engineAddress, QStringLiteral("12"));
    QCOMPARE(config.casResult, QStringLiteral("STAT_FAHRZEUGAUFTRAG_KOMPLETT_WERT"));
    // Groups per series have no defaults, so they exist only when a file supplies them.
    QVERIFY(config.seriesGroups.isEmpty());
}

void TestModuleScanConfig::loadFallsBackToDefaults()
{
    TempWorkDir dir;
    const ModuleScanConfig defaults = ModuleScanConfig::builtInDefaults();
    // The default path is relative to the working folder, which TempWorkDir has switched to its
    // own folder.
    QCOMPARE(ModuleScanConfig::defaultPath(), QDir(dir.path()).filePath("config/modulescan.json"));

    // The text is filled beforehand to show that a load without an error clears it and does not
    // merely leave it alone.
    QString error = QStringLiteral("stale");
    // Nothing has been written yet, so this is the case of a missing file, which gives the
    // defaults and is not an error.
    QCOMPARE(ModuleScanConfig::load(ModuleScanConfig::defaultPath(), &error), defaults);
    QVERIFY(error.isEmpty());
    // The error argument is optional, so a caller may leave it out.
    QCOMPARE(ModuleScanConfig::load(ModuleScanConfig::defaultPath()), defaults);

    // An empty object and a root that is an array are both valid JSON. Neither has members to
    // apply, and neither counts as an error.
    for (const QByteArray& content : { QByteArray("{}"), QByteArray("[]") }) {
        error = QStringLiteral("stale");
        QCOMPARE(ModuleScanConfig::load(dir.writeFile("config/modulescan.json", content), &error),
                 defaults);
        QVERIFY(error.isEmpty());
    }

    // The text breaks off after a complete member. Its repeatPasses of 0 must not be taken over,
    // because a file that does not parse is dropped as a whole.
    const QByteArray broken = R"({"functional": {"repeatPasses": 0,)";
    QJsonParseError parseError;
    // Parsing the same bytes here supplies the expected message, so the test does not depend on
    // the wording of the Qt version in use.
    QJsonDocument::fromJson(broken, &parseError);
    QCOMPARE(ModuleScanConfig::load(dir.writeFile("config/modulescan.json", broken), &error),
             defaults);
    QCOMPARE(error, parseError.errorString());

    // A folder in place of the file cannot be opened: the file's error, not the parser's.
    const QString folder = dir.filePath("config/folder.json");
    QVERIFY(QDir().mkpath(folder));
    // Opening the folder directly yields the message the platform gives, and load() has to pass on
    // the same one.
    QFile probe(folder);
    QVERIFY(!probe.open(QIODevice::ReadOnly));
    QCOMPARE(ModuleScanConfig::load(folder, &error), defaults);
    // Rules out that the comparison below succeeds with two empty texts.
    QVERIFY(!error.isEmpty());
    QCOMPARE(error, probe.errorString());
}

void TestModuleScanConfig::loadAppliesTheFile()
{
    TempWorkDir dir;
    // Sets one member in each of two sections. The 91 categories checked at the end show that
    // sections not mentioned keep their defaults.
    const QString path = dir.writeFile("config/modulescan.json",
                                       R"({"probe": {"job": "DIAGNOSE_KEEP_ALIVE"},
                                           "timeoutsMs": {"ident": 1500}})");
    QString error = QStringLiteral("stale");
    const ModuleScanConfig config = ModuleScanConfig::load(path, &error);
    QVERIFY(error.isEmpty());
    QCOMPARE(config.probeJob, QStringLiteral("DIAGNOSE_KEEP_ALIVE"));
    QCOMPARE(config.identTimeoutMs, 1500);
    QCOMPARE(config.categories.size(), 91);
}

void TestModuleScanConfig::memberRules_data()
{
    QTest::addColumn<QByteArray>("json");
    // The column holds a function that edits the defaults, which keeps a row down to the members
    // it changes.
    QTest::addColumn<ConfigEdit>("expect");

    // Each row gives the file and how the defaults change; nothing else may change.
    QTest::newRow("category added over default")
        << QByteArray(R"({"categories": {"d_motor": "powertrain"}})")
        << ConfigEdit([](ModuleScanConfig& c) { c.categories["D_MOTOR"] = "powertrain"; });
    // A value that is not a text is stored as an empty category and not skipped, so D_EGS loses
    // its default. The group names are upper-cased on the way in.
    QTest::newRow("category not a text")
        << QByteArray(R"({"categories": {"d_egs": 5, "x_new": "body"}})")
        << ConfigEdit([](ModuleScanConfig& c) {
               c.categories["D_EGS"] = "";
               c.categories["X_NEW"] = "body";
           });
    // Counts have a lower bound of 0, so -3 becomes 0 and does not fall back to the default.
    QTest::newRow("negative count raised")
        << QByteArray(R"({"functional": {"repeatPasses": -3}})")
        << ConfigEdit([](ModuleScanConfig& c) { c.repeatPasses = 0; });
    // The number has to be a JSON number; "4" as a text leaves the default in place.
    QTest::newRow("count as text ignored") << QByteArray(R"({"functional": {"repeatPasses": "4"}})")
                                           << ConfigEdit([](ModuleScanConfig&) {});
    // Zero is a valid count and must not be mistaken for a missing value.
    QTest::newRow("zero count") << QByteArray(R"({"functional": {"minModules": 0}})")
                                << ConfigEdit([](ModuleScanConfig& c) { c.minModules = 0; });
    // 3.9 loses its fraction and becomes 3. 1e12 does not fit an int, so minModules keeps its
    // default.
    QTest::newRow("fraction cut, huge refused")
        << QByteArray(R"({"functional": {"expectedProbeMax": 3.9, "minModules": 1e12}})")
        << ConfigEdit([](ModuleScanConfig& c) { c.expectedProbeMax = 3; });
    // Unlike counts, time-outs are not raised to 0: -1 and 0 are taken as given. 1e300 does not
    // fit an int, so that time-out keeps its default.
    QTest::newRow("time-outs unbounded")
        << QByteArray(R"({"timeoutsMs": {"probe": -1, "functional": 0, "extraProbe": 1e300}})")
        << ConfigEdit([](ModuleScanConfig& c) {
               c.probeTimeoutMs = -1;
               c.functionalTimeoutMs = 0;
           });
    // A single text is not read as a list with one element.
    QTest::newRow("list as text ignored")
        << QByteArray(R"({"functional": {"kwp": "e60x"}})") << ConfigEdit([](ModuleScanConfig&) {});
    // An empty array is a real value and clears the list, in contrast to a value of the wrong
    // type. Inside an array a wrong element becomes an empty text and keeps its place.
    QTest::newRow("empty list empties")
        << QByteArray(R"({"functional": {"kwp": [], "uds": ["f020", 7]}})")
        << ConfigEdit([](ModuleScanConfig& c) {
               c.functionalKwpSgbds.clear();
               c.functionalUdsSgbds = QStringList{ "f020", "" };
           });
    // An array, a text or null in place of a section is treated as if the section were absent.
    QTest::newRow("section not an object")
        << QByteArray(R"({"functional": [1], "probe": "x", "timeoutsMs": null})")
        << ConfigEdit([](ModuleScanConfig&) {});
    // The fixed member names have to match exactly, although group and series names used as keys
    // are converted to one case.
    QTest::newRow("member names are case-sensitive")
        << QByteArray(R"({"Functional": {"minModules": 0}, "probe": {"Job": "X"}})")
        << ConfigEdit([](ModuleScanConfig&) {});
    // An empty list switches off the probes of this series only. The key E60 stays in the map, and
    // other series keep their probes.
    QTest::newRow("extra probes of one series")
        << QByteArray(R"({"extraProbes": {"e60": []}})")
        << ConfigEdit([](ModuleScanConfig& c) { c.extraProbes["E60"].clear(); });
    // Four of the five elements are dropped: zz is no address, 13 has no SGBD, 18 is a number and
    // not a text, and "oops" is no object. What remains replaces the eight default probes of E72.
    // The text given for f30 leaves an empty list under F30.
    QTest::newRow("extra probe read and dropped")
        << QByteArray(R"({"extraProbes": {"e72": [{"address": "zz", "sgbd": "X"},
                          {"address": "0x12", "sgbd": " MSD80 "}, {"address": "13"},
                          {"address": 18, "sgbd": "Y"}, "oops"], "f30": "none"}})")
        << ConfigEdit([](ModuleScanConfig& c) {
               c.extraProbes["E72"] = { { "12", "MSD80", "", "" } };
               c.extraProbes["F30"] = {};
           });
    // These keys become lower case, unlike the series keys. The text "y" is no list, so d_x is
    // entered with no alternatives.
    QTest::newRow("alternatives key trimmed and lower-cased")
        << QByteArray(R"({"sgbdAlternatives": {" ZGW_01 ": ["zgw_02"], "D_X": "y"}})")
        << ConfigEdit([](ModuleScanConfig& c) {
               c.sgbdAlternatives["zgw_01"] = QStringList{ "zgw_02" };
               c.sgbdAlternatives["d_x"] = {};
           });
    // Only the keys are upper-cased; the SGBD names in the lists stay as written. Series that the
    // file does not mention keep their entries.
    QTest::newRow("series maps upper-cased")
        << QByteArray(R"({"functional": {"seriesSgbds": {"e90": ["e90x"], "f10": []}},
                          "seriesGroups": {"e46": ["D_0012", "D_0044"]}})")
        << ConfigEdit([](ModuleScanConfig& c) {
               c.seriesFunctionalSgbds["E90"] = QStringList{ "e90x" };
               c.seriesFunctionalSgbds["F10"] = {};
               c.seriesGroups["E46"] = QStringList{ "D_0012", "D_0044" };
           });
    // An object in place of the array is ignored, whereas the empty array in the next row clears
    // the list.
    QTest::newRow("VIN sources not an array")
        << QByteArray(R"({"vinSources": {}})") << ConfigEdit([](ModuleScanConfig&) {});
    QTest::newRow("VIN sources emptied")
        << QByteArray(R"({"vinSources": []})")
        << ConfigEdit([](ModuleScanConfig& c) { c.vinSources.clear(); });
    // The file's list replaces the defaults completely. The 5 becomes an empty source and is not
    // dropped as an extra probe would be. The family is read without regard to case or surrounding
    // blanks.
    QTest::newRow("VIN sources keep empty elements")
        << QByteArray(R"({"vinSources": [{"sgbd": "d_cas", "job": "J", "args": "1",
                          "result": "R", "family": " UDS "}, 5]})")
        << ConfigEdit([](ModuleScanConfig& c) {
               c.vinSources = { { "d_cas", "J", "1", "R", VehicleFamily::Uds }, {} };
           });
    // A missing result becomes GM, and so does one that is not a text. SGBD and job have no such
    // default and stay empty.
    QTest::newRow("coding-key source result defaults")
        << QByteArray(R"({"zcsSources": [{"sgbd": "a", "job": "b"}, {"result": 1}]})")
        << ConfigEdit([](ModuleScanConfig& c) {
               c.zcsSources = { { "a", "b", "GM" }, { "", "", "GM" } };
           });
    QTest::newRow("engine address normalised")
        << QByteArray(R"({"engineAddress": "0x1a"})")
        << ConfigEdit([](ModuleScanConfig& c) { c.engineAddress = "1A"; });
    // 300 is a text but has more than the two hexadecimal digits an address can have, so the
    // address is cleared. A number in the next row is ignored instead, and the default stays.
    QTest::newRow("engine address unusable")
        << QByteArray(R"({"engineAddress": "300"})")
        << ConfigEdit([](ModuleScanConfig& c) { c.engineAddress.clear(); });
    QTest::newRow("engine address not a text")
        << QByteArray(R"({"engineAddress": 18})") << ConfigEdit([](ModuleScanConfig&) {});
    // The text "false" does not change the flag, while the valid member beside it is still
    // applied.
    QTest::newRow("flag only from a boolean")
        << QByteArray(R"({"probe": {"identifyFoundModules": "false", "identJob": "IDENT_2"}})")
        << ConfigEdit([](ModuleScanConfig& c) { c.identJob = "IDENT_2"; });
    QTest::newRow("flag") << QByteArray(R"({"probe": {"identifyFoundModules": false}})")
                          << ConfigEdit(
                                 [](ModuleScanConfig& c) { c.identifyFoundModules = false; });
    // An empty text is taken over and clears kwpTable, but the number given for udsTable is
    // ignored. Lists are replaced and not extended, so E21 is the only legacy series left.
    QTest::newRow("texts of every section")
        << QByteArray(R"({"expectedList": {"sgbd": "zgw_02", "job": "J1"},
                          "assignmentTable": {"kwpTable": "", "udsTable": 4},
                          "fzgident": {"gmCodeJob": "G"},
                          "vehicleOrder": {"casSgbd": "d_cas", "skipInterfaces": ["OBD", "ENET"]},
                          "series": {"legacy": ["E21"]}, "skipGroups": []})")
        << ConfigEdit([](ModuleScanConfig& c) {
               c.expectedListSgbd = "zgw_02";
               c.expectedListJob = "J1";
               c.assignmentKwpTable.clear();
               c.gmCodeJob = "G";
               c.casSgbd = "d_cas";
               c.skipInterfaces = QStringList{ "OBD", "ENET" };
               c.legacySeries = QStringList{ "E21" };
               c.skipGroups.clear();
           });
}

void TestModuleScanConfig::memberRules()
{
    QFETCH(QByteArray, json);
    QFETCH(ConfigEdit, expect);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // A typing error in a row's JSON would give an empty document and thus plain defaults, and the
    // rows that expect no change would then pass without testing anything.
    QCOMPARE(error.error, QJsonParseError::NoError);

    // Starting from the defaults and editing them means that changed defaults do not have to be
    // repeated in the rows.
    ModuleScanConfig expected = ModuleScanConfig::builtInDefaults();
    expect(expected);
    QVERIFY(ModuleScanConfig::fromJson(document.object()) == expected);
}

void TestModuleScanConfig::familyForSeries_data()
{
    QTest::addColumn<QString>("series");
    QTest::addColumn<VehicleFamily>("family");
    // An empty series and one made of dashes both mean that no series is known, also with blanks
    // around them.
    QTest::newRow("empty") << "" << VehicleFamily::Unknown;
    QTest::newRow("dash") << "-" << VehicleFamily::Unknown;
    QTest::newRow("two dashes") << " -- " << VehicleFamily::Unknown;
    QTest::newRow("e46 with blanks") << " e46 " << VehicleFamily::Legacy;
    QTest::newRow("R53") << "R53" << VehicleFamily::Legacy;
    // RR5 is UDS while RR1 below is KWP, so the two letters alone do not decide the family.
    QTest::newRow("RR5") << "RR5" << VehicleFamily::Uds;
    QTest::newRow("f30") << "f30" << VehicleFamily::Uds;
    QTest::newRow("I01") << "I01" << VehicleFamily::Uds;
    QTest::newRow("E90") << "E90" << VehicleFamily::Kwp;
    QTest::newRow("RR1") << "RR1" << VehicleFamily::Kwp;
    // Legacy series are compared as whole names. E460 merely begins like E46, matches no list and
    // ends as KWP, the family for a series that nothing else claims.
    QTest::newRow("E460 is not E46") << "E460" << VehicleFamily::Kwp;
}

void TestModuleScanConfig::familyForSeries()
{
    QFETCH(QString, series);
    QFETCH(VehicleFamily, family);
    QCOMPARE(ModuleScanConfig::builtInDefaults().familyForSeries(series), family);
}

void TestModuleScanConfig::categoryForGroup_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("category");
    // The name is trimmed and upper-cased before the lookup.
    QTest::newRow("configured") << " d_motor "
                                << "engine";
    QTest::newRow("address group configured") << "D_0012"
                                              << "engine";
    // A group without an entry still gets the general category "module" when its name has a group
    // prefix, D_ or G_. Any other name is "unknown".
    QTest::newRow("address group not configured") << "D_00AB"
                                                  << "module";
    QTest::newRow("other G_ group") << "G_XYZ"
                                    << "module";
    QTest::newRow("other D_ group") << "d_xyz"
                                    << "module";
    QTest::newRow("no group form") << "XYZ"
                                   << "unknown";
    QTest::newRow("blank") << "  "
                           << "unknown";
}

void TestModuleScanConfig::categoryForGroup()
{
    QFETCH(QString, group);
    QFETCH(QString, category);
    QCOMPARE(ModuleScanConfig::builtInDefaults().categoryForGroup(group), category);
}

void TestModuleScanConfig::classifiesAndConvertsGroupNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<GroupNameKind>("kind");
    QTest::addColumn<QString>("address");
    // The address form is D_00 followed by exactly two hexadecimal digits, in either case; the
    // address returned is upper case.
    QTest::newRow("address group, lower case") << "d_001a" << GroupNameKind::Address << "1A";
    QTest::newRow("address group") << " D_0012 " << GroupNameKind::Address << "12";
    // Names that miss the address form still begin with D_ and so count as KWP groups. Here G is
    // no hexadecimal digit; the next two rows have one digit too many and one too few.
    QTest::newRow("not hex") << "D_00G1" << GroupNameKind::Kwp << "";
    QTest::newRow("too long") << "D_00123" << GroupNameKind::Kwp << "";
    QTest::newRow("too short") << "D_001" << GroupNameKind::Kwp << "";
    QTest::newRow("named D_ group") << "D_MOTOR" << GroupNameKind::Kwp << "";
    QTest::newRow("G_ group") << "G_ZGW" << GroupNameKind::Uds << "";
    // Digits after G_ do not make an address, as the prefix decides first.
    QTest::newRow("G_ with address digits") << "G_0012" << GroupNameKind::Uds << "";
    QTest::newRow("other") << "MSD80" << GroupNameKind::Other << "";
    QTest::newRow("empty") << "" << GroupNameKind::Other << "";
}

void TestModuleScanConfig::classifiesAndConvertsGroupNames()
{
    QFETCH(QString, name);
    QFETCH(GroupNameKind, kind);
    QFETCH(QString, address);
    QCOMPARE(classifyGroupName(name), kind);
    QCOMPARE(addressOfGroup(name), address);
    // Converts back where there is an address: d_001a gives 1A, and 0x1a has to return D_001A, the
    // trimmed and upper-cased name.
    if (!address.isEmpty())
        QCOMPARE(addressGroupName(QStringLiteral("0x") + address.toLower()),
                 name.trimmed().toUpper());
}

void TestModuleScanConfig::normalizesAndFindsNames()
{
    QCOMPARE(addressGroupName("0x1a"), QStringLiteral("D_001A"));
    // A single digit is padded, so 8 becomes D_0008.
    QCOMPARE(addressGroupName("8"), QStringLiteral("D_0008"));
    QVERIFY(addressGroupName("zz").isEmpty());
    // 0x100 is valid hexadecimal but larger than two digits can hold, so no name is formed.
    QVERIFY(addressGroupName("0x100").isEmpty());

    // Names are trimmed, upper-cased, sorted and freed of duplicates. Five go in and four come
    // out, because " g_zgw" and "G_ZGW" are the same name.
    const QStringList names = normalizeNames({ " g_zgw", "D_MOTOR", "d_0012 ", "G_ZGW", "a" });
    QCOMPARE(names, QStringList({ "A", "D_0012", "D_MOTOR", "G_ZGW" }));
    // The name looked for is trimmed and upper-cased as well, but it has to match a whole entry:
    // D_MOTO does not find D_MOTOR.
    QVERIFY(containsName(names, " d_motor "));
    QVERIFY(!containsName(names, "D_MOTO"));
    // Filtering keeps the order and the spelling of the input, so d_0012 stays in lower case.
    QCOMPARE(groupsOfKind({ "d_0012", "D_MOTOR", "G_ZGW", "D_0040", "x" }, GroupNameKind::Address),
             QStringList({ "d_0012", "D_0040" }));
    QCOMPARE(groupsOfKind(names, GroupNameKind::Other), QStringList{ "A" });
}

void TestModuleScanConfig::listsGroupFilesOfAFolder()
{
    TempWorkDir dir;
    // a.grp and A.GRP must give one entry, whether the file system keeps them as two files or as
    // one. The .grp.txt name shows that only the last suffix counts.
    for (const char* name : { "ecu/a.grp", "ecu/A.GRP", "ecu/d_motor.GRP", "ecu/g_zgw.Grp",
                              "ecu/msd80.prg", "ecu/readme.grp.txt" })
        QVERIFY(!dir.writeFile(name, "x").isEmpty());
    // A folder whose name ends in .grp must not be listed as a group file.
    QVERIFY(QDir().mkpath(dir.filePath("ecu/x.grp")));

    QCOMPARE(listGroupFiles(dir.filePath("ecu")), QStringList({ "A", "D_MOTOR", "G_ZGW" }));
    // An empty path must give an empty list; QDir would otherwise take it as the current folder.
    QVERIFY(listGroupFiles(QString()).isEmpty());
    QVERIFY(listGroupFiles(dir.filePath("missing")).isEmpty());
    // A path that leads to a file and not to a folder also gives an empty list.
    QVERIFY(listGroupFiles(dir.filePath("ecu/msd80.prg")).isEmpty());
}

// No window system is needed, since the tests touch only files and values. The class is declared
// in this source file, so its moc output has to be included after it.
QTEST_GUILESS_MAIN(TestModuleScanConfig)
#include "tst_modulescanconfig.moc"
