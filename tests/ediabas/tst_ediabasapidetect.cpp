/*
 * Tests how EdiabasApiDetect finds API libraries, reads the EcuPath setting and writes it back.
 * Detection runs on a fake registry, a hand-built environment and files laid out under a temporary
 * folder, so the machine's own registry and PATH play no part. The reader tests take raw bytes
 * from data rows, and the writer tests compare whole files byte by byte, since bytes outside the
 * changed entry must survive. init() gives each test a new folder and an empty registry, so the
 * tests do not depend on their order.
 */
#include "ediabas/ediabasapidetect.h"
#include "ediabas/ediabasloader.h"
#include "platform/registrysource.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Answers lookups from a hash keyed by key path and value name joined with "|". An entry that is
// not there yields an empty string, and the match is exact, so a test entry spelled differently
// from the detector's request is simply not found.
class FakeRegistry : public RegistrySource
{
public:
    QHash<QString, QString> values; // "key|value" -> text

    QString value(const QString& keyPath, const QString& valueName) const override
    {
        return values.value(keyPath + QLatin1Char('|') + valueName);
    }
};

// These strings have to match the detector's key paths and value names character for character,
// including the forward slashes. A mismatch raises no error; the candidate is just missing from
// the list.
const QString kIspiKey = QStringLiteral("SOFTWARE/WOW6432Node/BMWGroup/ISPI/ediabas|Path");
const QString kSoftingKey = QStringLiteral("SOFTWARE/WOW6432Node/Softing/EDIABAS|Installdir");
const QString kLegacyPath = QStringLiteral("SOFTWARE/BMWGroup/ediabas|Path");
const QString kLegacyInstall = QStringLiteral("SOFTWARE/BMWGroup/ediabas|Installdir");

// A failed open returns a marker instead of empty bytes, so a comparison cannot mistake an
// unreadable file for an empty one.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Creates missing parent folders and replaces existing content. The file is opened without text
// mode, so "\r\n" and "\n" reach the disk exactly as given, which the byte comparisons depend on.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Brings an expected path into the form the detector returns. Paths are compared as strings, so a
// doubled slash, a ".." or the other separator would fail even for the same file.
QString native(const QString& path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

} // namespace

class TestEdiabasApiDetect : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again before each data row, so rows do not
    // see each other's files.
    void init();

    void registryFindBeatsSamePathFind();
    void letterCaseSpellingsCountAsOneFile();
    void binAndRootLibrariesBothCount();
    void bmwNeedsExecutableBeside();
    void ordersBySourceRankThenPath();
    void emptyOrEmptyHandedPathPartsAddNothing();

    void readsEcuPathFromIni_data();
    void readsEcuPathFromIni();
    void readsEcuPathFromEdiabasLibConfig_data();
    void readsEcuPathFromEdiabasLibConfig();

    void configWriterReplacesLiveEntryOnly();
    void configWriterInsertsMissingEntry();
    void configWriterRefusesFileWithoutAppSettings();
    void configWriterRoundTripsAmpersand();
    void writersKeepForeignBytes();
    void iniWriterReplacesFirstLiveLine();
    void iniWriterAppendsMissingLine();
    void writersReportMissingAndUnreadableFiles();

    void tellsXmlCommentPositions_data();
    void tellsXmlCommentPositions();

private:
    // Makes <root>/<relative>/<library> (and api64.exe beside it when asked).
    QString install(const QString& relative, bool withExe = false);
    EdiabasApiDetect::Sources sources(const QStringList& pathParts = {});

    std::unique_ptr<QTemporaryDir> m_root;
    // sources() hands out the address of this member, so it has to outlive the detection call that
    // uses it.
    FakeRegistry m_registry;
};

void TestEdiabasApiDetect::init()
{
    // Replacing the pointer destroys the previous QTemporaryDir, which by default removes its
    // folder and contents.
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    m_registry.values.clear();
}

