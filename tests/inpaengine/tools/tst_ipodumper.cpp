/*
 * Checks the text that IpoDumper lists for a program, either whole through dump or one instruction
 * list at a time through listInstructions. Most programs are written as assembler text and built
 * by assembledProgram, so each expected listing can be read against its source. Further tables
 * cover constantNote and the free functions that name opcodes, operators, types and scopes, with
 * the fallback for codes that have no name. The expected lines include trailing blanks, as the
 * mnemonic column has a fixed width, so any change of layout shows up here.
 */
#include "inpaengine/src/ipo/ipo_loader.h"
#include "inpaengine/src/ipo/ipo_text_assembler.h"
#include "inpaengine/src/tools/ipo_dumper.h"
#include "support/commadecimallocale.h"
#include "support/ipofixtures.h"

#include <QTest>

#include <optional>
#include <sstream>
#include <variant>

using namespace Inpa;
using testsupport::assembledProgram;
using testsupport::CommaDecimalLocale;
using testsupport::textLines;

// Lets QTest carry a Value in a data column and QFETCH take it out again. The macro has to stand
// outside every namespace.
Q_DECLARE_METATYPE(Inpa::Value)

namespace {

// Designated initializers must follow the order in which Options declares its members. That order
// isn't the one in the output, where the index comes before the bytes.
constexpr IpoDumper::Options kAllListingOptions{
    .showBytes = true, .showIndex = true, .showLabels = true, .showComments = true
};

} // namespace

class TestIpoDumper : public QObject
{
    Q_OBJECT
private slots:
    void emptyProgramListsOnlyTheHeader();
    void listsEverySectionInIdOrder();
    void leavesOutWhatHasNoCode();
    void listsOperands_data();
    void listsOperands();
    void notesConstants_data();
    void notesConstants();
    void laysOutInstructionLines_data();
    void laysOutInstructionLines();
    void version1ListsDecodedKindsBesideStoredBytes();
    void namesCodesWithFallbacks_data();
    void namesCodesWithFallbacks();
};

// A section heading appears only when the section has entries, so an empty program lists its
// version and six zero counts. Without a .version statement the assembled program is version 5.0.
void TestIpoDumper::emptyProgramListsOnlyTheHeader()
{
    const IpoProgram program = assembledProgram("");
    QCOMPARE(IpoDumper(program, kAllListingOptions).dump(),
             std::string("; IPO Disassembly\n"
                         "; Version: 5.0\n"
                         "\n"
                         "; Globals: 0\n"
                         "; Constants: 0\n"
                         "; Functions: 0\n"
                         "; Screens: 0\n"
                         "; Menus: 0\n"
                         "; State Machines: 0\n"
                         "\n"));
}

