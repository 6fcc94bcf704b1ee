/*
 * Checks how a ScreenExecutor lays out LINEs below the head of a screen, when it starts a cycle,
 * and how halting, selecting, scrolling and control requests change what follows. Scripts are put
 * together as text and run in an InpaSchedulerHost; run counters in globals, the cycle count and
 * the texts in the UI show what happened. Cycles come from the event loop, except that a scroll
 * between cycles runs one before it returns. Tests therefore wait for a certain cycle and then
 * flush events to show that no extra one follows.
 */
#include "inpaengine/src/runtime/inpa_call_recorder.h"
#include "inpaengine/src/runtime/screen_executor.h"
#include "support/inpaschedulerhost.h"
#include "support/inpascript.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Inpa;
using testsupport::countRun;
using testsupport::InpaSchedulerHost;
using testsupport::schedulerProgram;
using testsupport::textAt;

namespace {

// SCREEN 1 with a head of headRows rows ("H") and one LINE per entry, LINE i counting its runs
// in global i: "t<h>" writes "Li" in its first row and "-" in row h-1; "a" an analog bar in its
// first row; "0" nothing; "stop" calls stop; "hook" calls the host's hook.
IpoProgram layoutProgram(int headRows, const QStringList& specs, bool cyclic = false)
{
    // There are eight globals, so specs can hold at most eight entries before a counter falls
    // outside them.
    QString source = QStringLiteral(".global int int int int int int int int|.function 0|"
                                    "frame|pushref screen 1|pushimm bool %1|call sys setscreen|"
                                    ".screen 1 \"layout\"|.screenfunc 2|")
                         .arg(cyclic ? 1 : 0);
    for (int r = 0; r < headRows; ++r)
        source += textAt(r, QStringLiteral("H"));
    for (int i = 0; i < specs.size(); ++i) {
        const QString& spec = specs[i];
        // The LINE blocks are numbered from 10, clear of blocks 0 to 2 above. Counting comes
        // first, so a LINE that calls stop or is cleared from the page has still recorded its run.
        source += QStringLiteral(".line %1|").arg(10 + i) + countRun(i);
        if (spec.startsWith(QLatin1Char('t'))) {
            const int height = spec.mid(1).toInt();
            source += textAt(0, QStringLiteral("L%1").arg(i));
            // The second mark sets the height, since the layout goes by the rows written: "t4"
            // writes rows 0 and 3, and the next LINE starts four rows further down. For "t1" both
            // marks would fall on row 0, so the label stands alone.
            if (height > 1)
                source += textAt(height - 1, QStringLiteral("-"));
        } else if (spec == QLatin1String("a")) {
            source
                += QStringLiteral("frame|pushimm int 5|pushimm int 0|pushimm int 0|pushimm int 0|"
                                  "pushimm int 10|pushimm int 0|pushimm int 10|"
                                  "load const \"4.1\"|call sys analogout|");
        } else if (spec == QLatin1String("stop")) {
            source += QStringLiteral("frame|call sys stop|");
        } else if (spec == QLatin1String("hook")) {
            source += QStringLiteral("frame|call sys 0xf0|");
        }
    }
    return testsupport::inpaProgram(source);
}

// Makes shownLines comparable with the int lists in the tests. The narrowing loses nothing, as the
// screens here have only a few LINEs.
QList<int> asInts(const std::vector<std::uint64_t>& lines)
{
    QList<int> out;
    for (const std::uint64_t line : lines)
        out << static_cast<int>(line);
    return out;
}

// Relies on LINE i counting its runs in global i, which holds for layoutProgram() and for the six
// LINEs of schedulerProgram().
QList<int> lineRuns(const InpaSchedulerHost& host, int lines)
{
    QList<int> runs;
    for (int i = 0; i < lines; ++i)
        runs << host.global(i);
    return runs;
}

} // namespace

class TestScreenExecutor : public QObject
{
    Q_OBJECT
private slots:
    void firstCycleRunsFromTheEventLoop();
    void cyclicScreenKeepsOneLiveTimer();
    void nonCyclicScreenRunsOnlyOnDemand();
    void laysOutLinesBelowTheHead_data();
    void laysOutLinesBelowTheHead();
    void overflowingLineStartsTheNextPage();
    void scrollInsideACycleStartsNoSecondCycle();
    void selectionKeepsValidLinesAndDeselectRestoresAll();
    void controlBlocksRunInExactlyOneCycle();
    void apiStringsAndTitles();
    void haltStopsCyclicTimingButNotRefresh();
    void repeatedMessageHaltsTheScreen();
    void screenContextIsRecordedOnce();
    void outputBetweenCyclesKeepsItsOwnRows();
};

