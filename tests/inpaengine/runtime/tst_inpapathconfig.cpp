/*
 * Checks how the engine's JSON configuration is read and turned into path aliases. Loading has two
 * results: the returned InpaEngineConfig, and aliases registered on the DefaultHostImports passed
 * in. The tests therefore compare the struct, resolve script paths through the imports and read
 * the captured log. The last test goes through prepareSessionPaths(), which combines the
 * configuration with the ECU folder and an optional installation root. init() renews the work
 * folder, log collector and imports, so aliases of one row cannot reach the next.
 */
#include "inpaengine/src/runtime/default_host_imports.h"
#include "inpaengine/src/runtime/inpa_path_config.h"
#include "support/logcollector.h"
#include "support/tempworkdir.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

using Inpa::DefaultHostImports;
using Inpa::InpaEngineConfig;
using testsupport::LogCollector;

namespace {

// Relative, and passed unchanged to both TempWorkDir::writeFile() and the loader, so both must
// resolve it against the same folder.
const QString kConfigFile = QStringLiteral("config/inpaengine.json");
// Start of the log line written for a registered alias; a count of 0 means that none was
// registered.
const QString kAlias = QStringLiteral("CALLE alias");

// Where a script path lands, to see which alias (if any) caught it.
QString resolved(const DefaultHostImports& imports, const char* scriptPath)
{
    // The result starts with the rule that applied, alias, direct or sandbox, followed by the
    // path, as in "alias /r/mine/f.txt". A path that is right by accident but came through the
    // wrong rule thus still fails.
    const Inpa::ResolvedPath path = imports.resolvePath(scriptPath);
    return QString::fromLatin1(path.how) + QLatin1Char(' ') + path.path;
}

void compareDefaults(const InpaEngineConfig& config)
{
    QVERIFY(!config.loaded);
    QVERIFY(!config.callLogEnabled);
    QCOMPARE(config.callLogPath, QStringLiteral("logs/inpa_calls.log"));
    QCOMPARE(config.callLogFlushSeconds, 5);
    QCOMPARE(config.rootRedirect, QStringLiteral("inpa_root"));
}

} // namespace

class TestInpaPathConfig : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void missingFileGivesTheDefaults();
    void brokenFileGivesTheDefaults_data();
    void brokenFileGivesTheDefaults();
    void readsTheCallLogAndRoot();
    void membersOfTheWrongTypeCountAsEmpty_data();
    void membersOfTheWrongTypeCountAsEmpty();
    void scriptAliasesWinOverGlobalOnes();
    void skipsAliasesWithoutKeyOrValue();
    void expandsKnownVariablesOnly_data();
    void expandsKnownVariablesOnly();
    void sessionPathsFollowTheConfiguration_data();
    void sessionPathsFollowTheConfiguration();

private:
    // Writes the file unless json is null, then loads it into m_imports. Aliases add up there, so
    // a test should load once.
    InpaEngineConfig load(const QByteArray& json, const QString& ipoPath = QString(),
                          const QHash<QString, QString>& variables = {});
    std::unique_ptr<testsupport::TempWorkDir> m_work;
    std::unique_ptr<LogCollector> m_log;
    std::unique_ptr<DefaultHostImports> m_imports;
};

void TestInpaPathConfig::init()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
    // Set up before anything is loaded, so that the loader's messages are caught.
    m_log = std::make_unique<LogCollector>(QStringLiteral("inpaengine"));
    m_imports = std::make_unique<DefaultHostImports>();
}

void TestInpaPathConfig::cleanup()
{
    // Taken down in the reverse order of init().
    m_imports.reset();
    m_log.reset();
    m_work.reset();
}

InpaEngineConfig TestInpaPathConfig::load(const QByteArray& json, const QString& ipoPath,
                                          const QHash<QString, QString>& variables)
{
    // Null means no file at all, while QByteArray("") is empty but not null and writes an empty
    // file. The missing-file and broken-file tests rely on this difference.
    if (!json.isNull())
        m_work->writeFile(kConfigFile, json);
    return Inpa::loadInpaEngineConfig(*m_imports, kConfigFile, ipoPath, variables);
}

void TestInpaPathConfig::missingFileGivesTheDefaults()
{
    const InpaEngineConfig config = load(QByteArray());
    compareDefaults(config);
    QCOMPARE(m_log->lines().size(), 1);
    // A missing file is an ordinary case and is logged at debug level only, unlike a broken one,
    // which warns.
    QCOMPARE(m_log->lines().first().level, log4cplus::DEBUG_LOG_LEVEL);
    QCOMPARE(m_log->lines().first().message,
             QStringLiteral("inpaengine config not found/unreadable: ") + kConfigFile);
}

