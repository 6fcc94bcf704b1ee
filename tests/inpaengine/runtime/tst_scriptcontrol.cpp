/*
 * Checks how script builtins and job status checks act on a running script: boxes, halting, exit,
 * screen and menu changes, selection and script switching. Tests that need cycles build a small
 * program with controlProgram and run it in an InpaSchedulerHost, where function keys, the hook or
 * runFunction reach the VM. The others run their program once through an InpaScript. Key presses
 * and requested cycles are queued, so flushEvents or waitForCycles comes before results are read
 * from signal spies, script globals, executor flags and the cycle count.
 */
#include "inpaengine/src/runtime/main_scheduler.h"
#include "inpaengine/src/runtime/screen_executor.h"
#include "inpaengine/src/runtime/screen_model.h"
#include "inpaengine/src/runtime/vm.h"
#include "support/inpaschedulerhost.h"
#include "support/inpascript.h"
#include "support/logcollector.h"

#include <QSignalSpy>
#include <QTest>

using namespace Inpa;
using testsupport::countRun;
using testsupport::inpaProgram;
using testsupport::InpaSchedulerHost;
using testsupport::InpaScript;
using testsupport::LogCollector;

namespace {

// The start block activates MENU 1 and SCREEN 1 cyclic. SCREEN 1 has LINE "one" (API text
// "a;b") running lineCode, and LINE "two" ("c") counting its runs in global 4.
// - function 5 counts in global 0, exits, then would count in global 1;
// - functions 6, 7 and 8 call start, deselect and control; function 9 stores the API text of
//   the whole screen without the count in global 5;
// - ITEM F1 calls function 5, then would count in global 2; F2 shows a message box "T"/"X";
//   F3 calls the host's hook.
IpoProgram controlProgram(const QString& lineCode, const QString& exitBuiltin = "exit")
{
    return inpaProgram(
        QStringLiteral(".global int int int int int string|.function 0 \"inpainit\"|"
                       "frame|pushref menu 1|call sys setmenu|"
                       "frame|pushref screen 1|pushimm bool 1|call sys setscreen|"
                       ".function 5|")
        + countRun(0) + QStringLiteral("frame|call sys %1|").arg(exitBuiltin) + countRun(1)
        + QStringLiteral(".function 6|frame|call sys start|"
                         ".function 7|frame|call sys deselect|"
                         ".function 8|frame|call sys control|"
                         ".function 9|frame|pushimm bool 0|pushimm bool 1|pushref global 5|"
                         "call sys getapistring|"
                         ".menu 1 \"m\"|"
                         ".menuitem 20 \"\" key=1 arg1=\"F1\"|frame|call local 5|")
        + countRun(2)
        + QStringLiteral(".menuitem 21 \"\" key=2 arg1=\"F2\"|"
                         "frame|load const \"T\"|load const \"X\"|call sys messagebox|"
                         ".menuitem 22 \"\" key=3 arg1=\"F3\"|frame|call sys 0xf0|"
                         ".screen 1 \"s\"|.line 10 \"\" arg1=\"one\" arg2=\"a;b\"|")
        + lineCode + QStringLiteral(".line 11 \"\" arg1=\"two\" arg2=\"c\"|") + countRun(4));
}

// Both boxes carry the same two strings, so only their kind can tell them apart when repeats are
// detected.
const QString kBoxes = QStringLiteral("frame|load const \"T\"|load const \"X\"|call sys messagebox|"
                                      "frame|load const \"T\"|load const \"X\"|call sys infobox|");

// Executes the function directly on the VM in its root context, without going through a key or a
// LINE. The call therefore counts as outside a cycle. Its changes to the executor can be read at
// once, while a cycle it asks for runs only when events are flushed.
void runFunction(InpaSchedulerHost& host, int id)
{
    host.vm->execute(&host.program.functions.at(static_cast<std::uint16_t>(id)),
                     host.vm->rootContext.get());
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data fills the table for the test
// of the same name. Each test builds its own host or script, so halts, globals and cycle counts do
// not carry over.
class TestScriptControl : public QObject
{
    Q_OBJECT
private slots:
    void boxFromAnItemShowsEveryTime();
    void boxFromACyclicLineShowsInItsFirstCycleOnly();
    void jobStatus_data();
    void jobStatus();
    void repeatedJobStatusMismatchInsideCycles();
    void setscreenAnnouncesTheScreenOnly_data();
    void setscreenAnnouncesTheScreenOnly();
    void unboundSetmenuSetsTheModelBeforeTheInitBlock();
    void exitStopsTheLoopAfterItsInstruction_data();
    void exitStopsTheLoopAfterItsInstruction();
    void startResumesOnlyOutsideACycle();
    void deselectAndControl();
    void apiStringOfTheCurrentScreen();
    void scriptSwitching_data();
    void scriptSwitching();
    void stateMachineBuiltinsAreAccepted();
};

// Pressing F2 twice runs the same ITEM twice with the same texts, and both runs must show their
// box. Repeat detection belongs to cycles, so the executor must not be halted here either.
void TestScriptControl::boxFromAnItemShowsEveryTime()
{
    InpaSchedulerHost host(controlProgram(QString()));
    QVERIFY(host.startAndWaitForFirstCycle());
    QSignalSpy boxes(&host.ui, &UIProvider::showMessageBox);

    host.scheduler->handleFKey(2);
    host.flushEvents();
    host.scheduler->handleFKey(2);
    host.flushEvents();

    QCOMPARE(boxes.count(), 2);
    QCOMPARE(boxes.at(1), QList<QVariant>({ "T", "X" }));
    QVERIFY(!host.executor()->halted);
}

void TestScriptControl::boxFromACyclicLineShowsInItsFirstCycleOnly()
{
    InpaSchedulerHost host(controlProgram(kBoxes), 0);
    // The spies have to exist before the start, because the first cycle already shows both boxes.
    QSignalSpy messages(&host.ui, &UIProvider::showMessageBox);
    QSignalSpy infos(&host.ui, &UIProvider::showInfoBox);

    QVERIFY(host.startAndWaitForFirstCycle());
    // One of each: a message box and an info box with the same texts are two boxes.
    QCOMPARE(messages.count(), 1);
    QCOMPARE(infos.count(), 1);

    // The second cycle reaches the same two boxes again. Neither is shown a second time; the
    // repeat halts the screen instead, so the counts stay at 1 and 1.
    QVERIFY(host.waitForCycles(2));
    host.flushEvents();
    QCOMPARE(messages.count(), 1);
    QCOMPARE(infos.count(), 1);
    QVERIFY(host.executor()->halted);
    QCOMPARE(host.ui.haltReason, QStringLiteral("message repeats"));
    // Halted, the screen runs no further cycles of its own.
    QCOMPARE(host.cycles, 2);
}

// An empty box column also means that checkJobStatus must return true. A mismatch shows a box in
// both places, but it halts the screen only when the check ran from a LINE, hence the empty halt
// reason in the last row.
void TestScriptControl::jobStatus_data()
{
    QTest::addColumn<bool>("fromLine");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("box"); // empty: none
    QTest::addColumn<QString>("haltReason"); // empty: not halted

    QTest::newRow("status as expected") << true << "OKAY"
                                        << ""
                                        << ""
                                        << "";
    // A missing status is worded differently in the two places: "(none)" in the box, "error" in
    // the halt reason.
    QTest::newRow("empty status in a cycle") << true << ""
                                             << ""
                                             << "JOB_STATUS = (none)"
                                             << "job status error";
    // The context becomes a line of its own above the status in the box and is left out of the
    // halt reason.
    QTest::newRow("with context") << true << "ERROR_ECU"
                                  << "Job X"
                                  << "Job X\nJOB_STATUS = ERROR_ECU"
                                  << "job status ERROR_ECU";
    QTest::newRow("outside a cycle") << false << "ERROR_ECU"
                                     << ""
                                     << "JOB_STATUS = ERROR_ECU"
                                     << "";
}

void TestScriptControl::jobStatus()
{
    QFETCH(bool, fromLine);
    QFETCH(QString, status);
    QFETCH(QString, context);
    QFETCH(QString, box);
    QFETCH(QString, haltReason);
    // Builtin 0xf0 calls the host's hook. With fromLine set, LINE "one" calls it during the cycle;
    // otherwise the LINE is empty and only the F3 ITEM reaches it.
    InpaSchedulerHost host(
        controlProgram(fromLine ? QStringLiteral("frame|call sys 0xf0|") : QString()));
    QList<bool> results;
    // The hook is set before the start because a LINE calls it in the very first cycle.
    host.hook
        = [&] { results << host.vm->checkJobStatus(status, QStringLiteral("OKAY"), context); };
    QSignalSpy boxes(&host.ui, &UIProvider::showMessageBox);

    QVERIFY(host.startAndWaitForFirstCycle());
    // Both presses are queued before a single flush, which must still run the ITEM twice.
    if (!fromLine) {
        host.scheduler->handleFKey(3);
        host.scheduler->handleFKey(3);
        host.flushEvents();
    }

    const bool matches = box.isEmpty();
    // Builds a list of equal results to compare with. For "outside a cycle" that is two times
    // false, and the next check then expects two boxes; a mismatch from the LINE gives one false
    // and one box.
    QCOMPARE(results, QList<bool>(fromLine ? 1 : 2, matches));
    // Outside a cycle a mismatch shows every time.
    QCOMPARE(boxes.count(), matches ? 0 : results.size());
    if (!matches)
        QCOMPARE(boxes.first(), QList<QVariant>({ "INPA - job status", box }));
    QCOMPARE(host.executor()->halted, !haltReason.isEmpty());
    QCOMPARE(host.ui.haltReason, haltReason);
}

// A mismatch that comes back in a later cycle must stay silent. The first cycle shows the box and
// halts; the second leaves the box count at 1 and keeps the job status as the halt reason, not
// "message repeats".
void TestScriptControl::repeatedJobStatusMismatchInsideCycles()
{
    InpaSchedulerHost host(controlProgram(QStringLiteral("frame|call sys 0xf0|")));
    host.hook = [&] { host.vm->checkJobStatus(QStringLiteral("BUSY"), "OKAY", QString()); };
    QSignalSpy boxes(&host.ui, &UIProvider::showMessageBox);
    QVERIFY(host.startAndWaitForFirstCycle());
    QCOMPARE(boxes.count(), 1);

    // The halted screen still redraws on request: a refresh cycle meets the same mismatch.
    host.executor()->requestRefresh(false);
    QVERIFY(host.waitForCycles(2));
    QCOMPARE(boxes.count(), 1);
    QVERIFY(host.executor()->halted);
    QCOMPARE(host.ui.haltReason, QStringLiteral("job status BUSY"));
}

// A screenId of -1 stands for a handle that is refused, with no announcement to the UI.
void TestScriptControl::setscreenAnnouncesTheScreenOnly_data()
{
    QTest::addColumn<QString>("handle");
    QTest::addColumn<int>("screenId");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("level");
    QTest::newRow("existing screen") << "pushref screen 1" << 1 << "Setting screen: 1 cyclic: true"
                                     << log4cplus::DEBUG_LOG_LEVEL;
    // A reference to a screen the program does not have is still announced with its number, 7;
    // only the log line and its level differ from the first row.
    QTest::newRow("missing screen")
        << "pushref screen 7" << 7 << "setscreen: screen not found for handle 7"
        << log4cplus::WARN_LOG_LEVEL;
    // The number 1 would match an existing screen, but setscreen asks for a reference and does not
    // accept the bare int.
    QTest::newRow("plain int") << "pushimm int 1" << -1
                               << "setscreen: invalid screen reference (handle is not a ref)"
                               << log4cplus::WARN_LOG_LEVEL;
}

void TestScriptControl::setscreenAnnouncesTheScreenOnly()
{
    QFETCH(QString, handle);
    QFETCH(int, screenId);
    QFETCH(QString, line);
    QFETCH(int, level);
    // Without a scheduler, setscreen only tells the UI and the log about the screen. The check on
    // screenExecutor below confirms that the builtin creates no executor by itself.
    InpaScript script(
        QStringLiteral(".function 0|frame|%1|pushimm bool 1|call sys setscreen|.screen 1|.line 2|")
            .arg(handle));
    const int before = script.ui.screenId;
    QSignalSpy changed(&script.ui, &UIProvider::screenChanged);
    // The collector has to be in place before the run to catch what setscreen logs.
    LogCollector log(QStringLiteral("inpaengine"));

    script.run();

    QVERIFY2(log.contains(line, level), qPrintable(log.messages().join('\n')));
    QVERIFY(script.errors.isEmpty());
    QVERIFY(!script.vm->screenExecutor);
    if (screenId < 0) {
        QCOMPARE(changed.count(), 0);
        QCOMPARE(script.ui.screenId, before);
    } else {
        QCOMPARE(changed.count(), 1);
        QCOMPARE(script.ui.screenId, screenId);
        QVERIFY(script.ui.cyclic);
    }
}

// With no scheduler bound, setmenu itself runs the code that stands directly under .menu. That
// INIT block sets item 3, so the order of clearing and running decides whether the item survives.
void TestScriptControl::unboundSetmenuSetsTheModelBeforeTheInitBlock()
{
    InpaScript script(QStringLiteral(".function 0|frame|pushref menu 1|call sys setmenu|"
                                     ".menu 1 \"m\"|"
                                     "frame|pushimm int 3|load const \"Init\"|pushimm bool 1|"
                                     "call sys setitem|"));
    script.run();

    QVERIFY(script.errors.isEmpty());
    QCOMPARE(script.ui.menuHandle, 1);
    QVERIFY(script.vm->menuContext);
    // The model's setMenu clears the items: the one the INIT block set must come after it.
    QCOMPARE(script.ui.menuItems.size(), 1);
    QCOMPARE(script.ui.menuItems.first().text, QStringLiteral("Init"));
}

void TestScriptControl::exitStopsTheLoopAfterItsInstruction_data()
{
    QTest::addColumn<QString>("builtin");
    QTest::newRow("exit") << "exit";
    QTest::newRow("exitwindows") << "exitwindows";
}

// F1 calls function 5, which counts in global 0 and then exits. The VM must still report running
// while scriptExit is emitted, yet execute nothing after that instruction, neither in the function
// nor in the calling ITEM. Once events are flushed, the host has no executor left.
void TestScriptControl::exitStopsTheLoopAfterItsInstruction()
{
    QFETCH(QString, builtin);
    InpaSchedulerHost host(controlProgram(QString(), builtin));
    QVERIFY(host.startAndWaitForFirstCycle());
    QList<bool> runningAtSignal;
    // The lambda reads the flag at the moment of the signal; read after the flush, it could not
    // show the order of the two.
    QObject::connect(host.vm.get(), &VM::scriptExit, host.vm.get(),
                     [&] { runningAtSignal << host.vm->running; });
    QSignalSpy exited(host.scheduler.get(), &MainScheduler::scriptExited);

    host.scheduler->handleFKey(1);
    host.flushEvents();

    QCOMPARE(runningAtSignal, QList<bool>({ true }));
    QCOMPARE(exited.count(), 1);
    // Neither the rest of the procedure nor the rest of the ITEM ran.
    QCOMPARE(host.global(0), 1);
    QCOMPARE(host.global(1), 0);
    QCOMPARE(host.global(2), 0);
    QVERIFY(!host.executor());
}

// A stop followed by a start in the same LINE must leave the screen halted, because start is
// ignored inside a cycle. Function 6 then calls the same builtin from outside and lifts the halt.
void TestScriptControl::startResumesOnlyOutsideACycle()
{
    InpaSchedulerHost host(
        controlProgram(QStringLiteral("frame|call sys stop|frame|call sys start|")));
    QVERIFY(host.startAndWaitForFirstCycle());
    ScreenExecutor* const executor = host.executor();
    // The start in the same LINE did not undo its stop.
    QVERIFY(executor->halted);
    QCOMPARE(host.ui.haltReason, QStringLiteral("stopped by script"));

    runFunction(host, 6);
    // The same executor goes on after the halt, and the UI has to be told as well, hence the
    // second check.
    QVERIFY(!executor->halted);
    QVERIFY(!host.ui.cyclicHalted);
}

// The cycle count tells which calls cause a redraw. It starts at 1; deselect with nothing selected
// adds none, selecting a line gives 2, deselect with a selection gives 3 and control gives 4.
void TestScriptControl::deselectAndControl()
{
    InpaSchedulerHost host(controlProgram(QString()));
    QVERIFY(host.startAndWaitForFirstCycle());
    ScreenExecutor* const executor = host.executor();

    runFunction(host, 7);
    QVERIFY(!executor->refreshPending);
    host.flushEvents();
    QCOMPARE(host.cycles, 1);

    executor->setSelectedLines({ 1 });
    host.flushEvents();
    QCOMPARE(host.cycles, 2);
    runFunction(host, 7);
    // The selection is emptied at once, but the redraw with both lines waits for the flush.
    QVERIFY(executor->selection.empty());
    host.flushEvents();
    QCOMPARE(host.cycles, 3);
    QCOMPARE(host.ui.lineCount, 2);

    runFunction(host, 8);
    // The request flag stays set until a cycle takes it, so it is checked on both sides of the
    // flush.
    QVERIFY(executor->controlRequested);
    host.flushEvents();
    QCOMPARE(host.cycles, 4);
    QVERIFY(!executor->controlRequested);
}

void TestScriptControl::apiStringOfTheCurrentScreen()
{
    InpaSchedulerHost host(controlProgram(QString()));
    std::vector<StackEntry>& globals = *host.vm->rootContext->globals;
    // The old text shows that getapistring writes an empty string when there is no current screen,
    // instead of leaving the global alone.
    globals.at(5) = StackEntry(ValueType::String, std::string("old"));
    runFunction(host, 9);
    QCOMPARE(testsupport::describeEntry(globals.at(5)), QStringLiteral("string \"\""));

    QVERIFY(host.startAndWaitForFirstCycle());
    // With SCREEN 1 active, the texts of its two LINEs, "a;b" and "c", are joined with a semicolon
    // to "a;b;c".
    runFunction(host, 9);
    QCOMPARE(testsupport::describeEntry(globals.at(5)), QStringLiteral("string \"a;b;c\""));
}

void TestScriptControl::scriptSwitching_data()
{
    QTest::addColumn<QString>("builtin");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("file");
    // The single byte E4 before a dot is not valid UTF-8, so it has to be read as Windows-1252,
    // where it is ä.
    QTest::newRow("scriptchange, Windows-1252")
        << "scriptchange" << QByteArray("\xE4.ipo") << QStringLiteral("ä.ipo");
    // These bytes are valid UTF-8 and must be decoded as such. The literal is split before the
    // final e because e is a hex digit and would otherwise be taken into the \x9F escape.
    QTest::newRow("scriptchange, UTF-8") << "scriptchange"
                                         << QByteArray("Gr\xC3\xBC\xC3\x9F"
                                                       "e")
                                         << QStringLiteral("Grüße");
    QTest::newRow("scriptselect") << "scriptselect" << QByteArray("C:\\EC-APPS\\sel.ini")
                                  << QStringLiteral("C:\\EC-APPS\\sel.ini");
}

void TestScriptControl::scriptSwitching()
{
    QFETCH(QString, builtin);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, file);
    InpaScript script(
        QStringLiteral(".global string|.function 0|frame|load global 0|call sys %1|").arg(builtin));
    // The name goes in as raw bytes through a global, since text placed in the program would
    // already be decoded.
    script.setGlobal(0, StackEntry(ValueType::String, bytes.toStdString()));
    QSignalSpy changes(script.vm.get(), &VM::scriptChangeRequested);
    QSignalSpy selects(script.vm.get(), &VM::scriptSelectRequested);

    script.run();

    // The row's builtin decides which spy must have fired once; the other must stay silent, so the
    // two requests cannot be mixed up.
    QSignalSpy& expected = builtin == QLatin1String("scriptchange") ? changes : selects;
    QSignalSpy& other = builtin == QLatin1String("scriptchange") ? selects : changes;
    QCOMPARE(expected.count(), 1);
    QCOMPARE(expected.first().first().toString(), file);
    QCOMPARE(other.count(), 0);
    QVERIFY(script.errors.isEmpty());
}

// The builtins only have to be accepted and take their arguments off the stack. The count at the
// end proves that execution got past all five calls, and the empty stack that no argument was left
// behind.
void TestScriptControl::stateMachineBuiltinsAreAccepted()
{
    InpaScript script(QStringLiteral(".global int|.function 0|"
                                     "frame|pushimm int 1|call sys setstatemachine|"
                                     "frame|pushimm int 2|call sys setstate|"
                                     "frame|pushimm int 3|call sys callstatemachine|"
                                     "frame|call sys returnstatemachine|"
                                     "frame|pushimm int 4|call sys setjobstatus|")
                      + countRun(0));
    script.run();
    QVERIFY(script.errors.isEmpty());
    QCOMPARE(script.global(0), QStringLiteral("int 1"));
    QVERIFY(script.vm->rootContext->stack.empty());
}

QTEST_MAIN(TestScriptControl)
#include "tst_scriptcontrol.moc"