// Returns the library path in the form of native(), ready to compare with a candidate's path. The
// optional api64.exe is what the tests use to make an installation count as BMW's.
QString TestEdiabasApiDetect::install(const QString& relative, bool withExe)
{
    const QString dir = m_root->filePath(relative);
    const QString library = QDir(dir).filePath(EdiabasLoader::apiLibraryFileName());
    writeBytes(library, "lib");
    if (withExe)
        writeBytes(QDir(dir).filePath(QStringLiteral("api64.exe")), "exe");
    return native(library);
}

// Without path parts PATH is left undefined rather than empty. The environment starts out blank
// and does not inherit the variables of the test process.
EdiabasApiDetect::Sources TestEdiabasApiDetect::sources(const QStringList& pathParts)
{
    EdiabasApiDetect::Sources s;
    s.registry = &m_registry;
    s.environment = QProcessEnvironment();
    if (!pathParts.isEmpty())
        s.environment.insert(QStringLiteral("PATH"), pathParts.join(QDir::listSeparator()));
    return s;
}

// Reaches one library by two routes: the registry value names the root EDIABAS, and PATH names
// EDIABAS/Bin directly. One candidate may remain, and it has to carry the registry as its source.
void TestEdiabasApiDetect::registryFindBeatsSamePathFind()
{
    const QString library = install(QStringLiteral("EDIABAS/Bin"), true);
    m_registry.values[kIspiKey] = m_root->filePath(QStringLiteral("EDIABAS"));
    // PATH is scanned after the registry, so the registry's find must survive de-duplication.
    const auto list = EdiabasApiDetect::detectApi64Candidates(
        sources({ m_root->filePath(QStringLiteral("EDIABAS/Bin")) }));
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.first().path, library);
    QCOMPARE(list.first().source, QStringLiteral("registry"));
    QCOMPARE(list.first().details, QStringLiteral("BMWGroup ISPI ediabas Path"));
    QVERIFY(list.first().bmw);
}

// On a case-sensitive file system these are two files, on Windows one. Either way a single
// candidate is expected, in the spelling that comes first in PATH.
void TestEdiabasApiDetect::letterCaseSpellingsCountAsOneFile()
{
    install(QStringLiteral("Ediabas/Bin"));
    install(QStringLiteral("EDIABAS/BIN"));
    const auto list = EdiabasApiDetect::detectApi64Candidates(
        sources({ m_root->filePath(QStringLiteral("Ediabas/Bin")),
                  m_root->filePath(QStringLiteral("EDIABAS/BIN")) }));
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.first().path,
             native(m_root->filePath(QStringLiteral("Ediabas/Bin/"))
                    + EdiabasLoader::apiLibraryFileName()));
}

// One registry root can yield two candidates, one from its Bin folder and one from the root
// itself.
void TestEdiabasApiDetect::binAndRootLibrariesBothCount()
{
    const QString inBin = install(QStringLiteral("Both/Bin"));
    const QString inRoot = install(QStringLiteral("Both"));
    const QString onlyRoot = install(QStringLiteral("Flat"));
    m_registry.values[kSoftingKey] = m_root->filePath(QStringLiteral("Both"));
    // The legacy key falls back to Installdir when Path is empty.
    m_registry.values[kLegacyPath] = QString();
    m_registry.values[kLegacyInstall] = m_root->filePath(QStringLiteral("Flat"));

    const auto list = EdiabasApiDetect::detectApi64Candidates(sources());
    QStringList paths;
    for (const auto& c : list) {
        QCOMPARE(c.source, QStringLiteral("registry"));
        paths << c.path;
    }
    // Candidates from the same source are ordered by path, not by the order of the registry keys,
    // so the expected list is sorted too. The details are then looked up by path, which keeps
    // those checks independent of position.
    QStringList expected{ inBin, inRoot, onlyRoot };
    expected.sort();
    QCOMPARE(paths, expected);
    QCOMPARE(list.at(paths.indexOf(onlyRoot)).details, QStringLiteral("BMWGroup legacy ediabas"));
    QCOMPARE(list.at(paths.indexOf(inBin)).details, QStringLiteral("Softing EDIABAS Installdir"));
}

