/*
 * Checks the store of scanned vehicles with real files in a temporary folder: which record a
 * search, an upsert or a removal acts on, what load() makes of odd or broken files, and what
 * save() does when the old file cannot be read or replaced. init() gives each test a new folder,
 * and scan() builds the records to put in. modes() turns a store into short texts such as
 * WBA2/quick, which show key, mode and order together. Results are checked through a second store
 * on the same path or through the raw bytes on disk.
 */
#include "jobservices/eculistbuilder.h"
#include "modulescan/scannedvehiclestore.h"
#include "support/filesizelimit.h"
#include "support/logcollector.h"
#include "support/tempworkdir.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace testsupport;

namespace {

// Series and time are the same in all records made here, so they differ in VIN, mode and number of
// modules only.
VehicleScanRecord scan(const QString& vin, const QString& mode, int presentModules = 1)
{
    VehicleScanRecord record;
    record.vehicle.vin = vin;
    record.vehicle.series = QStringLiteral("E90");
    record.mode = mode;
    record.scannedAt = QDateTime(QDate(2026, 3, 1), QTime(8, 0));
    for (int i = 0; i < presentModules; ++i) {
        ModuleInfo module;
        module.variant = QStringLiteral("MOTOR");
        // Addresses count up from 0x12 as two upper-case hex digits, so the modules of a record
        // differ: i = 0 gives "12", i = 8 gives "1A".
        module.address = QStringLiteral("%1").arg(0x12 + i, 2, 16, QLatin1Char('0')).toUpper();
        module.setStatus(ModuleInfo::Present);
        record.modules.append(module);
    }
    return record;
}

// Uses vinKey() and not the raw VIN, so a record without a VIN appears as "unknown/" and its mode.
// The order is that of the store, which the tests compare as well.
QStringList modes(const ScannedVehicleStore& store)
{
    QStringList list;
    for (const VehicleScanRecord& record : store.records())
        list.append(record.vehicle.vinKey() + QLatin1Char('/') + record.mode);
    return list;
}

// Lists the copies set aside next to the file at path. The file name becomes part of a wildcard
// pattern, so it must not contain wildcard characters itself.
QStringList keptCopies(const QString& path)
{
    const QFileInfo info(path);
    return info.dir().entryList({ info.fileName() + QStringLiteral(".unreadable-*") }, QDir::Files);
}

// Two records of one VIN, as a hand edit can leave them, and one of another.
constexpr char kDuplicates[] = R"({"vehicles": [
  {"vehicle": {"vin": "WBA1"}, "mode": "first"},
  {"vehicle": {"vin": "wba1 "}, "mode": "second"},
  {"vehicle": {"vin": "WBA2"}, "mode": "other"}
]})";

} // namespace

class TestScannedVehicleStore : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void scansWithoutVinShareTheUnknownKey();
    void oneRecordPerVehicleNewestFirst();
    void readsHandEditedFiles();
    void duplicateVinsActOnTheFirstOnly();
    void saveCreatesFolderAndTheJobListReadsIt();
    void failedSaveLeavesTheOldFile();
    void saveKeepsAnUnreadableFileAside();
    void saveTouchesNothingWhenTheFileCannotBeKept();

private:
    std::unique_ptr<TempWorkDir> m_dir;
};

// A new folder for each test keeps files written by one from being loaded by the next. It has to
// exist before a store is made, as defaultPath() leads into it.
void TestScannedVehicleStore::init()
{
    m_dir = std::make_unique<TempWorkDir>();
    QVERIFY(m_dir->isValid());
}

void TestScannedVehicleStore::cleanup()
{
    // Without this, init() would create the next folder while the old one still exists, since
    // make_unique runs before the assignment destroys the old object.
    m_dir.reset();
}

