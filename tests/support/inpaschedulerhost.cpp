/*
 * Assembles a fixture script from text snippets and runs it with a screen model, a VM and a
 * scheduler. The script counts its own block runs in the VM's globals, which tests read back
 * through global, while texts reads what it drew from the screen model. The constructor wires up
 * errors, the hook and cycle counting before anything runs. startAndWaitForFirstCycle comes next;
 * after it, work moves on as waitForCycles or flushEvents lets the event loop run.
 */
#include "support/inpaschedulerhost.h"

#include "inpaengine/src/runtime/execution_context.h"
#include "support/inpascript.h"

#include <QCoreApplication>
#include <QTest>

#include <algorithm>

namespace testsupport {

namespace {

// The upper bound for a wait that fails; a wait whose condition comes true returns without using
// the rest.
constexpr int kWaitMs = 5000;
constexpr std::uint8_t kHookId = 0xF0;

} // namespace

QString countRun(int global)
{
    // One arg() call fills both places marked %1, so countRun(3) loads global 3 and stores the sum
    // back into global 3.
    return QStringLiteral("load global %1|pushimm int 1|alu add|pushr global %1|move 1|")
        .arg(global);
}

QString textAt(int row, const QString& text)
{
    // The row goes in first and the text last, so a percent sign followed by a digit in the text
    // is not taken for a placeholder.
    return QStringLiteral("frame|pushimm int %1|pushimm int 0|load const \"%2\"|call sys text|")
        .arg(row)
        .arg(text);
}

Inpa::IpoProgram schedulerProgram()
{
    const int heights[] = { 10, 10, 10, 5, 5, 3 };
    const char* const titles[] = { "  Speed ", "", "Line 3", "Line 4", "Line 5", "Line 6" };
    const char* const apiTexts[] = { "a; b", ";c;", "d", "e", "", "f" };

    QString source = QStringLiteral(".global int int int int int int int int int int int int|"
                                    ".function 0 \"inpainit\"|"
                                    "frame|pushref menu 1|call sys setmenu|"
                                    "frame|pushref screen 1|pushimm bool 1|call sys setscreen|");
    source
        += QStringLiteral(".menu 1 \"main\"|") + countRun(11) + QStringLiteral("pushimm int 99|");
    // ITEMs 22 and 23 share key 5 on purpose: 22 loses its body at the end of this function, so a
    // test can tell which of the two ran by looking for 52 or 51 in global 9.
    source += QStringLiteral(".menuitem 20 \"\" key=1 arg1=\"F1 stop\"|frame|call sys stop|"
                             ".menuitem 21 \"\" key=2 arg1=\"F2 second\"|"
                             "frame|pushref screen 2|pushimm bool 0|call sys setscreen|"
                             ".menuitem 22 \"\" key=5 arg1=\"F5 none\"|"
                             "pushimm int 51|pushr global 9|move 1|"
                             ".menuitem 23 \"\" key=5 arg1=\"F5 run\"|"
                             "pushimm int 52|pushr global 9|pushimm int 7|"
                             ".menuitem 24 \"\" key=0 arg1=\"hidden\"|"
                             "pushimm int 100|pushr global 9|move 1|"
                             ".menuitem 25 \"\" key=11 arg1=\"S1 eleven\"|"
                             "pushimm int 111|pushr global 9|move 1|");
    source
        += QStringLiteral(".screen 1 \"main\"|") + countRun(7) + QStringLiteral("pushimm int 5|");
    source += QStringLiteral(".screenfunc 30|") + countRun(6) + textAt(0, QStringLiteral("HEAD"))
        + textAt(1, QStringLiteral("HEAD2"));
    for (int i = 0; i < 6; ++i) {
        source += QStringLiteral(".line %1 \"\" arg1=\"%2\" arg2=\"%3\"|")
                      .arg(40 + 2 * i)
                      .arg(QLatin1String(titles[i]), QLatin1String(apiTexts[i]));
        source += countRun(i) + textAt(0, QStringLiteral("L%1").arg(i))
            + textAt(heights[i] - 1, QStringLiteral("-"));
        source += QStringLiteral(".control %1|").arg(41 + 2 * i) + countRun(8);
    }
    source += QStringLiteral(".screen 2 \"second\"|.line 60|") + countRun(10)
        + textAt(0, QStringLiteral("S2"));

    // Index 2 is the third ITEM in the text above, number 22. An ITEM put in before it would shift
    // the index and take the body from the wrong one.
    Inpa::IpoProgram program = inpaProgram(source);
    // The loader gives every ITEM a body; a program made another way may lack one.
    program.menus.at(1).items.at(2).body.reset();
    return program;
}

// The VM keeps pointers to program and ui, and the scheduler one to the VM, so the order in which
// the header declares these members matters: each is built before its user and destroyed after it.
InpaSchedulerHost::InpaSchedulerHost(Inpa::IpoProgram scriptProgram, int interval)
    : program(std::move(scriptProgram))
    , vm(std::make_unique<Inpa::VM>(&program, &ui))
    , scheduler(std::make_unique<Inpa::MainScheduler>(vm.get()))
    , cycleIntervalMs(interval)
{
    Inpa::VM* const v = vm.get();
    QObject::connect(v, &Inpa::VM::error, v, [this](const QString& message) { errors << message; });
    scheduler->bindMenuAndScreenRequests();
    // The hook is looked up at each call, so a test may set or change it after construction; while
    // it is empty the system function does nothing.
    v->setSystemFunctionOverride(kHookId, [this](Inpa::ExecutionContext*, Inpa::VM*) {
        if (hook)
            hook();
    });
    // Runs for each SCREEN that starts, since every one brings an executor that needs its own
    // interval and its own connection. The interval is read from the member at that moment, so a
    // changed cycleIntervalMs takes effect with the next SCREEN.
    QObject::connect(scheduler.get(), &Inpa::MainScheduler::screenChanged, scheduler.get(), [this] {
        Inpa::ScreenExecutor* const started = scheduler->screenExecutor();
        started->cycleIntervalMs = cycleIntervalMs;
        QObject::connect(started, &Inpa::ScreenExecutor::cycleComplete, started,
                         [this] { ++cycles; });
    });
}

bool InpaSchedulerHost::startAndWaitForFirstCycle()
{
    scheduler->start();
    return waitForCycles(1);
}

// The total counts from construction and over all executors. To wait for two more cycles, pass
// cycles + 2; a total already reached returns true at once, and a timeout gives false.
bool InpaSchedulerHost::waitForCycles(int total)
{
    return QTest::qWaitFor([&] { return cycles >= total; }, kWaitMs);
}

void InpaSchedulerHost::flushEvents()
{
    // Handling one event can post another, so a single pass may leave work behind. Four passes
    // cover short chains; a longer one may still be pending afterwards.
    for (int pass = 0; pass < 4; ++pass) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

int InpaSchedulerHost::global(int index) const
{
    return vm->rootContext->globals->at(static_cast<std::size_t>(index)).toInt();
}

QStringList InpaSchedulerHost::texts() const
{
    // Sorts a copy, leaving the screen model as it was. The sort is stable, so items on the same
    // row keep the order they have in the model.
    QList<Inpa::TextItem> items = ui.textItems;
    std::stable_sort(
        items.begin(), items.end(),
        [](const Inpa::TextItem& a, const Inpa::TextItem& b) { return a.row < b.row; });
    QStringList out;
    for (const Inpa::TextItem& item : items) {
        if (item.row >= 0 && item.row < Inpa::kScreenRows)
            out << QStringLiteral("%1:%2").arg(item.row).arg(item.text);
    }
    return out;
}

} // namespace testsupport