// The bmw flag follows from api64.exe lying beside the library, not from the key or variable that
// led to it.
void TestEdiabasApiDetect::bmwNeedsExecutableBeside()
{
    const QString bmw = install(QStringLiteral("Bmw/Bin"), true);
    const QString lib = install(QStringLiteral("Lib/Bin"));
    // A BMW registry key does not make an EdiabasLib copy a BMW installation.
    m_registry.values[kIspiKey] = m_root->filePath(QStringLiteral("Lib"));
    const auto list = EdiabasApiDetect::detectApi64Candidates(
        sources({ m_root->filePath(QStringLiteral("Bmw/Bin")) }));
    QCOMPARE(list.size(), 2);
    // The registry find comes first although its flag is false, so the flag does not influence the
    // order.
    QCOMPARE(list.at(0).path, lib);
    QVERIFY(!list.at(0).bmw);
    QCOMPARE(list.at(1).path, bmw);
    QVERIFY(list.at(1).bmw);
}

// The folder names work against the expected order: sorted by name alone, A-known would come
// first, yet it must come last. The ranks are registry, environment, PATH, then known folders.
void TestEdiabasApiDetect::ordersBySourceRankThenPath()
{
    const QString known = install(QStringLiteral("A-known/Bin"));
    const QString pathZ = install(QStringLiteral("Z-path"));
    const QString pathB = install(QStringLiteral("B-path"));
    const QString env = install(QStringLiteral("Y-env/Bin"));
    const QString regLate = install(QStringLiteral("X-reg/Bin"));
    const QString regEarly = install(QStringLiteral("C-reg/Bin"));
    // EDIABAS_CONFIG_DIR points at Y-env/Config, while the library lies in the sibling Y-env/Bin,
    // so the detector has to get there through the parent folder.
    QDir().mkpath(m_root->filePath(QStringLiteral("Y-env/Config")));
    m_registry.values[kIspiKey] = m_root->filePath(QStringLiteral("X-reg"));
    m_registry.values[kSoftingKey] = m_root->filePath(QStringLiteral("C-reg"));

    // PATH lists Z-path before B-path, but the result has B first: within a rank the path decides,
    // not the position in PATH.
    EdiabasApiDetect::Sources s = sources(
        { m_root->filePath(QStringLiteral("Z-path")), m_root->filePath(QStringLiteral("B-path")) });
    s.environment.insert(QStringLiteral("EDIABAS_CONFIG_DIR"),
                         m_root->filePath(QStringLiteral("Y-env/Config")));
    s.knownFolders = { m_root->filePath(QStringLiteral("A-known/Bin")) };

    const auto list = EdiabasApiDetect::detectApi64Candidates(s);
    QStringList paths;
    QStringList kinds;
    for (const auto& c : list) {
        paths << c.path;
        kinds << c.source + QLatin1Char('/') + c.details;
    }
    QCOMPARE(paths, (QStringList{ regEarly, regLate, env, pathB, pathZ, known }));
    QCOMPARE(kinds,
             (QStringList{ "registry/Softing EDIABAS Installdir",
                           "registry/BMWGroup ISPI ediabas Path", "environment/EDIABAS_CONFIG_DIR",
                           "path/PATH", "path/PATH", "filesystem/common path" }));
}

void TestEdiabasApiDetect::emptyOrEmptyHandedPathPartsAddNothing()
{
    const QString lib = install(QStringLiteral("Real"));
    QDir().mkpath(m_root->filePath(QStringLiteral("Empty")));
    EdiabasApiDetect::Sources s = sources();
    const QString sep = QDir::listSeparator();
    // Splits into five parts: empty, Empty, empty, Real, empty. Only Real holds a library; the
    // empty parts must be skipped and not produce candidates of their own.
    s.environment.insert(QStringLiteral("PATH"),
                         sep + m_root->filePath(QStringLiteral("Empty")) + sep + sep
                             + m_root->filePath(QStringLiteral("Real")) + sep);
    s.knownFolders = { m_root->filePath(QStringLiteral("Missing/Bin")) };
    const auto list = EdiabasApiDetect::detectApi64Candidates(s);
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.first().path, lib);
}

