/*
 * Drives the ECU job list window as a user would, through its lists, buttons, popup menus and
 * dialogs, and checks what reaches the scripts, the job queue and the job history. Each test opens
 * its own window, but the services behind it are single instances shared by the whole program, so
 * cleanup() has to remove views, windows, scripts and day files after each test. Menus and dialogs
 * block the code that opens them; their answers are therefore set up before the step that triggers
 * them.
 */
#include "jobdb/jobdatabase.h"
#include "jobs/jobmetatypes.h"
#include "jobs/jobqueue.h"
#include "jobservices/jobviews.h"
#include "jobservices/ui/ecujoblistwindow.h"
#include "jobservices/ui/jobargumentdialog.h"
#include "jsscripting/scriptrun.h"
#include "jsscripting/scriptsourcetext.h"
#include "jsscripting/ui/scriptresultwindow.h"
#include "jsscripting/ui/scriptrunnerwindow.h"
#include "jsscripting/ui/scriptservice.h"
#include "shell/appsettings.h"
#include "support/ecujobfixture.h"
#include "support/jobdayfile.h"
#include "support/logcollector.h"
#include "support/modalanswerer.h"
#include "support/sqlitefile.h"
#include "support/tempworkdir.h"
#include "support/testtoolhost.h"
#include "support/toplevelwindows.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace testsupport;

namespace {

// An upper limit for one script run. A wait ends as soon as the signal arrives, so a fast run does
// not cost this time.
constexpr int kRunWaitMs = 30000;

// Hosts the console as the main window would: shown, and gone once closed.
class RecordingToolHost : public TestToolHost
{
public:
    // Notes the window as "id|title" and shows it. No handle is returned, so a caller has to cope
    // with null.
    WindowHandle* addToolWindow(QWidget* widget, const QString& id, const QString& title) override
    {
        hosted << id + "|" + title;
        // Without this attribute close() would only hide the widget, and the console test, which
        // waits for its pointer to become null, would fail.
        widget->setAttribute(Qt::WA_DeleteOnClose);
        widget->show();
        return nullptr;
    }
    // One entry for each window handed over, in order, so its size tells how many were hosted.
    QStringList hosted;
};

// Picks the entry of the next popup menu by its text.
void chooseFromNextMenu(const QString& text)
{
    // Call this right before the menu opens. The timer fires inside the menu's own event loop, at
    // a point where the test itself is blocked. If no popup is open by then, it does nothing.
    QTimer::singleShot(0, [text] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions()) {
            if (action->text() == text) {
                // Return triggers the active entry, so the menu ends the same way as with a choice
                // made from the keyboard.
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        }
        // If no entry has the text, the menu must still be closed, or the test would stay blocked
        // in it.
        menu->close();
    });
}

QStringList texts(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Takes seconds and returns milliseconds since the epoch, the unit of the job times. msAgo(30)
// lies 30000 ms before now.
qint64 msAgo(qint64 seconds)
{
    return QDateTime::currentMSecsSinceEpoch() - seconds * 1000;
}

// Returns the oldest finished run the spy has seen and takes it out, so an empty spy afterwards
// means there was no further run. After a timeout the result is a default ScriptRun, which fails
// the caller's comparisons.
ScriptRun waitForRun(QSignalSpy& spy)
{
    // The run may have ended before this call, and wait() notices only new signals, so the spy's
    // contents are checked first.
    if (spy.isEmpty() && !spy.wait(kRunWaitMs))
        return {};
    // The run is the second argument of the signal.
    return spy.takeFirst().at(1).value<ScriptRun>();
}

} // namespace

// The helpers find widgets by their object names, so renaming one in the window's form means
// changing it here too.
class TestEcuJobListPages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void scriptsListOwnThenSharedAndKeepsTheCurrent();
    void renameFromTheMenu_data();
    void renameFromTheMenu();
    void deleteAsksThenRemoves();
    void runsAScriptAndDropsOneDeletedBehindItsBack();
    void runJobOnceAsksForTheArgument();
    void scriptConsoleIsOneAndTakesTheScript();

    void recentPageFillsWhenShownAndMerges();
    void noHistoryShowsTheDisabledRow();
    void relaunchFindsTheJobsItem_data();
    void relaunchFindsTheJobsItem();
    void doubleClickRelaunches();

