#pragma once

#include "inpaengine/src/base/line_counting_buf.h"
#include "inpaengine/src/ipo/ipo_program.h"
#include "inpaengine/src/tools/ipo_source_expression.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Inpa {

// One line of the reconstructed source that stands for code. The IPO editor keeps these beside
// the text, and its source patch planner reads them to know which instructions a changed line
// replaces.
struct LineMapEntry
{
    static constexpr std::uint32_t kStatement = 0;
    static constexpr std::uint32_t kBlockStart = 1;
    static constexpr std::uint32_t kBlockEnd = 2;

    // 1-based, counted from the start of the text this map came with.
    std::uint32_t line = 0;
    std::uint32_t kind = kStatement;
    // The block's number among all block headers of the file, children included: the index of
    // the same block in IpoFileModel::blocks.
    std::uint32_t block = 0;
    // Instructions [first, end) of the block; both 0 for a block start, both the instruction
    // count for a block end.
    std::uint16_t first = 0;
    std::uint16_t end = 0;
    // A statement: file offset of instruction first. A block start or end: of the block's type
    // byte.
    std::uint64_t offset = 0;

    bool operator==(const LineMapEntry&) const = default;
};
static_assert(sizeof(LineMapEntry) == 24, "line map entries are 24 bytes");

// Where the reconstructed source is being written: the counting buffer the text goes through and
// the map that grows with it.
struct LineSink
{
    LineCountingBuf& buffer;
    std::vector<LineMapEntry> map;
};

// Names of the codes as the disassembly, the pseudo-code and the reconstructed source print
// them; every code without a name has a fallback text, so none of them fails.
std::string mnemonicName(std::uint8_t kind); // "LOAD" ...; "OP_%02X" otherwise
std::string aluMnemonic(std::uint8_t sub); // "ADD" ...; "ALU_%02X" otherwise
std::string aluOperatorName(std::uint8_t sub); // "add" ...; "alu_%02x" otherwise
std::string valueTypeText(std::uint8_t valueType); // "void" ... "object"; "unknown" otherwise
// "global", "const", "local", "screen", "menu", "state"; "scope_%02x" below 0x40, else "ui_%02x".
std::string scopeName(std::uint8_t scope);

// Turns a loaded program into text: the disassembly listing, the pseudo-code view or the
// reconstructed source, chosen by the options. Reads only the program, which must outlive the
// dumper and stay unchanged while a dump runs; one dumper serves one thread at a time.
class IpoDumper
{
public:
    struct Options
    {
        // The first four shape the listing only.
        bool showBytes = false;
        bool showIndex = false;
        bool showLabels = false;
        bool showComments = false;
        bool pseudoCode = false;
        // Wins over pseudoCode.
        bool source = false;
        bool sourceTags = false;
    };

    // A loop: head..cond computes the condition, the JMPNZ at cond leaves to exit, and the JMP
    // at backJump returns to head.
    struct LoopShape
    {
        std::uint16_t head = 0;
        std::uint16_t cond = 0;
        std::uint16_t bodyStart = 0;
        std::uint16_t backJump = 0;
        std::uint16_t exit = 0;
    };
    // An if-else: the JMPNZ at cond goes to elseStart, whose previous instruction jumps to join.
    struct IfElseShape
    {
        std::uint16_t cond = 0;
        std::uint16_t elseStart = 0;
        std::uint16_t join = 0;
    };

    // Loops and ifs nested deeper than this are written flat, as conditional gotos with label
    // lines: IPO files are outside input, and every level costs a stack frame of the thread that
    // decompiles, the GUI thread's among them.
    static constexpr int kMaxNesting = 200;

    IpoDumper(const IpoProgram& program, const Options& options);

    std::string dump() const;
    // Writes the view the options choose: the source, else the pseudo-code, else the listing.
    void dumpTo(std::ostream& out) const;

    void writeListingHeader(std::ostream& out) const;
    void listFunctions(std::ostream& out) const;
    void listScreens(std::ostream& out) const;
    void listMenus(std::ostream& out) const;
    void listStateMachines(std::ostream& out) const;
    void listInstructions(std::ostream& out, const std::vector<Instruction>& code) const;

    std::string callTargetText(std::uint8_t sub, std::uint16_t operand) const;
    // "; <type> <value>" of a constant, empty for an index out of range.
    std::string constantNote(std::uint16_t index) const;

    // The pseudo-code view: every instruction of every block as a call-like form.
    void writePseudoCode(std::ostream& out) const;
    void pseudoBlock(std::ostream& out, const std::vector<Instruction>& code,
                     std::string_view indent) const;
    std::string pseudoInstruction(const Instruction& ins) const;
    // The source literal of a constant; "const[n]" for an index out of range.
    std::string constantLiteral(std::uint16_t index) const;
    // Function id to the most arguments any call site passes it.
    std::map<std::uint16_t, int> inferParameterCounts() const;
    std::string screenName(std::uint16_t id) const; // "0x%02X" when there is none
    std::string menuName(std::uint16_t id) const; // "0x%02X" when there is none
    std::string functionName(std::uint16_t id) const; // "func_%02X" when there is none
    static std::string globalName(std::uint16_t index);
    static std::string localName(std::uint16_t slot);
    static std::vector<std::string> parameterNames(int count);

