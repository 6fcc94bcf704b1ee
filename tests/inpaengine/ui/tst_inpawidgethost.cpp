/*
 * Runs small text-assembled scripts inside an InpaWidgetHost and checks what comes out: frame
 * text, status line, dialogs, the snapshot counter and the tornDown signal. A test assembles a
 * script, writes it to the temporary directory and opens it through the host. Keys go in through
 * the widget, and results are read back from the host's frame once the event loop has turned. Much
 * of it is about timing: a title change, a message box, an exit or a stop asked for inside a
 * running block must take effect after that block has returned, not within it.
 */
#include "inpaengine/src/ipo/ipo_text_assembler.h"
#include "inpaengine/src/runtime/inpa_frame.h"
#include "inpaengine/src/runtime/inpa_host_imports.h"
#include "inpaengine/src/runtime/main_scheduler.h"
#include "inpaengine/src/runtime/screen_text.h"
#include "inpaengine/src/runtime/vm.h"
#include "inpaengine/src/simulator/ediabas_simulator.h"
#include "inpaengine/src/ui/inpa_graphic_screen.h"
#include "inpaengine/src/ui/inpa_widget.h"
#include "inpaengine/src/ui/inpa_widget_host.h"
#include "support/modalanswerer.h"
#include "support/testfiles.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Inpa;
using testsupport::ModalAnswerer;

namespace {

// Upper limit for the polling waits. The QTRY macros return as soon as their condition holds, so a
// passing test does not spend the full five seconds.
constexpr int kWaitMs = 5000;

// Title "DEMO"; MENU 1 with F1 counting in global 0, F2 asking for a message box, F3 setting
// the title four times, F4 opening an input box, F10 calling exit; SCREEN 1 cyclic, whose LINE
// prints the count at row 2.
constexpr char kDemoScript[] = R"(
.global int string
.function 0 "inpainit"
    frame
    load const "DEMO"
    call sys settitle
    frame
    pushref menu 1
    call sys setmenu
    frame
    pushref screen 1
    pushimm bool 1
    call sys setscreen
.menu 1 "main"
.menuitem 20 "" key=1 arg1="F1 count"
    load global 0
    pushimm int 1
    alu add
    pushr global 0
    move 1
.menuitem 21 "" key=2 arg1="F2 note"
    frame
    load const "Note"
    load const "Hello"
    call sys messagebox
.menuitem 22 "" key=3 arg1="F3 titles"
    frame
    load const "T1"
    call sys settitle
    frame
    load const "T2"
    call sys settitle
    frame
    load const "T3"
    call sys settitle
    frame
    load const "T4"
    call sys settitle
.menuitem 24 "" key=4 arg1="F4 ask"
    frame
    pushref global 1
    load const "Ask"
    load const "Name?"
    call sys inputtext
.menuitem 23 "" key=10 arg1="F10 exit"
    frame
    call sys exit
.screen 1 "main"
.line 30 ""
    frame
    load global 0
    pushref global 1
    call sys inttostring
    frame
    pushimm int 2
    pushimm int 0
    load global 1
    call sys text
)";

// Runs one simulated job in its LINE and prints result R of set 1 at row 3.
constexpr char kJobScript[] = R"(
.global string
.function 0 "inpainit"
    frame
    pushref screen 1
    pushimm bool 1
    call sys setscreen
.screen 1 "main"
.line 30 ""
    frame
    load const "UNIT"
    load const "J"
    load const ""
    load const ""
    call sys INPAapiJob
    frame
    pushref global 0
    load const "R"
    pushimm int 1
    load const ""
    call sys INPAapiResultText
    frame
    pushimm int 3
    pushimm int 0
    load global 0
    call sys text
)";

// Gives the text of the first item on the row, or a null QString when the row has none. A null
// QString compares equal to an empty one, so callers cannot tell a missing row from an empty text.
QString textAtRow(const InpaFrame& frame, int row)
{
    for (const TextItem& item : frame.textItems) {
        if (item.row == row)
            return item.text;
    }
    return QString();
}

} // namespace

// QtTest calls init() and cleanup() by name around each test slot, so the widget and the host are
// new for every test, while the temporary directory lives as long as the test object.
class TestInpaWidgetHost : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void scriptShowsItsScreenAndAnswersFKeys();
    void oneSnapshotPerEventLoopTurn();
    void messageBoxOpensAfterTheBlockThatAskedForIt();
    void exitTearsTheScriptDown();
    void fileThatCannotBeLoadedKeepsTheRunningScript();
    void stopAndTheWidgetsEndTearTheScriptDown();
    void stopFromInsideAScriptDialogWaitsForTheBlock();
    void simulatorModeAnswersTheScriptsJobs();

