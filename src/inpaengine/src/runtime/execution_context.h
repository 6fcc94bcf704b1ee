#pragma once

#include "inpaengine/src/ipo/stack_entry.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace Inpa {

// Left by a FRAME instruction: where the arguments of the call being prepared begin, and the
// frame base to return to.
struct FrameRecord
{
    std::uint64_t stackMark = 0;
    std::uint64_t savedFrameBase = 0;
};

// One script context: globals and constants shared with every context cloned from the same
// root, and a value stack and call frames of its own. Used by the thread that runs the script
// only; nothing is locked. Failures throw std::runtime_error with the engine's short messages;
// an operation that throws has changed nothing, except that a pop has taken its entry.
class ExecutionContext
{
public:
    ExecutionContext(const std::vector<std::uint8_t>& globalTypes,
                     const std::vector<StackEntry>& constantEntries);

    // Shares globals and constants; the stack, frames and frame base start empty.
    std::unique_ptr<ExecutionContext> cloneShared() const;

    static std::vector<StackEntry> initGlobals(const std::vector<std::uint8_t>& globalTypes);

    void push(const StackEntry& entry);
    void push(StackEntry&& entry);
    StackEntry pop();
    // In place: the caller may change it.
    StackEntry& top();
    StackEntry popReference();
    // Dereferences a variable reference; when that fails the reference itself comes back.
    StackEntry popValue();
    bool popBool();
    std::int32_t popInt();
    double popReal();
    std::string popString();

    StackEntry load(std::uint8_t scope, std::int32_t index) const;
    StackEntry readLocal(std::int32_t index, std::uint64_t base) const;
    // Validates nothing: a bad reference fails only when it is used.
    StackEntry makeReference(std::uint8_t scope, std::int32_t index) const;
    StackEntry dereference(const StackEntry& entry) const;
    void store(std::uint8_t scope, std::int32_t index, const StackEntry& entry);
    void writeLocal(std::int32_t index, std::uint64_t base, const StackEntry& entry);
    void storeToRef(const StackEntry& reference, const StackEntry& entry);

    void pushFrame(std::uint64_t stackMark);
    void popFrame();
    std::uint64_t argumentBase() const;

    std::shared_ptr<std::vector<StackEntry>> globals;
    std::shared_ptr<const std::vector<StackEntry>> constants;
    std::vector<StackEntry> stack;
    std::vector<FrameRecord> frames;
    std::uint64_t frameBase = 0;

private:
    ExecutionContext() = default;

    std::size_t localSlot(std::int32_t index, std::uint64_t base, const char* what) const;
    void storeGlobal(std::int32_t index, const StackEntry& entry);
};

// The arguments of the call being prepared on one line, for the traces of system and CALLE
// calls: "  [0] int=5  [1] string=\"abc\"  [2] ref(global#3)".
QString describeFrameArguments(const ExecutionContext& context);

} // namespace Inpa
