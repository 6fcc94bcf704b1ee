/*
 * Applies source text to the blocks of a model: the text is tokenized, parsed, compiled for a
 * given instruction position, and the resulting words are inserted or swapped in through
 * IpoPatcher. Compiling can itself put ALLOC words into the block, so an edit must go on with the
 * position the compile hands back, not with the one it started from. Jumps hold instruction
 * indices within their block, so much of the work lies in deciding what a jump aimed at the edge
 * of an edit should reach afterwards. Most of the static edits run inside asModelTransaction,
 * which lets them throw halfway through.
 */
#include "inpaengine/src/ipo/ipo_codes.h"
#include "inpaengine/src/ipo/ipo_compile_error.h"
#include "inpaengine/src/ipo/ipo_model_transaction.h"
#include "inpaengine/src/ipo/ipo_patcher.h"
#include "inpaengine/src/tools/ipo_snippet_compiler.h"
#include "inpaengine/src/tools/snippet_block_compiler.h"
#include "inpaengine/src/tools/snippet_lexer.h"
#include "inpaengine/src/tools/snippet_parser.h"

#include <QString>

#include <string>

using namespace Inpa;

namespace {

SnippetStmtList parseStatements(const std::string& source)
{
    SnippetLexer lexer(source);
    SnippetParser parser(lexer.tokenize());
    return parser.parseStatementsToEnd();
}

// The opcode is the low byte, and its numbering depends on the version, so it is mapped to the
// canonical code before the comparison.
bool isJumpWord(std::uint32_t word, bool isV1x)
{
    const std::uint8_t op = canonicalOpcode(static_cast<std::uint8_t>(word & 0xFF), isV1x);
    return op == Opcode::Jmp || op == Opcode::JmpNz;
}

// The upper 16 bits hold the target as an index into the block's code: 0x000C in the upper half
// means instruction 12.
std::size_t jumpTarget(std::uint32_t word)
{
    return word >> 16;
}

// The low half, with the opcode, stays as it is. The target must fit in 16 bits, as higher bits
// would be shifted out.
void setJumpTarget(std::uint32_t& word, std::size_t target)
{
    word = (word & 0xFFFF) | (static_cast<std::uint32_t>(target) << 16);
}

// The reference points into model.blocks and must not be used after a block is inserted or erased.
IpoFileBlock& blockAt(IpoFileModel& model, std::size_t blockIndex)
{
    if (blockIndex >= model.blocks.size())
        throw IpoPatchError("block index out of range");
    return model.blocks[blockIndex];
}

// The instruction range of a statement or condition to replace: a non-empty range of the block
// without jumps of its own.
void checkReplacedRange(IpoFileModel& model, std::size_t blockIndex, std::size_t first,
                        std::size_t end, const char* jumpRefusal)
{
    const IpoFileBlock& block = blockAt(model, blockIndex);
    if (first >= end || end > block.code.size())
        throw IpoPatchError("instruction range out of range");
    // Only the old words are scanned. replaceRange relies on the result when it works out where
    // the remaining jumps have moved.
    for (std::size_t i = first; i < end; ++i) {
        if (isJumpWord(block.code[i], model.isV1x()))
            throw IpoPatchError(jumpRefusal);
    }
}

// Replaces the words position to end - 1 with code. Jumps to position reach the new code and
// jumps to end the instruction behind it, as they did before: the end of an if body or of an
// else part is where the jump around it lands, so that jump must not enter the new code.
// With empty code both land on position.
void replaceRange(IpoFileModel& model, std::size_t blockIndex, std::size_t position,
                  std::size_t end, const std::vector<std::uint32_t>& code)
{
    IpoPatcher patcher(model);
    std::vector<std::size_t> toEnd;
    {
        // Collected before the removal: once the range is gone, a jump to its end and a jump to
        // its start have the same target and can't be told apart.
        const std::vector<std::uint32_t>& words = patcher.codeBlock(blockIndex).code;
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (isJumpWord(words[i], model.isV1x()) && jumpTarget(words[i]) == end)
                toEnd.push_back(i);
        }
    }
    patcher.removeInstructions(blockIndex, position, end - position);
    // ToNew is right for jumps to position but also catches those that were aimed at end; the loop
    // below sets the latter right.
    patcher.insertInstructions(blockIndex, position, code, InsertJumpMode::ToNew);
    std::vector<std::uint32_t>& words = model.blocks[blockIndex].code;
    const std::size_t behind = position + code.size();
    // Replacing words 5 to 7 (end 8) with five new ones moves a jump from 10 to 10 - 3 + 5 = 12,
    // and its target 8 becomes 5 + 5 = 10.
    for (const std::size_t old : toEnd) {
        // No jump is inside the replaced range, so each one is in front of it or behind it.
        const std::size_t now = old < position ? old : old - (end - position) + code.size();
        setJumpTarget(words[now], behind);
    }
}

