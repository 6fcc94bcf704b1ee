/*
 * Translates the numeric codes of IPO files through constant tables, in two ways. The word
 * functions turn a code into its text and give null for a code without a row. The Version1
 * functions map the numbers stored in version 1 files to the current ones and back, with -1 where
 * a number has no counterpart. Each lookup is a linear scan or an index into a table fixed at
 * compile time, so there is no state and no order of calls to keep.
 */
#include "inpaengine/src/ipo/ipo_codes.h"

#include <iterator>

namespace Inpa {

namespace {

struct CodeWord
{
    std::uint8_t code;
    const char* word;
};

// The array size is deduced, so a new row needs no count changed. The first matching row wins, and
// the returned text is a literal that the caller must not free.
template<std::size_t N> const char* wordOf(const CodeWord (&table)[N], std::uint8_t code)
{
    for (const CodeWord& row : table) {
        if (row.code == code)
            return row.word;
    }
    return nullptr;
}

// One code whose number differs between version 1 and now. Codes that kept their number need no
// row.
struct Renumbered
{
    std::uint8_t stored;
    std::uint8_t current;
};

template<std::size_t N> std::uint8_t currentOf(const Renumbered (&table)[N], std::uint8_t stored)
{
    for (const Renumbered& row : table) {
        if (row.stored == stored)
            return row.current;
    }
    // Unlisted codes pass through unchanged, unknown ones included, so a result here does not
    // prove that the code exists.
    return stored;
}

// A current code that is not renumbered but whose number is taken by another code has none.
template<std::size_t N> int storedOf(const Renumbered (&table)[N], std::uint8_t current)
{
    // This search has to finish before the one below: a number may be the current code of one row
    // and the stored code of another, and then the row that produces it must win.
    for (const Renumbered& row : table) {
        if (row.current == current)
            return row.stored;
    }
    // Returning the number as it stands would be wrong here, since currentOf() would read it back
    // as a different code.
    for (const Renumbered& row : table) {
        if (row.stored == current)
            return -1;
    }
    return current;
}

constexpr Renumbered kVersion1Opcodes[] = {
    { 13, Opcode::Ret },
    { 14, Opcode::Frame },
    { 15, Opcode::CallE },
    { 16, Opcode::PushImm },
};

constexpr Renumbered kVersion1TypeSubs[] = {
    { 0x52, TypeSub::Real },
    { 0x53, TypeSub::String },
    { 0x54, TypeSub::Long },
};

// Indexed by the stored byte.
constexpr std::uint8_t kVersion1ValueTypes[] = {
    ValueType::Void,   ValueType::Bool, ValueType::Int,   ValueType::Real,
    ValueType::String, ValueType::Long, ValueType::ULong,
};

// The same word can stand in several tables, as "int" does here and in kTypeSubs, so a code has to
// be looked up in the table of its own kind.
constexpr CodeWord kValueTypes[] = {
    { ValueType::Void, "void" },       { ValueType::Bool, "bool" },
    { ValueType::Byte, "byte" },       { ValueType::Int, "int" },
    { ValueType::Long, "long" },       { ValueType::Real, "real" },
    { ValueType::String, "string" },   { ValueType::ULong, "ulong" },
    { ValueType::Numeric, "numeric" }, { ValueType::Object, "object" },
};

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

constexpr CodeWord kAluOps[] = {
    { AluOp::Add, "add" }, { AluOp::Sub, "sub" },   { AluOp::Mul, "mul" }, { AluOp::Div, "div" },
    { AluOp::Lt, "lt" },   { AluOp::Gt, "gt" },     { AluOp::Le, "le" },   { AluOp::Ge, "ge" },
    { AluOp::Eq, "eq" },   { AluOp::Ne, "ne" },     { AluOp::And, "and" }, { AluOp::Or, "or" },
    { AluOp::Xor, "xor" }, { AluOp::Neg, "neg" },   { AluOp::Not, "not" }, { AluOp::BAnd, "band" },
    { AluOp::BOr, "bor" }, { AluOp::BXor, "bxor" },
};

constexpr CodeWord kTypeSubs[] = {
    { TypeSub::Bool, "bool" },     { TypeSub::Int, "int" },     { TypeSub::Byte, "byte" },
    { TypeSub::Long, "long" },     { TypeSub::Real, "real" },   { TypeSub::String, "string" },
    { TypeSub::Object, "object" }, { TypeSub::ULong, "ulong" },
};

// A block type has two texts, the lower-case word and the upper-case name, which blockTypeWord()
// and blockTypeName() hand out separately.
struct BlockTypeRow
{
    std::uint8_t code;
    const char* word;
    const char* name;
};

// The end block has a word but no name, so a null from blockTypeName() does not by itself mean an
// unknown type; blockTypeWord() tells the two apart.
constexpr BlockTypeRow kBlockTypes[] = {
    { BlockType::End, "end", nullptr },
    { BlockType::Screen, "screen", "SCREEN" },
    { BlockType::Menu, "menu", "MENU" },
    { BlockType::StateMachine, "statemachine", "STATEMACHINE" },
    { BlockType::LogTable, "logtable", "LOGTABLE" },
    { BlockType::Function, "function", "FUNCTION" },
    { BlockType::Globals, "globals", "GLOBALS" },
    { BlockType::Constants, "constants", "CONSTANTS" },
    { BlockType::ScreenFunc, "screenfunc", "SCREENFUNC" },
    { BlockType::Line, "line", "LINE" },
    { BlockType::Control, "control", "CONTROL" },
    { BlockType::MenuItem, "menuitem", "MENUITEM" },
    { BlockType::State, "state", "STATE" },
};

// The row returned lies in the static table and stays valid; null means that the type has no row.
const BlockTypeRow* blockTypeRow(std::uint8_t type)
{
    for (const BlockTypeRow& row : kBlockTypes) {
        if (row.code == type)
            return &row;
    }
    return nullptr;
}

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

const char* typeSubWord(std::uint8_t sub)
{
    return wordOf(kTypeSubs, sub);
}

const char* blockTypeWord(std::uint8_t type)
{
    const BlockTypeRow* row = blockTypeRow(type);
    return row ? row->word : nullptr;
}

const char* blockTypeName(std::uint8_t type)
{
    const BlockTypeRow* row = blockTypeRow(type);
    return row ? row->name : nullptr;
}

namespace Version1 {

std::uint8_t opcode(std::uint8_t stored)
{
    return currentOf(kVersion1Opcodes, stored);
}

// The result is an int so that -1 can stand beside all 256 byte values. CallE gives 15; test for
// -1 before narrowing to a byte.
int storedOpcode(std::uint8_t kind)
{
    return storedOf(kVersion1Opcodes, kind);
}

std::uint8_t typeSub(std::uint8_t stored)
{
    return currentOf(kVersion1TypeSubs, stored);
}

int storedTypeSub(std::uint8_t sub)
{
    return storedOf(kVersion1TypeSubs, sub);
}

// Unlike opcodes and sub-codes, value types do not pass through when unlisted. Stored 3 gives Real
// and 6 gives ULong, while 7 and above give -1; the bound check also keeps the index inside the
// table.
int valueType(std::uint8_t stored)
{
    return stored < std::size(kVersion1ValueTypes) ? kVersion1ValueTypes[stored] : -1;
}

int storedValueType(std::uint8_t type)
{
    // The position in the table is the stored byte, so String is found at 4. Byte, Numeric and
    // Object have no entry and end at -1.
    for (std::size_t stored = 0; stored < std::size(kVersion1ValueTypes); ++stored) {
        if (kVersion1ValueTypes[stored] == type)
            return static_cast<int>(stored);
    }
    return -1;
}

} // namespace Version1

} // namespace Inpa