    // Writes the reconstructed source and returns its line map, line numbers counted from the
    // start of this call. A failing stream passes its exception on (or leaves out bad when it
    // throws none); the text written so far stays in out.
    std::vector<LineMapEntry> reconstructSource(std::ostream& out) const;
    // One line; while the source is written it also gets its line map entry, and with
    // sourceTags a tag comment unless it is a block end.
    void emitLine(std::ostream& out, std::string_view indent, std::string_view text,
                  const IpoBlockHeader& header, std::size_t first, std::size_t end,
                  std::uint32_t kind) const;
    // Null except while reconstructSource runs.
    const LineSink* lineSink() const { return m_lineSink; }

    // The statements of one code block. parameters is null outside function bodies.
    void sourceInstructions(std::ostream& out, const FunctionBlock& block, std::string_view indent,
                            const std::vector<std::string>* parameters) const;
    std::string operandText(const Instruction& ins,
                            const std::vector<std::string>* parameters) const;
    static std::string storeTargetName(const Instruction& ins);
    std::string callName(const Instruction& ins) const;
    // The expression the pushes and ALU operations of [begin, end) leave on top, or "...".
    std::string conditionText(const std::vector<Instruction>& code, std::size_t begin,
                              std::size_t end, const std::vector<std::string>* parameters) const;
    // Where the last complete expression before end starts; begin when there is none.
    static std::size_t expressionStart(const std::vector<Instruction>& code, std::size_t begin,
                                       std::size_t end);
    static void applyOperator(std::vector<std::string>& stack, std::uint8_t sub);
    static std::string binaryText(const std::string& left, const std::string& right,
                                  const std::string& name);
    static std::string unaryText(const std::string& operand, const std::string& name);

private:
    // The pre-analysis and output of one block's statements, shared by the nested writers.
    struct StatementScan;
    struct MenuSectionWords
    {
        const char* section; // "MENUS"
        const char* kind; // "Menu"
        const char* count; // "Items"
        const char* item; // "ITEM"
        bool numbered; // items carry their index
    };

    void writeListing(std::ostream& out) const;
    void listMenuBlocks(std::ostream& out, const std::map<std::uint16_t, MenuBlock>& blocks,
                        const MenuSectionWords& words) const;
    void listBody(std::ostream& out, const std::optional<FunctionBlock>& body) const;
    // Both return the line's comment, or null.
    const char* appendOperand(std::string& line, const Instruction& ins) const;
    const char* appendImmediate(std::string& line, const Instruction& ins) const;

    void pseudoMenuBlocks(std::ostream& out, const std::map<std::uint16_t, MenuBlock>& blocks,
                          bool stateMachines) const;
    void writeSource(std::ostream& out) const;
    void sourceFunctions(std::ostream& out) const;
    void sourceScreens(std::ostream& out) const;
    void sourceMenuBlocks(std::ostream& out, const std::map<std::uint16_t, MenuBlock>& blocks,
                          bool stateMachines) const;
    std::string localText(std::uint16_t slot, const std::vector<std::string>* parameters) const;

    void emitRange(StatementScan& scan, std::size_t begin, std::size_t end,
                   const std::string& indent) const;
    void emitNested(StatementScan& scan, std::size_t begin, std::size_t end,
                    const std::string& indent) const;
    // Each writes the statement that starts at a and returns where the next one starts.
    std::size_t emitStatementAt(StatementScan& scan, std::size_t a, std::size_t end,
                                const std::string& indent) const;
    std::size_t emitLoop(StatementScan& scan, const LoopShape& loop,
                         const std::string& indent) const;
    std::size_t emitCondition(StatementScan& scan, std::size_t a, std::size_t c, std::size_t end,
                              const std::string& indent) const;
    std::size_t emitCall(StatementScan& scan, std::size_t a, std::size_t end,
                         const std::string& indent) const;
    std::size_t emitAssignment(StatementScan& scan, std::size_t a, std::size_t end,
                               const std::string& indent) const;
    std::size_t emitJump(StatementScan& scan, std::size_t a, const std::string& indent) const;
    // The "}" that stands for the jump closing a loop body or an if part.
    void writeClosing(StatementScan& scan, std::size_t jump, const std::string& indent) const;
    void emitStatement(StatementScan& scan, std::string_view indent, std::string_view text,
                       std::size_t first, std::size_t end) const;

    const IpoProgram* m_program;
    Options m_options;
    // Set only while the reconstructed source is written; it then receives the line map.
    mutable LineSink* m_lineSink = nullptr;
};

} // namespace Inpa
