/*
 * Checks how raw diagnostic job results become module lists and vehicle data, without a vehicle or
 * an interface. Result sets are built in memory, run through the ModuleScanParser functions, and
 * the modules or vehicle they return or change in place are compared with expected ones. The
 * expectations centre on precedence: which source fills a field, when an earlier value stays, when
 * it is replaced, and when input is refused. Table-driven tests take their rows from the slot of
 * the same name ending in _data. Fixtures are local to each test, but the thread test relies on
 * running first, so the slot order matters.
 */
#include "modulescan/ecutopology.h"
#include "modulescan/modulescanparser.h"
#include "support/scanengineharness.h"

#include <QJsonDocument>
#include <QTest>

#include <initializer_list>
#include <thread>
#include <utility>
#include <vector>

using namespace ModuleScanParser;
using testsupport::sixBitOrder;

namespace {

using Named = std::pair<const char*, const char*>;

// One result set of named text results, as EDIABAS hands them over.
QList<CJobResult> set(std::initializer_list<Named> results)
{
    // Keeps the order of the braces and filters nothing, so blanks, "--" and empty texts reach the
    // parser just as written; the cleaning under test must happen there and not here.
    QList<CJobResult> list;
    for (const auto& [name, text] : results) {
        CJobResult r;
        r.name = name;
        r.displayName = name;
        r.formatName = "string";
        r.format = CJobResult::FormatText;
        r.text = QString::fromUtf8(text);
        list.append(r);
    }
    return list;
}

// Smallest module that the list functions can match: an address, a group and a status. Pass "" for
// the address to get a module that is known by its group alone. The status goes through setStatus
// instead of a plain assignment, because the tests read `present` together with it.
ModuleInfo moduleAt(const char* address, const char* grp, ModuleInfo::Status status)
{
    ModuleInfo m;
    m.address = QLatin1String(address);
    m.grp = QLatin1String(grp);
    m.setStatus(status);
    return m;
}

// Condenses a list to short keys so that a failed order check is easy to read. Address "12" with
// short name "first" gives "12/first"; a module without an address and short name, in group D_ABC,
// gives "D_ABC/". The short name is what tells two modules at one address apart.
QStringList addressesAndGroups(const QList<ModuleInfo>& modules)
{
    QStringList keys;
    for (const ModuleInfo& m : modules)
        keys << (m.address.isEmpty() ? m.grp : m.address) + QLatin1Char('/') + m.shortName;
    return keys;
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot ending in _data
// only to fetch the rows for its partner. A new test must be declared here as a private slot, or
// it will not run.
class TestModuleScanParser : public QObject
{
    Q_OBJECT
private slots:
    // Keep this slot first: a parser test declared above it could use the shared patterns on one
    // thread, and the simultaneous first use would no longer be tested.
    void sharedPatternsServeThreadsAtFirstUse();
    void cleanValue_data();
    void cleanValue();
    void normalizeSeries_data();
    void normalizeSeries();
    void parseIdentFillsOnlyEmptyFields_data();
    void parseIdentFillsOnlyEmptyFields();
    void parseEcuListMakesOneModulePerAnsweringSet();
    void parseExpectedListKeepsTheFirstSetOfAnAddress();
    void applyExpectedListComparesWithTheGatewayList();
    void mergeModulesFillsAndUpgradesButNeverOverwrites();
    void sortModulesOrdersByAddressThenGroup();
    void fallbackLabel_data();
    void fallbackLabel();
    void applyTopologyLabelsAndPlacesModules();
    void parseFzgidentOverwritesWhenASeriesIsFound();
    void parseVehicleOrderReadsSeriesAndOptions();
    void parseVehicleOrderHex_data();
    void parseVehicleOrderHex();
    void parseILevelReportsEitherLevel();
};

void TestModuleScanParser::sharedPatternsServeThreadsAtFirstUse()
{
    // Before any other test touches them: every thread meets the patterns' first use at once.
    const QString hex = sixBitOrder({ "0311", "E089", "PN11", "0475", "LCSW" }, { "205", "302" });
    // Eight threads parse the same order text, each into a vehicle of its own.
    std::vector<std::thread> threads;
    // Sized once and never grown afterwards, because every thread holds a reference to its element
    // and a reallocation would leave those references dangling.
    std::vector<VehicleInfo> seen(8);
    for (VehicleInfo& vehicle : seen)
        threads.emplace_back(
            [&vehicle, hex] { ModuleScanParser::parseVehicleOrderHex(vehicle, hex); });
    // All threads are joined before the first check. QCOMPARE leaves the function on failure, and
    // destroying a std::thread that is still joinable would terminate the program.
    for (std::thread& thread : threads)
        thread.join();
    for (const VehicleInfo& vehicle : seen) {
        // The order carries E089, so the short form also shows that each thread got through the
        // series rewriting, not just the decoding.
        QCOMPARE(vehicle.series, QStringLiteral("E89"));
        QCOMPARE(vehicle.options, (QStringList{ "205", "302" }));
    }
}

void TestModuleScanParser::cleanValue_data()
{
    // The column names and types must match the QFETCH calls in cleanValue(), since Qt Test looks
    // the values up by name at run time.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("two dashes in blanks") << " -- "
                                          << "";
    QTest::newRow("one dash") << "-"
                              << "";
    QTest::newRow("blank") << "   "
                           << "";
    QTest::newRow("unbekannt lower case") << "unbekannt"
                                          << "";
    QTest::newRow("unbek mixed case") << " UnBeK "
                                      << "";
    // Three leading question marks empty the value whatever follows, while the next row shows that
    // two are still ordinary text.
    QTest::newRow("three question marks") << "???x"
                                          << "";
    QTest::newRow("two question marks") << "??x"
                                        << "??x";
    // "unbek" and "unbekannt" count as placeholders only when they are the whole trimmed text, in
    // any case. A longer word that starts with them must survive.
    QTest::newRow("unbek as a prefix") << "UNBEKANNTE"
                                       << "UNBEKANNTE";
    QTest::newRow("inner blanks kept") << " 12 34 "
                                       << "12 34";
    QTest::newRow("case kept") << "Bosch"
                               << "Bosch";
}

void TestModuleScanParser::cleanValue()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // The qualifier is needed: inside this class the plain name finds the test slot, which hides
    // the parser function brought in by the using directive. The same holds for normalizeSeries,
    // fallbackLabel and parseVehicleOrderHex.
    QCOMPARE(ModuleScanParser::cleanValue(text), expected);
}

void TestModuleScanParser::normalizeSeries_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The padded four-character form loses its zero: E, 0, 8, 9 becomes E89. Orders carry the
    // series in this form, so the order parsers below rely on the same result.
    QTest::newRow("zero after the letter") << "E089"
                                           << "E89";
    QTest::newRow("lower case in blanks") << " e089 "
                                          << "E89";
    QTest::newRow("no zero") << "E90"
                             << "E90";
    // Upper-casing goes with dropping the zero: " e089 " comes out as "E89", but "f10" has no zero
    // to drop and is only trimmed.
    QTest::newRow("own case kept") << " f10 "
                                   << "f10";
    // Five characters are not the padded form, so the zero after the letter stays.
    QTest::newRow("five characters") << "E0890"
                                     << "E0890";
    QTest::newRow("empty") << ""
                           << "";
}

