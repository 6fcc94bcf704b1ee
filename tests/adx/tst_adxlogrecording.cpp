/*
 * Tests AdxLogRecording, which writes the debug output of five loggers to a file named after the
 * start time. Switching it on creates the file in the logs folder, raises the loggers to debug
 * level and shows a note in the status bar; switching it off puts the levels back and reports
 * where the log was saved. The clock is a function given to the constructor, here returning m_now,
 * so file names can be predicted. The text that opens a recording is also checked by itself
 * through the static header().
 */
#include "adx/ui/adxlogrecording.h"
#include "diagnostics/loggerbyname.h"
#include "support/modalanswerer.h"
#include "support/testfiles.h"
#include "support/tempworkdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QRegularExpression>
#include <QStatusBar>
#include <QSysInfo>
#include <QTest>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <memory>

class TestAdxLogRecording : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void recordingNamesItsFileAndShowsTheNote();
    void secondRecordingInTheSameSecondGetsASuffix();
    void recordsTheFiveLoggersAtDebugAndRestoresThem();
    void folderThatCannotBeMadeIsReported();
    void headerListsTheDefinitionsInNameOrder();

private:
    // Recordings land in "logs" below this folder, so both the expected paths and the blocked
    // folder are built from it.
    std::unique_ptr<testsupport::TempWorkDir> m_work;
    std::unique_ptr<QMainWindow> m_window;
    // Does not advance by itself, so recordings made within one test ask for the same file name.
    QDateTime m_now;
};

void TestAdxLogRecording::init()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
    m_window = std::make_unique<QMainWindow>();
    m_now = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
}

void TestAdxLogRecording::cleanup()
{
    // The recordings are locals of the tests and already gone here, so none is left holding the
    // status bar when the window is destroyed.
    m_window.reset();
    m_work.reset();
}

void TestAdxLogRecording::recordingNamesItsFileAndShowsTheNote()
{
    AdxLogRecording recording(m_window->statusBar(), m_window.get(), [this] { return m_now; });
    recording.setRecording(true);
    QVERIFY(recording.isRecording());
    const QString expected
        = QDir(m_work->path()).filePath(QStringLiteral("logs/adx_20260304_050607.log"));
    QCOMPARE(recording.filePath(), expected);
    QVERIFY(QFile::exists(expected));
    auto* label = m_window->statusBar()->findChild<QLabel*>(QStringLiteral("lblAdxRecording"));
    QVERIFY(label);
    QCOMPARE(label->text(),
             QStringLiteral("Recording ADX log - Tools > ADX > Send logs when done"));

    // On twice: still the one recording.
    recording.setRecording(true);
    // A second start without a stop must not open another file, so the folder still holds one.
    QCOMPARE(QDir(m_work->filePath(QStringLiteral("logs"))).entryList(QDir::Files).size(), 1);

    recording.setRecording(false);
    QVERIFY(!recording.isRecording());
    // The label may go only once the event loop runs, so the check is repeated until it passes or
    // times out.
    QTRY_VERIFY(!m_window->statusBar()->findChild<QLabel*>(QStringLiteral("lblAdxRecording")));
    QCOMPARE(m_window->statusBar()->currentMessage(),
             QStringLiteral("ADX log saved: %1").arg(QDir::toNativeSeparators(expected)));
    // The path outlives the recording, so the saved log can still be found after the stop.
    QCOMPARE(recording.filePath(), expected);
}

void TestAdxLogRecording::secondRecordingInTheSameSecondGetsASuffix()
{
    // Without a status bar or a parent window the recording still works and just has no place for
    // the note.
    AdxLogRecording recording(nullptr, nullptr, [this] { return m_now; });
    recording.setRecording(true);
    recording.setRecording(false);
    // The first file exists and the clock has not moved, so the plain name is taken and "_2" is
    // added instead of overwriting it.
    recording.setRecording(true);
    QCOMPARE(QFileInfo(recording.filePath()).fileName(),
             QStringLiteral("adx_20260304_050607_2.log"));
    recording.setRecording(false);
}

