/*
 * Translates numeric codes into lower-case words through six constant tables, one per kind of
 * code. Each public function passes its own table to the same linear search and returns null when
 * no row matches. The results point to string literals, so they stay valid for the whole run and
 * must not be freed. Nothing here changes after compilation, which lets several threads look words
 * up at once. Some words, such as "logtable" and "menu", occur in two tables, so a word alone does
 * not tell which kind of code it came from.
 */
#include "inpaengine/src/ipo_codes.h"

namespace Inpa {

namespace {

struct CodeWord
{
    std::uint8_t code;
    const char* word;
};

// Taking the array by reference lets N be deduced, so a new row needs no count to be updated. A
// pointer parameter would lose the length and break the range loop.
template<std::size_t N> const char* wordOf(const CodeWord (&table)[N], std::uint8_t code)
{
    for (const CodeWord& row : table) {
        // The first match wins; a second row with the same code would never be reached.
        if (row.code == code)
            return row.word;
    }
    // Callers must test for null before building a std::string from the result.
    return nullptr;
}

constexpr CodeWord kValueTypes[] = {
    { ValueType::Void, "void" },       { ValueType::Bool, "bool" },
    { ValueType::Byte, "byte" },       { ValueType::Int, "int" },
    { ValueType::Long, "long" },       { ValueType::Real, "real" },
    { ValueType::String, "string" },   { ValueType::ULong, "ulong" },
    { ValueType::Numeric, "numeric" }, { ValueType::Object, "object" },
};

// The state machine scope is "sm" here, but the block type of that name is "statemachine" in
// kBlockTypes.
constexpr CodeWord kScopes[] = {
    { Scope::Global, "global" }, { Scope::Const, "const" }, { Scope::Local, "local" },
    { Scope::Screen, "screen" }, { Scope::Menu, "menu" },   { Scope::StateMachine, "sm" },
};

constexpr CodeWord kOpcodes[] = {
    { Opcode::Load, "load" },
    { Opcode::PushRef, "pushref" },
    { Opcode::LoadInOutRef, "loadinoutref" },
    { Opcode::Nop, "nop" },
    { Opcode::Move, "move" },
    { Opcode::PushR, "pushr" },
    { Opcode::PushRefStore, "pushrefstore" },
    { Opcode::Alloc, "alloc" },
    { Opcode::Alu, "alu" },
    { Opcode::Jmp, "jmp" },
    { Opcode::JmpNz, "jmpnz" },
    { Opcode::Call, "call" },
    { Opcode::CallE, "calle" },
    { Opcode::Ret, "ret" },
    { Opcode::Frame, "frame" },
    { Opcode::LogTable, "logtable" },
    { Opcode::PushImm, "pushimm" },
};

// The plain words and, or, xor and their b-prefixed forms belong to separate codes and must stay
// distinct.
constexpr CodeWord kAluOps[] = {
    { AluOp::Add, "add" }, { AluOp::Sub, "sub" },   { AluOp::Mul, "mul" }, { AluOp::Div, "div" },
    { AluOp::Lt, "lt" },   { AluOp::Gt, "gt" },     { AluOp::Le, "le" },   { AluOp::Ge, "ge" },
    { AluOp::Eq, "eq" },   { AluOp::Ne, "ne" },     { AluOp::And, "and" }, { AluOp::Or, "or" },
    { AluOp::Xor, "xor" }, { AluOp::Neg, "neg" },   { AluOp::Not, "not" }, { AluOp::BAnd, "band" },
    { AluOp::BOr, "bor" }, { AluOp::BXor, "bxor" },
};

// Its eight words also occur in kValueTypes, but the codes are looked up separately; "void" and
// "numeric" have no row here.
constexpr CodeWord kTypeSubs[] = {
    { TypeSub::Bool, "bool" },     { TypeSub::Int, "int" },     { TypeSub::Byte, "byte" },
    { TypeSub::Long, "long" },     { TypeSub::Real, "real" },   { TypeSub::String, "string" },
    { TypeSub::Object, "object" }, { TypeSub::ULong, "ulong" },
};

// The spellings agree with the block words in the text assembler's format description, so renaming
// one only here would put the two out of step.
constexpr CodeWord kBlockTypes[] = {
    { BlockType::End, "end" },
    { BlockType::Screen, "screen" },
    { BlockType::Menu, "menu" },
    { BlockType::StateMachine, "statemachine" },
    { BlockType::LogTable, "logtable" },
    { BlockType::Function, "function" },
    { BlockType::Globals, "globals" },
    { BlockType::Constants, "constants" },
    { BlockType::ScreenFunc, "screenfunc" },
    { BlockType::Line, "line" },
    { BlockType::Control, "control" },
    { BlockType::MenuItem, "menuitem" },
    { BlockType::State, "state" },
};

} // namespace

const char* valueTypeWord(std::uint8_t code)
{
    return wordOf(kValueTypes, code);
}

const char* scopeWord(std::uint8_t code)
{
    return wordOf(kScopes, code);
}

const char* opcodeWord(std::uint8_t kind)
{
    return wordOf(kOpcodes, kind);
}

const char* aluOpWord(std::uint8_t sub)
{
    return wordOf(kAluOps, sub);
}

// Expects a sub-code such as StackEntry::immediate takes, not the value-type code stored in an
// entry; that one belongs to valueTypeWord.
const char* typeSubWord(std::uint8_t sub)
{
    return wordOf(kTypeSubs, sub);
}

const char* blockTypeWord(std::uint8_t type)
{
    return wordOf(kBlockTypes, type);
}

} // namespace Inpa
