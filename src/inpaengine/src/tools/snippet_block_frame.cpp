/*
 * Rebuilds the stack frame of a code block from its words, so that new statements can address the
 * right local slots and start at the right word. Construction runs the whole analysis: it finds
 * the block that allocates the locals, splits that block's prologue into locals and
 * first-statement operands, then scans the compiled block itself for slots that hold references.
 * Parameter slots come last because estimating their number needs the highest slot and the
 * references found by then. The free functions at the end answer placement and jump questions
 * about a block, using this analysis where it applies.
 */
#include "inpaengine/src/ipo/builtin_catalog.h"
#include "inpaengine/src/ipo/ipo_codes.h"
#include "inpaengine/src/ipo/ipo_compile_error.h"
#include "inpaengine/src/tools/snippet_block_compiler.h"

#include <algorithm>
#include <utility>

using namespace Inpa;

namespace {

constexpr char kLaterLocalsNote[] = "the block declares locals after its first statement";
constexpr char kNeverCalledNote[]
    = "the function is never called, so its parameter count is only estimated";
// How far past the lower bound a never-called function's parameter count is searched.
constexpr int kEstimateSpan = 16;

// One local slot created by the prologue, either by an ALLOC or by a constant load whose value
// stays on the stack.
struct PrologueSlot
{
    std::uint8_t type;
    // Word index in the frame block's code. It lets the statement start move back onto a constant
    // load that turns out to be an operand.
    std::size_t index;
};

bool isConstantLoad(const SnippetWord& w)
{
    return w.op == Opcode::Load && w.sub == Scope::Const;
}

bool isLocalLoad(const SnippetWord& w)
{
    return w.op == Opcode::Load && w.sub == Scope::Local;
}

} // namespace

// The symbols must not be null. The type and signature pointers are taken from m_symbols, not from
// the moved-from parameter, which works because m_symbols is declared before them. The model is
// held by pointer and must outlive this object.
BlockCompiler::BlockCompiler(IpoFileModel& model, std::shared_ptr<const Symbols> symbols,
                             std::size_t blockIndex, std::shared_ptr<const Declared> declared)
    : m_model(&model)
    , m_symbols(std::move(symbols))
    , m_patcher(model)
    , m_block(nullptr)
    , m_blockIndex(blockIndex)
    , m_isV1(model.isV1x())
    , m_globalTypes(&m_symbols->globalTypes)
    , m_functionSigs(&m_symbols->functionSigs)
    , m_declared(std::move(declared))
{
    // Checked before the block's address is taken, so an index past the end throws as well as a
    // block of another kind.
    if (blockIndex >= model.blocks.size() || model.blocks[blockIndex].kind() != IpoBlockKind::Code)
        throw IpoCompileError("block #" + std::to_string(blockIndex) + " does not contain code", 0,
                              0);
    m_block = &model.blocks[blockIndex];
    analyzeFrame();
}

// Blocks that belong to a group share the locals of the nearest earlier block of the head type. A
// block outside a group, or one with no head before it, is its own frame.
std::size_t BlockCompiler::frameBlockOf(std::size_t blockIndex) const
{
    const int head = groupHeadType(m_model->blocks[blockIndex].type);
    if (head < 0)
        return blockIndex;
    // The decrement in the condition makes the search begin at the block just before this one and
    // end after index 0 without wrapping the unsigned counter.
    for (std::size_t i = blockIndex; i-- > 0;) {
        if (m_model->blocks[i].type == head)
            return i;
    }
    return blockIndex;
}

