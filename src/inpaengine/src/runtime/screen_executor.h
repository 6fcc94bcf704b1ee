#pragma once

#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Inpa {

class ExecutionContext;
class UIProvider;
class VM;
struct FunctionBlock;
struct ScreenBlock;

// Runs one SCREEN in cycles: its own code once, then per cycle the SCREENFUNC page head and as
// many LINEs as fit on the 30-row page. Created, started and deleted by MainScheduler; lives on
// the VM's thread, and every timer takes the executor as context, so pending ones die with it.
//
// The state is public because the built-ins read it (the selection, inCycle) and hosts and
// tests read the layout; only the executor writes it, except cycleIntervalMs, which a host may
// set before the first cycle.
class ScreenExecutor : public QObject
{
    Q_OBJECT

public:
    static constexpr int kPageRows = 30;
    static constexpr int kPageColumns = 80;
    static constexpr int kDefaultCycleIntervalMs = 200;

    // screen, vm and rootContext are not owned; the VM must have a screen model.
    ScreenExecutor(const ScreenBlock* screen, VM* vm, ExecutionContext* rootContext,
                   QObject* parent = nullptr);
    ~ScreenExecutor() override;

    ScreenExecutor(const ScreenExecutor&) = delete;
    ScreenExecutor& operator=(const ScreenExecutor&) = delete;

    // Prepares the screen model and arms a 0 ms timer: the first cycle runs from the event loop.
    void start(bool cyclic);
    // A running cycle stops at its next check and touches nothing afterwards.
    void deactivate();
    void pause();
    void unpause();
    void scheduleNext(int ms);
    void requestRefresh(bool clearFirst);
    void runCycle();

    QStringList lineTitles() const;
    // Out-of-range indices are dropped; an empty list selects every LINE again.
    void setSelectedLines(std::vector<std::uint64_t> lines);
    void requestControl();
    void resume();
    void halt(const QString& reason);
    QString apiString(bool argNum, bool fullScreen) const;
    QString linesToApiString(const std::vector<std::uint64_t>& lines, bool argNum) const;
    bool isRepeatedMessage(const QString& key);
    // The selection when there is one, else every LINE index in file order.
    std::vector<std::uint64_t> visibleLines() const;

    const ScreenBlock* const screen;
    VM* const vm;
    ExecutionContext* const rootContext;
    std::unique_ptr<ExecutionContext> ownContext;
    ExecutionContext* context;
    bool active = false;
    bool paused = false;
    bool cyclic = false;
    bool screenStarted = false;
    int cycleIntervalMs = kDefaultCycleIntervalMs;
    int firstLine = 0;
    int topRow = 0;
    std::vector<int> lineHeights;
    std::vector<std::uint64_t> selection;
    std::vector<std::uint64_t> shownLines;
    bool controlRequested = false;
    bool refreshPending = false;
    bool clearPending = false;
    std::uint64_t timerGeneration = 0;
    bool halted = false;
    bool inCycle = false;
    QSet<QString> previousMessages;
    QSet<QString> currentMessages;

signals:
    void cycleComplete();
    // For hosts; errors inside blocks come from the VM's own error signal.
    void error(const QString& message);

private:
    void onTimer(std::uint64_t generation);
    void onRefresh();
    void onScroll();
    void postRefresh();
    void runScreenBlocks();
    void runLines();
    // Runs a block in context when it has code; false when the executor was ended meanwhile.
    bool runBody(const std::optional<FunctionBlock>& body);
    void resetRowTrackers();
    UIProvider& model() const;

    QMetaObject::Connection m_scrollConnection;
};

} // namespace Inpa