// The counters are read inside screenChanged and must all be 0 there, so a listener can still
// connect to the executor before any screen code has run.
void TestScreenExecutor::firstCycleRunsFromTheEventLoop()
{
    InpaSchedulerHost host(schedulerProgram());
    QList<int> runsAtStart;
    QObject::connect(host.scheduler.get(), &MainScheduler::screenChanged, host.scheduler.get(),
                     [&] { runsAtStart << host.global(7) << host.global(6) << host.global(0); });

    host.scheduler->start();
    // The start block only asked: the switch itself is queued.
    QVERIFY(!host.executor());
    QVERIFY(host.waitForCycles(1));

    QCOMPARE(runsAtStart, QList<int>({ 0, 0, 0 }));
    QCOMPARE(host.global(7), 1);
    QCOMPARE(host.global(6), 1);
    QCOMPARE(host.global(0), 1);
    // The head writes rows 0 and 1, so the first LINE starts in row 2.
    QCOMPARE(host.executor()->topRow, 2);
    QVERIFY(host.errors.isEmpty());
}

// Repeated calls have to rearm the one timer and not add another. With a timer per call, the flush
// after the awaited cycle would let the others fire and raise the count.
void TestScreenExecutor::cyclicScreenKeepsOneLiveTimer()
{
    // The idle interval keeps the cyclic timer from firing: every further cycle comes from
    // what the test arms.
    InpaSchedulerHost host(schedulerProgram());
    QVERIFY(host.startAndWaitForFirstCycle());
    ScreenExecutor* const executor = host.executor();

    executor->unpause();
    executor->unpause();
    executor->resume();
    QVERIFY(host.waitForCycles(2));
    host.flushEvents();
    QCOMPARE(host.cycles, 2);

    // The same rule after a halt: two resumes make one cycle.
    executor->halt(QStringLiteral("x"));
    executor->resume();
    executor->resume();
    QVERIFY(host.waitForCycles(3));
    host.flushEvents();
    QCOMPARE(host.cycles, 3);
    QCOMPARE(host.global(0), 3);
}

void TestScreenExecutor::nonCyclicScreenRunsOnlyOnDemand()
{
    // A zero interval would let any stray cyclic timer fire during the flushes.
    InpaSchedulerHost host(layoutProgram(0, { "t15", "t15", "t15" }), 0);
    QVERIFY(host.startAndWaitForFirstCycle());
    ScreenExecutor* const executor = host.executor();
    host.flushEvents();
    QCOMPARE(host.cycles, 1);

    // Two requests before the refresh runs make one cycle.
    executor->requestRefresh(false);
    executor->requestRefresh(true);
    QVERIFY(host.waitForCycles(2));
    host.flushEvents();
    QCOMPARE(host.cycles, 2);

    // Scrolling runs its cycle before it returns, so the count is compared without waiting. The
    // selection and the control request below go through the event loop.
    host.ui.scrollLines(1);
    QCOMPARE(host.cycles, 3);
    executor->setSelectedLines({ 1 });
    QVERIFY(host.waitForCycles(4));
    executor->requestControl();
    QVERIFY(host.waitForCycles(5));
    host.flushEvents();
    QCOMPARE(host.cycles, 5);
}

