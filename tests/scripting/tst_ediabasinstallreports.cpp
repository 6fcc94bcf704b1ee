/*
 * Checks three JSON reports: the identity of the loaded API library, the settings of its
 * installation, and the ECU files in the folder the program reads. The tests write configuration
 * files into temporary folders, choose the library's identity through an environment variable and
 * compare the answers. Two things outlast a single test: the library copy, created once and then
 * kept, and the ECU folder, which stays as last resolved. So the test without a library has to
 * come first, and the later listing tests resolve their folder themselves before they call
 * listEcus.
 */
#include "ediabas/ediabasloader.h"
#include "ediabas/prgutils.h"
#include "scripting/ediabasinstallreports.h"
#include "support/standinlibrary.h"
#include "support/tempworkdir.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using testsupport::StandinLibrary;
using testsupport::TempWorkDir;
using testsupport::writeBytes;

namespace {

// The expected texts are spelled out here, so a changed wording in the reports shows up as a
// failure.
constexpr char kNotRecognised[] = "Loaded api64.dll is not recognised as BMW or EdiabasLib.";
constexpr char kFallbackSource[] = "fallback (./ecu)";
constexpr char kLibSource[] = "EdiabasLib.config EcuPath";
constexpr char kBmwSource[] = "bmw ediabas.ini EcuPath";

// The entries are put in as they are; they should come from entry(), which supplies indentation
// and line end.
QByteArray configWith(const QByteArray& entries)
{
    return "<?xml version=\"1.0\"?>\n<configuration>\n  <appSettings>\n" + entries
        + "  </appSettings>\n</configuration>\n";
}

// The value is not escaped, so it must not contain characters that XML reserves. Starting with a
// QByteArray makes each + join text instead of adding to a char pointer.
QByteArray entry(const char* key, const QByteArray& value)
{
    return QByteArray("    <add key=\"") + key + "\" value=\"" + value + "\"/>\n";
}

// Expected JSON with "$LIB" for the stand-in copy's folder.
QJsonObject expected(const QByteArray& text, const QString& lib)
{
    QByteArray filled = text;
    // The folder is filled in before parsing and becomes part of the JSON text, so it needs
    // forward slashes; a backslash would start an escape.
    filled.replace("$LIB", lib.toUtf8());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(filled, &error);
    // A typing error in an expected text ends the whole run at once, instead of looking like a
    // wrong report.
    if (error.error != QJsonParseError::NoError)
        qFatal("bad JSON in test: %s", text.constData());
    return document.object();
}

// Keeps the order of the answer, so comparing the list also checks the sorting.
QStringList names(const QJsonObject& data)
{
    QStringList list;
    for (const QJsonValue& ecu : data.value("ecus").toArray())
        list << ecu.toObject().value("name").toString();
    return list;
}

// The folder appears twice, in the message and as ecuDir, both times with the platform's
// separators.
QJsonObject notFound(const QString& folder, const char* source)
{
    const QString shown = QDir::toNativeSeparators(folder);
    return QJsonObject{
        { "ok", false },
        { "error",
          QJsonObject{ { "code", "ecu_dir_not_found" },
                       { "message", "ECU directory does not exist: " + shown },
                       { "ecuDir", shown },
                       { "source", source } } },
    };
}

} // namespace

// Runs its first test before anything maps the API library; every later one uses one stand-in
// copy, whose identity KOVR0_STANDIN_IDENTITY decides ("bmw", "ediabaslib", or none).
class TestEdiabasInstallReports : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    // Qt Test runs the slots in the order of their declaration, so this one must stay the first
    // test. The later ones can also run alone, since init() creates the library copy when it is
    // needed.
    void reportsNoInstallationBeforeTheLibraryIsLoaded();

    void loadedDllReportCarriesTheLibraryIdentity_data();
    void loadedDllReportCarriesTheLibraryIdentity();
    void listEcusListsTheFolderTheProgramReads_data();
    void listEcusListsTheFolderTheProgramReads();
    void listEcusFailsForAFolderThatDoesNotExist();
    void listEcusListsPlainPrgFilesInNameOrder_data();
    void listEcusListsPlainPrgFilesInNameOrder();
    void configReportShowsTheInstallationsSettings_data();
    void configReportShowsTheInstallationsSettings();

