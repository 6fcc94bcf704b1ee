/*
 * Tests the script console window together with the real script service, run store and runner
 * thread, on one simulated session that all tests share. initTestCase builds that chain once and
 * cleanupTestCase takes it down in reverse. Between tests, init clears the scripts, two settings
 * and the result windows, but not the stored runs, so tests on the history date their runs years
 * ahead to keep them on top. Scripts run on another thread and report through signals: a test
 * attaches its spy first, starts the run, waits, and lets queued events land before it reads the
 * console.
 */
#include "jobs/ediabasapi.h"
#include "jobs/ediabasgateway.h"
#include "jobs/jobmetatypes.h"
#include "jobs/jobqueue.h"
#include "jobs/jobscheduler.h"
#include "jobs/qrunnerthread.h"
#include "jsscripting/scriptconsoletexts.h"
#include "jsscripting/scriptingsettings.h"
#include "jsscripting/scriptrunner.h"
#include "jsscripting/scriptrunstore.h"
#include "jsscripting/ui/historylineedit.h"
#include "jsscripting/ui/savescriptdialog.h"
#include "jsscripting/ui/scriptresultwindow.h"
#include "jsscripting/ui/scriptrunnerwindow.h"
#include "jsscripting/ui/scriptservice.h"
#include "shell/appsettings.h"
#include "support/logcollector.h"
#include "support/menuchooser.h"
#include "support/modalanswerer.h"
#include "support/runnerthreadharness.h"
#include "support/standinsession.h"
#include "support/toplevelwindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

using testsupport::LogCollector;
using testsupport::ModalAnswerer;
using testsupport::RunnerThreadHarness;
using testsupport::StandinSession;

namespace {

// Upper limit for one wait, in milliseconds. Waits end as soon as the signal arrives, so a high
// value costs time just in a failing test.
constexpr int kRunWaitMs = 30000;

// Describes one ECU, MOTOR, whose job J returns a single set with A = 1. The last test runs this
// job.
const QByteArray kDescription = R"json({
  "ecus": { "MOTOR": { "jobs": {
    "J": { "sets": [[ { "name": "A", "format": "integer", "value": 1 } ]] }
  } } } })json";

// Uses qFatal rather than an assertion, so a wrong object name also stops a release build. Callers
// can therefore use the pointer without a check.
template<typename T> T* part(QWidget* window, const char* name)
{
    T* found = window->findChild<T*>(QLatin1String(name));
    if (!found)
        qFatal("no %s", name);
    return found;
}

// The console's lines without their "[hh:mm:ss] " stamps; the further lines of a text with line
// breaks have none.
QStringList consoleLines(QWidget* window)
{
    static const QRegularExpression stamp(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] "));
    QStringList lines = part<QTextEdit>(window, "textOutput")->toPlainText().split('\n');
    // Text that ends in a line break splits into one extra empty part, and an empty console splits
    // into a single one; both are dropped here. This happens before the stamps are removed, so an
    // empty line that was really printed, such as "[10:00:00] ", is still there and comes out as
    // "".
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString& line : lines)
        line.remove(stamp);
    return lines;
}

// Counts stamps, not lines: a text with a line break inside is printed under one stamp. The
// multiline option lets ^ match after each line break instead of just at the start of the text.
int stampedLines(QWidget* window)
{
    static const QRegularExpression stamp(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] "),
                                          QRegularExpression::MultilineOption);
    const QString text = part<QTextEdit>(window, "textOutput")->toPlainText();
    int count = 0;
    for (auto it = stamp.globalMatch(text); it.hasNext(); it.next())
        ++count;
    return count;
}

// The colour of the console text that holds the given text; empty when none does.
QString colourOf(QWidget* window, const QString& text)
{
    const QTextDocument* document = part<QTextEdit>(window, "textOutput")->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // A fragment is a stretch of text with one format. A text that spans two formats is
        // therefore not found, and with several matches the first one decides.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().text().contains(text))
                return it.fragment().charFormat().foreground().color().name();
        }
    }
    return {};
}

// Puts the tree into one comparable string, such as "DME[a,b] All ECUs[Alpha,zeta]". An empty tree
// gives an empty string.
QString topLevelTexts(QTreeWidget* tree)
{
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* group = tree->topLevelItem(i);
        QStringList children;
        for (int c = 0; c < group->childCount(); ++c)
            children << group->child(c)->text(0);
        texts << group->text(0) + "[" + children.join(',') + "]";
    }
    return texts.join(' ');
}

// Finds a script by the id in its user data, not by its label, because two ECUs may have scripts
// of the same name. Gives null when the tree does not list the id, which tests use to check that a
// script is gone.
QTreeWidgetItem* scriptItem(QTreeWidget* tree, const QString& id)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* group = tree->topLevelItem(i);
        for (int c = 0; c < group->childCount(); ++c) {
            if (group->child(c)->data(0, Qt::UserRole).toString() == id)
                return group->child(c);
        }
    }
    return nullptr;
}

using testsupport::MenuChooser;

// Asks the settings rather than a window, so a test sees what was stored and not just what is
// displayed.
QString setting(const char* key)
{
    return AppSettings::instance()->value(ScriptingSettings::kGroup, key).toString();
}

QList<ScriptResultWindow*> resultWindows()
{
    return testsupport::topLevelWindowsOf<ScriptResultWindow>();
}

} // namespace

// The tests share one service and one store. Each test may assume an empty scripts folder, but
// must not assume an empty run history or particular run ids.
class TestScriptRunnerWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void opensWithItsBannerSettingsAndFocus();
    void runPicksTheEcuFromTheField_data();
    void runPicksTheEcuFromTheField();
    void printsWhatTheRunnerReportsInEveryConsole();
    void newLinesGoToTheEndAndDropTheSelection();
    void promptRunsUnrecordedAndKeepsItsHistory();
    void treeGroupsScriptsByEcuWithTheSharedOnesLast();
    void loadingSetsTheEcuOnlyForAnEcusScript();
    void saveWritesTheCurrentScriptOrAsksForAName();
    void deletingTheCurrentScriptLeavesItsTextUnsaved();
    void renameFollowsTheCurrentScriptAndReportsRefusals();
    void contextMenuRunsASavedScriptWithoutTouchingTheEditor();
    void historyListsRunsWithVerdictAndDuration();
    void onlyFailedShowsTheNewestTwoHundredFailures();
    void deleteRunLeavesEveryConsoleAtOnce();
    void theExampleLeavesTheSessionsSimulationAsItWas();