private:
    // Without a host the window gets a null pointer; only the console test passes one.
    std::unique_ptr<EcuJobListWindow> makeWindow(ToolHost* host = nullptr);
    void writeScripts();
    QListWidget* scripts(EcuJobListWindow& window)
    {
        return window.findChild<QListWidget*>("scriptsList");
    }
    QTabWidget* tabs(EcuJobListWindow& window) { return window.findChild<QTabWidget*>("tabJobs"); }
    // Finds the tab through the page's object name and not by a fixed number, so the order of the
    // pages can change without touching the callers.
    QString tabText(EcuJobListWindow& window, const char* page)
    {
        QTabWidget* pages = tabs(window);
        return pages->tabText(pages->indexOf(window.findChild<QWidget*>(page)));
    }
    void writeDay(const QString& fileName, const QList<JobDayFile::Job>& jobs);

    std::unique_ptr<TempWorkDir> m_dir;
    // Views made by the factory during the current test. The pointers turn null when a view is
    // deleted elsewhere, while the entry stays, so size() still counts the views created.
    QList<QPointer<QWidget>> m_views;
};

// Sets up what lasts for the whole run: meta types, the fixture files and the factory for job
// views. The temporary folder comes before anything that reads or writes files.
void TestEcuJobListPages::initTestCase()
{
    registerJobMetaTypes();
    registerScriptRunMetaType();
    m_dir = std::make_unique<TempWorkDir>();
    QString error;
    QVERIFY2(ecujobfixture::writeAll(&error), qPrintable(error));
    // The saved name is in lower case, while the tests expect the window to open with MOTOR
    // selected.
    AppSettings::instance()->setValue("windows", "lastPlotEcu", "motor");
    // The factory belongs to the shared instance and serves all the tests. Its labels show
    // "job/virtual name", such as "IDENT/B_VIRT", which is how a test recognises the job that was
    // launched.
    JobViews::instance()->setViewFactories(
        [this](const CJob& job, JobViews::Kind, const JobKey&) {
            auto* view = new QLabel(QString::fromStdString(job.jobName + "/" + job.virtualName));
            m_views << view;
            return view;
        },
        [](QWidget*) {});
    // The tests write, rename and delete scripts, so the service has to point into the temporary
    // folder before the first of them starts.
    QVERIFY(ScriptService::instance()->scriptsRoot().startsWith(m_dir->path()));
}

// Runs after each test function and each data row, and brings the shared instances back to an
// empty state.
void TestEcuJobListPages::cleanup()
{
    // The views go first, because the queue is expected to empty itself once nothing shows its
    // jobs any more. Deleting a pointer that is already null does nothing.
    for (const QPointer<QWidget>& view : std::as_const(m_views))
        delete view.data();
    m_views.clear();
    // The jobs may leave the queue a little later than the views, so this waits for the count to
    // drop.
    QTRY_COMPARE(JobQueue::instance()->count(), 0);
    // Result windows and consoles are top-level windows that can outlive the job list. One left
    // open would spoil the window counts of a later test.
    for (ScriptResultWindow* window : topLevelWindowsOf<ScriptResultWindow>())
        delete window;
    for (ScriptRunnerWindow* console : topLevelWindowsOf<ScriptRunnerWindow>())
        delete console;
    QDir(m_dir->filePath("config/scripts")).removeRecursively();
    // These are the day files of the job history; any that stayed would add rows to the next
    // test's recent jobs.
    for (const QString& name : QDir().entryList({ "*.db" }, QDir::Files))
        QFile::remove(name);
}

std::unique_ptr<EcuJobListWindow> TestEcuJobListPages::makeWindow(ToolHost* host)
{
    return ecujobfixture::openWindow(host);
}

// Two scripts for MOTOR, one shared by all ECUs and one for GETRIEBE. beta is written before
// alpha, so a sorted list cannot come from the order of writing, and only alpha starts with a
// comment.
void TestEcuJobListPages::writeScripts()
{
    m_dir->writeFile("config/scripts/MOTOR/beta.js", "2;\n");
    m_dir->writeFile("config/scripts/MOTOR/alpha.js", "// Reads alpha\n1;\n");
    m_dir->writeFile("config/scripts/_global/shared.js", "1 + 2;\n");
    m_dir->writeFile("config/scripts/GETRIEBE/other.js", "4;\n");
}

// Fills one day file of the job history. It has to be called before the window opens if the first
// scan is to find the jobs.
void TestEcuJobListPages::writeDay(const QString& fileName, const QList<JobDayFile::Job>& jobs)
{
    JobDayFile day(m_dir->filePath(fileName));
    QVERIFY2(day.isOpen(), qPrintable(day.lastError()));
    for (const JobDayFile::Job& job : jobs)
        QVERIFY(day.addJob(job) > 0);
}