// Covers the whole layout in one program: functions, screens, menus and state machines, each with
// its header block, followed by the code of its parts.
void TestIpoDumper::listsEverySectionInIdOrder()
{
    // helper comes first in the file but lists after main, whose id is lower.
    const IpoProgram program = assembledProgram(R"(
.global int
.global string
.const string "Hello"
.function 2 "helper"
    ret
.function 1 "main"
    frame
    load const 0
    call sys settitle
top:
    load global 0
    pushimm int 10
    alu lt
    jmpnz done
    load global 0
    pushimm int 1
    alu add
    pushr global 0
    move 1
    jmp top
done:
    call local 2
    ret
.screen 5 "s_main"
    alloc int
.screenfunc 6
    frame
    pushimm bool 1
    call sys setscreen
.line 7 "Status"
    pushimm byte 0x41
.control 8 "ctl"
    ret
.menu 10 "m_main"
    ret
.menuitem 11 "F1"
    call local 1
.menuitem 12 "F10"
.statemachine 20 "sm_main"
.state 21 "idle"
    ret
)");
    const char* expected = R"(; IPO Disassembly
; Version: 5.0

; Globals: 2
; Constants: 1
; Functions: 2
; Screens: 1
; Menus: 1
; State Machines: 1

; ======== FUNCTIONS ========

; ========================================
; Function: main
; Block ID: 1
; Instructions: 15
; ========================================
  0000: [0f 00 00 00] FRAME         ; push call frame
  0001: [01 01 00 00] LOAD         const[0] ; string "Hello"
  0002: [0c 81 03 00] CALL         sys settitle
L3:
  0003: [01 00 00 00] LOAD         global[0]
  0004: [11 51 0a 00] PUSHIMM      10 ; int
  0005: [09 64 00 00] ALU          LT
  0006: [0b 00 0d 00] JMPNZ        @L13 ; jump if false
  0007: [01 00 00 00] LOAD         global[0]
  0008: [11 51 01 00] PUSHIMM      1 ; int
  0009: [09 60 00 00] ALU          ADD
  000a: [06 00 00 00] PUSHR        global[0]
  000b: [05 00 01 00] MOVE          ; assign
  000c: [0a 00 03 00] JMP          @L3
L13:
  000d: [0c 80 02 00] CALL         user helper
  000e: [0e 00 00 00] RET           ; return

; ========================================
; Function: helper
; Block ID: 2
; Instructions: 1
; ========================================
  0000: [0e 00 00 00] RET           ; return

; ======== SCREENS ========

; ----------------------------------------
; Screen: s_main
; Block ID: 5
; Lines: 1
; ----------------------------------------

; [ALLOC]
  0000: [08 51 00 00] ALLOC        0 ; allocate locals

; [INIT]
  0000: [0f 00 00 00] FRAME         ; push call frame
  0001: [11 50 01 00] PUSHIMM      1 ; bool TRUE
  0002: [0c 81 04 00] CALL         sys setscreen

; [LINE 0] Status
  0000: [11 52 41 00] PUSHIMM      65 ; byte

; [LINE 0][CTRL 0] ctl
  0000: [0e 00 00 00] RET           ; return

; ======== MENUS ========

; ----------------------------------------
; Menu: m_main
; Block ID: 10
; Items: 2
; ----------------------------------------

; [INIT]
  0000: [0e 00 00 00] RET           ; return

; [ITEM 0] F1
  0000: [0c 80 01 00] CALL         user main

; [ITEM 1] F10

; ======== STATE MACHINES ========

; ----------------------------------------
; State Machine: sm_main
; Block ID: 20
; States: 1
; ----------------------------------------

; [STATE] idle
  0000: [0e 00 00 00] RET           ; return

)";
    // Comparing lists of lines lets QCOMPARE report the first line that differs instead of two
    // long texts.
    QCOMPARE(textLines(IpoDumper(program, kAllListingOptions).dump()), textLines(expected));
}

void TestIpoDumper::leavesOutWhatHasNoCode()
{
    // The jump to 9 points past the end of a function with two instructions. The screen and the
    // menu have no code of their own, only a line and an item below them.
    IpoProgram program = assembledProgram(R"(
.function 5 "far"
    jmp 9
    ret
.screen 3 "bare"
.line 4 "no_code"
.menu 1 "empty_init"
.menuitem 2 "only"
    ret
)");
    // The operand still reads "@L9", but no label line is printed, as there is no instruction 9 to
    // put it before. ALLOC and INIT headings vanish when there is no code, while the line and item
    // headings stay.
    const char* expected = R"(; IPO Disassembly
; Version: 5.0

; Globals: 0
; Constants: 0
; Functions: 1
; Screens: 1
; Menus: 1
; State Machines: 0

; ======== FUNCTIONS ========

; ========================================
; Function: far
; Block ID: 5
; Instructions: 2
; ========================================
  JMP          @L9
  RET          

; ======== SCREENS ========

; ----------------------------------------
; Screen: bare
; Block ID: 3
; Lines: 1
; ----------------------------------------

; [LINE 0] no_code

; ======== MENUS ========

; ----------------------------------------
; Menu: empty_init
; Block ID: 1
; Items: 1
; ----------------------------------------

; [ITEM 0] only
  RET          

)";
    // Only labels are switched on, so the lines carry no index, bytes or notes.
    const IpoDumper dumper(program, { .showLabels = true });
    QCOMPARE(textLines(dumper.dump()), textLines(expected));

    // Records built in memory may lack a body altogether; they list as empty ones do.
    program.screens.at(3).body.reset();
    program.screens.at(3).lines.at(0).body.reset();
    program.menus.at(1).body.reset();
    QCOMPARE(textLines(dumper.dump()), textLines(expected));
}