private:
    // The id is relative to the scripts folder, such as "DME/a.js". Windows that are already open
    // learn of the file through notifyScriptsChanged.
    QString writeScript(const QString& id, const QByteArray& text)
    {
        return m_session->work().writeFile("config/scripts/" + id, text);
    }
    qint64 addRun(const QString& name, bool ok, qint64 durationMs, const QDateTime& started);
    ScriptRun runOf(QSignalSpy& finished, qint64 runId);
    // Clicks Run and waits for the run it starts.
    ScriptRun clickRun(ScriptRunnerWindow& window);
    // Waits for the next finished run of the shared runner.
    void waitForRunner(QSignalSpy& finished, int count);

    // Declared before the runner, so that on destruction the runner goes first and the session
    // after it.
    std::unique_ptr<StandinSession> m_session;
    std::unique_ptr<RunnerThreadHarness> m_runner;
    // Not owned; the singleton that initTestCase fetched.
    ScriptService* m_service = nullptr;
};

// The order matters: the session comes first, then the runner is made known to the gateway and
// started, and the service that uses them is fetched last.
void TestScriptRunnerWindow::initTestCase()
{
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    registerJobMetaTypes();
    m_session
        = std::make_unique<StandinSession>(kDescription, "[scripting]\ncallTimeoutMs=30000\n");
    QVERIFY2(m_session->isValid(), qPrintable(m_session->error()));
    m_runner = std::make_unique<RunnerThreadHarness>();
    EdiabasGateway::setRunner(m_runner->runner());
    m_runner->start();
    m_service = ScriptService::instance();
    // The tests use the store without checking it, so a missing one has to stop the run here.
    QVERIFY(m_service->store());
}

// A new window reads scripts, last ECU and prompt history when it is built, so leftovers of the
// previous test would show up in the next one.
void TestScriptRunnerWindow::init()
{
    QDir(m_session->work().filePath("config/scripts")).removeRecursively();
    AppSettings::instance()->remove(ScriptingSettings::kGroup, ScriptingSettings::kLastEcuKey);
    AppSettings::instance()->remove(ScriptingSettings::kGroup, ScriptingSettings::kReplHistoryKey);
    // The function returns a list of its own, so deleting windows does not disturb the loop.
    for (ScriptResultWindow* window : resultWindows())
        delete window;
}

void TestScriptRunnerWindow::cleanupTestCase()
{
    // The gateway has to forget the runner before the next line destroys it.
    EdiabasGateway::setRunner(nullptr);
    m_runner.reset();
    JobScheduler::destroyInstance();
    JobQueue::destroy();
}

// Writes straight to the store, so no script has to run to get a history row with a chosen time,
// verdict and duration. The tests add their runs before they build the window. Returns the id
// under which the store keeps the run.
qint64 TestScriptRunnerWindow::addRun(const QString& name, bool ok, qint64 durationMs,
                                      const QDateTime& started)
{
    ScriptRun run;
    run.started = started;
    run.durationMs = durationMs;
    run.scriptName = name;
    run.ecu = QStringLiteral("DME");
    run.ok = ok;
    // The history test expects this text as the tooltip of the failed verdict.
    run.reason = ok ? QString() : QStringLiteral("Script error");
    run.source = QStringLiteral("1");
    return m_service->store()->addRun(run);
}

ScriptRun TestScriptRunnerWindow::runOf(QSignalSpy& finished, qint64 runId)
{
    for (int turn = 0; turn < kRunWaitMs / 100; ++turn) {
        for (const QList<QVariant>& arguments : std::as_const(finished)) {
            if (arguments.at(0).toLongLong() == runId)
                return arguments.at(1).value<ScriptRun>();
        }
        finished.wait(100);
    }
    return {};
}

ScriptRun TestScriptRunnerWindow::clickRun(ScriptRunnerWindow& window)
{
    // Attached before the click, so a run that ends quickly is not missed.
    QSignalSpy finished(m_service, &ScriptService::runFinished);
    QTest::mouseClick(part<QPushButton>(&window, "pushButton"), Qt::LeftButton);
    // wait reports just signals that arrive while it waits. If the run ended during the click,
    // wait returns false although the spy already holds it, hence the second condition. A run that
    // never ends gives an empty ScriptRun with id 0.
    if (!finished.wait(kRunWaitMs) && finished.isEmpty())
        return {};
    return finished.first().at(1).value<ScriptRun>();
}

// The count is the total in the spy, not the number of further runs. Waits in turns of up to 100
// ms, at most 300 of them, and returns without failing when time is up, so callers compare the
// count themselves where it matters.
void TestScriptRunnerWindow::waitForRunner(QSignalSpy& finished, int count)
{
    for (int turn = 0; finished.count() < count && turn < kRunWaitMs / 100; ++turn)
        finished.wait(100);
    // The runner's own report signals come before its run's end; let them all land.
    QCoreApplication::processEvents();
}

