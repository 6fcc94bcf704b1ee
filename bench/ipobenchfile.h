#pragma once

#include "inpaengine/src/ipo_assembler.h"

#include <cstdint>
#include <string>
#include <vector>

// The IPO file of the INPA engine's benchmarks, about 1 MB: string constants with umlauts and
// reals, globals, 100 functions of loops with calls, loads, comparisons and forward jumps, and
// 200 screens of ten lines with a control each. Header-only because every benchmark is one file.
namespace ipobench {

inline std::vector<std::uint8_t> megabyteFile()
{
    IpoAssembler a;
    for (int i = 0; i < 3000; ++i)
        a.addConstant(Inpa::ValueType::String,
                      "Fehlerspeicher l\xC3\xB6schen, Steuerger\xC3\xA4t " + std::to_string(i));
    for (int i = 0; i < 500; ++i)
        a.addConstant(Inpa::ValueType::Real, i * 0.25);
    for (int i = 0; i < 200; ++i)
        a.addGlobal(Inpa::ValueType::Int);
    for (std::uint16_t id = 0; id < 100; ++id) {
        IpoAssembler::Block& f = a.addBlock(
            Inpa::BlockType::Function, { id, "function_" + std::to_string(id), 0, {}, {}, 0, {} });
        f.label("top");
        for (int i = 0; i < 250; ++i) {
            const auto n = static_cast<std::uint16_t>(i);
            f.frame()
                .load(Inpa::Scope::Const, std::uint16_t(n % 3500))
                .callSys(0x48)
                .load(Inpa::Scope::Global, n % 200)
                .pushImm(Inpa::TypeSub::Int, i)
                .alu(Inpa::AluOp::Lt)
                .jmpNz(std::uint16_t(8 * i + 8))
                .callLocal(std::uint16_t((id + 1) % 100));
        }
        f.jmp("top");
    }
    for (std::uint16_t id = 0; id < 200; ++id) {
        a.addBlock(Inpa::BlockType::Screen, { id, "screen", 0, {}, {}, 0, {} }).nop();
        for (std::uint16_t line = 0; line < 10; ++line) {
            a.addBlock(Inpa::BlockType::Line, { line, "line", 0, "Title", "ARG", 0, {} })
                .pushImm(Inpa::TypeSub::Bool, 1)
                .ret();
            a.addBlock(Inpa::BlockType::Control, { line, "", 0, {}, {}, 0, {} }).ret();
        }
    }
    return a.toBytes();
}

} // namespace ipobench