void TestModuleScanParser::normalizeSeries()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(ModuleScanParser::normalizeSeries(text), expected);
}

void TestModuleScanParser::parseIdentFillsOnlyEmptyFields_data()
{
    QTest::addColumn<ModuleInfo>("start");
    QTest::addColumn<ResultSets>("sets");
    QTest::addColumn<ModuleInfo>("expected");

    // One set that touches each rule at once. "--" leaves the hardware number empty, the empty
    // ID_DATUM makes way for week and year, giving "KW 12/08", and of the four software numbers
    // "unbekannt" drops out, leaving A1, F3, O4 in that order.
    const ResultSets full{ { 0, set({ { "JOB_STATUS", "OKAY" } }) },
                           { 1,
                             set({ { "ID_BMW_NR", " 7 812 345 " },
                                   { "ID_HW_NR", "--" },
                                   { "ID_LIEF_TEXT", "Bosch" },
                                   { "ID_DATUM", "" },
                                   { "ID_DATUM_KW", "12" },
                                   { "ID_DATUM_JAHR", "08" },
                                   { "ID_SW_NR", "A1" },
                                   { "ID_SW_NR_MCV", "unbekannt" },
                                   { "ID_SW_NR_FSV", "F3" },
                                   { "ID_SW_NR_OSV", "O4" } }) } };
    ModuleInfo filled;
    filled.partNumber = "7 812 345";
    filled.supplier = "Bosch";
    filled.date = "KW 12/08";
    filled.sw = QStringList{ "A1", "F3", "O4" };
    QTest::newRow("empty module") << ModuleInfo() << full << filled;

    // The software list counts as a single field: the one entry S0 keeps A1, F3 and O4 out instead
    // of being joined by them. Only the supplier was empty, so only the supplier is filled.
    ModuleInfo earlier;
    earlier.partNumber = "1111";
    earlier.date = "01.02.2008";
    earlier.sw = QStringList{ "S0" };
    ModuleInfo kept = earlier;
    kept.supplier = "Bosch";
    QTest::newRow("filled fields kept") << earlier << full << kept;

    const ResultSets dated{ { 1,
                              set({ { "ID_DATUM", " 03.04.2009 " },
                                    { "ID_DATUM_KW", "12" },
                                    { "ID_DATUM_JAHR", "08" } }) } };
    ModuleInfo date;
    date.date = "03.04.2009";
    QTest::newRow("date wins over week") << ModuleInfo() << dated << date;

    // The year "-" is a placeholder, so half a date is left and nothing is written; the module
    // must come out as empty as it went in.
    const ResultSets weekOnly{ { 1, set({ { "ID_DATUM_KW", "12" }, { "ID_DATUM_JAHR", "-" } }) } };
    QTest::newRow("week without year") << ModuleInfo() << weekOnly << ModuleInfo();

    // Values are taken from the first data set that has them, else from the system set.
    const ResultSets spread{ { 0, set({ { "ID_HW_NR", "sys" } }) },
                             { 1, set({ { "ID_BMW_NR", "" } }) },
                             { 2, set({ { "ID_BMW_NR", "two" } }) } };
    // ID_BMW_NR is blank in set 1, so the search goes on to set 2 and finds "two". Neither data
    // set has ID_HW_NR, so set 0 supplies "sys".
    ModuleInfo spreadOut;
    spreadOut.partNumber = "two";
    spreadOut.hwNumber = "sys";
    QTest::newRow("values across sets") << ModuleInfo() << spread << spreadOut;
}

