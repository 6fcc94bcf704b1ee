/*
 * Drives JobHistoryWindow over day database files in a temporary folder: listing jobs, deleting
 * jobs or whole files, and opening an analysis. Helpers fill a file, open the window and wait for
 * its scan, or pick an entry of the list's context menu while a ModalAnswerer deals with the
 * message boxes. Outcomes are checked in the window and in the files, which are read through
 * separate connections. Loads and deletions answer through the event loop, so the tests poll for
 * their effect instead of looking right after the call.
 */
#include "jobdb/databaseworker.h"
#include "jobdb/jobdata.h"
#include "jobdb/openjobdatabase.h"
#include "jobdb/resultdefinitioncache.h"
#include "jobdb/ui/jobanalysis.h"
#include "jobdb/ui/jobcardlayout.h"
#include "jobdb/ui/jobhistorywindow.h"
#include "jobs/jobqueue.h"
#include "liveviews/datareceiver.h"
#include "liveviews/line.h"
#include "liveviews/plotsyncmanager.h"
#include "liveviews/ui/docktitlebar.h"
#include "liveviews/ui/linestripwindow.h"
#include "liveviews/ui/plotdocks.h"
#include "liveviews/ui/unifiedlineplot.h"
#include "support/jobdayfile.h"
#include "support/menuchooser.h"
#include "support/modalanswerer.h"
#include "support/qtmessagecapture.h"
#include "support/tempworkdir.h"
#include "support/testtoolhost.h"
#include "support/windowactivation.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

using testsupport::AnsweredBox;
using testsupport::JobDayFile;
using testsupport::MenuChooser;
using testsupport::ModalAnswerer;

namespace {

// An upper limit for slow machines; the waits end as soon as their condition holds.
constexpr int kWaitMs = 10000;

// Takes the time as local time, so that texts such as "14:03:07" in a dock title read the same in
// whatever time zone the test runs.
qint64 at(const QDate& day, const QTime& time)
{
    return QDateTime(day, time).toMSecsSinceEpoch();
}

const QDate kDay(2025, 3, 5);
const QDate kDayBefore(2025, 3, 4);

QStringList listedFiles(const QListWidget& list)
{
    QStringList files;
    for (int row = 0; row < list.count(); ++row)
        files << QFileInfo(list.item(row)->data(Qt::UserRole).value<JobData>().dbFile).fileName();
    return files;
}

// The context menu's entry that deletes the file.
QString fileEntry(const QString& path)
{
    // The file's size is part of the text, so this must be called while the file is as the menu
    // will find it.
    return QStringLiteral("Delete entire database file \"%1\" (%2)")
        .arg(QFileInfo(path).fileName(),
             QLocale().formattedDataSize(QFileInfo(path).size(), 2, QLocale::DataSizeIecFormat));
}

// Records the status text whenever a queued call is delivered (the loaders' signals arrive so),
// so texts that one batch of events overwrites are seen too.
class StatusRecorder : public QObject
{
public:
    explicit StatusRecorder(QLabel& label)
        : m_label(label)
    {
        // A filter on the application sees an event before its receiver does. Each queued call
        // therefore finds the text that earlier events left behind, before it can set a new one.
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall
            && (texts.isEmpty() || texts.last() != m_label.text()))
            texts << m_label.text();
        // Returning false passes the event on; true would swallow the loaders' answers.
        return false;
    }
    QStringList texts;

private:
    QLabel& m_label;
};

// A host with a real MDI area, as the main window's.
class MdiToolHost : public testsupport::TestToolHost
{
public:
    MdiToolHost() { area.resize(1200, 900); }
    // The MDI area takes over the sub-window with the widget in it, so both go when the host is
    // destroyed at the end of a test.
    QMdiSubWindow* addSubWindow(QWidget* widget) override { return area.addSubWindow(widget); }
    QMdiArea area;
};

QList<QMainWindow*> analysisWindows()
{
    QList<QMainWindow*> found;
    // Goes through allWidgets, because an analysis inside an MDI sub-window is not a top-level
    // widget.
    for (QWidget* widget : QApplication::allWidgets())
        if (widget->objectName() == QStringLiteral("JobAnalysisDockWindow"))
            found << qobject_cast<QMainWindow*>(widget);
    return found;
}

// Embedded views are windows of their own, outside the widget tree.
template<typename View> QList<View*> views()
{
    QList<View*> found;
    for (QWindow* window : QGuiApplication::allWindows())
        if (auto* view = qobject_cast<View*>(window))
            found << view;
    return found;
}

// Closes every MDI sub-window on the first pass of the event loop after it is shown.
class CloseOnShow : public QObject
{
public:
    CloseOnShow() { qApp->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* sub = qobject_cast<QMdiSubWindow*>(watched)) {
                ++closed;
                // Queued, so that the code showing the sub-window finishes before it is closed.
                QMetaObject::invokeMethod(sub, &QWidget::close, Qt::QueuedConnection);
            }
        return false;
    }
    int closed = 0;
};

} // namespace

class TestJobHistoryWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void emptyFolderReadsNoDatabaseAndLoadsNoJob();
    void twoFilesFillTheListInLoaderOrder();
    void menuOffersTheFileOnlyForRowsOfOneFile_data();
    void menuOffersTheFileOnlyForRowsOfOneFile();
    void deletingJobsAsksFirstThenRemovesThemFromFileAndList();
    void writersJobIsShownByItsDisplayText();
    void openJobOfTheWritersFileIsRefused();
    void staleOpenJobOfAnOlderFileIsDeleted();
    void oneFailingFileKeepsTheOthersDeletions();
    void deletingAFileRemovesItsCompanionsAndItsRows();
    void fileThatCannotBeRemovedKeepsItsRows();
    void companionLeftBehindIsReportedAndRowsGoAllTheSame();
    void writersOwnFileIsNeverDeleted();
    void stoppedWritersFileIsDeletedAndStartMakesANewOne();
    void deletionRunsBesideTheWindowAndWaitsOutALock();
    void loadsWithoutAnAnalysisSayWhy();
    void leftPressOpensAnAnalysisRightPressDoesNot();
    void analysisIsHostedAsALinkedSubWindow();
    void withoutAHostTheAnalysisStandsAlone();
    void chunksBeforeTheFirstResultsReachNoView();
    void analysisCurvesHoldEveryStoredValueAtItsTime();
    void analysisClosedAtOnceGoesCleanly();
    void closingTheWindowDuringALoadLeavesNoAnalysis();

