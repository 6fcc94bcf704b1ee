/*
 * Checks that the logging settings record survives a trip through the ini file, that missing or
 * unusable values fall back to defaults, and that a save which cannot be written is reported. The
 * tests share one ini path and two temporary folders, set up once before the first test; the ini
 * file and the desktop folder are removed again before each test. Most tests put the file into a
 * known state, run load() or save() on a local record, and then compare the record, the file or
 * both. The separator and start parameter tests need no file.
 */
#include "datalog/loggingsettings.h"
#include "datalog/loggingsettingskeys.h"
#include "datalog/loggingstartparams.h"
#include "shell/appsettings.h"
#include "support/filesizelimit.h"
#include "support/logcollector.h"
#include "support/temphome.h"
#include "support/tempworkdir.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// QSettings reads the slash as the border between group and key, so a single entry can be reached
// without beginGroup().
QString iniKey(const char* name)
{
    return QLatin1String(LoggingSettingsKeys::kGroup) + QLatin1Char('/') + QLatin1String(name);
}

// A file that cannot be opened reads as empty, so comparing with known non-empty bytes also fails
// when the file has gone.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// HOME (and with it the desktop folder) points into a temporary folder, since the default log
// folder is created on every call.
class TestLoggingSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void defaultsWithoutALoggingGroup();
    void deletedFolderLoadsAsTheDefault();
    void saveAndLoadKeepEveryKeyAndLeaveOthersAlone();
    void separators_data();
    void separators();
    void startParamsHaveTheirOwnDefaults();
    void failedSaveIsReportedAndKeepsTheOldFile();

private:
    std::unique_ptr<testsupport::TempWorkDir> m_work;
    std::unique_ptr<testsupport::TempHome> m_home;
    QString m_ini;
};

void TestLoggingSettings::initTestCase()
{
    m_home = std::make_unique<testsupport::TempHome>();
    QVERIFY(m_home->isValid());
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
    // Asked for once both folders are in place. Tests write kovra.ini through m_work and read it
    // back through m_ini, so the two must name the same file.
    m_ini = AppSettings::instance()->filePath();
}

void TestLoggingSettings::init()
{
    QFile::remove(m_ini);
    // With the desktop folder gone, a default log folder found later was created during the
    // current test.
    QDir(m_home->filePath(QStringLiteral("Desktop"))).removeRecursively();
}

void TestLoggingSettings::defaultsWithoutALoggingGroup()
{
    // The file exists but has no logging group, so load() has to supply the defaults key by key.
    m_work->writeFile(QStringLiteral("kovra.ini"), "[ui]\nfontSize=9\n");
    LoggingSettings s;
    // Values other than the defaults go in first, to prove that load() overwrites old members:
    // timeformat must go from 3 to 1, not stay at 3.
    s.commaAsDecimalSeparator = true;
    s.timeformat = 3;
    s.preset = QStringLiteral("old");
    s.load();
    const QString folder = QDir::toNativeSeparators(m_home->filePath("Desktop/Kovr0_Logs"));
    QCOMPARE(s.commaAsDecimalSeparator, false);
    QCOMPARE(s.fillAllColumns, true);
    QCOMPARE(s.enableMarkers, false);
    QCOMPARE(s.colUnits, false);
    QCOMPARE(s.startImmediately, false);
    QCOMPARE(s.timeformat, 1);
    QCOMPARE(s.CSVSeparator, 1);
    QCOMPARE(s.csvSeparatorChar(), QChar(','));
    QCOMPARE(s.resultFormat, 0);
    QCOMPARE(s.logfilepath, folder);
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(s.logfileprefix, QString());
    QCOMPARE(s.preset, QString());
}

void TestLoggingSettings::deletedFolderLoadsAsTheDefault()
{
    // Creating and then removing a temporary folder gives a well-formed path that is known not to
    // exist.
    QTemporaryDir gone;
    const QString path = gone.path();
    gone.remove();
    {
        QSettings ini(m_ini, QSettings::IniFormat);
        ini.setValue(iniKey(LoggingSettingsKeys::kLogFilePath), path);
    }
    LoggingSettings s;
    s.load();
    QCOMPARE(s.logfilepath, QDir::toNativeSeparators(m_home->filePath("Desktop/Kovr0_Logs")));
    // Not written back until the next save.
    QCOMPARE(QSettings(m_ini, QSettings::IniFormat)
                 .value(iniKey(LoggingSettingsKeys::kLogFilePath))
                 .toString(),
             path);
}

