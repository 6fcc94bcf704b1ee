/*
 * Starts real runs through ScriptService and checks which result window shows a run, what it
 * shows, and what is stored or saved as a script. The tests share one service and one working
 * folder, both set up in initTestCase, so they use different script ids and run names to stay
 * apart. A test usually attaches a QSignalSpy to runFinished, starts a run, and waits for the id
 * it got back. Windows are looked up by key: the script id, "unsaved:" plus the run's name, or
 * "run:" plus a stored run's id.
 */
#include "jsscripting/scriptrunstore.h"
#include "jsscripting/ui/savescriptdialog.h"
#include "jsscripting/ui/scriptresultwindow.h"
#include "jsscripting/ui/scriptservice.h"
#include "support/modalanswerer.h"
#include "support/tempworkdir.h"
#include "support/toplevelwindows.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <memory>

using testsupport::ModalAnswerer;
using testsupport::TempWorkDir;

namespace {

// Upper limit for a run to be announced; the waits return as soon as it is.
constexpr int kRunWaitMs = 30000;

// A job reply as a script of a job returns it; the call names its ECU.
const QString kJobScript = QStringLiteral(
    R"(({ok: true, result: {jobName: "STATUS_LESEN", ecu: "DME", params: "1;2", )"
    R"(sets: [{setNumber: 1, results: [{name: "UBATT", value: "12.5", unit: "V"}]}]}}))");

// Gives null unless a child has both this object name and type T, so the names here must match
// those set in the windows.
template<typename T> T* part(QWidget* window, const char* name)
{
    return window->findChild<T*>(QLatin1String(name));
}

QString banner(QWidget* window)
{
    return part<QLabel>(window, "lblStatus")->text();
}

// The text includes the heading: a script returning 1 reads "--- returned ---" and then "1" on the
// next line.
QString resultText(QWidget* window)
{
    return part<QPlainTextEdit>(window, "txtResult")->toPlainText();
}

// Windows of earlier tests may still be open, so callers compare the count before and after a step
// instead of expecting a fixed number.
QList<ScriptResultWindow*> resultWindows()
{
    return testsupport::topLevelWindowsOf<ScriptResultWindow>();
}

} // namespace

class TestScriptService : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void aSavedScriptStartedTwiceSharesOneWindowAndShowsBothRunsInTurn();
    void unsavedRunsShareAWindowPerName();
    void aWindowClosedBeforeItsRunEndsMissesItButTheRunIsKept();
    void runAgainRunsTheScriptsCurrentTextOrElseTheStoredOne();
    void aStoredRunOpensOnceAndRunsAgainInItsScriptsWindow();
    void savesAJobRunAsAScriptAndSaysWhereItWent();
    void aRunWithoutANameOffersAnEmptyNameAndACancelSavesNothing();
    void anEmptyScriptRunsButOneThatCannotBeReadOpensNothing();
    void aResultWindowOpensOverTheMainWindow();

private:
    ScriptRun waitForRun(QSignalSpy& spy, qint64 runId);
    // The id is the path below the scripts folder: "DME/count.js" lands in
    // config/scripts/DME/count.js. Writing the same id again replaces the text, which is how tests
    // edit a script between runs.
    QString writeScript(const QString& id, const QByteArray& text)
    {
        return m_work->writeFile("config/scripts/" + id, text);
    }

    std::unique_ptr<TempWorkDir> m_work;
    // Not owned; null until initTestCase has fetched the shared instance.
    ScriptService* m_service = nullptr;
};

void TestScriptService::initTestCase()
{
    // Keeps Qt's standard dialogs as widgets, which a test can find and click.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    m_work = std::make_unique<TempWorkDir>();
    QVERIFY(m_work->isValid());
    // The working folder must exist by now, because the service's scripts root is expected inside
    // it.
    m_service = ScriptService::instance();
    QCOMPARE(ScriptService::instance(), m_service);
    QCOMPARE(m_service->scriptsRoot(), QDir(m_work->path()).filePath("config/scripts"));
    QVERIFY(m_service->store());
    QVERIFY(m_service->runner());
}