// The list shows the ECU's own scripts by name and then the shared ones. A change on disk or of
// the ECU rebuilds it.
void TestEcuJobListPages::scriptsListOwnThenSharedAndKeepsTheCurrent()
{
    writeScripts();
    auto window = makeWindow();
    QVERIFY(window);
    QCOMPARE(window->selectedEcu(), QStringLiteral("MOTOR"));
    QStringList pages;
    for (int i = 0; i < tabs(*window)->count(); ++i)
        pages << tabs(*window)->widget(i)->objectName();
    QCOMPARE(pages, (QStringList{ "tabEcuJobs", "tabCustomJobs", "tabScripts", "tabRecentJobs" }));

    QListWidget* list = scripts(*window);
    QCOMPARE(texts(list), (QStringList{ "alpha", "beta", "shared  (all ECUs)" }));
    // The number counts the ECU's own scripts: the list has three rows, but the shared one is left
    // out.
    QCOMPARE(tabText(*window, "tabScripts"), QStringLiteral("Scripts (2)"));
    // A comment at the top of the script becomes the first line of the tool tip. beta has none, so
    // its tip is the path alone.
    QCOMPARE(list->item(0)->toolTip(), QStringLiteral("Reads alpha\nMOTOR/alpha.js"));
    QCOMPARE(list->item(1)->toolTip(), QStringLiteral("MOTOR/beta.js"));
    // The item keeps the script's id in UserRole and whether it is shared in the role after it;
    // the visible text cannot serve as an id because of its suffix.
    QCOMPARE(list->item(2)->data(Qt::UserRole).toString(), QStringLiteral("_global/shared.js"));
    QVERIFY(list->item(2)->data(Qt::UserRole + 1).toBool());
    // Shared scripts are greyed to set them apart, not because they are disabled: another test
    // runs one from this list.
    QCOMPARE(list->item(2)->foreground().color(),
             window->palette().color(QPalette::Disabled, QPalette::Text));
    // No brush means that an own script has no colour of its own and follows the palette.
    QVERIFY(list->item(0)->foreground().style() == Qt::NoBrush);

    // beta is current in row 1. The new aaa pushes it down to row 2, so it stays current only if
    // the selection is restored by id and not by row number.
    list->setCurrentRow(1);
    m_dir->writeFile("config/scripts/MOTOR/aaa.js", "0;\n");
    ScriptService::instance()->notifyScriptsChanged();
    QCOMPARE(texts(list), (QStringList{ "aaa", "alpha", "beta", "shared  (all ECUs)" }));
    QCOMPARE(list->currentItem()->data(Qt::UserRole).toString(), QStringLiteral("MOTOR/beta.js"));

    window->selectEcu("GETRIEBE");
    QCOMPARE(texts(list), (QStringList{ "other", "shared  (all ECUs)" }));
    QCOMPARE(tabText(*window, "tabScripts"), QStringLiteral("Scripts (1)"));
}

// The shown column is the whole list after the rename, so a row also proves that no other script
// was changed.
void TestEcuJobListPages::renameFromTheMenu_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QStringList>("shown");
    const QStringList unchanged{ "alpha", "beta", "shared  (all ECUs)" };
    QTest::newRow("new name") << "gamma"
                              << "" << QStringList{ "alpha", "gamma", "shared  (all ECUs)" };
    QTest::newRow("same name") << "beta"
                               << "" << unchanged;
    // Blanks count as giving up and end without a message.
    QTest::newRow("blanks") << "   "
                            << "" << unchanged;
    QTest::newRow("taken") << "alpha"
                           << "A script named 'alpha' already exists." << unchanged;
    // Path parts never leave the script's folder.
    QTest::newRow("parent folder") << "../x"
                                   << "" << QStringList{ "alpha", "x", "shared  (all ECUs)" };
    // Unlike blanks, two dots are real input, but no name remains once the path parts are gone, so
    // the user is told.
    QTest::newRow("only dots") << ".."
                               << "The script needs a name." << unchanged;
}