private:
    void useInstallation(const QByteArray& identity, const QStringList& filesBesideLibrary);
    // Resolves the program's ECU folder as its start-up does, with the program in programDir.
    void resolveEcuFolder(const char* implementation, const QString& programDir,
                          const QString& lastResort = QString());
    QString lib() const { return m_lib->dirPath(); }

    // Members are destroyed in reverse order, so the library copy goes before the work folder.
    std::unique_ptr<TempWorkDir> m_work;
    std::unique_ptr<StandinLibrary> m_lib;
    // Only the first test points EDIABAS_CONFIG_DIR here; init() removes known configuration files
    // from it.
    QString m_configDir;
};

void TestEdiabasInstallReports::initTestCase()
{
    // Values inherited from the calling shell would change which files and which identity the
    // reports see.
    qunsetenv("EDIABAS_CONFIG_DIR");
    qunsetenv("KOVR0_STANDIN_IDENTITY");
    // Relative paths in the tests, such as "ecu/CWD.prg", end up in this folder, which is why they
    // match m_work->filePath("ecu").
    m_work = std::make_unique<TempWorkDir>();
    QVERIFY(m_work->isValid());
    m_configDir = m_work->filePath("config-dir");
    QVERIFY(QDir().mkpath(m_configDir));
}

void TestEdiabasInstallReports::init()
{
    // Runs before each data row as well. The variable set by the first test would otherwise reach
    // all later ones.
    qunsetenv("EDIABAS_CONFIG_DIR");
    // The first test needs more than an absent library: it also expects that "ecu" does not exist
    // yet, so the set-up below must not run for it.
    if (QByteArray(QTest::currentTestFunction()) == "reportsNoInstallationBeforeTheLibraryIsLoaded")
        return;
    if (!m_lib) {
        m_lib = std::make_unique<StandinLibrary>();
        QVERIFY2(m_lib->isValid(), qPrintable(m_lib->error()));
        QVERIFY(QDir(lib()).mkpath("ecu"));
        // Each candidate folder holds one file named after its place: LIB, CWD or PROGRAM. The
        // name in a listing thus tells which folder was read.
        QVERIFY(writeBytes(QDir(lib()).filePath("ecu/LIB.prg"), "lib"));
    }
    // Written again for every row, because the test of the folder that does not exist removes
    // CWD.prg.
    QVERIFY(QDir().mkpath("ecu"));
    QVERIFY(writeBytes("ecu/CWD.prg", "current folder"));
    // A configuration file left by an earlier row could be picked up by the next, for example by
    // rows that expect no usable configuration.
    for (const char* name : { "ediabas.ini", "obd.ini", "Rplus.ini", "EdiabasLib.config" }) {
        QFile::remove(QDir(lib()).filePath(name));
        QFile::remove(QDir(m_configDir).filePath(name));
    }
}

void TestEdiabasInstallReports::cleanupTestCase()
{
    qunsetenv("EDIABAS_CONFIG_DIR");
    qunsetenv("KOVR0_STANDIN_IDENTITY");
}

// files: file name, content, file name, content ... beside the stand-in copy.
void TestEdiabasInstallReports::useInstallation(const QByteArray& identity,
                                                const QStringList& filesBesideLibrary)
{
    // The copy is loaded only once, yet the rows change its identity, so the variable has to be
    // set before each report is requested.
    qputenv("KOVR0_STANDIN_IDENTITY", identity);
    // Names and contents alternate: entries 0 and 1 are the first file, 2 and 3 the second. The
    // condition stops after the last complete pair.
    for (qsizetype i = 0; i + 1 < filesBesideLibrary.size(); i += 2) {
        QVERIFY(writeBytes(QDir(lib()).filePath(filesBesideLibrary.at(i)),
                           filesBesideLibrary.at(i + 1).toUtf8()));
    }
}

void TestEdiabasInstallReports::resolveEcuFolder(const char* implementation,
                                                 const QString& programDir,
                                                 const QString& lastResort)
{
    // The choice is kept behind PRGUtils, and listEcus takes no folder argument, so this call
    // decides what the following listings read.
    PRGUtils::EcuPathInputs inputs;
    inputs.implementation = QLatin1String(implementation);
    inputs.applicationDir = programDir;
    // The path comes from the loader, not from m_lib, so the library must already be loaded, which
    // init() sees to.
    inputs.loadedLibraryPath = EdiabasLoader::currentlyLoaded().path;
    // When this is empty, the fallback is the ecu folder in the work folder.
    inputs.lastResortFolder = lastResort;
    PRGUtils::resolveEcuPath(inputs);
}

