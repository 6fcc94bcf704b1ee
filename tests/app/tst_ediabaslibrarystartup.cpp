#include "app/ediabaslibrarystartup.h"
#include "diagnostics/runtimelogcontroller.h"
#include "ediabas/ediabassettings.h"
#include "shell/appsettings.h"
#include "support/logcollector.h"
#include "support/standinlibrary.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A program folder with a fake loader that records what start-up asked of the system.
struct FakeSystem
{
    QTemporaryDir dir;
    // Requests in the order they were made, so a test can compare the whole list and catch extra
    // or repeated calls.
    QStringList libraryDirectories;
    QStringList loads;
    QStringList warnings;
    // Filled by the test before run(). The callback reads it when called, so candidates added
    // after environment() still count.
    QList<EdiabasApiDetect::Candidate> candidates;
    // Links two callbacks: loadLibrary fills it and currentlyLoaded returns it, so start-up sees
    // the module it has just loaded.
    EdiabasLoader::ModuleInfo loaded;

    // Creates an empty file with its parent folders and returns the joined path. Empty is enough
    // because the fake loader does not open it.
    QString touch(const QString& relative)
    {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        return path;
    }

    // The callbacks hold a pointer to this object, so it must outlive the returned environment and
    // must not be moved meanwhile.
    EdiabasLibraryStartup::Environment environment()
    {
        EdiabasLibraryStartup::Environment env;
        env.programDir = dir.path();
        env.setLibraryDirectory = [this](const QString& d) {
            libraryDirectories << d;
            return true;
        };
        // Reports success for whatever path it gets. The loads list therefore shows what start-up
        // asked for, not whether the file was usable.
        env.loadLibrary = [this](const QString& path) {
            loads << path;
            LibraryLoader::LoadResult r;
            r.ok = true;
            loaded.loaded = true;
            // Differs from the entry in loads on Windows, where the separators become backslashes.
            loaded.path = QDir::toNativeSeparators(path);
            return r;
        };
        env.currentlyLoaded = [this] { return loaded; };
        env.detectCandidates = [this] { return candidates; };
        env.loadedEcuPath = [] { return QString(); };
        // Keeps the title and drops the message text, so tests can count warnings without
        // depending on their wording.
        env.warn = [this](const QString& title, const QString&) { warnings << title; };
        return env;
    }
};

} // namespace

class TestEdiabasLibraryStartup : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void modeFollowsImplementationSetting_data();
    void modeFollowsImplementationSetting();
    void topLevelFallbackKeepsSubfolderAsLibraryDirectory();
    void neitherFileWarnsOnceAndLoadsNothing();
    void bmwModeSkipsOwnFolders_data();
    void bmwModeSkipsOwnFolders();
    void bmwModeWithoutCandidateLoadsNothing();
    void devLoggingRaisesExactlyTheNamedCategories();
    void standinInSubfolderIsMappedAndIdentified();

private:
    // Declared before m_settings so that the settings object is destroyed first, while its folder
    // still exists.
    std::unique_ptr<QTemporaryDir> m_iniDir;
    std::unique_ptr<AppSettings> m_settings;
};

// Qt Test calls this before each test function and each data row, which gives every one of them an
// empty INI.
void TestEdiabasLibraryStartup::init()
{
    m_iniDir = std::make_unique<QTemporaryDir>();
    m_settings = std::make_unique<AppSettings>(m_iniDir->filePath(QStringLiteral("kovra.ini")));
}

// EdiabasLib is the default and its name is matched without regard to case. Any other text, even
// the near miss "ediabas lib" with a space, means BMW mode.
void TestEdiabasLibraryStartup::modeFollowsImplementationSetting_data()
{
    QTest::addColumn<QVariant>("implementation");
    QTest::addColumn<bool>("ediabasLib");
    QTest::newRow("missing") << QVariant() << true;
    QTest::newRow("mixed case") << QVariant(QStringLiteral("EdiabasLib")) << true;
    QTest::newRow("upper case") << QVariant(QStringLiteral("EDIABASLIB")) << true;
    QTest::newRow("bmw") << QVariant(QStringLiteral("bmw")) << false;
    QTest::newRow("anything else") << QVariant(QStringLiteral("ediabas lib")) << false;
}

