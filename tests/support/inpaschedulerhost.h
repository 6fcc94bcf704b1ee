#pragma once

#include "inpaengine/src/ipo/ipo_program.h"
#include "inpaengine/src/runtime/main_scheduler.h"
#include "inpaengine/src/runtime/screen_executor.h"
#include "inpaengine/src/runtime/screen_model.h"
#include "inpaengine/src/runtime/vm.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace testsupport {

// Assembler snippets for scheduler fixtures, each a run of '|'-separated statements ending in
// '|'. countRun adds 1 to global g; textAt writes text at the script's row, column 0.
QString countRun(int global);
QString textAt(int row, const QString& text);

// The scheduler fixture. Globals: 0-5 runs of LINE 0-5, 6 of the SCREENFUNC, 7 of SCREEN 1's own
// code, 8 of CONTROL blocks, 9 the mark of the last ITEM run, 10 runs of SCREEN 2's LINE, 11 of
// the INIT block.
// - The start block asks for MENU 1 and SCREEN 1 cyclic.
// - MENU 1: INIT leaves one value on its stack. ITEMs: key 1 calls stop, key 2 asks for SCREEN
//   2 non-cyclic, key 5 "F5 none" without a body, key 5 marks 52 and leaves two values, key 0
//   marks 100, key 11 marks 111.
// - SCREEN 1 "main": its own code leaves one value on its stack; the SCREENFUNC writes rows 0 and
// 1; LINE i writes "Li" in its first row and
//   "-" in its last, heights 10 10 10 5 5 3; every LINE has one CONTROL; titles "  Speed ", "",
//   "Line 3" to "Line 6"; API texts "a; b", ";c;", "d", "e", "", "f".
// - SCREEN 2 "second": one LINE writing "S2".
Inpa::IpoProgram schedulerProgram();

// One script run as the INPA hosts run it, all on the test thread: screen model, VM and
// scheduler, with setmenu and setscreen bound to queued switches; system function 0xF0 calls
// hook.
struct InpaSchedulerHost
{
    // Long enough that no cyclic timer fires during a test unless the test arms one itself.
    static constexpr int kIdleIntervalMs = 3600 * 1000;

    // cycleIntervalMs is set on every executor as it starts.
    explicit InpaSchedulerHost(Inpa::IpoProgram scriptProgram,
                               int cycleIntervalMs = kIdleIntervalMs);
    InpaSchedulerHost(const InpaSchedulerHost&) = delete;
    InpaSchedulerHost& operator=(const InpaSchedulerHost&) = delete;

    // Starts the script and waits until its first SCREEN has run one cycle.
    bool startAndWaitForFirstCycle();
    // Waits until cycles reaches total.
    bool waitForCycles(int total);
    // Delivers whatever is posted now, zero-millisecond timers and queued calls included.
    static void flushEvents();

    Inpa::ScreenExecutor* executor() const { return scheduler->screenExecutor(); }
    int global(int index) const;
    // The text items on the page as "row:text", top to bottom; rows past the page are not shown.
    QStringList texts() const;

    Inpa::IpoProgram program;
    Inpa::UIProvider ui;
    std::unique_ptr<Inpa::VM> vm;
    std::unique_ptr<Inpa::MainScheduler> scheduler;
    int cycleIntervalMs;
    // cycleComplete signals of every executor of this run.
    int cycles = 0;
    QStringList errors;
    std::function<void()> hook;
};

} // namespace testsupport
