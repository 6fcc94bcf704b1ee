/*
 * Checks the plain data types of the module scan: cleaning of addresses and VINs, names and texts
 * of the enumerations, and the JSON form of modules, vehicles and whole scan records. Table-driven
 * tests come in pairs: a function ending in _data fills rows, and the slot without that ending
 * runs once per row and fetches the columns by name. The round-trip tests take filled objects from
 * fullModule() and fullVehicle(), write them with toJson(), read them back with fromJson() and
 * compare. The other JSON tests pass hand-written text through parse() to fix what missing,
 * mistyped or unknown members turn into.
 */
#include "modulescan/moduleinfo.h"
#include "modulescan/modulescanmetatypes.h"
#include "modulescan/vehicleinfo.h"
#include "modulescan/vehiclescanrecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaType>
#include <QTest>

namespace {

// Text that is not valid JSON, or whose root is not an object, gives an empty object and no error.
// A typo in a test's literal therefore shows up as missing members, not as a parse failure.
QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// The texts are filled so that a member lost between toJson() and fromJson() makes the comparison
// fail. Status and source are left to the caller, which runs through their combinations.
ModuleInfo fullModule(ModuleInfo::Status status, ModuleInfo::Source source)
{
    ModuleInfo m;
    m.grp = "D_MOTOR";
    m.variant = "MSD80";
    m.prg = "msd80.prg";
    m.description = "DME";
    m.category = "engine";
    m.error = "none";
    m.address = "12";
    m.shortName = "DME";
    m.label = "Engine";
    m.bus = "PT-CAN";
    m.partNumber = "7568422";
    m.hwNumber = "01";
    m.supplier = "Bosch";
    m.date = "2008-05";
    // The empty entry in the middle has to survive the round trip: if it were dropped, "B2" would
    // move from index 2 to index 1 and the lists would differ.
    m.sw = QStringList{ "A1", "", "B2" };
    // Uses the setter and not a plain assignment, unlike source below, because the flag present
    // goes with the status: true for Present and NotInSvt, false for ExpectedNoAnswer and
    // NotPresent.
    m.setStatus(status);
    m.source = source;
    return m;
}

// Gives every listed text a value of its own, so that two members mixed up between writing and
// reading are noticed as well as lost ones.
VehicleInfo fullVehicle()
{
    VehicleInfo v;
    // Pointers to members let one loop fill all the texts. A text added to VehicleInfo has to be
    // added here too, and the member count in vehicleRoundTripAndFamily() raised with it.
    QString VehicleInfo::*const texts[] = { &VehicleInfo::vin,
                                            &VehicleInfo::vinSource,
                                            &VehicleInfo::typeKey,
                                            &VehicleInfo::gm,
                                            &VehicleInfo::series,
                                            &VehicleInfo::salesName,
                                            &VehicleInfo::modelLine,
                                            &VehicleInfo::engine,
                                            &VehicleInfo::drive,
                                            &VehicleInfo::gearbox,
                                            &VehicleInfo::displacement,
                                            &VehicleInfo::body,
                                            &VehicleInfo::power,
                                            &VehicleInfo::steering,
                                            &VehicleInfo::doors,
                                            &VehicleInfo::market,
                                            &VehicleInfo::productionDate,
                                            &VehicleInfo::paintCode,
                                            &VehicleInfo::upholsteryCode,
                                            &VehicleInfo::iLevelFactory,
                                            &VehicleInfo::iLevelCurrent,
                                            &VehicleInfo::engineEcu };
    int n = 0;
    // The counter is raised before use, so the order of the array decides the number: vin becomes
    // "text1" and engineEcu, the last of 22, "text22".
    for (QString VehicleInfo::*field : texts)
        v.*field = QStringLiteral("text%1").arg(++n);
    v.options = QStringList{ "S205A", "S430A" };
    v.notes = QStringList{ "read from CAS" };
    // Differs from the default family Unknown; otherwise a family lost on the way would still
    // compare equal.
    v.family = VehicleFamily::Kwp;
    return v;
}

} // namespace