// Looks through the signals already caught before waiting, so a run that ended earlier is found
// too, and signals of other runs are passed over. Argument 0 of runFinished is the run id,
// argument 1 the ScriptRun. On timeout it returns a default ScriptRun, so callers must check a
// field that a real run would fill.
ScriptRun TestScriptService::waitForRun(QSignalSpy& spy, qint64 runId)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kRunWaitMs) {
        for (const QList<QVariant>& arguments : std::as_const(spy)) {
            if (arguments.at(0).toLongLong() == runId)
                return arguments.at(1).value<ScriptRun>();
        }
        // Returns early when another signal arrives; the loop then scans the list again and checks
        // the total time.
        spy.wait(100);
    }
    return {};
}

void TestScriptService::aSavedScriptStartedTwiceSharesOneWindowAndShowsBothRunsInTurn()
{
    const QString id = QStringLiteral("DME/count.js");
    // Counts in a global variable: the first run finds none and returns 0 + 1 = 1, the second
    // finds 1 and returns 2. The expected 2 therefore needs both runs to share one global scope.
    writeScript(id,
                "var countRuns = (typeof countRuns === 'number' ? countRuns : 0) + 1; "
                "countRuns;");
    // What the window shows at each announcement.
    // The context ends the connection with the test, even one that fails early.
    QStringList shown;
    QObject context;
    connect(m_service, &ScriptService::runFinished, &context,
            [&] { shown << resultText(m_service->resultWindowFor(id)); });
    QSignalSpy finished(m_service, &ScriptService::runFinished);

    const qint64 first = m_service->runSavedScript(id, QString(), {});
    ScriptResultWindow* window = m_service->resultWindowFor(id);
    QCOMPARE(banner(window), QStringLiteral("Running..."));
    // Started before the test goes back to the event loop, so the first run has not been announced
    // yet and the shared window moves from "Running..." to "Queued...".
    const qint64 second = m_service->runSavedScript(id, QString(), {});
    QVERIFY(first > 0 && second > first);
    QCOMPARE(m_service->resultWindowFor(id), window);
    QVERIFY(window->isVisible());
    QCOMPARE(banner(window), QStringLiteral("Queued..."));
    // No ECU was passed, so it comes from the folder: "DME/count.js" gives the name "count" and
    // the ECU "DME".
    QCOMPARE(part<QLabel>(window, "lblSummary")->text(), QStringLiteral("count  |  ECU DME"));

    QCOMPARE(waitForRun(finished, second).resultJson, QStringLiteral("2"));
    // The window must already hold a run's result when runFinished is emitted, and the second
    // result replaces the first instead of being appended.
    QCOMPARE(shown, (QStringList{ "--- returned ---\n1", "--- returned ---\n2" }));
    QCOMPARE(banner(window), QStringLiteral("OK"));
}

void TestScriptService::unsavedRunsShareAWindowPerName()
{
    QSignalSpy finished(m_service, &ScriptService::runFinished);
    const qint64 first = m_service->runScript("Console script", "'one'", "", "", "", {});
    // Without a script id the run's name makes the key, so two different texts under one name meet
    // in the same window.
    ScriptResultWindow* console = m_service->resultWindowFor("unsaved:Console script");
    const qint64 second = m_service->runScript("Console script", "'two'", "", "", "", {});
    QCOMPARE(m_service->resultWindowFor("unsaved:Console script"), console);
    const qint64 job = m_service->runScript("STATUS_LESEN 1;2", kJobScript, "", "", "job", {});
    ScriptResultWindow* jobWindow = m_service->resultWindowFor("unsaved:STATUS_LESEN 1;2");
    QVERIFY(jobWindow != console);

    QVERIFY(first > 0 && second > 0);
    // Runs end in the order they were started, so once the job is announced both console runs are
    // done and need no wait of their own.
    const ScriptRun jobRun = waitForRun(finished, job);
    QCOMPARE(jobRun.kind, QStringLiteral("job"));
    QVERIFY(jobRun.scriptId.isEmpty());
    QCOMPARE(resultText(console), QStringLiteral("--- returned ---\ntwo"));
    auto* table = part<QTableWidget>(jobWindow, "tblResult");
    // The job reply holds one set with one result, which makes one row; its name stands in column
    // 1.
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("UBATT"));
}

