/*
 * Runs the logging window against real services: jobs stored as latest fill its table, the ticked
 * rows form the save filter, Start opens a CSV file, and published jobs become its lines until
 * Stop. One rig serves the whole class, so init resets it, and cleanup deletes the window and
 * requires that no lease is left. Publishing does not wait for a line to be written, so tests poll
 * the labels or sync the service thread before they read a count. The later tests cover presets,
 * where the JSON file, the combo box and the ticked rows have to agree after a save, a deletion or
 * a failed write.
 */
#include "datalog/datalogger.h"
#include "datalog/dataloggerutils.h"
#include "datalog/loggingsettingskeys.h"
#include "datalog/ui/loggingsettingswidget.h"
#include "datalog/ui/loggingwindow.h"
#include "diagnostics/statsregistry.h"
#include "plots/ui/loggingresulttableview.h"
#include "shell/appsettings.h"
#include "support/filesizelimit.h"
#include "support/loggingwindowrig.h"
#include "support/loggingwindowtest.h"
#include "support/modalanswerer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>

using testsupport::LoggingWindowRig;
using testsupport::ModalAnswerer;

namespace {

namespace Keys = LoggingSettingsKeys;

// The tests that save or read presets first make the folder "config" themselves, relative to the
// current directory.
const QString kPresetsFile = QString::fromLatin1(DataLoggerUtils::kPresetsPath);

// Gives two table rows, STAT_RPM first and STAT_TEMP second; with only this job stored they are
// rows 0 and 1, which several tests rely on. Only the test of the time column passes an end time.
CJob motorJob(const char* rpm = "800", qint64 endMs = 0)
{
    return LoggingWindowRig::job("DME", "STATUS_MOTOR",
                                 { { "STAT_RPM", rpm }, { "STAT_TEMP", "90" } }, endMs);
}

CJob gearJob()
{
    return LoggingWindowRig::job("EGS", "STATUS_GEAR", { { "STAT_GEAR", "3" } });
}

// A file that cannot be opened gives a null document, as does one that does not parse, so a
// comparison with the expected presets fails cleanly.
QJsonDocument readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll());
}

QJsonDocument json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text));
}

// Records the key presses a child left to its parent.
class KeyRecorder : public QWidget
{
public:
    QList<int> keys;

protected:
    // Qt passes a key event on to the parent widget only when the child ignores it, so a key
    // recorded here is one the logging window did not accept.
    void keyPressEvent(QKeyEvent* event) override { keys << event->key(); }
};

// Expected rows are looked up by name and may come in either order, while checkedRows() is
// compared as an ascending list.
QList<int> sorted(QList<int> rows)
{
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The metric belongs to the process and keeps its count from test to test, so callers compare
// against a value read beforehand. -1 means the metric is not registered, which differs from a
// count of 0.
qint64 loggedRows()
{
    for (const kovra::MetricSnapshot& metric : kovra::StatsRegistry::instance().snapshot()) {
        if (metric.name == QLatin1String("Logging: rows"))
            return metric.count;
    }
    return -1;
}

} // namespace

// The logging window in its default mode, driving its own data logger from the real ring, over
// the process-wide job receiver, job service and logging service.
class TestLoggingWindow : public testsupport::LoggingWindowTest
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void newWindowShowsTheIdleLook();
    void startWritesPublishedJobsAndStopReleasesTheLeases();
    void stopShowsAndCountsEveryRowOfTheFile();
    void immediateStartWritesRowsFromTheFirstJob();
    void folderThatCannotTakeALogGivesABoxAndStaysIdle();
    void writeFailureGivesABoxAndEndsLogging();
    void enterCountsMarkersOtherKeysAreConsumed();
    void settingsPageChangesReachTheNextFile();
    void closingStoresTheNamedPreset_data();
    void closingStoresTheNamedPreset();
    void closingWhileLoggingEndsTheFileAndReleasesTheLeases();
    void destroyingWhileJobsStreamIsClean();

    void savedPresetIsTheCheckedRowsAndBecomesCurrent();
    void presetNamesAreExactAndSorted();
    void deletingWithoutAFileLeavesActiveJobsApplied();
    void presetEntriesWithoutAJobShowAsPlaceholders();
    void presetsFileThatDoesNotParseOffersNoPresets_data();
    void presetsFileThatDoesNotParseOffersNoPresets();
    void failedPresetWriteKeepsTheFileAndTheList_data();
    void failedPresetWriteKeepsTheFileAndTheList();
    void saveFilterTakesHiddenRowsAndEachJobOnce();

