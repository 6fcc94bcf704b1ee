/*
 * Drives a MainScheduler with small scripts and checks what function keys, menu and screen
 * switches, exit and VM errors do to the scheduler, the VM and the UI model. Each test builds its
 * own InpaSchedulerHost, which joins these three, and most wait for the first cycle so that a
 * screen and a menu exist before they act. An ITEM has run by the time handleFKey returns, but a
 * screen switch asked for by a script waits in the event loop, so events must be flushed before
 * the new executor can be seen. Results are read from script globals, the cycle count and signal
 * spies.
 */
#include "inpaengine/src/runtime/main_scheduler.h"
#include "inpaengine/src/runtime/screen_executor.h"
#include "support/inpaschedulerhost.h"
#include "support/inpascript.h"
#include "support/logcollector.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace Inpa;
using testsupport::countRun;
using testsupport::inpaProgram;
using testsupport::InpaSchedulerHost;
using testsupport::schedulerProgram;

namespace {

// Global in which the ITEMs of schedulerProgram() leave a mark: 52 for key 5, 111 for key 11. It
// stays 0 as long as no such ITEM has run.
constexpr int kMark = 9;

// Flattens the UI's menu to "number:text" in list order, such as "5:F5 run", so that one
// comparison covers keys, texts and order. The enabled flag is not part of it and needs its own
// check.
QStringList menuItems(const UIProvider& ui)
{
    QStringList items;
    for (const MenuItem& item : ui.menuItems)
        items << QStringLiteral("%1:%2").arg(item.number).arg(item.text);
    return items;
}

// SCREEN 1 cyclic, LINE 0 running code, LINE 1 counting its runs in global 1.
IpoProgram twoLineScreen(const QString& firstLineCode)
{
    return inpaProgram(QStringLiteral(".global int int|.function 0|"
                                      "frame|pushref screen 1|pushimm bool 1|call sys setscreen|"
                                      ".screen 1 \"x\"|.line 2|")
                       + firstLineCode + QStringLiteral(".line 3|") + countRun(1));
}

} // namespace

class TestMainScheduler : public QObject
{
    Q_OBJECT
private slots:
    void fKeyBeforeAnyMenuDoesNothing();
    void menuListsItsKeysAndTheFirstItemWithABodyRuns_data();
    void menuListsItsKeysAndTheFirstItemWithABodyRuns();
    void valuesAnItemLeavesAreDropped();
    void fKeyOnAHaltedScreenResumesItAfterTheItem();
    void itemThatSwitchesScreenLeavesTheNewScreenAlone();
    void endingTheScreen_data();
    void endingTheScreen();
    void switchToAMissingMenuKeepsTheOldItems();
    void menuChangedFollowsTheInitBlock();
    void screenChangedFindsTheStartedExecutor();
    void exitInsideALineEndsTheScriptAfterThatBlock();
    void vmErrorInsideALineIsRelayedAndTheCycleGoesOn();
    void setscreenWithoutAScreenHandleKeepsTheScreen();
};

// The script is never started here, so there is no menu context. The key must neither run an ITEM
// nor create a context as a side effect.
void TestMainScheduler::fKeyBeforeAnyMenuDoesNothing()
{
    InpaSchedulerHost host(schedulerProgram());
    host.scheduler->handleFKey(5);
    host.flushEvents();
    QCOMPARE(host.global(kMark), 0);
    QVERIFY(!host.vm->menuContext);
}

// Each row gives the key sent, whether its UI entry is greyed out first, and the mark expected
// afterwards; 0 stands for no ITEM run.
void TestMainScheduler::menuListsItsKeysAndTheFirstItemWithABodyRuns_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("disable");
    QTest::addColumn<int>("mark");
    QTest::newRow("two ITEMs on key 5: the one with a body") << 5 << false << 52;
    QTest::newRow("shifted key 11") << 11 << false << 111;
    QTest::newRow("a key without ITEM") << 3 << false << 0;
    QTest::newRow("a disabled key still runs its ITEM") << 11 << true << 111;
}