void TestEdiabasInstallReports::reportsNoInstallationBeforeTheLibraryIsLoaded()
{
    // Everything below depends on this. It would fail if a slot that loads the library ran
    // earlier.
    QVERIFY(!EdiabasLoader::currentlyLoaded().loaded);
    // Files a loaded library would use change nothing while none is loaded.
    QVERIFY(writeBytes(QDir(m_configDir).filePath("ediabas.ini"), "[Configuration]\nEcuPath=.\n"));
    qputenv("EDIABAS_CONFIG_DIR", m_configDir.toUtf8());

    // The whole object is compared, so an extra or absent member fails too. Without a library the
    // texts are empty, not left out, and the report still counts as ok.
    QCOMPARE(loadedDllReport(),
             expected(R"({"ok": true, "data": {
        "loaded": false, "path": "", "fileVersion": "", "companyName": "",
        "fileDescription": "", "legalCopyright": "", "productName": "",
        "implementation": "unknown"}})",
                      QString()));
    // This report has no company, description or product name; it adds the config object, which
    // says here why there are no settings.
    QCOMPARE(ediabasConfigReport(),
             expected(R"({"ok": true, "data": {
        "loaded": false, "path": "", "fileVersion": "", "legalCopyright": "",
        "implementation": "unknown",
        "config": {"kind": "none",
                   "note": "No api64.dll currently loaded — trigger an EDIABAS call first."}}})",
                      QString()));

    // The program's own folder, resolved at its first use.
    QCOMPARE(listEcus({}), notFound(m_work->filePath("ecu"), kFallbackSource));
    // The same call failed just before and now succeeds: the folder was settled at the first use,
    // but its existence is looked up at every call.
    QVERIFY(QDir().mkpath("ecu"));
    QVERIFY(writeBytes("ecu/CWD.prg", "current folder"));
    const QJsonObject listed = listEcus({});
    QCOMPARE(listed.value("data").toObject().value("ecuDir").toString(),
             QDir::toNativeSeparators(m_work->filePath("ecu")));
    QCOMPARE(listed.value("data").toObject().value("source").toString(),
             QLatin1String(kFallbackSource));
    QCOMPARE(names(listed.value("data").toObject()), QStringList{ "CWD" });
}

void TestEdiabasInstallReports::loadedDllReportCarriesTheLibraryIdentity_data()
{
    QTest::addColumn<QByteArray>("identity");
    // Only the members that depend on the identity; "loaded" and "path" are added in the test,
    // since the path differs from run to run.
    QTest::addColumn<QByteArray>("report");
    QTest::newRow("BMW") << QByteArray("bmw") << QByteArray(R"({
        "fileVersion": "7.3.0.0", "companyName": "BMW AG", "fileDescription": "EDIABAS API",
        "legalCopyright": "Copyright (C) BMW AG", "productName": "EDIABAS",
        "implementation": "bmw"})");
    QTest::newRow("EdiabasLib") << QByteArray("ediabaslib") << QByteArray(R"({
        "fileVersion": "1.0.0.0", "companyName": "EdiabasLib",
        "fileDescription": "EdiabasLib API",
        "legalCopyright": "Copyright (C) EdiabasLib contributors", "productName": "EdiabasLib",
        "implementation": "ediabaslib"})");
    // A library without version details still counts as loaded and keeps its path; only the texts
    // are empty and the implementation is unknown.
    QTest::newRow("without a version block") << QByteArray() << QByteArray(R"({
        "fileVersion": "", "companyName": "", "fileDescription": "", "legalCopyright": "",
        "productName": "", "implementation": "unknown"})");
}