private:
    QStringList presetEntries() const;
};

void TestLoggingWindow::initTestCase()
{
    QVERIFY(makeRig());
    // Paired with removeListener() in cleanupTestCase().
    kovra::StatsRegistry::instance().addListener();
}

void TestLoggingWindow::init()
{
    m_rig->reset();
}

// Runs after each test, also after a failed one. In tests that close the window the pointer is
// already null, and deleting null does nothing. The check then covers each way a window can end:
// destroying it must give back what it leased.
void TestLoggingWindow::cleanup()
{
    delete m_window.data();
    QVERIFY(LoggingWindowRig::leaseHolders().isEmpty());
}

// The threads are stopped while the rig still exists; only then is the rig destroyed.
void TestLoggingWindow::cleanupTestCase()
{
    kovra::StatsRegistry::instance().removeListener();
    LoggingWindowRig::shutdownThreads();
    m_rig.reset();
}

// In combo box order, where index 0 is "[Active jobs]" and the stored presets follow.
QStringList TestLoggingWindow::presetEntries() const
{
    QStringList entries;
    for (int i = 0; i < presets()->count(); ++i)
        entries << presets()->itemText(i);
    return entries;
}

void TestLoggingWindow::newWindowShowsTheIdleLook()
{
    open();
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Data Logger"));
    QVERIFY(!m_window->usesService());
    QCOMPARE(pill(), QStringLiteral("Stopped"));
    QVERIFY(child<QLabel>("lblStatusPill")->styleSheet().contains(QLatin1String("#e05555")));
    QCOMPARE(exec()->text(), QStringLiteral("Start Datalog"));
    QCOMPARE(fileLabel(), QString());
    QCOMPARE(lines(), QStringLiteral("Lines saved: 0"));
    // The closing tests depend on this attribute: they wait for m_window to become null after
    // close().
    QVERIFY(m_window->testAttribute(Qt::WA_DeleteOnClose));
}

void TestLoggingWindow::startWritesPublishedJobsAndStopReleasesTheLeases()
{
    // Stored before open(), so that the new window finds them: two rows from the motor job and one
    // from the gear job.
    m_rig->storeLatest(motorJob());
    m_rig->storeLatest(gearJob());
    open();
    // "[Active jobs]": every row of both jobs, all ticked.
    QCOMPARE(presets()->currentText(), LoggingWindow::kActiveJobs);
    QCOMPARE(rows()->rowCount(), 3);
    QCOMPARE(checkedRows(), (QList<int>{ 0, 1, 2 }));
    QCOMPARE(m_window->saveFilterJobs().size(), 2);

    const QString file = startLogging();
    QVERIFY(!file.isEmpty());
    QCOMPARE(QFileInfo(file).absolutePath(), QDir(m_rig->logDir()).absolutePath());
    QVERIFY(QFileInfo::exists(file));
    QCOMPARE(exec()->text(), QStringLiteral("Stop"));
    // The table is locked while logging, so the ticked rows cannot change under the open file.
    QVERIFY(!child<LoggingResultTableView>("tableView")->isEnabled());
    // One lease for each job in the save filter, hence the same holder twice.
    QCOMPARE(LoggingWindowRig::leaseHolders(), (QStringList{ "logging", "logging" }));

    // Read before the first published job, as the baseline for the metric check after the second
    // file.
    const qint64 rowsBefore = loggedRows();
    for (int i = 0; i < 5; ++i)
        LoggingWindowRig::publish(motorJob(QByteArray::number(1000 + i).constData()));
    QTRY_COMPARE(lines(), QStringLiteral("Lines saved: 5"));

    const QStringList written = stopAndRead();
    QCOMPARE(pill(), QStringLiteral("Stopped"));
    QCOMPARE(exec()->text(), QStringLiteral("Start Datalog"));
    QVERIFY(LoggingWindowRig::leaseHolders().isEmpty());
    QCOMPARE(lines(), QStringLiteral("Lines saved: 5"));
    QCOMPARE(fileLabel(), file);
    // The header and five rows.
    QCOMPARE(written.size(), 6);
    // The logger took the three ticked columns after the time.
    QCOMPARE(written.first().split(QLatin1Char(';')).size(), 4);
    QVERIFY(written.at(5).contains(QLatin1String("1004")));

    // The next file counts from 0; the rows metric only grows.
    const QString second = startLogging();
    QVERIFY(!second.isEmpty());
    // Even a start right after a stop has to take a new name, or the first log would be
    // overwritten.
    QVERIFY(second != file);
    QTRY_COMPARE(lines(), QStringLiteral("Lines saved: 0"));
    LoggingWindowRig::publish(motorJob("2000"));
    LoggingWindowRig::publish(motorJob("2001"));
    QTRY_COMPARE(lines(), QStringLiteral("Lines saved: 2"));
    // Five rows of the first file and two of the second.
    QTRY_COMPARE(loggedRows(), rowsBefore + 7);
    QTest::mouseClick(exec(), Qt::LeftButton);
}