void TestEdiabasApiDetect::readsEcuPathFromIni_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("expected"); // relative to the temp root; "" for none

    // Relative values are resolved against the folder of the ini file: "..\ECU" seen from
    // EDIABAS/Bin gives EDIABAS/ECU. The backslash has to work as a separator on other platforms
    // too.
    QTest::newRow("relative sibling of Bin")
        << QByteArray("[Configuration]\r\nEcuPath=..\\ECU\r\n") << QStringLiteral("EDIABAS/ECU");
    QTest::newRow("semicolon comment skipped")
        << QByteArray(";EcuPath=..\\Old\nEcuPath = ..\\ECU\n") << QStringLiteral("EDIABAS/ECU");
    QTest::newRow("key in other case")
        << QByteArray("ecupath=Sub\n") << QStringLiteral("EDIABAS/Bin/Sub");
    // Sections play no part in the lookup; the first live line wins, here One and not Two.
    QTest::newRow("first line of any section")
        << QByteArray("[A]\nEcuPath=One\n[B]\nEcuPath=Two\n") << QStringLiteral("EDIABAS/Bin/One");
    // The first two lines contain "EcuPath=" but are a comment and a section header, and " =z" has
    // an empty key. Only the last line counts.
    QTest::newRow("hash and section lines skipped")
        << QByteArray("#EcuPath=x\n[EcuPath=y]\n =z\nEcuPath=Ok\n")
        << QStringLiteral("EDIABAS/Bin/Ok");
    // The bytes were taken as UTF-8: the folder was not found, and a default one was used.
    QTest::newRow("ANSI folder name") << QByteArray("; Ger\xe4te\nEcuPath=Gr\xf6\xdf"
                                                    "e\n")
                                      << QStringLiteral("EDIABAS/Bin/Gr\u00f6\u00dfe");
    // The byte-order mark must not become part of the first key, or EcuPath would not be
    // recognised. The literals are split because a hex escape takes in all hex digits that follow:
    // "\xBFE" or "\x9fe" would be read as one oversized character.
    QTest::newRow("UTF-8 folder name with a byte-order mark")
        << QByteArray("\xEF\xBB\xBF"
                      "EcuPath=Gr\xc3\xb6\xc3\x9f"
                      "e\n")
        << QStringLiteral("EDIABAS/Bin/Gr\u00f6\u00dfe");
    // An empty value means no path. Resolving it like other relative values would wrongly give the
    // Bin folder itself.
    QTest::newRow("empty value") << QByteArray("EcuPath=\n") << QString();
    QTest::newRow("no key") << QByteArray("[Configuration]\nInterface=STD:OBD\n") << QString();
}

void TestEdiabasApiDetect::readsEcuPathFromIni()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, expected);
    QVERIFY(writeBytes(m_root->filePath(QStringLiteral("EDIABAS/Bin/ediabas.ini")), ini));
    // The library itself need not exist; only its folder counts.
    const QString dll = m_root->filePath(QStringLiteral("EDIABAS/Bin/api64.dll"));
    const QString want = expected.isEmpty() ? QString() : native(m_root->filePath(expected));
    QCOMPARE(EdiabasApiDetect::readEcuPathFromIni(dll), want);
    // A folder without an ini file and an empty library path both give an empty result.
    QCOMPARE(
        EdiabasApiDetect::readEcuPathFromIni(m_root->filePath(QStringLiteral("nothing/x.dll"))),
        QString());
    QCOMPARE(EdiabasApiDetect::readEcuPathFromIni(QString()), QString());
}