// Opens the menu on beta, types the row's text into the name dialog and checks the list, the
// messages and the files on disk.
void TestEcuJobListPages::renameFromTheMenu()
{
    QFETCH(QString, typed);
    QFETCH(QString, warning);
    QFETCH(QStringList, shown);
    writeScripts();
    auto window = makeWindow();
    QVERIFY(window);
    QListWidget* list = scripts(*window);
    QCOMPARE(list->item(1)->text(), QStringLiteral("beta"));
    // The files directly in config are noted now and compared at the end, to show that no name
    // leads out of the scripts folder.
    const QStringList outsideBefore = QDir(m_dir->filePath("config")).entryList(QDir::Files);

    QString offered;
    // Handles the name dialog while the test is blocked in it. Message boxes need no code here, as
    // the answerer records them in boxes().
    ModalAnswerer answerer([&](QWidget* modal) {
        if (auto* input = qobject_cast<QInputDialog*>(modal)) {
            offered = input->textValue();
            input->setTextValue(typed);
            input->accept();
        }
    });
    QSignalSpy changed(ScriptService::instance(), &ScriptService::scriptsChanged);
    chooseFromNextMenu("Rename...");
    // The position is in the coordinates of the list's viewport, as itemAt() needs it. The call
    // returns after menu and dialogs are closed, so the results can be checked directly below.
    emit list->customContextMenuRequested(list->visualItemRect(list->item(1)).center());

    QCOMPARE(offered, QStringLiteral("beta"));
    if (warning.isEmpty()) {
        QVERIFY2(answerer.boxes().isEmpty(), qPrintable(answerer.summary()));
    } else {
        QCOMPARE(answerer.boxes().size(), 1);
        QCOMPARE(answerer.boxes().first().title, QStringLiteral("Rename script"));
        QCOMPARE(answerer.boxes().first().text, warning);
    }
    QCOMPARE(texts(list), shown);
    // Blank input and the unchanged name cause no signal. Every other row expects exactly one,
    // including the refused names "alpha" and "..", after which the list is still the same.
    QCOMPARE(changed.size(), typed.trimmed().isEmpty() || typed == "beta" ? 0 : 1);
    QCOMPARE(QDir(m_dir->filePath("config")).entryList(QDir::Files), outsideBefore);
    // Seen from the MOTOR folder, "../x" would land in config/scripts, and one level higher in
    // config; neither file may exist.
    QVERIFY(!QFile::exists(m_dir->filePath("config/scripts/x.js")));
    QVERIFY(!QFile::exists(m_dir->filePath("config/x.js")));
}

// Asks twice: the answerer's default reply leaves the file alone, and only Yes removes it.
void TestEcuJobListPages::deleteAsksThenRemoves()
{
    writeScripts();
    auto window = makeWindow();
    QVERIFY(window);
    QListWidget* list = scripts(*window);
    const QString beta = m_dir->filePath("config/scripts/MOTOR/beta.js");

    ModalAnswerer answerer;
    chooseFromNextMenu("Delete");
    emit list->customContextMenuRequested(list->visualItemRect(list->item(1)).center());
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes().first().title, QStringLiteral("Delete script"));
    QCOMPARE(answerer.boxes().first().text, QStringLiteral("Delete the script MOTOR/beta.js?"));
    QVERIFY(QFile::exists(beta));

    answerer.setAnswer(QMessageBox::Yes);
    chooseFromNextMenu("Delete");
    emit list->customContextMenuRequested(list->visualItemRect(list->item(1)).center());
    QVERIFY(!QFile::exists(beta));
    QCOMPARE(texts(list), (QStringList{ "alpha", "shared  (all ECUs)" }));

    // A click on empty space offers nothing.
    const QPoint below = list->visualItemRect(list->item(1)).bottomLeft() + QPoint(5, 8);
    // Makes sure the point really lies below the last row, or the next step would test a click on
    // an item.
    QVERIFY(!list->itemAt(below));
    // The answer is still Yes, so a menu that did open here would delete a script and change the
    // list compared below.
    chooseFromNextMenu("Delete");
    emit list->customContextMenuRequested(below);
    QCOMPARE(texts(list), (QStringList{ "alpha", "shared  (all ECUs)" }));
}