void TestEdiabasInstallReports::loadedDllReportCarriesTheLibraryIdentity()
{
    QFETCH(QByteArray, identity);
    QFETCH(QByteArray, report);
    useInstallation(identity, {});
    QJsonObject data = expected(report, lib());
    // Added after parsing, so the native path needs no JSON escaping.
    data.insert("loaded", true);
    data.insert("path", QDir::toNativeSeparators(m_lib->path()));
    QCOMPARE(loadedDllReport(), (QJsonObject{ { "ok", true }, { "data", data } }));

    // The second report must agree with the first on the five members they share. keys() returns
    // the names sorted, so the expected list is in alphabetical order.
    const QJsonObject config = ediabasConfigReport();
    QCOMPARE(config.value("ok"), QJsonValue(true));
    const QJsonObject configData = config.value("data").toObject();
    QCOMPARE(configData.keys(),
             (QStringList{ "config", "fileVersion", "implementation", "legalCopyright", "loaded",
                           "path" }));
    for (const char* member :
         { "loaded", "path", "fileVersion", "legalCopyright", "implementation" })
        QCOMPARE(configData.value(member), data.value(member));
}

void TestEdiabasInstallReports::listEcusListsTheFolderTheProgramReads_data()
{
    QTest::addColumn<QByteArray>("identity");
    QTest::addColumn<QString>("implementation");
    QTest::addColumn<QStringList>("besideLibrary");
    QTest::addColumn<QStringList>("inProgramDir");
    QTest::addColumn<QString>("listed"); // PROGRAM, LIB or CWD: whose ecu/ folder
    QTest::addColumn<QString>("source");
    // The path is relative on purpose: what "ecu" means depends on the folder it is resolved
    // against.
    const QString config = configWith(entry("EcuPath", "ecu"));
    // Used to resolve the library's "ecu" against the library's own folder, while jobs and job
    // lists read the one beside the program, so the tool failed on the shipped program.
    QTest::newRow("EdiabasLib: the shipped layout")
        << QByteArray("ediabaslib") << "ediabaslib" << QStringList{ "EdiabasLib.config", config }
        << QStringList{ "ediabaslib/EdiabasLib.config", config, "ecu/PROGRAM.prg", "dme" }
        << "PROGRAM" << kLibSource;
    // The path in ediabas.ini is absolute once $LIB is filled in, so the program's folder plays no
    // part.
    QTest::newRow("BMW: ediabas.ini beside the library")
        << QByteArray("bmw") << "bmw"
        << QStringList{ "ediabas.ini", "[Configuration]\nEcuPath=$LIB/ecu\n" } << QStringList()
        << "LIB" << kBmwSource;
    // The same configuration file as in the first row lies beside the library, but none in the
    // program's folder. The copy beside the library is not enough, and the fallback is listed.
    QTest::newRow("EdiabasLib without its configuration")
        << QByteArray("ediabaslib") << "ediabaslib" << QStringList{ "EdiabasLib.config", config }
        << QStringList() << "CWD" << kFallbackSource;
    // The chosen implementation decides, not the loaded library: with "none" the BMW library and
    // its usable ediabas.ini are passed over.
    QTest::newRow("no installation chosen")
        << QByteArray("bmw") << "none"
        << QStringList{ "ediabas.ini", "[Configuration]\nEcuPath=$LIB/ecu\n" } << QStringList()
        << "CWD" << kFallbackSource;
}

void TestEdiabasInstallReports::listEcusListsTheFolderTheProgramReads()
{
    QFETCH(QByteArray, identity);
    QFETCH(QString, implementation);
    QFETCH(QStringList, besideLibrary);
    QFETCH(QStringList, inProgramDir);
    QFETCH(QString, listed);
    QFETCH(QString, source);
    // Has to happen before the files are written, because useInstallation stores the text as it
    // is.
    besideLibrary.replaceInStrings("$LIB", lib());
    useInstallation(identity, besideLibrary);
    // A new folder for each row, so no configuration of an earlier row lies beside the program.
    QTemporaryDir program;
    QVERIFY(program.isValid());
    for (qsizetype i = 0; i + 1 < inProgramDir.size(); i += 2) {
        const QString path = program.filePath(inProgramDir.at(i));
        // These names may contain subfolders, such as "ediabaslib/EdiabasLib.config", so the
        // parent folder is created first.
        QVERIFY(QFileInfo(path).dir().mkpath("."));
        QVERIFY(writeBytes(path, inProgramDir.at(i + 1).toUtf8()));
    }
    // Comes after all files are written, since the folder is chosen at this moment.
    resolveEcuFolder(implementation.toLatin1().constData(), program.path());

    const QString folder = listed == "PROGRAM" ? program.filePath("ecu")
        : listed == "LIB"                      ? QDir(lib()).filePath("ecu")
                                               : m_work->filePath("ecu");
    const QString file = QDir(folder).filePath(listed + ".prg");
    // Each candidate folder holds a single .prg file, so count and total are both 1. A wrong
    // folder would show in ecuDir and in the name.
    QCOMPARE(
        listEcus({}),
        (QJsonObject{ { "ok", true },
                      { "data",
                        QJsonObject{ { "ecuDir", QDir::toNativeSeparators(folder) },
                                     { "source", source },
                                     { "count", 1 },
                                     { "total", 1 },
                                     { "ecus",
                                       QJsonArray{ QJsonObject{
                                           { "name", listed },
                                           { "sizeBytes", QFileInfo(file).size() } } } } } } }));
}

