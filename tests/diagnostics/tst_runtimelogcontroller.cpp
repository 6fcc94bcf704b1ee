/*
 * Checks how RuntimeLogController sets up log4cplus: which file it writes, which level a category
 * gets, and how switching logging off and on or an environment setting changes those levels. Each
 * test works in a fresh temporary folder, builds a controller and then reads levels from it or
 * from log4cplus, or lines from the log file. The log4cplus hierarchy is shared by the whole
 * process, so init and cleanup reset it around each test. The last three tests cover a kovra.log
 * that is blocked, locked by a live process or left locked by a dead one.
 */
#include "diagnostics/runtimelogcontroller.h"
#include "support/tempworkdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTest>

#include <log4cplus/hierarchy.h>
#include <log4cplus/initializer.h>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <memory>

namespace {

constexpr int kDebug = RuntimeLogController::kDebugLevel;
constexpr int kWarn = RuntimeLogController::kWarnLevel;
constexpr int kOff = RuntimeLogController::kOffLevel;

// Gives the level set on this logger itself, not one inherited from its parent. Asking also
// creates the logger if it did not exist.
int levelOf(const char* name)
{
    return log4cplus::Logger::getInstance(name).getLogLevel();
}

// An unreadable file and an empty one both give an empty list. Blank parts are dropped, the one
// after the last line break included.
QStringList readLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// The process ID keeps two running instances from sharing a file. The path is built from the
// current folder, so it has to be asked for after init.
QString fallbackPath()
{
    return QDir::current().absoluteFilePath(
        QStringLiteral("kovra-%1.log").arg(QCoreApplication::applicationPid()));
}

} // namespace

class TestRuntimeLogController : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void defaultSetupWritesKovraLogInLayout();
    void propertiesFileKeepsRootAtWarn();
    void enableSwitchSilencesAndRestores();
    void tableHoldsTheCategories();
    void environmentRaisesDevCategories();
    void directoryNamedKovraLogFallsBackToPidFile();
    void liveInstanceLogIsNotTruncated();
    void staleLockOfDeadInstanceIsTakenOver();

private:
    std::unique_ptr<log4cplus::Initializer> m_log;
    std::unique_ptr<testsupport::TempWorkDir> m_dir;
};

void TestRuntimeLogController::initTestCase()
{
    m_log = std::make_unique<log4cplus::Initializer>();
}

void TestRuntimeLogController::init()
{
    // Levels and appenders from an earlier test would otherwise carry over. The loggers themselves
    // stay.
    log4cplus::Logger::getDefaultHierarchy().resetConfiguration();
    m_dir = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_dir->isValid());
}

void TestRuntimeLogController::cleanup()
{
    // Closes the file appenders before their folder goes away.
    log4cplus::Logger::getDefaultHierarchy().resetConfiguration();
    m_dir.reset();
}

void TestRuntimeLogController::defaultSetupWritesKovraLogInLayout()
{
    m_dir->writeFile(QStringLiteral("kovra.log"), "line of an older run\n");
    RuntimeLogController controller;
    controller.configure();
    QCOMPARE(controller.logFilePath(), m_dir->filePath(QStringLiteral("kovra.log")));

    const log4cplus::Logger runner = log4cplus::Logger::getInstance("runner");
    LOG4CPLUS_WARN(runner, "text");
    LOG4CPLUS_DEBUG(runner, "runner debug stays out");
    LOG4CPLUS_DEBUG(log4cplus::Logger::getInstance("ediabas"), "ediabas debug");
    LOG4CPLUS_INFO(log4cplus::Logger::getInstance("not.a.category"), "inherits warn");

    const QStringList lines = readLines(controller.logFilePath());
    // Four messages give two lines: runner passes WARN but not DEBUG, ediabas passes DEBUG, and an
    // unknown category takes WARN from the root. The line of the older run is gone.
    QCOMPARE(lines.size(), 2);
    static const QRegularExpression layout(
        QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \[[^\]]+\] WARN  runner: text$)"));
    QVERIFY2(layout.match(lines.at(0)).hasMatch(), qPrintable(lines.at(0)));
    QVERIFY2(lines.at(1).endsWith(QStringLiteral("] DEBUG ediabas: ediabas debug")),
             qPrintable(lines.at(1)));
}

