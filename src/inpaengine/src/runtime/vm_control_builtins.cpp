#include "inpaengine/src/ipo/builtin_library.h"
#include "inpaengine/src/runtime/screen_executor.h"
#include "inpaengine/src/runtime/screen_model.h"
#include "inpaengine/src/runtime/vm.h"

#include "diagnostics/logformat.h"

#include <QPointer>

#include <array>

// Menus, screens, script end and switching, the LINE choice and cyclic control of the current
// screen, and the input built-ins with their state.
namespace Inpa::builtins {

namespace {

void setMenu(VM& vm, ExecutionContext& c)
{
    const int handle = c.popInt();
    if (vm.uiProvider)
        vm.uiProvider->setMenu(handle);
    vm.setMenu(static_cast<std::uint16_t>(handle));
}

void setScreen(VM& vm, ExecutionContext& c)
{
    if (const std::optional<ScreenRequest> request = popScreenRequest(vm, c))
        vm.setScreen(request->screenId, request->cyclic);
}

// The state machines are accepted and do nothing, as does the job status a script sets.
void takeOne(VM&, ExecutionContext& c)
{
    c.popInt();
}

void takeNothing(VM&, ExecutionContext&) { }

void exitScript(VM& vm, ExecutionContext&)
{
    // Before the flag: a receiver may look at the state the script ended in.
    emit vm.scriptExit();
    vm.running = false;
}

void scriptSelect(VM& vm, ExecutionContext& c)
{
    const QString file = scriptText(c.popString());
    KLOG_DEBUG(vm.logger(), "  scriptselect=%s", file);
    emit vm.scriptSelectRequested(file);
}

void scriptChange(VM& vm, ExecutionContext& c)
{
    const QString file = scriptText(c.popString());
    KLOG_DEBUG(vm.logger(), "  scriptchange=%s", file);
    emit vm.scriptChangeRequested(file);
}

// The executor is checked again after the dialog: with the VM on the GUI thread, the dialog's
// own event loop may have switched or ended the screen meanwhile.
bool stillCurrent(const VM& vm, const QPointer<ScreenExecutor>& executor)
{
    return executor && vm.screenExecutor == executor.data();
}

void select(VM& vm, ExecutionContext& c)
{
    const bool multi = c.popBool();
    const QPointer<ScreenExecutor> executor = vm.screenExecutor;
    if (!executor)
        return;
    std::vector<std::uint64_t> chosen;
    const bool confirmed = vm.chooseLines(QStringLiteral("Select lines"), executor->lineTitles(),
                                          multi, executor->selection, chosen);
    if (confirmed && stillCurrent(vm, executor)) {
        executor->setSelectedLines(std::move(chosen));
        vm.inputState = 0;
    } else {
        vm.inputState = 1;
    }
}

void deselect(VM& vm, ExecutionContext&)
{
    // An empty selection already shows every LINE; setting it again would only refresh.
    if (vm.screenExecutor && !vm.screenExecutor->selection.empty())
        vm.screenExecutor->setSelectedLines({});
}

void control(VM& vm, ExecutionContext&)
{
    if (vm.screenExecutor)
        vm.screenExecutor->requestControl();
}

void start(VM& vm, ExecutionContext&)
{
    // From a LINE of the running screen this would undo a halt of the same cycle.
    if (vm.screenExecutor && !vm.screenExecutor->inCycle)
        vm.screenExecutor->resume();
}

void stop(VM& vm, ExecutionContext&)
{
    if (vm.screenExecutor)
        vm.screenExecutor->halt(QStringLiteral("stopped by script"));
}

void getApiString(VM& vm, ExecutionContext& c)
{
    const StackEntry out = c.pop();
    const bool fullScreen = c.popBool();
    const bool argNum = c.popBool();
    const QString text
        = vm.screenExecutor ? vm.screenExecutor->apiString(argNum, fullScreen) : QString();
    storeString(c, out, text.toStdString());
}

void toggleList(VM& vm, ExecutionContext& c)
{
    const StackEntry out = c.pop();
    const bool argNum = c.popBool();
    const bool multi = c.popBool();
    QString text;
    vm.inputState = 1;
    if (const QPointer<ScreenExecutor> executor = vm.screenExecutor) {
        std::vector<std::uint64_t> chosen;
        const bool confirmed
            = vm.chooseLines(QStringLiteral("Select"), executor->lineTitles(), multi, {}, chosen);
        if (confirmed && stillCurrent(vm, executor)) {
            text = executor->linesToApiString(chosen, argNum);
            vm.inputState = 0;
        }
    }
    storeString(c, out, text.toStdString());
}

void getInputState(VM& vm, ExecutionContext& c)
{
    const StackEntry out = c.pop();
    storeInt(c, out, vm.inputState);
}

template<void (VM::*show)(ExecutionContext*)> void dialog(VM& vm, ExecutionContext& c)
{
    (vm.*show)(&c);
}

constexpr std::array kCases{
    Case{ 0x01, setMenu },
    Case{ 0x04, setScreen },
    Case{ 0x05, takeOne }, // setstatemachine
    Case{ 0x06, takeOne }, // setstate
    Case{ 0x07, takeOne }, // callstatemachine
    Case{ 0x08, takeNothing }, // returnstatemachine
    Case{ 0x0B, takeOne }, // setjobstatus
    Case{ 0x0C, exitScript },
    Case{ 0x0D, exitScript }, // exitwindows
    Case{ 0x0E, scriptSelect },
    Case{ 0x0F, scriptChange },
    Case{ 0x10, select },
    Case{ 0x11, deselect },
    Case{ 0x12, control },
    Case{ 0x13, start },
    Case{ 0x14, stop },
    Case{ 0x15, getApiString },
    Case{ 0x16, toggleList },
    Case{ 0x3E, getInputState },
    Case{ 0x3F, dialog<&VM::showInputDialogText> },
    Case{ 0x40, dialog<&VM::showInputDialogNum> },
    Case{ 0x41, dialog<&VM::showInputDialogHex> },
    Case{ 0x42, dialog<&VM::showInputDialogDigital> },
    Case{ 0x43, dialog<&VM::showInput2Text> },
    Case{ 0x44, dialog<&VM::showInput2HexNum> },
    Case{ 0x45, dialog<&VM::showInput2Hex> },
    Case{ 0x46, dialog<&VM::showInputDialogInt> },
    Case{ 0x47, dialog<&VM::showInput2Int> },
    Case{ 0x5E, dialog<&VM::showSimNum> },
    Case{ 0x5F, dialog<&VM::showSimDigital> },
};

} // namespace

std::optional<ScreenRequest> popScreenRequest(VM& vm, ExecutionContext& c)
{
    const bool cyclic = c.popBool();
    // A SCREEN handle is a reference of scope screen whose index is the screen's id.
    const StackEntry handle = c.popReference();
    if (!handle.isReference) {
        KLOG_WARN(vm.logger(), "setscreen: invalid screen reference (handle is not a ref)");
        return std::nullopt;
    }
    return ScreenRequest{ handle.index, cyclic };
}

std::span<const Case> controlCases()
{
    return kCases;
}

} // namespace Inpa::builtins