// topRow is the first row below the head, shown the LINEs kept on the page, pageSize the UI's
// visibleLines, runs the counter of each LINE, and texts what stays on the screen as "row:text".
// The page has 30 rows, 0 to 29.
void TestScreenExecutor::laysOutLinesBelowTheHead_data()
{
    QTest::addColumn<int>("headRows");
    QTest::addColumn<QStringList>("specs");
    QTest::addColumn<int>("topRow");
    QTest::addColumn<QList<int>>("shown");
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<QList<int>>("runs");
    QTest::addColumn<QStringList>("texts");

    QTest::newRow("below a head of two rows")
        << 2 << QStringList{ "t3", "t4" } << 2 << QList<int>{ 0, 1 } << 2 << QList<int>{ 1, 1 }
        << QStringList{ "0:H", "1:H", "2:L0", "4:-", "5:L1", "8:-" };
    QTest::newRow("a head that writes nothing")
        << 0 << QStringList{ "t3" } << 0 << QList<int>{ 0 } << 1 << QList<int>{ 1 }
        << QStringList{ "0:L0", "2:-" };
    QTest::newRow("no LINEs keeps the page size 1") << 2 << QStringList{} << 2 << QList<int>{} << 1
                                                    << QList<int>{} << QStringList{ "0:H", "1:H" };
    QTest::newRow("a first LINE taller than the rows left is shown in full")
        << 2 << QStringList{ "t29", "t1" } << 2 << QList<int>{ 0 } << 1 << QList<int>{ 1, 0 }
        << QStringList{ "0:H", "1:H", "2:L0" };
    QTest::newRow("a later LINE that overflows is cleared")
        << 2 << QStringList{ "t10", "t10", "t10" } << 2 << QList<int>{ 0, 1 } << 2
        << QList<int>{ 1, 1, 1 } << QStringList{ "0:H", "1:H", "2:L0", "11:-", "12:L1", "21:-" };
    QTest::newRow("a full page runs no further LINE")
        << 0 << QStringList{ "t15", "t15", "t1" } << 0 << QList<int>{ 0, 1 } << 2
        << QList<int>{ 1, 1, 0 } << QStringList{ "0:L0", "14:-", "15:L1", "29:-" };
    QTest::newRow("a LINE that writes nothing takes no rows")
        << 0 << QStringList{ "t2", "0", "t1" } << 0 << QList<int>{ 0, 1, 2 } << 3
        << QList<int>{ 1, 1, 1 } << QStringList{ "0:L0", "1:-", "2:L2" };
    // The bar is drawn in row 0 and the next LINE starts in row 2, so the bar takes two rows. It
    // does not appear among the texts.
    QTest::newRow("an analog bar takes its scale row")
        << 0 << QStringList{ "a", "t1" } << 0 << QList<int>{ 0, 1 } << 2 << QList<int>{ 1, 1 }
        << QStringList{ "2:L1" };
}

void TestScreenExecutor::laysOutLinesBelowTheHead()
{
    QFETCH(int, headRows);
    QFETCH(QStringList, specs);
    QFETCH(int, topRow);
    QFETCH(QList<int>, shown);
    QFETCH(int, pageSize);
    QFETCH(QList<int>, runs);
    QFETCH(QStringList, texts);

    // The screen is not cyclic, so exactly one cycle is behind the counters: 1 means that the LINE
    // ran, 0 that the layout stopped before it.
    InpaSchedulerHost host(layoutProgram(headRows, specs));
    QVERIFY(host.startAndWaitForFirstCycle());

    QCOMPARE(host.executor()->topRow, topRow);
    QCOMPARE(asInts(host.executor()->shownLines), shown);
    QCOMPARE(host.ui.visibleLines, pageSize);
    QCOMPARE(lineRuns(host, static_cast<int>(specs.size())), runs);
    QCOMPARE(host.texts(), texts);
    QVERIFY(host.errors.isEmpty());
}

void TestScreenExecutor::overflowingLineStartsTheNextPage()
{
    InpaSchedulerHost host(schedulerProgram());
    QVERIFY(host.startAndWaitForFirstCycle());
    ScreenExecutor* const executor = host.executor();
    QCOMPARE(asInts(executor->shownLines), QList<int>({ 0, 1 }));
    QCOMPARE(executor->lineHeights, std::vector<int>({ 10, 10, 10, 0, 0, 0 }));

    // Its known height now stops the layout before LINE 2 runs.
    executor->requestRefresh(false);
    QVERIFY(host.waitForCycles(2));
    QCOMPARE(lineRuns(host, 6), QList<int>({ 2, 2, 1, 0, 0, 0 }));
    QCOMPARE(host.texts(), QStringList({ "0:HEAD", "1:HEAD2", "2:L0", "11:-", "12:L1", "21:-" }));

    // No LINE of the next page writes row 29, so only clearing the screen before the cycle can
    // remove this text.
    host.ui.text(29, 0, QStringLiteral("stale"));
    host.ui.scrollPages(1);
    // The scroll ran its cycle at once, on a blank screen.
    QCOMPARE(host.cycles, 3);
    // A page step moves on by the number of LINEs shown, here from 0 to 2, so the LINE that did
    // not fit comes first on the next page.
    QCOMPARE(host.ui.scrollOffset, 2);
    // Heights of 10, 5, 5 and 3 take rows 2 to 24, so the four remaining LINEs fit on one page.
    QCOMPARE(asInts(executor->shownLines), QList<int>({ 2, 3, 4, 5 }));
    QCOMPARE(host.texts(),
             QStringList({ "0:HEAD", "1:HEAD2", "2:L2", "11:-", "12:L3", "16:-", "17:L4", "21:-",
                           "22:L5", "24:-" }));
    QCOMPARE(lineRuns(host, 6), QList<int>({ 2, 2, 2, 1, 1, 1 }));
    host.flushEvents();
    QCOMPARE(host.cycles, 3);
}