void TestModuleScanParser::parseIdentFillsOnlyEmptyFields()
{
    QFETCH(ModuleInfo, start);
    QFETCH(ResultSets, sets);
    QFETCH(ModuleInfo, expected);
    // parseIdent changes its argument in place, so the start module doubles as the result.
    // Comparing whole modules also catches a field that was filled when it should have stayed
    // empty.
    parseIdent(start, sets);
    QCOMPARE(start, expected);
}

void TestModuleScanParser::parseEcuListMakesOneModulePerAnsweringSet()
{
    // Six sets yield three modules. Set 0 is never a module, even though it has an address here.
    // "100" is more than two hex digits can hold, and set 3 has no address. Sets 1, 4 and 5
    // remain, in that order.
    const ResultSets sets{
        { 0, set({ { "ECU_ADR", "40" }, { "JOB_STATUS", "OKAY" } }) },
        { 1,
          set({ { "ECU_ADR", "0x12" },
                { "ECU_GROBNAME", " DME " },
                { "ECU_SGBD", "MSD80" },
                { "ECU_GRUPPE", "d_motor" },
                { "ECU_NAME", "Motorelektronik" },
                { "ID_BMW_NR", "7 561 234" },
                { "ID_HW_NR", "HW1" },
                { "ID_LIEF_TEXT", "Siemens" },
                { "ID_DATUM", "12.03.08" },
                { "ID_SW_NR", "ignored" },
                { "ID_SW_NR_MCV", "M1" },
                { "ID_SW_NR_FSV", "???" },
                { "ID_SW_NR_OSV", "O1" },
                { "JOB_STATUS", "OKAY" } }) },
        { 2, set({ { "ECU_ADR", "100" }, { "ECU_SGBD", "TOO_FAR" } }) },
        { 3, set({ { "ECU_ADR", "" }, { "ECU_SGBD", "NO_ADDRESS" } }) },
        { 4, set({ { "ECU_ADR", "12" }, { "ECU_SGBD", "SECOND" }, { "JOB_STATUS", " okay " } }) },
        { 5,
          set({ { "ECU_ADR", "a0" },
                { "ECU_SGBD", "--" },
                { "JOB_STATUS", "ERROR_ECU_NO_RESPONSE" } }) },
    };
    const QList<ModuleInfo> modules = parseEcuList(sets);
    QCOMPARE(modules.size(), 3);

    ModuleInfo dme;
    dme.address = "12";
    dme.shortName = "DME";
    dme.variant = "MSD80";
    dme.grp = "D_MOTOR";
    dme.description = "Motorelektronik";
    dme.partNumber = "7 561 234";
    dme.hwNumber = "HW1";
    dme.supplier = "Siemens";
    dme.date = "12.03.08";
    dme.sw = QStringList{ "M1", "O1" };
    dme.source = ModuleInfo::Functional;
    dme.setStatus(ModuleInfo::Present);
    QCOMPARE(modules.at(0), dme);

    // A second set of one address is a second module; only exact "OKAY" is no error.
    QCOMPARE(modules.at(1).address, QStringLiteral("12"));
    QCOMPARE(modules.at(1).variant, QStringLiteral("SECOND"));
    QCOMPARE(modules.at(1).error, QStringLiteral("okay"));

    // The variant "--" cleans to nothing, and with neither variant nor name the description falls
    // back to a fixed text. The failed job status lands in `error` but does not make the module
    // absent: a set with a valid address counts as an answer.
    const ModuleInfo& unknown = modules.at(2);
    QCOMPARE(unknown.address, QStringLiteral("A0"));
    QCOMPARE(unknown.error, QStringLiteral("ERROR_ECU_NO_RESPONSE"));
    QCOMPARE(unknown.description, QStringLiteral("Unknown variant (not in the assignment table)"));
    QVERIFY(unknown.present);
    QCOMPARE(unknown.status, ModuleInfo::Present);

    QVERIFY(parseEcuList({ { 0, set({ { "ECU_ADR", "12" } }) } }).isEmpty());
}

