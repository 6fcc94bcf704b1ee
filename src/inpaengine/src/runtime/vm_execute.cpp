/*
 * Interprets function blocks: execute loops over the instructions, dispatch carries out one and
 * moves ip, and opCall and doReturn switch blocks by pushing and popping call records. The loop
 * works on ip, currentBlock, running, conditionFlag and callStack, which belong to the VM and not
 * to a single run. A built-in may therefore start a nested execute, which saves the outer
 * position, marks its own part of callStack with callStackBase and puts everything back at the
 * end. Errors are thrown below execute and leave it as the error signal.
 */
#include "inpaengine/src/runtime/vm.h"

#include "diagnostics/logformat.h"

#include <QThread>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace Inpa {

namespace {

// Two lower-case hexadecimal digits, for the error texts.
std::string hexByte(unsigned code)
{
    char text[8];
    // The mask holds the text to two digits: 7 gives 07 and 0x1a3 gives a3.
    std::snprintf(text, sizeof text, "%02x", code & 0xFFu);
    return text;
}

// Sub-codes that name no scope address a global.
std::uint8_t variableScope(std::uint8_t sub)
{
    switch (sub) {
    case Scope::Global:
    case Scope::Const:
    case Scope::Local:
    case Scope::Screen:
    case Scope::Menu:
    case Scope::StateMachine:
        return sub;
    default:
        return Scope::Global;
    }
}

// Gives a new stack slot its type and zero value. A sub-code without a case becomes an Int 0 and
// raises no error.
StackEntry allocEntry(std::uint8_t sub)
{
    switch (sub) {
    case TypeSub::Bool:
        return { ValueType::Bool, false };
    case TypeSub::Byte:
        return { ValueType::Byte, std::int32_t(0) };
    case TypeSub::Long:
        return { ValueType::Long, std::int32_t(0) };
    case TypeSub::Real:
        return { ValueType::Real, 0.0 };
    case TypeSub::String:
        return { ValueType::String, std::string() };
    case TypeSub::Object:
        return { ValueType::Object, std::int32_t(0) };
    case TypeSub::ULong:
        return { ValueType::ULong, std::int32_t(0) };
    default:
        return { ValueType::Int, std::int32_t(0) };
    }
}

// State of the execute being suspended by a nested one.
struct OuterState
{
    bool running;
    const FunctionBlock* block;
    std::uint64_t ip;
    std::uint64_t callStackBase;
};

} // namespace