// QTest runs the private slots in the order of their declaration and pairs a slot with its table
// by the ending _data. Renaming one half of a pair alone leaves the test without its columns, and
// QFETCH then has nothing to read.
class TestModuleScanRecords : public QObject
{
    Q_OBJECT
private slots:
    void normalizesAddresses_data();
    void normalizesAddresses();
    void checksVinsAndTakesTypeKey_data();
    void checksVinsAndTakesTypeKey();
    void vehicleTitle_data();
    void vehicleTitle();
    void namesAndTextsOfEnumerations();

    void moduleRoundTripKeepsEveryField();
    void moduleStatusFromJson_data();
    void moduleStatusFromJson();
    void moduleJsonLeavesEmptyTextsOut();
    void moduleKey_data();
    void moduleKey();

    void vehicleRoundTripAndFamily();
    void recordRoundTripKeyedByVehicle();
    void recordDurationReadsCheckedNumbers_data();
    void recordDurationReadsCheckedNumbers();
    void typesAreRegisteredForQueuedSignals();
};

// The normal form is two upper-case hex digits without a prefix. Input is read as hex with or
// without 0x, so "12" stays "12" and does not become 0C. Whatever is not a number from 0 to FF
// gives an empty text, which ModuleInfo::key() treats as no address.
void TestModuleScanRecords::normalizesAddresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address");
    QTest::newRow("0x8") << "0x8"
                         << "08";
    QTest::newRow("8") << "8"
                       << "08";
    QTest::newRow("0x1a") << "0x1a"
                          << "1A";
    QTest::newRow("0X1A") << "0X1A"
                          << "1A";
    QTest::newRow("blanks") << " 12 "
                            << "12";
    QTest::newRow("ff") << "ff"
                        << "FF";
    // The value counts and not the length: 000c is accepted because it is 12, and is then written
    // with two digits.
    QTest::newRow("leading zeros") << "000c"
                                   << "0C";
    // 0x100 is 256, one more than the largest address FF. It is rejected, not cut down to 00.
    QTest::newRow("0x100") << "0x100"
                           << "";
    QTest::newRow("G1") << "G1"
                        << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("0x alone") << "0x"
                              << "";
    // A signed parse would let these through.
    QTest::newRow("-1") << "-1"
                        << "";
    QTest::newRow("+1") << "+1"
                        << "";
    // Taking off one prefix leaves "0x12", which Qt's own conversion with base 16 would accept, so
    // the digits have to be checked after the prefix is gone.
    QTest::newRow("second 0x") << "0x0x12"
                               << "";
    // Blanks are trimmed at the ends, as in the row "blanks", but not taken out of the middle;
    // this text must not turn into 12.
    QTest::newRow("inner blank") << "1 2"
                                 << "";
}

void TestModuleScanRecords::normalizesAddresses()
{
    QFETCH(QString, text);
    QFETCH(QString, address);
    QCOMPARE(normalizeAddress(text), address);
}

// A valid VIN has 17 characters once trimmed, in either case, without I, O and Q, which the VIN
// standard leaves out as too close to 1 and 0. The type key is characters 4 to 7: WBA PM71
// 090A123456 gives PM71. An invalid VIN gives an empty key instead of a piece of the text.
void TestModuleScanRecords::checksVinsAndTakesTypeKey_data()
{
    QTest::addColumn<QString>("vin");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("typeKey");
    QTest::newRow("plain") << "WBAPM71090A123456" << true << "PM71";
    // typeKeyFromVin() has to clean the text itself before counting. Taken from the raw text, the
    // two leading blanks would shift the key to "bapm".
    QTest::newRow("lower case, blanks") << "  wbapm71090a123456 " << true << "PM71";
    // In this row and the next two the letter replaces the A at place 11, so the length stays 17
    // and the letter alone is the reason for the rejection.
    QTest::newRow("I") << "WBAPM71090I123456" << false << "";
    QTest::newRow("O") << "WBAPM71090O123456" << false << "";
    QTest::newRow("Q") << "WBAPM71090Q123456" << false << "";
    QTest::newRow("16 characters") << "WBAPM71090A12345" << false << "";
    QTest::newRow("18 characters") << "WBAPM71090A1234567" << false << "";
    // With its blank this text is 17 characters long, so it fails because of the character and not
    // because of the length.
    QTest::newRow("inner blank") << "WBAPM7109 A123456" << false << "";
    QTest::newRow("empty") << "" << false << "";
}

