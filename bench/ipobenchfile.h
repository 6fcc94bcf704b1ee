/*
 * Builds, in memory, one synthetic script file of fixed content, so repeated runs measure the same
 * bytes. The constants and globals go in first, because the function, screen and menu code that
 * follows refers to them by number. Blocks are then appended to one assembler in order, and the
 * bytes are produced once at the end. The sizes are tied together: changing a count can push a
 * computed index out of its range.
 */
#pragma once

#include "inpaengine/src/ipo/ipo_assembler.h"

#include <cstdint>
#include <string>
#include <vector>

// The IPO file of the INPA engine's benchmarks, about 1 MB: several thousand constants of every
// type (texts with umlauts among them), globals, 300 functions of some 800 instructions each (a
// while loop around calls, arithmetic assignments and if-else statements), 20 screens of ten
// lines with a control each and 20 menus of ten items. Header-only because every benchmark is
// one file.
namespace ipobench {

inline std::vector<std::uint8_t> megabyteFile()
{
    using namespace Inpa;
    constexpr std::uint16_t kFunctions = 300;
    constexpr int kStatementGroups = 38;
    constexpr std::uint16_t kStrings = 1500;
    constexpr std::uint16_t kReals = 1000;

    // Texts come first and reals second because the loads below count on it: constants 0 to 1499
    // are texts, 1500 to 2499 reals. The running number keeps each text distinct.
    IpoAssembler a;
    for (int i = 0; i < kStrings; ++i)
        a.addConstant(ValueType::String,
                      "Fehlerspeicher l\xC3\xB6schen, Steuerger\xC3\xA4t " + std::to_string(i));
    for (int i = 0; i < kReals; ++i)
        a.addConstant(ValueType::Real, i * 0.1);
    for (int i = 0; i < 500; ++i) {
        a.addConstant(ValueType::Int, i - 250);
        a.addConstant(ValueType::Long, i * 100000);
        a.addConstant(ValueType::Byte, i & 0xFF);
        a.addConstant(ValueType::Bool, i % 2 == 0);
        a.addConstant(ValueType::ULong, i);
    }
    for (int i = 0; i < 200; ++i)
        a.addGlobal(i % 3 == 0 ? ValueType::Real : ValueType::Int);

    for (std::uint16_t id = 0; id < kFunctions; ++id) {
        IpoAssembler::Block& f = a.addBlock(
            BlockType::Function, { id, "function_" + std::to_string(id), 0, {}, {}, 0, {} });
        // Spreads the functions over the 200 globals; the modulo keeps the index valid. For id 299
        // and k 39, the largest used, 2093 + 39 = 2132 gives 132.
        const auto g = [id](int k) { return static_cast<std::uint16_t>((id * 7 + k) % 200); };
        f.alloc(TypeSub::Int).label("top");
        f.load(Scope::Global, g(0)).pushImm(TypeSub::Int, 100).alu(AluOp::Lt).jmpNz("exit");
        // Each group emits 21 instructions, labels not counted; 38 groups make 798, and the seven
        // around them bring a function to 805.
        for (int i = 0; i < kStatementGroups; ++i) {
            const std::string n = std::to_string(i);
            f.frame()
                .load(Scope::Const, static_cast<std::uint16_t>((id + i) % kStrings))
                .callSys(0x48);
            f.load(Scope::Global, g(i))
                .pushImm(TypeSub::Int, 2)
                .alu(AluOp::Mul)
                .load(Scope::Local, 0)
                .alu(AluOp::Add)
                .pushR(Scope::Global, g(i + 1))
                .move(1);
            f.load(Scope::Global, g(i)).pushImm(TypeSub::Int, 5).alu(AluOp::Gt).jmpNz("else" + n);
            // Starts just past the texts, so these are reals 1500 to 1537.
            f.load(Scope::Const, static_cast<std::uint16_t>(kStrings + i))
                .pushR(Scope::Global, g(i + 2))
                .move(1)
                .jmp("join" + n);
            // The group number keeps the labels apart within a function. The call target wraps, so
            // function 299 calls function 0.
            f.label("else" + n)
                .frame()
                .load(Scope::Global, g(i))
                .callLocal(static_cast<std::uint16_t>((id + 1) % kFunctions));
            f.label("join" + n);
        }
        f.jmp("top").label("exit").ret();
    }

    for (std::uint16_t id = 0; id < 20; ++id) {
        a.addBlock(BlockType::Screen, { id, "screen_" + std::to_string(id), 0, {}, {}, 0, {} })
            .alloc(TypeSub::Int);
        a.addBlock(BlockType::ScreenFunc, { id, "", 0, {}, {}, 0, {} })
            .frame()
            .load(Scope::Const, id)
            .callSys(0x48);
        for (std::uint16_t line = 0; line < 10; ++line) {
            a.addBlock(BlockType::Line, { line, "line", 0, "Title", "ARG", 0, {} })
                .pushImm(TypeSub::Bool, 1)
                .pushR(Scope::Global, line)
                .move(1);
            a.addBlock(BlockType::Control, { line, "", 0, {}, {}, 0, {} }).ret();
        }
    }
    for (std::uint16_t id = 0; id < 20; ++id) {
        a.addBlock(BlockType::Menu, { id, "menu_" + std::to_string(id), 0, {}, {}, 0, {} }).ret();
        for (std::uint16_t item = 0; item < 10; ++item) {
            // Items call functions 0 to 9, while their third field and caption count from 1: item
            // 0 is F1.
            a.addBlock(BlockType::MenuItem,
                       { item,
                         "",
                         static_cast<std::uint16_t>(item + 1),
                         "F" + std::to_string(item + 1),
                         {},
                         0,
                         {} })
                .frame()
                .callLocal(item);
        }
    }
    return a.toBytes();
}

} // namespace ipobench
