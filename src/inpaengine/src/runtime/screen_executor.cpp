/*
 * Lays out and repeats one script screen on a page of fixed height. Timers, refresh requests and
 * scrolling all lead to runCycle, which runs the page head and then one LINE after another until
 * the page is full. Each block draws through the screen model, whose row trackers then tell how
 * tall the block was and where the next one begins. Blocks may end, halt or refresh the screen
 * while they run, so the active flag is checked after each block and the halted flag before the
 * next cycle is armed. The measured heights and the message keys carry over from one cycle to the
 * next.
 */
#include "inpaengine/src/runtime/screen_executor.h"

#include "inpaengine/src/ipo/ipo_program.h"
#include "inpaengine/src/runtime/execution_context.h"
#include "inpaengine/src/runtime/inpa_call_recorder.h"
#include "inpaengine/src/runtime/screen_model.h"
#include "inpaengine/src/runtime/vm.h"

#include "jobs/ediabastext.h"

#include <QTimer>

#include <algorithm>

namespace Inpa {

namespace {

QString decodedText(const std::string& bytes)
{
    return decodeEdiabasText(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Clears the flag however the cycle ends, an exception included.
class CycleFlag
{
public:
    explicit CycleFlag(bool& flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~CycleFlag() { m_flag = false; }
    CycleFlag(const CycleFlag&) = delete;
    CycleFlag& operator=(const CycleFlag&) = delete;

private:
    bool& m_flag;
};

} // namespace

// Blocks run in a clone of the root context that this object owns; context is a plain pointer into
// ownContext and has to follow whenever that is replaced.
ScreenExecutor::ScreenExecutor(const ScreenBlock* screen, VM* vm, ExecutionContext* rootContext,
                               QObject* parent)
    : QObject(parent)
    , screen(screen)
    , vm(vm)
    , rootContext(rootContext)
    , ownContext(rootContext->cloneShared())
    , context(ownContext.get())
{
}

ScreenExecutor::~ScreenExecutor() = default;

UIProvider& ScreenExecutor::model() const
{
    return *vm->uiProvider;
}

void ScreenExecutor::start(bool cyclicScreen)
{
    active = true;
    paused = false;
    cyclic = cyclicScreen;
    screenStarted = false;

    UIProvider& ui = model();
    ui.setScreen(screen->header.id, cyclic);
    selection.clear();
    ui.setLineCount(static_cast<int>(screen->lines.size()));
    ui.setSelectionActive(false);

    halted = false;
    previousMessages.clear();
    currentMessages.clear();
    ui.setCyclicHalted(false, QString());
    ui.setVisibleLines(1);

    // Zero means not measured yet; runLines then runs the LINE to find out its height.
    lineHeights.assign(screen->lines.size(), 0);

    ui.resetScroll();
    ui.setRowOffset(0);
    ui.blankScreen();

    // Connected once, so that a repeated start does not make each scroll run several cycles.
    if (!m_scrollConnection)
        m_scrollConnection
            = connect(&ui, &UIProvider::scrollChanged, this, &ScreenExecutor::onScroll);

    scheduleNext(0);
}

void ScreenExecutor::deactivate()
{
    active = false;
}

void ScreenExecutor::pause()
{
    paused = true;
}

// Catches up on what was held back during the pause: a refresh requested meanwhile is posted now,
// and a cyclic screen that is not halted gets a new timer.
void ScreenExecutor::unpause()
{
    paused = false;
    if (active && refreshPending)
        postRefresh();
    if (active && cyclic && !halted)
        scheduleNext(0);
}

void ScreenExecutor::scheduleNext(int ms)
{
    if (!active)
        return;
    // Every arming makes the timers armed before it stale, so one cycle timer is ever live.
    const std::uint64_t generation = ++timerGeneration;
    QTimer::singleShot(ms, this, [this, generation] { onTimer(generation); });
}

void ScreenExecutor::onTimer(std::uint64_t generation)
{
    if (generation != timerGeneration || !active || paused)
        return;
    runCycle();
    // Checked again because the cycle itself may have ended or halted the screen. A screen that is
    // not cyclic stops here after one cycle.
    if (active && cyclic && !halted)
        scheduleNext(cycleIntervalMs);
}

void ScreenExecutor::requestRefresh(bool clearFirst)
{
    refreshPending = true;
    // A request to clear survives later requests without one, since a single cycle answers them
    // all.
    clearPending = clearPending || clearFirst;
    if (active && !paused)
        postRefresh();
}

void ScreenExecutor::postRefresh()
{
    QTimer::singleShot(0, this, &ScreenExecutor::onRefresh);
}

void ScreenExecutor::onRefresh()
{
    // Several requests post several calls; the first one runs the cycle for all of them.
    if (!active || paused || !refreshPending)
        return;
    refreshPending = false;
    if (clearPending) {
        clearPending = false;
        model().blankScreen();
    }
    runCycle();
}

void ScreenExecutor::onScroll()
{
    if (!active || paused)
        return;
    // A scroll changes which LINE comes first, so old rows would otherwise show through where the
    // new layout writes nothing.
    model().blankScreen();
    runCycle();
}

void ScreenExecutor::runCycle()
{
    // inCycle keeps a cycle from starting inside another one, which would overwrite the row
    // trackers and message sets of the first.
    if (!active || paused || inCycle)
        return;
    // The last cycle's messages become the ones to compare with, and this cycle collects its own
    // from an empty set.
    previousMessages = std::move(currentMessages);
    currentMessages.clear();

    const CycleFlag flag(inCycle);
    runScreenBlocks();
    if (active)
        runLines();
    if (active)
        emit cycleComplete();
}

bool ScreenExecutor::runBody(const std::optional<FunctionBlock>& body)
{
    if (body)
        vm->runBlock(&*body, context);
    return active;
}

// -1 stands for nothing written. It lies below every page row, so the height calculation in
// runLines yields 0 for a silent block.
void ScreenExecutor::resetRowTrackers()
{
    UIProvider& ui = model();
    ui.maxRowWritten = -1;
    ui.minRowWritten = -1;
    ui.maxAnalogRow = -1;
}

void ScreenExecutor::runScreenBlocks()
{
    UIProvider& ui = model();
    if (!screenStarted) {
        ui.blankScreen();
        // After a restart the stack may still hold values from the previous run; the SCREEN code
        // then begins in a fresh clone.
        if (!context->stack.empty()) {
            ownContext = rootContext->cloneShared();
            context = ownContext.get();
        }
        if (!runBody(screen->body))
            return;
        // Set only after the SCREEN code has run with the screen still active; until then the next
        // cycle would run it again.
        screenStarted = true;
        if (vm->callRecorder) {
            vm->callRecorder->recordContext(QStringLiteral("screen ")
                                                + QString::fromStdString(screen->header.name),
                                            static_cast<int>(context->stack.size()),
                                            static_cast<int>(rootContext->stack.size()));
        }
    }

    ui.setRowOffset(0);
    resetRowTrackers();
    if (!runBody(screen->screenFunction))
        return;
    // Only the page head counts: the SCREEN block's own output of the first cycle does not.
    topRow = std::max(ui.maxRowWritten + 1, 0);
    firstLine = ui.scrollOffset;
}

void ScreenExecutor::runLines()
{
    UIProvider& ui = model();
    const std::vector<std::uint64_t> visible = visibleLines();
    const std::size_t n = visible.size();

    // A control request applies to exactly one cycle, whatever that cycle shows.
    const bool control = controlRequested;
    controlRequested = false;

    int row = topRow;
    int shown = 0;
    shownLines.clear();
    for (std::size_t i = static_cast<std::size_t>(std::max(firstLine, 0)); i < n; ++i) {
        if (!active)
            return;
        const std::uint64_t index = visible[i];
        const MenuBlock& line = screen->lines[static_cast<std::size_t>(index)];
        if (row >= kPageRows)
            break;
        const int known = lineHeights[static_cast<std::size_t>(index)];
        // A LINE of known height that no longer fits is not run at all: at row 25 a height of 6
        // would need 31 rows. The first LINE of a page is exempt, as otherwise a LINE taller than
        // the page would never appear.
        if (known > 0 && shown > 0 && row + known > kPageRows)
            break;

        resetRowTrackers();
        ui.setRowOffset(row);
        if (!runBody(line.body))
            return;
        // The ITEM code of a LINE runs only in a cycle asked for through requestControl, after the
        // LINE's own code and counted in the same height.
        if (control) {
            for (const ItemBlock& item : line.items) {
                if (!runBody(item.body))
                    return;
            }
        }

        // The trackers hold page rows, so a LINE at row 10 that wrote down to row 12 is 3 rows
        // high.
        int height = ui.maxRowWritten < row ? 0 : ui.maxRowWritten - row + 1;
        // For a LINE at row 10 with a bar on row 11 this gives 3 rows, scale included, or 2 when
        // minRowWritten is greater than 10. The larger of text and bar height counts.
        if (ui.maxAnalogRow >= row) {
            // An analog bar draws its scale on the row below it.
            int analogHeight = ui.maxAnalogRow - row + 2;
            if (ui.minRowWritten > row)
                --analogHeight;
            height = std::max(height, analogHeight);
        }
        // A cycle in which the LINE wrote nothing keeps the height measured earlier.
        if (height > 0)
            lineHeights[static_cast<std::size_t>(index)] = height;

        // Reached when the height was unknown or has grown. At row 25 a LINE of 8 rows ends at 33,
        // so rows 25 to 29 are cleared and the page ends above it. Its height is now stored, and
        // the next cycle can stop before running it.
        if (row + height > kPageRows && shown > 0) {
            ui.setRowOffset(0);
            ui.clearRect(row, 0, kPageColumns, kPageRows - row);
            break;
        }
        row += height;
        ++shown;
        shownLines.push_back(index);
    }
    ui.setVisibleLines(std::max(shown, 1));
    // Between cycles the script's rows are the screen's own again: an ITEM that writes after
    // a cycle must not land below the last LINE.
    ui.setRowOffset(0);
}

std::vector<std::uint64_t> ScreenExecutor::visibleLines() const
{
    if (!selection.empty())
        return selection;
    std::vector<std::uint64_t> all(screen->lines.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    return all;
}

QStringList ScreenExecutor::lineTitles() const
{
    QStringList titles;
    titles.reserve(static_cast<qsizetype>(screen->lines.size()));
    for (std::size_t i = 0; i < screen->lines.size(); ++i) {
        const QString title = decodedText(screen->lines[i].header.arg1).trimmed();
        titles.append(title.isEmpty() ? QStringLiteral("LINE %1").arg(i + 1) : title);
    }
    return titles;
}

// With 4 LINEs, the list 5, 2, 2 becomes just 2. A list with nothing but invalid indices ends up
// empty and therefore selects every LINE.
void ScreenExecutor::setSelectedLines(std::vector<std::uint64_t> lines)
{
    const std::uint64_t count = screen->lines.size();
    std::erase_if(lines, [count](std::uint64_t index) { return index >= count; });
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    selection = std::move(lines);

    UIProvider& ui = model();
    ui.setSelectionActive(!selection.empty());
    ui.setLineCount(static_cast<int>(visibleLines().size()));
    ui.resetScroll();

    // The flags are set even while paused or inactive; unpause posts the refresh later.
    refreshPending = true;
    clearPending = true;
    if (active && !paused)
        postRefresh();
}

// The request waits in the flag until runLines takes it, so it is kept when the screen is paused.
void ScreenExecutor::requestControl()
{
    controlRequested = true;
    requestRefresh(false);
}

// Forgetting the messages matters as much as lifting the halt: otherwise the same message in the
// next cycle would count as repeated and halt the screen again. While paused no timer is armed
// here; unpause does that.
void ScreenExecutor::resume()
{
    previousMessages.clear();
    currentMessages.clear();
    if (!halted)
        return;
    halted = false;
    model().setCyclicHalted(false, QString());
    if (active && !paused && cyclic)
        scheduleNext(0);
}

// Does not interrupt a cycle under way. The flag keeps onTimer and unpause from arming the next
// one, and the model hears of it only for a cyclic screen.
void ScreenExecutor::halt(const QString& reason)
{
    halted = true;
    if (cyclic)
        model().setCyclicHalted(true, reason);
}

// The full screen covers the whole selection, or all LINEs without one; otherwise only the LINEs
// that fitted on the page in the latest layout count.
QString ScreenExecutor::apiString(bool argNum, bool fullScreen) const
{
    return linesToApiString(fullScreen ? visibleLines() : shownLines, argNum);
}

// Two LINEs with "A; B" and "B" give "A;B;B", or "3;A;B;B" with argNum; duplicates stay. With no
// parts the result is empty, or "0;" with argNum.
QString ScreenExecutor::linesToApiString(const std::vector<std::uint64_t>& lines, bool argNum) const
{
    QStringList parts;
    for (const std::uint64_t index : lines) {
        if (index >= screen->lines.size())
            continue;
        const QString text
            = decodedText(screen->lines[static_cast<std::size_t>(index)].header.arg2);
        for (const QString& part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString trimmed = part.trimmed();
            if (!trimmed.isEmpty())
                parts.append(trimmed);
        }
    }
    const QString joined = parts.join(QLatin1Char(';'));
    return argNum ? QString::number(parts.size()) + QLatin1Char(';') + joined : joined;
}

// A message counts as repeated only if the preceding cycle recorded it too; twice within one cycle
// does not count. The key is recorded before the test, so the next cycle can compare with it
// either way.
bool ScreenExecutor::isRepeatedMessage(const QString& key)
{
    currentMessages.insert(key);
    if (!previousMessages.contains(key))
        return false;
    halted = true;
    if (cyclic)
        model().setCyclicHalted(true, QStringLiteral("message repeats"));
    return true;
}

} // namespace Inpa