void TestModuleScanRecords::checksVinsAndTakesTypeKey()
{
    QFETCH(QString, vin);
    QFETCH(bool, valid);
    QFETCH(QString, typeKey);
    QCOMPARE(isValidVin(vin), valid);
    QCOMPARE(typeKeyFromVin(vin), typeKey);
}

// displayName() joins series and sales name with a blank and sets " - " before the VIN if
// something stands in front of it. An empty part takes its separator along, so no title begins or
// ends with a dash. The VIN is shown without a validity check: WBA1 has four characters. With all
// three empty a fixed text is used.
void TestModuleScanRecords::vehicleTitle_data()
{
    QTest::addColumn<QString>("series");
    QTest::addColumn<QString>("salesName");
    QTest::addColumn<QString>("vin");
    QTest::addColumn<QString>("title");
    QTest::newRow("VIN only") << ""
                              << ""
                              << "WBA1"
                              << "WBA1";
    QTest::newRow("series and VIN") << "E90"
                                    << ""
                                    << "WBA1"
                                    << "E90 - WBA1";
    QTest::newRow("sales name and VIN") << ""
                                        << "330i"
                                        << "WBA1"
                                        << "330i - WBA1";
    QTest::newRow("all") << "E90"
                         << "330i"
                         << "WBA1"
                         << "E90 330i - WBA1";
    QTest::newRow("no VIN") << "E90"
                            << "330i"
                            << ""
                            << "E90 330i";
    QTest::newRow("nothing") << ""
                             << ""
                             << ""
                             << "Unknown vehicle";
}

void TestModuleScanRecords::vehicleTitle()
{
    QFETCH(QString, series);
    QFETCH(QString, salesName);
    QFETCH(QString, vin);
    QFETCH(QString, title);
    VehicleInfo info;
    info.series = series;
    info.salesName = salesName;
    info.vin = vin;
    QCOMPARE(info.displayName(), title);
}

// The names are what the JSON holds, the texts are wording for people. Changing a name makes
// stored records read differently, because an unknown status is read as NotPresent and an unknown
// source as FullScan.
void TestModuleScanRecords::namesAndTextsOfEnumerations()
{
    QCOMPARE(moduleStatusName(ModuleInfo::ExpectedNoAnswer), QStringLiteral("expectedNoAnswer"));
    QCOMPARE(moduleStatusText(ModuleInfo::NotInSvt), QStringLiteral("Present - not in SVT"));
    QCOMPARE(moduleStatusText(ModuleInfo::ExpectedNoAnswer),
             QStringLiteral("Expected - no answer"));
    QCOMPARE(moduleSourceName(ModuleInfo::Individual), QStringLiteral("individual"));
    // A value outside the enumeration gives an empty text. Both ends are tried, since a negative
    // value would pass a check against the upper limit alone.
    QVERIFY(moduleStatusName(static_cast<ModuleInfo::Status>(7)).isEmpty());
    QVERIFY(moduleStatusText(static_cast<ModuleInfo::Status>(-1)).isEmpty());
    QVERIFY(moduleSourceName(static_cast<ModuleInfo::Source>(4)).isEmpty());

    QCOMPARE(vehicleFamilyName(VehicleFamily::Uds), QStringLiteral("uds"));
    QCOMPARE(vehicleFamilyText(VehicleFamily::Legacy), QStringLiteral("DS2 / K-line"));
    QCOMPARE(vehicleFamilyText(VehicleFamily::Kwp), QStringLiteral("KWP2000 (D-CAN)"));
    // Unlike status and source, a family out of range falls back to the name and the text of
    // Unknown instead of an empty text.
    QCOMPARE(vehicleFamilyName(static_cast<VehicleFamily>(9)), QStringLiteral("unknown"));
    QCOMPARE(vehicleFamilyText(static_cast<VehicleFamily>(-2)), QStringLiteral("Unknown"));
    // Reading a name ignores case and surrounding blanks, so " UDS" must lead back to Uds. Going
    // through the names that vehicleFamilyName() gives keeps both directions in step.
    for (const VehicleFamily family :
         { VehicleFamily::Unknown, VehicleFamily::Legacy, VehicleFamily::Kwp, VehicleFamily::Uds })
        QCOMPARE(vehicleFamilyFromName(QLatin1Char(' ') + vehicleFamilyName(family).toUpper()),
                 family);
}