void TestScriptRunnerWindow::opensWithItsBannerSettingsAndFocus()
{
    // Both settings have to be in place before the window is built. The blank after "dme" and the
    // empty line in the history are there to show how such values are read.
    AppSettings::instance()->setValue(ScriptingSettings::kGroup, ScriptingSettings::kLastEcuKey,
                                      "dme ");
    AppSettings::instance()->setValue(ScriptingSettings::kGroup, ScriptingSettings::kReplHistoryKey,
                                      "a\n\nb\n");
    // Collects from here on, so that the creation message is caught as well.
    const LogCollector log(QStringLiteral("scripting.ui"));
    auto window = std::make_unique<ScriptRunnerWindow>();
    QCOMPARE(window->windowTitle(), QStringLiteral("Script Console"));
    QCOMPARE(window->size(), QSize(980, 500));
    QCOMPARE(consoleLines(window.get()),
             (QStringList{
                 "Script engine ready.", "Script console ready. Type JavaScript and click Run.",
                 "Quick commands: type into the >>> prompt at the bottom (Up/Down for history).",
                 "Available globals: jobRunner, ecu, scripting",
                 "Try: scripting.listJobs('D50M57A0') or ecu.getJobDescription('D50M57A0', "
                 "'STATUS_RAILDRUCK_IST')" }));
    QCOMPARE(colourOf(window.get(), "Script engine ready."), QStringLiteral("#aaaaaa"));
    QCOMPARE(colourOf(window.get(), "Try: "), QStringLiteral("#aaaaaa"));
    QCOMPARE(part<QLabel>(window.get(), "lblCurrent")->text(), QStringLiteral("(unsaved)"));
    auto* prompt = part<HistoryLineEdit>(window.get(), "lineRepl");
    // focusWidget names the child that would get the focus, which also works for a window that was
    // never shown.
    QCOMPARE(window->focusWidget(), prompt);
    // The stored text "a\n\nb\n" yields two entries: empty lines are skipped.
    QCOMPARE(prompt->history(), (QStringList{ "a", "b" }));
    // The field shows the stored text unchanged, and opening the window does not rewrite the
    // setting. Trimming and upper case come when a script is run.
    QCOMPARE(part<QComboBox>(window.get(), "cmbRunEcu")->currentText(), QStringLiteral("dme "));
    QCOMPARE(setting(ScriptingSettings::kLastEcuKey), QStringLiteral("dme "));

    const QString editor = part<QPlainTextEdit>(window.get(), "plainTextEdit")->toPlainText();
    QCOMPARE(editor, ScriptConsoleTexts::apiReference());
    // Line counts pin the length of the built-in texts, so an edit to one of them has to be
    // repeated here.
    QCOMPARE(editor.count('\n'), 50);
    QVERIFY(editor.startsWith("// Type JavaScript here\n"));
    QCOMPARE(ScriptConsoleTexts::newScriptTemplate().count('\n'), 8);
    QCOMPARE(ScriptConsoleTexts::exampleScript().count('\n'), 98);
    QCOMPARE(part<QTabWidget>(window.get(), "tabsLeft")->currentIndex(), 0);
    QVERIFY(!part<QCheckBox>(window.get(), "chkOnlyFailed")->isChecked());
    QCOMPARE(part<QTableWidget>(window.get(), "tableHistory")->columnCount(), 5);
    QVERIFY(log.contains("ScriptRunnerWindow created", log4cplus::INFO_LOG_LEVEL));
    window.reset();
    QVERIFY(log.contains("ScriptRunnerWindow destroyed", log4cplus::INFO_LOG_LEVEL));
}

// The field's text is trimmed and put in upper case, so "d50m57a0 " runs as D50M57A0. A blank
// inside, as in "D50 M57", makes it no ECU name: the console warns and the script runs with an
// empty ECU. The script text "ECU" returns that global, so the last printed line shows what the
// script received.
void TestScriptRunnerWindow::runPicksTheEcuFromTheField_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("ecuField");
    QTest::addColumn<bool>("runs");
    QTest::addColumn<QString>("runEcu");
    QTest::addColumn<QStringList>("printed");

    const QString running = QStringLiteral("--- Running script ---");
    QTest::newRow("blank editor") << " \n\t\n "
                                  << "DME" << false << "" << QStringList();
    QTest::newRow("lower case with a blank")
        << "ECU"
        << "d50m57a0 " << true << "D50M57A0" << QStringList{ running, "D50M57A0" };
    QTest::newRow("not an ECU name")
        << "ECU"
        << "D50 M57" << true << ""
        << QStringList{ "'D50 M57' is not an ECU name: the script runs without ECU", running, "" };
    QTest::newRow("no ECU") << "ECU"
                            << "" << true << "" << QStringList{ running, "" };
}

void TestScriptRunnerWindow::runPicksTheEcuFromTheField()
{
    QFETCH(QString, code);
    QFETCH(QString, ecuField);
    QFETCH(bool, runs);
    QFETCH(QString, runEcu);
    QFETCH(QStringList, printed);

    ScriptRunnerWindow window;
    // Removes the greeting, so that the later comparison sees just the lines of this run.
    part<QTextEdit>(&window, "textOutput")->clear();
    part<QPlainTextEdit>(&window, "plainTextEdit")->setPlainText(code);
    part<QComboBox>(&window, "cmbRunEcu")->setCurrentText(ecuField);
    const LogCollector log(QStringLiteral("scripting.ui"));
    // A script of blanks, tabs and line breaks counts as empty: a warning in the log, no result
    // window and nothing in the console.
    if (!runs) {
        QTest::mouseClick(part<QPushButton>(&window, "pushButton"), Qt::LeftButton);
        QVERIFY(log.contains("Run clicked but script is empty", log4cplus::WARN_LOG_LEVEL));
        QVERIFY(!log.contains("Run clicked, script length"));
        QVERIFY(resultWindows().isEmpty());
        QCOMPARE(consoleLines(&window), QStringList());
        return;
    }
    const ScriptRun run = clickRun(window);
    QCOMPARE(run.ecu, runEcu);
    QCOMPARE(run.scriptName, QStringLiteral("Console script"));
    // Runs from the editor are recorded and get an id above 0, unlike those from the prompt.
    QVERIFY(run.id > 0);
    // The script is "ECU", three characters.
    QVERIFY(log.contains(QStringLiteral("Run clicked, script length=3")));
    // The end of the run can arrive before its console lines have been delivered.
    QCoreApplication::processEvents();
    QCOMPARE(consoleLines(&window), printed);
    QCOMPARE(colourOf(&window, "--- Running script ---"), QStringLiteral("#66b3ff"));
    // Three printed lines occur just in the row with the invalid name, where the warning comes
    // first.
    if (printed.size() == 3)
        QCOMPARE(colourOf(&window, "is not an ECU name"), QStringLiteral("#ffaa66"));
    QCOMPARE(resultWindows().size(), 1);
    // An unsaved script has no id, so its result window is filed under "unsaved:" plus the script
    // name.
    QCOMPARE(m_service->resultWindowFor("unsaved:Console script"), resultWindows().first());
}