void TestEdiabasApiDetect::readsEcuPathFromEdiabasLibConfig_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("expected"); // relative to the application folder given

    // The commented entry is passed over, and of the two live ones the first wins, so Live is
    // expected and neither Old nor Later.
    QTest::newRow("commented entry skipped")
        << QByteArray("<configuration><appSettings>\n"
                      "<!-- <add key=\"EcuPath\" value=\"Old\"/> -->\n"
                      "<add key=\"EcuPath\" value=\"Live\" />\n"
                      "<add key=\"EcuPath\" value=\"Later\"/>\n</appSettings></configuration>")
        << QStringLiteral("Live");
    // Element and attribute names match in any case, with spaces allowed around "=". The value is
    // trimmed and unescaped: " R&amp;D &quot;1&quot; " becomes R&D "1".
    QTest::newRow("escapes decoded, case ignored")
        << QByteArray("<ADD KEY = \"ecupath\"  VALUE=\" R&amp;D &quot;1&quot; \"/>")
        << QStringLiteral("R&D \"1\"");
    // The first live entry decides even when it is empty; the reader must not go on to B.
    QTest::newRow("empty value wins over later ones")
        << QByteArray("<add key=\"EcuPath\" value=\"\"/><add key=\"EcuPath\" value=\"B\"/>")
        << QString();
    // An opening "<!--" with no end must not hide the entry before it.
    QTest::newRow("unclosed comment is no comment")
        << QByteArray("<add key=\"EcuPath\" value=\"A\"/> <!-- open") << QStringLiteral("A");
    QTest::newRow("only commented")
        << QByteArray("<!--<add key=\"EcuPath\" value=\"A\"/>-->") << QString();
}

void TestEdiabasApiDetect::readsEcuPathFromEdiabasLibConfig()
{
    QFETCH(QByteArray, config);
    QFETCH(QString, expected);
    QVERIFY(writeBytes(m_root->filePath(QStringLiteral("lib/EdiabasLib.config")), config));
    // Relative values here resolve against the application folder, not against the folder of the
    // library as in the ini reader. The folder is not created, so the result cannot depend on its
    // existence.
    const QString appDir = m_root->filePath(QStringLiteral("app"));
    const QString want
        = expected.isEmpty() ? QString() : native(QDir(appDir).absoluteFilePath(expected));
    QCOMPARE(EdiabasApiDetect::readEcuPathFromEdiabasLibConfig(
                 m_root->filePath(QStringLiteral("lib/api64.dll")), appDir),
             want);
}

void TestEdiabasApiDetect::configWriterReplacesLiveEntryOnly()
{
    const QString path = m_root->filePath(QStringLiteral("EdiabasLib.config"));
    QVERIFY(writeBytes(path,
                       "<configuration>\n  <appSettings>\n"
                       "    <!--<add key=\"EcuPath\" value=\"Old\"/>-->\n"
                       "    <add key=\"EcuPath\" value=\"Live\" />\n"
                       "  </appSettings>\n</configuration>\n"));
    QString error;
    QVERIFY(EdiabasApiDetect::writeEcuPathToEdiabasLibConfig(path, QStringLiteral("/data/ecu"),
                                                             &error));
    // The whole element is rewritten, so the space before "/>" disappears, while the indentation
    // before it and the commented entry stay as they were.
    QCOMPARE(readBytes(path),
             QByteArray("<configuration>\n  <appSettings>\n"
                        "    <!--<add key=\"EcuPath\" value=\"Old\"/>-->\n"
                        "    <add key=\"EcuPath\" value=\"/data/ecu\"/>\n"
                        "  </appSettings>\n</configuration>\n"));
}

void TestEdiabasApiDetect::configWriterInsertsMissingEntry()
{
    const QString path = m_root->filePath(QStringLiteral("EdiabasLib.config"));
    QVERIFY(writeBytes(path,
                       "<configuration>\n<appSettings >\n"
                       "<add key=\"Interface\" value=\"STD:OBD\"/>\n</appSettings>\n"
                       "</configuration>\n"));
    QVERIFY(EdiabasApiDetect::writeEcuPathToEdiabasLibConfig(path, QString()));
    // The new entry goes directly after the opening tag, ahead of existing entries, on its own
    // line with eight spaces. The tag is recognised despite the space in "<appSettings >". An
    // empty folder still writes an entry, with an empty value.
    QCOMPARE(readBytes(path),
             QByteArray("<configuration>\n<appSettings >\n"
                        "        <add key=\"EcuPath\" value=\"\"/>\n"
                        "<add key=\"Interface\" value=\"STD:OBD\"/>\n"
                        "</appSettings>\n</configuration>\n"));
    // The reader uses only the folder of its first argument, so the config path can stand in for
    // the library path.
    QCOMPARE(EdiabasApiDetect::readEcuPathFromEdiabasLibConfig(path, m_root->path()), QString());
}

