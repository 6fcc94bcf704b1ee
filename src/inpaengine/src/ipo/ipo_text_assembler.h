#pragma once

#include "inpaengine/src/ipo/ipo_assembler.h"

#include <string_view>

// The text form of IpoAssembler: one statement per line, for readable test fixtures and the
// demo scripts. The file is written in the order of the statements, block by block, exactly as
// the format lays it out; nothing is reordered except the pooled GLOBALS and CONSTANTS blocks
// (below). Errors throw std::runtime_error naming the line: "line 12: unknown mnemonic 'lod'".
//
// Lines
//   A ';' outside a text starts a comment. Blank lines are ignored, indentation is free.
//   Directives start with '.', labels end with ':', everything else is an instruction.
//   Directives, mnemonics and operand words (scopes, types, ALU operations, built-in names)
//   are case-insensitive; labels and texts are not.
//
// Values
//   numbers   decimal (-5, 300) or hexadecimal (0x48, -0x10)
//   texts     "..." in UTF-8, written to the file as Windows-1252. Escapes: \" \\ \t \r and
//             \xHH for the file byte HH (\x80 is the euro sign's byte, \x81 the byte 0x81), so
//             every byte can be written. A line feed (\n) is refused everywhere: the format
//             ends its texts with one. A character outside Windows-1252 is refused too.
//   bytes     two hexadecimal digits each, separated by blanks: 10 52 07 00
//
// File header (before any other statement)
//   .version 5 0          major and minor version byte; default 5 0. With major 1 the
//                         statements below are written in the version 1 codes (CALLE 15, RET
//                         13, FRAME 14, PUSHIMM 16; ALLOC and PUSHIMM real 0x52, string 0x53,
//                         long 0x54; the version 1 constant and global type bytes), so that the
//                         loader's remapping gives back what the text says. What version 1
//                         cannot express is refused: logtable, the byte sub-code, constants
//                         other than bool, int, long, real and string, globals other than void,
//                         bool, int, long, real, string and ulong.
//   .magic "TEST-Infotext"
//                         the header line; default "TEST-Infotext"
//
// Globals and constants
//   .global int string 12         one global per type: void bool byte int long real string
//                                 ulong numeric object, or a type code
//   .global raw 07                stored type bytes exactly as given, in any version
//   .const int -1                 a new constant: bool true|false|0|1, byte 0..255, int
//                                 -32768..32767, long/ulong/numeric/object a 32-bit value
//                                 (signed or unsigned), real 3.5 (what strtod reads in the "C"
//                                 locale), string "text"; void and type codes 0 and 10..255
//                                 take no value
//   .const raw 0a 01              one constant entry exactly as given: type byte, value bytes
//                                 (a text's bytes include its LF, 0a)
//   Globals and constants are numbered in the order declared. A string constant named by an
//   instruction ("load const", "calle") is the first constant with that text, appended when
//   there is none; .const always appends.
//   .globals [header]             the GLOBALS block goes here (even when empty); otherwise it
//                                 is the first block of the file, when there are globals
//   .constants [header]           the same for the CONSTANTS block, which otherwise comes right
//                                 after GLOBALS
//
// Blocks
//   .function 7 "name" key=1 arg1="label" arg2="args" marker=0 count=2
//                         starts a block. The id and the name are positional; every part is
//                         optional (id 0, empty texts, marker 0); id= and name= work as fields
//                         too. count replaces the count the payload gives, to write a file that
//                         lies about its size.
//   Block words: screen menu statemachine logtable function screenfunc line control menuitem
//   state. A code block's count is its number of instructions. Children are ordinary blocks
//   that follow their parent, as in the file:
//       .screen 1 "main"          the screen's own code follows
//       .screenfunc 2
//       .line 3 "Title" arg2="ARG1;ARG2"
//       .control 4
//       .menu 10 "m"              its INIT code follows
//       .menuitem 11 "" key=1 arg1="F1 text"
//   .logtable 2           payload from .bytes, counted in 12-byte entries
//   .block 0x4b 9 "x"     a block of any type code, known or not; payload from .bytes, counted
//                         in bytes (a type-18 block needs count=, its entries vary in size)
//   .bytes 00 11 22       bytes appended to the current block's payload, after its
//                         instructions (which alone make a code block's count); after .end
//                         they are trailing data behind the end block
//   .end                  the end block (type 0, empty name, count 0); the loader stops there
//
// Instructions, in the current code block. "name:" before one, or on a line of its own, is a
// label: the index of the next instruction (the block's end when none follows), a jump target
// within that block only.
//   load|pushref|loadinoutref|pushr|pushrefstore <scope> <index>
//                         scope global const local screen menu sm, or a number (any sub-code)
//   load const "text"     the index of a pooled string constant
//   alloc <type>          bool int byte long real string object ulong (0x50..0x57) or a number
//   pushimm <type> <v>    the same type words; v -32768..65535 or true|false, written as the
//                         16-bit operand (the interpreter widens it by the sub-code). A negative
//                         v for a type that reads the operand unsigned (all but bool, int and
//                         long) is written as asked, with a warning in the output
//   alu <op>              add sub mul div lt gt le ge eq ne and or xor neg not band bor bxor,
//                         or a number
//   jmp|jmpnz <label>     or a target index
//   call local <id>       a FUNCTION block by id
//   call sys <name>       a built-in by catalog name (settitle) or id (0x48)
//   call <sub> <operand>  any sub-code
//   calle "lib::func:sig" the import's name as a pooled string constant; or a constant index
//   move <n>, logtable <n>, nop, ret, frame
//   op <kind> [<sub> [<operand>]]
//                         any instruction by the interpreter's numbers (remapped in version 1)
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