private:
    // Opens the window over the current folder and waits for its scan.
    void openWindow(ToolHost* host = nullptr);
    // A READ_DATA job stored at 2025-03-05 14:03:07 with runs of two results.
    qint64 addReadData(int runs, int runsWithoutResults = 0);
    // Selects the rows and picks the entry of their context menu.
    bool choose(const QList<int>& rows, const QString& entry, QStringList* offered = nullptr);
    QString dayPath(const QDate& day) const
    {
        return m_dir->filePath(day.toString(QStringLiteral("yyyy_MM_dd")) + ".db");
    }
    // A closed job with count runs of two results.
    qint64 addJob(JobDayFile& file, const QString& name, qint64 start, int runs = 12);
    // The table name is put into the SQL as it is, so a condition can follow it, as in "jobs WHERE
    // endTime = 0".
    int rowsIn(const QString& path, const QString& table);
    std::unique_ptr<DatabaseWorker> startWriter(const QDate& day, CJob* queued);

    std::unique_ptr<testsupport::TempWorkDir> m_dir;
    std::unique_ptr<JobHistoryWindow> m_window;
};

void TestJobHistoryWindow::initTestCase()
{
    // JobData is carried in QVariants and in signals between threads, so its types are registered
    // before the first window exists.
    registerJobDataMetaTypes();
}

void TestJobHistoryWindow::init()
{
    m_dir = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_dir->isValid());
}

void TestJobHistoryWindow::cleanup()
{
    // The window goes first, so that it no longer works with the queue, the path and the folder
    // that are reset below.
    m_window.reset();
    // An analysis opened without a host belongs to no MDI area that would delete it, and the next
    // test would count it as its own.
    qDeleteAll(analysisWindows());
    JobQueue::destroy();
    // This path is shared by the whole process, so it is cleared here for the next test.
    setOpenJobDatabasePath(QString());
    m_dir.reset();
}

void TestJobHistoryWindow::openWindow(ToolHost* host)
{
    m_window = std::make_unique<JobHistoryWindow>(host);
    // Waits for the final text. One that starts with "Reading" is still progress, whatever it ends
    // with.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->statusLabel()->text().endsWith(" jobs loaded")
                                 && !m_window->statusLabel()->text().startsWith("Reading"),
                             kWaitMs);
}

// rows must not be empty, since the menu is requested at the first of them. Returns true if the
// entry was found and the window became idle in time; it says nothing about whether a deletion
// succeeded, so callers look at the boxes, the file and the list.
bool TestJobHistoryWindow::choose(const QList<int>& rows, const QString& entry,
                                  QStringList* offered)
{
    QListWidget* list = m_window->listWidget();
    list->clearSelection();
    for (int row : rows)
        list->item(row)->setSelected(true);
    // Must exist before the signal is emitted: the menu opens and closes within that call, and the
    // offered entries are read right after it.
    MenuChooser chooser(entry);
    emit list->customContextMenuRequested(list->visualItemRect(list->item(rows.first())).center());
    if (offered)
        *offered = chooser.offered;
    // A deletion runs on its own thread; its boxes come when it answers.
    const bool settled = QTest::qWaitFor([this] { return !m_window->isBusy(); }, kWaitMs);
    return chooser.chose() && settled;
}

qint64 TestJobHistoryWindow::addJob(JobDayFile& file, const QString& name, qint64 start, int runs)
{
    JobDayFile::Job job;
    job.name = name;
    job.startTime = start;
    job.endTime = start + 60000;
    const qint64 id = file.addJob(job);
    // The two values of each run belong to the two definitions by position: 850 is RPM and 13.8 is
    // UBATT. With the default of 12 runs a job adds 12 execution rows and 2 definition rows,
    // numbers the deletion tests count on.
    if (id > 0 && runs > 0) {
        file.addDefinitions(id, { "RPM", "UBATT" }, { "1/min", "V" });
        file.addExecutions(id, runs, "[850,13.8]");
    }
    return id;
}

qint64 TestJobHistoryWindow::addReadData(int runs, int runsWithoutResults)
{
    JobDayFile file(dayPath(kDay));
    JobDayFile::Job job;
    job.name = QStringLiteral("READ_DATA");
    job.startTime = at(kDay, QTime(14, 3, 7));
    job.endTime = job.startTime + 60000;
    const qint64 id = file.addJob(job);
    file.addDefinitions(id, { "RPM", "UBATT" }, { "1/min", "V" });
    if (runsWithoutResults > 0)
        file.addExecutions(id, runsWithoutResults, "[]");
    // The last argument is the number of runs stored before, so that the runs with results follow
    // the empty ones.
    file.addExecutions(id, runs, "[850,13.8]", runsWithoutResults);
    return id;
}

int TestJobHistoryWindow::rowsIn(const QString& path, const QString& table)
{
    testsupport::SqliteFile file(path);
    return file.scalar("SELECT COUNT(*) FROM " + table).toInt();
}

// Gives a writer whose file holds one open job. The pool loop is not started here: the row is in
// the file without it, and tests that need stored runs start the loop themselves.
std::unique_ptr<DatabaseWorker> TestJobHistoryWindow::startWriter(const QDate& day, CJob* queued)
{
    // The writer's clock stands at noon of the given day, so its file is dayPath(day) on whatever
    // date the test runs.
    const qint64 now = at(day, QTime(12, 0));
    auto worker = std::make_unique<DatabaseWorker>(nullptr, [now] { return now; });
    CJob job("D_MOTOR", "STATUS");
    job.ecuDescription = "ECU TITLE";
    job.displayName = "Job display text";
    job.duration = 42;
    // The caller's copy is taken after the job was added, because a test later passes that copy to
    // removeJob.
    JobQueue::instance()->addJob(job);
    *queued = job;
    return worker;
}

void TestJobHistoryWindow::emptyFolderReadsNoDatabaseAndLoadsNoJob()
{
    // Does not use openWindow, which would wait the progress texts away. The recorder has to be in
    // place before the first loader signal is delivered.
    m_window = std::make_unique<JobHistoryWindow>(nullptr);
    StatusRecorder recorder(*m_window->statusLabel());
    QTRY_COMPARE_WITH_TIMEOUT(m_window->statusLabel()->text(), QStringLiteral("0 jobs loaded"),
                              kWaitMs);
    // This text is soon replaced by the final one, so polling the label could miss it; the
    // recorder does not.
    QVERIFY2(recorder.texts.contains("Reading 0/0 databases"),
             qPrintable(recorder.texts.join('|')));
    QCOMPARE(m_window->listWidget()->count(), 0);
}