void TestIpoDumper::listsOperands_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("commaLocale");

    // The comma locale is off unless a row asks for it, as it matters only where a real number is
    // printed.
    const auto row
        = [](const char* name, const char* code, const char* line, bool commaLocale = false) {
              QTest::newRow(name) << QByteArray(code) << QByteArray(line) << commaLocale;
          };
    // A kind without a mnemonic shows its number in hex, followed by the raw sub-code with two
    // digits and the operand with four. Kind 200 is 0xC8, hence OP_C8.
    row("kind 0", "op 0 0x12 0x0304", "  OP_00        12, 0304");
    row("kind 200", "op 200 1 0xbeef", "  OP_C8        01, beef");
    row("alu add", "alu add", "  ALU          ADD");
    // 0x72 is one past the last named ALU operation.
    row("alu 0x72", "op 9 0x72", "  ALU          ALU_72");
    row("global", "load global 12", "  LOAD         global[12]");
    // Unnamed scopes get a prefix by range: "scope_" below 0x40 and "ui_" from there on.
    row("scope 0x05", "load 5 3", "  LOAD         scope_05[3]");
    row("scope 0x43", "pushref 0x43 2", "  PUSHREF      ui_43[2]");
    row("state scope", "pushr sm 1", "  PUSHR        state[1]");
    row("inout local", "loadinoutref local 3", "  LOADINOUTREF local[3]");
    row("ref store", "pushrefstore screen 4", "  PUSHREFSTORE screen[4]");
    row("const string", "load const 2", "  LOAD         const[2] ; string \"Hello\"");
    // listsOperands defines three constants, so index 99 has no note. The blank that would come
    // before the note stays.
    row("const out of range", "load const 99", "  LOAD         const[99] ");
    row("const real, comma locale", "pushref const 1", "  PUSHREF      const[1] ; real 0.500000",
        true);
    row("call sys", "call sys settitle", "  CALL         sys settitle");
    // Only the low byte of the operand selects the system function: 0x103 is looked up as 3, which
    // is settitle.
    row("call sys by low byte", "call 0x81 0x103", "  CALL         sys settitle");
    // When the low byte has no name, the whole operand is printed in hex, so 0x1a0 becomes sys_1a0
    // and keeps its high byte visible.
    row("call sys gap", "call 0x81 0x19", "  CALL         sys_19");
    row("call sys gap high byte", "call 0x81 0x1a0", "  CALL         sys_1a0");
    // A local call shows the name of the function with that id, and falls back to "func_" with the
    // id when there is none.
    row("call local", "call local 7", "  CALL         user target");
    row("call local missing", "call local 8", "  CALL         func_8");
    row("call other sub", "call 0x82 300", "  CALL         call_82[300]");
    // Only a text constant can describe the external function, so index 1, a real, and index 50,
    // which doesn't exist, list without a note.
    row("calle string", "calle 0", "  CALLE        dll[0] ; \"lib::func:3\"");
    row("calle real", "calle 1", "  CALLE        dll[1]");
    row("calle out of range", "calle 50", "  CALLE        dll[50]");
    row("jmp", "jmp 5", "  JMP          @5");
    // The note spells out that the branch is taken on false, which the mnemonic doesn't suggest.
    // Without labels the target is the plain instruction number.
    row("jmpnz", "jmpnz 2", "  JMPNZ        @2 ; jump if false");
    row("move", "move 1", "  MOVE          ; assign");
    row("alloc", "op 8 0x51 3", "  ALLOC        3 ; allocate locals");
    row("logtable", "logtable 4", "  LOGTABLE     table[4] ; logic table lookup");
    row("nop", "nop", "  NOP          ");
    row("ret", "ret", "  RET           ; return");
    row("frame", "frame", "  FRAME         ; push call frame");
    // Every operand other than 0 counts as TRUE, and the number itself is shown unsigned: 0xffff
    // gives 65535.
    row("bool true", "pushimm bool 1", "  PUSHIMM      1 ; bool TRUE");
    row("bool false", "pushimm bool 0", "  PUSHIMM      0 ; bool FALSE");
    row("bool 7", "pushimm bool 7", "  PUSHIMM      7 ; bool TRUE");
    row("bool unsigned", "pushimm bool 0xffff", "  PUSHIMM      65535 ; bool TRUE");
    // Int and long read the 16-bit operand as signed: 0xffff is 65535, minus 65536 gives -1.
    row("int -1", "pushimm int 0xffff", "  PUSHIMM      -1 ; int");
    // A byte uses only the low half of the operand: 0x1223 leaves 0x23, which is 35.
    row("byte low byte", "pushimm byte 0x1223", "  PUSHIMM      35 ; byte");
    row("long signed", "pushimm long 0x8000", "  PUSHIMM      -32768 ; long");
    // Past byte every sub-code pushes an int of the operand; they used to show a constant.
    row("real pushes an int", "pushimm real 2", "  PUSHIMM      2 ; int");
    // Read as signed, 0xffd8 would come out as -40.
    row("ulong is unsigned", "pushimm ulong 0xffd8", "  PUSHIMM      65496 ; int");
    row("other sub", "op 17 0x5f 99", "  PUSHIMM      99 ; int");
}