void TestEdiabasInstallReports::listEcusFailsForAFolderThatDoesNotExist()
{
    useInstallation("ediabaslib", {});
    // The ecu folder still exists but is empty now, so the last resort is taken, even though that
    // folder does not exist.
    QVERIFY(QFile::remove("ecu/CWD.prg"));
    const QString gone = m_work->filePath("gone/ecu");
    resolveEcuFolder("none", m_work->path(), gone);
    // The source text stays the one of the ./ecu fallback, although ecuDir names the last resort.
    QCOMPARE(listEcus({}), notFound(gone, kFallbackSource));
}

void TestEdiabasInstallReports::listEcusListsPlainPrgFilesInNameOrder_data()
{
    // A.B, then E00 to E35, then three MSD names: 1 + 36 + 3 = 40, the total that the test
    // expects.
    QStringList all{ "A.B" };
    for (int i = 0; i < 36; ++i)
        all << QStringLiteral("E%1").arg(i, 2, 10, QLatin1Char('0'));
    all << "MSD80"
        << "MSD81"
        << "msd87";
    QTest::addColumn<QJsonObject>("arguments");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("no filter") << QJsonObject() << all;
    // Letter case does not matter in either direction: "MSD" finds msd87, and "msd" in the next
    // row finds MSD80.
    QTest::newRow("filter in capitals")
        << QJsonObject{ { "filter", "MSD" } } << QStringList{ "MSD80", "MSD81", "msd87" };
    QTest::newRow("filter in small letters")
        << QJsonObject{ { "filter", "msd" } } << QStringList{ "MSD80", "MSD81", "msd87" };
    // Only the last ending is cut from the file name, so A.B.prg is listed as A.B and can be found
    // by a filter containing the point.
    QTest::newRow("filter over a point")
        << QJsonObject{ { "filter", "a.b" } } << QStringList{ "A.B" };
    // A number is not turned into text: the string "80" would match MSD80, while the number 80
    // leaves the list unfiltered.
    QTest::newRow("filter that is no string") << QJsonObject{ { "filter", 80 } } << all;
    // No match is not an error; the answer is ok with an empty list.
    QTest::newRow("filter without match") << QJsonObject{ { "filter", "zz" } } << QStringList();
}

