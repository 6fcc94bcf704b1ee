#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>

namespace Inpa {

class ScreenExecutor;
class VM;

// The controller of one running script: starts it, activates its menus, runs the ITEM behind an
// F-key and keeps the executor of the active SCREEN. Lives on the thread of its VM, as the VM,
// the screen model and the executor do; every call comes on that thread.
//
// Executors are released by deactivate plus deferred deletion, never deleted while one of their
// cycles may be on the stack (an exit inside a LINE ends the screen from within the cycle).
// Hosts react to scriptExited through a queued connection: deleting the scheduler or the VM
// from inside a signal of the running script frees code that is still on the stack.
class MainScheduler : public QObject
{
    Q_OBJECT

public:
    // vm is not owned and must have a screen model.
    explicit MainScheduler(VM* vm, QObject* parent = nullptr);
    ~MainScheduler() override;

    MainScheduler(const MainScheduler&) = delete;
    MainScheduler& operator=(const MainScheduler&) = delete;

    void start();
    void stop();
    // n is 1 to 20: F1 to F10, then the same keys with Shift.
    void handleFKey(int n);
    void switchToMenu(int menuHandle);
    void switchToScreen(int screenId, bool cyclic);
    ScreenExecutor* screenExecutor() const { return executor; }

    // Binds the script's setmenu and setscreen to queued switches of this scheduler, so that
    // no switch runs inside the block that asked for it. screenRequested hears of each valid
    // setscreen at once, inside the block.
    void bindMenuAndScreenRequests(std::function<void(bool cyclic)> screenRequested = {});

    VM* const vm;
    ScreenExecutor* executor = nullptr;
    std::uint64_t runGeneration = 0;
    int currentScreenId = -1;
    int currentMenuHandle = -1;

public slots:
    void onScriptExit();
    void onVMError(const QString& msg);

signals:
    void scriptStarted();
    void scriptExited();
    void screenChanged(int screenId);
    void menuChanged(int menuHandle);
    void error(const QString& message);

private:
    void resumeAfterItem(std::uint64_t generation, bool hadExecutor);
    // Ends the active SCREEN: a new generation, then the executor released.
    void endScreen();
    void releaseExecutor();

    // The destructor must not reach a VM that was destroyed first.
    const QPointer<VM> m_vmAlive;
};

} // namespace Inpa