void TestLoggingWindow::stopShowsAndCountsEveryRowOfTheFile()
{
    m_rig->storeLatest(motorJob());
    open();
    QVERIFY(!startLogging().isEmpty());
    // Taken after the start and before the first job, so the difference at the end is exactly the
    // rows of this file.
    const qint64 rowsBefore = loggedRows();
    LoggingWindowRig::publish(motorJob("1"));
    QTRY_COMPARE(lines(), QStringLiteral("Lines saved: 1"));
    // Rows that reach the file after the last poll, as a fast job's do right before Stop.
    for (int i = 0; i < 200; ++i)
        m_window->dataLogger()->queueJob(motorJob(QByteArray::number(2000 + i).constData()));
    // The jobs were queued on the logger directly and may still be waiting. Stop has to write them
    // all: one published and 200 queued rows plus the header make 202 lines.
    const QStringList written = stopAndRead();
    QCOMPARE(written.size(), 202);
    // The label and the rows metric used to stop at the last poll.
    QTRY_COMPARE(lines(), QStringLiteral("Lines saved: 201"));
    // Compared without polling: once the label shows the final count, the metric must have it too.
    QCOMPARE(loggedRows(), rowsBefore + 201);
}

void TestLoggingWindow::immediateStartWritesRowsFromTheFirstJob()
{
    // The log's start used to be set to the time each job arrived, after its end, so every job
    // was dropped as run before the start while the window showed Logging.
    m_rig->setLogging(Keys::kStartImmediately, true);
    m_rig->storeLatest(motorJob());
    open();
    QVERIFY(!startLogging().isEmpty());
    // Fixed end times make the time column predictable; it would otherwise depend on when each job
    // was published.
    const qint64 end = QDateTime::currentMSecsSinceEpoch() + 10;
    LoggingWindowRig::publish(motorJob("1", end));
    LoggingWindowRig::publish(motorJob("2", end + 100));
    LoggingWindowRig::publish(motorJob("3", end + 250));
    QTRY_COMPARE(lines(), QStringLiteral("Lines saved: 3"));
    const QStringList written = stopAndRead();
    QCOMPARE(written.size(), 4);
    // Times count from the end of the first job: its own row gets 0, and the third, which ended
    // 250 ms later, gets 250.
    QCOMPARE(written.at(1).section(QLatin1Char(';'), 0, 0), QStringLiteral("0"));
    QCOMPARE(written.at(3).section(QLatin1Char(';'), 0, 0), QStringLiteral("250"));
}

void TestLoggingWindow::folderThatCannotTakeALogGivesABoxAndStaysIdle()
{
    // A log that could not be opened used to be shown as logging, its rows counted.
    m_rig->storeLatest(motorJob());
    open();
    // Puts a plain file where the log folder should be, so no log can be created below it. An
    // empty result means this setup failed.
    const QString plain = logFolderIsAFile();
    QVERIFY(!plain.isEmpty());

    // Created before the click, as the box is modal and would hold up the test without an answer.
    ModalAnswerer answerer;
    QTest::mouseClick(exec(), Qt::LeftButton);
    QTRY_COMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes().first().title, QStringLiteral("Data logging"));
    QVERIFY2(
        answerer.boxes().first().text.startsWith(QStringLiteral("Cannot open log file: ") + plain),
        qPrintable(answerer.summary()));
    // Lets the service thread finish with the failed start before the idle state is checked.
    QVERIFY(LoggingWindowRig::syncServiceThread());
    QTRY_COMPARE(pill(), QStringLiteral("Stopped"));
    QVERIFY(!m_window->isLogging());
    QCOMPARE(exec()->text(), QStringLiteral("Start Datalog"));
    QVERIFY(LoggingWindowRig::leaseHolders().isEmpty());
    // A job that comes after the failed start must neither be counted nor bring up a second box.
    LoggingWindowRig::publish(motorJob());
    QVERIFY(LoggingWindowRig::syncServiceThread());
    QCOMPARE(m_window->dataLogger()->lineCount(), 0);
    QCOMPARE(answerer.boxes().size(), 1);
}