void BlockCompiler::analyzeFrame()
{
    m_frameBlockIndex = frameBlockOf(m_blockIndex);
    const std::vector<std::uint32_t>& code
        = m_model->blocks[static_cast<std::size_t>(m_frameBlockIndex)].code;
    const std::size_t size = code.size();
    auto at = [&](std::size_t i) { return decodeSnippetWord(code[i], m_isV1); };

    // A leading FRAME is the block's own unless it opens the call its constant loads feed.
    std::size_t start = 0;
    // FRAME, LOAD const, CALL is a call statement: start stays 0, the prologue loop stops at once
    // and statements begin at word 0. FRAME, ALLOC, LOAD const, PUSHR has no call behind the
    // loads, so the FRAME is skipped and the prologue is read from word 1.
    if (size > 0 && at(0).op == Opcode::Frame) {
        std::size_t j = 1;
        while (j < size) {
            const SnippetWord w = at(j);
            if (w.op != Opcode::Alloc && !isConstantLoad(w)
                && !(w.op == Opcode::Alu && w.sub == AluOp::Neg)) {
                break;
            }
            ++j;
        }
        const bool opensCall = j < size && (at(j).op == Opcode::Call || at(j).op == Opcode::CallE);
        start = opensCall ? 0 : 1;
    }

    std::vector<PrologueSlot> prologue;
    // Counts the constant loads since the last ALLOC. Just these can be operands of the first
    // statement, since an ALLOC behind a load puts a local on top of it.
    std::size_t run = 0;
    std::size_t k = start;
    while (k < size) {
        const SnippetWord w = at(k);
        if (w.op == Opcode::Alloc) {
            prologue.push_back({ allocTypeCode(w.sub, m_isV1), k });
            run = 0;
            ++k;
        } else if (isConstantLoad(w)) {
            prologue.push_back({ m_symbols->constantType(w.operand), k });
            ++run;
            ++k;
            // A negative constant is a load followed by NEG. The pair fills one slot, so the NEG
            // is stepped over without an entry of its own.
            if (k < size && at(k).op == Opcode::Alu && at(k).sub == AluOp::Neg)
                ++k;
        } else {
            break;
        }
    }

    // Constant loads right before the first statement may be its operands rather than locals:
    // what the statement takes from below its own pushes tells how many.
    int depth = 0;
    int lowest = 0;
    for (std::size_t i = k; i < size; ++i) {
        const SnippetWord w = at(i);
        bool ends = false;
        switch (w.op) {
        case Opcode::Load:
        case Opcode::PushRef:
        case Opcode::LoadInOutRef:
        case Opcode::PushImm:
            ++depth;
            break;
        // Stores count as leaving the depth unchanged; the stored value is taken off by the MOVE
        // that follows.
        case Opcode::PushR:
        case Opcode::PushRefStore:
            break;
        // NEG and NOT replace the top value, while other ALU operations take two values and push
        // one, a net loss of one.
        case Opcode::Alu:
            if (w.sub != AluOp::Neg && w.sub != AluOp::Not)
                --depth;
            break;
        case Opcode::Move:
            depth -= w.operand;
            ends = true;
            break;
        default:
            ends = true;
            break;
        }
        lowest = std::min(lowest, depth);
        if (ends)
            break;
    }
    // With ALLOC, LOAD const, PUSHR, MOVE 1 the loop stops at k = 2 with run 1. MOVE brings the
    // depth to -1, so one entry is removed: one local remains and statements start at word 1, the
    // load.
    const std::size_t removed = std::min(static_cast<std::size_t>(-lowest), run);
    m_statementStart = removed > 0 ? prologue[prologue.size() - removed].index : k;
    prologue.resize(prologue.size() - removed);

    // Starts at k so that ALLOC words of the prologue are not counted twice. Later ones take the
    // next slots in code order.
    for (std::size_t i = k; i < size; ++i) {
        const SnippetWord w = at(i);
        if (w.op == Opcode::Alloc) {
            prologue.push_back({ allocTypeCode(w.sub, m_isV1), i });
            m_note = kLaterLocalsNote;
        }
    }

    std::vector<std::uint8_t> ownTypes;
    for (const PrologueSlot& slot : prologue)
        ownTypes.push_back(slot.type);
    // -1 stands for no local slot used, so that highestSlot + 1 is the number of slots the code
    // needs.
    int highestSlot = -1;
    // Reads the compiled block, not the frame block, and must run before addParameterSlots, whose
    // estimate uses both results.
    collectReferenceSlots(*m_block, highestSlot);
    m_localSlotTypes.clear();
    if (m_block->type == BlockType::Function)
        addParameterSlots(*m_block, ownTypes, highestSlot);
    // Parameters take the lowest slots and own locals follow. With 2 parameters and 3 own locals,
    // the locals are slots 2 to 4.
    m_localSlotTypes.insert(m_localSlotTypes.end(), ownTypes.begin(), ownTypes.end());
}

