#pragma once

#include "inpaengine/src/ipo/ipo_patcher.h"
#include "inpaengine/src/tools/ipo_snippet_compiler.h"
#include "inpaengine/src/tools/snippet_tree.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Compiles snippet statements for one code block of one compile. The constructor works out the
// block's frame from the code the file holds: which block allocates its locals, the type of
// every local slot, which slots hold a caller's reference and where the statements begin.
class BlockCompiler
{
public:
    using Symbols = Inpa::IpoSnippetCompiler::Symbols;
    using Declared = Inpa::IpoSnippetCompiler::Declared;

    struct NameEntry
    {
        bool isGlobal = false;
        std::uint16_t index = 0;
    };

    // declared may be null.
    BlockCompiler(IpoFileModel& model, std::shared_ptr<const Symbols> symbols,
                  std::size_t blockIndex, std::shared_ptr<const Declared> declared);

    // The frame.
    std::uint64_t frameBlockIndex() const { return m_frameBlockIndex; }
    std::uint64_t statementStart() const { return m_statementStart; }
    const std::vector<std::uint8_t>& localSlotTypes() const { return m_localSlotTypes; }
    const std::set<std::uint16_t>& referenceSlots() const { return m_referenceSlots; }
    // Empty when the frame is certain.
    const std::string& note() const { return m_note; }

    // The parameters of a call target (canonical opcode, sub-kind and operand of the call),
    // when they are known.
    bool callTargetParams(std::uint8_t kind, std::uint8_t sub, std::uint16_t operand,
                          std::vector<CallParam>& params) const;

    void loadNames(const SnippetNames& names);
    // Named variables of the name table become indexed ones; a declaration with a value becomes
    // an assignment.
    void bindNames(Inpa::SnippetStmtList& statements);
    void bindExpression(Inpa::SnippetExpr& expression) const;

    void setBasePosition(std::uint16_t position) { m_basePosition = position; }
    const std::vector<std::uint32_t>& code() const { return m_code; }
    std::vector<std::uint32_t> takeCode() { return std::move(m_code); }

    void emitStatements(const Inpa::SnippetStmtList& statements);
    // expected 0 takes any type; returns the value's type code, 0 when not known.
    std::uint8_t emitExpression(const Inpa::SnippetExpr& expression, std::uint8_t expected);
    void emitCall(const Inpa::SnippetStmt& call);
    void emitHandleArgument(const Inpa::SnippetExpr& argument, int handleKind);
    void emitOutputArgument(const Inpa::SnippetExpr& argument, std::uint8_t expected);
    std::uint16_t literalConstant(const Inpa::SnippetExpr& literal, std::uint8_t type);
    void checkVariable(const Inpa::SnippetExpr& variable) const;
    std::uint8_t variableType(const Inpa::SnippetExpr& variable) const;
    std::uint8_t operandType(const Inpa::SnippetExpr& left, const Inpa::SnippetExpr& right) const;
    std::uint8_t guessType(const Inpa::SnippetExpr& expression, bool withHexWidths) const;
    // opcode in the current numbering; stored in the file's. (Qt takes the plain word emit.)
    void emitWord(std::uint8_t opcode, std::uint8_t sub, std::uint16_t operand);

private:
    void analyzeFrame();
    std::size_t frameBlockOf(std::size_t blockIndex) const;
    // Parameter slots of a FUNCTION block; sets the note when they can only be estimated.
    void addParameterSlots(const IpoFileBlock& block, const std::vector<std::uint8_t>& ownTypes,
                           int highestSlot);
    int estimateParameterCount(const IpoFileBlock& block, const std::vector<std::uint8_t>& ownTypes,
                               int highestSlot) const;
    // Slot and value type of every hint the block's code gives.
    std::vector<std::pair<std::uint16_t, std::uint8_t>>
    collectTypeHints(const IpoFileBlock& block) const;
    void collectReferenceSlots(const IpoFileBlock& block, int& highestSlot);

    void emitStatement(const Inpa::SnippetStmt& statement);
    void emitAssignment(const Inpa::SnippetStmt& statement);
    std::uint8_t emitUnary(const Inpa::SnippetExpr& expression, std::uint8_t expected);
    std::uint8_t emitBinary(const Inpa::SnippetExpr& expression, std::uint8_t expected);
    std::uint8_t emitIntegerLiteral(const Inpa::SnippetExpr& literal, std::uint8_t expected);
    std::vector<CallParam> paramsOfFunction(std::uint16_t id, std::size_t argumentCount) const;
    // A jump emitted with target 0, for patchJump.
    std::size_t emitJump(std::uint8_t opcode, std::uint16_t target = 0);
    void patchJump(std::size_t word);
    std::uint16_t currentPosition() const;
    bool isReferenceLocal(const Inpa::SnippetExpr& variable) const;

    IpoFileModel* m_model;
    std::shared_ptr<const Symbols> m_symbols;
    IpoPatcher m_patcher;
    IpoFileBlock* m_block;
    std::size_t m_blockIndex;
    bool m_isV1;
    std::uint16_t m_basePosition = 0;
    std::vector<std::uint32_t> m_code;
    const std::vector<std::uint8_t>* m_globalTypes;
    const std::map<std::uint16_t, FunctionSig>* m_functionSigs;
    std::vector<std::uint8_t> m_localSlotTypes;
    std::set<std::uint16_t> m_referenceSlots;
    std::shared_ptr<const Declared> m_declared;
    std::uint64_t m_frameBlockIndex = 0;
    std::uint64_t m_statementStart = 0;
    std::string m_note;
    std::map<std::string, NameEntry> m_names;
};

// Fails at node with the type-mismatch message when both types are known and differ.
void checkTypes(std::uint8_t expected, std::uint8_t actual, const Inpa::SnippetExpr& node);
// The ALU sub-kind of a binary operator, 0 for none.
std::uint8_t aluCode(const std::string& op);

// The leading ALLOC words of a code block; 0 past the end of the model.
std::size_t leadingAllocCount(const IpoFileModel& model, std::size_t blockIndex);
// Where statements put at the start of a block go. The frame counts constant loads of the
// prologue as locals too and new ALLOC words go behind them, so code in front of them would run
// before the locals it may use exist: a block that is its own frame starts at its statement
// start, any other block behind its leading ALLOC words.
std::size_t blockCodeStart(const IpoFileModel& model,
                           std::shared_ptr<const Inpa::IpoSnippetCompiler::Symbols> symbols,
                           std::size_t blockIndex);
// Whether instructions [first, end) of the block hold a JMP or JMPNZ.
bool rangeHoldsJump(const IpoFileModel& model, std::size_t blockIndex, std::size_t first,
                    std::size_t end);