void TestLoggingWindow::writeFailureGivesABoxAndEndsLogging()
{
    m_rig->storeLatest(motorJob());
    open();
    ModalAnswerer answerer;
    QVERIFY(!startLogging().isEmpty());
    // Kept now because the expected message has to name this file.
    const QString file = fileLabel();
    {
        // Eight bytes above the present size cannot hold a row with the nine digits of 123456789,
        // so writing that row fails with EFBIG. The limit ends with this block and does not bind
        // files written later.
        testsupport::FileSizeLimit limit(QFileInfo(file).size() + 8);
        if (!limit.isActive())
            QSKIP("no file size limit on this platform");
        LoggingWindowRig::publish(motorJob("123456789"));
        QTRY_COMPARE(answerer.boxes().size(), 1);
    }
    QCOMPARE(answerer.boxes().first().text,
             QStringLiteral("Cannot write log file: %1 (%2)").arg(file, qt_error_string(EFBIG)));
    QTRY_COMPARE(pill(), QStringLiteral("Stopped"));
    QVERIFY(LoggingWindowRig::leaseHolders().isEmpty());
}

void TestLoggingWindow::enterCountsMarkersOtherKeysAreConsumed()
{
    m_rig->setLogging(Keys::kEnableMarkers, true);
    m_rig->storeLatest(motorJob());
    // Declared before the window is opened as its child, so that it exists for as long as the
    // window does.
    KeyRecorder parent;
    open(&parent);
    // Counted also while no file is open.
    QTest::keyClick(m_window, Qt::Key_Return);
    QTest::keyClick(m_window, Qt::Key_Enter);
    QTest::keyClick(m_window, Qt::Key_A);
    QTest::keyClick(m_window, Qt::Key_Escape);
    QVERIFY(parent.keys.isEmpty());
    // The count is read from the logger directly, so the service thread has to catch up first.
    QVERIFY(LoggingWindowRig::syncServiceThread());
    // Return and Enter each count one; A and Escape count nothing.
    QCOMPARE(m_window->dataLogger()->markerCount(), 2);

    QVERIFY(!startLogging().isEmpty());
    LoggingWindowRig::publish(motorJob());
    QTRY_COMPARE(lines(), QStringLiteral("Lines saved: 1"));
    const QStringList written = stopAndRead();
    QCOMPARE(written.size(), 2);
    // Markers set before the start are not lost: the first row already carries number 2.
    QVERIFY2(written.at(1).endsWith(QLatin1String(";Marker.2")), qPrintable(written.at(1)));
    // Deleted while its parent, the local recorder, still exists.
    delete m_window.data();
}

void TestLoggingWindow::settingsPageChangesReachTheNextFile()
{
    m_rig->storeLatest(motorJob());
    open();
    QTest::mouseClick(child<QPushButton>("btnSettings"), Qt::LeftButton);
    LoggingSettingsWidget* page = m_window->settingsPage();
    QVERIFY(page->isVisible());
    // The page is a top-level window, not a part laid out inside the logging window.
    QVERIFY(page->isWindow());
    QCOMPARE(page->windowTitle(), QStringLiteral("Logging Settings"));
    // Toggled while the window is open and idle; the next Start has to pick it up without the
    // window being opened again.
    page->findChild<QCheckBox*>(QStringLiteral("chkComma"))->click();

    QVERIFY(!startLogging().isEmpty());
    LoggingWindowRig::publish(motorJob("1.5"));
    QTRY_COMPARE(lines(), QStringLiteral("Lines saved: 1"));
    const QStringList written = stopAndRead();
    QCOMPARE(written.size(), 2);
    // Split into fields first, so that "1,5" has to be a whole field and not just a part of the
    // line.
    QVERIFY2(written.at(1).split(QLatin1Char(';')).contains(QStringLiteral("1,5")),
             qPrintable(written.at(1)));
}

void TestLoggingWindow::closingStoresTheNamedPreset_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("stored");
    QTest::newRow("named preset") << "P1"
                                  << "P1";
    QTest::newRow("active jobs keeps the stored name") << "[Active jobs]"
                                                       << "OLD";
}