void BlockCompiler::collectReferenceSlots(const IpoFileBlock& block, int& highestSlot)
{
    // This assignment replaces the whole set, so it has to come before the insertions below and
    // those of addParameterSlots.
    m_referenceSlots = referenceSlotsIn(block.code, m_isV1);
    for (const std::uint32_t raw : block.code) {
        const SnippetWord w = decodeSnippetWord(raw, m_isV1);
        const bool addressesSlot = w.op == Opcode::Load || w.op == Opcode::PushRef
            || w.op == Opcode::LoadInOutRef || w.op == Opcode::PushR
            || w.op == Opcode::PushRefStore;
        if (addressesSlot && w.sub == Scope::Local)
            highestSlot = std::max(highestSlot, static_cast<int>(w.operand));
    }
    // A local handed to a parameter that takes a reference holds one the block was given.
    for (const SnippetCallSite& site : scanCallSites(*m_model, block.code)) {
        std::vector<CallParam> params;
        // Arguments are matched to parameters by position, so a call whose counts differ tells
        // nothing and is skipped.
        if (!callTargetParams(site.kind, site.sub, site.operand, params)
            || params.size() != site.arguments.size()) {
            continue;
        }
        const std::vector<int>* calleKinds = nullptr;
        if (site.kind == Opcode::CallE) {
            const auto found = m_symbols->calleArgKinds.find(site.operand);
            calleKinds = found == m_symbols->calleArgKinds.end() ? nullptr : &found->second;
        }
        for (std::size_t i = 0; i < params.size(); ++i) {
            const SnippetArgument& argument = site.arguments[i];
            const SnippetWord w = decodeSnippetWord(argument.word, m_isV1);
            // A plain load passes the slot's content. Where the callee expects a reference, that
            // content must itself be a reference.
            if (params[i].mode == CallParam::In || !argument.plain || !isLocalLoad(w))
                continue;
            // For CALLE the descriptor's mode alone is not enough: the argument kind recorded for
            // this callee must be present and be 1.
            if (site.kind == Opcode::CallE
                && (!calleKinds || i >= calleKinds->size() || (*calleKinds)[i] != 1)) {
                continue;
            }
            m_referenceSlots.insert(w.operand);
        }
    }
}

// Tries three sources in falling order of certainty: the declared signature, the signature held in
// the symbols, and an estimate from the block's own code. The first two also add by-reference
// parameters to the reference slots.
void BlockCompiler::addParameterSlots(const IpoFileBlock& block,
                                      const std::vector<std::uint8_t>& ownTypes, int highestSlot)
{
    if (m_declared) {
        if (const auto found = m_declared->find(block.id); found != m_declared->end()) {
            for (std::size_t i = 0; i < found->second.size(); ++i) {
                m_localSlotTypes.push_back(static_cast<std::uint8_t>(found->second[i].type));
                if (found->second[i].mode != CallParam::In)
                    m_referenceSlots.insert(static_cast<std::uint16_t>(i));
            }
            return;
        }
    }
    // A negative paramCount marks a signature whose count is not known, which falls through to the
    // estimate.
    if (const auto found = m_functionSigs->find(block.id);
        found != m_functionSigs->end() && found->second.paramCount >= 0) {
        const FunctionSig& sig = found->second;
        for (int i = 0; i < sig.paramCount; ++i) {
            m_localSlotTypes.push_back(sig.paramTypes[static_cast<std::size_t>(i)]);
            if (sig.byReference[static_cast<std::size_t>(i)])
                m_referenceSlots.insert(static_cast<std::uint16_t>(i));
        }
        return;
    }
    // The estimate yields a count but no types, so each parameter slot gets type code 0, not
    // known. m_note holds one text, so this replaces an earlier note.
    m_note = kNeverCalledNote;
    m_localSlotTypes.assign(
        static_cast<std::size_t>(estimateParameterCount(block, ownTypes, highestSlot)), 0);
}