void TestJobHistoryWindow::twoFilesFillTheListInLoaderOrder()
{
    {
        JobDayFile older(dayPath(kDayBefore));
        // The jobs are stored oldest first, so the expected list cannot come from the order of
        // storing.
        addJob(older, "OLD_A", at(kDayBefore, QTime(8, 0)));
        addJob(older, "OLD_B", at(kDayBefore, QTime(9, 0)));
        JobDayFile newer(dayPath(kDay));
        addJob(newer, "NEW_A", at(kDay, QTime(10, 0)));
        addJob(newer, "NEW_B", at(kDay, QTime(11, 0)));
        addJob(newer, "NEW_C", at(kDay, QTime(12, 0)));
    }
    openWindow();
    QCOMPARE(m_window->statusLabel()->text(), QStringLiteral("5 jobs loaded"));
    // Newest day first, and in a day the newest start first.
    QStringList names;
    for (int row = 0; row < m_window->listWidget()->count(); ++row)
        names << m_window->listWidget()->item(row)->data(Qt::UserRole).value<JobData>().name;
    QCOMPARE(names, (QStringList{ "NEW_C", "NEW_B", "NEW_A", "OLD_B", "OLD_A" }));
    QCOMPARE(listedFiles(*m_window->listWidget()).last(), QStringLiteral("2025_03_04.db"));
}

void TestJobHistoryWindow::menuOffersTheFileOnlyForRowsOfOneFile_data()
{
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<QString>("jobsEntry");
    QTest::addColumn<bool>("fileEntry");
    // The list shows A and B of the newer file as rows 0 and 1, and C of the older one as row 2.
    // Rows 0 and 1 thus share a file, and rows 1 and 2 do not.
    QTest::newRow("one job") << QList<int>{ 0 } << "Delete this job" << true;
    QTest::newRow("two of one file") << QList<int>{ 0, 1 } << "Delete 2 selected jobs" << true;
    QTest::newRow("two files") << QList<int>{ 1, 2 } << "Delete 2 selected jobs" << false;
}

void TestJobHistoryWindow::menuOffersTheFileOnlyForRowsOfOneFile()
{
    QFETCH(QList<int>, rows);
    QFETCH(QString, jobsEntry);
    QFETCH(bool, fileEntry);
    {
        JobDayFile newer(dayPath(kDay));
        addJob(newer, "A", at(kDay, QTime(10, 0)));
        addJob(newer, "B", at(kDay, QTime(9, 0)));
        JobDayFile older(dayPath(kDayBefore));
        addJob(older, "C", at(kDayBefore, QTime(9, 0)));
    }
    openWindow();
    QStringList offered;
    // A missing entry closes the menu without a choice.
    QVERIFY(!choose(rows, "(nothing)", &offered));
    QStringList expected{ jobsEntry };
    // The fetched bool hides the helper function of the same name, hence the leading :: in the
    // call.
    if (fileEntry)
        expected << ::fileEntry(dayPath(kDay));
    QCOMPARE(offered, expected);
    QCOMPARE(m_window->listWidget()->count(), 3);
}

void TestJobHistoryWindow::deletingJobsAsksFirstThenRemovesThemFromFileAndList()
{
    const QString path = dayPath(kDay);
    {
        JobDayFile file(path);
        addJob(file, "KEPT", at(kDay, QTime(9, 0)));
        addJob(file, "SECOND", at(kDay, QTime(10, 0)));
        addJob(file, "FIRST", at(kDay, QTime(11, 0)));
    }
    openWindow();
    ModalAnswerer answerer;

    // The default is Cancel: nothing goes.
    QVERIFY(choose({ 0 }, "Delete this job"));
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes().at(0).title, QStringLiteral("Delete job history"));
    // At this point the window has no connection to the file yet, so the question names the job
    // and its start but no number of runs.
    QCOMPARE(answerer.boxes().at(0).text,
             QStringLiteral("Delete 1 job(s)?\n\n  D_MOTOR / FIRST\n    2025-03-05 11:00\n\nThis "
                            "cannot be undone."));
    QCOMPARE(rowsIn(path, "jobs"), 3);
    QCOMPARE(m_window->listWidget()->count(), 3);

    answerer.setAnswer(QMessageBox::Yes);
    QVERIFY(choose({ 0 }, "Delete this job"));
    QCOMPARE(rowsIn(path, "jobs"), 2);
    // Two of three jobs are left, each with 12 runs and 2 definitions: 24 and 4. The runs and
    // definitions of the deleted job must be gone along with its row in jobs.
    QCOMPARE(rowsIn(path, "job_executions"), 24);
    QCOMPARE(rowsIn(path, "result_definitions"), 4);
    QCOMPARE(m_window->listWidget()->count(), 2);
    // The status tells how many jobs the scan loaded, so a deletion does not lower it.
    QCOMPARE(m_window->statusLabel()->text(), QStringLiteral("3 jobs loaded"));
    // The window's connection is named after the path, so it can be looked up here and must be
    // gone once the window is destroyed.
    const QString name = QStringLiteral("jobhistory_%1").arg(path);
    QVERIFY(QSqlDatabase::contains(name));

    // The window holds a connection to the file now, so it counts the runs.
    answerer.clear();
    QVERIFY(choose({ 0, 1 }, "Delete 2 selected jobs"));
    QCOMPARE(answerer.boxes().at(0).text,
             QStringLiteral("Delete 2 job(s)?\n\n  D_MOTOR / SECOND\n    2025-03-05 10:00, 12 "
                            "executions\n  D_MOTOR / KEPT\n    2025-03-05 09:00, 12 executions\n\n"
                            "This cannot be undone."));
    QCOMPARE(rowsIn(path, "jobs"), 0);
    QCOMPARE(m_window->listWidget()->count(), 0);

    m_window.reset();
    QVERIFY(!QSqlDatabase::contains(name));
}

