#pragma once

#include "inpaengine/src/snippet_call_targets.h"
#include "inpaengine/src/snippet_names.h"
#include "inpaengine/src/snippet_tree.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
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
