/*
 * Turns parsed statements into instruction words for one code block and changes the model on the
 * way. Control runs in a fixed order: declarations are gathered from the whole tree, globals are
 * added, locals become ALLOC words at the front of the frame, and only then are names bound and
 * code emitted. Later steps depend on earlier ones, because a new global makes the cached symbols
 * stale and new ALLOC words shift the position the code is compiled for. The emitted words go back
 * to the caller, who has to insert them at the updated position.
 */
#include "inpaengine/src/tools/ipo_snippet_compiler.h"

#include "inpaengine/src/ipo/ipo_codes.h"
#include "inpaengine/src/ipo/ipo_compile_error.h"
#include "inpaengine/src/ipo/ipo_file_model.h"
#include "inpaengine/src/ipo/ipo_patcher.h"
#include "inpaengine/src/tools/snippet_block_compiler.h"

#include <string>

namespace {

// The collected pointers are borrowed: the tree keeps ownership, so they are valid only while its
// statements live.
void collectInto(Inpa::SnippetStmtList& statements, std::vector<Inpa::SnippetStmt*>& out)
{
    for (const std::unique_ptr<Inpa::SnippetStmt>& statement : statements) {
        if (statement->kind == Inpa::SnippetStmt::Declaration)
            out.push_back(statement.get());
        collectInto(statement->body, out);
        collectInto(statement->elseBody, out);
    }
}

[[noreturn]] void failAt(const Inpa::SnippetStmt& statement, const std::string& message)
{
    throw Inpa::IpoCompileError(message, statement.line, statement.column);
}

// The ALLOC sub-kind of a declared type; -1 where the file's version has none.
int allocSubOf(std::uint8_t type, bool isV1)
{
    namespace ValueType = Inpa::ValueType;
    // Versions share the number range but not its meaning: 0x52 is a real in version 1 and a byte
    // otherwise, 0x54 a long in version 1 and a real otherwise. A wrong isV1 would therefore yield
    // a valid code for another type instead of an error.
    switch (type) {
    case ValueType::Bool:
        return 0x50;
    case ValueType::Int:
        return 0x51;
    case ValueType::Byte:
        return isV1 ? -1 : 0x52;
    case ValueType::Long:
        return isV1 ? 0x54 : 0x53;
    case ValueType::Real:
        return isV1 ? 0x52 : 0x54;
    case ValueType::String:
        return isV1 ? 0x53 : 0x55;
    default:
        return -1;
    }
}

} // namespace

std::vector<Inpa::SnippetStmt*> collectDeclarations(Inpa::SnippetStmtList& statements)
{
    std::vector<Inpa::SnippetStmt*> declarations;
    collectInto(statements, declarations);
    return declarations;
}

