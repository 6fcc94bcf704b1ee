#pragma once

#include "inpaengine/src/ipo/ipo_program.h"
#include "inpaengine/src/runtime/calle_registry.h"
#include "inpaengine/src/runtime/execution_context.h"
#include "inpaengine/src/runtime/inpa_host_imports.h"

#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <log4cplus/logger.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class InpaCallRecorder;
class QThread;
class QWidget;

namespace Inpa {

class EngineClock;
class JobResultCollector;
class ScreenExecutor;
class ScriptTimerTable;
class UIProvider;
class VM;

// Bound by the host to a system-function id; it takes its arguments off the context's stack.
using SystemFunctionHandler = std::function<void(ExecutionContext*, VM*)>;

// Left by a local CALL; the context's frame record restores the frame base on return.
struct CallRecord
{
    const FunctionBlock* callerBlock = nullptr;
    std::uint64_t returnIp = 0;
    std::uint16_t callerBlockId = 0;
    std::uint64_t savedFrameBase = 0;
    std::uint64_t argumentBase = 0;
};

// The text file a script has open through the file built-ins. The stream goes first when it is
// released, flushing into the file before the file closes.
struct ScriptTextFile
{
    QFile file;
    QTextStream stream;
    QString mode; // lower case
};

// The interpreter of one script run: the program's code, its contexts, the host services and
// the per-script state of the built-in library. Lives on the thread that runs the script (the
// INPA session's worker); only cancelRequested may be touched from another thread. The members
// are those the scheduler, the screen executor, the built-ins and the host work with directly.
class VM : public QObject
{
    Q_OBJECT

public:
    // Limits that turn a runaway script into a script error rather than a crash: nested
    // execute calls, local calls not yet returned, and entries (or frame records) of one
    // context's stack.
    static constexpr int kMaxExecuteDepth = 64;
    static constexpr std::size_t kMaxCallRecords = 100000;
    static constexpr std::size_t kMaxStackEntries = 1000000;
    // What the file, array and structure built-ins hold for one script at most: counts and
    // handles come from the script, so none of them may make the VM allocate without end.
    static constexpr int kMaxStructureLength = 1 << 20;
    static constexpr std::size_t kMaxStructureBytes = std::size_t(64) << 20;
    static constexpr std::size_t kMaxStringArrays = 65536;
    static constexpr int kMaxStringArrayEntries = 1 << 20;
    static constexpr int kMaxFileLineLength = 1 << 20;
    static constexpr int kMaxViewLines = 100000;

    // program and ui are not owned and must outlive the VM.
    VM(const IpoProgram* program, UIProvider* ui, QObject* parent = nullptr);
    ~VM() override;

    VM(const VM&) = delete;
    VM& operator=(const VM&) = delete;

    // Runs the start block in rootContext: block 0, else the lowest id named exactly
    // "inpainit" or "__inpa_startup__".
    void runStartup();
    // Activates the MENU with this id in a fresh menuContext and runs its INIT code; an unknown
    // id changes nothing.
    void setMenu(std::uint16_t handle);

    // Runs block and everything it calls until its top-level return, a cancellation or the
    // first error, which becomes the error signal. Never throws; may be re-entered from a
    // system function.
    void execute(const FunctionBlock* block, ExecutionContext* context);
    void runBlock(const FunctionBlock* block, ExecutionContext* context)
    {
        execute(block, context);
    }

    // One instruction; leaves ip on the next one to run. Errors are exceptions.
    void dispatch(const Instruction& instruction, ExecutionContext* context);
    void opAlu(std::uint8_t operation, ExecutionContext* context);
    void opCall(std::uint8_t sub, std::uint16_t id, ExecutionContext* context);
    void doReturn(ExecutionContext* context);
    void opLogTable(std::uint16_t operand, ExecutionContext* context);
    void opCallE(std::uint16_t operand, ExecutionContext* context);

    // Routes one system call: a bound handler, else the built-in library, else the screen.
    void callSystemFunction(std::uint8_t id, ExecutionContext* context);
    // Replaces any handler bound to id before. Bind before the script runs.
    void setSystemFunctionOverride(std::uint8_t id, SystemFunctionHandler handler);
    // The built-in library; ids without a case only log.
    void handleInternalFunction(std::uint8_t id, ExecutionContext* context);
    // Asks the screen model for the script's message box (info false) or info box; the host
    // shows it, the VM does not wait. Inside a cycle a box asked for in the cycle before as well
    // is dropped, and the screen halts.
    void showScriptBox(const QString& title, const QString& text, bool info);
    // True when status equals expected. A mismatch asks for a message box and, inside a cycle,
    // halts the screen; the box is dropped when the same mismatch came in the cycle before.
    bool checkJobStatus(const QString& status, const QString& expected, const QString& context);
    // Announces the screen to the screen model; running it is the scheduler's work.
    void setScreen(int screenId, bool cyclic);