// The runner is used directly, without either window starting the run, so the lines have to reach
// both consoles through its signals.
void TestScriptRunnerWindow::printsWhatTheRunnerReportsInEveryConsole()
{
    ScriptRunnerWindow first;
    ScriptRunnerWindow second;
    for (ScriptRunnerWindow* window : { &first, &second })
        part<QTextEdit>(window, "textOutput")->clear();
    QSignalSpy finished(m_service->runner(), &ScriptRunner::runFinished);
    ScriptRunner* runner = m_service->runner();
    // The four runs cover the cases of a returned value. The string 'Undefined' is printed, the
    // value undefined prints nothing, an exception gives two lines, and an empty string gives an
    // empty line. That makes 4 lines of log and job text, then 1 + 0 + 2 + 1, so 8 in all.
    runner->runScriptCode("console.log('<b>x</b> & y'); jobRunner.simpleJob('done\\nsecond'); "
                          "'Undefined'");
    runner->runScriptCode("undefined");
    runner->runScriptCode("throw new Error('broken <i>')");
    runner->runScriptCode("''");
    waitForRunner(finished, 4);
    QCOMPARE(finished.count(), 4);

    const QStringList expected{
        "[JS] <b>x</b> & y", "Job 'simple' completed:", "done", "second", "Undefined",
        "Script error:",     "Error: broken <i>",       ""
    };
    for (ScriptRunnerWindow* window : { &first, &second }) {
        QStringList lines = consoleLines(window);
        // Checked with a hard stop, because the next lines access index 6.
        QVERIFY2(lines.size() == expected.size(), qPrintable(lines.join('\n')));
        QVERIFY2(lines.at(6).contains(expected.at(6)), qPrintable(lines.at(6)));
        // The engine may add to the error text, so this line is checked with contains and then
        // replaced, which lets the whole list be compared at once.
        lines[6] = expected.at(6);
        QCOMPARE(lines, expected);
        // The job's two-line text is one console line: one stamp.
        QCOMPARE(stampedLines(window), 7);
        // Each kind of message has its colour. The job's title and its text differ, while both
        // lines of the error are red.
        QCOMPARE(colourOf(window, "[JS] "), QStringLiteral("#99ccff"));
        QCOMPARE(colourOf(window, "Job 'simple' completed:"), QStringLiteral("#66ff66"));
        QCOMPARE(colourOf(window, "second"), QStringLiteral("#eeeeee"));
        QCOMPARE(colourOf(window, "Undefined"), QStringLiteral("#d4d4d4"));
        QCOMPARE(colourOf(window, "Script error:"), QStringLiteral("#ff6666"));
        QCOMPARE(colourOf(window, "broken"), QStringLiteral("#ff6666"));
        // The tag is text: no bold character anywhere.
        const QTextDocument* document = part<QTextEdit>(window, "textOutput")->document();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it)
                QVERIFY(it.fragment().charFormat().fontWeight() != QFont::Bold);
        }
    }
}

// Checks that output is appended at the end even if the user has placed the cursor or selected
// text elsewhere.
void TestScriptRunnerWindow::newLinesGoToTheEndAndDropTheSelection()
{
    ScriptRunnerWindow window;
    auto* console = part<QTextEdit>(&window, "textOutput");
    QTextCursor cursor(console->document());
    cursor.movePosition(QTextCursor::Start);
    // Selects the first five characters; inserting at this cursor would replace them.
    cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, 5);
    console->setTextCursor(cursor);
    const QString before = console->toPlainText();

    QSignalSpy finished(m_service->runner(), &ScriptRunner::runFinished);
    m_service->runner()->runScriptCode("console.log('late line')");
    waitForRunner(finished, 1);
    QVERIFY(console->toPlainText().startsWith(before));
    QCOMPARE(consoleLines(&window).last(), QStringLiteral("[JS] late line"));
    QVERIFY(!console->textCursor().hasSelection());
    // characterCount includes the separator that ends the last block, so the last cursor position
    // is one less: an empty document has count 1 and position 0.
    QCOMPARE(console->textCursor().position(), console->document()->characterCount() - 1);
}

// Lines from the prompt are trimmed, echoed after ">>> " and run with the ECU of the field, but
// leave no stored run and open no result window.
void TestScriptRunnerWindow::promptRunsUnrecordedAndKeepsItsHistory()
{
    ScriptRunnerWindow window;
    part<QComboBox>(&window, "cmbRunEcu")->setCurrentText("motor");
    part<QTextEdit>(&window, "textOutput")->clear();
    auto* prompt = part<HistoryLineEdit>(&window, "lineRepl");
    // Taken as a baseline, since the store still holds runs of earlier tests.
    const int storedRuns
        = static_cast<int>(m_service->store()->queryRuns({ {}, {}, -1, 0 }).size());
    QSignalSpy finished(m_service->runner(), &ScriptRunner::runFinished);

    // The blanks around the text are trimmed, so the second entry below equals this one and the
    // history keeps a single copy.
    prompt->setText(" ECU + ':' + (1+1) ");
    QTest::keyClick(prompt, Qt::Key_Return);
    QCOMPARE(prompt->text(), QString());
    QCOMPARE(window.focusWidget(), prompt);
    prompt->setText("ECU + ':' + (1+1)");
    QTest::mouseClick(part<QPushButton>(&window, "btnReplRun"), Qt::LeftButton);
    // Blank input neither runs nor echoes, which is why two runs are expected after three entries.
    prompt->setText("   ");
    QTest::keyClick(prompt, Qt::Key_Return);
    waitForRunner(finished, 2);
    QCOMPARE(finished.count(), 2);

    // Both echoes come before both results: the echo is printed on entry, while the results arrive
    // once waitForRunner lets events through.
    QCOMPARE(
        consoleLines(&window),
        (QStringList{ ">>> ECU + ':' + (1+1)", ">>> ECU + ':' + (1+1)", "MOTOR:2", "MOTOR:2" }));
    QCOMPARE(colourOf(&window, ">>> "), QStringLiteral("#4ec9b0"));
    QVERIFY(resultWindows().isEmpty());
    // Id 0 marks a run that was not stored.
    QCOMPARE(finished.at(0).at(1).value<ScriptRun>().id, 0);
    QCOMPARE(m_service->store()->queryRuns({ {}, {}, -1, 0 }).size(), storedRuns);
    QCOMPARE(prompt->history(), QStringList{ "ECU + ':' + (1+1)" });
    QCOMPARE(setting(ScriptingSettings::kReplHistoryKey), QStringLiteral("ECU + ':' + (1+1)"));

    prompt->setText("2");
    QTest::keyClick(prompt, Qt::Key_Return);
    // The history is saved at once on entry, before the run has finished, with one entry per line
    // and the newest last.
    QCOMPARE(setting(ScriptingSettings::kReplHistoryKey), QStringLiteral("ECU + ':' + (1+1)\n2"));
    // Lets the last run finish, so that it does not report into the next test.
    waitForRunner(finished, 3);
}