namespace Inpa {

IpoSnippetCompiler::IpoSnippetCompiler(IpoFileModel& model)
    : m_model(&model)
    , m_declared(std::make_shared<Declared>())
{
}

std::shared_ptr<const IpoSnippetCompiler::Symbols> IpoSnippetCompiler::symbols()
{
    // Built lazily and dropped by declareGlobals. Whoever still holds the earlier pointer keeps
    // the old facts alive, so ask again after a declaration.
    if (!m_symbols)
        m_symbols = std::make_shared<const Symbols>(Symbols::build(*m_model));
    return m_symbols;
}

void IpoSnippetCompiler::compileParsed(std::vector<std::uint32_t>& code, std::size_t blockIndex,
                                       SnippetStmtList& statements, std::uint64_t& position,
                                       SnippetNames* names, LocalsInsertion* report)
{
    // Checked before anything is declared, so a bad index leaves the model untouched.
    if (blockIndex >= m_model->blocks.size()
        || m_model->blocks[blockIndex].kind() != IpoBlockKind::Code) {
        throw IpoCompileError("block #" + std::to_string(blockIndex) + " does not contain code", 0,
                              0);
    }
    // Without a table from the caller, the declared names last for this one compile only.
    SnippetNames ownNames;
    SnippetNames& table = names ? *names : ownNames;
    if (report)
        *report = LocalsInsertion();

    // One scope for the whole frame: declarations in nested bodies count from the start.
    const std::vector<SnippetStmt*> declarations = collectDeclarations(statements);
    declareGlobals(declarations, table);
    declareLocals(declarations, blockIndex, position, table, report);

    BlockCompiler compiler(*m_model, symbols(), blockIndex, m_declared);
    compiler.loadNames(table);
    compiler.bindNames(statements);
    // Must follow declareLocals, which may have moved position: compiling at 10 with two new
    // locals in front gives a base of 12.
    compiler.setBasePosition(static_cast<std::uint16_t>(position));
    compiler.emitStatements(statements);
    code = compiler.takeCode();
}

void IpoSnippetCompiler::declareGlobals(const std::vector<SnippetStmt*>& declarations,
                                        SnippetNames& names)
{
    for (const SnippetStmt* declaration : declarations) {
        if (!declaration->isGlobal)
            continue;
        // Tested against the name table, so a table kept across snippets also rejects a name that
        // an earlier snippet declared.
        if (names.globals.contains(declaration->name))
            failAt(*declaration, "global '" + declaration->name + "' already declared");
        std::uint16_t index = 0;
        try {
            index = IpoPatcher(*m_model).addGlobal(declaration->declaredType);
        } catch (const IpoPatchError& e) {
            // The patch error knows no source position; rethrowing it here ties it to the
            // declaration.
            failAt(*declaration, e.what());
        }
        names.globals[declaration->name] = index;
        // The global types changed: the next use rebuilds the symbols.
        m_symbols.reset();
    }
}

void IpoSnippetCompiler::declareLocals(const std::vector<SnippetStmt*>& declarations,
                                       std::size_t blockIndex, std::uint64_t& position,
                                       SnippetNames& names, LocalsInsertion* report)
{
    // The ALLOC words go in as one group, so errors that concern the whole group are reported at
    // the first local.
    const SnippetStmt* firstLocal = nullptr;
    for (const SnippetStmt* declaration : declarations) {
        if (!declaration->isGlobal) {
            firstLocal = declaration;
            break;
        }
    }
    if (!firstLocal)
        return;

    // Describes the frame as it is before the ALLOC words go in. The frame may belong to a block
    // other than blockIndex, which is why names and insertion use frameBlockIndex().
    const BlockCompiler frame(*m_model, symbols(), blockIndex, m_declared);
    if (!frame.note().empty())
        failAt(*firstLocal, "cannot declare locals here: " + frame.note());
    std::map<std::string, std::uint16_t>& locals = names.locals[frame.frameBlockIndex()];
    const bool v1 = m_model->isV1x();
    const std::size_t firstSlot = frame.localSlotTypes().size();
    std::vector<std::uint32_t> allocs;
    for (const SnippetStmt* declaration : declarations) {
        if (declaration->isGlobal)
            continue;
        if (locals.contains(declaration->name))
            failAt(*declaration, "'" + declaration->name + "' already declared");
        const int sub = allocSubOf(declaration->declaredType, v1);
        if (sub < 0)
            failAt(*declaration, "type not available in this IPO version");
        // New locals follow the existing slots: with 3 slots present, two declarations get 3 and
        // 4.
        const std::size_t slot = firstSlot + allocs.size();
        if (slot > 0xFFFF)
            failAt(*declaration, "too many local variables");
        locals[declaration->name] = static_cast<std::uint16_t>(slot);
        // The opcode fills the low byte and the type code the next one, so an int adds 0x5100.
        allocs.push_back(Opcode::Alloc | (std::uint32_t(sub) << 8));
    }

    const std::uint64_t start = frame.statementStart();
    try {
        // KeepOld lets a jump aimed at the first statement go on reaching that statement instead
        // of running the new ALLOC words.
        IpoPatcher(*m_model).insertInstructions(static_cast<std::size_t>(frame.frameBlockIndex()),
                                                static_cast<std::size_t>(start), allocs,
                                                InsertJumpMode::KeepOld);
    } catch (const IpoPatchError& e) {
        failAt(*firstLocal, e.what());
    }
    // Only an insertion into this same block, at or before position, shifts it. With start 4 and
    // two words, position 10 becomes 12 and 4 becomes 6, while 2 stays.
    if (frame.frameBlockIndex() == blockIndex && position >= start)
        position += allocs.size();
    if (report)
        *report = { frame.frameBlockIndex(), start, allocs.size() };
}

} // namespace Inpa