void TestEdiabasApiDetect::configWriterRefusesFileWithoutAppSettings()
{
    const QString path = m_root->filePath(QStringLiteral("EdiabasLib.config"));
    QVERIFY(writeBytes(path, "<configuration>\n</configuration>"));
    QString error;
    QVERIFY(!EdiabasApiDetect::writeEcuPathToEdiabasLibConfig(path, QStringLiteral("x"), &error));
    QCOMPARE(error, QStringLiteral("EdiabasLib.config has no <appSettings> element"));
    // A refused write has to leave the file as it was.
    QCOMPARE(readBytes(path), QByteArray("<configuration>\n</configuration>"));
}

void TestEdiabasApiDetect::configWriterRoundTripsAmpersand()
{
    const QString path = m_root->filePath(QStringLiteral("lib/EdiabasLib.config"));
    QVERIFY(writeBytes(path, "<appSettings><add key=\"EcuPath\" value=\"a\"/></appSettings>"));
    // The folder is not created, so it may contain characters that some file systems reject. If
    // "&" were escaped after the others, "&lt;" would turn into "&amp;lt;" and both checks below
    // would fail.
    const QString folder = native(m_root->filePath(QStringLiteral("R&D <\"ecu\">")));
    QVERIFY(EdiabasApiDetect::writeEcuPathToEdiabasLibConfig(path, folder));
    QVERIFY(readBytes(path).contains("R&amp;D &lt;&quot;ecu&quot;&gt;"));
    QCOMPARE(EdiabasApiDetect::readEcuPathFromEdiabasLibConfig(path, m_root->path()), folder);
}

void TestEdiabasApiDetect::writersKeepForeignBytes()
{
    // ANSI umlauts (not UTF-8) in comments came back as replacement characters.
    const QString config = m_root->filePath(QStringLiteral("EdiabasLib.config"));
    QVERIFY(writeBytes(config, "<!-- Ger\xe4t -->\r\n<appSettings>\r\n</appSettings>\r\n"));
    // A new value went in as UTF-8 and left the ANSI file with two encodings.
    QVERIFY(EdiabasApiDetect::writeEcuPathToEdiabasLibConfig(config, QStringLiteral("C:\\\xc4")));
    // The umlaut in the new value is expected as the single byte C4, matching the file's encoding,
    // and the inserted line ends in "\r\n" like its neighbours.
    QCOMPARE(readBytes(config),
             QByteArray("<!-- Ger\xe4t -->\r\n<appSettings>\r\n"
                        "        <add key=\"EcuPath\" value=\"C:\\\xc4\"/>"
                        "\r\n</appSettings>\r\n"));

    const QString ini = m_root->filePath(QStringLiteral("ediabas.ini"));
    QVERIFY(writeBytes(ini, "; Ger\xe4t\r\nEcuPath=old\r\nTrace=0"));
    QVERIFY(EdiabasApiDetect::writeEcuPathToIni(ini, QStringLiteral("C:\\ECU")));
    // The replaced line keeps its "\r\n". The last line had no line end and is expected to gain a
    // plain "\n".
    QCOMPARE(readBytes(ini), QByteArray("; Ger\xe4t\r\nEcuPath=C:\\ECU\r\nTrace=0\n"));
}