    // The input built-ins. Each takes its arguments off the context's stack, shows its dialog
    // on the GUI thread and blocks until it closes, writes its results only when the user
    // confirmed, and sets inputState. Once a stop is requested no dialog opens, and an open
    // one closes as cancelled.
    void showInputDialogText(ExecutionContext* context);
    void showInputDialogNum(ExecutionContext* context);
    void showInputDialogInt(ExecutionContext* context);
    void showInputDialogHex(ExecutionContext* context);
    void showInputDialogDigital(ExecutionContext* context);
    void showSimNum(ExecutionContext* context);
    void showSimDigital(ExecutionContext* context);
    void showInput2Text(ExecutionContext* context);
    void showInput2Hex(ExecutionContext* context);
    void showInput2HexNum(ExecutionContext* context);
    void showInput2Int(ExecutionContext* context);
    // The LINE choice of select and togglelist, blocking like the input dialogs; true when the
    // user confirmed with at least one line chosen.
    bool chooseLines(const QString& title, const QStringList& items, bool multi,
                     const std::vector<std::uint64_t>& preselected,
                     std::vector<std::uint64_t>& chosen);
    // The host asked the script run on thread to end.
    bool stopRequested(QThread* thread) const;

    // Handles count up from 1 and are never reused. A negative length, or one beyond
    // kMaxStructureLength or the kMaxStructureBytes of all structures, throws std::length_error
    // after using up the handle.
    int createStructure(int length);
    // Reads outside a buffer, or of a handle never made, give 0 or an empty text.
    std::uint8_t readStructureByte(int handle, int offset) const;
    int readStructureWord(int handle, int offset) const;
    int readStructureDword(int handle, int offset) const;
    // Cut at the first NUL byte.
    std::string readStructureString(int handle, int offset, int maximumLength) const;
    std::vector<std::uint8_t> structureBytes(int handle) const;
    // Copies bytes into buffer handle from offset; what lies beyond its end is dropped, and a
    // handle never made takes nothing.
    void storeStructureBytes(int handle, std::uint64_t offset,
                             const std::vector<std::uint8_t>& bytes);
    // The width bytes from offset of buffer handle, or null when they do not all lie inside it.
    const std::uint8_t* structureField(int handle, int offset, std::size_t width) const;
    std::uint8_t* structureField(int handle, int offset, std::size_t width);
    // Bytes from offset to the end of buffer handle; 0 outside it.
    std::size_t structureRoom(int handle, int offset) const;

    const IpoProgram* program;
    UIProvider* uiProvider;
    std::uint64_t ip = 0;
    const FunctionBlock* currentBlock = nullptr;
    int conditionFlag = 0;
    bool running = false;
    std::unique_ptr<ExecutionContext> rootContext;
    std::unique_ptr<ExecutionContext> menuContext;
    // Out of service but perhaps still running code; destroyed when the outermost execute ends.
    std::vector<std::unique_ptr<ExecutionContext>> retiredContexts;
    int executeDepth = 0;
    std::vector<CallRecord> callStack;
    std::uint64_t callStackBase = 0;
    // Set and cleared by the scheduler; not owned.
    ScreenExecutor* screenExecutor = nullptr;
    std::map<std::uint8_t, SystemFunctionHandler> systemFunctionOverrides;
    JobResultCollector* jobCollector = nullptr;
    std::atomic_bool cancelRequested{ false };
    std::unique_ptr<INpaHostImports> ownHostImports;
    // ownHostImports unless the host points it at its own, which must outlive the VM's use.
    INpaHostImports* hostImports = nullptr;
    CalleRegistry calleRegistry;
    InpaCallRecorder* callRecorder = nullptr;
    std::unique_ptr<ScriptTextFile> scriptFile;
    QString baseDirectory;
    std::map<int, std::vector<std::uint8_t>> structures;
    std::size_t structureBytesInUse = 0;
    int nextStructureHandle = 1;
    int structureMode = 0;
    std::map<int, std::vector<std::string>> stringArrays;
    int nextStringArrayHandle = 1;
    // 0 accepted, 1 cancelled, 2 before the first input built-in.
    int inputState = 2;
    QWidget* dialogParent = nullptr;
    // Not owned; tests point them at their own.
    EngineClock* engineClock;
    ScriptTimerTable* scriptTimers;

    const log4cplus::Logger& logger() const { return m_logger; }

signals:
    void scriptExit();
    void error(const QString& message);
    void scriptSelectRequested(const QString& file);
    void scriptChangeRequested(const QString& file);

private:
    // Enters the CALLE functions that need the GUI thread into calleRegistry.
    void registerGuiImports();
    void pushChecked(ExecutionContext* context, StackEntry&& entry);
    void destroyRetiredContexts();

    const log4cplus::Logger m_logger;
};

} // namespace Inpa