void TestScriptService::aWindowClosedBeforeItsRunEndsMissesItButTheRunIsKept()
{
    const QString id = QStringLiteral("DME/closed.js");
    writeScript(id, "'closed'");
    QSignalSpy finished(m_service, &ScriptService::runFinished);
    QSignalSpy history(m_service, &ScriptService::historyChanged);

    const qint64 runId = m_service->runSavedScript(id, QString(), {});
    // QPointer turns null when the window is deleted, which the test waits for further down.
    QPointer<ScriptResultWindow> closed = m_service->resultWindowFor(id);
    QVERIFY(closed->close());
    // Started before the closed window is gone: a new window, not the dying one.
    const qint64 nextId = m_service->runSavedScript(id, QString(), {});
    ScriptResultWindow* next = m_service->resultWindowFor(id);
    QVERIFY(next != closed);
    QVERIFY(next->isVisible());

    const ScriptRun run = waitForRun(finished, runId);
    QVERIFY(run.id > 0);
    // Not exactly 1: the second run may have ended during the same wait. The exact count of 2, one
    // per run, is checked after both are in.
    QVERIFY(history.count() >= 1);
    ScriptRun stored;
    QVERIFY(m_service->store()->findRun(run.id, &stored));
    QCOMPARE(stored.resultJson, QStringLiteral("closed"));
    QTRY_VERIFY(closed.isNull());

    QVERIFY(waitForRun(finished, nextId).id > 0);
    QCOMPARE(history.count(), 2);
    QCOMPARE(banner(next), QStringLiteral("OK"));
}

void TestScriptService::runAgainRunsTheScriptsCurrentTextOrElseTheStoredOne()
{
    const QString id = QStringLiteral("DME/again.js");
    writeScript(id, "'v1'");
    QSignalSpy finished(m_service, &ScriptService::runFinished);
    // An ECU passed in wins over the script's folder, so this run belongs to MOTOR although the
    // file lies under DME.
    const qint64 firstId = m_service->runSavedScript(id, "MOTOR", {});
    ScriptResultWindow* window = m_service->resultWindowFor(id);
    QCOMPARE(waitForRun(finished, firstId).ecu, QStringLiteral("MOTOR"));

    writeScript(id, "'v2'");
    // The button hands back no run id to wait for, so the spy is emptied and the next signal must
    // be the new run.
    finished.clear();
    QTest::mouseClick(part<QPushButton>(window, "btnRunAgain"), Qt::LeftButton);
    QCOMPARE(m_service->resultWindowFor(id), window);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kRunWaitMs);
    ScriptRun edited = finished.at(0).at(1).value<ScriptRun>();
    QCOMPARE(edited.source, QStringLiteral("'v2'"));
    QCOMPARE(edited.ecu, QStringLiteral("MOTOR")); // the run's ECU before the script's own

    // With the file gone, the text can only come from the run shown in the window. That is the
    // edited run, hence 'v2' and not 'v1'.
    QVERIFY(QFile::remove(m_work->filePath("config/scripts/" + id)));
    finished.clear();
    QTest::mouseClick(part<QPushButton>(window, "btnRunAgain"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kRunWaitMs);
    const ScriptRun fallback = finished.at(0).at(1).value<ScriptRun>();
    QCOMPARE(fallback.scriptId, id);
    QCOMPARE(fallback.source, QStringLiteral("'v2'"));
    QCOMPARE(fallback.resultJson, QStringLiteral("v2"));
    QCOMPARE(m_service->resultWindowFor(id), window);
}