void TestRuntimeLogController::propertiesFileKeepsRootAtWarn()
{
    m_dir->writeFile(QStringLiteral("log4cplus.properties"),
                     "log4cplus.rootLogger=DEBUG\n"
                     "log4cplus.logger.runner=DEBUG\n"
                     "log4cplus.logger.foo.bar=DEBUG\n");
    log4cplus::Logger::getInstance("foo.bar");

    RuntimeLogController controller;
    controller.configure();

    // The file asks for DEBUG in three places and gets it for runner alone. ediabas is not named
    // in it and still reaches DEBUG.
    QCOMPARE(log4cplus::Logger::getRoot().getLogLevel(), kWarn);
    QCOMPARE(levelOf("runner"), kDebug);
    QCOMPARE(levelOf("foo.bar"), kWarn);
    QCOMPARE(levelOf("ediabas"), kDebug);
    QCOMPARE(levelOf("websocket"), kWarn);
    // With a properties file present the controller opens no log of its own, so it has no path to
    // report.
    QVERIFY(controller.logFilePath().isEmpty());
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("kovra.log"))));
}

void TestRuntimeLogController::enableSwitchSilencesAndRestores()
{
    RuntimeLogController controller;
    controller.configure();
    controller.setCategoryLevel(QStringLiteral("runner"), kDebug);
    QCOMPARE(levelOf("runner"), kDebug);

    controller.setEnabled(false);
    QCOMPARE(log4cplus::Logger::getRoot().getLogLevel(), kOff);
    for (const QString& name : controller.categories())
        QCOMPARE(log4cplus::Logger::getInstance(name.toStdString()).getLogLevel(), kOff);

    // While disabled a level is only stored.
    controller.setCategoryLevel(QStringLiteral("websocket"), kDebug);
    QCOMPARE(levelOf("websocket"), kOff);

    controller.setEnabled(true);
    QCOMPARE(log4cplus::Logger::getRoot().getLogLevel(), kWarn);
    QCOMPARE(levelOf("runner"), kDebug);
    // The level stored while logging was off takes effect now.
    QCOMPARE(levelOf("websocket"), kDebug);
    QCOMPARE(levelOf("ediabas"), kDebug);
    QCOMPARE(levelOf("plotwindow"), kWarn);

    // Only a change of state re-applies the table.
    log4cplus::Logger::getInstance("plotwindow").setLogLevel(kDebug);
    controller.setEnabled(true);
    QCOMPARE(levelOf("plotwindow"), kDebug);

    // The name must be one that no other test uses, since a reset does not remove loggers.
    QVERIFY(!log4cplus::Logger::exists("brand.new"));
    controller.setCategoryLevel(QStringLiteral("brand.new"), kWarn);
    QVERIFY(log4cplus::Logger::exists("brand.new"));
    QCOMPARE(levelOf("brand.new"), kWarn);
    QCOMPARE(controller.categoryLevel(QStringLiteral("brand.new")), kWarn);
}

void TestRuntimeLogController::tableHoldsTheCategories()
{
    RuntimeLogController controller;
    const QStringList names = controller.categories();
    // The table is filled without configure. Adding or removing a category means changing this
    // number and the one in environmentRaisesDevCategories.
    QCOMPARE(names.size(), 66);
    QStringList atDebug;
    for (const QString& name : names) {
        if (controller.categoryLevel(name) == kDebug)
            atDebug << name;
    }
    atDebug.sort();
    QCOMPARE(
        atDebug,
        (QStringList{ "customjobform", "customjobseditor", "ecudetectwindow", "ecudetectworker",
                      "ediabas", "elmbridge", "modulescan", "modulescan.job", "portpicker" }));
    // Its traces flooded the log while a script ran.
    QCOMPARE(controller.categoryLevel(QStringLiteral("inpaengine")),
             RuntimeLogController::kInfoLevel);
    QCOMPARE(controller.categoryLevel(QStringLiteral("modulescanwindow")), kWarn);
    QCOMPARE(controller.categoryLevel(QStringLiteral("logging2")), kWarn);
    // Names are case-sensitive: runner is in the table, Runner is not, and an unknown name gives
    // -1.
    QCOMPARE(controller.categoryLevel(QStringLiteral("Runner")), -1);
}

