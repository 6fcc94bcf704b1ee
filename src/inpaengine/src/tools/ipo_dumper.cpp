/*
 * Writes a loaded program as a disassembly listing and supplies the code names, call targets and
 * constant notes its lines use. dumpTo chooses between the listing and the two other views. The
 * listing puts a header with counts first, then functions, screens, menus and state machines, and
 * their code goes through listInstructions, one line per instruction. There appendOperand extends
 * the line itself and returns the trailing comment separately, so the caller can leave it out. The
 * program is only read, through a pointer the dumper does not own.
 */
#include "inpaengine/src/tools/ipo_dumper.h"

#include "inpaengine/src/base/c_locale.h"
#include "inpaengine/src/ipo/builtin_catalog.h"
#include "inpaengine/src/tools/ipo_dumper_support.h"

#include <algorithm>
#include <locale>
#include <ostream>
#include <sstream>

namespace Inpa {

using dumper::appendDecimal;
using dumper::appendHex;
using dumper::decimal;

namespace {

constexpr std::size_t kMnemonicWidth = 13;
// A string constant's note shows at most this many bytes of its text.
constexpr std::size_t kNoteTextBytes = 40;
constexpr char kHeavyRule[] = "; ========================================\n";
constexpr char kLightRule[] = "; ----------------------------------------\n";

// Changes only a to z, so the result does not depend on the C locale as toupper would.
std::string upperCase(const char* word)
{
    std::string text(word);
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// For these kinds sub is a scope and operand an index in it, so appendOperand prints them all in
// one form, such as local[2].
bool isScopeOperand(std::uint8_t kind)
{
    return kind == Opcode::Load || kind == Opcode::PushRef || kind == Opcode::LoadInOutRef
        || kind == Opcode::PushR || kind == Opcode::PushRefStore;
}

// The first bytes of a constant's text, quoted and escaped. The cut never splits a UTF-8
// sequence, so the listing stays valid text however the constant is spelt.
void appendQuotedPrefix(std::string& note, const std::string& text)
{
    std::size_t cut = std::min(text.size(), kNoteTextBytes);
    // text[cut] is the first byte left out. While it is a continuation byte the cut moves back to
    // the lead byte, dropping the whole character: a two-byte character at offsets 39 and 40 moves
    // the cut from 40 to 39.
    while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    note += '"';
    // The limit counts bytes before escaping, so the quoted text in the listing can be longer than
    // 40 characters.
    dumper::appendEscaped(note, std::string_view(text).substr(0, cut), false);
    if (cut < text.size())
        note += "...";
    note += '"';
}

} // namespace

std::string mnemonicName(std::uint8_t kind)
{
    if (const char* word = opcodeWord(kind))
        return upperCase(word);
    return cFormat("OP_%02X", kind);
}

std::string aluMnemonic(std::uint8_t sub)
{
    if (const char* word = aluOpWord(sub))
        return upperCase(word);
    return cFormat("ALU_%02X", sub);
}

std::string aluOperatorName(std::uint8_t sub)
{
    if (const char* word = aluOpWord(sub))
        return word;
    return cFormat("alu_%02x", sub);
}

std::string valueTypeText(std::uint8_t valueType)
{
    if (const char* word = valueTypeWord(valueType))
        return word;
    return "unknown";
}

std::string scopeName(std::uint8_t scope)
{
    // The assembler's text form spells the state-machine scope "sm"; listings say "state".
    if (scope == Scope::StateMachine)
        return "state";
    if (const char* word = scopeWord(scope))
        return word;
    return cFormat(scope < Scope::Screen ? "scope_%02x" : "ui_%02x", scope);
}

IpoDumper::IpoDumper(const IpoProgram& program, const Options& options)
    : m_program(&program)
    , m_options(options)
{
}

std::string IpoDumper::dump() const
{
    std::ostringstream out;
    // A new stream takes the global C++ locale, which could group the digits of numbers written to
    // it.
    out.imbue(std::locale::classic());
    dumpTo(out);
    return std::move(out).str();
}

void IpoDumper::dumpTo(std::ostream& out) const
{
    // The line map that reconstructSource returns is dropped here; a caller that needs it has to
    // call that method directly.
    if (m_options.source)
        reconstructSource(out);
    else if (m_options.pseudoCode)
        writePseudoCode(out);
    else
        writeListing(out);
}

void IpoDumper::writeListing(std::ostream& out) const
{
    writeListingHeader(out);
    listFunctions(out);
    listScreens(out);
    listMenus(out);
    listStateMachines(out);
}

void IpoDumper::writeListingHeader(std::ostream& out) const
{
    const IpoProgram& p = *m_program;
    std::string text = "; IPO Disassembly\n; Version: ";
    dumper::appendVersion(text, p.major, p.minor);
    text += "\n\n";
    // All six counts appear even when zero, although an empty section is later left out together
    // with its title.
    const std::pair<const char*, std::size_t> counts[] = {
        { "; Globals: ", p.globals.types.size() }, { "; Constants: ", p.constants.entries.size() },
        { "; Functions: ", p.functions.size() },   { "; Screens: ", p.screens.size() },
        { "; Menus: ", p.menus.size() },           { "; State Machines: ", p.stateMachines.size() },
    };
    for (const auto& [label, count] : counts) {
        text += label;
        appendDecimal(text, count);
        text += '\n';
    }
    text += '\n';
    out << text;
}

void IpoDumper::listFunctions(std::ostream& out) const
{
    if (m_program->functions.empty())
        return;
    out << "; ======== FUNCTIONS ========\n\n";
    for (const auto& [id, function] : m_program->functions) {
        out << kHeavyRule << "; Function: " << function.header.name
            << "\n; Block ID: " << decimal(id)
            << "\n; Instructions: " << decimal(function.instructions.size()) << '\n'
            << kHeavyRule;
        listInstructions(out, function.instructions);
        out << '\n';
    }
}

void IpoDumper::listScreens(std::ostream& out) const
{
    if (m_program->screens.empty())
        return;
    out << "; ======== SCREENS ========\n\n";
    for (const auto& [id, screen] : m_program->screens) {
        out << kLightRule << "; Screen: " << screen.header.name << "\n; Block ID: " << decimal(id)
            << "\n; Lines: " << decimal(screen.lines.size()) << '\n'
            << kLightRule;
        // A screen has two code blocks of its own: body is listed as [ALLOC], screenFunction as
        // [INIT]. When one is absent or has no instructions, its heading is left out too.
        if (screen.body && !screen.body->instructions.empty()) {
            out << "\n; [ALLOC]\n";
            listInstructions(out, screen.body->instructions);
        }
        if (screen.screenFunction && !screen.screenFunction->instructions.empty()) {
            out << "\n; [INIT]\n";
            listInstructions(out, screen.screenFunction->instructions);
        }
        for (std::size_t i = 0; i < screen.lines.size(); ++i) {
            const MenuBlock& line = screen.lines[i];
            // Lines and controls keep their heading even without code, so the numbers shown stay
            // equal to the zero-based indexes in lines and items.
            out << "\n; [LINE " << decimal(i) << "] " << line.header.name << '\n';
            listBody(out, line.body);
            for (std::size_t j = 0; j < line.items.size(); ++j) {
                out << "\n; [LINE " << decimal(i) << "][CTRL " << decimal(j) << "] "
                    << line.items[j].header.name << '\n';
                listBody(out, line.items[j].body);
            }
        }
        out << '\n';
    }
}

void IpoDumper::listMenus(std::ostream& out) const
{
    // Menus and state machines share the MenuBlock type, so one writer lists both and only the
    // words differ. The last field turns on item numbers.
    listMenuBlocks(out, m_program->menus, { "MENUS", "Menu", "Items", "ITEM", true });
}

void IpoDumper::listStateMachines(std::ostream& out) const
{
    listMenuBlocks(out, m_program->stateMachines,
                   { "STATE MACHINES", "State Machine", "States", "STATE", false });
}

void IpoDumper::listMenuBlocks(std::ostream& out, const std::map<std::uint16_t, MenuBlock>& blocks,
                               const MenuSectionWords& words) const
{
    if (blocks.empty())
        return;
    out << "; ======== " << words.section << " ========\n\n";
    // The map is ordered by block id, so blocks are listed in ascending id order.
    for (const auto& [id, block] : blocks) {
        out << kLightRule << "; " << words.kind << ": " << block.header.name
            << "\n; Block ID: " << decimal(id) << "\n; " << words.count << ": "
            << decimal(block.items.size()) << '\n'
            << kLightRule;
        // Here [INIT] is the block's own body, whereas for a screen it is screenFunction.
        if (block.body && !block.body->instructions.empty()) {
            out << "\n; [INIT]\n";
            listInstructions(out, block.body->instructions);
        }
        for (std::size_t i = 0; i < block.items.size(); ++i) {
            out << "\n; [" << words.item;
            // The second item of a menu is headed "[ITEM 1]"; a state is headed "[STATE]" and told
            // apart by its name alone.
            if (words.numbered)
                out << ' ' << decimal(i);
            out << "] " << block.items[i].header.name << '\n';
            listBody(out, block.items[i].body);
        }
        out << '\n';
    }
}

// Writes nothing for an absent body, so the caller's heading stands alone.
void IpoDumper::listBody(std::ostream& out, const std::optional<FunctionBlock>& body) const
{
    if (body)
        listInstructions(out, body->instructions);
}

void IpoDumper::listInstructions(std::ostream& out, const std::vector<Instruction>& code) const
{
    // Targets beyond the block keep their label operand, but no line can carry their label.
    std::vector<bool> isTarget;
    if (m_options.showLabels) {
        isTarget.assign(code.size(), false);
        // Targets are gathered in a pass of their own because a backward jump comes after the line
        // it labels: a JMP at 9 to 2 needs "L2:" before instruction 9 is reached. The operand is
        // an absolute index into this block, not a distance.
        for (const Instruction& ins : code) {
            if ((ins.kind == Opcode::Jmp || ins.kind == Opcode::JmpNz) && ins.operand < code.size())
                isTarget[ins.operand] = true;
        }
    }

    std::string line;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const Instruction& ins = code[i];
        line.clear();
        // isTarget stays empty without showLabels, so the option has to be tested before the
        // element is read.
        if (m_options.showLabels && isTarget[i]) {
            line += 'L';
            appendDecimal(line, i);
            line += ":\n";
        }
        line += "  ";
        if (m_options.showIndex) {
            appendHex(line, i, 4);
            line += ": ";
        }
        if (m_options.showBytes) {
            line += '[';
            for (int b = 0; b < 4; ++b) {
                if (b > 0)
                    line += ' ';
                // Lowest byte first: a raw value of 0x00050201 gives the bytes 01, 02, 05, 00.
                appendHex(line, (ins.raw >> (8 * b)) & 0xFF, 2);
            }
            line += "] ";
        }
        std::string mnemonic = mnemonicName(ins.kind);
        // Pads the name so that operands start in one column; a name longer than kMnemonicWidth
        // would be cut.
        mnemonic.resize(kMnemonicWidth, ' ');
        line += mnemonic;
        const char* comment = appendOperand(line, ins);
        if (m_options.showComments && comment && *comment) {
            line += " ; ";
            line += comment;
        }
        line += '\n';
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
    }
}

// Returned text is shown only with showComments. Constant notes and DLL descriptors are appended
// to the line as part of the operand instead, so they appear whatever that option says, despite
// their leading semicolon.
const char* IpoDumper::appendOperand(std::string& line, const Instruction& ins) const
{
    if (isScopeOperand(ins.kind)) {
        line += scopeName(ins.sub);
        line += '[';
        appendDecimal(line, ins.operand);
        line += ']';
        // The note carries its own "; ". For an index beyond the constant table it is empty, and
        // the line ends in the blank added here.
        if (ins.sub == Scope::Const) {
            line += ' ';
            line += constantNote(ins.operand);
        }
        return nullptr;
    }
    switch (ins.kind) {
    case Opcode::Nop:
        return nullptr;
    case Opcode::Move:
        return "assign";
    case Opcode::Alloc:
        appendDecimal(line, ins.operand);
        return "allocate locals";
    case Opcode::Alu:
        line += aluMnemonic(ins.sub);
        return nullptr;
    case Opcode::Jmp:
    case Opcode::JmpNz:
        // The prefix matches the label lines: a jump to 7 reads "@L7" when "L7:" lines are
        // printed, otherwise "@7", the plain instruction index.
        line += m_options.showLabels ? "@L" : "@";
        appendDecimal(line, ins.operand);
        // Agrees with LoopShape and IfElseShape, where JMPNZ goes to the exit or the else part,
        // past the code the condition guards.
        return ins.kind == Opcode::JmpNz ? "jump if false" : nullptr;
    case Opcode::Call:
        line += callTargetText(ins.sub, ins.operand);
        return nullptr;
    case Opcode::CallE: {
        line += "dll[";
        appendDecimal(line, ins.operand);
        line += ']';
        const std::vector<StackEntry>& constants = m_program->constants.entries;
        // The operand is used as an index only after the range check; an index out of range or a
        // constant that is not a string leaves just "dll[n]".
        if (ins.operand < constants.size()
            && constants[ins.operand].valueType == ValueType::String) {
            // The descriptor "library::function" names what is called.
            line += " ; \"";
            line += constants[ins.operand].toString();
            line += '"';
        }
        return nullptr;
    }
    case Opcode::Ret:
        return "return";
    case Opcode::Frame:
        return "push call frame";
    case Opcode::LogTable:
        line += "table[";
        appendDecimal(line, ins.operand);
        line += ']';
        return "logic table lookup";
    case Opcode::PushImm:
        return appendImmediate(line, ins);
    // A kind without a form of its own shows sub and operand as raw hex, so its fields can still
    // be read from the listing.
    default:
        appendHex(line, ins.sub, 2);
        line += ", ";
        appendHex(line, ins.operand, 4);
        return nullptr;
    }
}

const char* IpoDumper::appendImmediate(std::string& line, const Instruction& ins) const
{
    // The operand is printed as it stands and any nonzero one counts as true: 5 gives "5" with the
    // comment "bool TRUE".
    if (ins.sub == TypeSub::Bool) {
        appendDecimal(line, ins.operand);
        return ins.operand != 0 ? "bool TRUE" : "bool FALSE";
    }
    // What the interpreter pushes: past byte, every sub-code is an int of the operand as it
    // stands, never a constant.
    const StackEntry pushed = StackEntry::immediate(ins.sub, ins.operand);
    appendDecimal(line, pushed.toInt());
    // The comment follows the type of the entry that immediate built, not the sub-code, so it
    // names what lands on the stack.
    switch (pushed.valueType) {
    case ValueType::Byte:
        return "byte";
    case ValueType::Long:
        return "long";
    default:
        return "int";
    }
}

std::string IpoDumper::callTargetText(std::uint8_t sub, std::uint16_t operand) const
{
    switch (sub) {
    case CallSub::System:
        // Only the low byte selects the builtin, but the fallback prints the whole operand: 0x0105
        // looks up 0x05 and, if that has no name, reads "sys_105".
        if (const char* name = builtinName(static_cast<std::uint8_t>(operand & 0xFF)))
            return std::string("sys ") + name;
        return cFormat("sys_%02x", operand);
    case CallSub::Local: {
        // The operand is the function's id, the key of the map, not a position in it. An id
        // without a function is printed in decimal, so 26 gives "func_26".
        const auto it = m_program->functions.find(operand);
        if (it != m_program->functions.end())
            return "user " + it->second.header.name;
        return "func_" + decimal(operand);
    }
    default:
        return cFormat("call_%02x[%d]", sub, operand);
    }
}

// Reads the constant by its declared type: an Int holding 5 gives the type word followed by 5.
std::string IpoDumper::constantNote(std::uint16_t index) const
{
    const std::vector<StackEntry>& constants = m_program->constants.entries;
    if (index >= constants.size())
        return {};
    const StackEntry& constant = constants[index];
    std::string note = "; " + valueTypeText(constant.valueType) + ' ';
    switch (constant.valueType) {
    case ValueType::Bool:
        note += constant.toBool() ? "TRUE" : "FALSE";
        break;
    case ValueType::Byte:
    case ValueType::Int:
    case ValueType::Long:
        appendDecimal(note, constant.toInt());
        break;
    case ValueType::Real:
        note += cFormat("%f", constant.toReal());
        break;
    case ValueType::String:
        appendQuotedPrefix(note, constant.toString());
        break;
    // Types without a case above, ULong, Numeric and Object among them, show their type word and a
    // question mark instead of a value.
    default:
        note += '?';
        break;
    }
    return note;
}

} // namespace Inpa