// Tries parameter counts upward from the least the code allows and keeps the one whose own-local
// types clash least with the hints.
int BlockCompiler::estimateParameterCount(const IpoFileBlock& block,
                                          const std::vector<std::uint8_t>& ownTypes,
                                          int highestSlot) const
{
    const int own = static_cast<int>(ownTypes.size());
    // Slots beyond the own locals must be parameters: with highest slot 5 and 3 own locals there
    // are at least 3. A reference in slot 3 raises that to 4, because reference slots are taken to
    // be parameters.
    int lowerBound = std::max(0, highestSlot + 1 - own);
    if (!m_referenceSlots.empty())
        lowerBound = std::max(lowerBound, static_cast<int>(*m_referenceSlots.rbegin()) + 1);

    const std::vector<std::pair<std::uint16_t, std::uint8_t>> hints = collectTypeHints(block);
    int best = lowerBound;
    int fewest = -1;
    for (int n = lowerBound; n <= lowerBound + kEstimateSpan; ++n) {
        int conflicts = 0;
        for (const auto& [slot, type] : hints) {
            // A slot below n would be a parameter, whose type is unknown and so cannot clash.
            if (type == 0 || slot < n)
                continue;
            const auto rel = static_cast<std::size_t>(slot - n);
            // For own types {1, 2} and a hint of type 2 on slot 1, n = 1 puts the slot on the
            // first local and clashes, while n = 0 puts it on the second and fits. An own type of
            // 0 fits any hint.
            if (rel >= ownTypes.size() || (ownTypes[rel] != 0 && ownTypes[rel] != type))
                ++conflicts;
        }
        // The strict comparison keeps the smaller count on a tie. Larger counts turn more slots
        // into parameters and so hide clashes without being better supported.
        if (fewest < 0 || conflicts < fewest) {
            fewest = conflicts;
            best = n;
        }
        if (conflicts == 0)
            break;
    }
    return best;
}

std::vector<std::pair<std::uint16_t, std::uint8_t>>
BlockCompiler::collectTypeHints(const IpoFileBlock& block) const
{
    std::vector<std::pair<std::uint16_t, std::uint8_t>> hints;
    const std::vector<std::uint32_t>& code = block.code;
    for (std::size_t i = 0; i + 1 < code.size(); ++i) {
        const SnippetWord load = decodeSnippetWord(code[i], m_isV1);
        const SnippetWord store = decodeSnippetWord(code[i + 1], m_isV1);
        // A constant stored straight into a local slot suggests that the slot has the constant's
        // type.
        if (isConstantLoad(load) && store.op == Opcode::PushR && store.sub == Scope::Local)
            hints.emplace_back(store.operand, m_symbols->constantType(load.operand));
    }
    for (const SnippetCallSite& site : scanCallSites(*m_model, code)) {
        // Only built-in calls give hints here, as their parameter types come from the catalog
        // signature and not from other analysed code.
        if (site.kind != Opcode::Call || site.sub != CallSub::System || site.operand > 0xFF)
            continue;
        const BuiltinEntry* row = findBuiltin(site.operand);
        if (!row)
            continue;
        const std::vector<CallParam> params = parseSignature(row->signature);
        if (params.size() != site.arguments.size())
            continue;
        for (std::size_t i = 0; i < params.size(); ++i) {
            const SnippetArgument& argument = site.arguments[i];
            const SnippetWord w = decodeSnippetWord(argument.word, m_isV1);
            if (argument.plain && (w.op == Opcode::Load || w.op == Opcode::PushRef)
                && w.sub == Scope::Local && params[i].type != 0) {
                hints.emplace_back(w.operand, static_cast<std::uint8_t>(params[i].type));
            }
        }
    }
    return hints;
}