void TestMainScheduler::menuListsItsKeysAndTheFirstItemWithABodyRuns()
{
    QFETCH(int, key);
    QFETCH(bool, disable);
    QFETCH(int, mark);
    InpaSchedulerHost host(schedulerProgram());
    QVERIFY(host.startAndWaitForFirstCycle());
    // Key 0 gets no entry; the second ITEM on key 5 replaces the first one's text.
    QCOMPARE(menuItems(host.ui),
             QStringList({ "1:F1 stop", "2:F2 second", "5:F5 run", "11:S1 eleven" }));

    // Only the UI entry is greyed. The row still expects 111, so handleFKey does not take the
    // enabled flag into account.
    if (disable)
        host.ui.setItem(key, QStringLiteral("grey"), false);
    host.scheduler->handleFKey(key);
    // Read without flushing events, which also checks that the ITEM runs synchronously.
    QCOMPARE(host.global(kMark), mark);
    QVERIFY(host.errors.isEmpty());
}

// Without the clean-up checked here, values left by an ITEM would pile up with every key press.
// Both ways of running an ITEM are covered: on the VM's menu context and on a clone.
void TestMainScheduler::valuesAnItemLeavesAreDropped()
{
    {
        InpaSchedulerHost host(schedulerProgram());
        QVERIFY(host.startAndWaitForFirstCycle());
        ExecutionContext* const menu = host.vm->menuContext.get();
        QCOMPARE(menu->stack.size(), 1u); // what INIT left

        host.scheduler->handleFKey(5);
        QCOMPARE(host.global(kMark), 52);
        QCOMPARE(host.vm->menuContext.get(), menu);
        QCOMPARE(menu->stack.size(), 1u);
        // The value is compared as well as the size, since an ITEM that popped INIT's value and
        // left one of its own would also end at size 1.
        QCOMPARE(menu->stack.back().toInt(), 99);
    }
    {
        // A menu handle without the VM's menu context: a clone serves the key.
        InpaSchedulerHost host(schedulerProgram());
        // Writing the handle directly goes around switchToMenu, so no INIT block runs and no menu
        // context comes into being.
        host.scheduler->currentMenuHandle = 1;
        host.scheduler->handleFKey(5);
        QCOMPARE(host.global(kMark), 52);
        QVERIFY(!host.vm->menuContext);
        // The clone must not be kept as the menu context, nor may its leftovers reach the root
        // stack.
        QVERIFY(host.vm->rootContext->stack.empty());
    }
}

void TestMainScheduler::fKeyOnAHaltedScreenResumesItAfterTheItem()
{
    InpaSchedulerHost host(schedulerProgram());
    QVERIFY(host.startAndWaitForFirstCycle());
    ScreenExecutor* const executor = host.executor();
    executor->halt(QStringLiteral("stopped by script"));
    QVERIFY(host.ui.cyclicHalted);

    host.scheduler->handleFKey(5);
    // The halt text went before the ITEM ran; no cycle runs until the ITEM has returned.
    QVERIFY(!host.ui.cyclicHalted);
    QVERIFY(executor->paused);
    // Still the first cycle: the resume only arms the next one, which needs the event loop to run.
    QCOMPARE(host.cycles, 1);
    QVERIFY(host.waitForCycles(2));
    QVERIFY(!executor->paused);

    // An ITEM that halts keeps the screen halted with its own reason.
    host.scheduler->handleFKey(1);
    host.flushEvents();
    QVERIFY(host.ui.cyclicHalted);
    QCOMPARE(host.ui.haltReason, QStringLiteral("stopped by script"));
    // Halted but no longer paused: the hold placed for the key is lifted even though no cycle
    // follows.
    QVERIFY(!executor->paused);
    QCOMPARE(host.cycles, 2);
}

// A key pauses the executor it was pressed on and lifts that pause later. When the ITEM changes
// the screen in between, the lift must not reach the new executor, which the slot below pauses on
// purpose.
void TestMainScheduler::itemThatSwitchesScreenLeavesTheNewScreenAlone()
{
    InpaSchedulerHost host(schedulerProgram());
    QVERIFY(host.startAndWaitForFirstCycle());
    // The QPointer turns null on destruction, so the last check can tell that the old executor was
    // really deleted and not just replaced.
    const QPointer<ScreenExecutor> old = host.executor();
    // Pausing the new screen stands for any state of it that the old key must not touch.
    QObject::connect(host.scheduler.get(), &MainScheduler::screenChanged, host.scheduler.get(),
                     [&] { host.executor()->pause(); });

    host.scheduler->handleFKey(2);
    QCOMPARE(host.executor(), old.data()); // the switch is queued
    host.flushEvents();

    QCOMPARE(host.scheduler->currentScreenId, 2);
    ScreenExecutor* const second = host.executor();
    QVERIFY(second && second != old);
    QCOMPARE(host.vm->screenExecutor, second);
    QVERIFY(second->paused);
    QTRY_VERIFY(old.isNull());
}

