/*
 * Exercises a recorder that writes chosen log4cplus loggers to a time-stamped file and puts their
 * levels back when it stops. The tests use real files below a temporary work folder and mostly a
 * fixed clock, so file names can be predicted. Loggers belong to a process-wide hierarchy, which
 * is why it is reset around each test: a level or appender left by one test would otherwise change
 * the next.
 */
#include "diagnostics/logrecorder.h"
#include "support/tempworkdir.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <log4cplus/hierarchy.h>
#include <log4cplus/initializer.h>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <memory>

namespace {

// Gives the stamp 20260304_050607 in file names and makes repeated starts fall into the same
// second.
const QDateTime kFixedTime(QDate(2026, 3, 4), QTime(5, 6, 7));

// A file that cannot be opened reads as empty text, so a check for expected content fails on it.
QString readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// log4cplus hands out the same underlying logger for the same name, so levels set or read here are
// those the recorder works with.
log4cplus::Logger logger(const char* name)
{
    return log4cplus::Logger::getInstance(name);
}

} // namespace

class TestLogRecorder : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsInSameSecondGetCounter();
    void headerEndsWithOneLineFeed_data();
    void headerEndsWithOneLineFeed();
    void stopRestoresEveryLevel();
    void failedStartReportsAndLeavesNothingAttached_data();
    void failedStartReportsAndLeavesNothingAttached();

private:
    // Held as a member so that log4cplus stays initialised across the tests.
    std::unique_ptr<log4cplus::Initializer> m_log;
    std::unique_ptr<testsupport::TempWorkDir> m_dir;
};

void TestLogRecorder::initTestCase()
{
    m_log = std::make_unique<log4cplus::Initializer>();
}

void TestLogRecorder::init()
{
    // Removes appenders and sets named loggers back to NOT_SET, the starting level that the tests
    // below rely on.
    log4cplus::Logger::getDefaultHierarchy().resetConfiguration();
    m_dir = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_dir->isValid());
}

void TestLogRecorder::cleanup()
{
    // Resetting first closes appenders that are still attached, so none holds a log file open
    // while the folder is deleted.
    log4cplus::Logger::getDefaultHierarchy().resetConfiguration();
    m_dir.reset();
}

// Starts three times without a stop in between. The clock stands still, so the names would
// collide: the first file has no suffix, the next ones get _2 and _3. Each new start also takes
// over from the running recording.
void TestLogRecorder::startsInSameSecondGetCounter()
{
    LogRecorder recorder([] { return kFixedTime; });
    QString error;
    const QStringList loggers{ "serial", "adx" };
    QVERIFY2(recorder.start("logs/sub", "adx", loggers, "H", &error), qPrintable(error));
    const QString first = recorder.filePath();
    QVERIFY(recorder.start("logs/sub", "adx", loggers, "H", &error));
    const QString second = recorder.filePath();
    // The error pointer is optional.
    QVERIFY(recorder.start("logs/sub", "adx", loggers, "H", nullptr));

    const QDir logs(m_dir->filePath("logs/sub"));
    QCOMPARE(first, logs.absoluteFilePath("adx_20260304_050607.log"));
    QCOMPARE(second, logs.absoluteFilePath("adx_20260304_050607_2.log"));
    QCOMPARE(recorder.filePath(), logs.absoluteFilePath("adx_20260304_050607_3.log"));

    // Only the running recording receives events.
    LOG4CPLUS_WARN(logger("serial"), "third only");
    QVERIFY(!readAll(first).contains("third only"));
    QVERIFY(readAll(recorder.filePath()).contains("third only"));
}

void TestLogRecorder::headerEndsWithOneLineFeed_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("expectedHead");
    QTest::newRow("no line feed") << "H"
                                  << "H\n";
    QTest::newRow("ends with line feed") << "H\n"
                                         << "H\n";
    QTest::newRow("several lines") << "ADX log\nport COM3"
                                   << "ADX log\nport COM3\n";
    QTest::newRow("utf8") << "Kühlmittel\n"
                          << "Kühlmittel\n";
}

