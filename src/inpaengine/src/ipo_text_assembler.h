#pragma once

#include "inpaengine/src/ipo_assembler.h"

#include <string_view>

// The text form of IpoAssembler: one statement per line, for readable test fixtures and the
// demo scripts. Errors throw std::runtime_error naming the line: "line 12: unknown mnemonic
// 'lod'".
//
// Lines
//   A ';' outside a string starts a comment. Blank lines are ignored, indentation is free.
//   Keywords, mnemonics and operand words are case-insensitive; labels and texts are not.
//
// Values
//   numbers   decimal (-5, 300) or hexadecimal (0x48, -0x10)
//   texts     "..." in UTF-8, written to the file as Windows-1252. Escapes: \" \\ \t \r and
//             \xHH for the file byte HH (\x80 is the euro sign's byte, \x81 the byte 0x81). A
//             line feed (\n) is refused everywhere: the format ends texts with it.
//   bytes     two hexadecimal digits each, separated by blanks: 10 52 07 00
//
// File header (before anything else)
//   .version 5 0          major and minor version byte; default 5 0. With major 1 everything
//                         below is written in the version 1 codes, so that the loader's
//                         remapping gives the kinds, sub-codes and types written here.
//   .magic "TEST-Infotext"
//                         the header line; default "TEST-Infotext"
//
// Globals and constants
//   .global int string 12         one global per type: void bool byte int long real string
//                                 ulong numeric object, or a type code
//   .global raw 07                stored type bytes exactly as given
//   .const int -1                 a new constant: bool true|false, byte 0..255, int
//                                 -32768..32767, long/ulong/numeric/object a 32-bit value, real
//                                 3.5 (any number strtod reads in the "C" locale), string
//                                 "text", and void or a type code of 0 or 10..255 without value
//   .const raw 0a 01              one constant entry exactly as given: type byte, value bytes
//                                 (a text's bytes include its LF, 0a)
//   Globals are numbered in the order declared, constants likewise; string constants that
//   instructions name ("load const", "calle") reuse the first constant with the same text or
//   are appended.
//   .globals [header]             writes the GLOBALS block here; otherwise it is written as the
//                                 first block when there are globals
//   .constants [header]           the same for the CONSTANTS block, which otherwise follows
//                                 GLOBALS
//
// Blocks
//   .function 7 "name" key=1 arg1="label" arg2="args" marker=0 count=2
//                         starts a block; the id and the name are positional and optional (0
//                         and ""); every field is optional. count replaces the count the
//                         payload gives (to write a file that lies about its size).
//   Block words: screen menu statemachine logtable function screenfunc line control menuitem
//   state. Children are ordinary blocks that follow their parent, as in the file:
//       .screen 1 "main"          the screen's own code follows
//       .screenfunc 2
//       .line 3 "Title" arg2="ARG1;ARG2"
//       .control 4
//       .menu 10 "m"              INIT code follows
//       .menuitem 11 "" key=1 arg1="F1 text"
//   .block 0x4b 9 "x"     a block of any type code; its payload comes from .bytes and counts
//                         one item per byte (a type-18 block needs count=)
//   .logtable 2           payload from .bytes, one item per 12 bytes
//   .bytes 00 11 22       payload bytes of the current block after its instructions; after
//                         .end they are the trailing data of the file
//   .end                  the end block (type 0, empty name, count 0); the loader stops there
//
// Instructions (in the current code block; "name:" before one, or on a line of its own, is a
// label: the index of the next instruction, usable as a jump target in that block)
//   load|pushref|loadinoutref|pushr|pushrefstore <scope> <index>
//                         scope global const local screen menu sm, or a number (any sub-code)
//   load const "text"     the index of a pooled string constant
//   alloc <type>          bool int byte long real string object ulong (0x50..0x57) or a number
//   pushimm <type> <v>    the same type words; v -32768..65535 or true/false, written as the
//                         16-bit operand
//   alu <op>              add sub mul div lt gt le ge eq ne and or xor neg not band bor bxor,
//                         or a number
//   jmp|jmpnz <label>     or a target index
//   call local <id>       a FUNCTION block by id
//   call sys <name>       a built-in by catalog name (settitle) or id (0x48)
//   call <sub> <operand>  any sub-code
//   calle "lib::func:sig" the import's name as a pooled string constant; or a constant index
//   move <n>, logtable <n>, nop, ret, frame
//   op <kind> <sub> <operand>
//                         any instruction by its numbers
//   raw 10 52 07 00       four bytes exactly as stored, never remapped
//
// Example
//   .global int
//   .function 0 "inpainit"
//       frame
//       load const "Hello"
//       call sys settitle
//   loop:
//       pushimm int 1
//       pushr global 0
//       move 1
//       jmp loop
class IpoTextAssembler
{
public:
    // Adds the statements of text to the assembler.
    static void parseInto(IpoAssembler& assembler, std::string_view text);
    static IpoAssembler::Output assemble(std::string_view text);
    static std::vector<std::uint8_t> toBytes(std::string_view text) { return assemble(text).bytes; }
};