// Scripts are grouped by folder, and the folder _global is shown as "All ECUs". Sorted by its
// label it would come before DME, so its last place is a rule of its own.
void TestScriptRunnerWindow::treeGroupsScriptsByEcuWithTheSharedOnesLast()
{
    writeScript("_global/zeta.js", "1");
    writeScript("_global/Alpha.js", "// Shared helper\n1");
    ScriptRunnerWindow window;
    auto* tree = part<QTreeWidget>(&window, "treeScripts");
    QCOMPARE(topLevelTexts(tree), QStringLiteral("All ECUs[Alpha,zeta]"));
    QVERIFY(tree->isHeaderHidden());

    // These files appear after the window has been built; the tree shows them once the service
    // announces the change.
    writeScript("DME/b.js", "1");
    writeScript("DME/a.js", "1");
    writeScript("ABS/x.js", "1");
    QSignalSpy changed(m_service, &ScriptService::scriptsChanged);
    m_service->notifyScriptsChanged();
    QCOMPARE(topLevelTexts(tree), QStringLiteral("ABS[x] DME[a,b] All ECUs[Alpha,zeta]"));
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* group = tree->topLevelItem(i);
        QVERIFY(group->isExpanded());
        QCOMPARE(group->font(0).weight(), QFont::Bold);
        // A group carries no script id. That is how code working on the tree can tell it from a
        // script.
        QVERIFY(group->data(0, Qt::UserRole).toString().isEmpty());
    }
    // The first comment line of the script is its description and goes above the id; a script
    // without one shows just the id.
    QCOMPARE(scriptItem(tree, "_global/Alpha.js")->toolTip(0),
             QStringLiteral("Shared helper\n_global/Alpha.js"));
    QCOMPARE(scriptItem(tree, "DME/a.js")->toolTip(0), QStringLiteral("DME/a.js"));
    auto* ecuField = part<QComboBox>(&window, "cmbRunEcu");
    // The field offers the folders ABS and DME. The shared folder is no ECU, and filling the list
    // must not select an entry.
    QCOMPARE(ecuField->count(), 2);
    QCOMPARE(ecuField->itemText(0), QStringLiteral("ABS"));
    QCOMPARE(ecuField->currentText(), QString());

    // The Delete button with a group current does nothing.
    tree->setCurrentItem(tree->topLevelItem(0));
    ModalAnswerer answerer;
    QTest::mouseClick(part<QPushButton>(&window, "btnDeleteScript"), Qt::LeftButton);
    QVERIFY(answerer.boxes().isEmpty());
}

void TestScriptRunnerWindow::loadingSetsTheEcuOnlyForAnEcusScript()
{
    writeScript("_global/shared.js", "'shared'");
    // The folder is in lower case, so the test can tell the id, which keeps its case, from the
    // ECU, which does not.
    writeScript("dme/own.js", "'own'");
    ScriptRunnerWindow window;
    auto* tree = part<QTreeWidget>(&window, "treeScripts");
    auto* ecuField = part<QComboBox>(&window, "cmbRunEcu");
    auto* editor = part<QPlainTextEdit>(&window, "plainTextEdit");
    ecuField->setCurrentText("MOTOR");

    // The signal is emitted directly, so the window need not be shown for a real double-click.
    emit tree->itemDoubleClicked(scriptItem(tree, "_global/shared.js"), 0);
    QCOMPARE(editor->toPlainText(), QStringLiteral("'shared'"));
    // A shared script fits any ECU, so the user's choice is kept.
    QCOMPARE(ecuField->currentText(), QStringLiteral("MOTOR"));
    QCOMPARE(part<QLabel>(&window, "lblCurrent")->text(), QStringLiteral("_global/shared.js"));
    QCOMPARE(part<QLabel>(&window, "lblCurrent")->toolTip(),
             m_service->scriptsRoot() + "/_global/shared.js");

    window.loadScript("dme/own.js");
    QCOMPARE(editor->toPlainText(), QStringLiteral("'own'"));
    // Loading an ECU's own script sets the field and the stored setting to the folder name in
    // upper case, while the label keeps "dme/own.js".
    QCOMPARE(ecuField->currentText(), QStringLiteral("DME"));
    QCOMPARE(setting(ScriptingSettings::kLastEcuKey), QStringLiteral("DME"));

    // A double-click on a group loads nothing.
    emit tree->itemDoubleClicked(tree->topLevelItem(0), 0);
    QCOMPARE(part<QLabel>(&window, "lblCurrent")->text(), QStringLiteral("dme/own.js"));

    part<QTextEdit>(&window, "textOutput")->clear();
    // The file disappears without a notification, so loading fails when the file is read. Editor
    // and current script must then stay as they were.
    QVERIFY(QFile::remove(m_session->work().filePath("config/scripts/_global/shared.js")));
    window.loadScript("_global/shared.js");
    QCOMPARE(consoleLines(&window), QStringList{ "Cannot load script _global/shared.js" });
    QCOMPARE(colourOf(&window, "Cannot load"), QStringLiteral("#ff6666"));
    QCOMPARE(editor->toPlainText(), QStringLiteral("'own'"));
    QCOMPARE(part<QLabel>(&window, "lblCurrent")->text(), QStringLiteral("dme/own.js"));

    // A refresh that misses the current script makes the editor unsaved.
    QVERIFY(QFile::remove(m_session->work().filePath("config/scripts/dme/own.js")));
    m_service->notifyScriptsChanged();
    QCOMPARE(part<QLabel>(&window, "lblCurrent")->text(), QStringLiteral("(unsaved)"));
}