void TestScreenExecutor::scrollInsideACycleStartsNoSecondCycle()
{
    InpaSchedulerHost host(layoutProgram(0, { "t1", "hook", "t1", "t1" }));
    int hookRuns = 0;
    host.hook = [&] {
        // Only the first run scrolls, so an unwanted second cycle would show in the counters
        // without moving the offset again.
        if (hookRuns++ == 0)
            host.ui.scrollLines(1);
    };
    QVERIFY(host.startAndWaitForFirstCycle());
    host.flushEvents();

    QCOMPARE(host.ui.scrollOffset, 1);
    QCOMPARE(host.cycles, 1);
    QCOMPARE(lineRuns(host, 4), QList<int>({ 1, 1, 1, 1 }));
    QVERIFY(!host.executor()->inCycle);
}

// The test scrolls first, so that the selection starts from an offset other than 0.
void TestScreenExecutor::selectionKeepsValidLinesAndDeselectRestoresAll()
{
    InpaSchedulerHost host(schedulerProgram());
    QVERIFY(host.startAndWaitForFirstCycle());
    ScreenExecutor* const executor = host.executor();
    host.ui.scrollPages(1);
    QCOMPARE(host.cycles, 2);

    executor->setSelectedLines({ 5, 1, 1, 99 });
    // Duplicates and indexes outside the six LINEs are dropped and the rest is sorted: { 5, 1, 1,
    // 99 } becomes { 1, 5 }.
    QCOMPARE(executor->selection, std::vector<std::uint64_t>({ 1, 5 }));
    QVERIFY(host.ui.selectionActive);
    QCOMPARE(host.ui.lineCount, 2);
    // The old offset of 2 would lie behind the end of a list of two LINEs.
    QCOMPARE(host.ui.scrollOffset, 0);
    QVERIFY(host.waitForCycles(3));
    QCOMPARE(asInts(executor->shownLines), QList<int>({ 1, 5 }));
    QCOMPARE(host.texts(), QStringList({ "0:HEAD", "1:HEAD2", "2:L1", "11:-", "12:L5", "14:-" }));

    // An empty list means that no selection is active, so all six LINEs come back; it does not
    // mean an empty page.
    executor->setSelectedLines({});
    QVERIFY(executor->selection.empty());
    QVERIFY(!host.ui.selectionActive);
    QCOMPARE(host.ui.lineCount, 6);
    QVERIFY(host.waitForCycles(4));
    QCOMPARE(asInts(executor->shownLines), QList<int>({ 0, 1 }));
}

// Global 8 counts the CONTROL blocks run. The request is used up by the next cycle: the count goes
// from 0 to 2, and the plain refresh after it leaves it at 2.
void TestScreenExecutor::controlBlocksRunInExactlyOneCycle()
{
    InpaSchedulerHost host(schedulerProgram());
    QVERIFY(host.startAndWaitForFirstCycle());
    QCOMPARE(host.global(8), 0);

    host.executor()->requestControl();
    QVERIFY(host.waitForCycles(2));
    QCOMPARE(host.global(8), 2); // the CONTROLs of the two LINEs on the page

    host.executor()->requestRefresh(false);
    QVERIFY(host.waitForCycles(3));
    QCOMPARE(host.global(8), 2);
}

void TestScreenExecutor::apiStringsAndTitles()
{
    InpaSchedulerHost host(schedulerProgram());
    QVERIFY(host.startAndWaitForFirstCycle());
    const ScreenExecutor* const executor = host.executor();

    QCOMPARE(executor->linesToApiString({ 0, 1 }, false), QStringLiteral("a;b;c"));
    QCOMPARE(executor->linesToApiString({ 0, 1 }, true), QStringLiteral("3;a;b;c"));
    QCOMPARE(executor->linesToApiString({ 4, 99, 0 }, true), QStringLiteral("2;a;b"));
    // The separator stays behind the count even when no string follows.
    QCOMPARE(executor->linesToApiString({}, true), QStringLiteral("0;"));
    // The last page shows LINEs 0 and 1 only.
    QCOMPARE(executor->apiString(false, false), QStringLiteral("a;b;c"));
    // The first argument widens the choice from the page to all LINEs, the second puts the count
    // in front.
    QCOMPARE(executor->apiString(true, true), QStringLiteral("6;a;b;c;d;e;f"));
    QCOMPARE(executor->lineTitles(),
             QStringList({ "Speed", "LINE 2", "Line 3", "Line 4", "Line 5", "Line 6" }));
}