// Combines the 4 statuses with the 4 sources, 16 round trips in all, since the two are written and
// read as separate members and must not influence each other.
void TestModuleScanRecords::moduleRoundTripKeepsEveryField()
{
    for (const ModuleInfo::Status status : { ModuleInfo::Present, ModuleInfo::ExpectedNoAnswer,
                                             ModuleInfo::NotInSvt, ModuleInfo::NotPresent }) {
        for (const ModuleInfo::Source source : { ModuleInfo::FullScan, ModuleInfo::Functional,
                                                 ModuleInfo::Expected, ModuleInfo::Individual }) {
            const ModuleInfo module = fullModule(status, source);
            const QJsonObject json = module.toJson();
            // present follows from the status, so it is not written; two members could contradict
            // each other. fromJson() still reads it where an object has no status.
            QVERIFY(!json.contains(QLatin1String("present")));
            const ModuleInfo back = ModuleInfo::fromJson(json);
            // The JSON serves as the failure message, as it shows which member is missing or
            // changed.
            QVERIFY2(back == module, QJsonDocument(json).toJson().constData());
            // Checks the flag against the rule itself, apart from operator==. NotInSvt counts as
            // present, as its text "Present - not in SVT" says.
            QCOMPARE(back.present, status == ModuleInfo::Present || status == ModuleInfo::NotInSvt);
        }
    }
}

// A status member decides alone if there is one. Without it, "present": false gives NotPresent and
// anything else gives Present. An unknown status reads as NotPresent, and a missing or unknown
// source as FullScan.
void TestModuleScanRecords::moduleStatusFromJson_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("present");
    QTest::addColumn<int>("source");
    QTest::newRow("neither member")
        << "{}" << int(ModuleInfo::Present) << true << int(ModuleInfo::FullScan);
    QTest::newRow("present false") << R"({"present": false})" << int(ModuleInfo::NotPresent)
                                   << false << int(ModuleInfo::FullScan);
    // Only the boolean false means absent. The text "no" is not a bool and has the same effect as
    // a missing member.
    QTest::newRow("present not a bool")
        << R"({"present": "no"})" << int(ModuleInfo::Present) << true << int(ModuleInfo::FullScan);
    QTest::newRow("status wins") << R"({"status": "notInSvt", "present": false})"
                                 << int(ModuleInfo::NotInSvt) << true << int(ModuleInfo::FullScan);
    // Status names are compared with their case, so "Present" is not "present". The unknown status
    // still wins over the other member: the result is NotPresent although present is true.
    QTest::newRow("unknown status")
        << R"({"status": "Present", "present": true})" << int(ModuleInfo::NotPresent) << false
        << int(ModuleInfo::FullScan);
    // The 0 is not taken as a number of the enumeration; it counts as an unknown status.
    QTest::newRow("status not a text")
        << R"({"status": 0})" << int(ModuleInfo::NotPresent) << false << int(ModuleInfo::FullScan);
    QTest::newRow("source") << R"({"status": "expectedNoAnswer", "source": "expected"})"
                            << int(ModuleInfo::ExpectedNoAnswer) << false
                            << int(ModuleInfo::Expected);
    QTest::newRow("source case matters")
        << R"({"source": "Functional"})" << int(ModuleInfo::Present) << true
        << int(ModuleInfo::FullScan);
}

void TestModuleScanRecords::moduleStatusFromJson()
{
    QFETCH(QString, json);
    QFETCH(int, status);
    QFETCH(bool, present);
    QFETCH(int, source);
    const ModuleInfo module = ModuleInfo::fromJson(parse(json.toUtf8().constData()));
    QCOMPARE(int(module.status), status);
    QCOMPARE(module.present, present);
    QCOMPARE(int(module.source), source);
}