void TestLoggingWindow::closingStoresTheNamedPreset()
{
    QFETCH(QString, shown);
    QFETCH(QString, stored);
    // "OLD" is only in the settings, not among the presets of the file below. If it is still
    // stored after closing, the close did not write a name.
    m_rig->setLogging(Keys::kPreset, QStringLiteral("OLD"));
    QDir().mkpath(QStringLiteral("config"));
    QFile file(kPresetsFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        R"({"loggingSets":{"P1":[{"ecu":"DME","job":"STATUS_MOTOR","result":"STAT_RPM"}]}})");
    file.close();
    m_rig->storeLatest(motorJob());
    open();
    presets()->setCurrentIndex(presets()->findText(shown));
    QCOMPARE(presets()->currentText(), shown);
    QVERIFY(m_window->close());
    // close() only schedules the deletion, so the pointer turns null once the event loop has run.
    QTRY_VERIFY(!m_window);
    QCOMPARE(AppSettings::instance()
                 ->value(QString::fromLatin1(Keys::kGroup), QString::fromLatin1(Keys::kPreset))
                 .toString(),
             stored);
}

void TestLoggingWindow::closingWhileLoggingEndsTheFileAndReleasesTheLeases()
{
    m_rig->storeLatest(motorJob());
    open();
    QVERIFY(!startLogging().isEmpty());
    // Read while the window exists; the file is checked after the window is gone.
    const QString log = fileLabel();
    QVERIFY(!LoggingWindowRig::leaseHolders().isEmpty());
    LoggingWindowRig::publish(motorJob());
    QTRY_COMPARE(lines(), QStringLiteral("Lines saved: 1"));
    QVERIFY(m_window->close());
    // Checked without polling: close() itself has to end the logging, not the deletion that
    // follows later.
    QVERIFY(LoggingWindowRig::leaseHolders().isEmpty());
    QTRY_VERIFY(!m_window);
    // The file was closed with its row, and later jobs add nothing.
    LoggingWindowRig::publish(motorJob());
    QVERIFY(LoggingWindowRig::syncServiceThread());
    // The header and the one row written before the close.
    QCOMPARE(LoggingWindowRig::csvLines(log).size(), 2);
}

void TestLoggingWindow::destroyingWhileJobsStreamIsClean()
{
    m_rig->storeLatest(motorJob());
    open();
    QVERIFY(!startLogging().isEmpty());
    std::atomic_bool stop{ false };
    // Publishes without pause from a second thread, so that the window is destroyed in the middle
    // of a stream of jobs.
    std::thread writer([&stop] {
        while (!stop.load())
            LoggingWindowRig::publish(motorJob());
    });
    // More than ten lines show that jobs are really flowing into the file before the window goes.
    QTRY_VERIFY(m_window->dataLogger()->lineCount() > 10);
    delete m_window.data();
    // Handles the events queued up to now while the writer is still publishing, so a late delivery
    // for the deleted window would show here.
    QCoreApplication::processEvents();
    stop = true;
    // The thread has to be joined before its object goes out of scope, as destroying a joinable
    // std::thread ends the program.
    writer.join();
    QVERIFY(LoggingWindowRig::syncServiceThread());
}

void TestLoggingWindow::savedPresetIsTheCheckedRowsAndBecomesCurrent()
{
    // Saving does not create this folder; without it the write fails, as the "no config folder"
    // case below shows.
    QDir().mkpath(QStringLiteral("config"));
    m_rig->storeLatest(motorJob());
    m_rig->storeLatest(gearJob());
    open();
    // Typing a new name empties the selection.
    presets()->setEditText(QStringLiteral("P1"));
    QVERIFY(checkedRows().isEmpty());
    // Looked up by name, because the order of the two jobs in the table is not fixed.
    const int rpm = rowOf("STAT_RPM");
    const int gear = rowOf("STAT_GEAR");
    check(rpm);
    check(gear);
    QTest::mouseClick(child<QPushButton>("pushButton_3"), Qt::LeftButton);

    // Entries in table order, which follows the latest jobs.
    QJsonArray expected;
    const QJsonObject rpmEntry{ { "ecu", "DME" },
                                { "job", "STATUS_MOTOR" },
                                { "result", "STAT_RPM" } };
    const QJsonObject gearEntry{ { "ecu", "EGS" },
                                 { "job", "STATUS_GEAR" },
                                 { "result", "STAT_GEAR" } };
    // Whichever row stands higher in the table comes first in the stored array.
    expected << (rpm < gear ? rpmEntry : gearEntry) << (rpm < gear ? gearEntry : rpmEntry);
    QCOMPARE(readJson(kPresetsFile),
             QJsonDocument(QJsonObject{ { "loggingSets", QJsonObject{ { "P1", expected } } } }));
    QCOMPARE(presetEntries(), (QStringList{ "[Active jobs]", "P1" }));
    QCOMPARE(presets()->currentText(), QStringLiteral("P1"));
    QCOMPARE(checkedRows(), sorted({ rpm, gear }));

    // Choosing "[Active jobs]" ticks everything; choosing the preset again ticks its rows.
    presets()->setCurrentIndex(0);
    // Three rows: two from the motor job and one from the gear job.
    QCOMPARE(checkedRows(), (QList<int>{ 0, 1, 2 }));
    presets()->setCurrentIndex(1);
    QCOMPARE(checkedRows(), sorted({ rpm, gear }));
}