// Clears params first, so a false result leaves it empty. The caller must pass the canonical
// opcode, not the file's own numbering.
bool BlockCompiler::callTargetParams(std::uint8_t kind, std::uint8_t sub, std::uint16_t operand,
                                     std::vector<CallParam>& params) const
{
    params.clear();
    if (kind == Opcode::CallE) {
        std::string text;
        if (const IpoFileConstant* constant = m_symbols->constantAt(operand);
            constant && m_model->valueType(*constant) == ValueType::String) {
            text.assign(constant->payload.begin(), constant->payload.end());
        }
        std::optional<CalleDescriptor> descriptor = readCalleDescriptor(text);
        if (!descriptor)
            return false;
        params = std::move(descriptor->params);
        // Recorded argument kinds override the descriptor's modes: 1 makes a parameter in-out and
        // 0 makes it input. Other kinds, and parameters past the recorded list, keep the
        // descriptor's mode.
        if (const auto found = m_symbols->calleArgKinds.find(operand);
            found != m_symbols->calleArgKinds.end()) {
            for (std::size_t i = 0; i < params.size() && i < found->second.size(); ++i) {
                if (found->second[i] == 1)
                    params[i].mode = CallParam::InOut;
                else if (found->second[i] == 0)
                    params[i].mode = CallParam::In;
            }
        }
        return true;
    }
    if (kind != Opcode::Call)
        return false;
    if (sub == CallSub::Local) {
        const auto found = m_functionSigs->find(operand);
        if (found == m_functionSigs->end())
            return false;
        const FunctionSig& sig = found->second;
        for (int i = 0; i < sig.paramCount; ++i) {
            const auto at = static_cast<std::size_t>(i);
            params.push_back({ sig.byReference[at] ? CallParam::InOut : CallParam::In,
                               sig.paramTypes[at], CallParam::NoHandle, false });
        }
        return true;
    }
    if (sub == CallSub::System && operand <= 0xFF) {
        const BuiltinEntry* row = findBuiltin(operand);
        if (!row)
            return false;
        params = parseSignature(row->signature);
        return true;
    }
    return false;
}

// The opcode is the low byte of a word and is mapped to the canonical numbering first, so one
// comparison serves both file formats. Counting stops at the first other word, a leading FRAME
// included.
std::size_t leadingAllocCount(const IpoFileModel& model, std::size_t blockIndex)
{
    if (blockIndex >= model.blocks.size())
        return 0;
    const IpoFileBlock& block = model.blocks[blockIndex];
    const bool isV1 = model.isV1x();
    std::size_t count = 0;
    while (count < block.code.size()
           && canonicalOpcode(static_cast<std::uint8_t>(block.code[count] & 0xFF), isV1)
               == Opcode::Alloc)
        ++count;
    return count;
}

std::size_t blockCodeStart(const IpoFileModel& model,
                           std::shared_ptr<const IpoSnippetCompiler::Symbols> symbols,
                           std::size_t blockIndex)
{
    try {
        // The frame analysis only reads the model.
        const BlockCompiler frame(const_cast<IpoFileModel&>(model), std::move(symbols), blockIndex,
                                  nullptr);
        // The statement start is an index into the frame block's code, so it is meaningless for a
        // block whose locals are allocated elsewhere.
        if (frame.frameBlockIndex() == blockIndex)
            return static_cast<std::size_t>(frame.statementStart());
    } catch (const std::exception&) {
        // Not a code block: the ALLOC count is all there is to go by.
    }
    return leadingAllocCount(model, blockIndex);
}

// The range is half open, and an end past the code is cut to its length. A block index past the
// model gives false.
bool rangeHoldsJump(const IpoFileModel& model, std::size_t blockIndex, std::size_t first,
                    std::size_t end)
{
    if (blockIndex >= model.blocks.size())
        return false;
    const IpoFileBlock& block = model.blocks[blockIndex];
    const bool isV1 = model.isV1x();
    for (std::size_t i = first; i < end && i < block.code.size(); ++i) {
        const std::uint8_t op
            = canonicalOpcode(static_cast<std::uint8_t>(block.code[i] & 0xFF), isV1);
        if (op == Opcode::Jmp || op == Opcode::JmpNz)
            return true;
    }
    return false;
}