void TestModuleScanRecords::moduleJsonLeavesEmptyTextsOut()
{
    // A new ModuleInfo is NotPresent, while an empty JSON object reads as Present. toJson()
    // therefore has to write the status even at its default: left out, an absent module would come
    // back as present.
    QCOMPARE(ModuleInfo().toJson(), parse(R"({"status": "notPresent", "source": "fullScan"})"));

    ModuleInfo module;
    module.variant = "MSD80";
    module.sw = QStringList{ "1" };
    module.setStatus(ModuleInfo::Present);
    QCOMPARE(
        module.toJson(),
        parse(R"({"variant": "MSD80", "sw": ["1"], "status": "present", "source": "fullScan"})"));

    // Elements that are not texts keep their place as empty entries.
    QCOMPARE(ModuleInfo::fromJson(parse(R"({"sw": ["a", 5, null], "grp": 3})")).sw,
             QStringList({ "a", "", "" }));
    // A number in place of a text reads as empty and is not converted to "3".
    QVERIFY(ModuleInfo::fromJson(parse(R"({"grp": 3})")).grp.isEmpty());
}

// An address takes precedence over the group and is marked with @, which sets it apart from a
// group name. The group name is upper-cased, so d_motor and D_MOTOR give one key. With neither,
// the key is empty.
void TestModuleScanRecords::moduleKey_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("grp");
    QTest::addColumn<QString>("key");
    QTest::newRow("address") << "12"
                             << "d_motor"
                             << "@12";
    QTest::newRow("group only") << ""
                                << "d_motor"
                                << "D_MOTOR";
    QTest::newRow("nothing") << ""
                             << ""
                             << "";
}

void TestModuleScanRecords::moduleKey()
{
    QFETCH(QString, address);
    QFETCH(QString, grp);
    QFETCH(QString, key);
    ModuleInfo module;
    module.address = address;
    module.grp = grp;
    QCOMPARE(module.key(), key);
}

void TestModuleScanRecords::vehicleRoundTripAndFamily()
{
    const VehicleInfo vehicle = fullVehicle();
    const QJsonObject json = vehicle.toJson();
    // 22 texts plus options, notes and family. The count notices one of them left out of the JSON
    // even if the comparison below should not look at it.
    QCOMPARE(json.size(), 25);
    QCOMPARE(VehicleInfo::fromJson(json), vehicle);

    // Empty texts and lists are left out as for modules, while the family is written even when it
    // is Unknown.
    QCOMPARE(VehicleInfo().toJson(), parse(R"({"family": "unknown"})"));
    // Wrong types do not stop the reading. The unknown family becomes Unknown, the number for the
    // VIN an empty text, the object in options an empty entry at its place, and the text for notes
    // an empty list, not a list of one.
    const VehicleInfo odd = VehicleInfo::fromJson(
        parse(R"({"family": "diesel", "vin": 17, "options": ["S1", {}], "notes": "x"})"));
    QCOMPARE(odd.family, VehicleFamily::Unknown);
    QVERIFY(odd.vin.isEmpty());
    QCOMPARE(odd.options, QStringList({ "S1", "" }));
    QVERIFY(odd.notes.isEmpty());
    // The family in a file is read with the same tolerance as in vehicleFamilyFromName(), whereas
    // the case of status and source names matters.
    QCOMPARE(VehicleInfo::fromJson(parse(R"({"family": " UDS "})")).family, VehicleFamily::Uds);
}