void TestAdxLogRecording::recordsTheFiveLoggersAtDebugAndRestoresThem()
{
    QCOMPARE(AdxLogRecording::loggers(),
             (QStringList{ "serial", "adx", "ediabas.handoff", "runner", "qrunnerthread" }));
    for (const QString& name : AdxLogRecording::loggers())
        loggerByName(name).setLogLevel(log4cplus::WARN_LOG_LEVEL);
    // One logger gets a level different from the others, so putting one common level back on all
    // of them would be noticed below.
    loggerByName(QStringLiteral("runner")).setLogLevel(log4cplus::ERROR_LOG_LEVEL);

    AdxLogRecording recording(nullptr, nullptr, [this] { return m_now; });
    recording.setRecording(true);
    for (const QString& name : AdxLogRecording::loggers())
        QCOMPARE(loggerByName(name).getLogLevel(), log4cplus::DEBUG_LOG_LEVEL);
    LOG4CPLUS_DEBUG(log4cplus::Logger::getInstance("adx"), "frame 0x12 answered");
    // This logger is not in the list, so its line must stay out of the file.
    LOG4CPLUS_DEBUG(log4cplus::Logger::getInstance("modulescan"), "not recorded");
    recording.setRecording(false);

    const QString text = QString::fromUtf8(testsupport::readBytes(recording.filePath()));
    // Expects a whole line made of date, time with milliseconds, a bracketed part, level, logger
    // and message. The leading line break means that something, the header, stands before it.
    QVERIFY2(QRegularExpression(
                 QStringLiteral("\\n\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} \\[[^\\]]+\\] "
                                "DEBUG adx: frame 0x12 answered\\n"))
                 .match(text)
                 .hasMatch(),
             qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("not recorded")));
    QVERIFY(text.startsWith(QStringLiteral("Kovr0 ")));
    QCOMPARE(loggerByName(QStringLiteral("adx")).getLogLevel(), log4cplus::WARN_LOG_LEVEL);
    QCOMPARE(loggerByName(QStringLiteral("runner")).getLogLevel(), log4cplus::ERROR_LOG_LEVEL);
}

void TestAdxLogRecording::folderThatCannotBeMadeIsReported()
{
    // A plain file takes the name "logs", so the folder of that name cannot be created.
    QFile blocker(m_work->filePath(QStringLiteral("logs")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Has to exist before the recording is started, as it deals with the message box that the
    // failure raises.
    testsupport::ModalAnswerer answerer;
    AdxLogRecording recording(m_window->statusBar(), m_window.get(), [this] { return m_now; });
    recording.setRecording(true);
    QVERIFY(!recording.isRecording());
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes().at(0).title, QStringLiteral("Record ADX log"));
    QCOMPARE(answerer.boxes().at(0).text,
             QStringLiteral("Cannot record the log: cannot create logs"));
    QVERIFY(!m_window->statusBar()->findChild<QLabel*>(QStringLiteral("lblAdxRecording")));
}

void TestAdxLogRecording::headerListsTheDefinitionsInNameOrder()
{
    const QString folder = m_work->filePath(QStringLiteral("config/adx"));
    // Written before A.adx and with another length, so a wrong order or swapped sizes would show.
    // The text file must not be listed.
    QVERIFY(!m_work->writeFile(QStringLiteral("config/adx/b.adx"), "bb").isEmpty());
    QVERIFY(!m_work->writeFile(QStringLiteral("config/adx/A.adx"), "aaaa").isEmpty());
    QVERIFY(!m_work->writeFile(QStringLiteral("config/adx/notes.txt"), "x").isEmpty());
    QCoreApplication::setApplicationVersion(QStringLiteral("2026.11.19"));
    const QString header = AdxLogRecording::header(folder);
    QVERIFY(header.endsWith(QLatin1Char('\n')));
    const QStringList lines = header.split(QLatin1Char('\n'));
    // Four fixed lines, two definitions and the empty piece after the final line break make seven.
    QCOMPARE(lines.size(), 7);
    QCOMPARE(lines.at(0), QStringLiteral("Kovr0 2026.11.19 - ADX log"));
    QVERIFY(lines.at(1).startsWith(QStringLiteral("Started: ")));
    // "Started: " is nine characters long, so the time begins at index 9.
    QVERIFY(QDateTime::fromString(lines.at(1).mid(9), Qt::ISODate).isValid());
    QCOMPARE(lines.at(2),
             QStringLiteral("Windows: %1 (%2)")
                 .arg(QSysInfo::prettyProductName(), QSysInfo::kernelVersion()));
    QCOMPARE(lines.at(3), QStringLiteral("ADX folder: %1").arg(QDir::toNativeSeparators(folder)));
    // Taken from the file itself, since the time of writing is not known in advance.
    const QString aTime
        = QFileInfo(QDir(folder).filePath("A.adx")).lastModified().toString(Qt::ISODate);
    QCOMPARE(lines.at(4), QStringLiteral("  A.adx  4 bytes  %1").arg(aTime));
    QVERIFY(lines.at(5).startsWith(QStringLiteral("  b.adx  2 bytes  ")));
    QCOMPARE(lines.at(6), QString());
}

QTEST_MAIN(TestAdxLogRecording)
#include "tst_adxlogrecording.moc"
