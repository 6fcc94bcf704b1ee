#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// One system function of INPA code: its id (only the low 8 bits count), its name as INPA
// source spells it, and its parameter list, such as "(in: int row, in: int col, in: string
// text)": directions in, out and inout; types bool, byte, int, long, real, string, or a handle
// kind MENU, SCREEN, STATEMACHINE or STATE whose parameter is always named handle; "()" for
// none and "(...)" where the parameters are not listed.
struct BuiltinEntry
{
    std::uint64_t id;
    const char* name;
    const char* signature;
};

inline constexpr std::size_t kBuiltinCount = 159;

// Every system function in ascending id order; 0x19, 0x35 and 0xA0 have no row. The
// interpreter, disassembler, compiler and validator share it.
extern const std::array<BuiltinEntry, kBuiltinCount> BuiltinCatalog;

namespace Inpa {

// The row whose id has the low 8 bits of id, or null.
const BuiltinEntry* findBuiltin(int id);
// That row's name, or null.
const char* builtinName(std::uint8_t id);

} // namespace Inpa