void TestScannedVehicleStore::scansWithoutVinShareTheUnknownKey()
{
    ScannedVehicleStore store(ScannedVehicleStore::defaultPath());
    QCOMPARE(store.path(), QDir(m_dir->path()).filePath("data/scanned_vehicles.json"));
    // There is no file yet. That is not an error: the store loads as empty.
    QVERIFY(store.load());
    store.upsert(scan(QString(), "quick"));
    QVERIFY(store.save());

    const QJsonObject root
        = QJsonDocument::fromJson(readBytes(ScannedVehicleStore::defaultPath())).object();
    QCOMPARE(root.value("vehicles").toArray().first().toObject().value("id").toString(),
             QStringLiteral("unknown"));

    ScannedVehicleStore again(ScannedVehicleStore::defaultPath());
    QVERIFY(again.load());
    // This VIN has blanks only and the earlier one was null. Both lead to the key "unknown", so
    // the second scan replaces the first one read from the file.
    again.upsert(scan(QStringLiteral("  "), "full"));
    QCOMPARE(modes(again), QStringList{ "unknown/full" });
    // The shared key can be searched like a VIN, in either case. A blank VIN finds nothing,
    // although upsert() files it under that key.
    QVERIFY(again.findByVin("UNKNOWN"));
    QVERIFY(!again.findByVin("  "));
}

// upsert() drops the record with the same key and puts the new one in front. Three calls with two
// keys leave two records: the full scan first, because it came last, then WBA2.
void TestScannedVehicleStore::oneRecordPerVehicleNewestFirst()
{
    ScannedVehicleStore store(m_dir->filePath("scans.json"));
    store.upsert(scan(" wbapm71090a123456 ", "quick"));
    store.upsert(scan("WBA2", "quick"));
    store.upsert(scan("WBAPM71090A123456", "full"));
    QCOMPARE(modes(store), QStringList({ "WBAPM71090A123456/full", "WBA2/quick" }));

    // An unknown and an empty VIN remove nothing, and the return value says so. The VIN given to
    // remove() is cleaned like the stored one, so " wba2" matches below.
    QVERIFY(!store.remove("WBA3"));
    QVERIFY(!store.remove(""));
    QCOMPARE(store.records().size(), 2);
    QVERIFY(store.remove(" wba2"));
    QCOMPARE(modes(store), QStringList{ "WBAPM71090A123456/full" });
}

void TestScannedVehicleStore::readsHandEditedFiles()
{
    ScannedVehicleStore store(m_dir->writeFile("data/scanned_vehicles.json", R"({"vehicles": [
      {"id": "WBAOTHER", "vehicle": {"vin": "WBA1"}, "durationMs": 1234.9,
       "modules": [{"status": "present"}, {"status": "notPresent"}, 7]},
      "not an object",
      {"vehicle": {"vin": "WBA3"}, "durationMs": 1e300}
    ]})"));
    QVERIFY(store.load());
    QVERIFY(store.lastError().isEmpty());
    // Odd entries are kept and not rejected. The plain text in the list becomes an empty record,
    // hence "unknown/" in the middle, and its neighbours keep their places.
    QCOMPARE(modes(store), QStringList({ "WBA1/", "unknown/", "WBA3/" }));
    const VehicleScanRecord first = store.records().first();
    QCOMPARE(first.durationMs, qint64(1234));
    QCOMPARE(first.modules.size(), 3);
    // A non-object module reads as an empty object: present by default.
    QCOMPARE(first.presentCount(), 2);
    // The search goes by the vehicle's VIN; the differing id in the file has no effect.
    QVERIFY(!store.findByVin("WBAOTHER"));
    QVERIFY(store.records().at(1).modules.isEmpty());
    QCOMPARE(store.records().at(2).durationMs, qint64(0));

    // Valid JSON without a usable vehicles list, be it a missing member, an array as root or an
    // object in place of the list, loads as an empty store. Broken JSON, by contrast, makes load()
    // fail.
    for (const QByteArray& empty : { QByteArray(R"({"version": 9})"), QByteArray("[1, 2]"),
                                     QByteArray(R"({"vehicles": {}})") }) {
        ScannedVehicleStore other(m_dir->writeFile("data/empty.json", empty));
        QVERIFY(other.load());
        QVERIFY(other.records().isEmpty());
    }
}