// The result of one compile, halfway through an edit: the ALLOC words are already in the model,
// while the words in code still have to be inserted by the caller.
struct CompiledStatements
{
    std::vector<std::uint32_t> code;
    // Where the code goes: behind the ALLOC words the compile put in front of it.
    std::size_t position = 0;
    // Keeps its default value when the snippet declares no local variable.
    LocalsInsertion report;
};

// Each call uses a new compiler, so its symbols are gathered from the model as it is now. Parsing
// comes before compiling, so a syntax error is thrown before this function changes the model.
CompiledStatements compileAt(IpoFileModel& model, std::size_t blockIndex, std::size_t position,
                             const std::string& source, SnippetNames* names)
{
    IpoSnippetCompiler compiler(model);
    SnippetStmtList statements = parseStatements(source);
    CompiledStatements compiled;
    std::uint64_t at = position;
    compiler.compileParsed(compiled.code, blockIndex, statements, at, names, &compiled.report);
    compiled.position = static_cast<std::size_t>(at);
    return compiled;
}

// The test for empty code comes first because back() must not be called on an empty vector.
bool isFinalRet(const IpoFileModel& model, const IpoFileBlock& block, std::size_t position)
{
    return !block.code.empty() && position == block.code.size() - 1
        && canonicalOpcode(static_cast<std::uint8_t>(block.code.back() & 0xFF), model.isV1x())
        == Opcode::Ret;
}

} // namespace

std::string toInpaText(const std::string& text, int line, int column)
{
    std::string bytes;
    if (!toCp1252(QString::fromStdString(text), bytes))
        throw IpoCompileError("text contains characters that do not exist in CP1252", line, column);
    // The limit counts converted bytes, not those of the UTF-8 input: an umlaut takes two bytes
    // there and one here.
    if (bytes.size() > kIpoLabelLimit || bytes.find('\n') != std::string::npos) {
        throw IpoCompileError("name / label too long for INPA (max "
                                  + std::to_string(kIpoLabelLimit) + ")",
                              line, column);
    }
    return bytes;
}

// Errors in any of the three texts are reported at the same line and column. Since the block is a
// separate value, a failing text leaves the model unchanged.
IpoFileBlock makeBlock(std::uint8_t type, const std::string& name, std::uint16_t id,
                       std::uint16_t flags, const std::string& arg1, const std::string& arg2,
                       int line, int column)
{
    IpoFileBlock block;
    block.type = type;
    block.name = toInpaText(name, line, column);
    block.id = id;
    block.flags = flags;
    block.arg1 = toInpaText(arg1, line, column);
    block.arg2 = toInpaText(arg2, line, column);
    return block;
}

