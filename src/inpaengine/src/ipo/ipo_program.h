#pragma once

#include "inpaengine/src/ipo/ipo_codes.h"
#include "inpaengine/src/ipo/stack_entry.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Inpa {

// One decoded instruction. kind and sub are the interpreter's numbers (version 1 codes already
// mapped); raw keeps the four stored bytes as they stand in the file, b0 lowest.
struct Instruction
{
    std::uint8_t kind = 0;
    std::uint8_t sub = 0;
    std::uint16_t operand = 0;
    std::uint32_t raw = 0;
};
static_assert(sizeof(Instruction) == 8, "decoded instructions are 8 bytes");

// The header every block of the file starts with, top-level or child. Texts are UTF-8.
struct IpoBlockHeader
{
    // A header never read from the file (the default GLOBALS or CONSTANTS of a file without
    // one) keeps these values: type 5, ordinal -1, the rest empty or zero.
    std::uint8_t type = BlockType::Function;
    std::string name;
    std::uint16_t id = 0;
    // A MENUITEM's function key; stored for every block, interpreted by the scheduler.
    std::uint16_t key = 0;
    std::string arg1;
    std::string arg2;
    std::uint8_t marker = 0;
    std::uint16_t count = 0;
    // Number of this header among all headers read from the file, children included.
    std::int32_t ordinal = -1;
    // File offset of the type byte.
    std::uint64_t headerOffset = 0;
    // File offset just after the count.
    std::uint64_t payloadOffset = 0;
};

// A block of code. Jump and call targets index instructions, not bytes.
struct FunctionBlock
{
    IpoBlockHeader header;
    std::vector<Instruction> instructions;
};

// A MENUITEM, STATE or CONTROL child.
struct ItemBlock
{
    IpoBlockHeader header;
    std::optional<FunctionBlock> body;
};

// A MENU (body = INIT code, items = MENUITEMs), a STATEMACHINE (items = STATEs) or a screen's
// LINE (items = its CONTROLs).
struct MenuBlock
{
    IpoBlockHeader header;
    std::optional<FunctionBlock> body;
    std::vector<ItemBlock> items;
};

struct ScreenBlock
{
    IpoBlockHeader header;
    std::vector<MenuBlock> lines;
    // The screen's own code.
    std::optional<FunctionBlock> body;
    // Present only when a SCREENFUNC child followed the screen's code.
    std::optional<FunctionBlock> screenFunction;
};

struct GlobalsBlock
{
    IpoBlockHeader header;
    // One value-type code per global variable.
    std::vector<std::uint8_t> types;
};

struct ConstantsBlock
{
    IpoBlockHeader header;
    std::vector<StackEntry> entries;
};

// A loaded script, read-only once loaded. Every body the loader makes is present, even when
// empty. The interpreter points into the tables, whose nodes never move.
struct IpoProgram
{
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    std::string magic;
    GlobalsBlock globals;
    ConstantsBlock constants;
    // FUNCTION blocks, and child-type blocks met at top level.
    std::map<std::uint16_t, FunctionBlock> functions;
    std::map<std::uint16_t, ScreenBlock> screens;
    std::map<std::uint16_t, MenuBlock> menus;
    std::map<std::uint16_t, MenuBlock> stateMachines;
};

} // namespace Inpa