// "wba1 " and "WBA1" have the same key, so the file holds that key twice. Search, removal and
// replacement stop at the first match, and the second record stays untouched.
void TestScannedVehicleStore::duplicateVinsActOnTheFirstOnly()
{
    const QString path = m_dir->writeFile("data/scanned_vehicles.json", kDuplicates);
    ScannedVehicleStore store(path);
    QVERIFY(store.load());
    QCOMPARE(store.findByVin("wba1")->mode, QStringLiteral("first"));

    QVERIFY(store.remove("WBA1"));
    QCOMPARE(modes(store), QStringList({ "WBA1/second", "WBA2/other" }));

    // Loading again replaces the records in memory. The one just removed comes back, because
    // nothing was saved in between.
    QVERIFY(store.load());
    store.upsert(scan("WBA1", "new"));
    QCOMPARE(modes(store), QStringList({ "WBA1/new", "WBA1/second", "WBA2/other" }));
}

void TestScannedVehicleStore::saveCreatesFolderAndTheJobListReadsIt()
{
    // The folder sub does not exist yet, so save() has to create it before writing.
    const QString path = m_dir->filePath("data/sub/scanned_vehicles.json");
    ScannedVehicleStore store(path);
    QVERIFY(store.load());
    store.upsert(scan("WBAPM71090A123456", "quick", 3));
    store.upsert(scan("", "full", 0));
    QVERIFY(store.save());
    QVERIFY(store.lastError().isEmpty());

    const QByteArray bytes = readBytes(path);
    const QJsonObject root = QJsonDocument::fromJson(bytes).object();
    QCOMPARE(root.value("version").toInt(), 1);
    // Looks at the text itself: the file is written indented, with line breaks, and not as one
    // compact line.
    QVERIFY2(bytes.contains("\n    \"vehicles\": [\n"), bytes.constData());

    ScannedVehicleStore reader(path);
    QVERIFY(reader.load());
    QCOMPARE(reader.records(), store.records());
    const QList<VehicleChoice> choices = EcuListBuilder::vehicleChoices(reader.records());
    // Two records give three choices, since the builder puts an entry of its own at index 0. The
    // scan without a VIN was added last and so comes next, before the older one.
    QCOMPARE(choices.size(), 3);
    QCOMPARE(choices.at(1).text, QStringLiteral("E90 (0 modules)"));
    QCOMPARE(choices.at(2).text, QStringLiteral("E90 - WBAPM71090A123456 (3 modules)"));
    QCOMPARE(choices.at(2).key, QStringLiteral("WBAPM71090A123456"));
}

// Tries two causes of a failed save: a folder where the file should be, and a limit on the file
// size. Both times save() must return false, leave an error text and keep what is on disk as it
// was.
void TestScannedVehicleStore::failedSaveLeavesTheOldFile()
{
    // A folder in place of the target: nothing can replace it.
    const QString folder = m_dir->filePath("data/scanned_vehicles.json");
    // Writing this file creates the folder, and its content shows afterwards that the folder was
    // not emptied or replaced.
    const QString inside = m_dir->writeFile("data/scanned_vehicles.json/keep.txt", "kept");
    ScannedVehicleStore blocked(folder);
    QVERIFY(!blocked.load());
    blocked.upsert(scan("WBA1", "quick"));
    QVERIFY(!blocked.save());
    QVERIFY(!blocked.lastError().isEmpty());
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(readBytes(inside), QByteArray("kept"));
    // load() failed here too, but a folder is not set aside the way an unreadable file is.
    QVERIFY(keptCopies(folder).isEmpty());

    // A full disk during the write.
    const QString path = m_dir->filePath("other/scanned_vehicles.json");
    ScannedVehicleStore store(path);
    store.upsert(scan("WBA1", "quick"));
    QVERIFY(store.save());
    const QByteArray old = readBytes(path);
    // Adds WBA2 to WBA41, five modules each, so the next save needs far more than the one old
    // record plus the 100 bytes allowed below.
    for (int i = 0; i < 40; ++i)
        store.upsert(scan(QStringLiteral("WBA%1").arg(i + 2), "full", 5));
    {
        // The block keeps the limit to this one save. Where no limit can be set, QSKIP ends the
        // test here, after the folder case has been checked.
        FileSizeLimit limit(old.size() + 100);
        if (!limit.isActive())
            QSKIP("no file-size limit on this platform");
        QVERIFY(!store.save());
    }
    QVERIFY(!store.lastError().isEmpty());
    QCOMPARE(readBytes(path), old);
}