void TestIpoDumper::listsOperands()
{
    QFETCH(QByteArray, code);
    QFETCH(QByteArray, line);
    QFETCH(bool, commaLocale);

    // The row's code is appended after the last .function line and so becomes the body of function
    // 1. The constants get the indexes 0 to 2 in the order written, and function 7 is there as a
    // call target.
    const IpoProgram program = assembledProgram(R"(
.const string "lib::func:3"
.const real 0.5
.const string "Hello"
.function 7 "target"
    ret
.function 1 "f"
)" + code);
    const IpoDumper dumper(program, { .showComments = true });
    std::ostringstream out;
    {
        // The locale lives only in this block, around the one call it is meant to influence, so
        // that the comparison below runs without it. QSKIP returns from the test and ends it as
        // well.
        std::optional<CommaDecimalLocale> locale;
        if (commaLocale) {
            locale.emplace();
            if (!locale->active())
                QSKIP("no comma-decimal locale installed (Debian: locales-all)");
        }
        dumper.listInstructions(out, program.functions.at(1).instructions);
    }
    // One instruction gives exactly one line, closed by a line feed.
    QCOMPARE(QByteArray::fromStdString(out.str()), line + '\n');
}

// g++ 12 warns wrongly about the string concatenations below (known false -Warray-bounds and
// -Wstringop-overflow reports).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
void TestIpoDumper::notesConstants_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<Value>("value");
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("note");

    // 40 bytes is the longest text that a note shows in full.
    const std::string forty(40, 'x');
    // The index is 0 unless a row says otherwise, because the program holds a single constant.
    const auto row = [](const char* name, std::uint8_t type, const Value& value,
                        const std::string& note, int index = 0) {
        QTest::newRow(name) << int(type) << value << index << QByteArray::fromStdString(note);
    };
    row("bool true", ValueType::Bool, true, "; bool TRUE");
    row("bool false", ValueType::Bool, false, "; bool FALSE");
    row("byte", ValueType::Byte, 200, "; byte 200");
    row("int", ValueType::Int, -1, "; int -1");
    row("long", ValueType::Long, -100000, "; long -100000");
    row("real", ValueType::Real, -1.25, "; real -1.250000");
    // Types without a printed form of their own show a question mark instead of the stored number.
    row("ulong", ValueType::ULong, 5, "; ulong ?");
    row("object", ValueType::Object, 5, "; object ?");
    row("empty text", ValueType::String, std::string(), "; string \"\"");
    row("40 bytes whole", ValueType::String, forty, "; string \"" + forty + "\"");
    // One byte over the limit, so the note shows the first 40 bytes and then three dots.
    row("41 bytes cut", ValueType::String, forty + "y", "; string \"" + forty + "...\"");
    // Tab, carriage return and double quote are escaped, but a backslash is printed as it is. The
    // text can therefore not always be turned back into the stored bytes.
    row("escapes", ValueType::String, std::string("a\tb\rc\"d\\e"),
        "; string \"a\\tb\\rc\\\"d\\e\"");
    row("line feed", ValueType::String, std::string("x\ny"), "; string \"x\\ny\"");
    // The tab takes two characters in the note but counts as one stored byte, which leaves room
    // for 39 of the 40 x.
    row("cut counts stored bytes", ValueType::String, "\t" + forty,
        "; string \"\\t" + std::string(39, 'x') + "...\"");
    // 38 bytes plus the two of the umlaut make exactly 40, so nothing is cut.
    row("40 bytes ending in an umlaut", ValueType::String, std::string(38, 'x') + "\xC3\xB6",
        "; string \"" + std::string(38, 'x') + "\xC3\xB6\"");
    // A cut after 40 bytes used to split the umlaut's two bytes, leaving invalid UTF-8.
    row("cut keeps characters whole", ValueType::String, std::string(39, 'x') + "\xC3\xB6z",
        "; string \"" + std::string(39, 'x') + "...\"");
    // The only constant has index 0; asking for index 1 gives an empty note instead of an error.
    row("index out of range", ValueType::Int, 1, "", 1);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Constants normally take the way through a file image, written by the assembler and parsed again,