void TestEdiabasApiDetect::iniWriterReplacesFirstLiveLine()
{
    const QString ini = m_root->filePath(QStringLiteral("ediabas.ini"));
    QVERIFY(writeBytes(ini,
                       "[Configuration]\n;EcuPath=C:\\old\n  # EcuPath=x\n"
                       "  ecupath = C:\\EDIABAS\\ECU\n[Other]\nEcuPath=keep\n"));
    QVERIFY(EdiabasApiDetect::writeEcuPathToIni(ini, QStringLiteral("D:\\ECU")));
    // The replaced line loses its indentation and gets the standard spelling of the key. An
    // indented "#" still marks a comment, and the entry under [Other] stays, since the reader also
    // uses just the first live line.
    QCOMPARE(readBytes(ini),
             QByteArray("[Configuration]\n;EcuPath=C:\\old\n  # EcuPath=x\n"
                        "EcuPath=D:\\ECU\n[Other]\nEcuPath=keep\n"));
}

void TestEdiabasApiDetect::iniWriterAppendsMissingLine()
{
    const QString ini = m_root->filePath(QStringLiteral("Bin/ediabas.ini"));
    QVERIFY(writeBytes(ini, "[Configuration]\n;EcuPath=C:\\old\n"));
    QVERIFY(EdiabasApiDetect::writeEcuPathToIni(ini, QString()));
    // A commented entry does not count as present, so a new line is added at the end of the file.
    // An empty folder gives "EcuPath=", which reads back as no path.
    QCOMPARE(readBytes(ini), QByteArray("[Configuration]\n;EcuPath=C:\\old\nEcuPath=\n"));
    QCOMPARE(EdiabasApiDetect::readEcuPathFromIni(ini), QString());
}

void TestEdiabasApiDetect::writersReportMissingAndUnreadableFiles()
{
    QString error;
    const QString missingIni = m_root->filePath(QStringLiteral("ediabas.ini"));
    QVERIFY(!EdiabasApiDetect::writeEcuPathToIni(missingIni, QStringLiteral("x"), &error));
    QCOMPARE(error, QStringLiteral("ediabas.ini not found: %1").arg(missingIni));
    const QString missingConfig = m_root->filePath(QStringLiteral("EdiabasLib.config"));
    QVERIFY(!EdiabasApiDetect::writeEcuPathToEdiabasLibConfig(missingConfig, QStringLiteral("x"),
                                                              &error));
    QCOMPARE(error, QStringLiteral("EdiabasLib.config not found: %1").arg(missingConfig));

    // A folder of that name exists but cannot be read as a file (root reads any file).
    QVERIFY(QDir().mkpath(missingIni));
    QVERIFY(!EdiabasApiDetect::writeEcuPathToIni(missingIni, QStringLiteral("x"), &error));
    // Only the beginning is compared, because the text after the colon may differ between systems.
    QVERIFY2(error.startsWith(QStringLiteral("Cannot read %1: ").arg(missingIni)),
             qPrintable(error));
}

// The range includes the start of "<!--" and excludes the start of "-->". In "ab<!-- c -->" the
// opening is at 2 and the closing at 9, so positions 2 to 8 are inside and 9 is not.
void TestEdiabasApiDetect::tellsXmlCommentPositions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("inside");
    QTest::newRow("before any comment") << "ab<!-- c -->" << 1 << false;
    QTest::newRow("at comment start") << "ab<!-- c -->" << 2 << true;
    QTest::newRow("inside") << "ab<!-- c -->" << 7 << true;
    QTest::newRow("at closing") << "ab<!-- c -->" << 9 << false;
    QTest::newRow("after closed") << "<!-- a --> b" << 11 << false;
    // Without a closing "-->" nothing counts as a comment, in line with the config reader's row
    // for an unclosed comment.
    QTest::newRow("unclosed") << "<!-- a b" << 6 << false;
    // The second comment opens at 11, so position 14 is the last dash of its "<!--". The first
    // comment's closing must not end the search.
    QTest::newRow("second comment") << "<!--a--> x <!-- b -->" << 14 << true;
}

void TestEdiabasApiDetect::tellsXmlCommentPositions()
{
    QFETCH(QString, text);
    QFETCH(int, position);
    QFETCH(bool, inside);
    QCOMPARE(EdiabasApiDetect::isInsideXmlComment(text, position), inside);
}

QTEST_GUILESS_MAIN(TestEdiabasApiDetect)
#include "tst_ediabasapidetect.moc"