void TestModuleScanParser::parseExpectedListKeepsTheFirstSetOfAnAddress()
{
    // Addresses are compared after normalizing, so "0x12" and "12" are the same one and the later
    // name "other" is lost. "x" is no address and its set is skipped. "unbek" only empties the
    // name; the entry for 40 itself stays.
    const ResultSets sets{
        { 0, set({ { "STAT_SG_DIAG_ADRESSE", "0x01" } }) },
        { 1, set({ { "STAT_SG_DIAG_ADRESSE", "0x12" }, { "STAT_SG_NAME_TEXT", " DME " } }) },
        { 2, set({ { "STAT_SG_DIAG_ADRESSE", "12" }, { "STAT_SG_NAME_TEXT", "other" } }) },
        { 3, set({ { "STAT_SG_DIAG_ADRESSE", "x" }, { "STAT_SG_NAME_TEXT", "bad" } }) },
        { 4, set({ { "STAT_SG_DIAG_ADRESSE", "0x40" }, { "STAT_SG_NAME_TEXT", "unbek" } }) },
    };
    QCOMPARE(parseExpectedList(sets), (QList<ExpectedEcu>{ { "12", "DME" }, { "40", "" } }));
    QVERIFY(parseExpectedList({ { 0, set({ { "STAT_SG_DIAG_ADRESSE", "12" } }) } }).isEmpty());
}

void TestModuleScanParser::applyExpectedListComparesWithTheGatewayList()
{
    // A module that was probed and stayed silent. Its error text is there to show that the
    // comparison leaves such an entry alone.
    ModuleInfo silentOne = moduleAt("60", "D_0060", ModuleInfo::NotPresent);
    silentOne.error = "No VARIANTE";
    const QList<ModuleInfo> start{ moduleAt("12", "D_MOTOR", ModuleInfo::Present),
                                   moduleAt("40", "D_CAS", ModuleInfo::Present), silentOne,
                                   moduleAt("", "G_ZGW", ModuleInfo::Present) };
    // Deliberately not in address order, so that the result shows whose order it follows.
    const QList<ExpectedEcu> expected{ { "18", "EGS" }, { "12", "DME" }, { "60", "PDC" } };

    QList<ModuleInfo> modules = start;
    // Returns the listed ECUs that are not present, in the order of the gateway list: 18 has no
    // module at all, 60 has one that did not answer. 12 is present and therefore missing from the
    // result.
    const QList<ExpectedEcu> silent = applyExpectedList(modules, expected);
    QCOMPARE(silent, (QList<ExpectedEcu>{ { "18", "EGS" }, { "60", "PDC" } }));

    QCOMPARE(modules.size(), 5);
    QCOMPARE(modules.at(0), start.at(0));
    QCOMPARE(modules.at(1).status, ModuleInfo::NotInSvt); // present, but not listed
    QVERIFY(modules.at(1).present);
    QCOMPARE(modules.at(2), silentOne); // listed and known: nothing added
    QCOMPARE(modules.at(3), start.at(3)); // without an address it cannot be compared

    ModuleInfo added;
    // Only 18 had no entry, so four modules become five and the new one goes to the end. The
    // listed name serves as both short name and description, and the source records that the
    // module is known from the list alone.
    added.address = "18";
    added.shortName = "EGS";
    added.description = "EGS";
    added.source = ModuleInfo::Expected;
    added.setStatus(ModuleInfo::ExpectedNoAnswer);
    QCOMPARE(modules.at(4), added);
    QVERIFY(!added.present);

    // An empty list means there is nothing to compare with. Without this rule each present module
    // with an address would be marked NotInSvt.
    modules = start;
    QVERIFY(applyExpectedList(modules, {}).isEmpty());
    QCOMPARE(modules, start);
}

