/*
 * Checks that a missing configuration file is reported quietly, while one that is there but cannot
 * be opened is reported as an error on each try. Two tests call OptionalConfigFile directly; a
 * table-driven one runs the real editors through readerNamed, which maps a row's name to a Reader
 * holding the logger to watch, the path, the expected message and the call that reads. Paths are
 * relative, so init has to set up the temporary working folder before a test touches them.
 */
#include "customjobs/customexpressionseditor.h"
#include "customjobs/customjobseditor.h"
#include "diagnostics/optionalconfigfile.h"
#include "extsources/innovatemtsextconfig.h"
#include "extsources/plxsensorconfigmanager.h"
#include "jobs/cjob.h"
#include "support/logcollector.h"
#include "support/tempworkdir.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// Absent leaves the path empty; Unreadable puts a folder where the file belongs.
enum class FileState { Absent, Unreadable };

struct Reader
{
    const char* logger;
    const char* path;
    const char* message;
    std::function<void()> read;
};

// A name that matches no branch falls through to the last Reader, the one that adds a new device,
// so a misspelt row name would run that case without complaint.
Reader readerNamed(const QString& name)
{
    // Each call of read builds a new object. The single note for an absent file therefore has to
    // come from a record that outlives the editors.
    if (name == QLatin1String("custom jobs"))
        return { "customjobseditor", "config/customjobs.xml",
                 "customjobs config:config/customjobs.xml not found!",
                 [] { CustomJobsEditor().getCustomJobs(QStringLiteral("MOTOR")); } };
    if (name == QLatin1String("custom expressions"))
        return { "customexpressions", "config/customexpressions.xml",
                 "expressions config:config/customexpressions.xml not found!",
                 [] { CustomExpressionsEditor().loadConfig(); } };
    // The PLX and Innovate configuration windows read these as they open.
    if (name == QLatin1String("PLX definitions"))
        return { "plx", "config/PLXSensors.xml", "defs config:config/PLXSensors.xml not found!",
                 [] { PLXSensorConfigManager().reload(); } };
    if (name == QLatin1String("PLX configuration"))
        return { "plx", "config/PLXSensorsConfig.xml", "sensor config: config/PLXSensorsConfig.xml",
                 [] { PLXSensorConfigManager().reload(); } };
    // This branch and the next two share one load call and differ in the file and message they
    // watch, so each row tests one of the files it reads.
    if (name == QLatin1String("Innovate devices"))
        return { "innovate", "config/DeviceDefs.xml",
                 "device defs config:config/DeviceDefs.xml not found!",
                 [] { InnovateMTSExtConfig().load(); } };
    if (name == QLatin1String("Innovate sensors"))
        return { "innovate", "config/SensorDefs.xml",
                 "defs config:config/SensorDefs.xml not found!",
                 [] { InnovateMTSExtConfig().load(); } };
    if (name == QLatin1String("Innovate inputs"))
        return { "innovate", "config/InputConfigs.xml", "input config: config/InputConfigs.xml",
                 [] { InnovateMTSExtConfig().load(); } };
    // The first device in the chain starts the file.
    return {
        "innovate", "config/InputConfigs.xml", "can't open file error: config/InputConfigs.xml",
        [] { InnovateMTSExtConfig().addNewConfig(QStringLiteral("LC-1"), QStringLiteral("LC-1")); }
    };
}

} // namespace

// The macro specialises a Qt template and so stands outside the anonymous namespace. It lets the
// test table carry FileState values.
Q_DECLARE_METATYPE(FileState)

class TestOptionalConfigFile : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void absentFileIsNotedOnceAtInfo();
    void fileThatCannotBeOpenedIsAnErrorEachTime();
    void editorsTreatAnAbsentFileAsEmpty_data();
    void editorsTreatAnAbsentFileAsEmpty();

private:
    std::unique_ptr<testsupport::TempWorkDir> m_dir;
};

void TestOptionalConfigFile::init()
{
    // A folder of its own each time: the process-wide record notes every path once.
    m_dir = std::make_unique<testsupport::TempWorkDir>();
    // A failed check in init makes Qt Test skip the test function, so no test runs against the
    // wrong folder.
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(QStringLiteral("config")));
}