void TestScriptRunnerWindow::saveWritesTheCurrentScriptOrAsksForAName()
{
    const QString file = writeScript("DME/x.js", "'x'");
    ScriptRunnerWindow window;
    // Saves nothing itself; it shows at the end that a script saved in one console appears in the
    // tree of another.
    ScriptRunnerWindow other;
    window.loadScript("DME/x.js");
    // Example replaces the text but not the current script, so the next Save writes the example
    // into DME/x.js without asking.
    QTest::mouseClick(part<QPushButton>(&window, "btnExample"), Qt::LeftButton);
    QCOMPARE(part<QLabel>(&window, "lblCurrent")->text(), QStringLiteral("DME/x.js"));
    QSignalSpy changed(m_service, &ScriptService::scriptsChanged);
    QTest::mouseClick(part<QPushButton>(&window, "btnSave"), Qt::LeftButton);
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(written.readAll()), ScriptConsoleTexts::exampleScript());
    QCOMPARE(consoleLines(&window).last(), QStringLiteral("Saved DME/x.js"));
    QCOMPARE(changed.count(), 1);

    // New leaves no current script: Save asks for a name, here through the dialog.
    QTest::mouseClick(part<QPushButton>(&window, "btnNewScript"), Qt::LeftButton);
    auto* editor = part<QPlainTextEdit>(&window, "plainTextEdit");
    QCOMPARE(editor->toPlainText(), ScriptConsoleTexts::newScriptTemplate());
    QCOMPARE(part<QLabel>(&window, "lblCurrent")->text(), QStringLiteral("(unsaved)"));
    part<QComboBox>(&window, "cmbRunEcu")->setCurrentText("abs");
    SaveScriptRequest shown;
    // Notes what the dialog proposes before it types its own values, then presses OK.
    ModalAnswerer answerer([&](QWidget* modal) {
        auto* dialog = qobject_cast<SaveScriptDialog*>(modal);
        if (!dialog)
            return;
        shown.name = part<QLineEdit>(dialog, "edtName")->text();
        shown.ecu = part<QLineEdit>(dialog, "edtEcu")->text();
        shown.description = part<QLineEdit>(dialog, "edtDescription")->text();
        part<QLineEdit>(dialog, "edtName")->setText("fresh");
        part<QLineEdit>(dialog, "edtDescription")->setText("Reads the identity");
        QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                          Qt::LeftButton);
    });
    QTest::mouseClick(part<QPushButton>(&window, "btnSave"), Qt::LeftButton);
    QVERIFY2(answerer.boxes().isEmpty(), qPrintable(answerer.summary()));
    QCOMPARE(shown.name, QString());
    // The proposal is the ECU from the field, "abs", in upper case.
    QCOMPARE(shown.ecu, QStringLiteral("ABS"));
    // The proposed description is the first comment line of the text in the editor, here that of
    // the template.
    QCOMPARE(shown.description,
             QStringLiteral("What this script does (the first comment line is its description)"));
    QCOMPARE(part<QLabel>(&window, "lblCurrent")->text(), QStringLiteral("ABS/fresh.js"));
    // The description typed in the dialog becomes the first comment line, and the editor shows the
    // text as saved.
    QVERIFY(editor->toPlainText().startsWith("// Reads the identity\n"));
    QCOMPARE(consoleLines(&window).last(), QStringLiteral("Saved ABS/fresh.js"));
    // Two in total: one for each successful save.
    QCOMPARE(changed.count(), 2);
    QVERIFY(scriptItem(part<QTreeWidget>(&other, "treeScripts"), "ABS/fresh.js"));
}

// Deleting removes the file but not the text in the editor, so the user can still save it under a
// new name.
void TestScriptRunnerWindow::deletingTheCurrentScriptLeavesItsTextUnsaved()
{
    writeScript("DME/gone.js", "'keep me'");
    ScriptRunnerWindow window;
    auto* tree = part<QTreeWidget>(&window, "treeScripts");
    window.loadScript("DME/gone.js");
    QCOMPARE(tree->currentItem(), nullptr); // the tree was built before the load
    m_service->notifyScriptsChanged();
    // The refresh rebuilds the tree and selects the current script, which the Delete button then
    // acts on.
    QCOMPARE(tree->currentItem(), scriptItem(tree, "DME/gone.js"));

    {
        // The block ends this answerer before the one for the save dialog is created.
        ModalAnswerer answerer;
        QTest::mouseClick(part<QPushButton>(&window, "btnDeleteScript"), Qt::LeftButton);
        // No is the default answer of the question.
        QCOMPARE(answerer.boxes().size(), 1);
        QCOMPARE(answerer.boxes().at(0).title, QStringLiteral("Delete script"));
        QCOMPARE(answerer.boxes().at(0).text, QStringLiteral("Delete the script DME/gone.js?"));
        QVERIFY(scriptItem(tree, "DME/gone.js"));

        // Now the same question is answered with Yes and the script really goes.
        answerer.setAnswer(QMessageBox::Yes);
        QTest::mouseClick(part<QPushButton>(&window, "btnDeleteScript"), Qt::LeftButton);
        QVERIFY(!QFile::exists(m_session->work().filePath("config/scripts/DME/gone.js")));
        QCOMPARE(part<QPlainTextEdit>(&window, "plainTextEdit")->toPlainText(),
                 QStringLiteral("'keep me'"));
        QCOMPARE(part<QLabel>(&window, "lblCurrent")->text(), QStringLiteral("(unsaved)"));
        // The group of an ECU disappears with its last script.
        QCOMPARE(tree->topLevelItemCount(), 0);
    }

    bool dialogShown = false;
    // Save has to ask for a name again, as the text belongs to no script any more. Cancelling the
    // dialog leaves it unsaved.
    ModalAnswerer saveAs([&](QWidget* modal) {
        dialogShown = qobject_cast<SaveScriptDialog*>(modal) != nullptr;
        static_cast<QDialog*>(modal)->reject();
    });
    QTest::mouseClick(part<QPushButton>(&window, "btnSave"), Qt::LeftButton);
    QVERIFY(dialogShown);
    QCOMPARE(part<QLabel>(&window, "lblCurrent")->text(), QStringLiteral("(unsaved)"));
}