void TestModuleScanParser::mergeModulesFillsAndUpgradesButNeverOverwrites()
{
    // The entry to be upgraded: known from the gateway list only, with an error and no variant.
    ModuleInfo absent = moduleAt("12", "D_MOTOR", ModuleInfo::ExpectedNoAnswer);
    absent.source = ModuleInfo::Expected;
    absent.shortName = "DME";
    absent.error = "no answer";
    ModuleInfo byGroup = moduleAt("", "d_kombi", ModuleInfo::Present);
    QList<ModuleInfo> into{ absent, byGroup };

    // Has the same address as `absent` but another group and short name, so it shows both that the
    // address decides the match and that filled fields win over the newcomer's.
    ModuleInfo probe = moduleAt("12", "G_MOTOR", ModuleInfo::Present);
    probe.source = ModuleInfo::Individual;
    probe.shortName = "other";
    probe.variant = "MSD80";
    probe.sw = QStringList{ "S1" };
    // The opposite case: this one is absent while its partner is present. Its group differs from
    // the partner's only in case.
    ModuleInfo kombi = moduleAt("", "D_KOMBI", ModuleInfo::NotPresent);
    kombi.variant = "KOMBI87";
    kombi.error = "late error";
    ModuleInfo fresh = moduleAt("40", "D_CAS", ModuleInfo::Present);

    // Two of the three find a partner and the third is appended, so two entries become three.
    mergeModules(into, { probe, kombi, fresh });
    QCOMPARE(into.size(), 3);

    // The empty variant and software list are filled, group and short name stay. Because the probe
    // answered, the status rises from ExpectedNoAnswer to Present, the source follows the probe,
    // and the outdated "no answer" is cleared.
    const ModuleInfo& dme = into.at(0);
    QCOMPARE(dme.grp, QStringLiteral("D_MOTOR"));
    QCOMPARE(dme.shortName, QStringLiteral("DME"));
    QCOMPARE(dme.variant, QStringLiteral("MSD80"));
    QCOMPARE(dme.sw, QStringList{ "S1" });
    QCOMPARE(dme.status, ModuleInfo::Present);
    QVERIFY(dme.present);
    QCOMPARE(dme.source, ModuleInfo::Individual);
    QCOMPARE(dme.error, QString());

    // Matched by upper-cased group; an absent module never demotes a present one.
    const ModuleInfo& cluster = into.at(1);
    QCOMPARE(cluster.grp, QStringLiteral("d_kombi"));
    QCOMPARE(cluster.variant, QStringLiteral("KOMBI87"));
    QCOMPARE(cluster.status, ModuleInfo::Present);
    // The error was empty, yet "late error" is not filled in: the error of an absent module says
    // nothing about one that is present. The variant, in contrast, is taken over.
    QCOMPARE(cluster.error, QString());

    QCOMPARE(into.at(2), fresh);

    // A filled sw is kept whole.
    mergeModules(into, { probe });
    // Merging `probe` once more and then a changed copy adds no entry, and S2 and S3 are not
    // appended to S1.
    ModuleInfo more = probe;
    more.sw = QStringList{ "S2", "S3" };
    mergeModules(into, { more });
    QCOMPARE(into.at(0).sw, QStringList{ "S1" });
    QCOMPARE(into.size(), 3);
}

void TestModuleScanParser::sortModulesOrdersByAddressThenGroup()
{
    // Two modules share address 12; their short names make them distinguishable in the expected
    // keys.
    ModuleInfo first12 = moduleAt("12", "D_MOTOR", ModuleInfo::Present);
    first12.shortName = "first";
    ModuleInfo second12 = moduleAt("12", "D_MOTOR2", ModuleInfo::Present);
    second12.shortName = "second";
    QList<ModuleInfo> modules{ moduleAt("", "D_KOMBI", ModuleInfo::Present),
                               moduleAt("0A", "", ModuleInfo::Present),
                               first12,
                               moduleAt("", "D_ABC", ModuleInfo::Present),
                               moduleAt("", "d_abc", ModuleInfo::Present),
                               moduleAt("09", "", ModuleInfo::Present),
                               second12,
                               moduleAt("xy", "", ModuleInfo::Present) };
    sortModules(modules);
    // Modules with an address come first, those without follow by group. "xy" is not a number and
    // lands ahead of 09, where a plain text comparison would put it behind 12. Groups compare
    // case-sensitively, so D_KOMBI precedes d_abc.
    QCOMPARE(addressesAndGroups(modules),
             (QStringList{ "xy/", "09/", "0A/", "12/first", "12/second", "D_ABC/", "D_KOMBI/",
                           "d_abc/" }));
}