void TestLoggingWindow::presetNamesAreExactAndSorted()
{
    QDir().mkpath(QStringLiteral("config"));
    m_rig->storeLatest(motorJob());
    open();
    // The name is set first, because typing a new name clears the ticks; setting them before would
    // lose them. Each row is then set explicitly, so ticks left from the previous call do not
    // carry over.
    const auto saveAs = [this](const QString& name, QList<int> ticked) {
        presets()->setEditText(name);
        for (int row = 0; row < rows()->rowCount(); ++row)
            check(row, ticked.contains(row));
        QTest::mouseClick(child<QPushButton>("pushButton_3"), Qt::LeftButton);
    };
    saveAs(QStringLiteral("b"), { 0 });
    // Differs from the first preset only in case and must not replace it.
    saveAs(QStringLiteral("B"), { 1 });
    saveAs(QString(), {});
    saveAs(QStringLiteral("a"), { 0 });
    // The raw bytes rather than parsed JSON, so that any rewrite that changes the file is noticed.
    const QByteArray before = [] {
        QFile file(kPresetsFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    presets()->setCurrentIndex(0);
    QTest::mouseClick(child<QPushButton>("pushButton_3"), Qt::LeftButton);
    QFile file(kPresetsFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before); // "[Active jobs]" is never saved
    file.close();

    // Order by character code: the empty name first, then "B" ahead of "a" and "b". "[Active
    // jobs]" stays in front and is not part of the sorting.
    QCOMPARE(presetEntries(), (QStringList{ "[Active jobs]", "", "B", "a", "b" }));
    // The same name again replaces the entries and is current.
    saveAs(QStringLiteral("b"), { 1 });
    QCOMPARE(presets()->currentText(), QStringLiteral("b"));
    QCOMPARE(checkedRows(), (QList<int>{ 1 }));
    const QJsonObject sets = readJson(kPresetsFile).object().value("loggingSets").toObject();
    QCOMPARE(sets.keys(), (QStringList{ "", "B", "a", "b" }));
    QCOMPARE(sets.value("b").toArray().size(), 1);
    // Row 0 was saved under "b" first, then row 1. Only the STAT_TEMP entry of the second save is
    // left, so the entries are replaced and not added to.
    QCOMPARE(sets.value("b").toArray().first().toObject().value("result").toString(),
             QStringLiteral("STAT_TEMP"));
    QCOMPARE(sets.value("").toArray().size(), 0);
    // The empty name is a preset like any other: choosing it ticks nothing.
    presets()->setCurrentIndex(1);
    QCOMPARE(presets()->currentText(), QString());
    QVERIFY(checkedRows().isEmpty());
}

void TestLoggingWindow::deletingWithoutAFileLeavesActiveJobsApplied()
{
    QDir().mkpath(QStringLiteral("config"));
    m_rig->storeLatest(motorJob());
    open();
    // This name was never saved, and there is no presets file yet.
    presets()->setEditText(QStringLiteral("nothing stored"));
    QVERIFY(checkedRows().isEmpty());
    QTest::mouseClick(child<QPushButton>("btnPresetDel"), Qt::LeftButton);
    // Deleting an unknown name still writes the file, with an empty set of presets, and falls back
    // to "[Active jobs]" with both rows ticked.
    QCOMPARE(readJson(kPresetsFile), json(R"({"loggingSets":{}})"));
    QCOMPARE(presets()->currentText(), LoggingWindow::kActiveJobs);
    QCOMPARE(checkedRows(), (QList<int>{ 0, 1 }));

    // A stored preset goes from the file and the list.
    presets()->setEditText(QStringLiteral("P1"));
    check(1);
    QTest::mouseClick(child<QPushButton>("pushButton_3"), Qt::LeftButton);
    QCOMPARE(presetEntries(), (QStringList{ "[Active jobs]", "P1" }));
    QTest::mouseClick(child<QPushButton>("btnPresetDel"), Qt::LeftButton);
    QCOMPARE(presetEntries(), (QStringList{ "[Active jobs]" }));
    QCOMPARE(readJson(kPresetsFile), json(R"({"loggingSets":{}})"));
    QCOMPARE(checkedRows(), (QList<int>{ 0, 1 }));
}

void TestLoggingWindow::presetEntriesWithoutAJobShowAsPlaceholders()
{
    QDir().mkpath(QStringLiteral("config"));
    QFile file(kPresetsFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"loggingSets":{"P":[
        {"ecu":"DME","job":"STATUS_MOTOR","result":"STAT_TEMP"},
        {"ecu":"OTHER","job":"STATUS_MOTOR","result":"STAT_TEMP"},
        {"ecu":"ABS","job":"STATUS_WHEEL","result":"SPEED"}]}})");
    file.close();
    m_rig->storeLatest(motorJob());
    open();
    presets()->setCurrentIndex(presets()->findText(QStringLiteral("P")));
    // Both entries of the temperature tick its one row; the wheel job is a greyed row.
    QCOMPARE(checkedRows(), (QList<int>{ 1 }));
    // Two rows from the motor job and one placeholder for the wheel job. The entry with ecu OTHER
    // gets no row of its own: it shares job and result with the DME row and ticks that one.
    QCOMPARE(rows()->rowCount(), 3);
    QStandardItem* placeholder = rows()->item(2, 0);
    QCOMPARE(placeholder->text(), QStringLiteral("ABS"));
    // A placeholder has no tick box, so it cannot get into the save filter; of three rows only the
    // ticked temperature row counts.
    QVERIFY(!placeholder->isCheckable());
    QVERIFY(placeholder->font().italic());
    QCOMPARE(placeholder->foreground().color(), QColor(Qt::gray));
    m_window->createSaveFilter();
    QCOMPARE(m_window->saveFilter().size(), 1);

    // Saved again, the preset keeps only what a job provides.
    QTest::mouseClick(child<QPushButton>("pushButton_3"), Qt::LeftButton);
    // The OTHER and ABS entries are gone, and the remaining one names the ecu of the job that
    // provides it. Both sides are parsed, so layout in the file does not matter.
    QCOMPARE(readJson(kPresetsFile), json(R"({"loggingSets":{"P":[
        {"ecu":"DME","job":"STATUS_MOTOR","result":"STAT_TEMP"}]}})"));
}

