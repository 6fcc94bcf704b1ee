/*
 * Carries out a script's menu and screen switches and runs the code behind its F-keys on the VM.
 * The script's setmenu and setscreen calls pop their arguments at once but are posted to the event
 * loop, so the switch happens after the calling block has returned. A screen switch first retires
 * the old executor and then hands the new one to the VM. runGeneration ties these paths together:
 * it grows whenever a screen ends, so work queued for an earlier screen can tell that it is out of
 * date.
 */
#include "inpaengine/src/runtime/main_scheduler.h"

#include "inpaengine/src/ipo/builtin_library.h"
#include "inpaengine/src/ipo/ipo_program.h"
#include "inpaengine/src/runtime/execution_context.h"
#include "inpaengine/src/runtime/screen_executor.h"
#include "inpaengine/src/runtime/screen_model.h"
#include "inpaengine/src/runtime/vm.h"

#include "diagnostics/logformat.h"

#include <memory>

namespace Inpa {

namespace {

// Numbers of the system functions that bindMenuAndScreenRequests replaces with queued versions.
constexpr std::uint8_t kSetMenuId = 0x01;
constexpr std::uint8_t kSetScreenId = 0x04;

} // namespace

MainScheduler::MainScheduler(VM* vm, QObject* parent)
    : QObject(parent)
    , vm(vm)
    , m_vmAlive(vm)
{
    connect(vm, &VM::scriptExit, this, &MainScheduler::onScriptExit);
    connect(vm, &VM::error, this, &MainScheduler::onVMError);
}

MainScheduler::~MainScheduler()
{
    if (!executor)
        return;
    // The VM's pointer is cleared only if the VM still exists and still refers to this executor;
    // another one set in the meantime stays in place.
    if (m_vmAlive && vm->screenExecutor == executor)
        vm->screenExecutor = nullptr;
    delete executor;
}

void MainScheduler::start()
{
    emit scriptStarted();
    vm->runStartup();
}

void MainScheduler::stop()
{
    endScreen();
}

// The generation grows even when no executor exists, so a resumeAfterItem still in the queue finds
// a different number and leaves the next screen alone.
void MainScheduler::endScreen()
{
    ++runGeneration;
    vm->screenExecutor = nullptr;
    releaseExecutor();
}

void MainScheduler::releaseExecutor()
{
    if (!executor)
        return;
    ScreenExecutor* const old = executor;
    // Deactivating comes first because the object outlives this call: its timers may still fire
    // and a cycle may still be running, and both check the active flag.
    old->deactivate();
    executor = nullptr;
    if (vm->screenExecutor == old)
        vm->screenExecutor = nullptr;
    // A cycle of it may be on the stack: the event loop deletes it after that has returned.
    old->deleteLater();
}

void MainScheduler::handleFKey(int n)
{
    const log4cplus::Logger& log = vm->logger();
    KLOG_DEBUG(log, "[Scheduler] handleFKey: %d menuHandle=%d", n, currentMenuHandle);
    // No menu has been set yet. Without this test the cast below would turn -1 into handle 65535.
    if (currentMenuHandle < 0)
        return;
    const auto menu = vm->program->menus.find(static_cast<std::uint16_t>(currentMenuHandle));
    if (menu == vm->program->menus.end())
        return;

    const ItemBlock* match = nullptr;
    for (const ItemBlock& item : menu->second.items) {
        // An item that has the key but no code is passed over, and the search goes on to a later
        // item with the same key.
        if (item.header.key == n && item.body) {
            match = &item;
            break;
        }
    }
    if (!match) {
        KLOG_DEBUG(log, "  No item for F%d", n);
        return;
    }
    KLOG_DEBUG(log, "  Executing F%d -> %s", n, match->header.arg1);

    // Taken before the ITEM runs, since the ITEM may end the screen and so change both values.
    const std::uint64_t generation = runGeneration;
    const bool hadExecutor = executor != nullptr;
    if (executor) {
        // A halted screen loses its halt before the ITEM runs; paused, it runs no cycle
        // meanwhile.
        executor->pause();
        executor->resume();
    }

    // Without a menu context the ITEM gets a clone of the root context, which is dropped when this
    // function returns.
    std::unique_ptr<ExecutionContext> temporary;
    ExecutionContext* itemContext = vm->menuContext.get();
    if (!itemContext) {
        temporary = vm->rootContext->cloneShared();
        itemContext = temporary.get();
    }
    // Marks what was on the stack before the ITEM. With 3 entries before and 5 after, the last two
    // are erased and the menu's own three stay.
    const std::size_t height = itemContext->stack.size();

    vm->runBlock(&*match->body, itemContext);

    // A menu switch inside the ITEM has retired its context, which is gone by now: only a
    // context still in service is trimmed.
    if (temporary || vm->menuContext.get() == itemContext) {
        std::vector<StackEntry>& stack = itemContext->stack;
        if (stack.size() > height)
            stack.erase(stack.begin() + static_cast<std::ptrdiff_t>(height), stack.end());
    }

    // Queued so that switches the ITEM asked for, which were posted earlier, run first. If one of
    // them replaced the screen, the generation no longer matches and nothing is unpaused here.
    QMetaObject::invokeMethod(
        this, [this, generation, hadExecutor] { resumeAfterItem(generation, hadExecutor); },
        Qt::QueuedConnection);
}

void MainScheduler::resumeAfterItem(std::uint64_t generation, bool hadExecutor)
{
    // A screen switched or ended since the F-key is none of this key's business.
    if (hadExecutor && executor && runGeneration == generation)
        executor->unpause();
}

void MainScheduler::switchToMenu(int menuHandle)
{
    KLOG_DEBUG(vm->logger(), "[Scheduler] switchToMenu handle=%d", menuHandle);
    // Stored before the lookup: after an unknown handle the previous menu's keys no longer work,
    // because handleFKey finds no menu either.
    currentMenuHandle = menuHandle;
    const auto menu = vm->program->menus.find(static_cast<std::uint16_t>(menuHandle));
    if (menu == vm->program->menus.end()) {
        KLOG_DEBUG(vm->logger(), "[Scheduler] Menu not found: %d", menuHandle);
        return;
    }

    if (UIProvider* const ui = vm->uiProvider) {
        ui->setMenu(menuHandle);
        for (const ItemBlock& item : menu->second.items) {
            if (item.header.key != 0 && !item.header.arg1.empty())
                ui->setItem(item.header.key, QString::fromStdString(item.header.arg1), true);
        }
    }
    // After the items, so that setitem calls in INIT override them.
    vm->setMenu(static_cast<std::uint16_t>(menuHandle));
    emit menuChanged(menuHandle);
}

void MainScheduler::switchToScreen(int screenId, bool cyclic)
{
    KLOG_DEBUG(vm->logger(), "[Scheduler] switchToScreen id=%d cyclic=%d", screenId,
               cyclic ? 1 : 0);
    // The old screen ends even when the new id turns out to be unknown; then there is no executor
    // and screenChanged is not emitted.
    endScreen();
    currentScreenId = screenId;
    const auto screen = vm->program->screens.find(static_cast<std::uint16_t>(screenId));
    if (screen == vm->program->screens.end()) {
        KLOG_DEBUG(vm->logger(), "[Scheduler] Screen not found: %d", screenId);
        return;
    }

    executor = new ScreenExecutor(&screen->second, vm, vm->rootContext.get(), this);
    vm->screenExecutor = executor;
    // This only arms a timer, so screenChanged goes out before the first cycle runs.
    executor->start(cyclic);
    emit screenChanged(screenId);
}

void MainScheduler::onScriptExit()
{
    endScreen();
    emit scriptExited();
}

void MainScheduler::onVMError(const QString& msg)
{
    emit error(msg);
}

void MainScheduler::bindMenuAndScreenRequests(std::function<void(bool cyclic)> screenRequested)
{
    const QPointer<MainScheduler> self(this);
    vm->setSystemFunctionOverride(kSetMenuId, [self](ExecutionContext* context, VM*) {
        // The handle is popped even if the scheduler is gone, so the script's stack is the same in
        // both cases.
        const int handle = context->popInt();
        if (self) {
            // The scheduler is the context object of the queued call, which is dropped with it, so
            // the raw pointer is not used after deletion.
            QMetaObject::invokeMethod(
                self, [s = self.data(), handle] { s->switchToMenu(handle); }, Qt::QueuedConnection);
        }
    });
    vm->setSystemFunctionOverride(
        kSetScreenId,
        [self, screenRequested = std::move(screenRequested)](ExecutionContext* context, VM* v) {
            // An empty result means there is no valid request: neither the callback nor the switch
            // follows.
            const std::optional<builtins::ScreenRequest> request
                = builtins::popScreenRequest(*v, *context);
            if (request && screenRequested)
                screenRequested(request->cyclic);
            if (request && self) {
                QMetaObject::invokeMethod(
                    self,
                    [s = self.data(), id = request->screenId, cyclic = request->cyclic] {
                        s->switchToScreen(id, cyclic);
                    },
                    Qt::QueuedConnection);
            }
        });
}

} // namespace Inpa