// Covers a good run first and then a script whose file vanished while the list still showed it.
void TestEcuJobListPages::runsAScriptAndDropsOneDeletedBehindItsBack()
{
    writeScripts();
    auto window = makeWindow();
    QVERIFY(window);
    QListWidget* list = scripts(*window);
    // Connected before the click, so even a very short run cannot finish unseen.
    QSignalSpy finished(ScriptService::instance(), &ScriptService::runFinished);
    LogCollector log;

    // The shared script runs for the selected ECU.
    list->setCurrentRow(2);
    window->findChild<QPushButton*>("btnRunScript")->click();
    const ScriptRun run = waitForRun(finished);
    QCOMPARE(run.scriptId, QStringLiteral("_global/shared.js"));
    QCOMPARE(run.ecu, QStringLiteral("MOTOR"));
    // shared.js consists of "1 + 2;", and the value of that expression is the result of the run,
    // written as JSON.
    QCOMPARE(run.resultJson, QStringLiteral("3"));
    QVERIFY(log.contains("Scripts tab: run _global/shared.js on MOTOR", log4cplus::INFO_LOG_LEVEL,
                         "ecujoblist"));

    // The file is removed without telling the service, so the row for beta is still in the list
    // and can be started.
    QVERIFY(QFile::remove(m_dir->filePath("config/scripts/MOTOR/beta.js")));
    // The first run has left its result window open, so the count is compared with this number and
    // not with zero.
    const int windowsBefore = int(topLevelWindowsOf<ScriptResultWindow>().size());
    ModalAnswerer answerer;
    window->runScriptItem(list->item(1));
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes().first().title, QStringLiteral("Run script"));
    QCOMPARE(answerer.boxes().first().text,
             QStringLiteral("Cannot load the script MOTOR/beta.js."));
    // The failed start also refreshes the list, so the dead entry is gone.
    QCOMPARE(texts(list), (QStringList{ "alpha", "shared  (all ECUs)" }));
    QCOMPARE(int(topLevelWindowsOf<ScriptResultWindow>().size()), windowsBefore);
}

// Goes through three clicks: no ECU job selected, the argument dialog cancelled, and an argument
// entered.
void TestEcuJobListPages::runJobOnceAsksForTheArgument()
{
    auto window = makeWindow();
    QVERIFY(window);
    auto* jobs = window->findChild<QListWidget*>("listJobs");
    auto* custom = window->findChild<QListWidget*>("listCustomJobs");
    QPushButton* once = window->findChild<QPushButton*>("btnRunJobOnce");
    QSignalSpy finished(ScriptService::instance(), &ScriptService::runFinished);
    LogCollector log;

    QString argument;
    QString title;
    // The argument variable steers the dialog: while it is null the dialog is cancelled, later its
    // text is entered and accepted. The title is noted in both cases, which proves that the dialog
    // appeared.
    ModalAnswerer answerer([&](QWidget* modal) {
        auto* dialog = qobject_cast<JobArgumentDialog*>(modal);
        if (!dialog)
            return;
        title = dialog->windowTitle();
        if (argument.isNull()) {
            dialog->reject();
            return;
        }
        dialog->findChild<QPlainTextEdit*>("textEdit")->setPlainText(argument);
        dialog->accept();
    });

    // A selected custom job is not enough; the button works on the list of ECU jobs, which has no
    // current item yet.
    custom->setCurrentRow(0);
    QVERIFY(!jobs->currentItem());
    once->click();
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes().first().title, QStringLiteral("Run job once"));
    QCOMPARE(answerer.boxes().first().text,
             QStringLiteral("Select a job in the \"ECU jobs\" tab first."));
    // Still empty, so the message came instead of the argument dialog and not after it.
    QVERIFY(title.isEmpty());

    jobs->setCurrentRow(0);
    once->click();
    QCOMPARE(title, QStringLiteral("Arguments for STATUS_LESEN"));
    // Cancelling starts nothing and adds no message box; the count below stays at the one from the
    // first click.
    QVERIFY(!log.contains("Run job once: ", log4cplus::INFO_LOG_LEVEL, "ecujoblist"));
    QCOMPARE(answerer.boxes().size(), 1);

    // The blanks around the text have to be trimmed, so the job receives "1;2".
    argument = "  1;2 ";
    once->click();
    QVERIFY(log.contains("Run job once: MOTOR STATUS_LESEN arg='1;2'", log4cplus::INFO_LOG_LEVEL,
                         "ecujoblist"));
    // Checked before waiting for the run: the result window opens with the start and not with the
    // result.
    const QList<ScriptResultWindow*> shown = topLevelWindowsOf<ScriptResultWindow>();
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown.first()->isVisible());
    const ScriptRun run = waitForRun(finished);
    QCOMPARE(run.scriptName, QStringLiteral("STATUS_LESEN 1;2"));
    QCOMPARE(run.kind, QStringLiteral("job"));
    QCOMPARE(run.ecu, QStringLiteral("MOTOR"));
    // The run has no script file behind it, so its id is empty and its kind is "job".
    QVERIFY(run.scriptId.isEmpty());
    // The job is run through a generated script, which must equal what buildJobScriptSource()
    // returns for the trimmed argument.
    QCOMPARE(run.source, buildJobScriptSource({ QString(), "MOTOR", "STATUS_LESEN", "1;2" }));
    // waitForRun() took one run out, so an empty spy means that the three clicks started just one.
    QVERIFY(finished.isEmpty());
}