void TestRuntimeLogController::environmentRaisesDevCategories()
{
    RuntimeLogController controller;
    controller.configure();
    controller.setEnabled(false);

    controller.applyEnvironment("0", "");
    QVERIFY(!controller.isEnabled());

    // The list is split at commas and trimmed, and blank parts are dropped, so this gives two
    // names. Both were in the table already, hence still 66 and no entry for the empty name.
    controller.applyEnvironment("2", " runner , , websocket,");
    QVERIFY(controller.isEnabled());
    QCOMPARE(levelOf("runner"), kDebug);
    QCOMPARE(levelOf("websocket"), kDebug);
    QCOMPARE(controller.categories().size(), 66);
    QCOMPARE(controller.categoryLevel(QString()), -1);
}

void TestRuntimeLogController::directoryNamedKovraLogFallsBackToPidFile()
{
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("kovra.log")));
    const QString fallback = fallbackPath();
    // Has to be set before configure gives the warning. Qt Test fails the test if the message
    // never comes, so this checks the wording too.
    QTest::ignoreMessage(
        QtWarningMsg,
        qPrintable(
            QStringLiteral("kovra.log is not writable (locked by another instance?); logging to %1 "
                           "instead")
                .arg(fallback)));

    RuntimeLogController controller;
    controller.configure();
    QCOMPARE(controller.logFilePath(), fallback);
    LOG4CPLUS_ERROR(log4cplus::Logger::getInstance("runner"), "still logged");
    const QStringList lines = readLines(fallback);
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.at(0).endsWith(QStringLiteral("ERROR runner: still logged")));
}

void TestRuntimeLogController::liveInstanceLogIsNotTruncated()
{
    // On Linux a second instance used to truncate the live kovra.log of the first one.
    const QString path = m_dir->writeFile(QStringLiteral("kovra.log"), "first instance line\n");
    // Holding the lock in this process stands in for another instance; a second QLockFile on the
    // same path is refused even within one process.
    QLockFile firstInstance(path + QStringLiteral(".lock"));
    QVERIFY(firstInstance.tryLock(0));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^kovra.log is not writable")));

    RuntimeLogController controller;
    controller.configure();
    QCOMPARE(controller.logFilePath(), fallbackPath());
    QCOMPARE(readLines(path), QStringList{ QStringLiteral("first instance line") });
}

void TestRuntimeLogController::staleLockOfDeadInstanceIsTakenOver()
{
    // The shell prints its own process ID and ends, which gives an ID whose process is gone.
    QProcess shell;
    shell.start(QStringLiteral("sh"), { QStringLiteral("-c"), QStringLiteral("echo $$") });
    QVERIFY(shell.waitForFinished(10000));
    const QByteArray deadPid = shell.readAllStandardOutput().trimmed();
    QVERIFY(!deadPid.isEmpty());
    // A QLockFile holds the process ID, the application name and the host name on separate lines.
    // The host must be this one, since an ID from elsewhere cannot be checked here.
    m_dir->writeFile(QStringLiteral("kovra.log.lock"),
                     deadPid + "\nKovr0\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    m_dir->writeFile(QStringLiteral("kovra.log"), "crashed run\n");

    RuntimeLogController controller;
    controller.configure();
    QCOMPARE(controller.logFilePath(), m_dir->filePath(QStringLiteral("kovra.log")));
    // The line of the crashed run is gone and nothing has been logged yet.
    QVERIFY(readLines(controller.logFilePath()).isEmpty());
}

QTEST_GUILESS_MAIN(TestRuntimeLogController)
#include "tst_runtimelogcontroller.moc"