void TestJobHistoryWindow::writersJobIsShownByItsDisplayText()
{
    CJob queued;
    auto writer = startWriter(kDay, &queued);
    openWindow();
    QCOMPARE(m_window->listWidget()->count(), 1);
    const JobData job = m_window->listWidget()->item(0)->data(Qt::UserRole).value<JobData>();
    // Every job of an ECU used to be titled with the ECU's title.
    QCOMPARE(job.displayName, QStringLiteral("Job display text"));
    // The card is 2000 pixels wide to leave the title room, so that it is not shortened.
    const JobCardLayout card
        = JobCardLayout::compute(QRect(0, 0, 2000, 60), job,
                                 JobCardFonts::forItem(m_window->listWidget()->font(), 12), kDay);
    QCOMPARE(card.titleText, QStringLiteral("Job display text"));
    writer->stop();
}

void TestJobHistoryWindow::openJobOfTheWritersFileIsRefused()
{
    CJob queued;
    auto writer = startWriter(kDay, &queued);
    // Makes sure the job is open in the file, since that is what the refusal depends on.
    QCOMPARE(rowsIn(dayPath(kDay), "jobs WHERE endTime = 0"), 1);
    openWindow();
    QCOMPARE(m_window->listWidget()->count(), 1);
    ModalAnswerer answerer;
    answerer.setAnswer(QMessageBox::Yes);
    QVERIFY(choose({ 0 }, "Delete this job"));
    // The first box asks, the second reports the refusal. Every other outcome is seen in the
    // unchanged file and list below.
    QCOMPARE(answerer.boxes().size(), 2);
    const AnsweredBox failed = answerer.boxes().at(1);
    QCOMPARE(failed.title, QStringLiteral("Delete failed"));
    QVERIFY2(failed.text.startsWith("Some jobs could not be deleted:\n\n2025_03_05.db: job(s) 1 "
                                    "are still open"),
             qPrintable(failed.text));
    QCOMPARE(rowsIn(dayPath(kDay), "jobs"), 1);
    QCOMPARE(m_window->listWidget()->count(), 1);
    writer->stop();
}

void TestJobHistoryWindow::staleOpenJobOfAnOlderFileIsDeleted()
{
    const QString path = dayPath(kDayBefore);
    {
        JobDayFile file(path);
        // No end time is set, so the row looks like the writer's open job in the test above. The
        // difference is that no writer has this file open, and so the row may go.
        JobDayFile::Job crashed;
        crashed.startTime = at(kDayBefore, QTime(8, 0));
        const qint64 id = file.addJob(crashed); // never closed: its run crashed
        file.addDefinitions(id, { "RPM" });
        file.addExecutions(id, 3, "[850]");
    }
    openWindow();
    ModalAnswerer answerer;
    answerer.setAnswer(QMessageBox::Yes);
    QVERIFY(choose({ 0 }, "Delete this job"));
    // One box is the question alone; a second one would report a failure.
    QVERIFY2(answerer.boxes().size() == 1, qPrintable(answerer.summary()));
    QCOMPARE(rowsIn(path, "jobs"), 0);
    QCOMPARE(rowsIn(path, "job_executions"), 0);
    QCOMPARE(m_window->listWidget()->count(), 0);
}

void TestJobHistoryWindow::oneFailingFileKeepsTheOthersDeletions()
{
    CJob queued;
    auto writer = startWriter(kDay, &queued);
    {
        JobDayFile older(dayPath(kDayBefore));
        addJob(older, "OLD", at(kDayBefore, QTime(8, 0)));
    }
    openWindow();
    // Fixes which row is which: row 0 is the writer's open job, which is refused, and row 1 the
    // closed one, which can be deleted.
    QCOMPARE(listedFiles(*m_window->listWidget()),
             (QStringList{ "2025_03_05.db", "2025_03_04.db" }));
    ModalAnswerer answerer;
    answerer.setAnswer(QMessageBox::Yes);
    QVERIFY(choose({ 0, 1 }, "Delete 2 selected jobs"));
    QCOMPARE(answerer.boxes().size(), 2);
    const QString text = answerer.boxes().at(1).text;
    QVERIFY2(text.contains("2025_03_05.db: ") && !text.contains("2025_03_04.db"), qPrintable(text));
    QCOMPARE(rowsIn(dayPath(kDayBefore), "jobs"), 0);
    QCOMPARE(rowsIn(dayPath(kDay), "jobs"), 1);
    // Both rows stay in the list after a deletion that failed in part, although the older file no
    // longer holds its job.
    QCOMPARE(m_window->listWidget()->count(), 2);
    writer->stop();
}

void TestJobHistoryWindow::deletingAFileRemovesItsCompanionsAndItsRows()
{
    const QString path = dayPath(kDayBefore);
    qint64 id = 0;
    {
        JobDayFile file(path);
        id = addJob(file, "GONE_A", at(kDayBefore, QTime(8, 0)));
        addJob(file, "GONE_B", at(kDayBefore, QTime(9, 0)));
        JobDayFile newer(dayPath(kDay));
        addJob(newer, "STAYS", at(kDay, QTime(9, 0)));
    }
    // Creates an empty companion file, which has to go together with the database.
    QVERIFY(QFile(path + "-journal").open(QIODevice::WriteOnly));
    // The executions loader has read this file's definitions.
    {
        // Reading the definitions once fills the shared cache for this path and job id. The end of
        // the test needs that entry to have been dropped with the file.
        testsupport::SqliteFile reader(path);
        QCOMPARE(ResultDefinitionCache::instance().definitions(reader.db(), path, int(id)).size(),
                 2);
    }
    openWindow();
    ModalAnswerer answerer;
    // Only GONE_B is selected; every row of its file goes.
    const QString entry = fileEntry(path);
    // Row 0 is STAYS, then come GONE_B at 9:00 and GONE_A at 8:00, so row 1 is GONE_B. The answer
    // is still the default, Cancel.
    QVERIFY(choose({ 1 }, entry));
    QCOMPARE(answerer.boxes().at(0).title, QStringLiteral("Delete database file"));
    QVERIFY(answerer.boxes().at(0).text.startsWith("Delete \"2025_03_04.db\"?\n\n2 job(s), "));
    QVERIFY(QFile::exists(path)); // Cancel

    answerer.setAnswer(QMessageBox::Yes);
    QVERIFY(choose({ 1 }, entry));
    QVERIFY2(!QFile::exists(path), qPrintable(answerer.summary()));
    QVERIFY(!QFile::exists(path + "-journal"));
    // Two questions, one cancelled and one confirmed, and no box about a failure.
    QCOMPARE(answerer.boxes().size(), 2);
    QCOMPARE(listedFiles(*m_window->listWidget()), QStringList{ "2025_03_05.db" });

    // A new file of that name is read afresh.
    {
        JobDayFile again(path);
        const qint64 newId = again.addJob({});
        // The new file hands out the same id, so path and id match the earlier cache entry. A
        // stale entry would give RPM and UBATT here instead of OTHER.
        QCOMPARE(newId, id);
        again.addDefinitions(newId, { "OTHER" });
        QCOMPARE(ResultDefinitionCache::instance().definitions(again.file().db(), path, int(id)),
                 (ResultDefinitions{ { "OTHER", "" } }));
    }
}