void TestLoggingWindow::presetsFileThatDoesNotParseOffersNoPresets_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("invalid json") << QByteArray(R"({"loggingSets":{"A":[})")
                                  << QStringList{ "[Active jobs]" };
    QTest::newRow("not an object") << QByteArray("[1,2]") << QStringList{ "[Active jobs]" };
    // The extra key stands beside "loggingSets", not inside it, so it must not turn up as a
    // preset.
    QTest::newRow("objectName only names the holder")
        << QByteArray(R"({"objectName":"X","loggingSets":{"A":[]}})")
        << QStringList{ "[Active jobs]", "A" };
}

void TestLoggingWindow::presetsFileThatDoesNotParseOffersNoPresets()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, entries);
    QDir().mkpath(QStringLiteral("config"));
    QFile file(kPresetsFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    m_rig->storeLatest(motorJob());
    open();
    QCOMPARE(presetEntries(), entries);
    // A save writes only the presets, whatever the file held besides.
    presets()->setEditText(QStringLiteral("B"));
    QTest::mouseClick(child<QPushButton>("pushButton_3"), Qt::LeftButton);
    // The save goes through even where the old content could not be read; the file is then
    // replaced with valid JSON.
    const QJsonObject written = readJson(kPresetsFile).object();
    QCOMPARE(written.keys(), (QStringList{ "loggingSets" }));
    QVERIFY(written.value("loggingSets").toObject().contains("B"));
}

void TestLoggingWindow::failedPresetWriteKeepsTheFileAndTheList_data()
{
    QTest::addColumn<bool>("withFolder");
    // Without the folder the file cannot be opened at all; with it, the file size limit makes the
    // write itself fail.
    QTest::newRow("no config folder") << false;
    QTest::newRow("write fails") << true;
}

