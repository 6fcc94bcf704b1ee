/*
 * Holds the values a running script works on: a value stack, call frames, and tables of globals
 * and constants that clones share. Entries are pushed and popped, and an entry marked as a
 * reference names a scope and an index, which dereference and storeToRef turn back into a slot.
 * Locals live on the stack itself, counted from a frame base, so a reference to a local has to
 * carry the base it was made under. pushFrame saves that base and popFrame restores it while
 * cutting the stack back, so the two must be paired.
 */
#include "inpaengine/src/runtime/execution_context.h"

#include "inpaengine/src/base/c_locale.h"
#include "jobs/ediabastext.h"

#include <limits>
#include <stdexcept>

namespace Inpa {

namespace {

// These scopes are addressed by number and have no slot behind them, so popValue hands such a
// reference back as it is and the store functions refuse it.
bool isHandleScope(std::uint8_t scope)
{
    return scope == Scope::Screen || scope == Scope::Menu || scope == Scope::StateMachine;
}

// Const counts here because it can be read through a reference, although store and storeToRef
// reject it.
bool isVariableScope(std::uint8_t scope)
{
    return scope == Scope::Global || scope == Scope::Const || scope == Scope::Local;
}

// A handle has no storage: reading it gives its own number, still marked as a reference.
StackEntry handleEntry(std::uint8_t scope, std::int32_t index)
{
    StackEntry handle(ValueType::Int, index);
    handle.isReference = true;
    handle.scope = scope;
    handle.index = index;
    return handle;
}

} // namespace

ExecutionContext::ExecutionContext(const std::vector<std::uint8_t>& globalTypes,
                                   const std::vector<StackEntry>& constantEntries)
    : globals(std::make_shared<std::vector<StackEntry>>(initGlobals(globalTypes)))
    , constants(std::make_shared<const std::vector<StackEntry>>(constantEntries))
{
}

std::unique_ptr<ExecutionContext> ExecutionContext::cloneShared() const
{
    // The default constructor is private, which std::make_unique could not reach.
    std::unique_ptr<ExecutionContext> clone(new ExecutionContext());
    // Copies the pointers, not the tables: a global stored through one context is seen at once by
    // the others that share it.
    clone->globals = globals;
    clone->constants = constants;
    return clone;
}

std::vector<StackEntry> ExecutionContext::initGlobals(const std::vector<std::uint8_t>& globalTypes)
{
    std::vector<StackEntry> entries;
    entries.reserve(globalTypes.size());
    // One entry per type code, in order, so a code's position in the list is the index of its
    // global.
    for (const std::uint8_t code : globalTypes)
        entries.push_back(StackEntry::defaultFor(code));
    return entries;
}

void ExecutionContext::push(const StackEntry& entry)
{
    stack.push_back(entry);
}

void ExecutionContext::push(StackEntry&& entry)
{
    stack.push_back(std::move(entry));
}

StackEntry ExecutionContext::pop()
{
    if (stack.empty())
        throw std::runtime_error("Stack underflow");
    StackEntry entry = std::move(stack.back());
    stack.pop_back();
    return entry;
}

// The returned reference lasts only until the stack next changes size; a push may move the entries
// elsewhere.
StackEntry& ExecutionContext::top()
{
    if (stack.empty())
        throw std::runtime_error("Stack underflow");
    return stack.back();
}

StackEntry ExecutionContext::popReference()
{
    // Does not check that the entry is a reference. A plain value comes back too, and storeToRef
    // then rejects it.
    return pop();
}

StackEntry ExecutionContext::popValue()
{
    StackEntry entry = pop();
    if (!entry.isReference || !isVariableScope(entry.scope))
        return entry;
    try {
        // Follows one level: if the slot itself holds a reference, that reference is the result.
        return dereference(entry);
    } catch (const std::exception&) {
        // A local reference can outlive its slot. The typed pops then convert the reference entry
        // itself instead of passing on the bounds error.
        return entry;
    }
}

bool ExecutionContext::popBool()
{
    return popValue().toBool();
}

std::int32_t ExecutionContext::popInt()
{
    return popValue().toInt();
}

double ExecutionContext::popReal()
{
    return popValue().toReal();
}

std::string ExecutionContext::popString()
{
    return popValue().toString();
}

StackEntry ExecutionContext::load(std::uint8_t scope, std::int32_t index) const
{
    switch (scope) {
    case Scope::Global:
        if (index < 0 || static_cast<std::size_t>(index) >= globals->size())
            throw std::runtime_error("Global index out of bounds");
        return (*globals)[static_cast<std::size_t>(index)];
    case Scope::Const:
        if (index < 0 || static_cast<std::size_t>(index) >= constants->size())
            throw std::runtime_error("Const index out of bounds");
        return (*constants)[static_cast<std::size_t>(index)];
    case Scope::Local:
        // Uses the current frame base, whereas dereference uses the one stored in the reference.
        return readLocal(index, frameBase);
    case Scope::Screen:
    case Scope::Menu:
    case Scope::StateMachine:
        return handleEntry(scope, index);
    default:
        throw std::runtime_error("Unknown scope");
    }
}

std::size_t ExecutionContext::localSlot(std::int32_t index, std::uint64_t base,
                                        const char* what) const
{
    // The base comes from a reference and may be stale; a signed 64-bit slot keeps a huge base
    // from wrapping round to a valid index.
    const bool baseFits
        = base <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // With base 4 and index 2 the slot is 6, so the stack needs at least 7 entries. A negative
    // index reaches below the base: index -1 gives slot 3.
    const std::int64_t slot = baseFits ? static_cast<std::int64_t>(base) + index : -1;
    if (!baseFits || slot < 0 || static_cast<std::uint64_t>(slot) >= stack.size()) {
        throw std::runtime_error(std::string(what) + ": frameOffset=" + std::to_string(base)
                                 + " index=" + std::to_string(index)
                                 + " stackSize=" + std::to_string(stack.size()));
    }
    return static_cast<std::size_t>(slot);
}

StackEntry ExecutionContext::readLocal(std::int32_t index, std::uint64_t base) const
{
    return stack[localSlot(index, base, "Local index out of bounds")];
}

// Overwrites an existing slot and never grows the stack, so a local must have been pushed before
// it can be written.
void ExecutionContext::writeLocal(std::int32_t index, std::uint64_t base, const StackEntry& entry)
{
    stack[localSlot(index, base, "Local index out of bounds (set)")] = entry;
}

StackEntry ExecutionContext::makeReference(std::uint8_t scope, std::int32_t index) const
{
    StackEntry reference(ValueType::Object, std::monostate());
    // A handle has no slot to look up later, so its number is kept as the value too; a variable
    // reference carries no value.
    if (isHandleScope(scope))
        reference.value = index;
    reference.isReference = true;
    reference.scope = scope;
    reference.index = index;
    // Lets a reference passed into a call keep pointing at the caller's slot: made at base 10 with
    // index 2, it means slot 12 even after frameBase has changed.
    reference.frameOffset = scope == Scope::Local ? frameBase : 0;
    return reference;
}

StackEntry ExecutionContext::dereference(const StackEntry& entry) const
{
    if (!entry.isReference)
        return entry;
    if (entry.scope == Scope::Local)
        return readLocal(entry.index, entry.frameOffset);
    // For a handle scope, load builds a new handle entry, so the result is still marked as a
    // reference.
    if (entry.scope == Scope::Global || entry.scope == Scope::Const || isHandleScope(entry.scope))
        return load(entry.scope, entry.index);
    throw std::runtime_error("Unknown scope");
}

void ExecutionContext::storeGlobal(std::int32_t index, const StackEntry& entry)
{
    if (index < 0 || static_cast<std::size_t>(index) >= globals->size())
        throw std::runtime_error("Global index out of bounds");
    (*globals)[static_cast<std::size_t>(index)] = entry;
}

void ExecutionContext::store(std::uint8_t scope, std::int32_t index, const StackEntry& entry)
{
    // Globals and locals can be written; constants, handles and unknown scopes end in the
    // exception.
    if (scope == Scope::Global)
        storeGlobal(index, entry);
    else if (scope == Scope::Local)
        writeLocal(index, frameBase, entry);
    else
        throw std::runtime_error("Cannot set variable in this scope");
}

void ExecutionContext::storeToRef(const StackEntry& reference, const StackEntry& entry)
{
    if (!reference.isReference)
        throw std::runtime_error("Not a reference");
    if (reference.scope == Scope::Local)
        writeLocal(reference.index, reference.frameOffset, entry);
    else if (reference.scope == Scope::Global)
        storeGlobal(reference.index, entry);
    else
        throw std::runtime_error("Cannot set variable in this scope");
}

void ExecutionContext::pushFrame(std::uint64_t stackMark)
{
    frames.push_back({ stackMark, frameBase });
}

void ExecutionContext::popFrame()
{
    // A pop without a matching frame is ignored and leaves the stack and the frame base alone.
    if (frames.empty())
        return;
    const FrameRecord record = frames.back();
    frames.pop_back();
    // Drops the arguments and whatever was pushed above them: with mark 5 and 9 entries, slots 5
    // to 8 go. The test keeps resize from adding default entries when the stack is already shorter
    // than the mark.
    if (stack.size() > record.stackMark)
        stack.resize(static_cast<std::size_t>(record.stackMark));
    frameBase = record.savedFrameBase;
}

std::uint64_t ExecutionContext::argumentBase() const
{
    return frames.empty() ? 0 : frames.back().stackMark;
}

QString describeFrameArguments(const ExecutionContext& context)
{
    if (context.frames.empty())
        return QStringLiteral("  (no frame)");
    const std::uint64_t base = context.argumentBase();
    if (base >= context.stack.size())
        return QStringLiteral("  (none)");

    QString out;
    // Reads the slots in place without popping them, and numbers them from the mark, so the first
    // argument is [0].
    for (std::size_t slot = static_cast<std::size_t>(base); slot < context.stack.size(); ++slot) {
        const StackEntry& e = context.stack[slot];
        out += QStringLiteral("  [%1] ").arg(slot - base);
        // References are named but not followed, so one whose slot is gone can still be traced.
        if (e.isReference) {
            const char* word = scopeWord(e.scope);
            out += QStringLiteral("ref(%1#%2)").arg(QLatin1String(word ? word : "?")).arg(e.index);
            continue;
        }
        switch (e.valueType) {
        case ValueType::Void:
            out += QStringLiteral("void");
            break;
        case ValueType::Bool:
            out += e.toBool() ? QStringLiteral("bool=true") : QStringLiteral("bool=false");
            break;
        case ValueType::Long:
        case ValueType::ULong:
            out += QStringLiteral("long=%1").arg(e.toLong());
            break;
        case ValueType::Real:
            out += QStringLiteral("real=") + QString::fromLatin1(cFormat("%g", e.toReal()));
            break;
        case ValueType::String: {
            const std::string text = e.toString();
            out += QStringLiteral("string=\"")
                + decodeEdiabasText(text.data(), static_cast<qsizetype>(text.size()))
                + QLatin1Char('"');
            break;
        }
        default:
            out += QStringLiteral("int=%1").arg(e.toInt());
            break;
        }
    }
    return out;
}

} // namespace Inpa
