#pragma once

#include "inpaengine/src/ipo_program.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Inpa {

struct LineSink;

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

    IpoDumper(const IpoProgram& program, const Options& options);

    std::string dump() const;
    // Writes the view the options choose. The pseudo-code and source views have no writer
    // yet: asking for either throws std::logic_error rather than list something else.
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

private:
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

    const IpoProgram* m_program;
    Options m_options;
    // Set only while the reconstructed source is written; it then receives the line map.
    mutable LineSink* m_lineSink = nullptr;
};

} // namespace Inpa