void TestModuleScanParser::fallbackLabel_data()
{
    QTest::addColumn<QString>("grp");
    QTest::addColumn<QString>("shortName");
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QString>("expected");
    // A group of D_00 plus two characters only repeats an address and makes a poor label, so the
    // short name is used, and failing that the upper-cased variant.
    QTest::newRow("address group: short name") << "D_0012"
                                               << "DME"
                                               << "msd80"
                                               << "DME";
    QTest::newRow("address group: variant") << "d_0012"
                                            << ""
                                            << "msd80"
                                            << "MSD80";
    // Only the length after D_00 counts; X and Y need not be hex digits for the group to be
    // treated as an address.
    QTest::newRow("address group, any digits") << "D_00XY"
                                               << "X"
                                               << ""
                                               << "X";
    // For any other group the rest after the prefix wins even over a filled short name: " g_zgw "
    // is trimmed, upper-cased and cut to ZGW, and GW is ignored.
    QTest::newRow("uds group") << " g_zgw "
                               << "GW"
                               << ""
                               << "ZGW";
    QTest::newRow("kwp group") << "D_MOTOR"
                               << "DME"
                               << ""
                               << "MOTOR";
    // Three characters after D_00 are one too many for an address group, so the general rule
    // applies and only D_ is removed.
    QTest::newRow("longer D_00 group") << "D_00123"
                                       << "DME"
                                       << ""
                                       << "00123";
    // Without a D_ or G_ prefix the group gives no label; the short name comes next, with its case
    // kept.
    QTest::newRow("no prefix") << "XYZ"
                               << "Short"
                               << "var"
                               << "Short";
    QTest::newRow("nothing at all") << ""
                                    << ""
                                    << ""
                                    << "";
}

void TestModuleScanParser::fallbackLabel()
{
    QFETCH(QString, grp);
    QFETCH(QString, shortName);
    QFETCH(QString, variant);
    QFETCH(QString, expected);
    ModuleInfo info;
    info.grp = grp;
    info.shortName = shortName;
    info.variant = variant;
    QCOMPARE(ModuleScanParser::fallbackLabel(info), expected);
}

void TestModuleScanParser::applyTopologyLabelsAndPlacesModules()
{
    // Address 12 is described for series E90 only, address 40 only in the "*" layer. The checks
    // below use this to tell a series entry from one that serves any series.
    constexpr char kFile[] = R"({"layers": {
        "E90": { "modules": { "12": { "name": "DME", "bus": "PT-CAN" } } },
        "*": { "modules": { "40": { "bus": "K-CAN" } } }
    }})";
    const EcuTopology topology = EcuTopology::fromJson(QJsonDocument::fromJson(kFile).object());
    const QHash<QString, QString> reported{ { "12", "FlexRay" } };

    ModuleInfo dme = moduleAt("12", "D_MOTOR", ModuleInfo::Present);
    // The return value says whether the module was changed, so the identical second call below
    // must return false.
    QVERIFY(applyTopology(dme, topology, "E90", VehicleFamily::Kwp, {}));
    QCOMPARE(dme.label, QStringLiteral("DME"));
    QCOMPARE(dme.bus, QStringLiteral("PT-CAN"));
    QVERIFY(!applyTopology(dme, topology, "E90", VehicleFamily::Kwp, {}));
    // The gateway's bus list wins over the file.
    QVERIFY(applyTopology(dme, topology, "E90", VehicleFamily::Kwp, reported));
    QCOMPARE(dme.bus, QStringLiteral("FlexRay"));

    // Another series: no name in the file, so the group gives the label.
    ModuleInfo other = moduleAt("12", "D_MOTOR", ModuleInfo::Present);
    // The "*" layer has no entry for 12 either, so F10 gets no bus, and the label is cut from
    // D_MOTOR.
    QVERIFY(applyTopology(other, topology, "F10", VehicleFamily::Uds, {}));
    QCOMPARE(other.label, QStringLiteral("MOTOR"));
    QCOMPARE(other.bus, QString());

    // The bus list names only 12, so 40 takes its bus from the file. K-CAN comes from the "*"
    // layer although the series is E90, and it replaces the older "old"; a bus is refreshed, not
    // just filled.
    ModuleInfo cas = moduleAt("40", "D_CAS", ModuleInfo::Present);
    cas.label = "CAS";
    cas.bus = "old";
    QVERIFY(applyTopology(cas, topology, "E90", VehicleFamily::Kwp, reported));
    QCOMPARE(cas.label, QStringLiteral("CAS"));
    QCOMPARE(cas.bus, QStringLiteral("K-CAN"));

    // Without an address the bus list is not consulted, even under an empty key.
    ModuleInfo loose = moduleAt("", "G_ZGW", ModuleInfo::Present);
    QVERIFY(applyTopology(loose, topology, "E90", VehicleFamily::Uds, { { "", "MOST" } }));
    QCOMPARE(loose.label, QStringLiteral("ZGW"));
    QCOMPARE(loose.bus, QString());
}