void TestEdiabasLibraryStartup::modeFollowsImplementationSetting()
{
    QFETCH(QVariant, implementation);
    QFETCH(bool, ediabasLib);
    // An invalid variant stands for a missing entry, so nothing is written for that row.
    if (implementation.isValid())
        m_settings->setValue(QString::fromLatin1(EdiabasSettings::kGroup),
                             QString::fromLatin1(EdiabasSettings::kImplementationKey),
                             implementation);
    FakeSystem system;
    // The sole library on offer is in ediabaslib and the candidate list is empty, so BMW mode has
    // nothing to load and the count must be 0.
    system.touch(QStringLiteral("ediabaslib/") + EdiabasLibraryStartup::apiFileName());
    const auto outcome = EdiabasLibraryStartup::run(*m_settings, system.environment());
    QCOMPARE(outcome.ediabasLibMode, ediabasLib);
    // BMW mode never takes the copy in our own ediabaslib folder.
    QCOMPARE(system.loads.size(), ediabasLib ? 1 : 0);
}

void TestEdiabasLibraryStartup::topLevelFallbackKeepsSubfolderAsLibraryDirectory()
{
    FakeSystem system;
    // Creates the file directly in the program folder and leaves ediabaslib uncreated, which
    // forces the fallback.
    const QString top = system.touch(EdiabasLibraryStartup::apiFileName());
    testsupport::LogCollector log(QStringLiteral("ediabas"));
    const auto outcome = EdiabasLibraryStartup::run(*m_settings, system.environment());
    QCOMPARE(system.loads, QStringList{ top });
    // The folder handed to the system is still <dir>/ediabaslib, although the library itself came
    // from <dir>.
    QCOMPARE(system.libraryDirectories,
             QStringList{ QDir(system.dir.path()).filePath(QStringLiteral("ediabaslib")) });
    QVERIFY(log.contains(QStringLiteral("EdiabasLib subfolder missing; falling back to top-level: ")
                             + top,
                         log4cplus::WARN_LOG_LEVEL));
    QVERIFY(outcome.loaded);
}

void TestEdiabasLibraryStartup::neitherFileWarnsOnceAndLoadsNothing()
{
    FakeSystem system;
    testsupport::LogCollector log(QStringLiteral("ediabas"));
    const auto outcome = EdiabasLibraryStartup::run(*m_settings, system.environment());
    // Comparing the whole list proves both the title and that the warning came exactly once.
    QCOMPARE(system.warnings, QStringList{ QStringLiteral("EdiabasLib not found") });
    QVERIFY(system.loads.isEmpty());
    QVERIFY(system.libraryDirectories.isEmpty());
    // The log line speaks of a PATH search, but run() itself must not attempt a load here.
    QVERIFY(!outcome.loadAttempted);
    QVERIFY(log.contains(
        QStringLiteral("EdiabasLib not found at subPath or topPath; will fall back to PATH search"),
        log4cplus::ERROR_LOG_LEVEL));
}

// A saved detectedPath is accepted if it lies outside the program folder. The first two rows point
// inside it, so the registry candidate must be loaded instead.
void TestEdiabasLibraryStartup::bmwModeSkipsOwnFolders_data()
{
    QTest::addColumn<QString>("detectedPath"); // relative to the program folder
    QTest::addColumn<bool>("detectedIsBmw");
    QTest::newRow("detected in ediabaslib") << QStringLiteral("ediabaslib/api64.dll") << false;
    QTest::newRow("detected in program folder") << QStringLiteral("api64.dll") << false;
    QTest::newRow("detected elsewhere") << QStringLiteral("../bmw/bin/api64.dll") << true;
}

void TestEdiabasLibraryStartup::bmwModeSkipsOwnFolders()
{
    QFETCH(QString, detectedPath);
    QFETCH(bool, detectedIsBmw);
    FakeSystem system;
    // The third row's path goes through "prog/..", which some systems resolve on disk, so prog has
    // to exist before touch() runs.
    QVERIFY(QDir().mkpath(system.dir.filePath(QStringLiteral("prog"))));
    // For the third row this stays <dir>/prog/../bmw/bin/api64.dll. The comparison below is on
    // text, so the saved path must reach the loader without being normalised.
    const QString detected = system.touch(QStringLiteral("prog/") + detectedPath);
    const QString registry = system.touch(QStringLiteral("ediabas/bin/api64.dll"));
    system.candidates << EdiabasApiDetect::Candidate{
        registry, QStringLiteral("registry"), {}, true
    };
    m_settings->setValue(QStringLiteral("ediabas"), QStringLiteral("implementation"),
                         QStringLiteral("bmw"));
    m_settings->setValue(QStringLiteral("ediabas"), QStringLiteral("detectedPath"), detected);
    // environment() sets the program folder to the whole temporary folder, which would also
    // contain the registry and bmw copies. Narrowing it to prog puts those two outside.
    EdiabasLibraryStartup::Environment env = system.environment();
    env.programDir = system.dir.filePath(QStringLiteral("prog"));
    EdiabasLibraryStartup::run(*m_settings, env);
    QCOMPARE(system.loads, QStringList{ detectedIsBmw ? detected : registry });
    QVERIFY(system.libraryDirectories.isEmpty());
}