void TestScreenExecutor::haltStopsCyclicTimingButNotRefresh()
{
    // Cycles follow each other at once unless halted.
    InpaSchedulerHost host(layoutProgram(0, { "stop", "t1" }, true), 0);
    QVERIFY(host.startAndWaitForFirstCycle());
    ScreenExecutor* const executor = host.executor();

    // The cycle that halted went on to its last LINE.
    QCOMPARE(lineRuns(host, 2), QList<int>({ 1, 1 }));
    QVERIFY(executor->halted);
    QVERIFY(host.ui.cyclicHalted);
    QCOMPARE(host.ui.haltReason, QStringLiteral("stopped by script"));
    // With an interval of 0, a timer left running by the halt would fire here.
    host.flushEvents();
    QCOMPARE(host.cycles, 1);

    executor->requestRefresh(false);
    QVERIFY(host.waitForCycles(2));
    host.flushEvents();
    QCOMPARE(host.cycles, 2);

    executor->resume();
    QVERIFY(!host.ui.cyclicHalted);
    QVERIFY(host.ui.haltReason.isEmpty());
    // The cycle after the resume calls stop once more, so the test ends here without checking the
    // halt flags again.
    QVERIFY(host.waitForCycles(3));
}

// The first cycle shows the box, so its answer is false. The second asks for the same text and
// gets true, which halts the screen, while a different text in that cycle still gets false.
void TestScreenExecutor::repeatedMessageHaltsTheScreen()
{
    InpaSchedulerHost host(layoutProgram(0, { "hook" }, true), 0);
    QList<bool> answers;
    host.hook = [&] {
        answers << host.executor()->isRepeatedMessage(QStringLiteral("box|T|text"));
        // The count goes up only when a cycle completes, so 1 means that the second cycle is
        // running.
        if (host.cycles == 1)
            answers << host.executor()->isRepeatedMessage(QStringLiteral("box|T|other"));
    };
    QVERIFY(host.startAndWaitForFirstCycle());
    QVERIFY(host.waitForCycles(2));
    host.flushEvents();

    QCOMPARE(answers, QList<bool>({ false, true, false }));
    QCOMPARE(host.cycles, 2);
    QCOMPARE(host.ui.haltReason, QStringLiteral("message repeats"));

    // A resume forgets the messages seen: the next cycle shows the box again.
    host.executor()->resume();
    QVERIFY(host.waitForCycles(3));
    // Only the first answer after the resume is taken, because at an interval of 0 further cycles
    // may have added more.
    QCOMPARE(answers.mid(3, 1), QList<bool>({ false }));
}

void TestScreenExecutor::screenContextIsRecordedOnce()
{
    QTemporaryDir dir;
    // Declared before the host and so destroyed after it: the VM keeps a bare pointer to the
    // recorder, and the recorder's file lies in the directory above.
    InpaCallRecorder recorder(dir.filePath(QStringLiteral("calls.log")), 5, [] { return 0; });
    InpaSchedulerHost host(schedulerProgram());
    host.vm->callRecorder = &recorder;
    // Three values on the root stack, which the recorded context must report as minGlobal.
    for (int i = 0; i < 3; ++i)
        host.vm->rootContext->push(StackEntry(ValueType::Int, std::int32_t(i)));

    QVERIFY(host.startAndWaitForFirstCycle());
    host.executor()->requestRefresh(false);
    QVERIFY(host.waitForCycles(2));

    const ContextStat stat = recorder.contexts().value(QStringLiteral("screen main"));
    QCOMPARE(stat.count, 1);
    QCOMPARE(stat.minLocals, 1); // what the SCREEN's own code left on its stack
    QCOMPARE(stat.minGlobal, 3);
    // Still 1 after two cycles, so the code counted here belongs to the start of the screen and
    // not to the cycle.
    QCOMPARE(host.global(7), 1);
}

void TestScreenExecutor::outputBetweenCyclesKeepsItsOwnRows()
{
    // The row offset of the last LINE laid out used to stay, moving an ITEM's output below it.
    InpaSchedulerHost host(layoutProgram(0, { "t3", "t4" }));
    QVERIFY(host.startAndWaitForFirstCycle());

    QCOMPARE(host.ui.rowOffset, 0);
    host.ui.text(1, 40, QStringLiteral("item"));
    QCOMPARE(host.texts(), QStringList({ "0:L0", "1:item", "2:-", "3:L1", "6:-" }));
}

QTEST_MAIN(TestScreenExecutor)
#include "tst_screenexecutor.moc"