void TestScriptRunnerWindow::renameFollowsTheCurrentScriptAndReportsRefusals()
{
    writeScript("DME/old.js", "'old'");
    writeScript("DME/taken.js", "'taken'");
    ScriptRunnerWindow window;
    window.show();
    // The position of an item is known once the tree has been laid out, so the window has to be on
    // screen before visualItemRect is used.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.loadScript("DME/old.js");
    auto* tree = part<QTreeWidget>(&window, "treeScripts");
    QSignalSpy changed(m_service, &ScriptService::scriptsChanged);
    QString answer;
    // Captures by reference, so each call of renameTo decides through answer what is typed next.
    ModalAnswerer answerer([&](QWidget* modal) {
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        if (!dialog)
            return;
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Rename script"));
        QCOMPARE(dialog->labelText(), QStringLiteral("New name:"));
        dialog->setTextValue(answer);
        dialog->accept();
    });
    const auto renameTo = [&](const QString& id, const QString& name) {
        answer = name;
        // Created before the signal, because the menu opens, and the rename dialog runs, while the
        // signal is being handled. When emit returns, the whole rename is over and the list of
        // offered entries is filled.
        MenuChooser chooser(QStringLiteral("Rename..."));
        const QPoint at = tree->visualItemRect(scriptItem(tree, id)).center();
        emit tree->customContextMenuRequested(at);
        return chooser.offered;
    };

    // The same name after the name rule changes nothing.
    QCOMPARE(renameTo("DME/old.js", "old. "),
             (QStringList{ "Run", "Load into editor", "Rename...", "Delete" }));
    // "old. " loses its trailing dot and blank and equals the present name, so there is neither a
    // change nor a warning.
    QCOMPARE(changed.count(), 0);
    QVERIFY(answerer.boxes().isEmpty());

    // The name belongs to another script of the same ECU, so the rename is refused with a warning
    // and the current script keeps its id.
    renameTo("DME/old.js", "taken");
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes().at(0).title, QStringLiteral("Rename script"));
    QVERIFY(answerer.boxes().at(0).warning);
    QCOMPARE(part<QLabel>(&window, "lblCurrent")->text(), QStringLiteral("DME/old.js"));

    renameTo("DME/old.js", "newer");
    QCOMPARE(part<QLabel>(&window, "lblCurrent")->text(), QStringLiteral("DME/newer.js"));
    // The spy counts since before the first attempt, so 1 also shows that the refused rename
    // announced nothing.
    QCOMPARE(changed.count(), 1);
    QVERIFY(scriptItem(tree, "DME/newer.js"));
    QVERIFY(!scriptItem(tree, "DME/old.js"));

    // Renaming another script leaves the current one alone.
    renameTo("DME/taken.js", "other");
    QCOMPARE(part<QLabel>(&window, "lblCurrent")->text(), QStringLiteral("DME/newer.js"));
    QVERIFY(scriptItem(tree, "DME/other.js"));

    // A group has no menu.
    MenuChooser none(QStringLiteral("Run"));
    // The chooser is ready to pick "Run", so an empty list of offers means that no menu opened.
    emit tree->customContextMenuRequested(tree->visualItemRect(tree->topLevelItem(0)).center());
    QVERIFY(none.offered.isEmpty());
}

void TestScriptRunnerWindow::contextMenuRunsASavedScriptWithoutTouchingTheEditor()
{
    writeScript("_global/echo.js", "'ecu=' + ECU");
    ScriptRunnerWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A shared script takes its ECU from the field, again in upper case.
    part<QComboBox>(&window, "cmbRunEcu")->setCurrentText("motor");
    auto* tree = part<QTreeWidget>(&window, "treeScripts");
    const QString editorText = part<QPlainTextEdit>(&window, "plainTextEdit")->toPlainText();
    QSignalSpy finished(m_service, &ScriptService::runFinished);
    {
        MenuChooser chooser(QStringLiteral("Run"));
        emit tree->customContextMenuRequested(
            tree->visualItemRect(scriptItem(tree, "_global/echo.js")).center());
    }
    QVERIFY(finished.wait(kRunWaitMs));
    const ScriptRun run = finished.first().at(1).value<ScriptRun>();
    // A returned string is stored as plain text, without JSON quotes.
    QCOMPARE(run.resultJson, QStringLiteral("ecu=MOTOR"));
    QCOMPARE(run.scriptId, QStringLiteral("_global/echo.js"));
    QCOMPARE(part<QPlainTextEdit>(&window, "plainTextEdit")->toPlainText(), editorText);
    QCOMPARE(part<QLabel>(&window, "lblCurrent")->text(), QStringLiteral("(unsaved)"));
    // A saved script's result window is filed under the script id, so a second run of it can be
    // shown in the same window.
    QCOMPARE(m_service->resultWindowFor("_global/echo.js")->isVisible(), true);
}

void TestScriptRunnerWindow::historyListsRunsWithVerdictAndDuration()
{
    // Five years ahead puts these rows above the runs that earlier tests left in the store.
    const QDateTime base = QDateTime::currentDateTime().addYears(5);
    // 999 and 1000 ms lie on either side of the change of unit: the first is shown as "999 ms",
    // the second as "1.0 s".
    const qint64 fast = addRun("fast", true, 999, base);
    addRun("slow", false, 1000, base.addSecs(1));
    ScriptRunnerWindow window;
    auto* table = part<QTableWidget>(&window, "tableHistory");
    QCOMPARE(table->horizontalHeaderItem(4)->text(), QStringLiteral("Duration"));
    // The newest run comes first: "slow" started one second after "fast".
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("slow"));
    QCOMPARE(table->item(0, 3)->text(), QStringLiteral("FAILED"));
    QCOMPARE(table->item(0, 3)->foreground().color().name(), QStringLiteral("#c62828"));
    QCOMPARE(table->item(0, 3)->toolTip(), QStringLiteral("Script error"));
    QCOMPARE(table->item(0, 4)->text(), QStringLiteral("1.0 s"));
    QCOMPARE(table->item(1, 0)->text(), base.toString("yyyy-MM-dd hh:mm:ss"));
    // The first cell of a row carries the run id, which links the row to the stored run.
    QCOMPARE(table->item(1, 0)->data(Qt::UserRole).toLongLong(), fast);
    QCOMPARE(table->item(1, 1)->text(), QStringLiteral("DME"));
    QCOMPARE(table->item(1, 3)->text(), QStringLiteral("OK"));
    QCOMPARE(table->item(1, 3)->foreground().color().name(), QStringLiteral("#2e7d32"));
    QCOMPARE(table->item(1, 4)->text(), QStringLiteral("999 ms"));

    // A double-click opens the stored run in its window.
    table->setCurrentCell(1, 2);
    emit table->cellDoubleClicked(1, 2);
    // A run opened from the history gets a window of its own, filed under "run:" and its id.
    ScriptResultWindow* shown = m_service->resultWindowFor("run:" + QString::number(fast));
    QVERIFY(shown->isVisible());

    // "Save as script..." offers the stored run to the dialog.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Brings the history tab to the front, so the table is laid out and its item positions are
    // valid for the menu.
    part<QTabWidget>(&window, "tabsLeft")->setCurrentIndex(1);
    QString offered;
    ModalAnswerer answerer([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<SaveScriptDialog*>(modal)) {
            offered = part<QLineEdit>(dialog, "edtName")->text();
            dialog->reject();
        }
    });
    MenuChooser chooser(QStringLiteral("Save as script..."));
    emit table->customContextMenuRequested(table->visualItemRect(table->item(1, 0)).center());
    QCOMPARE(chooser.offered, (QStringList{ "Open result", "Save as script...", "Delete run" }));
    // The dialog proposes the name of the stored run. It has been cancelled by now, so no script
    // was saved.
    QCOMPARE(offered, QStringLiteral("fast"));
}