private:
    bool openDemo();
    QString writeScript(const char* name, const char* source);

    // Shared by the tests: a file written by one is still there for the next, and openDemo()
    // simply writes DEMO.IPO again.
    QTemporaryDir m_dir;
    std::unique_ptr<InpaWidget> m_widget;
    // Declared after the widget, so it is also destroyed before it. cleanup() keeps the same
    // order.
    std::unique_ptr<InpaWidgetHost> m_host;
};

// The host is built on a raw pointer to the widget, so the widget has to exist first.
void TestInpaWidgetHost::init()
{
    QVERIFY(m_dir.isValid());
    m_widget = std::make_unique<InpaWidget>();
    m_host = std::make_unique<InpaWidgetHost>(m_widget.get());
}

// Releases the host while the widget it points to is still there. A test may have reset the widget
// itself already; resetting an empty unique_ptr does nothing.
void TestInpaWidgetHost::cleanup()
{
    m_host.reset();
    m_widget.reset();
}

// Assembles the demo script, writes it as DEMO.IPO and opens it. The result is false if either the
// write or the load fails; a load error is printed as a warning, so the reason shows in the test
// log beside the failed QVERIFY.
bool TestInpaWidgetHost::openDemo()
{
    const QString path = m_dir.filePath(QStringLiteral("DEMO.IPO"));
    const std::vector<std::uint8_t> bytes = IpoTextAssembler::toBytes(kDemoScript);
    if (!testsupport::writeBytes(
            path, QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()))))
        return false;
    QString error;
    const bool opened = m_host->openFile(path, &error);
    if (!opened)
        qWarning("%s", qPrintable(error));
    return opened;
}

void TestInpaWidgetHost::scriptShowsItsScreenAndAnswersFKeys()
{
    QVERIFY(openDemo());
    QCOMPARE(m_widget->statusText(), QStringLiteral("Running DEMO.IPO"));
    // Row 2 is printed by the screen's LINE, so seeing "0" there proves the cyclic screen has run
    // at least once. Other tests use the same wait as their starting point.
    QTRY_COMPARE_WITH_TIMEOUT(textAtRow(m_host->frame(), 2), QStringLiteral("0"), kWaitMs);
    const QString text = renderScreenText(m_host->frame());
    QVERIFY2(text.contains(QStringLiteral("== DEMO ==")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("[1] F1 count")), qPrintable(text));
    QCOMPARE(m_widget->graphicScreen()->frame(), m_host->frame());

    // F1 adds 1 to global 0, and the next cycle of the LINE prints it: the row goes from "0" to
    // "1" with no redraw asked for by the script.
    QTest::keyClick(m_widget.get(), Qt::Key_F1);
    QTRY_COMPARE_WITH_TIMEOUT(textAtRow(m_host->frame(), 2), QStringLiteral("1"), kWaitMs);
    QCOMPARE(m_widget->graphicScreen()->frame(), m_host->frame());
}

void TestInpaWidgetHost::oneSnapshotPerEventLoopTurn()
{
    QVERIFY(openDemo());
    QTRY_COMPARE_WITH_TIMEOUT(textAtRow(m_host->frame(), 2), QStringLiteral("0"), kWaitMs);
    // Taken right before the key press, with no turn of the event loop in between, so the two
    // comparisons below can be exact.
    const std::uint64_t before = m_host->snapshotsTaken();
    m_widget->handleFKeyPress(3);
    // Four titles in one block: nothing yet, then one snapshot with the last.
    QCOMPARE(m_host->snapshotsTaken(), before);
    // Delivers just the events posted to the host instead of running the whole loop. The cyclic
    // screen therefore gets no chance to add a snapshot of its own, and before + 1 holds exactly.
    QCoreApplication::sendPostedEvents(m_host.get());
    QCOMPARE(m_host->snapshotsTaken(), before + 1);
    QCOMPARE(m_host->frame().title, QStringLiteral("T4"));
}