void TestModuleScanRecords::recordRoundTripKeyedByVehicle()
{
    VehicleScanRecord record;
    record.vehicle = fullVehicle();
    // The VIN keeps its blanks and lower case in the record and comes back from JSON that way;
    // only the id, like vinKey(), is trimmed and upper-cased.
    record.vehicle.vin = QStringLiteral(" wbapm71090a123456 ");
    record.modules = { fullModule(ModuleInfo::Present, ModuleInfo::Functional),
                       fullModule(ModuleInfo::NotPresent, ModuleInfo::FullScan) };
    record.scannedAt = QDateTime(QDate(2026, 1, 5), QTime(10, 20, 30));
    record.mode = QStringLiteral("full");
    // 400 days, or 34,560,000,000 ms, against 4,294,967,296 for 2^32; passing it through an int
    // would change it.
    record.durationMs = 86'400'000LL * 400; // above 32 bits

    const QJsonObject json = record.toJson();
    QCOMPARE(json.value("id").toString(), QStringLiteral("WBAPM71090A123456"));
    QCOMPARE(json.value("modules").toArray().size(), 2);
    QCOMPARE(VehicleScanRecord::fromJson(json), record);
    QCOMPARE(record.presentCount(), 1);
    QCOMPARE(VehicleScanRecord().presentCount(), 0);

    // The key always comes from the vehicle, never from "id".
    const VehicleScanRecord other = VehicleScanRecord::fromJson(
        parse(R"({"id": "WBAOTHER", "vehicle": {"vin": "wba1"}, "scannedAt": "yesterday"})"));
    // The key is trimmed and upper-cased but not checked as a VIN: "wba1" is far too short and
    // still gives WBA1.
    QCOMPARE(other.vehicle.vinKey(), QStringLiteral("WBA1"));
    // An unreadable time gives an invalid QDateTime, and the rest of the record is read all the
    // same.
    QVERIFY(!other.scannedAt.isValid());
    QVERIFY(other.modules.isEmpty());
    // A record without a VIN gets an id too, so that such scans share one key in the store.
    QCOMPARE(VehicleScanRecord().toJson().value("id").toString(), QStringLiteral("unknown"));
}

// Fractions are cut towards zero: 1234.9 gives 1234, and -2.5 gives -2, not -3. A missing member,
// a text and a number outside the 64-bit range give 0.
void TestModuleScanRecords::recordDurationReadsCheckedNumbers_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("durationMs");
    QTest::newRow("fraction cut") << QByteArray(R"({"durationMs": 1234.9})") << qint64(1234);
    QTest::newRow("negative fraction") << QByteArray(R"({"durationMs": -2.5})") << qint64(-2);
    QTest::newRow("missing") << QByteArray("{}") << qint64(0);
    QTest::newRow("text") << QByteArray(R"({"durationMs": "12"})") << qint64(0);
    // This is 2^53 + 1, the first whole number a double cannot hold; read as a double it would end
    // in 992. Whole numbers therefore need a way of their own beside the one for fractions.
    QTest::newRow("beyond 2^53, exact")
        << QByteArray(R"({"durationMs": 9007199254740993})") << qint64(9007199254740993LL);
    // Used to be an undefined cast of a double outside the 64-bit range.
    QTest::newRow("1e300") << QByteArray(R"({"durationMs": 1e300})") << qint64(0);
    QTest::newRow("-1e300") << QByteArray(R"({"durationMs": -1e300})") << qint64(0);
    // One more than the largest qint64, 9223372036854775807. The result is 0 and not that limit.
    QTest::newRow("2^63") << QByteArray(R"({"durationMs": 9223372036854775808})") << qint64(0);
}

void TestModuleScanRecords::recordDurationReadsCheckedNumbers()
{
    QFETCH(QByteArray, json);
    QFETCH(qint64, durationMs);
    QCOMPARE(VehicleScanRecord::fromJson(parse(json.constData())).durationMs, durationMs);
}

void TestModuleScanRecords::typesAreRegisteredForQueuedSignals()
{
    // Has to come before the lookups, since QMetaType::fromName() finds a user type only once it
    // is registered. Queued connections copy their arguments by meta type.
    registerModuleScanMetaTypes();
    for (const char* name : { "VehicleInfo", "ModuleInfo", "VehicleScanRecord", "QList<ModuleInfo>",
                              "QList<VehicleScanRecord>" })
        QVERIFY2(QMetaType::fromName(name).isValid(), name);
    // A valid type under this name is not enough; it must be the same one that the C++ type leads
    // to.
    QCOMPARE(QMetaType::fromName("QList<VehicleScanRecord>"),
             QMetaType::fromType<QList<VehicleScanRecord>>());
}

// Runs the tests under QCoreApplication, so no display is needed. The .moc file is included after
// it because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestModuleScanRecords)
#include "tst_modulescanrecords.moc"
