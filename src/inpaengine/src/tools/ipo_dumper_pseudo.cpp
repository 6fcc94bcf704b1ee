// The pseudo-code view: every instruction of every block as a call-like form, in the block
// layout of the file; nothing is restructured.

#include "inpaengine/src/tools/ipo_dumper.h"

#include "inpaengine/src/base/c_locale.h"
#include "inpaengine/src/ipo/builtin_catalog.h"
#include "inpaengine/src/tools/ipo_dumper_support.h"

#include <ostream>

namespace Inpa {

using dumper::appendDecimal;
using dumper::appendHex;
using dumper::prefixedHex;

namespace {

// A block of up to 256 instructions numbers them with two digits, a longer one with four.
constexpr std::size_t kTwoDigitBlock = 256;

// Unformatted output by size, so a field width set on the stream or a zero byte inside the text
// changes nothing.
void writeText(std::ostream& out, const std::string& text)
{
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Two digits are a minimum: hexCall("pushlocal", 5) gives pushlocal(0x05).
std::string hexCall(const char* name, std::uint16_t operand)
{
    return std::string(name) + '(' + prefixedHex(operand, 2) + ')';
}

// "name_%02x(0x%02X)" of a sub-code without a form of its own.
std::string subCall(const char* name, std::uint8_t sub, std::uint16_t operand)
{
    std::string text = name;
    text += '_';
    // The sub-code is written in lower-case digits and the operand in upper-case ones, so sub-code
    // 0x0a with operand 0x1F reads call_0a(0x1F).
    appendHex(text, sub, 2);
    text += '(';
    text += prefixedHex(operand, 2);
    text += ')';
    return text;
}

// The forms of the scope instructions, by scope; null where the scope has none and the
// instruction falls back to "<name>_%02x(0x%02X)".
struct ScopeForms
{
    // Matched against an instruction's sub-code.
    std::uint8_t scope;
    const char* load;
    const char* reference;
    const char* store;
    const char* referenceStore;
};

// One row per scope, so the order of the rows does not matter. A new scope needs a row here, or
// its instructions print in the fallback form.
constexpr ScopeForms kScopeForms[] = {
    { Scope::Global, "pushglobal", "pushoutvar", "storeglobal", "storerefglobal" },
    // A constant loads as its literal.
    { Scope::Const, nullptr, "pushoutconst", nullptr, nullptr },
    { Scope::Local, "pushlocal", "pushoutvarlocal", "storelocal", "storereflocal" },
    // A screen reference names the screen.
    { Scope::Screen, "pushscreen", nullptr, "storescreen", nullptr },
    { Scope::Menu, "pushmenu", "pushoutvarmenu", "storemenu", nullptr },
    { Scope::StateMachine, "pushstate", "pushoutvarstate", "storestate", nullptr },
};

// The member pointer picks the column of the table, which lets loads, references and both kinds of
// store share one lookup.
std::string scopeCall(const char* ScopeForms::*form, const char* fallback, std::uint8_t sub,
                      std::uint16_t operand)
{
    for (const ScopeForms& row : kScopeForms) {
        // A null form counts as no match. As no second row has the same scope, the loop then runs
        // out and the fallback is used: a plain store to Scope::Const comes out as store_ with its
        // sub-code.
        if (row.scope == sub && row.*form)
            return hexCall(row.*form, operand);
    }
    return subCall(fallback, sub, operand);
}

} // namespace

// The globals come first, then functions, screens, menus and state machines. m_program must be
// set, as it is dereferenced unchecked.
void IpoDumper::writePseudoCode(std::ostream& out) const
{
    const IpoProgram& p = *m_program;
    std::string text = "// Input: IPO format ";
    dumper::appendVersion(text, p.major, p.minor);
    text += "\n\n";
    // Only the index names a global: index 10 is declared as var_000A, and the instructions refer
    // to it as pushglobal(0x0A).
    dumper::appendGlobalDeclarations(text, p.globals.types, "// Globals", [](std::size_t i) {
        std::string name = "var_";
        appendHex(name, i, 4, true);
        return name;
    });
    writeText(out, text);

    // A function without instructions still gets its heading and an empty pair of braces.
    for (const auto& [id, function] : p.functions) {
        out << "// Function Index: " << prefixedHex(id, 2) << '\n'
            << function.header.name << " {\n";
        pseudoBlock(out, function.instructions, "    ");
        out << "}\n\n";
    }

    for (const auto& [id, screen] : p.screens) {
        out << "// Screen Index: " << prefixedHex(id, 2) << "\nSCREEN " << screen.header.name
            << " () {\n";
        // The body is optional; a missing one and an empty one both drop the heading along with
        // the code.
        if (screen.body && !screen.body->instructions.empty()) {
            out << "    // Local context\n";
            pseudoBlock(out, screen.body->instructions, "    ");
            out << '\n';
        }
        if (screen.screenFunction && !screen.screenFunction->instructions.empty()) {
            out << "    // Ops Context\n";
            pseudoBlock(out, screen.screenFunction->instructions, "    ");
        }
        // Lines and their controls show up even without a body, so the nesting stays visible.
        for (const MenuBlock& line : screen.lines) {
            out << "\n    LINE (\"" << line.header.arg1 << "\", \"" << line.header.arg2
                << "\") {\n";
            if (line.body)
                pseudoBlock(out, line.body->instructions, "        ");
            for (const ItemBlock& control : line.items) {
                out << "\n        CTRL {\n";
                if (control.body)
                    pseudoBlock(out, control.body->instructions, "            ");
                out << "        }\n";
            }
            out << "    }\n";
        }
        out << "}\n\n";
    }

    pseudoMenuBlocks(out, p.menus, false);
    pseudoMenuBlocks(out, p.stateMachines, true);
}

// Menus and state machines share one block type and one layout; the flag changes only the words
// and how an item is titled.
void IpoDumper::pseudoMenuBlocks(std::ostream& out,
                                 const std::map<std::uint16_t, MenuBlock>& blocks,
                                 bool stateMachines) const
{
    for (const auto& [id, block] : blocks) {
        out << (stateMachines ? "// StateMachine Index: " : "// Menu Index: ") << prefixedHex(id, 2)
            << '\n'
            << (stateMachines ? "STATEMACHINE " : "MENU ") << block.header.name << " () {\n";
        if (block.body && !block.body->instructions.empty()) {
            out << "    INIT {\n";
            pseudoBlock(out, block.body->instructions, "        ");
            out << "    }\n";
        }
        for (const ItemBlock& item : block.items) {
            // A state is identified by its header name, a menu item by its key and first argument.
            if (stateMachines)
                out << "\n    STATE \"" << item.header.name << "\" {\n";
            else
                out << "\n    ITEM(" << dumper::decimal(item.header.key) << ", \""
                    << item.header.arg1 << "\") {\n";
            if (item.body)
                pseudoBlock(out, item.body->instructions, "        ");
            out << "    }\n";
        }
        out << "}\n\n";
    }
}

// Numbering restarts at zero in each block, because jump operands are indexes into the block they
// stand in.
void IpoDumper::pseudoBlock(std::ostream& out, const std::vector<Instruction>& code,
                            std::string_view indent) const
{
    // The last index of a 256-instruction block is 255, or FF, which still fits two digits. One
    // instruction more switches the whole block to four, so that its lines stay aligned.
    const int digits = code.size() <= kTwoDigitBlock ? 2 : 4;
    std::string line;
    for (std::size_t i = 0; i < code.size(); ++i) {
        line.assign(indent);
        appendHex(line, i, digits, true);
        line += ": ";
        line += pseudoInstruction(code[i]);
        line += '\n';
        writeText(out, line);
    }
}

// Works on one instruction alone, without its neighbours. The source view also uses this text, as
// a comment, for kinds it has no statement for.
std::string IpoDumper::pseudoInstruction(const Instruction& ins) const
{
    const std::uint16_t operand = ins.operand;
    switch (ins.kind) {
    case Opcode::Load:
        // Constants are shown by value; the forms in the table would give only an index.
        if (ins.sub == Scope::Const)
            return "pushconst(" + constantLiteral(operand) + ')';
        return scopeCall(&ScopeForms::load, "push", ins.sub, operand);
    case Opcode::PushRef:
        if (ins.sub == Scope::Screen)
            return "pushoutvarscreen(" + screenName(operand) + ')';
        return scopeCall(&ScopeForms::reference, "pushoutvar", ins.sub, operand);
    case Opcode::LoadInOutRef:
        return hexCall("pushinoutvar", operand);
    case Opcode::Nop:
        return "nop";
    case Opcode::Move:
        return "pop(0x01)";
    case Opcode::PushR:
        return scopeCall(&ScopeForms::store, "store", ins.sub, operand);
    case Opcode::PushRefStore:
        return scopeCall(&ScopeForms::referenceStore, "storeref", ins.sub, operand);
    case Opcode::Alloc:
        return "alloc(" + dumper::decimal(operand) + ')';
    case Opcode::Alu:
        return aluOperatorName(ins.sub);
    case Opcode::Jmp:
        return "jmp(" + prefixedHex(operand, 1) + ')';
    case Opcode::JmpNz:
        // The jump is taken when the condition is false, hence jz; the source view writes the same
        // instruction as "if (!(cond)) goto".
        return "jz(" + prefixedHex(operand, 1) + ')';
    case Opcode::Call:
        if (ins.sub == CallSub::System) {
            // Only the low byte selects the builtin, while the fallback prints the whole operand:
            // 0x0112 is looked up as 0x12 and, if that has no name, shown as sys_0x0112.
            if (const char* name = builtinName(static_cast<std::uint8_t>(operand & 0xFF)))
                return std::string("callextern(") + name + ')';
            return "callextern(sys_" + prefixedHex(operand, 2) + ')';
        }
        if (ins.sub == CallSub::Local)
            return "calllocal(" + functionName(operand) + ')';
        return subCall("call", ins.sub, operand);
    case Opcode::CallE: {
        const std::vector<StackEntry>& constants = m_program->constants.entries;
        // The operand indexes the constant table, so the range test must come before the type
        // test. An operand of 7 that is out of range or no string gives dll[7].
        if (operand < constants.size() && constants[operand].valueType == ValueType::String)
            return "callimport( " + constants[operand].toString() + " )";
        return "callimport(dll[" + dumper::decimal(operand) + "])";
    }
    case Opcode::Ret:
        return "return";
    case Opcode::Frame:
        return "clearstack";
    case Opcode::LogTable:
        return "logtable(" + dumper::decimal(operand) + ')';
    case Opcode::PushImm:
        switch (ins.sub) {
        case TypeSub::Bool:
            return operand != 0 ? "pushconst(true)" : "pushconst(false)";
        case TypeSub::Int:
            return "pushconst(" + prefixedHex(operand, 4) + ')';
        case TypeSub::Byte:
            // The high byte is dropped: operand 0x1234 prints as 0x34.
            return "pushconst(" + prefixedHex(operand & 0xFF, 2) + ')';
        case TypeSub::Long: {
            // The interpreter widens a long immediate with its sign.
            const auto widened = static_cast<std::uint32_t>(
                static_cast<std::int32_t>(static_cast<std::int16_t>(operand)));
            // Operand 0xFFFE is -2 as a signed 16-bit value and prints as 0xFFFFFFFE; 0x7FFF
            // prints as 0x00007FFF.
            return "pushconst(" + prefixedHex(widened, 8) + ')';
        }
        default:
            // An int of the operand as it stands, as the interpreter pushes it.
            return "pushconst(" + dumper::decimal(StackEntry::immediate(ins.sub, operand).toInt())
                + ')';
        }
    default:
        // Kind, sub-code and operand all appear, so an unknown instruction can still be read back
        // from the text.
        return cFormat("unknown_%02x(%02x, %04x)", ins.kind, ins.sub, operand);
    }
}

} // namespace Inpa