// A target of -1 calls stop(), which leaves the current id at 1. Any other target goes to
// switchToScreen, and a missing screen 7 still becomes the current id.
void TestMainScheduler::endingTheScreen_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("screenId");
    QTest::newRow("stop") << -1 << 1;
    QTest::newRow("switch to a missing screen") << 7 << 7;
}

// Both ways drop the executor at once and raise runGeneration by exactly one, yet keep the menu
// and the texts on display and emit no change signal.
void TestMainScheduler::endingTheScreen()
{
    QFETCH(int, target);
    QFETCH(int, screenId);
    // With an interval of 0 a cyclic timer that outlived its screen would fire during the flush
    // below and raise the cycle count.
    InpaSchedulerHost host(schedulerProgram(), 0);
    QVERIFY(host.startAndWaitForFirstCycle());
    const QPointer<ScreenExecutor> old = host.executor();
    // The spies are created after the start, so the signals of the first screen and menu are not
    // counted.
    QSignalSpy screens(host.scheduler.get(), &MainScheduler::screenChanged);
    QSignalSpy menus(host.scheduler.get(), &MainScheduler::menuChanged);
    const std::uint64_t generation = host.scheduler->runGeneration;

    if (target < 0)
        host.scheduler->stop();
    else
        host.scheduler->switchToScreen(target, true);
    // Taken before the event loop runs again, so anything a leftover timer or queued call still
    // does shows up as a difference.
    const int cycles = host.cycles;
    const QStringList shown = host.texts();

    QVERIFY(!host.executor());
    QVERIFY(!host.vm->screenExecutor);
    QCOMPARE(host.scheduler->currentScreenId, screenId);
    QCOMPARE(host.scheduler->runGeneration, generation + 1);
    QTRY_VERIFY(old.isNull());
    host.flushEvents();
    QCOMPARE(host.cycles, cycles);
    QCOMPARE(host.texts(), shown);
    QCOMPARE(screens.count(), 0);
    QCOMPARE(menus.count(), 0);
    QCOMPARE(host.ui.menuHandle, 1);
}

// The handle moves to 9 while the items and the context stay those of the old menu. Key 5 is then
// looked up under handle 9, finds no ITEM, and the mark stays 0 although "F5 run" is still listed.
void TestMainScheduler::switchToAMissingMenuKeepsTheOldItems()
{
    InpaSchedulerHost host(schedulerProgram());
    QVERIFY(host.startAndWaitForFirstCycle());
    const QStringList items = menuItems(host.ui);
    ExecutionContext* const menu = host.vm->menuContext.get();
    QSignalSpy menus(host.scheduler.get(), &MainScheduler::menuChanged);

    host.scheduler->switchToMenu(9);
    host.scheduler->handleFKey(5);

    QCOMPARE(host.scheduler->currentMenuHandle, 9);
    QCOMPARE(menuItems(host.ui), items);
    QCOMPARE(host.vm->menuContext.get(), menu);
    QCOMPARE(menus.count(), 0);
    QCOMPARE(host.global(kMark), 0);
}

// The ITEM itself offers "F5 item" for key 5, and INIT overrides it by setitem with "from init"
// and disabled. A listener that sees "5:from init" therefore proves that INIT ran before the
// signal.
void TestMainScheduler::menuChangedFollowsTheInitBlock()
{
    InpaSchedulerHost host(
        inpaProgram(".global int|.menu 3 \"m\"|frame|pushimm int 5|load const \"from init\"|"
                    "pushimm bool 0|call sys setitem|.menuitem 4 \"\" key=5 arg1=\"F5 item\"|nop"));
    QStringList seen;
    QObject::connect(host.scheduler.get(), &MainScheduler::menuChanged, host.scheduler.get(),
                     [&](int handle) {
                         seen << QString::number(handle) << menuItems(host.ui);
                         seen << QString::number(host.vm->menuContext != nullptr);
                     });

    host.scheduler->switchToMenu(3);

    QCOMPARE(seen, QStringList({ "3", "5:from init", "1" }));
    QCOMPARE(host.ui.menuHandle, 3);
    QVERIFY(!host.ui.menuItems.front().enabled);
}