// so the note is made from what a loaded program would hold.
void TestIpoDumper::notesConstants()
{
    QFETCH(int, type);
    QFETCH(Value, value);
    QFETCH(int, index);
    QFETCH(QByteArray, note);

    IpoProgram program;
    // std::get throws if the value isn't a string, so the type test has to come first; the || then
    // skips the search for other types.
    const bool fileCanHold = !std::holds_alternative<std::string>(value)
        || std::get<std::string>(value).find('\n') == std::string::npos;
    if (fileCanHold) {
        IpoAssembler assembler;
        assembler.addConstant(static_cast<std::uint8_t>(type), value);
        program = parseIpo(assembler.toBytes());
    } else {
        // A file ends every text with a line feed, so only a program built in memory has one.
        program.constants.entries.push_back(StackEntry(static_cast<std::uint8_t>(type), value));
    }
    // Makes sure that both ways stored exactly one entry, which the indexes 0 and 1 in the table
    // rely on.
    QCOMPARE(program.constants.entries.size(), std::size_t(1));
    // No option is set: constantNote returns its text whether or not comments are switched on.
    const IpoDumper dumper(program, {});
    QCOMPARE(QByteArray::fromStdString(dumper.constantNote(static_cast<std::uint16_t>(index))),
             note);
}

// Lists the same three instructions under each option alone, then with none and with all of them,
// to show that the options don't affect each other.
void TestIpoDumper::laysOutInstructionLines_data()
{
    QTest::addColumn<bool>("showIndex");
    QTest::addColumn<bool>("showBytes");
    QTest::addColumn<bool>("showLabels");
    QTest::addColumn<bool>("showComments");
    QTest::addColumn<QStringList>("lines");

    // 0xabcd is 43981, minus 65536 gives -21555. The empty last entry comes from the line feed
    // that ends the listing.
    QTest::newRow("bare") << false << false << false << false
                          << QStringList{ "  JMPNZ        @2", "  PUSHIMM      -21555",
                                          "  RET          ", "" };
    QTest::newRow("index") << true << false << false << false
                           << QStringList{ "  0000: JMPNZ        @2", "  0001: PUSHIMM      -21555",
                                           "  0002: RET          ", "" };
    QTest::newRow("bytes") << false << true << false << false
                           << QStringList{ "  [0b 00 02 00] JMPNZ        @2",
                                           "  [11 51 cd ab] PUSHIMM      -21555",
                                           "  [0e 00 00 00] RET          ", "" };
    // Labels change two things at once: the operand turns from "@2" into "@L2", and a line "L2:"
    // appears before the target.
    QTest::newRow("labels") << false << false << true << false
                            << QStringList{ "  JMPNZ        @L2", "  PUSHIMM      -21555",
                                            "L2:", "  RET          ", "" };
    QTest::newRow("comments") << false << false << false << true
                              << QStringList{ "  JMPNZ        @2 ; jump if false",
                                              "  PUSHIMM      -21555 ; int",
                                              "  RET           ; return", "" };
    // With everything on, the order in a line is index, bytes, instruction, note. A label line has
    // none of these columns.
    QTest::newRow("all") << true << true << true << true
                         << QStringList{ "  0000: [0b 00 02 00] JMPNZ        @L2 ; jump if false",
                                         "  0001: [11 51 cd ab] PUSHIMM      -21555 ; int",
                                         "L2:", "  0002: [0e 00 00 00] RET           ; return",
                                         "" };
}