void TestModuleScanParser::parseFzgidentOverwritesWhenASeriesIsFound()
{
    // Prefilled so that both outcomes show: a refused result must leave these values, an accepted
    // one replaces all but the type key.
    VehicleInfo vehicle;
    vehicle.series = "old";
    vehicle.salesName = "earlier name";
    vehicle.typeKey = "PN11";
    const VehicleInfo before = vehicle;

    // The series is the condition for everything else. "--" counts as none, so the sales name "x"
    // is not taken either.
    QVERIFY(!parseFzgident(vehicle, { { 1, set({ { "BR_TXT", "--" }, { "VERK_TXT", "x" } }) } }));
    QCOMPARE(vehicle, before);

    const ResultSets sets{ { 1,
                             set({ { "BR_TXT", " E90 " },
                                   { "VERK_TXT", "-" },
                                   { "MOTOR_TXT", "N52" },
                                   { "LAND_TXT", "EUR" },
                                   { "TYPSNR_TXT", "XX99" } }) } };
    QVERIFY(parseFzgident(vehicle, sets));
    QCOMPARE(vehicle.series, QStringLiteral("E90"));
    // An accepted result overwrites even with nothing: "-" cleans to empty and wipes "earlier
    // name". The type key is the exception and is filled only when empty, as the fresh vehicle
    // below shows.
    QCOMPARE(vehicle.salesName, QString());
    QCOMPARE(vehicle.engine, QStringLiteral("N52"));
    QCOMPARE(vehicle.market, QStringLiteral("EUR"));
    QCOMPARE(vehicle.typeKey, QStringLiteral("PN11"));

    VehicleInfo fresh;
    QVERIFY(parseFzgident(fresh, sets));
    QCOMPARE(fresh.typeKey, QStringLiteral("XX99"));
}

void TestModuleScanParser::parseVehicleOrderReadsSeriesAndOptions()
{
    VehicleInfo vehicle;
    vehicle.options = QStringList{ "ABC" };
    vehicle.paintCode = "475";
    // Options alone do not make an order. The call is refused before "205" can replace "ABC".
    QVERIFY(!parseVehicleOrder(vehicle, { { 1, set({ { "STAT_SALAPA", "205" } }) } }));
    QCOMPARE(vehicle.options, QStringList{ "ABC" });
    QCOMPARE(vehicle.paintCode, QStringLiteral("475"));

    // Options may be separated by commas, semicolons or blanks and may spread over several sets.
    // They keep the order of first appearance: 205, 302, then the second 302 is dropped, then 5AC.
    // In set 2 "5ac" is new because the comparison is case-sensitive, while 205 is a repeat.
    const ResultSets sets{ { 1,
                             set({ { "STAT_BAUREIHE", " e089 " },
                                   { "STAT_TYP_SCHLUESSEL", "PN11" },
                                   { "STAT_ZEIT_KRITERIUM", "0311" },
                                   { "STAT_LACKCODE", "" },
                                   { "STAT_POLSTERCODE", "LCSW" },
                                   { "STAT_SALAPA", "205, 302;302 5AC" } }) },
                           { 2, set({ { "STAT_SALAPA", "5ac,205" } }) } };
    QVERIFY(parseVehicleOrder(vehicle, sets));
    QCOMPARE(vehicle.series, QStringLiteral("E89"));
    QCOMPARE(vehicle.typeKey, QStringLiteral("PN11"));
    QCOMPARE(vehicle.productionDate, QStringLiteral("0311"));
    // The blank STAT_LACKCODE clears the earlier "475": an accepted order replaces the paint code
    // and the options instead of merging them.
    QCOMPARE(vehicle.paintCode, QString());
    QCOMPARE(vehicle.upholsteryCode, QStringLiteral("LCSW"));
    QCOMPARE(vehicle.options, (QStringList{ "205", "302", "5AC", "5ac" }));

    // Series and type key found earlier stay.
    VehicleInfo known;
    known.series = "E90";
    known.typeKey = "VA11";
    QVERIFY(parseVehicleOrder(known, sets));
    QCOMPARE(known.series, QStringLiteral("E90"));
    QCOMPARE(known.typeKey, QStringLiteral("VA11"));
}

