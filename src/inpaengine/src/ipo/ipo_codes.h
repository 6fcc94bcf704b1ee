#pragma once

#include <cstdint>

// The numbers compiled INPA code is made of, shared by the loader, the interpreter and the IPO
// tools. They are plain integer constants because they travel in uint8_t fields of file
// records and stack entries.
namespace Inpa {

// Value-type codes of stack entries, globals and constants.
namespace ValueType {
enum : std::uint8_t {
    Void = 0,
    Bool = 1,
    Byte = 2,
    Int = 3,
    Long = 4,
    Real = 5,
    String = 6,
    ULong = 7,
    Numeric = 8,
    Object = 9,
};
} // namespace ValueType

// Scope codes of variable references; the last three are block handles without storage.
namespace Scope {
enum : std::uint8_t {
    Global = 0,
    Const = 1,
    Local = 2,
    Screen = 0x40,
    Menu = 0x41,
    StateMachine = 0x42,
};
} // namespace Scope

// Block type codes of an IPO file.
namespace BlockType {
enum : std::uint8_t {
    End = 0,
    Screen = 1,
    Menu = 2,
    StateMachine = 3,
    LogTable = 4,
    Function = 5,
    Globals = 17,
    Constants = 18,
    ScreenFunc = 33,
    Line = 34,
    Control = 35,
    MenuItem = 36,
    State = 37,
};
} // namespace BlockType

// SCREENFUNC, LINE, CONTROL, MENUITEM and STATE: children of the block before them.
inline bool isChildBlockType(std::uint8_t type)
{
    return type >= BlockType::ScreenFunc && type <= BlockType::State;
}

// The type of the block that heads the group a child block type belongs to: a SCREEN holds
// SCREENFUNC, LINE and CONTROL blocks, a MENU its MENUITEMs, a STATEMACHINE its STATEs; -1 for
// a type that is no child.
inline int groupHeadType(std::uint8_t childType)
{
    switch (childType) {
    case BlockType::ScreenFunc:
    case BlockType::Line:
    case BlockType::Control:
        return BlockType::Screen;
    case BlockType::MenuItem:
        return BlockType::Menu;
    case BlockType::State:
        return BlockType::StateMachine;
    default:
        return -1;
    }
}

// Instruction kinds as the interpreter sees them (version 1 files store four of them under
// other numbers; the loader maps them).
namespace Opcode {
enum : std::uint8_t {
    Load = 1,
    PushRef = 2,
    LoadInOutRef = 3,
    Nop = 4,
    Move = 5,
    PushR = 6,
    PushRefStore = 7,
    Alloc = 8,
    Alu = 9,
    Jmp = 10,
    JmpNz = 11,
    Call = 12,
    CallE = 13,
    Ret = 14,
    Frame = 15,
    LogTable = 16,
    PushImm = 17,
};
inline constexpr std::uint8_t kLast = PushImm;
} // namespace Opcode

// Sub-codes of ALU instructions.
namespace AluOp {
enum : std::uint8_t {
    Add = 0x60,
    Sub = 0x61,
    Mul = 0x62,
    Div = 0x63,
    Lt = 0x64,
    Gt = 0x65,
    Le = 0x66,
    Ge = 0x67,
    Eq = 0x68,
    Ne = 0x69,
    And = 0x6A,
    Or = 0x6B,
    Xor = 0x6C,
    Neg = 0x6D,
    Not = 0x6E,
    BAnd = 0x6F,
    BOr = 0x70,
    BXor = 0x71,
};
inline constexpr std::uint8_t kFirst = Add;
inline constexpr std::uint8_t kLast = BXor;
} // namespace AluOp

// Type sub-codes of ALLOC and PUSHIMM (current numbering).
namespace TypeSub {
enum : std::uint8_t {
    Bool = 0x50,
    Int = 0x51,
    Byte = 0x52,
    Long = 0x53,
    Real = 0x54,
    String = 0x55,
    Object = 0x56,
    ULong = 0x57,
};
inline constexpr std::uint8_t kFirst = Bool;
inline constexpr std::uint8_t kLast = ULong;
} // namespace TypeSub

// Sub-codes of CALL.
namespace CallSub {
enum : std::uint8_t {
    Local = 0x80,
    System = 0x81,
};
} // namespace CallSub

// Version 1 files (major version 1) store some codes under other numbers. Each pair of functions
// reads one table: the current code of a stored one, and the stored code of a current one (-1
// where version 1 has none).
namespace Version1 {
inline constexpr std::uint8_t kMajor = 1;

// Stored 13, 14, 15 and 16 are RET, FRAME, CALLE and PUSHIMM; LOGTABLE has no code.
std::uint8_t opcode(std::uint8_t stored);
int storedOpcode(std::uint8_t kind);
// Type sub-codes of ALLOC and PUSHIMM: stored 0x52, 0x53 and 0x54 are real, string and long;
// byte has no code.
std::uint8_t typeSub(std::uint8_t stored);
int storedTypeSub(std::uint8_t sub);
// Type bytes of globals (0 to 6: void, bool, int, real, string, long, ulong); constants use 1
// to 5 of the same numbering. -1 beyond.
int valueType(std::uint8_t stored);
int storedValueType(std::uint8_t type);
inline bool isConstantType(std::uint8_t stored)
{
    return stored >= 1 && stored <= 5;
}
} // namespace Version1

// Lower-case words of the engine's trace texts and of the assembler's text form; null for a
// code without a word.
const char* valueTypeWord(std::uint8_t code); // "void" ... "object"
const char* scopeWord(std::uint8_t code); // "global", "const", "local", "screen", "menu", "sm"
const char* opcodeWord(std::uint8_t kind); // "load" ... "pushimm"
const char* aluOpWord(std::uint8_t sub); // "add" ... "bxor"
const char* typeSubWord(std::uint8_t sub); // "bool" ... "ulong"
const char* blockTypeWord(std::uint8_t type); // "screen" ... "state"; "end" for 0
// The upper-case names the IPO tools show; null for 0 and unknown codes.
const char* blockTypeName(std::uint8_t type); // "SCREEN" ... "STATE"

} // namespace Inpa