void TestIpoDumper::laysOutInstructionLines()
{
    QFETCH(bool, showIndex);
    QFETCH(bool, showBytes);
    QFETCH(bool, showLabels);
    QFETCH(bool, showComments);
    QFETCH(QStringList, lines);

    // The jump target 2 is the last instruction, so a label has a line to stand before.
    const IpoProgram program = assembledProgram(".function 1 \"f\"\n"
                                                "    jmpnz 2\n"
                                                "    pushimm int 0xabcd\n"
                                                "    ret\n");
    const IpoDumper dumper(program,
                           { .showBytes = showBytes,
                             .showIndex = showIndex,
                             .showLabels = showLabels,
                             .showComments = showComments });
    std::ostringstream out;
    dumper.listInstructions(out, program.functions.at(1).instructions);
    QCOMPARE(textLines(out.str()), lines);
}

void TestIpoDumper::version1ListsDecodedKindsBesideStoredBytes()
{
    // Version 1 stores RET as 13, FRAME as 14, CALLE as 15 and PUSHIMM as 16 with its real
    // sub-code 0x52; the listing names the decoded instruction and shows the stored bytes.
    const IpoProgram program = assembledProgram(R"(
.version 1 2
.function 1 "old"
    raw 0e 00 00 00
    raw 0f 00 03 00
    raw 10 52 00 00
    raw 0d 00 00 00
)");
    const QStringList lines = textLines(IpoDumper(program, kAllListingOptions).dump());
    QVERIFY(lines.contains("; Version: 1.2"));
    // The first column of bytes is what the file stores, one lower than the kind that later
    // versions use: 0e for FRAME where version 5 has 0f. Sub-code 0x52 would be a byte in version
    // 5, but here it is a real and so lists as an int. The program has no constants, hence no note
    // after dll[3].
    const QStringList expected{
        "  0000: [0e 00 00 00] FRAME         ; push call frame",
        "  0001: [0f 00 03 00] CALLE        dll[3]",
        "  0002: [10 52 00 00] PUSHIMM      0 ; int",
        "  0003: [0d 00 00 00] RET           ; return",
    };
    // The header lines come first, so the search finds where the code starts; the four lines must
    // then follow one another without a gap.
    const qsizetype first = lines.indexOf(expected.first());
    // On a miss, this prints the whole listing instead of going on with the index -1.
    QVERIFY2(first >= 0, qPrintable(lines.join(u'\n')));
    QCOMPARE(lines.mid(first, expected.size()), expected);
}