// Runs block on context until its top-level return, a cancellation or an exception. A null block
// does nothing; context must not be null. Script errors do not reach the caller as exceptions, so
// a failed nested run ends alone and the outer one goes on.
void VM::execute(const FunctionBlock* block, ExecutionContext* context)
{
    if (!block)
        return;
    const std::string& name = block->header.name;
    if (executeDepth >= kMaxExecuteDepth) {
        // A re-entry without end (a menu whose INIT switches to itself, a handler that runs
        // its own caller) would otherwise exhaust the native stack.
        KLOG_DEBUG(m_logger, "[TRACE] refused to execute %s: call depth exceeded", name);
        emit error(QStringLiteral("VM Error: Call depth exceeded"));
        return;
    }
    KLOG_DEBUG(m_logger, "[TRACE] execute block: %s instructions: %d", name,
               block->instructions.size());

    // With 3 records on callStack, a nested run gets base 3. Its own return then finds no record
    // above the base and ends the run, where it would otherwise pop the caller's record.
    const OuterState outer{ running, currentBlock, ip, callStackBase };
    callStackBase = callStack.size();
    const std::size_t frameCount = context->frames.size();
    ++executeDepth;
    currentBlock = block;
    ip = 0;
    running = true;

    QThread* const thread = QThread::currentThread();
    QString failure;
    try {
        while (running && currentBlock) {
            // Checked before each instruction, so even an endless script loop can be stopped.
            // Leaving by break goes through the same clean-up as a normal end. The request is not
            // cleared here, so an enclosing execute meets it too.
            if (cancelRequested.load(std::memory_order_relaxed)
                || thread->isInterruptionRequested()) {
                KLOG_DEBUG(m_logger, "[TRACE] cancel/interruption requested, breaking out of %s",
                           name);
                break;
            }
            // Fetched anew on every turn, because the last instruction may have switched
            // currentBlock. An ip past the end counts as a return: in a block of 5 instructions, a
            // jump to 9 returns.
            const std::vector<Instruction>& code = currentBlock->instructions;
            if (ip < code.size())
                dispatch(code[ip], context);
            else
                doReturn(context);
        }
    } catch (const std::exception& e) {
        KLOG_DEBUG(m_logger, "[TRACE] EXCEPTION in %s: %s", name, e.what());
        // An exception with empty text still gives a non-null string, so the check at the end
        // reports it.
        failure = QString::fromUtf8(e.what());
    }
    KLOG_DEBUG(m_logger, "[TRACE] execute done: %s", name);

    // A break or an exception can leave call records and frames of this run behind. They are
    // removed down to the starting sizes, and this must happen before callStackBase is set back.
    if (callStack.size() > callStackBase)
        callStack.resize(static_cast<std::size_t>(callStackBase));
    while (context->frames.size() > frameCount)
        context->popFrame();
    // This run has usually left running false and currentBlock null; without the saved values the
    // enclosing loop would stop as well.
    running = outer.running;
    currentBlock = outer.block;
    ip = outer.ip;
    callStackBase = outer.callStackBase;
    // Contexts are destroyed only when the outermost run ends, since an enclosing execute still
    // holds its context pointer.
    if (--executeDepth == 0)
        destroyRetiredContexts();

    // Emitted once the VM is whole again, so a receiver may run code at once.
    if (!failure.isNull())
        emit error(QStringLiteral("VM Error: %1").arg(failure));
}

// Checks before it pushes, so the stack never grows past kMaxStackEntries through here. The
// exception ends the current execute.
void VM::pushChecked(ExecutionContext* context, StackEntry&& entry)
{
    if (context->stack.size() >= kMaxStackEntries)
        throw std::runtime_error("Stack overflow");
    context->stack.push_back(std::move(entry));
}

// A case that leaves by break gets the shared ++ip at the end; a case that sets ip itself must
// return, or one instruction would be skipped.
void VM::dispatch(const Instruction& instruction, ExecutionContext* context)
{
    const std::uint8_t sub = instruction.sub;
    const std::uint16_t operand = instruction.operand;
    switch (instruction.kind) {
    case Opcode::Load:
        pushChecked(context, context->load(variableScope(sub), operand));
        break;
    case Opcode::PushRef:
        pushChecked(context, context->makeReference(variableScope(sub), operand));
        break;
    // Differs from Load when the variable holds a reference: the value it points to is pushed, not
    // the reference.
    case Opcode::LoadInOutRef: {
        StackEntry entry = context->load(variableScope(sub), operand);
        if (entry.isReference)
            entry = context->dereference(entry);
        pushChecked(context, std::move(entry));
        break;
    }
    case Opcode::Nop:
        break;
    // Drops operand entries, but first copies a Bool on top into conditionFlag for a later JmpNz.
    // With 5 and true on the stack, Move 1 sets the flag to 1 and leaves 5. A top of another type
    // leaves the flag alone, and a count above the stack size empties the stack.
    case Opcode::Move: {
        std::vector<StackEntry>& stack = context->stack;
        if (!stack.empty() && stack.back().valueType == ValueType::Bool)
            conditionFlag = stack.back().toBool() ? 1 : 0;
        const std::size_t count = std::min<std::size_t>(operand, stack.size());
        stack.resize(stack.size() - count);
        break;
    }
    // Copies the top entry into the variable and leaves it on the stack; a later Move has to drop
    // it.
    case Opcode::PushR:
        if (!context->stack.empty())
            context->store(variableScope(sub), operand, context->stack.back());
        break;
    // Writes through the reference held in the variable, not into the variable. If it holds no
    // reference, nothing is stored.
    case Opcode::PushRefStore:
        if (!context->stack.empty()) {
            const StackEntry target = context->load(variableScope(sub), operand);
            if (target.isReference)
                context->storeToRef(target, context->stack.back());
        }
        break;
    case Opcode::Alloc:
        pushChecked(context, allocEntry(sub));
        break;
    case Opcode::Alu:
        opAlu(sub, context);
        break;
    case Opcode::Jmp:
        ip = operand;
        return;
    // Jumps when the flag is zero, whatever the name suggests; otherwise the next instruction
    // follows.
    case Opcode::JmpNz:
        ip = conditionFlag == 0 ? operand : ip + 1;
        return;
    case Opcode::Call:
        opCall(sub, operand, context);
        return;
    case Opcode::CallE:
        opCallE(operand, context);
        break;
    case Opcode::Ret:
        doReturn(context);
        return;
    // Records the present stack height, so the entries pushed from here on are the arguments of
    // the coming call.
    case Opcode::Frame:
        if (context->frames.size() >= kMaxStackEntries)
            throw std::runtime_error("Stack overflow");
        context->pushFrame(context->stack.size());
        break;
    case Opcode::LogTable:
        opLogTable(operand, context);
        break;
    case Opcode::PushImm:
        pushChecked(context, StackEntry::immediate(sub, operand));
        break;
    default:
        throw std::runtime_error("Unknown opcode: 0x" + hexByte(instruction.kind));
    }
    ++ip;
}