void TestInpaPathConfig::brokenFileGivesTheDefaults_data()
{
    QTest::addColumn<QByteArray>("json");
    // Valid JSON, but the top level is an array and not an object, which is reported as a parse
    // error too.
    QTest::newRow("array") << QByteArray(R"([{"pathAliases": {"C:\\X": "/x"}}])");
    // The last closing brace is missing. The alias before it is readable but must not be
    // registered.
    QTest::newRow("syntax") << QByteArray(R"({"pathAliases": {"C:\\X": "/x"})");
    QTest::newRow("empty") << QByteArray("");
}

void TestInpaPathConfig::brokenFileGivesTheDefaults()
{
    QFETCH(QByteArray, json);
    compareDefaults(load(json));
    QCOMPARE(
        m_log->count(QStringLiteral("inpaengine config parse error: "), log4cplus::WARN_LOG_LEVEL),
        1);
    QCOMPARE(m_log->count(kAlias), 0);
    // With no alias the path passes straight through; only the backslashes are turned into
    // slashes.
    QCOMPARE(resolved(*m_imports, "C:\\X\\f"), QStringLiteral("direct C:/X/f"));
}

void TestInpaPathConfig::readsTheCallLogAndRoot()
{
    const InpaEngineConfig config = load(
        R"({"rootRedirect": "${EcuPath}/..",
            "callLog": {"enabled": true, "path": "${EcuPath}/calls.log", "flushSeconds": 2},
            "other": 1})",
        QStringLiteral("/x/a.ipo"),
        { { QStringLiteral("EcuPath"), QStringLiteral("D:/ediabas/ecu") } });
    QVERIFY(config.loaded);
    QVERIFY(config.callLogEnabled);
    // The log path keeps its variable for later expansion, whereas rootRedirect is already
    // expanded on loading.
    QCOMPARE(config.callLogPath, QStringLiteral("${EcuPath}/calls.log")); // not expanded
    QCOMPARE(config.callLogFlushSeconds, 2);
    // Expansion only replaces text: the ".." is kept and not resolved here.
    QCOMPARE(config.rootRedirect, QStringLiteral("D:/ediabas/ecu/.."));
    // The unknown member "other" is ignored without a warning.
    QVERIFY(m_log->messages(log4cplus::WARN_LOG_LEVEL).isEmpty());
}

void TestInpaPathConfig::membersOfTheWrongTypeCountAsEmpty_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("flushSeconds");
    QTest::addColumn<QString>("root");

    QTest::newRow("none") << QByteArray("{}") << false << "logs/inpa_calls.log" << 5 << "inpa_root";
    QTest::newRow("enabled as a number") << QByteArray(R"({"callLog": {"enabled": 1}})") << false
                                         << "logs/inpa_calls.log" << 5 << "inpa_root";
    // 2.5 is not rounded to 2; a number that is not whole gives the default of 5.
    QTest::newRow("fractional seconds") << QByteArray(R"({"callLog": {"flushSeconds": 2.5}})")
                                        << false << "logs/inpa_calls.log" << 5 << "inpa_root";
    QTest::newRow("seconds as text") << QByteArray(R"({"callLog": {"flushSeconds": "3"}})") << false
                                     << "logs/inpa_calls.log" << 5 << "inpa_root";
    // 1e12 is far above the largest 32-bit int, 2147483647, so the default applies instead of a
    // truncated number.
    QTest::newRow("seconds beyond int") << QByteArray(R"({"callLog": {"flushSeconds": 1e12}})")
                                        << false << "logs/inpa_calls.log" << 5 << "inpa_root";
    // There is no lower bound on loading: -3 reaches the caller as it is.
    QTest::newRow("negative seconds pass") << QByteArray(R"({"callLog": {"flushSeconds": -3}})")
                                           << false << "logs/inpa_calls.log" << -3 << "inpa_root";
    // A path that is present with the wrong type becomes empty; the default is used only when the
    // member is absent.
    QTest::newRow("path as a number")
        << QByteArray(R"({"callLog": {"path": 7}})") << false << "" << 5 << "inpa_root";
    // A callLog of the wrong type acts like an absent one, so its path keeps the default.
    QTest::newRow("call log not an object")
        << QByteArray(R"({"callLog": true})") << false << "logs/inpa_calls.log" << 5 << "inpa_root";
    // An empty root given in the file is kept and not replaced by inpa_root.
    QTest::newRow("empty root") << QByteArray(R"({"rootRedirect": ""})") << false
                                << "logs/inpa_calls.log" << 5 << "";
    QTest::newRow("root as a number")
        << QByteArray(R"({"rootRedirect": 3})") << false << "logs/inpa_calls.log" << 5 << "";
}