void TestJobHistoryWindow::fileThatCannotBeRemovedKeepsItsRows()
{
    const QString path = dayPath(kDayBefore);
    {
        JobDayFile file(path);
        addJob(file, "A", at(kDayBefore, QTime(8, 0)));
    }
    openWindow();
    // Replaced after the scan by a folder of that name that is not empty.
    QVERIFY(QFile::remove(path));
    // A folder with something in it cannot be removed as a file, so the deletion is sure to fail.
    QVERIFY(QDir().mkpath(path + "/inside"));
    // Taken after the swap, because the size in the entry is now that of the folder.
    const QString entry = fileEntry(path);
    ModalAnswerer answerer;
    answerer.setAnswer(QMessageBox::Yes);
    QVERIFY(choose({ 0 }, entry));
    QCOMPARE(answerer.boxes().size(), 2);
    QCOMPARE(answerer.boxes().at(1).title, QStringLiteral("Delete failed"));
    QVERIFY2(answerer.boxes().at(1).text.startsWith("Could not remove \"2025_03_04.db\".\n\n"),
             qPrintable(answerer.summary()));
    QVERIFY(answerer.boxes().at(1).warning);
    QCOMPARE(m_window->listWidget()->count(), 1);
}

void TestJobHistoryWindow::companionLeftBehindIsReportedAndRowsGoAllTheSame()
{
    const QString path = dayPath(kDayBefore);
    {
        JobDayFile file(path);
        addJob(file, "A", at(kDayBefore, QTime(8, 0)));
    }
    openWindow();
    QCOMPARE(m_window->listWidget()->count(), 1);
    // Made after the scan, as SQLite looks for a journal under that name when it reads the
    // database. The folder is not empty and so cannot be removed like a file.
    QVERIFY(QDir().mkpath(path + "-journal/inside"));
    ModalAnswerer answerer;
    answerer.setAnswer(QMessageBox::Yes);
    QVERIFY(choose({ 0 }, fileEntry(path)));
    QVERIFY(!QFile::exists(path));
    QCOMPARE(answerer.boxes().size(), 2);
    const AnsweredBox info = answerer.boxes().at(1);
    QCOMPARE(info.title, QStringLiteral("Delete database file"));
    // The database itself is gone, so this is a notice that names the leftover, not a warning, and
    // the row leaves the list.
    QVERIFY2(info.text.contains("2025_03_04.db-journal") && !info.warning, qPrintable(info.text));
    QCOMPARE(m_window->listWidget()->count(), 0);
}

void TestJobHistoryWindow::writersOwnFileIsNeverDeleted()
{
    CJob queued;
    auto writer = startWriter(kDay, &queued);
    // Its job is closed: no open row keeps the file, only the writer does.
    JobQueue::instance()->removeJob(queued);
    QCOMPARE(rowsIn(dayPath(kDay), "jobs WHERE endTime = 0"), 0);
    openWindow();
    QCOMPARE(m_window->listWidget()->count(), 1);
    ModalAnswerer answerer;
    answerer.setAnswer(QMessageBox::Yes);
    QVERIFY(choose({ 0 }, fileEntry(dayPath(kDay))));
    QCOMPARE(answerer.boxes().size(), 2);
    QCOMPARE(answerer.boxes().at(1).title, QStringLiteral("Database in use"));
    QVERIFY(answerer.boxes().at(1).text.contains("writing to"));
    QVERIFY(QFile::exists(dayPath(kDay)));
    QCOMPARE(m_window->listWidget()->count(), 1);
    writer->stop();
}

void TestJobHistoryWindow::stoppedWritersFileIsDeletedAndStartMakesANewOne()
{
    CJob queued;
    auto writer = startWriter(kDay, &queued);
    QFuture<void> loop = writer->runOnPool();
    // Builds a finished run of the queued job with one integer result, so that storing it also
    // needs a row in result_definitions.
    const auto stored = [](qint64 endTime) {
        auto job = JobPtr::create("D_MOTOR", "STATUS");
        job->endTime = endTime;
        CJobResult rpm;
        rpm.name = "RPM";
        rpm.format = CJobResult::FormatInteger;
        job->addResult(rpm);
        return job;
    };
    writer->onJobFinished(stored(at(kDay, QTime(12, 0, 1))), 0);
    // The run is stored on the pool thread. Waiting for it makes sure that the writer has really
    // used the file before it is stopped.
    QTRY_COMPARE(rowsIn(dayPath(kDay), "job_executions"), 1);
    // The settings dialog's Stop.
    writer->setEnabled(false);
    writer->stop();
    openWindow();
    QCOMPARE(m_window->listWidget()->count(), 1);
    ModalAnswerer answerer;
    answerer.setAnswer(QMessageBox::Yes);
    // A stopped writer used to keep its file, so the box said to stop it.
    QVERIFY(choose({ 0 }, fileEntry(dayPath(kDay))));
    QVERIFY2(answerer.boxes().size() == 1, qPrintable(answerer.summary()));
    QVERIFY(!QFile::exists(dayPath(kDay)));
    QCOMPARE(m_window->listWidget()->count(), 0);

    // The settings dialog's Start: a new file, with a row for the job still queued.
    writer->setEnabled(true);
    QVERIFY(writer->start());
    // The row is there as soon as start returns, before the pool loop runs again.
    QCOMPARE(rowsIn(dayPath(kDay), "jobs WHERE endTime = 0"), 1);
    loop = writer->runOnPool();
    writer->onJobFinished(stored(at(kDay, QTime(12, 0, 2))), 0);
    QTRY_COMPARE(rowsIn(dayPath(kDay), "job_executions"), 1);
    // The writer stored this definition once already, in the deleted file. It must store it again,
    // or the new file would hold values without their names.
    QCOMPARE(rowsIn(dayPath(kDay), "result_definitions"), 1);
    writer->stop();
}