void TestLoggingWindow::failedPresetWriteKeepsTheFileAndTheList()
{
    // The presets file used to be emptied before it was written, so a failed write lost every
    // preset.
    QFETCH(bool, withFolder);
    const QByteArray old = R"({"loggingSets":{"OLD":[]}})";
    // The block closes the file, which writes its content out before the window reads it.
    if (withFolder) {
        QDir().mkpath(QStringLiteral("config"));
        QFile file(kPresetsFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    m_rig->storeLatest(motorJob());
    open();
    const QStringList before = presetEntries();
    presets()->setEditText(QStringLiteral("NEW"));
    check(0);
    check(1);
    ModalAnswerer answerer;
    {
        // The old content is 26 bytes, so at most 30 can be written. OLD together with NEW and its
        // two entries needs far more, so the write breaks off partway.
        testsupport::FileSizeLimit limit(old.size() + 4);
        if (withFolder && !limit.isActive())
            QSKIP("no file size limit on this platform");
        QTest::mouseClick(child<QPushButton>("pushButton_3"), Qt::LeftButton);
    }
    QCOMPARE(answerer.boxes().size(), 1);
    QVERIFY(answerer.boxes().first().warning);
    // The list does not offer NEW, though the typed name stays in the edit field, so the user can
    // try again.
    QCOMPARE(presetEntries(), before);
    QCOMPARE(presets()->currentText(), QStringLiteral("NEW"));
    if (withFolder) {
        QFile file(kPresetsFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), old);
        // A failed write must not leave a second file behind in the folder.
        QCOMPARE(QDir(QStringLiteral("config")).entryList(QDir::Files),
                 QStringList{ "datalogger.json" });
    } else {
        QVERIFY(!QFileInfo::exists(kPresetsFile));
    }
}

void TestLoggingWindow::saveFilterTakesHiddenRowsAndEachJobOnce()
{
    // The two motor jobs share ecu and job name and differ only in the virtual name, which keeps
    // them apart as separate jobs with rows of their own.
    CJob firstVirtual = motorJob();
    firstVirtual.virtualName = "V1";
    CJob secondVirtual = motorJob();
    secondVirtual.virtualName = "V2";
    // Has a virtual name but no job name: its row belongs in the save filter, but it must not
    // appear among the jobs.
    CJob unnamed = LoggingWindowRig::job("EXT", "", { { "STAT_LAMBDA", "1" } });
    unnamed.virtualName = "LAMBDA";
    m_rig->storeLatest(gearJob());
    m_rig->storeLatest(firstVirtual);
    m_rig->storeLatest(secondVirtual);
    m_rig->storeLatest(unnamed);
    open();
    child<LoggingResultTableView>("tableView")->setFilterText(QStringLiteral("GEAR"));
    // The view shows only the gear row now, while rows() still holds them all.
    QCOMPARE(child<LoggingResultTableView>("tableView")->model()->rowCount(), 1);
    m_window->createSaveFilter();

    QCOMPARE(m_window->saveFilter().size(), rows()->rowCount());
    // One gear row, two for each of the two motor jobs, and one for LAMBDA.
    QCOMPARE(m_window->saveFilter().size(), 6);
    QStringList jobs;
    for (const CJob& job : m_window->saveFilterJobs())
        jobs << QString::fromStdString(job.ecu) + QLatin1Char('.') + job.key();
    // In the order of first appearance in the table, which follows the latest jobs.
    QStringList expected;
    for (int row = 0; row < rows()->rowCount(); ++row) {
        // Column 1 carries the whole job as user data, so the expected list is built from the
        // table itself.
        const CJob job = rows()->item(row, 1)->data(Qt::UserRole).value<CJob>();
        const QString key = QString::fromStdString(job.ecu) + QLatin1Char('.') + job.key();
        if (!job.jobName.empty() && !expected.contains(key))
            expected << key;
    }
    QCOMPARE(jobs, expected);
    // The gear job and the two virtual motor jobs, each once although the motor jobs have two rows
    // each.
    QCOMPARE(jobs.size(), 3);
    QVERIFY(!jobs.contains(QStringLiteral("EXT.LAMBDA")));
    const CJobResultPair pair = m_window->saveFilter().first();
    // The name stored with a pair has to match the heading the table gives for that row.
    QCOMPARE(pair.displayName,
             child<LoggingResultTableView>("tableView")->csvHeading(0).toStdString());
    QVERIFY(!pair.ecu.empty());
}

// QTEST_MAIN creates the QApplication before initTestCase() runs, so the rig and the widgets can
// rely on it.
QTEST_MAIN(TestLoggingWindow)
#include "tst_loggingwindow.moc"