void VM::opCall(std::uint8_t sub, std::uint16_t id, ExecutionContext* context)
{
    if (sub == CallSub::System) {
        // Only the low byte selects the built-in: id 0x0163 calls 0x63. The handler may run a
        // nested execute, which puts ip back, so ++ip still steps past this call.
        callSystemFunction(static_cast<std::uint8_t>(id & 0xFF), context);
        context->popFrame();
        ++ip;
        return;
    }
    if (sub != CallSub::Local)
        throw std::runtime_error("Bad call sub-code: 0x" + hexByte(sub));

    const auto callee = program->functions.find(id);
    if (callee == program->functions.end())
        throw std::runtime_error("Unknown function: " + std::to_string(id));
    // Tested before anything is changed, so a refused call leaves no half-made record.
    if (callStack.size() >= kMaxCallRecords)
        throw std::runtime_error("Call depth exceeded");
    KLOG_DEBUG(m_logger, "[TRACE] >> %s depth=%d", callee->second.header.name, callStack.size());
    const std::uint64_t argumentBase = context->argumentBase();
    const std::uint16_t callerId = currentBlock ? currentBlock->header.id : std::uint16_t(0);
    // Must be built while currentBlock, ip and frameBase still describe the caller. A call at ip
    // 12 returns to 13; storing 12 would repeat the call without end.
    callStack.push_back({ currentBlock, ip + 1, callerId, context->frameBase, argumentBase });
    context->frameBase = argumentBase;
    currentBlock = &callee->second;
    ip = 0;
    conditionFlag = 0;
}

void VM::doReturn(ExecutionContext* context)
{
    if (callStack.size() > callStackBase) {
        // Copied, because pop_back destroys the element.
        const CallRecord record = callStack.back();
        callStack.pop_back();
        if (currentBlock)
            KLOG_DEBUG(m_logger, "[TRACE] << %s depth=%d", currentBlock->header.name,
                       callStack.size());
        context->popFrame();
        currentBlock = record.callerBlock;
        ip = record.returnIp;
        // A condition from inside the callee does not survive the return; the caller has to set
        // the flag again, by a Move over a Bool, before it branches.
        conditionFlag = 0;
        return;
    }
    // No record of this run is left, so the loop in execute ends and execute restores the outer
    // block.
    running = false;
    currentBlock = nullptr;
    KLOG_DEBUG(m_logger, "[TRACE] << (top-level return)");
}

void VM::opLogTable(std::uint16_t, ExecutionContext* context)
{
    KLOG_DEBUG(m_logger, "LOGTABLE lookup (stub)");
    pushChecked(context, StackEntry(ValueType::Long, std::int32_t(0)));
}

} // namespace Inpa