void TestIpoDumper::namesCodesWithFallbacks_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("name");

    // The row's name is made from table and code, such as "alu 0x60", so a failure tells which
    // lookup went wrong.
    const auto row = [](const char* table, int code, const char* name) {
        QTest::addRow("%s 0x%02x", table, code) << QByteArray(table) << code << QByteArray(name);
    };
    // Kinds start at 1, so the name of kind k stands at k - 1: LOAD is 1 and PUSHIMM is 17. The
    // order in this array is the numbering itself.
    const char* mnemonics[]
        = { "LOAD",         "PUSHREF", "LOADINOUTREF", "NOP",      "MOVE",   "PUSHR",
            "PUSHREFSTORE", "ALLOC",   "ALU",          "JMP",      "JMPNZ",  "CALL",
            "CALLE",        "RET",     "FRAME",        "LOGTABLE", "PUSHIMM" };
    for (int kind = 1; kind <= 17; ++kind)
        row("mnemonic", kind, mnemonics[kind - 1]);
    // 0 and 18 are the direct neighbours of the named range; 18 is 0x12, hence OP_12.
    row("mnemonic", 0, "OP_00");
    row("mnemonic", 18, "OP_12");
    row("mnemonic", 0xab, "OP_AB");

    // One list serves two tables: the operator names are in lower case, and the mnemonics are the
    // same words in upper case.
    const char* alu[] = { "add", "sub", "mul", "div", "lt",  "gt",  "le",   "ge",  "eq",
                          "ne",  "and", "or",  "xor", "neg", "not", "band", "bor", "bxor" };
    // 0x60 to 0x71 are 18 codes, one for each name above.
    for (int sub = 0x60; sub <= 0x71; ++sub) {
        row("operator", sub, alu[sub - 0x60]);
        row("alu", sub, QByteArray(alu[sub - 0x60]).toUpper().constData());
    }
    // The fallbacks follow the case of their table: ALU_5F as a mnemonic, alu_5f as an operator
    // name.
    row("alu", 0x5f, "ALU_5F");
    row("operator", 0x5f, "alu_5f");
    row("alu", 0xab, "ALU_AB");
    row("operator", 0xab, "alu_ab");

    const char* types[]
        = { "void", "bool", "byte", "int", "long", "real", "string", "ulong", "numeric", "object" };
    for (int type = 0; type <= 9; ++type)
        row("type", type, types[type]);
    // Types have one common fallback that doesn't show the code, unlike the other tables.
    row("type", 10, "unknown");
    row("type", 0xff, "unknown");

    row("scope", 0x00, "global");
    row("scope", 0x01, "const");
    row("scope", 0x02, "local");
    row("scope", 0x40, "screen");
    row("scope", 0x41, "menu");
    row("scope", 0x42, "state");
    // 0x3f and 0x43 check both sides of the range from 0x40, where the prefix changes from
    // "scope_" to "ui_". The digits are in lower case.
    row("scope", 0x03, "scope_03");
    row("scope", 0x3f, "scope_3f");
    row("scope", 0x43, "ui_43");
    row("scope", 0xfa, "ui_fa");
}

void TestIpoDumper::namesCodesWithFallbacks()
{
    QFETCH(QByteArray, table);
    QFETCH(int, code);
    QFETCH(QByteArray, name);

    const auto c = static_cast<std::uint8_t>(code);
    std::string actual;
    // The last branch takes every table name not matched before it, so a misspelt name in a data
    // row would end up at scopeName.
    if (table == "mnemonic")
        actual = mnemonicName(c);
    else if (table == "alu")
        actual = aluMnemonic(c);
    else if (table == "operator")
        actual = aluOperatorName(c);
    else if (table == "type")
        actual = valueTypeText(c);
    else
        actual = scopeName(c);
    QCOMPARE(QByteArray::fromStdString(actual), name);
}

QTEST_GUILESS_MAIN(TestIpoDumper)
#include "tst_ipodumper.moc"
