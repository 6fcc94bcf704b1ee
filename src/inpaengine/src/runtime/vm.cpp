/*
 * Sets up the interpreter of a script, starts it, switches its menus and passes its messages on to
 * the UI. Startup code runs in rootContext, and each menu gets a clone of that context; the clone
 * it replaces is kept until no code can be running in it. Message boxes and job status errors
 * share one path: inside a cycle the screen executor is first asked whether the same key has come
 * up before, and only then is the UI asked for a box.
 */
#include "inpaengine/src/runtime/vm.h"

#include "inpaengine/src/base/engine_clock.h"
#include "inpaengine/src/base/engine_logger.h"
#include "inpaengine/src/runtime/inpa_call_recorder.h"
#include "inpaengine/src/runtime/screen_executor.h"
#include "inpaengine/src/runtime/screen_model.h"
#include "inpaengine/src/runtime/script_timer_table.h"

#include "diagnostics/logformat.h"

#include <QThread>

namespace Inpa {

// program is read while the members are initialized, so it must not be null. hostImports takes its
// pointer from ownHostImports, which is declared, and so built, before it.
VM::VM(const IpoProgram* program, UIProvider* ui, QObject* parent)
    : QObject(parent)
    , program(program)
    , uiProvider(ui)
    , rootContext(
          std::make_unique<ExecutionContext>(program->globals.types, program->constants.entries))
    , ownHostImports(makeDefaultHostImports())
    , hostImports(ownHostImports.get())
    , calleRegistry(buildCalleRegistry())
    , engineClock(&EngineClock::system())
    , scriptTimers(&ScriptTimerTable::instance())
    , m_logger(engineLogger())
{
    registerGuiImports();
}

// Members go in reverse order; what the VM only points to is left alone.
VM::~VM() = default;

void VM::runStartup()
{
    const auto& functions = program->functions;
    if (const auto zero = functions.find(0); zero != functions.end()) {
        execute(&zero->second, rootContext.get());
        return;
    }
    for (const auto& [id, block] : functions) {
        if (block.header.name == "inpainit" || block.header.name == "__inpa_startup__") {
            execute(&block, rootContext.get());
            return;
        }
    }
}

void VM::setMenu(std::uint16_t handle)
{
    const auto menu = program->menus.find(handle);
    if (menu == program->menus.end())
        return;
    // A menu item that switches menus is still running in the old context.
    if (menuContext)
        retiredContexts.push_back(std::move(menuContext));
    menuContext = rootContext->cloneShared();
    // At depth 0 no execute call is on the way, so nothing can still be using a retired context.
    if (executeDepth == 0)
        destroyRetiredContexts();

    if (menu->second.body) {
        // When a menu item's code switches the menu, execute is entered a second time on the same
        // VM. The interrupted code needs its own block, ip and condition flag back to go on after
        // the call.
        const bool savedRunning = running;
        const FunctionBlock* const savedBlock = currentBlock;
        const std::uint64_t savedIp = ip;
        const int savedFlag = conditionFlag;
        execute(&*menu->second.body, menuContext.get());
        running = savedRunning;
        currentBlock = savedBlock;
        ip = savedIp;
        conditionFlag = savedFlag;
    }

    if (callRecorder) {
        callRecorder->recordContext(QStringLiteral("menu ")
                                        + QString::fromStdString(menu->second.header.name),
                                    static_cast<int>(menuContext->stack.size()),
                                    static_cast<int>(rootContext->stack.size()));
    }
}

void VM::showScriptBox(const QString& title, const QString& text, bool info)
{
    if (screenExecutor && screenExecutor->inCycle) {
        // The prefix keeps an info box, a message box ("m|") and a job status ("j|") with the same
        // words from counting as repeats of each other.
        const QString key = (info ? QStringLiteral("i|") : QStringLiteral("m|")) + title
            + QLatin1Char('|') + text;
        // A LINE runs in every cycle: its box would come back every 200 ms.
        if (screenExecutor->isRepeatedMessage(key)) {
            KLOG_DEBUG(m_logger,
                       "  message box repeated in consecutive cycle - suppressed, "
                       "cyclic processing halted");
            return;
        }
    }
    // Tested after the repeat check, so that a box in a cycle is noted even without a UI.
    if (!uiProvider)
        return;
    if (info)
        uiProvider->requestInfoBox(title, text);
    else
        uiProvider->requestMessageBox(title, text);
}

bool VM::checkJobStatus(const QString& status, const QString& expected, const QString& context)
{
    // An exact comparison: "okay" does not match "OKAY".
    if (status == expected)
        return true;
    const bool inCycle = screenExecutor && screenExecutor->inCycle;
    bool repeated = false;
    // The key is built from context and status, for example "j|IDENT|ERROR", so another status
    // from the same job brings a new box.
    if (inCycle)
        repeated = screenExecutor->isRepeatedMessage(QStringLiteral("j|") + context
                                                     + QLatin1Char('|') + status);
    if (!repeated && uiProvider) {
        QString text = QStringLiteral("JOB_STATUS = %1")
                           .arg(status.isEmpty() ? QStringLiteral("(none)") : status);
        if (!context.isEmpty())
            text = context + QLatin1Char('\n') + text;
        uiProvider->requestMessageBox(QStringLiteral("INPA - job status"), text);
    }
    // Also after a dropped box: the job status, not the repetition, is why the screen stops.
    if (inCycle)
        screenExecutor->halt(QStringLiteral("job status %1")
                                 .arg(status.isEmpty() ? QStringLiteral("error") : status));
    return false;
}

void VM::setScreen(int screenId, bool cyclic)
{
    // The UI is told even of a handle the program does not have; the lookup below only chooses the
    // log level.
    if (uiProvider)
        uiProvider->setScreen(screenId, cyclic);
    if (program->screens.count(static_cast<std::uint16_t>(screenId)))
        KLOG_DEBUG(m_logger, "Setting screen: %d cyclic: %s", screenId, cyclic ? "true" : "false");
    else
        KLOG_WARN(m_logger, "setscreen: screen not found for handle %d", screenId);
}

bool VM::stopRequested(QThread* thread) const
{
    // Relaxed order is enough, as only the flag's own value is used here. Without a thread the
    // flag alone decides.
    return cancelRequested.load(std::memory_order_relaxed)
        || (thread && thread->isInterruptionRequested());
}

void VM::destroyRetiredContexts()
{
    retiredContexts.clear();
}

} // namespace Inpa