void TestInpaPathConfig::membersOfTheWrongTypeCountAsEmpty()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, enabled);
    QFETCH(QString, path);
    QFETCH(int, flushSeconds);
    QFETCH(QString, root);
    const InpaEngineConfig config = load(json);
    // Wrong member types do not make the file count as broken.
    QVERIFY(config.loaded);
    QCOMPARE(config.callLogEnabled, enabled);
    QCOMPARE(config.callLogPath, path);
    QCOMPARE(config.callLogFlushSeconds, flushSeconds);
    QCOMPARE(config.rootRedirect, root);
}

void TestInpaPathConfig::scriptAliasesWinOverGlobalOnes()
{
    // The override is matched to the script by file name without regard to case, so MYSCRIPT.IPO
    // applies to /x/scripts/myscript.ipo. The second entry for that name is not an object and the
    // alias C:\LIST is not text; both are passed over without spoiling the rest.
    load(R"({
        "pathAliases": {"C:\\DATA": "/global/data", "C:\\ONLY": "${Unset}\\x",
                        "C:\\LIST": 5},
        "ipoOverrides": {
            "MYSCRIPT.IPO": {"pathAliases": {"C:\\DATA": "${Root}/mine"}},
            "other.ipo": {"pathAliases": {"C:\\OTHER": "/other"}},
            "myscript.ipo": "not an object"
        }})",
         QStringLiteral("/x/scripts/myscript.ipo"),
         { { QStringLiteral("Root"), QStringLiteral("/r") } });

    QCOMPARE(resolved(*m_imports, "C:\\DATA\\f.txt"), QStringLiteral("alias /r/mine/f.txt"));
    // An unknown variable stays in the target as text, and the resolved path has its backslash
    // turned into a slash.
    QCOMPARE(resolved(*m_imports, "C:\\ONLY\\f"), QStringLiteral("alias ${Unset}/x/f"));
    QCOMPARE(resolved(*m_imports, "C:\\OTHER\\f"), QStringLiteral("direct C:/OTHER/f"));
    QCOMPARE(resolved(*m_imports, "C:\\LIST\\f"), QStringLiteral("direct C:/LIST/f"));

    // The order matters: script aliases are registered before global ones, and for the same prefix
    // the earlier one wins. C:\DATA is therefore logged twice but resolves to /r/mine.
    const QStringList expected{
        QStringLiteral("CALLE alias [ipo]: C:\\DATA -> /r/mine"),
        QStringLiteral("CALLE alias [global]: C:\\DATA -> /global/data"),
        QStringLiteral("CALLE alias [global]: C:\\ONLY -> ${Unset}\\x"),
    };
    QStringList logged;
    for (const auto& line : m_log->lines()) {
        if (line.message.startsWith(kAlias)) {
            QCOMPARE(line.level, log4cplus::INFO_LOG_LEVEL);
            logged << line.message;
        }
    }
    QCOMPARE(logged, expected);
}

void TestInpaPathConfig::skipsAliasesWithoutKeyOrValue()
{
    // Three ways to be incomplete: an empty key, a value that is empty only after expansion, and
    // an empty value.
    load(R"({"pathAliases": {"": "/everything", "C:\\E": "${Empty}", "C:\\N": ""}})",
         QStringLiteral("a.ipo"), { { QStringLiteral("Empty"), QString() } });
    QCOMPARE(m_log->count(kAlias), 0);
    QCOMPARE(resolved(*m_imports, "C:\\E\\f"), QStringLiteral("direct C:/E/f"));
    // An alias with an empty key could act as a prefix of any path; this one shows that it was not
    // registered.
    QCOMPARE(resolved(*m_imports, "/abs/f"), QStringLiteral("direct /abs/f"));
}