void TestInpaWidgetHost::messageBoxOpensAfterTheBlockThatAskedForIt()
{
    // Set up before the key press, so it is already there when the modal box opens.
    ModalAnswerer answerer;
    QVERIFY(openDemo());
    QTRY_COMPARE_WITH_TIMEOUT(textAtRow(m_host->frame(), 2), QStringLiteral("0"), kWaitMs);
    m_widget->handleFKeyPress(2);
    // The F2 item has finished by now, yet no box is up: the request is held until the event loop
    // runs again.
    QVERIFY(answerer.boxes().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(answerer.boxes().size(), 1, kWaitMs);
    QCOMPARE(answerer.boxes().first().title, QStringLiteral("Note"));
    QCOMPARE(answerer.boxes().first().text, QStringLiteral("Hello"));
    QVERIFY(answerer.boxes().first().warning);
    QVERIFY(m_host->isRunning());
}

void TestInpaWidgetHost::exitTearsTheScriptDown()
{
    QVERIFY(openDemo());
    QTRY_COMPARE_WITH_TIMEOUT(textAtRow(m_host->frame(), 2), QStringLiteral("0"), kWaitMs);
    // Connected before the key press, so that no emission can be missed.
    QSignalSpy tornDown(m_host.get(), &InpaWidgetHost::tornDown);
    QTest::keyClick(m_widget.get(), Qt::Key_F10);
    // The exit's own block is still on the stack when the key returns.
    QVERIFY(m_host->isRunning());
    QVERIFY(tornDown.wait(kWaitMs));
    QCOMPARE(m_widget->statusText(), QStringLiteral("Script exited"));
    QVERIFY(!m_widget->isRunning());
    QVERIFY(!m_host->isRunning());
    // The VM goes with the script, so vm() is null from here on and must not be dereferenced.
    QVERIFY(!m_host->vm());
    // The last picture stays; keys now go nowhere.
    QCOMPARE(m_widget->graphicScreen()->frame().title, QStringLiteral("DEMO"));
    QTest::keyClick(m_widget.get(), Qt::Key_F1);
    QTest::keyClick(m_widget.get(), Qt::Key_Down);
    // Still the one emission from the exit: neither key restarted the script or tore it down
    // again.
    QCOMPARE(tornDown.count(), 1);
}

void TestInpaWidgetHost::fileThatCannotBeLoadedKeepsTheRunningScript()
{
    QVERIFY(openDemo());
    QTRY_COMPARE_WITH_TIMEOUT(textAtRow(m_host->frame(), 2), QStringLiteral("0"), kWaitMs);
    const QString missing = m_dir.filePath(QStringLiteral("MISSING.IPO"));
    QString error;
    QVERIFY(!m_host->openFile(missing, &error));
    QVERIFY2(error.startsWith(QStringLiteral("Cannot load MISSING.IPO: Cannot open file")),
             qPrintable(error));
    // A refused load also shows in the status line, although the earlier script is still running.
    QCOMPARE(m_widget->statusText(), error);
    QVERIFY(m_host->isRunning());

    // This file exists but cannot be parsed, so it fails later than the missing one. Just the
    // start of the message is compared.
    const QString broken = m_dir.filePath(QStringLiteral("BROKEN.IPO"));
    QVERIFY(testsupport::writeBytes(broken, QByteArray("not an IPO file")));
    QVERIFY(!m_host->openFile(broken, &error));
    QVERIFY2(error.startsWith(QStringLiteral("Cannot load BROKEN.IPO: ")), qPrintable(error));
    QVERIFY(m_host->isRunning());
    // Shows that the old script really works, beyond what isRunning() reports: F1 still takes its
    // counter from 0 to 1.
    m_widget->handleFKeyPress(1);
    QTRY_COMPARE_WITH_TIMEOUT(textAtRow(m_host->frame(), 2), QStringLiteral("1"), kWaitMs);
}

void TestInpaWidgetHost::stopAndTheWidgetsEndTearTheScriptDown()
{
    QVERIFY(openDemo());
    QSignalSpy tornDown(m_host.get(), &InpaWidgetHost::tornDown);
    // Called from outside a script block, stop() tears down at once; the signal has been emitted
    // before it returns.
    m_host->stop();
    QCOMPARE(tornDown.count(), 1);
    QCOMPARE(m_widget->statusText(), QStringLiteral("Stopped"));
    QVERIFY(!m_widget->isRunning());

    // A second script, then the widget goes first: the script goes with it.
    QVERIFY(openDemo());
    QTRY_COMPARE_WITH_TIMEOUT(textAtRow(m_host->frame(), 2), QStringLiteral("0"), kWaitMs);
    // The spy has been counting since the first script, so the second teardown makes it 2.
    m_widget.reset();
    QCOMPARE(tornDown.count(), 2);
    QVERIFY(!m_host->isRunning());
    // Events still posted for the gone script find nothing to run.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // With its widget gone, the host refuses to start even a file that loaded before.
    QVERIFY(!m_host->openFile(m_dir.filePath(QStringLiteral("DEMO.IPO"))));
}

void TestInpaWidgetHost::stopFromInsideAScriptDialogWaitsForTheBlock()
{
    QVERIFY(openDemo());
    QTRY_COMPARE_WITH_TIMEOUT(textAtRow(m_host->frame(), 2), QStringLiteral("0"), kWaitMs);
    QSignalSpy tornDown(m_host.get(), &InpaWidgetHost::tornDown);
    // Both start with values that fail the checks below, so a dialog handler that was never called
    // cannot pass as success.
    bool reopened = true;
    int tornDownInDialog = -1;
    // The input box runs its own event loop while the ITEM that opened it is on the stack.
    ModalAnswerer answerer([&](QWidget* dialog) {
        // Order matters here: the reopen is refused while the ITEM is on the stack, stop() is
        // requested, and the signal count is read before close() lets the ITEM go on.
        reopened = m_host->openFile(m_dir.filePath(QStringLiteral("DEMO.IPO")));
        m_host->stop();
        tornDownInDialog = int(tornDown.count());
        dialog->close();
    });
    m_widget->handleFKeyPress(4);
    QCOMPARE(reopened, false);
    QCOMPARE(tornDownInDialog, 0);
    // The teardown may have happened before handleFKeyPress() returned. QSignalSpy::wait() waits
    // for a new emission, so without the count check it would time out in that case.
    QVERIFY(tornDown.count() == 1 || tornDown.wait(kWaitMs));
    QVERIFY(!m_host->isRunning());
    QCOMPARE(m_widget->statusText(), QStringLiteral("Stopped"));
}

// Writes the script without opening it, because the simulator test has to configure the host
// first. The returned path is also what the setup callback is expected to receive.
QString TestInpaWidgetHost::writeScript(const char* name, const char* source)
{
    const QString path = m_dir.filePath(QLatin1String(name));
    const std::vector<std::uint8_t> bytes = IpoTextAssembler::toBytes(source);
    testsupport::writeBytes(
        path, QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    return path;
}

void TestInpaWidgetHost::simulatorModeAnswersTheScriptsJobs()
{
    const QString definition = m_dir.filePath(QStringLiteral("sim.json"));
    QVERIFY(testsupport::writeBytes(
        definition,
        R"({"jobs": {"J": {"results": {"R": {"type": "text", "value": "answered"}}}}})"));
    QStringList setUp;
    m_host->setImportsSetup([&setUp](INpaHostImports& imports, const QString& script) {
        imports.setEdiabasConfig("SetUpBy", "host");
        setUp << script;
    });
    // The definition is given as a path and read at openFile(): further down, overwriting the same
    // file is enough to make the next start fail.
    m_host->setSimulatorDefinition(definition);
    const QString script = writeScript("JOB.IPO", kJobScript);
    QString error;
    QVERIFY2(m_host->openFile(script, &error), qPrintable(error));
    QCOMPARE(setUp, QStringList({ script }));
    std::string value;
    // Set as "SetUpBy" and read as "SETUPBY": the lookup ignores case. It also shows that the
    // callback worked on the imports the running VM uses.
    QVERIFY(m_host->vm()->hostImports->getEdiabasConfig("SETUPBY", &value));
    QTRY_COMPARE_WITH_TIMEOUT(textAtRow(m_host->frame(), 3), QStringLiteral("answered"), kWaitMs);

    // A definition that does not load refuses the next start and keeps the running script.
    QVERIFY(testsupport::writeBytes(definition, "{ broken"));
    QVERIFY(!m_host->openFile(script, &error));
    QVERIFY2(error.contains(QStringLiteral("sim.json")) && error.contains(QStringLiteral("JSON")),
             qPrintable(error));
    QCOMPARE(m_widget->statusText(), error);
    QVERIFY(m_host->isRunning());
    // The setup callback was not called for the refused start, so the list still holds one path.
    QCOMPARE(setUp.size(), 1);

    // Without a definition every job is unknown, and the script still runs.
    m_host->setSimulatorDefinition(QString());
    QVERIFY(m_host->openFile(script, &error));
    QVERIFY(m_host->simulator());
    // The simulator exists even with an empty definition. Job J then fails, result R has no text,
    // and row 3 stays empty where the first run showed "answered".
    QTRY_VERIFY_WITH_TIMEOUT(m_host->snapshotsTaken() > 0 && !m_host->simulator()->jobOk, kWaitMs);
    QCOMPARE(textAtRow(m_host->frame(), 3), QString());
}

QTEST_MAIN(TestInpaWidgetHost)
#include "tst_inpawidgethost.moc"
