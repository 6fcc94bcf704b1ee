/*
 * Gathers what the existing code reveals about functions and constants, and answers lookups by
 * name or index. The build walks the code blocks once and merges each call site into call counts,
 * argument kinds and parameter lists, which later lookups use without scanning the code again.
 * Those facts are a snapshot, whereas names and constants are read from the model at the time of
 * the call, so the model must outlive the symbols.
 */
#include "inpaengine/src/base/c_locale.h"
#include "inpaengine/src/ipo/ipo_codes.h"
#include "inpaengine/src/ipo/ipo_file_model.h"
#include "inpaengine/src/tools/ipo_snippet_compiler.h"

#include <string>

namespace Inpa {

namespace {

// Version 1 codes 1 to 6 are translated to the common value types. Any other code becomes 0 rather
// than being dropped, so that entries keep the index of their global.
std::uint8_t globalTypeCode(std::uint8_t stored, bool isV1)
{
    if (!isV1)
        return stored;
    return stored >= 1 && stored <= 6 ? static_cast<std::uint8_t>(Version1::valueType(stored))
                                      : std::uint8_t(0);
}

} // namespace

IpoSnippetCompiler::Symbols IpoSnippetCompiler::Symbols::build(const IpoFileModel& model)
{
    Symbols symbols;
    symbols.model = &model;
    symbols.isV1 = model.isV1x();
    symbols.constantsBlock = model.constantsBlockIndex();
    if (const int globals = model.globalsBlockIndex(); globals >= 0) {
        for (const std::uint8_t stored : model.blocks[static_cast<std::size_t>(globals)].globals)
            symbols.globalTypes.push_back(globalTypeCode(stored, symbols.isV1));
    }
    for (const IpoFileBlock& block : model.blocks) {
        if (block.kind() != IpoBlockKind::Code)
            continue;
        // Gathered anew for each block, because a local slot number has a meaning only within its
        // own block.
        const std::set<std::uint16_t> referenceSlots = referenceSlotsIn(block.code, symbols.isV1);
        for (const SnippetCallSite& site : scanCallSites(model, block.code))
            symbols.recordCallSite(site, referenceSlots);
    }
    return symbols;
}

// Call sites are folded in one at a time and may disagree. A CALLE is recorded under its
// descriptor constant and a local CALL under its function id; other calls are ignored.
void IpoSnippetCompiler::Symbols::recordCallSite(const SnippetCallSite& site,
                                                 const std::set<std::uint16_t>& referenceSlots)
{
    const std::size_t count = site.arguments.size();
    if (site.kind == Opcode::CallE) {
        ++calleCallCounts[site.operand];
        std::vector<int>& kinds = calleArgKinds[site.operand];
        // Sites may pass different numbers of arguments; the list grows to the longest, and new
        // positions start as not known.
        if (kinds.size() < count)
            kinds.resize(count, -1);
        for (std::size_t i = 0; i < count; ++i) {
            const SnippetArgument& argument = site.arguments[i];
            // One reference settles the kind for good, whatever the order: sites passing a value,
            // a reference and a value leave 0, then 1, then 1.
            if (argument.plain && argument.isReference) {
                kinds[i] = 1;
                continue;
            }
            if (kinds[i] != -1)
                continue;
            const SnippetWord w = decodeSnippetWord(argument.word, isV1);
            // Passing on a reference the block was given says nothing about the parameter.
            const bool passesReference = argument.plain && w.op == Opcode::Load
                && w.sub == Scope::Local && referenceSlots.contains(w.operand);
            if (!passesReference)
                kinds[i] = 0;
        }
        return;
    }
    if (site.kind != Opcode::Call || site.sub != CallSub::Local)
        return;
    // Creates the entry even for a call without arguments, so the function is still known to be
    // called.
    FunctionSig& sig = functionSigs[site.operand];
    // The longest argument list seen sets the parameter count; growing keeps what earlier sites
    // recorded.
    if (static_cast<int>(count) > sig.paramCount) {
        sig.paramCount = static_cast<int>(count);
        sig.paramTypes.resize(count, 0);
        sig.byReference.resize(count, false);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const SnippetArgument& argument = site.arguments[i];
        // The first nonzero type stays. 0 stands for unknown and can still be filled in by a later
        // site.
        if (sig.paramTypes[i] == 0)
            sig.paramTypes[i] = argument.constantType;
        if (argument.isReference)
            sig.byReference[i] = true;
    }
}

int IpoSnippetCompiler::Symbols::findFunctionIdByName(std::uint8_t blockType,
                                                      std::string_view name) const
{
    for (const IpoFileBlock& block : model->blocks) {
        if (block.type == blockType && equalsIgnoringCase(block.name, name))
            return block.id;
    }
    return -1;
}

const std::vector<IpoFileConstant>* IpoSnippetCompiler::Symbols::constants() const
{
    // A compiler kept across edits may see blocks inserted or removed since it scanned the
    // file; the CONSTANTS block is then looked up again rather than read at a stale index.
    int index = constantsBlock;
    if (index < 0)
        return nullptr;
    if (static_cast<std::size_t>(index) >= model->blocks.size()
        || model->blocks[static_cast<std::size_t>(index)].type != BlockType::Constants) {
        // The new index is kept only for this call; the stored one stays as the scan left it.
        index = model->constantsBlockIndex();
        if (index < 0)
            return nullptr;
    }
    // Points into the model, so it must not be held across an edit that changes blocks or
    // constants.
    return &model->blocks[static_cast<std::size_t>(index)].constants;
}

int IpoSnippetCompiler::Symbols::findCalleByName(std::string_view name) const
{
    const std::vector<IpoFileConstant>* all = constants();
    if (!all)
        return -1;
    int best = -1;
    int bestCalls = -1;
    // Call counts are keyed by 16-bit indices, so constants above 0xFFFF are not considered.
    for (std::size_t i = 0; i < all->size() && i <= 0xFFFF; ++i) {
        const IpoFileConstant& constant = (*all)[i];
        if (model->valueType(constant) != ValueType::String)
            continue;
        const std::string text(constant.payload.begin(), constant.payload.end());
        const std::optional<CalleDescriptor> descriptor = readCalleDescriptor(text);
        if (!descriptor || !equalsIgnoringCase(descriptor->functionName, name))
            continue;
        const auto counted = calleCallCounts.find(static_cast<std::uint16_t>(i));
        const int calls = counted == calleCallCounts.end() ? 0 : counted->second;
        // Starting from -1 lets a descriptor that is never called win when there is no other. For
        // counts 0, 4 and 4 the second is chosen, as an equal count doesn't replace it.
        if (calls > bestCalls) {
            best = static_cast<int>(i);
            bestCalls = calls;
        }
    }
    return best;
}

const IpoFileConstant* IpoSnippetCompiler::Symbols::constantAt(std::size_t index) const
{
    const std::vector<IpoFileConstant>* all = constants();
    return all && index < all->size() ? &(*all)[index] : nullptr;
}

std::uint8_t IpoSnippetCompiler::Symbols::constantType(std::size_t index) const
{
    const IpoFileConstant* constant = constantAt(index);
    // An index without a constant gives 0, the same code that stands for an unknown type
    // elsewhere.
    return constant ? model->valueType(*constant) : std::uint8_t(0);
}

} // namespace Inpa
