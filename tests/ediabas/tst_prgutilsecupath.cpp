/*
 * Tests of how PRGUtils chooses the folder that holds the ECU files. Most cases build an
 * EcuPathInputs by hand, lay out configuration files in a temporary work folder and compare the
 * result of findEcuFolder(), along with the warnings collected from the log. The remaining cases
 * cover the process-wide folder that ecuPath() returns and resolveEcuPath() replaces. That folder
 * outlives a single test, so the order of the slots matters for the first of them.
 */
#include "ediabas/ediabasloader.h"
#include "ediabas/prgutils.h"
#include "support/logcollector.h"
#include "support/tempworkdir.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

const QString kLibWarning = QStringLiteral(
    "[PRGUtils] [ediabas]/implementation=ediabaslib but ./ediabaslib/EdiabasLib.config EcuPath "
    "could not be resolved; falling back.");
// Ends ahead of the folder list, which differs with each run; the collector is expected to count a
// message that contains this text.
const QString kBmwWarning
    = QStringLiteral("[PRGUtils] [ediabas]/implementation=bmw but no usable ediabas.ini found. "
                     "Probed dirs:");

// Gives expected paths the same cleaned form and separators as folders taken from a configuration
// file, so the comparisons hold on each platform.
QString native(const QString& path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

} // namespace

class TestPrgUtilsEcuPath : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    // Has to stay the first slot. The process-wide folder is resolved on first use, so if another
    // test called ecuPath() or resolveEcuPath() earlier, neither the expected folder nor the
    // warning would appear here.
    void firstUseResolvesAndFindsFiles();
    void ediabasLibConfigBesideExecutable_data();
    void ediabasLibConfigBesideExecutable();
    void ediabasLibWithoutUsableConfigFallsBack();
    void bmwWithoutIniListsProbedFolders();
    void bmwTakesFirstIniNamingAFolder();
    void otherImplementationFallsBackSilently();
    void resolvingReplacesTheProcessWideFolder();
    void readersSeeWholeFoldersWhileItIsReplaced();

private:
    PRGUtils::EcuPathInputs inputs(const QString& implementation) const;
    QString makeDir(const QString& relative) const;

    std::unique_ptr<testsupport::TempWorkDir> m_work;
};

void TestPrgUtilsEcuPath::init()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
}

void TestPrgUtilsEcuPath::cleanup()
{
    // Destroys the work folder before the next init() builds one. With the assignment in init()
    // alone, the new object would be constructed while the old one was still alive.
    m_work.reset();
}

PRGUtils::EcuPathInputs TestPrgUtilsEcuPath::inputs(const QString& implementation) const
{
    // Fills only the common fields; tests add library paths and environment entries as needed.
    // Neither folder is created here, so a test can also see what happens when they don't exist.
    PRGUtils::EcuPathInputs in;
    in.implementation = implementation;
    in.applicationDir = m_work->filePath(QStringLiteral("app"));
    in.lastResortFolder = m_work->filePath(QStringLiteral("last-resort"));
    return in;
}

QString TestPrgUtilsEcuPath::makeDir(const QString& relative) const
{
    const QString path = m_work->filePath(relative);
    QDir().mkpath(path);
    return path;
}

void TestPrgUtilsEcuPath::firstUseResolvesAndFindsFiles()
{
    m_work->writeFile(QStringLiteral("ecu/MOTOR.PRG"), "x");
    // The collector has to exist before the first ecuPath() call, since the warning is logged
    // during that call.
    testsupport::LogCollector log(QStringLiteral("prgutils"));
    // No settings and no configuration beside the test executable: the local "ecu" folder.
    const QString expected = QDir(m_work->filePath(QStringLiteral("ecu"))).absolutePath();
    QCOMPARE(PRGUtils::ecuPath(), expected);
    QCOMPARE(log.count(kLibWarning, log4cplus::WARN_LOG_LEVEL), 1);
    QCOMPARE(PRGUtils::prgFilePath(QStringLiteral("motor")),
             expected + QStringLiteral("/MOTOR.PRG"));
    // Resolved once: a second call looks at nothing again.
    QCOMPARE(PRGUtils::ecuPath(), expected);
    QCOMPARE(log.count(kLibWarning, log4cplus::WARN_LOG_LEVEL), 1);
}