namespace Inpa {

void IpoSnippetCompiler::appendParsed(std::size_t blockIndex, SnippetStmtList& statements,
                                      SnippetNames* names)
{
    // A bad index must not be read here; it yields 0, and compileParsed then throws for it.
    std::uint64_t position
        = blockIndex < m_model->blocks.size() ? m_model->blocks[blockIndex].code.size() : 0;
    std::vector<std::uint32_t> code;
    compileParsed(code, blockIndex, statements, position, names, nullptr);
    // Uses the position after compiling: for a block of 6 words that gains one ALLOC word, it is
    // 7, which is the end again.
    IpoPatcher(*m_model).insertInstructions(blockIndex, static_cast<std::size_t>(position), code,
                                            InsertJumpMode::KeepOld);
}

std::vector<std::uint32_t> IpoSnippetCompiler::compileStatements(std::size_t blockIndex,
                                                                 const std::string& source,
                                                                 std::uint64_t position)
{
    SnippetStmtList statements = parseStatements(source);
    std::vector<std::uint32_t> code;
    // Declarations in the source still add globals and ALLOC words to the model. As position is a
    // copy, the caller doesn't learn of the shift.
    compileParsed(code, blockIndex, statements, position, nullptr, nullptr);
    return code;
}

std::vector<std::uint32_t> IpoSnippetCompiler::compileCondition(std::size_t blockIndex,
                                                                const std::string& source,
                                                                std::uint64_t position,
                                                                SnippetNames* names)
{
    // Repeats the check of compileParsed, since a condition doesn't pass through that method.
    if (blockIndex >= m_model->blocks.size()
        || m_model->blocks[blockIndex].kind() != IpoBlockKind::Code) {
        throw IpoCompileError("block #" + std::to_string(blockIndex) + " does not contain code", 0,
                              0);
    }
    SnippetLexer lexer(source);
    SnippetParser parser(lexer.tokenize());
    std::unique_ptr<SnippetExpr> expression = parser.parseExpressionOnly();

    BlockCompiler compiler(*m_model, symbols(), blockIndex, m_declared);
    if (names)
        compiler.loadNames(*names);
    // Names have to be loaded before binding, and the expression has to be bound before it is
    // emitted.
    compiler.bindExpression(*expression);
    compiler.setBasePosition(static_cast<std::uint16_t>(position));
    compiler.emitExpression(*expression, ValueType::Bool);
    return compiler.takeCode();
}

LocalsInsertion IpoSnippetCompiler::insertStatements(IpoFileModel& model, std::size_t blockIndex,
                                                     std::size_t position,
                                                     const std::string& source, SnippetNames* names,
                                                     InsertJumpMode atPosition)
{
    return asModelTransaction(model, [&] {
        // A position equal to the code size is allowed and means appending.
        if (position > blockAt(model, blockIndex).code.size())
            throw IpoPatchError("insert position out of range");
        const CompiledStatements compiled = compileAt(model, blockIndex, position, source, names);
        const std::vector<std::uint32_t>& code = compiled.code;
        const std::size_t moved = compiled.position;

        // Has to be asked between the compile and the insertion: before, the ALLOC words have not
        // yet moved the RET, and afterwards new code stands at this index.
        const bool atEnd = isFinalRet(model, model.blocks[blockIndex], moved);
        IpoPatcher(model).insertInstructions(blockIndex, moved, code, atPosition);
        if (atEnd && !code.empty()) {
            // A jump that left the block runs the new code first, then the final RET.
            std::vector<std::uint32_t>& words = model.blocks[blockIndex].code;
            // With the RET at 7 in a block of 8 words, inserting three words makes the size 11. A
            // jump to 11 is set to 7, so it runs 7 to 9 and then the RET at 10. The scan stops at
            // moved to leave the jumps of the new code alone.
            for (std::size_t i = 0; i < moved; ++i) {
                if (isJumpWord(words[i], model.isV1x()) && jumpTarget(words[i]) == words.size())
                    setJumpTarget(words[i], moved);
            }
        }
        return compiled.report;
    });
}

LocalsInsertion IpoSnippetCompiler::replaceStatements(IpoFileModel& model, std::size_t blockIndex,
                                                      std::size_t first, std::size_t end,
                                                      const std::string& source,
                                                      SnippetNames* names)
{
    return asModelTransaction(model, [&] {
        checkReplacedRange(model, blockIndex, first, end,
                           "only plain statements can be replaced (this one contains a jump: "
                           "if/while/goto)");
        const CompiledStatements compiled = compileAt(model, blockIndex, first, source, names);
        // ALLOC words put in front of the statement move the whole range.
        const std::size_t position = compiled.position;
        // Both ends shift by the same amount: for first 5 and end 8, two ALLOC words give the
        // range 7 to 10.
        replaceRange(model, blockIndex, position, end + (position - first), compiled.code);
        return compiled.report;
    });
}

void IpoSnippetCompiler::replaceCondition(IpoFileModel& model, std::size_t blockIndex,
                                          std::size_t first, std::size_t end,
                                          const std::string& source, SnippetNames* names)
{
    asModelTransaction(model, [&] {
        checkReplacedRange(model, blockIndex, first, end, "a condition contains no jumps");
        IpoSnippetCompiler compiler(model);
        // An expression declares no locals, so no ALLOC words appear and first and end stay valid
        // after the compile.
        const std::vector<std::uint32_t> code
            = compiler.compileCondition(blockIndex, source, first, names);
        replaceRange(model, blockIndex, first, end, code);
    });
}

void IpoSnippetCompiler::addBlockItem(IpoFileModel& model, std::size_t parentIndex,
                                      std::size_t position, const std::string& label,
                                      const std::string& secondText, int key,
                                      const std::string& source, SnippetNames* names)
{
    asModelTransaction(model, [&] {
        const std::uint8_t parentType = blockAt(model, parentIndex).type;
        const bool isScreen = parentType == BlockType::Screen;
        if (!isScreen && parentType != BlockType::Menu)
            throw IpoPatchError("LINE / ITEM blocks go into a SCREEN or MENU");
        const std::size_t groupEnd = model.blockGroupEnd(parentIndex);
        std::size_t start = parentIndex + 1;
        IpoFileBlock item;
        if (isScreen) {
            // The children of a SCREEN begin behind its SCREENFUNC, so a LINE must not be placed
            // in front of that block.
            if (start >= model.blocks.size() || model.blocks[start].type != BlockType::ScreenFunc)
                throw IpoPatchError("SCREEN without its SCREENFUNC block");
            ++start;
            item = makeBlock(BlockType::Line, {}, 0, 0, label, secondText, 1, 1);
        } else {
            if (key < 1 || key > 20)
                throw IpoPatchError("ITEM key must be 1-20");
            // An ITEM keeps its key in flags, and a key may occur only once in each MENU.
            for (std::size_t i = start; i < groupEnd; ++i) {
                if (model.blocks[i].type == BlockType::MenuItem && model.blocks[i].flags == key)
                    throw IpoPatchError("the MENU already has ITEM " + std::to_string(key));
            }
            item = makeBlock(BlockType::MenuItem, {}, 0, static_cast<std::uint16_t>(key), label, {},
                             1, 1);
        }
        // With start 5 and groupEnd 8, position 1 gives 6, and 3 or more gives 8. Comparing before
        // adding keeps a very large position from wrapping around.
        const std::size_t at = position < groupEnd - start ? start + position : groupEnd;
        model.insertBlock(at, std::move(item));
        if (names)
            names->locals.clear();

        IpoSnippetCompiler compiler(model);
        // The new block is already in the model when the source is parsed, so a syntax error here
        // depends on the transaction to take it out again.
        SnippetStmtList statements = parseStatements(source);
        compiler.appendParsed(at, statements, names);
    });
}

// Both checks come before the single change, so a refusal leaves nothing to undo. Later blocks
// move down by one, which makes block indices held by the caller stale, including the keys of
// local names in a table.
void IpoSnippetCompiler::removeBlockItem(IpoFileModel& model, std::size_t blockIndex)
{
    const IpoFileBlock& block = blockAt(model, blockIndex);
    if (block.type != BlockType::Line && block.type != BlockType::MenuItem)
        throw IpoPatchError("only LINE and ITEM blocks can be removed");
    model.blocks.erase(model.blocks.begin() + static_cast<std::ptrdiff_t>(blockIndex));
}

} // namespace Inpa