void TestScriptService::aStoredRunOpensOnceAndRunsAgainInItsScriptsWindow()
{
    const QString id = QStringLiteral("_global/stored.js");
    writeScript(id, "'stored'");
    QSignalSpy finished(m_service, &ScriptService::runFinished);
    const ScriptRun run = waitForRun(finished, m_service->runSavedScript(id, QString(), {}));
    QVERIFY(run.id > 0);
    ScriptResultWindow* scriptWindow = m_service->resultWindowFor(id);

    // Opens under its own "run:" key, apart from the script's live window, so that later runs of
    // the script do not overwrite what the stored run shows.
    m_service->openStoredRun(run.id);
    const QString key = "run:" + QString::number(run.id);
    ScriptResultWindow* historyWindow = m_service->resultWindowFor(key);
    QVERIFY(historyWindow != scriptWindow);
    QVERIFY(historyWindow->isVisible());
    QCOMPARE(resultText(historyWindow), QStringLiteral("--- returned ---\nstored"));
    const int windows = resultWindows().size();
    m_service->openStoredRun(run.id);
    QCOMPARE(m_service->resultWindowFor(key), historyWindow);
    // An id far above those handed out here matches no stored run, and no window may open for it.
    m_service->openStoredRun(run.id + 100000);
    QCOMPARE(resultWindows().size(), windows);

    writeScript(id, "'newer'");
    finished.clear();
    // The new run goes to the script's own window with the file's current text, while the history
    // window keeps the old result and its "OK".
    QTest::mouseClick(part<QPushButton>(historyWindow, "btnRunAgain"), Qt::LeftButton);
    QCOMPARE(banner(scriptWindow), QStringLiteral("Running..."));
    QCOMPARE(banner(historyWindow), QStringLiteral("OK"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kRunWaitMs);
    QCOMPARE(resultText(scriptWindow), QStringLiteral("--- returned ---\nnewer"));
    QCOMPARE(resultText(historyWindow), QStringLiteral("--- returned ---\nstored"));
}

void TestScriptService::savesAJobRunAsAScriptAndSaysWhereItWent()
{
    QSignalSpy finished(m_service, &ScriptService::runFinished);
    QSignalSpy scripts(m_service, &ScriptService::scriptsChanged);
    const qint64 runId = m_service->runScript("STATUS", kJobScript, "", "", "job", {});
    // The run itself has no ECU, so the "DME" offered in the dialog below must come from the job
    // reply, as do the job name and arguments.
    QVERIFY(waitForRun(finished, runId).ecu.isEmpty());
    ScriptResultWindow* window = m_service->resultWindowFor("unsaved:STATUS");

    QString shownEcu;
    QString shownJob;
    QString shownArguments;
    // Must be in place before the click on the save button: the modal dialog keeps that click from
    // returning until something inside its event loop answers it.
    ModalAnswerer answerer([&](QWidget* modal) {
        auto* dialog = qobject_cast<SaveScriptDialog*>(modal);
        if (!dialog)
            return;
        // Stays empty if the dialog did not preselect the ECU choice, which makes the comparison
        // with "DME" fail.
        shownEcu = part<QRadioButton>(dialog, "radThisEcu")->isChecked()
            ? part<QLineEdit>(dialog, "edtEcu")->text()
            : QString();
        shownJob = part<QLabel>(dialog, "lblJob")->text();
        shownArguments = part<QLineEdit>(dialog, "edtArguments")->text();
        part<QLineEdit>(dialog, "edtName")->setText("battery");
        QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                          Qt::LeftButton);
    });
    QTest::mouseClick(part<QPushButton>(window, "btnSaveScript"), Qt::LeftButton);
    QVERIFY2(answerer.boxes().isEmpty(), qPrintable(answerer.summary()));
    QCOMPARE(shownEcu, QStringLiteral("DME"));
    QCOMPARE(shownJob, QStringLiteral("STATUS_LESEN"));
    QCOMPARE(shownArguments, QStringLiteral("1;2"));
    QCOMPARE(scripts.count(), 1);
    auto* notice = part<QLabel>(window, "lblNotice");
    QVERIFY(notice->isVisible());
    QCOMPARE(notice->text(),
             QStringLiteral("Saved as DME/battery.js - find it in the Scripts tab"));
    // The typed name "battery" had no suffix; the folder "DME" and ".js" are added on saving.
    QVERIFY(QFile::exists(m_work->filePath("config/scripts/DME/battery.js")));
}