void TestPrgUtilsEcuPath::ediabasLibConfigBesideExecutable_data()
{
    QTest::addColumn<QString>("implementation");
    QTest::newRow("not set") << QString();
    QTest::newRow("named in mixed case") << QStringLiteral("EdiabasLib");
}

void TestPrgUtilsEcuPath::ediabasLibConfigBesideExecutable()
{
    QFETCH(QString, implementation);
    // This folder exists, so a parser that honoured the commented-out entry would return it and
    // fail the test. The empty value and the missing folder after it must be passed over as well,
    // until the fourth entry names a folder that exists.
    const QString commented = makeDir(QStringLiteral("commented"));
    makeDir(QStringLiteral("app/EcuLib"));
    m_work->writeFile(QStringLiteral("app/ediabaslib/EdiabasLib.config"),
                      QStringLiteral("<configuration><appSettings>\n"
                                     "<!-- <add key=\"EcuPath\" value=\"%1\"/> -->\n"
                                     "<add key=\"EcuPath\" value=\"\"/>\n"
                                     "<add key=\"EcuPath\" value=\"missing\"/>\n"
                                     "<add key=\"EcuPath\" value=\"EcuLib\"/>\n"
                                     "</appSettings></configuration>\n")
                          .arg(commented)
                          .toUtf8());
    testsupport::LogCollector log(QStringLiteral("prgutils"));
    // The relative value is resolved against the application folder, not against the "ediabaslib"
    // folder that holds the configuration file.
    QCOMPARE(PRGUtils::findEcuFolder(inputs(implementation)),
             native(m_work->filePath(QStringLiteral("app/EcuLib"))));
    QCOMPARE(log.count(QString(), log4cplus::WARN_LOG_LEVEL), 0);
}

void TestPrgUtilsEcuPath::ediabasLibWithoutUsableConfigFallsBack()
{
    m_work->writeFile(QStringLiteral("app/ediabaslib/EdiabasLib.config"),
                      "<appSettings><add key=\"EcuPath\" value=\"nowhere\"/></appSettings>");
    m_work->writeFile(QStringLiteral("ecu/A.prg"), "x");
    testsupport::LogCollector log(QStringLiteral("prgutils"));
    QCOMPARE(PRGUtils::findEcuFolder(inputs(QString())),
             QDir(m_work->filePath(QStringLiteral("ecu"))).absolutePath());
    QCOMPARE(log.count(kLibWarning, log4cplus::WARN_LOG_LEVEL), 1);
}

void TestPrgUtilsEcuPath::bmwWithoutIniListsProbedFolders()
{
    PRGUtils::EcuPathInputs in = inputs(QStringLiteral("BMW"));
    // Only the folders of the two library paths are created, not the files themselves; the folder
    // part is what gets probed.
    in.loadedLibraryPath = makeDir(QStringLiteral("loaded")) + QStringLiteral("/libapi64.so");
    in.detectedPath = makeDir(QStringLiteral("detected")) + QStringLiteral("/api64.dll");
    in.environment.insert(QStringLiteral("EDIABAS_CONFIG_DIR"), makeDir(QStringLiteral("config")));
    in.bmwDefaultFolders = { makeDir(QStringLiteral("default")) };
    const QString withLibrary = makeDir(QStringLiteral("onpath"));
    // A PATH folder is probed only if it holds the API library, so the file is named by the loader
    // to match the platform. The other PATH folder stands first and must still be absent from the
    // message.
    m_work->writeFile(QStringLiteral("onpath/") + EdiabasLoader::apiLibraryFileName(), "lib");
    const QString withoutLibrary = makeDir(QStringLiteral("elsewhere"));
    in.environment.insert(QStringLiteral("PATH"),
                          withoutLibrary + QDir::listSeparator() + withLibrary);
    // An "ecu" folder without description files does not count.
    makeDir(QStringLiteral("ecu"));

    testsupport::LogCollector log(QStringLiteral("prgutils"));
    QCOMPARE(PRGUtils::findEcuFolder(in), in.lastResortFolder);
    QCOMPARE(log.count(kBmwWarning, log4cplus::WARN_LOG_LEVEL), 1);
    const QString message = log.messages(log4cplus::WARN_LOG_LEVEL).first();
    const QStringList probed{ "loaded", "detected", "config", "default", "onpath" };
    // Starting at -1 makes the strict comparison fail for a folder that is absent, as indexOf()
    // then returns -1 too. For the others it proves that they are listed in the order in which
    // they are probed.
    qsizetype last = -1;
    for (const QString& dir : probed) {
        const qsizetype at = message.indexOf(native(m_work->filePath(dir)));
        QVERIFY2(at > last, qPrintable(message));
        last = at;
    }
    QVERIFY(!message.contains(withoutLibrary));
}