void TestJobHistoryWindow::deletionRunsBesideTheWindowAndWaitsOutALock()
{
    const QString path = dayPath(kDayBefore);
    {
        JobDayFile file(path);
        addJob(file, "GONE", at(kDayBefore, QTime(8, 0)));
    }
    openWindow();
    ModalAnswerer answerer;
    answerer.setAnswer(QMessageBox::Yes);
    // Another connection writes the file, as the database writer does, and holds it.
    testsupport::SqliteFile holder(path, QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
    // BEGIN IMMEDIATE takes SQLite's write lock at once instead of at the first write. Other
    // connections cannot write until the COMMIT below.
    QVERIFY(holder.exec(QStringLiteral("BEGIN IMMEDIATE")));
    // Requests the menu by hand instead of through choose, which waits until the window is idle.
    // That cannot happen while the lock is held.
    QListWidget* list = m_window->listWidget();
    list->item(0)->setSelected(true);
    // Kept for the second request below, which is made at the same spot while the deletion is
    // still waiting.
    const QPoint at = list->visualItemRect(list->item(0)).center();
    {
        MenuChooser chooser(QStringLiteral("Delete this job"));
        emit list->customContextMenuRequested(at);
        QVERIFY(chooser.chose());
    }
    // A deletion on the window's thread used to hold it until the lock gave up, then fail; one
    // that read the file before it wrote used to fail at once, without waiting.
    QTRY_COMPARE(m_window->statusLabel()->text(), QStringLiteral("Deleting 1 job(s)..."));
    QVERIFY(m_window->isBusy());
    {
        MenuChooser chooser(QStringLiteral("Delete this job"));
        emit list->customContextMenuRequested(at);
        // While a deletion is pending the list offers no menu, so a second one cannot be started.
        QVERIFY(chooser.offered.isEmpty());
    }
    // Releases the lock. The waiting deletion then has to finish by itself, with no box but the
    // question.
    QVERIFY(holder.exec(QStringLiteral("COMMIT")));
    QTRY_VERIFY(!m_window->isBusy());
    QVERIFY2(answerer.boxes().size() == 1, qPrintable(answerer.summary()));
    QCOMPARE(rowsIn(path, "jobs"), 0);
    QCOMPARE(list->count(), 0);
    QCOMPARE(m_window->statusLabel()->text(), QStringLiteral("1 jobs loaded"));
}

void TestJobHistoryWindow::loadsWithoutAnAnalysisSayWhy()
{
    qint64 withoutRuns = 0;
    {
        JobDayFile file(dayPath(kDay));
        JobDayFile::Job job;
        job.startTime = at(kDay, QTime(9, 0));
        job.endTime = job.startTime + 1000;
        const qint64 bare = file.addJob(job);
        file.addDefinitions(bare, { "X" });
        // This job has 12 runs, each with an empty array. The next one has definitions but no
        // runs, and so ends in another message.
        file.addExecutions(bare, 12, "[]");
        // The same description is stored a second time with an earlier start, which makes it row 1
        // of the list. Its end time stays that of the first job.
        job.startTime = at(kDay, QTime(8, 0));
        withoutRuns = file.addJob(job);
        file.addDefinitions(withoutRuns, { "X" });
    }
    openWindow();
    QListWidget* list = m_window->listWidget();
    emit list->itemActivated(list->item(0));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->statusLabel()->text(),
                              QStringLiteral("Job recorded 12 samples but no results"), kWaitMs);
    emit list->itemActivated(list->item(1));
    QTRY_COMPARE_WITH_TIMEOUT(
        m_window->statusLabel()->text(),
        QStringLiteral("Cannot open job: No executions for jobId %1").arg(withoutRuns), kWaitMs);
    // There is no host, so an analysis opened by mistake would be a top-level window.
    for (QWidget* widget : QApplication::topLevelWidgets())
        QVERIFY(widget->objectName() != QStringLiteral("JobAnalysisDockWindow"));
}

void TestJobHistoryWindow::leftPressOpensAnAnalysisRightPressDoesNot()
{
    addReadData(20);
    MdiToolHost host;
    openWindow(&host);
    QVERIFY(testsupport::showActive(*m_window));
    QListWidget* list = m_window->listWidget();
    // Mapped from the list's viewport to the window, because the mouse events below are sent to
    // the window.
    const QPoint point
        = list->viewport()->mapTo(m_window.get(), list->visualItemRect(list->item(0)).center());
    // The events go to the native window, so Qt finds the widget under the mouse and makes the
    // context menu event from the right click itself.
    QWindow* window = m_window->windowHandle();
    {
        // The right press brings the context menu, which is closed unchosen.
        MenuChooser chooser("(nothing)");
        QTest::mousePress(window, Qt::RightButton, {}, point);
        QTest::mouseRelease(window, Qt::RightButton, {}, point);
        // Whether the press or the release brings the menu depends on the platform, so both are
        // sent before this check.
        QTRY_VERIFY(!chooser.offered.isEmpty());
    }
    QTest::mousePress(window, Qt::LeftButton, {}, point);
    QTest::mouseRelease(window, Qt::LeftButton, {}, point);
    QTRY_COMPARE_WITH_TIMEOUT(host.area.subWindowList().size(), 1, kWaitMs);
    // A press and an activation, as a double-click gives: two loads, two windows. Loads run in
    // order, so a load of the right press would have come first.
    emit list->itemActivated(list->item(0));
    QTRY_COMPARE_WITH_TIMEOUT(host.area.subWindowList().size(), 2, kWaitMs);
    QCOMPARE(analysisWindows().size(), 2);
}