void TestScriptRunnerWindow::onlyFailedShowsTheNewestTwoHundredFailures()
{
    // One year later than the previous test's runs, so these come first.
    const QDateTime base = QDateTime::currentDateTime().addYears(6);
    // Five failures more than the table holds, each a second later than the one before, which
    // gives a known order.
    for (int i = 0; i < 205; ++i)
        addRun(QStringLiteral("failed%1").arg(i), false, 10, base.addSecs(i));
    addRun("newest ok", true, 10, base.addSecs(1000));
    ScriptRunnerWindow window;
    auto* table = part<QTableWidget>(&window, "tableHistory");
    // 206 new runs are shortened to 200 rows: the success on top and 199 failures below it.
    QCOMPARE(table->rowCount(), 200);
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("newest ok"));

    part<QCheckBox>(&window, "chkOnlyFailed")->setChecked(true);
    // The filter has to work before the limit. Filtering the 200 rows already shown would leave
    // 199, without the success.
    QCOMPARE(table->rowCount(), 200);
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("failed204"));
    // Rows 0 to 199 hold failed204 down to failed5, since 204 - 199 = 5.
    QCOMPARE(table->item(199, 2)->text(), QStringLiteral("failed5"));
    for (int row = 0; row < table->rowCount(); ++row)
        QCOMPARE(table->item(row, 3)->text(), QStringLiteral("FAILED"));
}

void TestScriptRunnerWindow::deleteRunLeavesEveryConsoleAtOnce()
{
    // Seven years ahead, so the run is at row 0 in both tables.
    const qint64 doomed = addRun("doomed", true, 5, QDateTime::currentDateTime().addYears(7));
    ScriptRunnerWindow first;
    ScriptRunnerWindow second;
    first.show();
    QVERIFY(QTest::qWaitForWindowExposed(&first));
    part<QTabWidget>(&first, "tabsLeft")->setCurrentIndex(1);
    auto* table = part<QTableWidget>(&first, "tableHistory");
    // The second window is never shown; its table has to follow all the same.
    auto* otherTable = part<QTableWidget>(&second, "tableHistory");
    QCOMPARE(otherTable->item(0, 2)->text(), QStringLiteral("doomed"));

    ModalAnswerer answerer;
    MenuChooser chooser(QStringLiteral("Delete run"));
    emit table->customContextMenuRequested(table->visualItemRect(table->item(0, 0)).center());
    // A run is deleted without a question, unlike a script.
    QVERIFY(answerer.boxes().isEmpty());
    QVERIFY(!m_service->store()->findRun(doomed));
    for (QTableWidget* shown : { table, otherTable }) {
        // The table may be empty or start with an older run of another test, so the check asks
        // just that the deleted one is gone.
        QVERIFY(shown->rowCount() == 0 || shown->item(0, 2)->text() != QStringLiteral("doomed"));
        QCOMPARE(shown->rowCount(), table->rowCount());
    }
}

// The example script may switch simulation on for its own use but has to put back the value it
// found. The test therefore sets a known value, runs the example and reads the value again.
void TestScriptRunnerWindow::theExampleLeavesTheSessionsSimulationAsItWas()
{
    QVERIFY(EdiabasGateway::runJob("MOTOR", "J", QString()).answered);
    QVERIFY(EdiabasGateway::setConfig("Simulation", "0"));
    // The setting is read on the runner's thread, where the API is used. "<unread>" remains when
    // the API gives no value, so a failed read cannot pass for "0".
    const auto simulation = [this] {
        QString value = QStringLiteral("<unread>");
        m_runner->runner()->callOnRunner(
            [&value](CRunner&) {
                char buffer[kApiConfigBufferSize] = {};
                if (apiGetConfig("Simulation", buffer))
                    value = QString::fromLatin1(buffer);
            },
            kRunWaitMs);
        return value;
    };
    // Checks the starting point; without it the same comparison at the end would prove little.
    QCOMPARE(simulation(), QStringLiteral("0"));

    ScriptRunnerWindow window;
    QTest::mouseClick(part<QPushButton>(&window, "btnExample"), Qt::LeftButton);
    const QString example = part<QPlainTextEdit>(&window, "plainTextEdit")->toPlainText();
    QVERIFY(example.contains("0=APIBUSY, 1=APIREADY, 2=APIBREAK, 3=APIERROR"));
    const ScriptRun run = clickRun(window);
    // On failure the message shows the reason and the script's own output.
    QVERIFY2(run.ok, qPrintable(run.reason + "\n" + run.output));
    QCoreApplication::processEvents();
    // The last two lines are an empty log line and the closing text, so the example ran to its
    // end.
    QCOMPARE(consoleLines(&window).mid(consoleLines(&window).size() - 2),
             (QStringList{ "[JS] ", "=== Example complete ===" }));
    QVERIFY(consoleLines(&window).contains("[JS] API state: 1  (0=APIBUSY, 1=APIREADY, 2=APIBREAK, "
                                           "3=APIERROR)"));
    QCOMPARE(simulation(), QStringLiteral("0"));
}

// Supplies main with a QApplication, which the windows need; the .moc include serves the Q_OBJECT
// class declared in this .cpp file.
QTEST_MAIN(TestScriptRunnerWindow)
#include "tst_scriptrunnerwindow.moc"