// There is at most one console: later requests reuse it, and a new one is made only after it was
// closed.
void TestEcuJobListPages::scriptConsoleIsOneAndTakesTheScript()
{
    writeScripts();
    // Declared before the window, so the host still exists when the window is destroyed.
    RecordingToolHost host;
    auto window = makeWindow(&host);
    QVERIFY(window);
    QPushButton* button = window->findChild<QPushButton*>("btnScriptConsole");
    button->click();
    button->click();
    QCOMPARE(host.hosted, (QStringList{ "tool.scripts|Scripting console" }));
    QList<ScriptRunnerWindow*> consoles = topLevelWindowsOf<ScriptRunnerWindow>();
    QCOMPARE(consoles.size(), 1);
    // Becomes null when the console is deleted, which a plain pointer could not show.
    QPointer<ScriptRunnerWindow> first = consoles.first();

    QListWidget* list = scripts(*window);
    chooseFromNextMenu("Edit in script console");
    emit list->customContextMenuRequested(list->visualItemRect(list->item(0)).center());
    // The script went into the console that was already open, so the host was not asked again.
    QCOMPARE(host.hosted.size(), 1);
    QCOMPARE(first->findChild<QPlainTextEdit*>("plainTextEdit")->toPlainText(),
             QStringLiteral("// Reads alpha\n1;\n"));

    QVERIFY(first->close());
    // Deletion on close happens through the event loop, so the pointer may turn null a moment
    // later.
    QTRY_VERIFY(!first);
    button->click();
    QCOMPARE(host.hosted.size(), 2);
    QCOMPARE(topLevelWindowsOf<ScriptRunnerWindow>().size(), 1);
}

// Jobs come from two day files: an old one with one job and today's with two. The title shows
// their number at once, while the table is filled only when the page is shown.
void TestEcuJobListPages::recentPageFillsWhenShownAndMerges()
{
    const QString today = jobDatabaseFileName(QDate::currentDate());
    writeDay("2020_01_05.db", { { "GETRIEBE", "IDENT", msAgo(40 * 86400), 0, "", "", 0 } });
    // IDENT has no end time. The other job started 600 s ago and ran for 75000 ms; the two clock
    // readings may differ by a few milliseconds, which does not change "1m 15s".
    writeDay(
        today,
        { { "MOTOR", "IDENT", msAgo(30), 0, "", "", 0 },
          { "MOTOR", "STATUS_LESEN", msAgo(600), msAgo(600) + 75000, "A_VIRT", "Custom A", 0 } });
    LogCollector log;
    auto window = makeWindow();
    QVERIFY(window);
    QTRY_COMPARE(tabText(*window, "tabRecentJobs"), QStringLiteral("Recent (3)"));
    auto* table = window->findChild<QTableWidget*>("tableRecentJobs");
    QCOMPARE(table->rowCount(), 0);
    QVERIFY(log.contains("recent jobs: 3 after merge", log4cplus::INFO_LOG_LEVEL, "ecujoblist"));

    // A job of today arrives after the first scan; the page shows it with the older rows.
    {
        // Inserted plainly: setting the file up again would recover its open jobs.
        SqliteFile day(m_dir->filePath(today));
        // The same job as "Custom A" but without a virtual name, so it has to appear as a row of
        // its own. The end time 0 means that there is no duration to show.
        QVERIFY2(day.exec(QString("INSERT INTO jobs (prgName, name, displayname, startTime, "
                                  "endTime, runningTime, virtualName) VALUES ('MOTOR', "
                                  "'STATUS_LESEN', '', %1, 0, 0, '')")
                              .arg(msAgo(5))),
                 qPrintable(day.lastError()));
    }
    // Drops the messages of the first scan, so what is found below belongs to the second one.
    log.clear();
    tabs(*window)->setCurrentWidget(window->findChild<QWidget*>("tabRecentJobs"));
    // The rows already known are shown at once; the fourth is added when the new scan has
    // finished.
    QCOMPARE(table->rowCount(), 3);
    QTRY_VERIFY(
        log.contains("recent jobs: 4 after merge", log4cplus::INFO_LOG_LEVEL, "ecujoblist"));
    // The second scan reads just one file and finds 3 distinct jobs. The GETRIEBE job is kept from
    // the first scan, which gives 3 + 1 = 4 after merging.
    QVERIFY(log.contains("recent jobs: 3 distinct from 1 database(s)", log4cplus::INFO_LOG_LEVEL,
                         "recentjobs"));
    QCOMPARE(table->rowCount(), 4);
    QCOMPARE(tabText(*window, "tabRecentJobs"), QStringLiteral("Recent (4)"));

    const auto cells = [table](int row) {
        QStringList out;
        for (int column = 0; column < table->columnCount(); ++column)
            out << table->item(row, column)->text();
        return out;
    };
    // The newest start comes first: 5 s, 30 s, 600 s and 40 days ago. Starts within the last
    // minute read "just now", and a missing end time gives "-".
    QCOMPARE(cells(0), (QStringList{ "STATUS_LESEN", "MOTOR", "just now", "-" }));
    QCOMPARE(cells(1), (QStringList{ "IDENT", "MOTOR", "just now", "-" }));
    QCOMPARE(cells(2), (QStringList{ "Custom A", "MOTOR", "10 min ago", "1m 15s" }));
    QCOMPARE(cells(3).at(0), QStringLiteral("IDENT"));
    QCOMPARE(cells(3).at(1), QStringLiteral("GETRIEBE"));
    // The cell carries the position of its job, also in a column other than the first, so a click
    // on this cell can be traced back to the job.
    QCOMPARE(table->item(3, 1)->data(Qt::UserRole).toInt(), 3);
    QCOMPARE(table->item(2, 3)->textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));
    // Only the day is compared, so the time that passes during the test does not matter unless
    // midnight falls in between.
    const QString started
        = QDateTime::fromMSecsSinceEpoch(msAgo(600) / 1000 * 1000).toString("yyyy-MM-dd");
    const QString tip = table->item(2, 0)->toolTip();
    QVERIFY2(
        tip.startsWith("Custom A\nECU: MOTOR\nJob: STATUS_LESEN (A_VIRT)\nLast run: " + started),
        qPrintable(tip));
    QVERIFY2(tip.endsWith("\nFrom: " + today), qPrintable(tip));
    QCOMPARE(table->item(0, 2)->toolTip(), table->item(0, 0)->toolTip());
}