void TestInpaPathConfig::expandsKnownVariablesOnly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expanded");
    QTest::newRow("one") << "${EcuPath}/.."
                         << "D:/ecu/..";
    QTest::newRow("twice") << "${EcuPath};${EcuPath}"
                           << "D:/ecu;D:/ecu";
    // Leaving the placeholder in place keeps a misspelled name visible in the resulting path.
    QTest::newRow("unknown stays") << "${Unset}\\x"
                                   << "${Unset}\\x";
    QTest::newRow("names are case-sensitive") << "${ecupath}"
                                              << "${ecupath}";
    QTest::newRow("two names") << "${Bin}@${EcuPath}"
                               << "B@D:/ecu";
}

void TestInpaPathConfig::expandsKnownVariablesOnly()
{
    QFETCH(QString, text);
    QFETCH(QString, expanded);
    const QHash<QString, QString> variables{ { QStringLiteral("EcuPath"),
                                               QStringLiteral("D:/ecu") },
                                             { QStringLiteral("Bin"), QStringLiteral("B") } };
    QCOMPARE(Inpa::expandConfigVariables(text, variables), expanded);
}

void TestInpaPathConfig::sessionPathsFollowTheConfiguration_data()
{
    QTest::addColumn<QByteArray>("json"); // null: no file
    QTest::addColumn<bool>("installation");
    QTest::addColumn<QString>("ecuFile"); // where \EDIABAS\ECU\A.PRG lands, "ROOT" the INPA root
    QTest::addColumn<QString>("currentDir"); // below the work folder
    // Without a configuration file the ECU folder gets a built-in alias, and the root is the
    // default inpa_root.
    QTest::newRow("no file") << QByteArray() << false << "alias ECU/A.PRG"
                             << "inpa_root/bin";
    // A given installation takes the place of the default root, while the ECU alias stays.
    QTest::newRow("no file, installation") << QByteArray() << true << "alias ECU/A.PRG"
                                           << "inst/bin";
    // A file that loads switches the built-in ECU alias off even if it lists no aliases, so the
    // path falls into the sandbox below the root. That root is <work>/ECU/../r, which comes out as
    // <work>/r.
    QTest::newRow("file without aliases") << QByteArray(R"({"rootRedirect": "${EcuPath}/../r"})")
                                          << false << "sandbox r/EDIABAS/ECU/A.PRG"
                                          << "r/bin";
    QTest::newRow("configured alias wins")
        << QByteArray(R"({"pathAliases": {"C:\\EC-APPS\\INPA": "${EcuPath}/mine"}})") << true
        << "sandbox inst/EDIABAS/ECU/A.PRG"
        << "inst/bin";
}

void TestInpaPathConfig::sessionPathsFollowTheConfiguration()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, installation);
    QFETCH(QString, ecuFile);
    QFETCH(QString, currentDir);
    if (!json.isNull())
        m_work->writeFile(kConfigFile, json);
    const QString work = m_work->path();
    const QString ecu = work + QStringLiteral("/ECU");
    // An empty root means no installation, and rootRedirect from the configuration decides.
    const QString root = installation ? work + QStringLiteral("/inst") : QString();
    const InpaEngineConfig config
        = Inpa::prepareSessionPaths(*m_imports, kConfigFile, QStringLiteral("X.IPO"), ecu, root);
    QCOMPARE(config.loaded, !json.isNull());
    // The first word of the column is the rule and the rest a path below the work folder: "alias
    // ECU/A.PRG" becomes "alias <work>/ECU/A.PRG".
    const QString how = ecuFile.section(QLatin1Char(' '), 0, 0);
    QCOMPARE(resolved(*m_imports, "\\EDIABAS\\ECU\\A.PRG"),
             how + QLatin1Char(' ') + work + QLatin1Char('/')
                 + ecuFile.section(QLatin1Char(' '), 1));
    QCOMPARE(QString::fromStdString(m_imports->currentDirectory()),
             work + QLatin1Char('/') + currentDir);
    if (installation) {
        // Only the row with a configured alias contains "mine". That alias has the same prefix as
        // the installation's own and must win, so x.ini lands in ECU/mine and not in inst.
        const QString expected = json.contains("mine") ? ecu + QStringLiteral("/mine/x.ini")
                                                       : root + QStringLiteral("/x.ini");
        QCOMPARE(resolved(*m_imports, "C:\\EC-APPS\\INPA\\x.ini"),
                 QStringLiteral("alias ") + expected);
    }
}

QTEST_GUILESS_MAIN(TestInpaPathConfig)
#include "tst_inpapathconfig.moc"