void TestPrgUtilsEcuPath::bmwTakesFirstIniNamingAFolder()
{
    PRGUtils::EcuPathInputs in = inputs(QStringLiteral("bmw"));
    in.detectedPath = makeDir(QStringLiteral("old/Bin")) + QStringLiteral("/api64.dll");
    // This file is probed first, but its value leads to old/Gone, which doesn't exist, so the
    // search has to go on to the next one. There "..\ECU" is taken from the folder of the file
    // itself: EDIABAS/Bin leads to EDIABAS/ECU.
    m_work->writeFile(QStringLiteral("old/Bin/ediabas.ini"), "EcuPath=..\\Gone\n");
    in.environment.insert(QStringLiteral("EDIABAS_CONFIG_DIR"),
                          makeDir(QStringLiteral("EDIABAS/Bin")));
    m_work->writeFile(QStringLiteral("EDIABAS/Bin/ediabas.ini"),
                      "[Configuration]\nEcuPath=..\\ECU\n");
    makeDir(QStringLiteral("EDIABAS/ECU"));
    testsupport::LogCollector log(QStringLiteral("prgutils"));
    QCOMPARE(PRGUtils::findEcuFolder(in), native(m_work->filePath(QStringLiteral("EDIABAS/ECU"))));
    QCOMPARE(log.count(QString(), log4cplus::WARN_LOG_LEVEL), 0);
}

void TestPrgUtilsEcuPath::otherImplementationFallsBackSilently()
{
    m_work->writeFile(QStringLiteral("ecu/B.PRG"), "x");
    testsupport::LogCollector log(QStringLiteral("prgutils"));
    QCOMPARE(PRGUtils::findEcuFolder(inputs(QStringLiteral("inpa"))),
             QDir(m_work->filePath(QStringLiteral("ecu"))).absolutePath());
    QCOMPARE(log.count(QString(), log4cplus::WARN_LOG_LEVEL), 0);
}

void TestPrgUtilsEcuPath::resolvingReplacesTheProcessWideFolder()
{
    // Makes sure a folder is already set, so that the call below replaces one instead of being the
    // first use.
    const QString before = PRGUtils::ecuPath();
    const QString resolved = PRGUtils::resolveEcuPath(inputs(QStringLiteral("other")));
    // There is no "ecu" folder in this test, so the last resort is returned, although it doesn't
    // exist on disk.
    QCOMPARE(resolved, m_work->filePath(QStringLiteral("last-resort")));
    QVERIFY(resolved != before);
    QCOMPARE(PRGUtils::ecuPath(), resolved);
}

void TestPrgUtilsEcuPath::readersSeeWholeFoldersWhileItIsReplaced()
{
    // The folder used to be a bare QString written on the GUI thread while workers read it.
    PRGUtils::EcuPathInputs first = inputs(QStringLiteral("other"));
    PRGUtils::EcuPathInputs second = first;
    // The clearly different length means that a mixture of the two strings would equal neither of
    // them.
    second.lastResortFolder = m_work->filePath(QStringLiteral("another/much/longer/ecu/folder"));
    // Must run before the readers start; otherwise they could see the folder of an earlier test
    // and count it as torn.
    PRGUtils::resolveEcuPath(first);

    std::atomic_bool stop{ false };
    std::atomic_int torn{ 0 };
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const QString seen = PRGUtils::ecuPath();
                if (seen != first.lastResortFolder && seen != second.lastResortFolder)
                    ++torn;
            }
        });
    }
    // The first pass sets the second folder, so the value changes from the very first call and
    // then on each pass.
    for (int i = 0; i < 2000; ++i)
        PRGUtils::resolveEcuPath(i % 2 ? first : second);
    // The threads hold references to local variables and must be joined before the function
    // returns. The check comes after that because a failing QCOMPARE returns at once, and
    // destroying a joinable std::thread ends the process.
    stop = true;
    for (auto& reader : readers)
        reader.join();
    QCOMPARE(torn.load(), 0);
}

QTEST_GUILESS_MAIN(TestPrgUtilsEcuPath)
#include "tst_prgutilsecupath.moc"