// cleanup() removes the day files, so this window finds no history. The page then shows one row of
// text in place of an empty table.
void TestEcuJobListPages::noHistoryShowsTheDisabledRow()
{
    auto window = makeWindow();
    QVERIFY(window);
    QTRY_COMPARE(tabText(*window, "tabRecentJobs"), QStringLiteral("Recent (0)"));
    tabs(*window)->setCurrentWidget(window->findChild<QWidget*>("tabRecentJobs"));
    auto* table = window->findChild<QTableWidget*>("tableRecentJobs");
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->columnSpan(0, 0), 4);
    QCOMPARE(table->item(0, 0)->text(),
             QStringLiteral("No job history found. (Is database logging enabled?)"));
    // Without flags the row can be neither selected nor activated, so it cannot be mistaken for a
    // job.
    QCOMPARE(table->item(0, 0)->flags(), Qt::NoItemFlags);
    QCOMPARE(table->horizontalHeaderItem(3)->text(), QStringLiteral("Took"));
}

// The last three columns describe the outcome: the label of the view that opens, the page that
// ends up in front, and the warning in the log.
void TestEcuJobListPages::relaunchFindsTheJobsItem_data()
{
    QTest::addColumn<QString>("ecu");
    QTest::addColumn<QString>("job");
    QTest::addColumn<QString>("virtualName");
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("view"); // empty: nothing runs
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("warning");
    // The history has the job in lower case and still finds it; virtual and display name then pick
    // the custom job among those that call IDENT.
    QTest::newRow("virtual and display name") << "MOTOR"
                                              << "ident"
                                              << "B_VIRT"
                                              << "Custom B"
                                              << "IDENT/B_VIRT"
                                              << "tabCustomJobs"
                                              << "";
    // The virtual name still fits, but the display name does not, so nothing is launched rather
    // than a job that only resembles the old one.
    QTest::newRow("display name no longer offered")
        << "MOTOR"
        << "IDENT"
        << "B_VIRT"
        << "Renamed"
        << ""
        << ""
        << "recent job no longer present in this ECU: IDENT";
    // STATUS_LESEN exists as an ECU job and under "Custom A". With no names to decide, the custom
    // page is searched first, so A_VIRT is launched.
    QTest::newRow("no virtual name: custom jobs first") << "motor"
                                                        << "STATUS_LESEN"
                                                        << ""
                                                        << ""
                                                        << "STATUS_LESEN/A_VIRT"
                                                        << "tabCustomJobs"
                                                        << "";
    QTest::newRow("an ECU job") << "GETRIEBE"
                                << "IDENT"
                                << ""
                                << ""
                                << "IDENT/"
                                << "tabEcuJobs"
                                << "";
    QTest::newRow("unknown ECU") << "KLIMA"
                                 << "IDENT"
                                 << ""
                                 << ""
                                 << ""
                                 << ""
                                 << "recent job names an ECU not in the list: KLIMA";
    // Read as a path, this could lead back to the MOTOR file. It is compared with the names in the
    // list instead, so it is refused.
    QTest::newRow("ECU name with a path")
        << "../ecu/motor"
        << "IDENT"
        << ""
        << ""
        << ""
        << ""
        << "recent job names an ECU not in the list: ../ecu/motor";
}