// The slot takes its snapshot while the signal is being emitted: by then the executor must be
// active and known to the VM, and the UI must carry the new screen id.
void TestMainScheduler::screenChangedFindsTheStartedExecutor()
{
    InpaSchedulerHost host(schedulerProgram());
    QList<bool> seen;
    QObject::connect(
        host.scheduler.get(), &MainScheduler::screenChanged, host.scheduler.get(), [&](int id) {
            ScreenExecutor* const executor = host.scheduler->screenExecutor();
            seen << (id == 1) << (executor != nullptr) << (executor && executor->active)
                 << (host.vm->screenExecutor == executor) << (host.ui.screenId == 1);
        });
    QSignalSpy started(host.scheduler.get(), &MainScheduler::scriptStarted);

    // The host's own slot connects cycleComplete there.
    QVERIFY(host.startAndWaitForFirstCycle());
    QCOMPARE(started.count(), 1);
    QCOMPARE(seen, QList<bool>({ true, true, true, true, true }));
}

void TestMainScheduler::exitInsideALineEndsTheScriptAfterThatBlock()
{
    InpaSchedulerHost host(twoLineScreen(QStringLiteral("frame|call sys exit|") + countRun(0)));
    // Remembered from screenChanged, because the scheduler has already let go of the executor when
    // scriptExited arrives.
    QPointer<ScreenExecutor> executor;
    QObject::connect(host.scheduler.get(), &MainScheduler::screenChanged, host.scheduler.get(),
                     [&] { executor = host.scheduler->screenExecutor(); });
    QList<bool> atExit;
    QObject::connect(host.scheduler.get(), &MainScheduler::scriptExited, host.scheduler.get(), [&] {
        // The executor's own cycle is still on the call stack here. Deleting it in place would
        // make that cycle return into a destroyed object, so it has to be detached first and
        // deleted later.
        atExit << !executor.isNull() << (executor && executor->inCycle)
               << (host.scheduler->screenExecutor() == nullptr)
               << (host.vm->screenExecutor == nullptr);
    });
    QSignalSpy exited(host.scheduler.get(), &MainScheduler::scriptExited);

    host.scheduler->start();
    QVERIFY(exited.wait());
    // Still inside the cycle at the signal, and the executor outlived it.
    QCOMPARE(atExit, QList<bool>({ true, true, true, true }));
    QTRY_VERIFY(executor.isNull());
    host.flushEvents();

    QCOMPARE(exited.count(), 1);
    QCOMPARE(host.global(0), 0);
    QCOMPARE(host.global(1), 0);
    QCOMPARE(host.cycles, 0);
}

void TestMainScheduler::vmErrorInsideALineIsRelayedAndTheCycleGoesOn()
{
    InpaSchedulerHost host(twoLineScreen(QStringLiteral("pushimm int 1|pushimm int 0|alu div|")));
    QSignalSpy errors(host.scheduler.get(), &MainScheduler::error);

    QVERIFY(host.startAndWaitForFirstCycle());

    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().first().toString(), QStringLiteral("VM Error: Division by zero"));
    QCOMPARE(host.global(1), 1);
    QVERIFY(!host.executor()->halted);
}

// The script passes the plain int 1, which equals the id of an existing screen but is not a
// reference to it. The request is dropped with a logged warning and raises no script error.
void TestMainScheduler::setscreenWithoutAScreenHandleKeepsTheScreen()
{
    testsupport::LogCollector log(QStringLiteral("inpaengine"), log4cplus::WARN_LOG_LEVEL);
    InpaSchedulerHost host(inpaProgram(".global int|.function 0|"
                                       "frame|pushimm int 1|pushimm bool 1|call sys setscreen|"
                                       ".screen 1 \"x\"|.line 2|nop"));
    QSignalSpy screens(host.scheduler.get(), &MainScheduler::screenChanged);

    host.scheduler->start();
    // A valid switch would be queued, so its absence means something only after the events have
    // been flushed.
    host.flushEvents();

    QVERIFY(!host.executor());
    QCOMPARE(host.scheduler->currentScreenId, -1);
    QCOMPARE(screens.count(), 0);
    QVERIFY(host.errors.isEmpty());
    QVERIFY2(
        log.contains(QStringLiteral("setscreen: invalid screen reference (handle is not a ref)"),
                     log4cplus::WARN_LOG_LEVEL),
        qPrintable(log.messages().join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestMainScheduler)
#include "tst_mainscheduler.moc"