void TestScannedVehicleStore::saveKeepsAnUnreadableFileAside()
{
    // Used to replace an unreadable file by the records held in memory, losing its scans.
    const QByteArray corrupt = "{\"vehicles\": [ {\"vehicle\": {\"vin\": \"WBAOLD\"}";
    const QString path = m_dir->writeFile("data/scanned_vehicles.json", corrupt);
    LogCollector log(QStringLiteral("modulescan"));

    ScannedVehicleStore store(path);
    QVERIFY(!store.load());
    QVERIFY(!store.lastError().isEmpty());
    // The failed load leaves a store that can still be used: a scan can be added, and save() then
    // moves the broken file out of the way first.
    store.upsert(scan("WBANEW", "quick"));
    QVERIFY2(store.save(), qPrintable(store.lastError()));

    const QStringList kept = keptCopies(path);
    QCOMPARE(kept.size(), 1);
    // The ending is a time stamp, eight digits for the date and six for the time as in
    // 20260301_080000, so copies from different seconds have different names.
    QVERIFY2(QRegularExpression("^scanned_vehicles\\.json\\.unreadable-\\d{8}_\\d{6}$")
                 .match(kept.first())
                 .hasMatch(),
             qPrintable(kept.first()));
    const QString keptPath = QFileInfo(path).dir().filePath(kept.first());
    // The copy must hold the old bytes unchanged, so that scans in it can still be recovered by
    // hand.
    QCOMPARE(readBytes(keptPath), corrupt);
    QVERIFY2(log.contains(path, log4cplus::WARN_LOG_LEVEL)
                 && log.contains(keptPath, log4cplus::WARN_LOG_LEVEL),
             qPrintable(log.messages().join('\n')));

    ScannedVehicleStore reader(path);
    QVERIFY(reader.load());
    QCOMPARE(modes(reader), QStringList{ "WBANEW/quick" });

    // The file is readable now: a second save keeps nothing more aside.
    QVERIFY(store.save());
    QCOMPARE(keptCopies(path).size(), 1);
}

void TestScannedVehicleStore::saveTouchesNothingWhenTheFileCannotBeKept()
{
    // A file name so long that the kept copy's name exceeds what the file system allows.
    const QString name = QString(230, QLatin1Char('s')) + QStringLiteral(".json");
    const QByteArray corrupt = "not json";
    // The name has 235 characters and fits the usual limit of 255. The copy would add
    // ".unreadable-" with 12 and the time stamp with 15, which makes 262.
    const QString path = m_dir->writeFile(QStringLiteral("data/") + name, corrupt);
    QVERIFY(!path.isEmpty());
    LogCollector log(QStringLiteral("modulescan"));

    ScannedVehicleStore store(path);
    QVERIFY(!store.load());
    store.upsert(scan("WBANEW", "quick"));
    // When the broken file cannot be set aside, save() gives up before writing, because writing
    // would destroy the only copy of the old content.
    QVERIFY(!store.save());
    QVERIFY2(store.lastError().startsWith(QStringLiteral("Cannot keep the unreadable ")),
             qPrintable(store.lastError()));
    QVERIFY(log.contains(store.lastError(), log4cplus::WARN_LOG_LEVEL));
    QCOMPARE(readBytes(path), corrupt);
    // The folder holds this one file and nothing else, so no temporary or half-written file is
    // left behind either.
    QCOMPARE(QDir(m_dir->filePath("data")).entryList(QDir::Files), QStringList{ name });
}

QTEST_GUILESS_MAIN(TestScannedVehicleStore)
#include "tst_scannedvehiclestore.moc"