// Hands a history row directly to the window, without the table, and checks the launched view, the
// queue, the page and the log.
void TestEcuJobListPages::relaunchFindsTheJobsItem()
{
    QFETCH(QString, ecu);
    QFETCH(QString, job);
    QFETCH(QString, virtualName);
    QFETCH(QString, displayName);
    QFETCH(QString, view);
    QFETCH(QString, page);
    QFETCH(QString, warning);
    auto window = makeWindow();
    QVERIFY(window);
    // Starts on another ECU, so that for the MOTOR rows the switch made by the relaunch can be
    // seen.
    window->selectEcu("GETRIEBE");
    JobData row;
    row.prgName = ecu;
    row.name = job;
    row.virtualName = virtualName;
    row.displayName = displayName;
    LogCollector log;
    window->relaunchRecentJob(row);

    QStringList views;
    for (const QPointer<QWidget>& shown : std::as_const(m_views))
        views << qobject_cast<QLabel*>(shown.data())->text();
    QCOMPARE(views, view.isEmpty() ? QStringList() : QStringList{ view });
    QCOMPARE(JobQueue::instance()->count(), view.isEmpty() ? 0 : 1);
    if (!page.isEmpty())
        QCOMPARE(tabs(*window)->currentWidget()->objectName(), page);
    if (warning.isEmpty())
        QVERIFY2(!log.contains("", log4cplus::WARN_LOG_LEVEL, "ecujoblist"),
                 qPrintable(log.messages(log4cplus::WARN_LOG_LEVEL).join("\n")));
    else
        QVERIFY(log.contains(warning, log4cplus::WARN_LOG_LEVEL, "ecujoblist"));
    // The ECU is switched even when its job turns out to be missing, as in the "Renamed" row. For
    // an ECU that is not listed, the selection is not checked.
    if (!warning.contains("ECU not in the list") && !ecu.isEmpty())
        QCOMPARE(window->selectedEcu(), ecu.toUpper());
}

// Covers the way from the table to the relaunch, with a job from yesterday's file and a different
// ECU selected at the start.
void TestEcuJobListPages::doubleClickRelaunches()
{
    writeDay(jobDatabaseFileName(QDate::currentDate().addDays(-1)),
             { { "MOTOR", "IDENT", msAgo(86400), 0, "", "", 0 } });
    auto window = makeWindow();
    QVERIFY(window);
    window->selectEcu("GETRIEBE");
    QTRY_COMPARE(tabText(*window, "tabRecentJobs"), QStringLiteral("Recent (1)"));
    tabs(*window)->setCurrentWidget(window->findChild<QWidget*>("tabRecentJobs"));
    auto* table = window->findChild<QTableWidget*>("tableRecentJobs");
    // Column 2 holds the time, which shows that a double click works away from the job name too.
    // The rectangle is in viewport coordinates, so the mouse events go to the viewport and not to
    // the table.
    const QPoint at = table->visualItemRect(table->item(0, 2)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(window->selectedEcu(), QStringLiteral("MOTOR"));
    // One view and one queued job for the whole click sequence: the single click launches nothing
    // and the double click launches once.
    QCOMPARE(m_views.size(), 1);
    QCOMPARE(JobQueue::instance()->count(), 1);
}

// The tests need a QApplication for their windows, menus and dialogs, and the main function
// generated here creates it.
QTEST_MAIN(TestEcuJobListPages)
#include "tst_ecujoblistpages.moc"