void TestJobHistoryWindow::analysisIsHostedAsALinkedSubWindow()
{
    addReadData(20);
    MdiToolHost host;
    openWindow(&host);
    emit m_window->listWidget()->itemActivated(m_window->listWidget()->item(0));
    QTRY_COMPARE_WITH_TIMEOUT(host.area.subWindowList().size(), 1, kWaitMs);
    QMdiSubWindow* sub = host.area.subWindowList().first();
    QCOMPARE(sub->windowTitle(), QStringLiteral("Job Analysis: READ_DATA"));
    QCOMPARE(sub->size(), QSize(900, 700));
    QVERIFY(!sub->testOption(QMdiSubWindow::RubberBandMove));
    QVERIFY(!sub->testOption(QMdiSubWindow::RubberBandResize));
    // With this attribute, closing the sub-window deletes the analysis in it, which the end of
    // this test relies on.
    QVERIFY(sub->testAttribute(Qt::WA_DeleteOnClose));

    auto* analysis = qobject_cast<QMainWindow*>(sub->widget());
    QVERIFY(analysis);
    QCOMPARE(analysis->objectName(), QStringLiteral("JobAnalysisDockWindow"));
    QStringList titles;
    // Child objects are found in the order they were added, so the line strip's dock comes first
    // and the unified plot's second. The checks by index below build on that.
    for (QDockWidget* dock : analysis->findChildren<QDockWidget*>())
        titles << dock->windowTitle();
    QCOMPARE(titles,
             (QStringList{ "READ_DATA [2025-03-05 14:03:07]",
                           "Unified: READ_DATA [2025-03-05 14:03:07]" }));
    const QList<QDockWidget*> docks = analysis->findChildren<QDockWidget*>();
    QCOMPARE(analysis->dockWidgetArea(docks.at(0)), Qt::TopDockWidgetArea);
    QCOMPARE(analysis->dockWidgetArea(docks.at(1)), Qt::BottomDockWidgetArea);
    // Each dock's save button proposes the job's export name; cancelling writes nothing.
    QStringList suggested;
    // Takes the place of the file dialog. The empty path it returns stands for a cancelled dialog.
    setExportFileChooser([&](QWidget*, const QString&, const QString& name, const QString&) {
        suggested << QFileInfo(name).fileName();
        return QString();
    });
    for (QDockWidget* dock : docks) {
        auto* bar = qobject_cast<DockTitleBar*>(dock->titleBarWidget());
        QVERIFY(bar);
        QCOMPARE(bar->titleLabel()->text(), dock->windowTitle());
        bar->saveButton()->click();
    }
    // Taken out again because the chooser refers to the local list, which ends with this test.
    setExportFileChooser({});
    QCOMPARE(suggested,
             (QStringList{ "READ_DATA_2025-03-05_14-03-07_linestrip.csv",
                           "READ_DATA_2025-03-05_14-03-07_unified.csv" }));

    QCOMPARE(views<LineStripWindow>().size(), 1);
    LineStripWindow* view = views<LineStripWindow>().first();
    QVERIFY(PlotSyncManager::instance()->contains(view));
    QCOMPARE(view->lines().size(), 2);
    // One vertex for each of the 20 stored runs.
    QCOMPARE(view->lines().at(0)->vertices().size(), size_t(20));
    QCOMPARE(views<UnifiedLinePlot>().size(), 1);
    UnifiedLinePlot* unified = views<UnifiedLinePlot>().first();
    QVERIFY(PlotSyncManager::instance()->contains(unified));
    QCOMPARE(unified->lines().size(), 2);
    // The plot counts its time from the start of the job, held as milliseconds since the epoch.
    QCOMPARE(unified->timeOrigin.load(), at(kDay, QTime(14, 3, 7)));
    QVERIFY(!unified->isLiveMode());

    QPointer<QMainWindow> gone(analysis);
    sub->close();
    // The QPointer turns null when the analysis is really deleted, not just hidden.
    QTRY_VERIFY(gone.isNull());
    QVERIFY(views<UnifiedLinePlot>().isEmpty());
    QVERIFY(!PlotSyncManager::instance()->contains(view));
}

void TestJobHistoryWindow::withoutAHostTheAnalysisStandsAlone()
{
    addReadData(5);
    openWindow(nullptr);
    // Capturing starts before the load, so that the warning given while the analysis is opened is
    // caught.
    testsupport::QtMessageCapture messages;
    emit m_window->listWidget()->itemActivated(m_window->listWidget()->item(0));
    QTRY_COMPARE_WITH_TIMEOUT(analysisWindows().size(), 1, kWaitMs);
    QTRY_VERIFY(analysisWindows().first()->isVisible());
    QVERIFY(analysisWindows().first()->isWindow());
    QVERIFY(messages.messages(QtWarningMsg).contains("No main window or MDI area available!"));
}

void TestJobHistoryWindow::chunksBeforeTheFirstResultsReachNoView()
{
    // The first chunk of 5000 runs carries no results; the second starts with 1000 more
    // without, then 20 with.
    addReadData(20, 6000);
    MdiToolHost host;
    openWindow(&host);
    emit m_window->listWidget()->itemActivated(m_window->listWidget()->item(0));
    QTRY_COMPARE_WITH_TIMEOUT(host.area.subWindowList().size(), 1, kWaitMs);
    QCOMPARE(views<LineStripWindow>().size(), 1);
    LineStripWindow* view = views<LineStripWindow>().first();
    QCOMPARE(view->lines().size(), 2);
    // The 6000 runs without results add no vertices, so just the 20 filled ones are drawn.
    QCOMPARE(view->lines().at(0)->vertices().size(), size_t(20));
    QCOMPARE(views<UnifiedLinePlot>().size(), 1);
    QCOMPARE(views<UnifiedLinePlot>().first()->lines().size(), 2);
    QCOMPARE(views<UnifiedLinePlot>().first()->lines().first().line->vertices().size(), size_t(20));
}