void TestLoggingSettings::saveAndLoadKeepEveryKeyAndLeaveOthersAlone()
{
    {
        QSettings ini(m_ini, QSettings::IniFormat);
        // These two keys share the logging group but belong to no field set below; the third lies
        // in another group. save() must leave them as they are.
        ini.setValue(iniKey(LoggingSettingsKeys::kUseService), true);
        ini.setValue(iniKey(LoggingSettingsKeys::kHeadingSource), QStringLiteral("table"));
        ini.setValue(QStringLiteral("scripting/enabled"), 1);
    }
    LoggingSettings s;
    // The flags and numbers differ from what load() falls back to, for example timeformat 3
    // against 1, so a key that is not written or not read shows up as its default.
    s.commaAsDecimalSeparator = true;
    s.fillAllColumns = false;
    s.enableMarkers = true;
    s.colUnits = true;
    s.startImmediately = true;
    s.timeformat = 3;
    s.CSVSeparator = 2;
    s.resultFormat = 2;
    // This has to be an existing folder, because load() replaces a missing one with the default.
    s.logfilepath = m_work->path();
    // A bare comma in an ini value makes QSettings read a list, so this text checks that the
    // prefix comes back as one string.
    s.logfileprefix = QStringLiteral("a,b");
    s.preset = QStringLiteral("Motor");
    QVERIFY(s.save());

    LoggingSettings back;
    back.load();
    QCOMPARE(back.commaAsDecimalSeparator, true);
    QCOMPARE(back.fillAllColumns, false);
    QCOMPARE(back.enableMarkers, true);
    QCOMPARE(back.colUnits, true);
    QCOMPARE(back.startImmediately, true);
    QCOMPARE(back.timeformat, 3);
    QCOMPARE(back.CSVSeparator, 2);
    QCOMPARE(back.resultFormat, 2);
    QCOMPARE(back.logfilepath, m_work->path());
    QCOMPARE(back.logfileprefix, QStringLiteral("a,b"));
    QCOMPARE(back.preset, QStringLiteral("Motor"));

    QSettings ini(m_ini, QSettings::IniFormat);
    QCOMPARE(ini.value(iniKey(LoggingSettingsKeys::kUseService)).toBool(), true);
    QCOMPARE(ini.value(iniKey(LoggingSettingsKeys::kHeadingSource)).toString(),
             QStringLiteral("table"));
    QCOMPARE(ini.value(QStringLiteral("scripting/enabled")).toInt(), 1);
    ini.beginGroup(QLatin1String(LoggingSettingsKeys::kGroup));
    // Eleven keys from the record plus the two stored beforehand make 13. A new saved field
    // changes this number.
    QCOMPARE(ini.childKeys().size(), 13);
}

void TestLoggingSettings::separators_data()
{
    QTest::addColumn<int>("csvSeparator");
    QTest::addColumn<bool>("comma");
    QTest::addColumn<QChar>("csv");
    QTest::addColumn<QChar>("decimal");
    QTest::newRow("semi-colon") << 0 << false << QChar(';') << QChar('.');
    QTest::newRow("comma") << 1 << false << QChar(',') << QChar('.');
    QTest::newRow("tab") << 2 << true << QChar('\t') << QChar(',');
    // Indexes outside 0 to 2 give the semi-colon, not the comma that index 1, the loaded default,
    // stands for. The decimal sign depends on the flag alone.
    QTest::newRow("out of range") << 7 << false << QChar(';') << QChar('.');
    QTest::newRow("negative") << -1 << true << QChar(';') << QChar(',');
}

void TestLoggingSettings::separators()
{
    QFETCH(int, csvSeparator);
    QFETCH(bool, comma);
    QFETCH(QChar, csv);
    QFETCH(QChar, decimal);
    LoggingSettings s;
    s.CSVSeparator = csvSeparator;
    s.commaAsDecimalSeparator = comma;
    QCOMPARE(s.csvSeparatorChar(), csv);
    QCOMPARE(s.decimalSeparatorChar(), decimal);
}

void TestLoggingSettings::startParamsHaveTheirOwnDefaults()
{
    // These differ from a loaded LoggingSettings: the time format is 0 instead of 1, and filling
    // columns is off instead of on.
    const LoggingStartParams p;
    QCOMPARE(p.decSep, QChar('.'));
    QCOMPARE(p.csvSep, QChar(','));
    QCOMPARE(p.timeFormat, 0);
    QVERIFY(!p.fillAll && !p.markers && !p.units && !p.startImmediately && !p.rule);
    QVERIFY(!p.loggingRule.active);
    QCOMPARE(p.loggingRule.minCompare, 0);
}

void TestLoggingSettings::failedSaveIsReportedAndKeepsTheOldFile()
{
    const QByteArray old = "[logging]\ntimeformat=2\n\n[other]\nkey=1\n";
    m_work->writeFile(QStringLiteral("kovra.ini"), old);
    testsupport::LogCollector log;
    LoggingSettings s;
    s.timeformat = 0;
    // Starts as true so that the check below passes only if save() really returned false.
    bool saved = true;
    {
        // A full disk: the new file cannot be written.
        testsupport::FileSizeLimit limit(8);
        if (!limit.isActive())
            QSKIP("no file size limit on this platform");
        saved = s.save();
    }
    // A failed save used to look like success, and the user's choices were gone.
    QVERIFY(!saved);
    QVERIFY(log.contains(QStringLiteral("write FAILED for logging"), log4cplus::WARN_LOG_LEVEL));
    QVERIFY(log.contains(m_ini, log4cplus::WARN_LOG_LEVEL));
    // Compared byte for byte, so a truncated or partly rewritten file fails too, as does a lost
    // foreign group.
    QCOMPARE(readAll(m_ini), old);
    // With room again the same save goes through.
    QVERIFY(s.save());
    QCOMPARE(QSettings(m_ini, QSettings::IniFormat).value("logging/timeformat").toInt(), 0);
    QCOMPARE(QSettings(m_ini, QSettings::IniFormat).value("other/key").toInt(), 1);
}

// No widgets are used, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestLoggingSettings)
#include "tst_loggingsettings.moc"