void TestScriptService::aRunWithoutANameOffersAnEmptyNameAndACancelSavesNothing()
{
    // Built by hand and never run: saveRunAsScript works from the fields alone. The bracketed name
    // is a placeholder and must not be offered as a script name.
    ScriptRun run;
    run.scriptName = QStringLiteral("(unsaved script)");
    run.ecu = QStringLiteral("DME");
    run.source = QStringLiteral("1");
    QSignalSpy scripts(m_service, &ScriptService::scriptsChanged);
    // Starts with a visible marker because an empty name is the expected result; with an empty
    // start value the test would also pass if the dialog never opened.
    QString offeredName = QStringLiteral("<not shown>");
    ModalAnswerer answerer([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<SaveScriptDialog*>(modal)) {
            offeredName = part<QLineEdit>(dialog, "edtName")->text();
            dialog->reject();
        }
    });
    QCOMPARE(m_service->saveRunAsScript(run, nullptr), QString());
    QCOMPARE(offeredName, QString());
    QCOMPARE(scripts.count(), 0);

    // Shows that the spy does catch the signal, so the count of 0 after the cancel means
    // something.
    m_service->notifyScriptsChanged();
    QCOMPARE(scripts.count(), 1);
}

void TestScriptService::anEmptyScriptRunsButOneThatCannotBeReadOpensNothing()
{
    writeScript("DME/empty.js", QByteArray());
    QSignalSpy finished(m_service, &ScriptService::runFinished);
    const qint64 runId = m_service->runSavedScript("DME/empty.js", QString(), {});
    QVERIFY(runId > 0);
    QVERIFY(waitForRun(finished, runId).ok);
    QCOMPARE(banner(m_service->resultWindowFor("DME/empty.js")), QStringLiteral("OK"));
    QCOMPARE(resultText(m_service->resultWindowFor("DME/empty.js")), QStringLiteral("(no output)"));

    // A folder under a script's name cannot be read as one.
    QVERIFY(QDir().mkpath(m_work->filePath("config/scripts/DME/folder.js")));
    const int windows = resultWindows().size();
    // 0 stands for "no run started"; started runs have ids above 0. The folder, the missing file
    // and the path leading out of the scripts folder are all answered this way, without a new
    // window.
    QCOMPARE(m_service->runSavedScript("DME/folder.js", QString(), {}), 0);
    QCOMPARE(m_service->runSavedScript("DME/missing.js", QString(), {}), 0);
    QCOMPARE(m_service->runSavedScript("../outside.js", QString(), {}), 0);
    QCOMPARE(resultWindows().size(), windows);
}

void TestScriptService::aResultWindowOpensOverTheMainWindow()
{
    // Left to the window system it used to open in the screen's top left corner.
    QMainWindow main;
    const QRect screen = main.screen()->availableGeometry();
    // Placed off centre on purpose. On a screen 1920 wide, main starts at 384 and is 960 wide, so
    // its centre is at 864 while the screen's is at 960; a window centred on the screen would fail
    // the check below.
    main.setGeometry(QRect(screen.topLeft() + QPoint(screen.width() / 5, screen.height() / 5),
                           screen.size() / 2));
    main.show();
    // The frame geometry compared below is dependable only once the window system has really shown
    // the window.
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    m_service->runScript("Placed", "1", "", "", "", {});
    ScriptResultWindow* window = m_service->resultWindowFor("unsaved:Placed");
    QTRY_VERIFY(window->isVisible());
    // The main window was never passed to the service, which has to find it by itself.
    QCOMPARE(window->parentWidget(), &main);
    // Adds the horizontal and vertical distance; 2 pixels leave room for rounding when odd sizes
    // are halved.
    QVERIFY((window->frameGeometry().center() - main.frameGeometry().center()).manhattanLength()
            <= 2);
    QVERIFY(screen.contains(window->frameGeometry()));
    window->close();
}

QTEST_MAIN(TestScriptService)
#include "tst_scriptservice.moc"