void TestEdiabasInstallReports::listEcusListsPlainPrgFilesInNameOrder()
{
    QFETCH(QJsonObject, arguments);
    QFETCH(QStringList, listed);
    // Lives in the work folder and so survives from row to row; the first row fills it and the
    // others reuse it.
    const QDir many(m_work->filePath("many"));
    if (!many.exists()) {
        // 40 ECU files, one with its ending in capitals, each of its own size; and what must
        // not be listed: a group file, a folder and a hidden file with the ending, a text file.
        QVERIFY(many.mkpath("."));
        // The names are written out of order, so a listing in creation order would fail.
        QStringList files{ "msd87.prg", "MSD81.prg", "A.B.prg", "MSD80.prg", "E35.PRG" };
        for (int i = 0; i < 35; ++i)
            files << QStringLiteral("E%1.prg").arg(i, 2, 10, QLatin1Char('0'));
        // File i gets i + 1 bytes: msd87.prg has 1, E35.PRG has 5, E00.prg has 6. Since no two
        // sizes are equal, a size attached to the wrong name is noticed.
        for (qsizetype i = 0; i < files.size(); ++i)
            QVERIFY(writeBytes(many.filePath(files.at(i)), QByteArray(int(i) + 1, 'p')));
        QVERIFY(writeBytes(many.filePath("MSD80.grp"), "group"));
        QVERIFY(writeBytes(many.filePath(".y.prg"), "hidden"));
        QVERIFY(writeBytes(many.filePath("msd_notes.txt"), "notes"));
        QVERIFY(many.mkpath("x.prg"));
    }
    // Nothing lies beside the library; the configuration is in the program's ediabaslib folder,
    // where the resolving step finds it.
    useInstallation("ediabaslib", {});
    QTemporaryDir program;
    QVERIFY(program.isValid());
    QVERIFY(QDir(program.path()).mkpath("ediabaslib"));
    QVERIFY(writeBytes(program.filePath("ediabaslib/EdiabasLib.config"),
                       configWith(entry("EcuPath", many.path().toUtf8()))));
    // Repeated for each row, because each has a new program folder.
    resolveEcuFolder("ediabaslib", program.path());

    const QJsonObject answer = listEcus(arguments);
    QCOMPARE(answer.value("ok"), QJsonValue(true));
    const QJsonObject data = answer.value("data").toObject();
    QCOMPARE(data.value("ecuDir").toString(), QDir::toNativeSeparators(many.path()));
    QCOMPARE(data.value("source").toString(), QLatin1String(kLibSource));
    QCOMPARE(names(data), listed);
    // count follows the filter while total does not: the filter "zz" gives 0 of 40.
    QCOMPARE(data.value("count"), QJsonValue(listed.size()));
    QCOMPARE(data.value("total"), QJsonValue(40));
    for (const QJsonValue& value : data.value("ecus").toArray()) {
        const QJsonObject ecu = value.toObject();
        const QString name = ecu.value("name").toString();
        // E35 is the one file with its ending in capitals. The exact spelling matters on file
        // systems that distinguish case.
        const QString file = many.filePath(name + (name == "E35" ? ".PRG" : ".prg"));
        QCOMPARE(ecu.value("sizeBytes"), QJsonValue(QFileInfo(file).size()));
    }
}