void TestModuleScanParser::parseVehicleOrderHex_data()
{
    QTest::addColumn<QString>("hex");
    QTest::addColumn<bool>("understood");
    QTest::addColumn<QStringList>("options");

    // The five fixed fields in the order they are decoded: production date, series, type key,
    // paint and upholstery, four characters each.
    const QStringList fields{ "0311", "E089", "PN11", "0475", "LCSW" };
    QTest::newRow("16 bytes") << sixBitOrder(fields, {}) << true << QStringList();
    // Options must rise. 249 is below 302 and ends the list, and 403 is not picked up again
    // although it is above 302; what follows the first break is not read as options.
    QTest::newRow("options end when out of order")
        << sixBitOrder(fields, { "205", "302", "249", "403" }) << true
        << QStringList{ "205", "302" };
    // The order must be strictly rising, so an equal neighbour ends the list just as a smaller one
    // does.
    QTest::newRow("repeated option ends them")
        << sixBitOrder(fields, { "205", "205", "302" }) << true << QStringList{ "205" };
    QTest::newRow("padding ends them")
        << sixBitOrder(fields, { "205", "   ", "302" }) << true << QStringList{ "205" };
    // Shows that the decoder needs neither the blanks between the bytes nor lower-case digits.
    QTest::newRow("without separators")
        << sixBitOrder(fields, { "1AB" }).remove(QLatin1Char(' ')).toUpper() << true
        << QStringList{ "1AB" };
    // A single digit left at the end makes no byte and is dropped instead of spoiling the whole
    // order.
    QTest::newRow("stray last digit")
        << sixBitOrder(fields, { "1AB" }) + QStringLiteral(" f") << true << QStringList{ "1AB" };
    QTest::newRow("15 bytes") << sixBitOrder(fields, {}, 15) << false << QStringList();
    // Six bits cannot hold a lower-case letter, so punctuation is what a bad field brings.
    QTest::newRow("punctuation in a field")
        << sixBitOrder({ "0311", "E-89", "PN11", "0475", "LCSW" }, { "205" }) << false
        << QStringList();
    // A blank is fatal in a fixed field, where it makes the whole order unreadable, but among the
    // options it merely ends the list.
    QTest::newRow("blank in the last field")
        << sixBitOrder({ "0311", "E089", "PN11", "0475", "LCS " }, {}) << false << QStringList();
    QTest::newRow("not hex at all") << "no order here" << false << QStringList();
}

void TestModuleScanParser::parseVehicleOrderHex()
{
    QFETCH(QString, hex);
    QFETCH(bool, understood);
    QFETCH(QStringList, options);

    // Stale values make both paths visible: on success "OLD" and "old" must be gone, on refusal
    // they must still be there.
    VehicleInfo vehicle;
    vehicle.options = QStringList{ "OLD" };
    vehicle.paintCode = "old";
    const VehicleInfo before = vehicle;
    QCOMPARE(ModuleScanParser::parseVehicleOrderHex(vehicle, hex), understood);
    // A refused text must leave no partly decoded fields behind. The return is needed too, since
    // the second half expects the parse to succeed.
    if (!understood) {
        QCOMPARE(vehicle, before);
        return;
    }
    QCOMPARE(vehicle.productionDate, QStringLiteral("0311"));
    QCOMPARE(vehicle.series, QStringLiteral("E89"));
    QCOMPARE(vehicle.typeKey, QStringLiteral("PN11"));
    QCOMPARE(vehicle.paintCode, QStringLiteral("0475"));
    QCOMPARE(vehicle.upholsteryCode, QStringLiteral("LCSW"));
    // Rows with an empty list matter here: an order without options still clears "OLD".
    QCOMPARE(vehicle.options, options);

    // A series and type key found earlier stay.
    VehicleInfo known;
    known.series = "E90";
    known.typeKey = "VA11";
    QVERIFY(ModuleScanParser::parseVehicleOrderHex(known, hex));
    QCOMPARE(known.series, QStringLiteral("E90"));
    QCOMPARE(known.typeKey, QStringLiteral("VA11"));
}

void TestModuleScanParser::parseILevelReportsEitherLevel()
{
    VehicleInfo vehicle;
    vehicle.iLevelCurrent = "old";
    // Unlike the other vehicle parsers, this one writes even when it returns false: no level was
    // found, and the old current level is cleared all the same.
    QVERIFY(!parseILevel(vehicle, { { 1, set({ { "STAT_I_STUFE_WERK", "--" } }) } }));
    QCOMPARE(vehicle.iLevelCurrent, QString());
    // One level is enough for success. STAT_I_STUFE_HO gives the current level, STAT_I_STUFE_WERK
    // the factory level.
    QVERIFY(parseILevel(vehicle, { { 1, set({ { "STAT_I_STUFE_HO", "F001-12-03-500" } }) } }));
    QCOMPARE(vehicle.iLevelCurrent, QStringLiteral("F001-12-03-500"));
    QVERIFY(parseILevel(vehicle, { { 1, set({ { "STAT_I_STUFE_WERK", "F001-10-09-510" } }) } }));
    QCOMPARE(vehicle.iLevelFactory, QStringLiteral("F001-10-09-510"));
    // Each call replaces both levels, so the current level from the call before is gone. Levels
    // that arrive in separate results must not be parsed one after the other into the same
    // vehicle.
    QCOMPARE(vehicle.iLevelCurrent, QString());
}

// Starts a QCoreApplication only, so the test runs without a display. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file rather than a header.
QTEST_GUILESS_MAIN(TestModuleScanParser)
#include "tst_modulescanparser.moc"
