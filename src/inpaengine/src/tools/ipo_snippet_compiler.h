#pragma once

#include "inpaengine/src/ipo/ipo_patcher.h"
#include "inpaengine/src/tools/snippet_call_targets.h"
#include "inpaengine/src/tools/snippet_names.h"
#include "inpaengine/src/tools/snippet_tree.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class IpoFileModel;
struct IpoFileConstant;

namespace Inpa {

// Compiles parsed snippets into IPO words for the code blocks of one model, which it does not
// own. Runs on the caller's thread; a compiler and its model belong to one thread at a time.
class IpoSnippetCompiler
{
public:
    // Facts about the whole file, gathered once from every call site of every code block. Built
    // on first use and read-only afterwards; rebuilt only after a snippet adds a global.
    struct Symbols
    {
        const IpoFileModel* model = nullptr;
        bool isV1 = false;
        int constantsBlock = -1;
        // One per entry of the GLOBALS block, as value-type codes.
        std::vector<std::uint8_t> globalTypes;
        std::map<std::uint16_t, FunctionSig> functionSigs;
        // By descriptor constant index.
        std::map<std::uint16_t, int> calleCallCounts;
        // Per argument position: -1 not known, 0 input, 1 reference.
        std::map<std::uint16_t, std::vector<int>> calleArgKinds;

        static Symbols build(const IpoFileModel& model);
        // Merges one call site of a block whose reference slots are given.
        void recordCallSite(const SnippetCallSite& site,
                            const std::set<std::uint16_t>& referenceSlots);

        // The id of the first block of the type whose stored name matches in any letter case,
        // byte by byte, else -1.
        int findFunctionIdByName(std::uint8_t blockType, std::string_view name) const;
        // The constant index of the readable CALLE descriptor of that function that the file
        // calls most (the first on a tie), else -1.
        int findCalleByName(std::string_view name) const;
        // The entries of the CONSTANTS block, null without one.
        const std::vector<IpoFileConstant>* constants() const;
        // Null when index names no constant of the CONSTANTS block.
        const IpoFileConstant* constantAt(std::size_t index) const;
        std::uint8_t constantType(std::size_t index) const;
    };

    // The parameter lists of the FUNCTION blocks the current snippet declares, by id.
    using Declared = std::map<std::uint16_t, std::vector<CallParam>>;

    explicit IpoSnippetCompiler(IpoFileModel& model);

    IpoFileModel& model() const { return *m_model; }
    std::shared_ptr<const Symbols> symbols();
    Declared& declared() { return *m_declared; }
    const std::shared_ptr<Declared>& declaredPointer() const { return m_declared; }

    // Compiles statements for the code block blockIndex as if they stood at position, which
    // moves forward by the ALLOC words put in front of it. Adds constants, globals and ALLOC
    // words to the model on the way but inserts no code: the words come back in code. names
    // and report may be null. The statements are bound in place. Throws IpoCompileError.
    void compileParsed(std::vector<std::uint32_t>& code, std::size_t blockIndex,
                       SnippetStmtList& statements, std::uint64_t& position, SnippetNames* names,
                       LocalsInsertion* report);

    // Compiles statements for the end of the block and appends them there; jumps to the end
    // keep reaching the end.
    void appendParsed(std::size_t blockIndex, SnippetStmtList& statements, SnippetNames* names);
    // The words of statements compiled as if they stood at position; inserts no code.
    std::vector<std::uint32_t> compileStatements(std::size_t blockIndex, const std::string& source,
                                                 std::uint64_t position);
    // The words of one expression compiled as a bool condition; inserts nothing.
    std::vector<std::uint32_t> compileCondition(std::size_t blockIndex, const std::string& source,
                                                std::uint64_t position, SnippetNames* names);

    // The edits of a model with compiled code. Every one but removeBlockItem is a transaction:
    // when anything throws, the model is put back as it was and the exception passes on
    // unchanged; the name table keeps what a failed compile recorded. names may be null.
    // Sources are UTF-8.

    // New globals, functions, SCREENs and MENUs, and new LINEs or ITEMs of existing ones.
    static void compileTopLevel(IpoFileModel& model, const std::string& source,
                                SnippetNames* names);
    // In front of instruction position. atPosition decides what the block's jumps aimed exactly
    // at position reach: code anchored after a statement that holds no jump passes KeepOld, so
    // that the jump closing an if body still skips it when the condition is false.
    static LocalsInsertion
    insertStatements(IpoFileModel& model, std::size_t blockIndex, std::size_t position,
                     const std::string& source, SnippetNames* names,
                     InsertJumpMode atPosition = InsertJumpMode::ForwardToNew);
    // The plain statements at first to end - 1 (an empty source deletes them). Jumps to first
    // reach the new code, jumps to end the instruction behind it.
    static LocalsInsertion replaceStatements(IpoFileModel& model, std::size_t blockIndex,
                                             std::size_t first, std::size_t end,
                                             const std::string& source, SnippetNames* names);
    // The code of a condition, without its MOVE and JMPNZ.
    static void replaceCondition(IpoFileModel& model, std::size_t blockIndex, std::size_t first,
                                 std::size_t end, const std::string& source, SnippetNames* names);
    // A LINE into a SCREEN or an ITEM into a MENU, as the position-th child, or last when
    // position is beyond the children; key is the ITEM key and unused for a LINE. Empties the
    // table's local names: block indices move.
    static void addBlockItem(IpoFileModel& model, std::size_t parentIndex, std::size_t position,
                             const std::string& label, const std::string& secondText, int key,
                             const std::string& source, SnippetNames* names);
    static void removeBlockItem(IpoFileModel& model, std::size_t blockIndex);

private:
    void declareGlobals(const std::vector<SnippetStmt*>& declarations, SnippetNames& names);
    void declareLocals(const std::vector<SnippetStmt*>& declarations, std::size_t blockIndex,
                       std::uint64_t& position, SnippetNames& names, LocalsInsertion* report);

    IpoFileModel* m_model;
    std::shared_ptr<const Symbols> m_symbols;
    std::shared_ptr<Declared> m_declared;
};

} // namespace Inpa

// Every declaration of the statement tree: each statement, then its body, then its else body.
std::vector<Inpa::SnippetStmt*> collectDeclarations(Inpa::SnippetStmtList& statements);

// The text in Windows-1252 for a block name or label. Throws Inpa::IpoCompileError at line and
// column when a character has no Windows-1252 byte, or when the bytes are more than INPA reads
// or hold a line feed.
std::string toInpaText(const std::string& text, int line, int column);
// A block with empty code and payloads and marker 0; the texts pass through toInpaText.
IpoFileBlock makeBlock(std::uint8_t type, const std::string& name, std::uint16_t id,
                       std::uint16_t flags, const std::string& arg1, const std::string& arg2,
                       int line, int column);