void TestEdiabasInstallReports::configReportShowsTheInstallationsSettings_data()
{
    // Each row gives the identity, the files beside the library as name and content in turn, and
    // the expected config member.
    QTest::addColumn<QByteArray>("identity");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QByteArray>("config");
    // Two sections with different ports, so a report that takes the wrong one shows Com9 instead
    // of Com1.
    const QString obdIni = "[OBD]\nPort=Com1\nHardware=OBD\n[USB]\nPort=Com9\n";

    // The interface is reported in capitals, while interfaceRaw keeps the spelling of the file.
    // The COM port is listed although ENET is chosen, and no icom block appears for this plain
    // setting.
    QTest::newRow("EdiabasLib ENET in small letters")
        << QByteArray("ediabaslib")
        << QStringList{ "EdiabasLib.config",
                        configWith(entry("Interface", "enet") + entry("EcuPath", "ecu")
                                   + entry("ObdComPort", "COM3")) }
        << QByteArray(R"({"kind": "ediabaslib", "configPath": "$LIB/EdiabasLib.config",
              "interface": "ENET", "interfaceRaw": "enet", "obdComPort": "COM3",
              "enetRemoteHost": "", "ecuPath": "ecu"})");
    // The leading blanks do not hinder recognition but remain in interfaceRaw. The rest is split
    // up: name ICOM_P, the host after "Remotehost=" and the port as a number. The two "1" entries
    // become true.
    QTest::newRow("EdiabasLib RPLUS after blanks")
        << QByteArray("ediabaslib")
        << QStringList{ "EdiabasLib.config",
                        configWith(
                            entry("Interface", "  RPLUS:ICOM_P:Remotehost=10.0.0.2;Port=6801")
                            + entry("EnetIcomAllocate", "1")
                            + entry("IcomEnetRedirect_ICOM_P", "1")) }
        << QByteArray(R"({"kind": "ediabaslib", "configPath": "$LIB/EdiabasLib.config",
              "interface": "RPLUS", "interfaceRaw": "  RPLUS:ICOM_P:Remotehost=10.0.0.2;Port=6801",
              "obdComPort": "", "enetRemoteHost": "", "ecuPath": "",
              "icom": {"mode": "rplus", "name": "ICOM_P", "remoteHost": "10.0.0.2", "port": 6801,
                       "allocate": true, "enetRedirect": true}})");
    // With nothing after the interface name, the ICOM is called ICOM_P on port 6801, the host
    // stays empty and both switches are false.
    QTest::newRow("EdiabasLib RPLUS with defaults")
        << QByteArray("ediabaslib")
        << QStringList{ "EdiabasLib.config", configWith(entry("Interface", "rplus")) }
        << QByteArray(R"({"kind": "ediabaslib", "configPath": "$LIB/EdiabasLib.config",
              "interface": "RPLUS", "interfaceRaw": "rplus", "obdComPort": "",
              "enetRemoteHost": "", "ecuPath": "",
              "icom": {"mode": "rplus", "name": "ICOM_P", "remoteHost": "", "port": 6801,
                       "allocate": false, "enetRedirect": false}})");
    // The two port entries without a host lead to an icom block with the host "auto". The ports
    // are text in the file but numbers in the report.
    QTest::newRow("EdiabasLib ICOM found automatically")
        << QByteArray("ediabaslib")
        << QStringList{ "EdiabasLib.config",
                        configWith(entry("Interface", "ENET") + entry("EnetDiagnosticPort", "50160")
                                   + entry("EnetControlPort", "50161")) }
        << QByteArray(R"({"kind": "ediabaslib", "configPath": "$LIB/EdiabasLib.config",
              "interface": "ENET", "interfaceRaw": "ENET", "obdComPort": "",
              "enetRemoteHost": "", "ecuPath": "",
              "icom": {"mode": "enet", "remoteHost": "auto", "port": 50160, "controlPort": 50161,
                       "allocate": false}})");
    // The icom block takes only the part of the host entry before the first colon. The 6801 at its
    // end is not used as the port: 50160 and 50161 are reported, though the file sets neither.
    // enetRemoteHost still shows the full text.
    QTest::newRow("EdiabasLib ICOM at a host keeps the fixed ports")
        << QByteArray("ediabaslib")
        << QStringList{ "EdiabasLib.config",
                        configWith(entry("Interface", "ENET")
                                   + entry("EnetRemoteHost", "192.168.11.1:HSFZ:6801")
                                   + entry("EnetIcomAllocate", "1")) }
        << QByteArray(R"({"kind": "ediabaslib", "configPath": "$LIB/EdiabasLib.config",
              "interface": "ENET", "interfaceRaw": "ENET", "obdComPort": "",
              "enetRemoteHost": "192.168.11.1:HSFZ:6801", "ecuPath": "",
              "icom": {"mode": "enet", "remoteHost": "192.168.11.1", "port": 50160,
                       "controlPort": 50161, "allocate": true}})");
    QTest::newRow("EdiabasLib STD:OBD")
        << QByteArray("ediabaslib")
        << QStringList{ "EdiabasLib.config",
                        configWith(entry("Interface", "STD:OBD") + entry("ObdComPort", "COM4")) }
        << QByteArray(R"({"kind": "ediabaslib", "configPath": "$LIB/EdiabasLib.config",
              "interface": "STD:OBD", "interfaceRaw": "STD:OBD", "obdComPort": "COM4",
              "enetRemoteHost": "", "ecuPath": ""})");
    // An interface that is not recognised gives an empty "interface"; its text can still be read
    // from interfaceRaw.
    QTest::newRow("EdiabasLib other interface")
        << QByteArray("ediabaslib")
        << QStringList{ "EdiabasLib.config", configWith(entry("Interface", "EDIC")) }
        << QByteArray(R"({"kind": "ediabaslib", "configPath": "$LIB/EdiabasLib.config",
              "interface": "", "interfaceRaw": "EDIC", "obdComPort": "", "enetRemoteHost": "",
              "ecuPath": ""})");
    // The part after "STD:" picks the section of obd.ini, here OBD with Com1. In the file text the
    // doubled backslash is a C++ escape, in the raw string a JSON escape, so both end up as a
    // single backslash. There is no Rplus.ini, so its path is empty.
    QTest::newRow("BMW STD:OBD names its obd.ini section")
        << QByteArray("bmw")
        << QStringList{ "ediabas.ini",
                        "[Configuration]\nInterface=STD:OBD\nEcuPath=C:\\EDIABAS\\Ecu\n", "obd.ini",
                        obdIni }
        << QByteArray(R"({"kind": "bmw", "ediabasIniPath": "$LIB/ediabas.ini",
              "obdIniPath": "$LIB/obd.ini", "interface": "STD:OBD",
              "ecuPath": "C:\\EDIABAS\\Ecu",
              "obd": {"section": "OBD", "port": "Com1", "hardware": "OBD"},
              "availableObdSections": ["OBD", "USB"], "availableRplusSections": [],
              "rplusIniPath": ""})");
    // The interface names no obd.ini section, so there is no "obd" member, but both section lists
    // are filled. REMOTEHOST is found despite its capitals. The port stays text here, unlike in
    // the EdiabasLib rows, and is empty for ICOM_Q, which has none.
    QTest::newRow("BMW other interface still lists the sections")
        << QByteArray("bmw")
        << QStringList{ "ediabas.ini",
                        "[Configuration]\nInterface=RPLUS:ICOM_P\n",
                        "obd.ini",
                        obdIni,
                        "Rplus.ini",
                        "[ICOM_P]\nREMOTEHOST=10.0.0.7\nPort=6801\n[ICOM_Q]\nRemoteHost=10.0.0."
                        "8\n" }
        << QByteArray(R"({"kind": "bmw", "ediabasIniPath": "$LIB/ediabas.ini",
              "obdIniPath": "$LIB/obd.ini", "interface": "RPLUS:ICOM_P", "ecuPath": "",
              "availableObdSections": ["OBD", "USB"],
              "availableRplusSections": [
                {"interface": "RPLUS:ICOM_P", "remoteHost": "10.0.0.7", "port": "6801"},
                {"interface": "RPLUS:ICOM_Q", "remoteHost": "10.0.0.8", "port": ""}],
              "rplusIniPath": "$LIB/Rplus.ini"})");
    // The identity decides which file is looked for: a BMW library does not use an
    // EdiabasLib.config, even with a valid interface in it.
    QTest::newRow("BMW library without ediabas.ini")
        << QByteArray("bmw")
        << QStringList{ "EdiabasLib.config", configWith(entry("Interface", "ENET")) }
        << QByteArray(R"({"kind": "none", "note": ")") + kNotRecognised + "\"}";
    // The reverse case: ediabas.ini means nothing to an EdiabasLib library.
    QTest::newRow("EdiabasLib library without EdiabasLib.config")
        << QByteArray("ediabaslib")
        << QStringList{ "ediabas.ini", "[Configuration]\nInterface=ENET\n" }
        << QByteArray(R"({"kind": "none", "note": ")") + kNotRecognised + "\"}";
    // Both files are present, but without an identity neither is chosen.
    QTest::newRow("library not recognised")
        << QByteArray()
        << QStringList{ "ediabas.ini", "[Configuration]\nInterface=ENET\n", "EdiabasLib.config",
                        configWith(entry("Interface", "ENET")) }
        << QByteArray(R"({"kind": "none", "note": ")") + kNotRecognised + "\"}";
}

void TestEdiabasInstallReports::configReportShowsTheInstallationsSettings()
{
    QFETCH(QByteArray, identity);
    QFETCH(QStringList, files);
    QFETCH(QByteArray, config);
    useInstallation(identity, files);
    const QJsonObject answer = ediabasConfigReport();
    // The report is ok in every row, also where no configuration is found; that shows only in the
    // kind "none" and its note.
    QCOMPARE(answer.value("ok"), QJsonValue(true));
    // Only the config member is compared, as a whole; the identity members beside it have their
    // own test.
    QCOMPARE(answer.value("data").toObject().value("config").toObject(), expected(config, lib()));
}

// Runs on a QCoreApplication, which is enough because nothing here opens a window.
QTEST_GUILESS_MAIN(TestEdiabasInstallReports)
#include "tst_ediabasinstallreports.moc"