void TestOptionalConfigFile::cleanup()
{
    // The old folder goes before init builds the next one; assignment alone would construct the
    // new object first and destroy the old one after.
    m_dir.reset();
}

void TestOptionalConfigFile::absentFileIsNotedOnceAtInfo()
{
    testsupport::LogCollector log(QStringLiteral("optional"));
    const auto logger = log4cplus::Logger::getInstance("optional");
    OptionalConfigFile files;
    for (int i = 0; i < 3; ++i) {
        QFile file(QStringLiteral("config/none.xml"));
        QVERIFY(!files.open(file, logger, "none:%S not found!"));
    }
    QFile other(QStringLiteral("config/other.xml"));
    // A second path gets its own note, so the record is kept by path and not by logger.
    QVERIFY(!files.open(other, logger, "other:%S not found!"));

    QCOMPARE(log.count(QStringLiteral("none:config/none.xml not found!")), 1);
    QCOMPARE(
        log.count(QStringLiteral("none:config/none.xml not found!"), log4cplus::INFO_LOG_LEVEL), 1);
    QCOMPARE(log.count(QStringLiteral("other:config/other.xml not found!")), 1);
    QVERIFY(!log.contains(QStringLiteral("not found"), log4cplus::WARN_LOG_LEVEL));
}

void TestOptionalConfigFile::fileThatCannotBeOpenedIsAnErrorEachTime()
{
    testsupport::LogCollector log(QStringLiteral("optional"));
    const auto logger = log4cplus::Logger::getInstance("optional");
    OptionalConfigFile files;
    // A folder in the file's place exists but never opens, even for root.
    QVERIFY(QDir().mkpath(QStringLiteral("config/broken.xml")));
    for (int i = 0; i < 2; ++i) {
        QFile file(QStringLiteral("config/broken.xml"));
        QVERIFY(!files.open(file, logger, "broken:%S not found!"));
    }
    // Two tries give two errors: the once-only rule for absent files does not apply here.
    QCOMPARE(log.count(QStringLiteral("broken:config/broken.xml not found!"),
                       log4cplus::ERROR_LOG_LEVEL),
             2);

    m_dir->writeFile(QStringLiteral("config/good.xml"), "<x/>");
    QFile good(QStringLiteral("config/good.xml"));
    // On success the file is left open for the caller, who reads from it directly.
    QVERIFY(files.open(good, logger, "good:%S not found!"));
    QCOMPARE(good.readAll(), QByteArray("<x/>"));
}

void TestOptionalConfigFile::editorsTreatAnAbsentFileAsEmpty_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<FileState>("state");
    QTest::addColumn<int>("infoLines");
    QTest::addColumn<int>("errorLines");
    // Eight readers in two states make 16 rows. Each row reads twice, so an absent file must give
    // one line and an unreadable one two.
    for (const char* reader :
         { "custom jobs", "custom expressions", "PLX definitions", "PLX configuration",
           "Innovate devices", "Innovate sensors", "Innovate inputs", "Innovate new device" }) {
        QTest::addRow("%s, absent", reader)
            << QString::fromLatin1(reader) << FileState::Absent << 1 << 0;
        QTest::addRow("%s, unreadable", reader)
            << QString::fromLatin1(reader) << FileState::Unreadable << 2 << 2;
    }
}

void TestOptionalConfigFile::editorsTreatAnAbsentFileAsEmpty()
{
    // The sensor configuration windows logged their absent files as errors on every opening.
    QFETCH(QString, reader);
    QFETCH(FileState, state);
    QFETCH(int, infoLines);
    QFETCH(int, errorLines);
    const Reader r = readerNamed(reader);
    if (state == FileState::Unreadable)
        QVERIFY(QDir().mkpath(QString::fromLatin1(r.path)));
    // The collector has to exist before the first read, since that is when an absent file is
    // noted.
    testsupport::LogCollector log(QString::fromLatin1(r.logger));
    // The custom jobs are read at every ECU selection.
    r.read();
    r.read();
    const QString message = QString::fromLatin1(r.message);
    QCOMPARE(log.count(message, log4cplus::INFO_LOG_LEVEL), infoLines);
    QCOMPARE(log.count(message, log4cplus::ERROR_LOG_LEVEL), errorLines);
}

QTEST_GUILESS_MAIN(TestOptionalConfigFile)
#include "tst_optionalconfigfile.moc"
