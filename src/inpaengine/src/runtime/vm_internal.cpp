/*
 * Maps a one-byte built-in id to the native function that carries it out. The case lists of the
 * families are merged once into a table indexed by id, and handleInternalFunction looks the id up
 * and runs the entry with the VM and the calling context. The store helpers let such functions
 * write a result back through a popped reference, tagged with its script type.
 */
#include "inpaengine/src/ipo/builtin_catalog.h"
#include "inpaengine/src/ipo/builtin_library.h"
#include "inpaengine/src/runtime/vm.h"

#include "diagnostics/logformat.h"
#include "jobs/ediabastext.h"

#include <array>

namespace Inpa {

namespace builtins {

namespace {

constexpr std::size_t kTableSize = 160;

using Table = std::array<Function, kTableSize>;

Table buildTable()
{
    // Value-initialised, so an id that no family lists stays empty and find() returns an empty
    // function for it.
    Table table{};
    for (const auto family :
         { controlCases(), textCases(), fileCases(), ediabasCases(), outsideSystemCases() }) {
        // The id is used as an index without a check, so each listed id must stay below
        // kTableSize. If two families list the same id, the later one wins.
        for (const Case& entry : family)
            table[entry.id] = entry.run;
    }
    return table;
}

// Built once, read-only afterwards.
const Table& table()
{
    static const Table built = buildTable();
    return built;
}

// Byte, Int and Long values all arrive as std::int32_t, so the tag alone tells them apart; nothing
// here narrows or range-checks them.
void store(ExecutionContext& context, const StackEntry& reference, std::uint8_t type, Value value)
{
    context.storeToRef(reference, StackEntry(type, std::move(value)));
}

} // namespace

Function find(std::uint8_t id)
{
    return id < kTableSize ? table()[id] : nullptr;
}

void storeBool(ExecutionContext& context, const StackEntry& reference, bool value)
{
    store(context, reference, ValueType::Bool, value);
}

void storeByte(ExecutionContext& context, const StackEntry& reference, std::int32_t value)
{
    store(context, reference, ValueType::Byte, value);
}

void storeInt(ExecutionContext& context, const StackEntry& reference, std::int32_t value)
{
    store(context, reference, ValueType::Int, value);
}

void storeLong(ExecutionContext& context, const StackEntry& reference, std::int32_t value)
{
    store(context, reference, ValueType::Long, value);
}

void storeReal(ExecutionContext& context, const StackEntry& reference, double value)
{
    store(context, reference, ValueType::Real, value);
}

void storeString(ExecutionContext& context, const StackEntry& reference, std::string value)
{
    store(context, reference, ValueType::String, std::move(value));
}

QString scriptText(const std::string& bytes)
{
    return decodeEdiabasText(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace builtins

void VM::handleInternalFunction(std::uint8_t id, ExecutionContext* context)
{
    const log4cplus::Logger& log = m_logger;
    if (log.isEnabledFor(log4cplus::DEBUG_LOG_LEVEL)) {
        const char* name = builtinName(id);
        KLOG_DEBUG(log, "INTERNAL call: %d %s stackSize=%d", id, name ? name : "UNKNOWN",
                   context->stack.size());
    }
    const builtins::Function run = builtins::find(id);
    // Nothing is popped for an id without a function, so its arguments remain on the stack.
    if (!run) {
        const char* name = builtinName(id);
        KLOG_DEBUG(log, "  UNHANDLED internal: %d %s", id, name ? name : "");
        return;
    }
    run(*this, *context);
}

} // namespace Inpa