// "H" and "H\n" must both give "H\n" at the top of the file. The head is cut off and the rest must
// begin directly with the event, so a surplus line feed after the header would break the match.
void TestLogRecorder::headerEndsWithOneLineFeed()
{
    QFETCH(QString, header);
    QFETCH(QString, expectedHead);
    LogRecorder recorder([] { return kFixedTime; });
    QVERIFY(recorder.start("logs", "adx", { "serial" }, header, nullptr));
    LOG4CPLUS_DEBUG(logger("serial"), "rx 55 AA");
    recorder.stop();

    // The path stays available after stop().
    const QString text = readAll(recorder.filePath());
    QVERIFY2(text.startsWith(expectedHead), qPrintable(text));
    const QString event = text.mid(expectedHead.size());
    static const QRegularExpression layout(QStringLiteral(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \[[^\]]+\] DEBUG serial: rx 55 AA\n$)"));
    QVERIFY2(layout.match(event).hasMatch(), qPrintable(event));
}

void TestLogRecorder::stopRestoresEveryLevel()
{
    logger("serial").setLogLevel(log4cplus::WARN_LOG_LEVEL);
    // The two loggers start differently: "serial" has a level of its own, "adx" inherits.
    // Restoring must bring back NOT_SET for "adx", not the level it inherited.
    QCOMPARE(logger("adx").getLogLevel(), log4cplus::NOT_SET_LOG_LEVEL);

    LogRecorder recorder;
    // "serial" twice: the second entry used to save our DEBUG as the level to restore.
    QVERIFY(recorder.start("logs", "adx", { "serial", "adx", "serial" }, "H", nullptr));
    QVERIFY(recorder.isRecording());
    QCOMPARE(logger("serial").getLogLevel(), log4cplus::DEBUG_LOG_LEVEL);
    QCOMPARE(logger("adx").getLogLevel(), log4cplus::DEBUG_LOG_LEVEL);
    LOG4CPLUS_DEBUG(logger("adx"), "while recording");
    LOG4CPLUS_DEBUG(logger("serial"), "serial once");

    recorder.stop();
    QVERIFY(!recorder.isRecording());
    QCOMPARE(logger("serial").getLogLevel(), log4cplus::WARN_LOG_LEVEL);
    QCOMPARE(logger("adx").getLogLevel(), log4cplus::NOT_SET_LOG_LEVEL);
    LOG4CPLUS_ERROR(logger("serial"), "after stop");
    // A second stop must do no harm: the path and the recorded text are still checked below.
    recorder.stop();

    const QString text = readAll(recorder.filePath());
    QVERIFY(text.contains("while recording"));
    // Naming a logger twice must not attach the file to it twice, or this event would appear two
    // times.
    QCOMPARE(text.count("serial once"), 1);
    QVERIFY(!text.contains("after stop"));
}

void TestLogRecorder::failedStartReportsAndLeavesNothingAttached_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expectedError");
    // A folder below a plain file cannot be made, even by root.
    QTest::newRow("folder") << "plain.txt/logs"
                            << "^cannot create .*plain.txt/logs$";
    // A dangling link at the file's name passes the exists check but cannot be opened.
    QTest::newRow("file") << "links"
                          << "^cannot write .*adx_20260304_050607.log: .+";
}

void TestLogRecorder::failedStartReportsAndLeavesNothingAttached()
{
    QFETCH(QString, folder);
    QFETCH(QString, expectedError);
    m_dir->writeFile("plain.txt", "x");
    QVERIFY(QDir(m_dir->path()).mkdir("links"));
    // The link's target lies in a folder that does not exist, so opening it for writing cannot
    // create the file.
    QVERIFY(QFile::link(m_dir->filePath("missing/target.log"),
                        m_dir->filePath("links/adx_20260304_050607.log")));

    LogRecorder recorder([] { return kFixedTime; });
    // A recording is already running when the bad start comes. The failed start must therefore
    // also end that one: levels are back at NOT_SET and "serial" has no appender left.
    QVERIFY(recorder.start("logs", "adx", { "serial" }, "H", nullptr));
    QString error;
    QVERIFY(!recorder.start(folder, "adx", { "serial", "adx" }, "H", &error));
    QVERIFY2(QRegularExpression(expectedError).match(error).hasMatch(), qPrintable(error));
    QVERIFY(!recorder.isRecording());
    QCOMPARE(logger("serial").getLogLevel(), log4cplus::NOT_SET_LOG_LEVEL);
    QCOMPARE(logger("adx").getLogLevel(), log4cplus::NOT_SET_LOG_LEVEL);
    QVERIFY(logger("serial").getAllAppenders().empty());
}

QTEST_GUILESS_MAIN(TestLogRecorder)
#include "tst_logrecorder.moc"