void TestJobHistoryWindow::analysisCurvesHoldEveryStoredValueAtItsTime()
{
    // Three chunks, each read while the window still takes the one before; a row that is no
    // array, short rows and nulls among them.
    constexpr int kRuns = 12001;
    // Also the origin of the curves' time axis, and the base of the stored time stamps below.
    const qint64 start = at(kDay, QTime(14, 3, 7));
    {
        JobDayFile file(dayPath(kDay));
        JobDayFile::Job job;
        job.name = QStringLiteral("READ_DATA");
        job.startTime = start;
        job.endTime = start + 60000;
        const qint64 id = file.addJob(job);
        QVERIFY(file.addDefinitions(id, { "RPM", "UBATT" }, { "1/min", "V" }));
        QSqlDatabase& db = file.file().db();
        // One transaction for the 12001 rows; otherwise SQLite would commit each insert on its
        // own, which is far slower.
        QVERIFY(db.transaction());
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral(
            "INSERT INTO job_executions (jobId, jobNum, ts, vals) VALUES (?,?,?,?)"));
        for (int i = 0; i < kRuns; ++i) {
            // For i = 100 this gives [803,13.125]: 100 % 97 is 3, and 100 % 13 is 9, which is 9/8
            // above 12. Eighths are exact in binary, so these values pass through text, double and
            // float unchanged.
            QString vals = QStringLiteral("[%1,%2]").arg(800 + i % 97).arg(12.0 + (i % 13) / 8.0);
            // Row 7 is an object instead of an array, row 5 is [null,-5] and row 3 is [3], with no
            // second value. Each pattern repeats at its own distance, so they are spread over all
            // three chunks.
            if (i % 1000 == 7)
                vals = QStringLiteral("{\"damaged\":1}");
            else if (i % 777 == 5)
                vals = QStringLiteral("[null,%1]").arg(-i);
            else if (i % 501 == 3)
                vals = QStringLiteral("[%1]").arg(i);
            insert.addBindValue(id);
            insert.addBindValue(i);
            // Runs are 50 ms apart plus 0 to 6 ms, so the steps are uneven but the times still
            // rise. Row 8 lies at 400 + 1 = 401 ms.
            insert.addBindValue(start + 50 * qint64(i) + i % 7);
            insert.addBindValue(vals);
            QVERIFY(insert.exec());
        }
        QVERIFY(db.commit());
    }
    // What the file holds, read through a connection of its own and Qt's JSON parser.
    std::vector<std::vector<LineVertex>> stored(2);
    {
        testsupport::SqliteFile file(dayPath(kDay));
        QSqlQuery rows(file.db());
        // Ordered by run number, as the points are compared one by one with the drawn ones.
        QVERIFY(rows.exec(QStringLiteral("SELECT ts, vals FROM job_executions ORDER BY jobNum")));
        while (rows.next()) {
            const QJsonDocument doc = QJsonDocument::fromJson(rows.value(1).toString().toUtf8());
            // A row that is no array gives no point on either curve.
            if (!doc.isArray())
                continue;
            const QJsonArray values = doc.array();
            // Subtracts as integers and scales as double before rounding to float once. The
            // comparison below is exact, so the time has to be rounded like the drawn one: 401 ms
            // becomes the float nearest to 0.401.
            const float t = float(double(rows.value(0).toLongLong() - start) * 0.001);
            // A null counts as 0, while a value absent from a short row gives no point. The row
            // [3] therefore lengthens the first curve only.
            for (qsizetype k = 0; k < std::min<qsizetype>(values.size(), 2); ++k)
                stored[size_t(k)].push_back({ t, float(values.at(k).toDouble(0.0)) });
        }
    }
    // Guards the test data itself. 12 of the 12001 rows are no arrays, which leaves 11989 points
    // on the first curve, and the short rows make the second one shorter.
    QVERIFY(stored[0].size() > 11000 && stored[1].size() < stored[0].size());

    MdiToolHost host;
    openWindow(&host);
    emit m_window->listWidget()->itemActivated(m_window->listWidget()->item(0));
    QTRY_COMPARE_WITH_TIMEOUT(host.area.subWindowList().size(), 1, kWaitMs);
    const auto samePoints
        = [](const std::vector<LineVertex>& drawn, const std::vector<LineVertex>& expected) {
              // Checked first, so that the loop can index both lists with the same i.
              if (drawn.size() != expected.size())
                  return false;
              for (size_t i = 0; i < drawn.size(); ++i)
                  if (drawn[i].x != expected[i].x || drawn[i].y != expected[i].y)
                      return false;
              return true;
          };
    // value(0) gives a null pointer for an empty list, so a missing view fails the check below
    // instead of reading past the end.
    LineStripWindow* strip = views<LineStripWindow>().value(0);
    QVERIFY(strip);
    QCOMPARE(strip->lines().size(), 2);
    UnifiedLinePlot* unified = views<UnifiedLinePlot>().value(0);
    QVERIFY(unified);
    for (int k = 0; k < 2; ++k) {
        QVERIFY2(samePoints(strip->lines().at(k)->vertices(), stored[size_t(k)]),
                 qPrintable(strip->lines().at(k)->name()));
        // The strip holds its lines by position, the unified plot by result name, so the same
        // curve is looked up in two ways.
        const QString key = k == 0 ? QStringLiteral("RPM") : QStringLiteral("UBATT");
        QVERIFY2(samePoints(unified->lines().value(key).line->vertices(), stored[size_t(k)]),
                 qPrintable(key));
    }
}

void TestJobHistoryWindow::analysisClosedAtOnceGoesCleanly()
{
    addReadData(5);
    MdiToolHost host;
    openWindow(&host);
    // A sub-window gets its Show event only in a visible area, and CloseOnShow waits for that
    // event.
    host.area.show();
    // Well within the 100 ms before the splitters are tidied.
    CloseOnShow closer;
    emit m_window->listWidget()->itemActivated(m_window->listWidget()->item(0));
    QTRY_COMPARE_WITH_TIMEOUT(closer.closed, 1, kWaitMs);
    // Closing alone would leave the window in allWidgets, so an empty list means that it was
    // deleted.
    QTRY_VERIFY(analysisWindows().isEmpty());
    QVERIFY(views<LineStripWindow>().isEmpty());
    QVERIFY(views<UnifiedLinePlot>().isEmpty());
}

void TestJobHistoryWindow::closingTheWindowDuringALoadLeavesNoAnalysis()
{
    // Three chunks: the window goes while the analysis is being built.
    addReadData(12000);
    MdiToolHost host;
    openWindow(&host);
    emit m_window->listWidget()->itemActivated(m_window->listWidget()->item(0));
    // Event by event, so that the window goes before the load ends: waiting in slices of time let
    // a loaded machine take the whole load in one slice, and the finished analysis stayed.
    QTimer wake;
    // Wakes the event loop every 10 ms. WaitForMoreEvents could otherwise block with nothing to
    // deliver, and the deadline would not be looked at.
    wake.start(10);
    QDeadlineTimer deadline(kWaitMs);
    while (analysisWindows().isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCOMPARE(analysisWindows().size(), 1);
    // Destroys the window in the middle of the load. The unfinished analysis and its views must be
    // gone when this returns, without another pass of the event loop.
    m_window.reset();
    QVERIFY(analysisWindows().isEmpty());
    QVERIFY(views<LineStripWindow>().isEmpty());
    QVERIFY(views<UnifiedLinePlot>().isEmpty());
    // Delivers what the load had still queued, which must not bring up a sub-window any more.
    QCoreApplication::processEvents();
    QVERIFY(host.area.subWindowList().isEmpty());
}

// Needs a full QApplication for the widgets, unlike the tests that get by with QTEST_GUILESS_MAIN.
QTEST_MAIN(TestJobHistoryWindow)
#include "tst_jobhistorywindow.moc"