void TestEdiabasLibraryStartup::bmwModeWithoutCandidateLoadsNothing()
{
    FakeSystem system;
    // This file is never created. The fake loader would accept any path, so an empty loads list
    // shows the candidate was dropped before loading.
    system.candidates << EdiabasApiDetect::Candidate{
        system.dir.filePath(QStringLiteral("gone.dll")), QStringLiteral("path"), {}, true
    };
    m_settings->setValue(QStringLiteral("ediabas"), QStringLiteral("implementation"),
                         QStringLiteral("bmw"));
    testsupport::LogCollector log(QStringLiteral("ediabas"));
    EdiabasLibraryStartup::run(*m_settings, system.environment());
    QVERIFY(system.loads.isEmpty());
    QVERIFY(log.contains(QStringLiteral("BMW mode: no BMW api64.dll found"),
                         log4cplus::WARN_LOG_LEVEL));
}

void TestEdiabasLibraryStartup::devLoggingRaisesExactlyTheNamedCategories()
{
    RuntimeLogController controller;
    // Lists the categories now at debug level, sorted so that the comparison does not depend on
    // the controller's own order.
    const auto debugCategories = [&controller] {
        QStringList out;
        for (const QString& category : controller.categories()) {
            if (controller.categoryLevel(category) == RuntimeLogController::kDebugLevel)
                out << category;
        }
        out.sort();
        return out;
    };
    // Both start at warn, so they can't be in the "before" list and then be subtracted from the
    // result.
    controller.setCategoryLevel(QStringLiteral("ediabas"), RuntimeLogController::kWarnLevel);
    controller.setCategoryLevel(QStringLiteral("jobqueue"), RuntimeLogController::kWarnLevel);
    const QStringList before = debugCategories();
    // The doubled comma leaves an empty name in the list, which must not raise anything.
    controller.applyEnvironment(QByteArray(), QByteArrayLiteral("ediabas,,jobqueue"));
    QStringList raised = debugCategories();
    // Removes what was at debug already, leaving the categories this call raised. One category too
    // many fails the comparison.
    for (const QString& category : before)
        raised.removeAll(category);
    QCOMPARE(raised, (QStringList{ QStringLiteral("ediabas"), QStringLiteral("jobqueue") }));
}

void TestEdiabasLibraryStartup::standinInSubfolderIsMappedAndIdentified()
{
    const QString built = testsupport::StandinLibrary::builtLibraryPath();
    if (built.isEmpty())
        QSKIP("stand-in library not built");
    qputenv("KOVR0_STANDIN_IDENTITY", "ediabaslib");
    QTemporaryDir programDir;
    QVERIFY(QDir().mkpath(programDir.filePath(QStringLiteral("ediabaslib"))));
    const QString copy
        = programDir.filePath(QStringLiteral("ediabaslib/") + EdiabasLibraryStartup::apiFileName());
    QVERIFY(QFile::copy(built, copy));

    // The real callbacks stay in place and just the program folder changes, so this test really
    // loads the copied library into the process.
    EdiabasLibraryStartup::Environment env = EdiabasLibraryStartup::Environment::system();
    env.programDir = programDir.path();
    testsupport::LogCollector log(QStringLiteral("ediabas"));
    const auto outcome = EdiabasLibraryStartup::run(*m_settings, env);
    // On failure the collected log is printed, since the outcome flag alone gives no reason.
    QVERIFY2(outcome.loaded, qPrintable(log.messages().join('\n')));
    QVERIFY(log.contains(QStringLiteral("loaded api64.dll: ") + QDir::toNativeSeparators(copy),
                         log4cplus::INFO_LOG_LEVEL));
    QVERIFY(
        log.contains(QStringLiteral("  implementation: ediabaslib"), log4cplus::INFO_LOG_LEVEL));
    QVERIFY(log.contains(QStringLiteral("  EcuPath: (not set)"), log4cplus::INFO_LOG_LEVEL));
}

QTEST_GUILESS_MAIN(TestEdiabasLibraryStartup)
#include "tst_ediabaslibrarystartup.moc"
