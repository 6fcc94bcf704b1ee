/*
 * Compiles snippets of source against IPO models assembled from text and checks the instruction
 * words or the error text that come back. A compile has two kinds of result: the snippet's own
 * words are returned for the caller to insert, while new constants, globals and local ALLOCs go
 * straight into the model, and new names into the SnippetNames table passed along. The tests
 * therefore build their own model and look at the model after compiling. Most cases are table rows
 * that name a source and its expected words or error; the last test inserts the returned words
 * with IpoPatcher and runs the result.
 */
#include "inpaengine/src/ipo/ipo_codes.h"
#include "inpaengine/src/ipo/ipo_compile_error.h"
#include "inpaengine/src/ipo/ipo_patcher.h"
#include "inpaengine/src/tools/ipo_snippet_compiler.h"
#include "inpaengine/src/tools/snippet_block_compiler.h"
#include "support/snippetcompile.h"

#include <QStringList>
#include <QTest>

using testsupport::compileSnippet;
using testsupport::describeWords;
using testsupport::globalsAfterRun;
using testsupport::SnippetCompile;
using testsupport::snippetModel;
namespace BlockType = Inpa::BlockType;

namespace {

// Functions a block of the file calls have a known parameter count, so only those can get
// locals. Blocks: 0 GLOBALS (g_00 unused, g_01 int, g_02 string, g_03 real, g_04 bool, g_05 long,
// g_06 byte), 1 CONSTANTS (0 the lookup descriptor, 1 "k"), 2 main with the int local x (l_00)
// and the bool local flag (l_01), 3 callee (takes a reference), 4 caller, 5 a function named like
// a built-in, 6 lonely (never called), 7 SCREEN scr1 with an int local, 8 SCREENFUNC, 9 LINE,
// 10 loop (a jump to its statement start), 11 late (declares a local after a statement).
const QString kFixture = QStringLiteral(
    ".global int int string real bool long byte|.const string \"kernel::lookup:1.sI\"|"
    ".function 0 \"main\"|alloc int|alloc bool|ret|"
    ".function 1 \"callee\"|pushimm int 42|pushrefstore local 0|move 1|ret|"
    ".function 2 \"caller\"|frame|pushref global 1|call local 1|frame|call local 0|"
    "frame|call local 5|frame|call local 6|"
    "frame|load const \"k\"|pushref global 1|calle \"kernel::lookup:1.sI\"|ret|"
    ".function 3 \"SetTitle\"|ret|"
    ".function 4 \"lonely\"|ret|"
    ".screen 0 \"scr1\"|alloc int|.screenfunc 0|.line 0 \"L\"|"
    ".function 5 \"loop\"|alloc int|top:|load local 0|pushr global 1|move 1|jmp top|"
    ".function 6 \"late\"|load global 1|pushr global 1|move 1|alloc int|ret");
// Positions in model.blocks, not the numbers written after .function. Call operands use the
// latter: lonely is block 6 but is called as function 4, and loop is block 10 but function 5,
// because the globals and constants come first and the SCREEN blocks lie in between. Adding a
// block to the fixture shifts the ones behind it.
constexpr std::size_t kMain = 2;
constexpr std::size_t kLonely = 6;
constexpr std::size_t kScreen = 7;
constexpr std::size_t kLine = 9;
constexpr std::size_t kLoop = 10;
constexpr std::size_t kLate = 11;

// Binds source names to slots that already exist in main, keyed by block index. Without this table
// x and flag would be unknown variables, while the slot forms such as l_00 work from the block
// alone. The slots must match the order of the two ALLOCs in the fixture.
SnippetNames mainNames()
{
    SnippetNames names;
    names.locals[kMain] = { { "x", 0 }, { "flag", 1 } };
    return names;
}

// Needs a model that has a constants block, since the index is used without a check.
std::size_t constantCount(const IpoFileModel& model)
{
    return model.blocks[static_cast<std::size_t>(model.constantsBlockIndex())].constants.size();
}

} // namespace

// Qt Test runs a slot once per row of the slot with the same name plus _data, so the two names
// must stay paired. The rows reach the test through QFETCH, which looks columns up by name and
// type.
class TestSnippetCodegen : public QObject
{
    Q_OBJECT
private slots:
    void compilesStatements_data();
    void compilesStatements();
    void everyLiteralIsANewConstant();
    void localsGoToTheFrameStatementStart_data();
    void localsGoToTheFrameStatementStart();
    void refusesLocalDeclarations_data();
    void refusesLocalDeclarations();
    void declarationsShareOneScope();
    void globalsAreDeclaredInTheFileAndTheTable();
    void patchRefusalsArriveAsCompileErrors();
    void versionOneFilesGetTheirOwnCodes();
    void refusesCodeThatIsNotInACodeBlock();
    void refusesTheWordAfterTheLimit();
    void compiledSnippetsRunInTheVm_data();
    void compiledSnippetsRunInTheVm();
};

void TestSnippetCodegen::compilesStatements_data()
{
    // A row holds either words or an error and leaves the other empty, so a refused source is also
    // checked to return no words. Errors start with line:column, both counted from 1. The position
    // is the word offset in the block where the code is going to stand; it matters only to rows
    // with jumps.
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("error");

    // Tail of an assignment to g_01: push a reference to the target, then move the value into it.
    // In these words 0x00 addresses globals and 0x02 locals, followed by the slot.
    const QString store = QStringLiteral(" | pushr 0x00 1 | move 0x00 1");
    // Literals take the type of their place.
    QTest::newRow("int local") << "x = 5;" << 0 << "load const int 5 | pushr 0x02 0 | move 0x00 1"
                               << "";
    // Hex digits give the bit pattern, so 16 bits are read as a signed int: 65535 - 65536 = -1. A
    // decimal gives a value and is range checked instead, which is why 40000 is refused below
    // although it would fit in 16 bits.
    QTest::newRow("hex 0xFFFF to an int is -1")
        << "g_01 = 0xFFFF;" << 0 << "load const int -1" + store << "";
    // The lowest int: 32768 - 65536 = -32768.
    QTest::newRow("hex 0x8000 to an int")
        << "g_01 = 0x8000;" << 0 << "load const int -32768" + store << "";
    // The same reading with 32 bits, because the target g_05 is a long.
    QTest::newRow("hex 0xFFFFFFFF to a long is -1")
        << "g_05 = 0xFFFFFFFF;" << 0 << "load const long -1 | pushr 0x00 5 | move 0x00 1"
        << "";
    QTest::newRow("decimal out of the int range")
        << "g_01 = 40000;" << 0 << ""
        << "1:8 Value 40000 out of range for int (-32768..32767)";
    // The constant itself is stored as a real; no conversion instruction is emitted.
    QTest::newRow("integer to a real")
        << "g_03 = 2;" << 0 << "load const real 2 | pushr 0x00 3 | move 0x00 1"
        << "";
    QTest::newRow("number to a string") << "g_02 = 5;" << 0 << ""
                                        << "1:8 number where string is expected";
    // The column points at the literal, not at the assignment: "flag = " is 7 characters long, so
    // the 1 stands in column 8.
    QTest::newRow("number to a bool") << "flag = 1;" << 0 << ""
                                      << "1:8 number where bool is expected";
    QTest::newRow("real to an int") << "g_01 = 2.5;" << 0 << ""
                                    << "1:8 type mismatch: real where int is expected";
    QTest::newRow("string variable to an int") << "g_01 = g_02;" << 0 << ""
                                               << "1:8 type mismatch: string where int is expected";

    // Comparisons take the type of a side that has one.
    QTest::newRow("two decimal literals") << "flag = 1 == 2;" << 0 << ""
                                          << "1:10 cannot tell the type of this comparison (both "
                                             "sides are literals)";
    // Two hex digits make a byte, four an int and eight a long. That width settles the type here,
    // where neither side is a variable.
    QTest::newRow("hex widths compare as byte")
        << "flag = 0x01 == 0x02;" << 0
        << "load const byte 1 | load const byte 2 | alu 0x68 0 | pushr 0x02 1 | move 0x00 1"
        << "";
    // The literal is emitted first but typed by the operand after it, so the compiler has to look
    // at both sides before it writes the first word.
    QTest::newRow("a variable on the right types the literal on the left")
        << "flag = 5 > x;" << 0
        << "load const int 5 | load 0x02 0 | alu 0x65 0 | pushr 0x02 1 | move 0x00 1"
        << "";
    // By its two digits 0x01 would be a byte, yet it becomes a long constant because g_05 is a
    // long.
    QTest::newRow("a variable wins over a hex width")
        << "flag = 0x01 <= g_05;" << 0
        << "load const long 1 | load 0x00 5 | alu 0x66 0 | pushr 0x02 1 | move 0x00 1"
        << "";

    // Operators.
    QTest::newRow("strings concatenate")
        << "g_02 = \"ab\" + \"c\";" << 0
        << "load const string \"ab\" | load const string \"c\" | alu 0x60 0 | pushr 0x00 2 | "
           "move 0x00 1"
        << "";
    QTest::newRow("strings do not subtract") << "g_02 = \"ab\" - \"c\";" << 0 << ""
                                             << "1:13 operator - does not work on strings";
    // Both operands are computed before alu 0x6A joins them. There is no jump, so && does not skip
    // its right side, and neither does || in the row further down.
    QTest::newRow("not and and") << "flag = !g_04 && true;" << 0
                                 << "load 0x00 4 | alu 0x6E 0 | load const bool true | alu 0x6A 0 "
                                    "| pushr 0x02 1 | move 0x00 1"
                                 << "";
    // The minus belongs to g_01 alone: 0x6D negates right after the load, before the 2 is loaded
    // and multiplied.
    QTest::newRow("negation and multiplication")
        << "g_01 = -g_01 * 0x0002;" << 0
        << "load 0x00 1 | alu 0x6D 0 | load const int 2 | alu 0x62 0" + store << "";
    // Pins the precedence: & binds tighter than ^, and ^ tighter than |. The source is read as
    // (g_01 & 3) | (4 ^ 5), hence and (0x6F), xor (0x71) and last or (0x70).
    QTest::newRow("bit operators")
        << "g_01 = g_01 & 3 | 4 ^ 5;" << 0
        << "load 0x00 1 | load const int 3 | alu 0x6F 0 | load const int 4 | load const int 5 | "
           "alu 0x71 0 | alu 0x70 0"
            + store
        << "";
    QTest::newRow("or of comparisons")
        << "flag = x != 0x0001 || x >= 0x0002;" << 0
        << "load 0x02 0 | load const int 1 | alu 0x69 0 | load 0x02 0 | load const int 2 | "
           "alu 0x67 0 | alu 0x6B 0 | pushr 0x02 1 | move 0x00 1"
        << "";

    // Variables.
    QTest::newRow("g_00 is never a variable") << "g_00 = 1;" << 0 << ""
                                              << "1:1 unknown global g_00 (file has 6 globals)";
    // The global block has seven slots, but slot 0 is not counted, so the message says 6 and g_06
    // is the highest valid name.
    QTest::newRow("a global beyond the block") << "x = g_07;" << 0 << ""
                                               << "1:5 unknown global g_07 (file has 6 globals)";
    // Main has slots 0 and 1 only. An l_ name refers to an existing slot and does not create one.
    QTest::newRow("a local beyond the frame")
        << "l_02 = 1;" << 0 << ""
        << "1:1 unknown local l_02 (this block has 2 local slots; new variables cannot be "
           "declared yet)";
    QTest::newRow("a name that is no variable")
        << "x = y;" << 0 << ""
        << "1:5 unknown identifier 'y' (not a variable, and names of screens / menus only work "
           "as handle arguments)";
    // The message differs from the row above, because here the unknown name is the target and not
    // part of an expression.
    QTest::newRow("an unbound assignment target") << "z = 1;" << 0 << ""
                                                  << "1:1 unknown variable 'z'";

    // Calls.
    QTest::newRow("a built-in wins over a function of its name")
        << "settitle(\"t\");" << 0 << "frame 0x00 0 | load const string \"t\" | call 0x81 3"
        << "";
    // Built-in names are matched without regard to case, and the message repeats the spelling of
    // the source.
    QTest::newRow("one argument too many") << "SETTITLE(\"a\", \"b\");" << 0 << ""
                                           << "1:1 SETTITLE takes 1 arguments, got 2";
    QTest::newRow("an input of the wrong type") << "settitle(x);" << 0 << ""
                                                << "1:10 type mismatch: int where string is "
                                                   "expected";
    // The direction of a parameter decides how it is passed: the input is loaded as a value, the
    // output pushed as a reference so that the built-in can write to it.
    QTest::newRow("an output gets a reference")
        << "inttostring(g_01, g_02);" << 0
        << "frame 0x00 0 | load 0x00 1 | pushref 0x00 2 | call 0x81 32"
        << "";
    QTest::newRow("a literal for an output") << "inttostring(5, \"x\");" << 0 << ""
                                             << "1:16 this parameter is an output: pass a variable";
    // References are not converted, so an output needs a variable of exactly the expected type.
    QTest::newRow("an output of the wrong type")
        << "inttostring(x, g_01);" << 0 << ""
        << "1:16 type mismatch: int where string is expected";
    // The name of a SCREEN is resolved to a reference of kind 0x40 with the screen's own number,
    // here the 0 from .screen 0, not its block index 7.
    QTest::newRow("a SCREEN handle")
        << "setscreen(scr1, true);" << 0
        << "frame 0x00 0 | pushref 0x40 0 | load const bool true | call 0x81 4"
        << "";
    QTest::newRow("an unknown SCREEN") << "setscreen(nope, true);" << 0 << ""
                                       << "1:11 expected the name of a SCREEN";
    QTest::newRow("a SCREEN where a MENU is wanted") << "setmenu(scr1);" << 0 << ""
                                                     << "1:9 expected the name of a MENU";
    QTest::newRow("STATE handles") << "setstate(x);" << 0 << ""
                                   << "1:10 STATE handles are not supported yet";
    QTest::newRow("unknown function") << "f();" << 0 << ""
                                      << "1:1 unknown function 'f'";
    // Callee's parameter kinds come from an existing call: the caller block pushes a reference for
    // it, so l_00 is passed by reference as well. The 1 in the call is the function number.
    QTest::newRow("a function whose call sites pass a reference")
        << "callee(l_00);" << 0 << "frame 0x00 0 | pushref 0x02 0 | call 0x80 1"
        << "";
    // With no call to learn from, the arguments set the types: eight hex digits make the 5 a long,
    // and x goes by value.
    QTest::newRow("a function nobody calls takes the call as written")
        << "lonely(0x00000005, x);" << 0
        << "frame 0x00 0 | load const long 5 | load 0x02 0 | call 0x80 4"
        << "";
    QTest::newRow("a decimal where nothing fixes the type")
        << "lonely(5);" << 0 << ""
        << "1:8 cannot tell the type of literal 5 here; write it as 0x01 (byte), 0x0001 (int) "
           "or 0x00000001 (long)";
    // Three digits match none of the widths 2, 4 and 8, so this is as undecided as a decimal.
    QTest::newRow("a hex literal of no width") << "lonely(0x005);" << 0 << ""
                                               << "1:8 cannot tell the type of literal 0x005 "
                                                  "here; write it as 0x01 (byte), 0x0001 (int) "
                                                  "or 0x00000001 (long)";
    // The descriptor ends in "sI", and the existing CALLE passes a value and then a reference.
    // Only that direction is applied to variables: an int is accepted for the s and a long for the
    // I.
    QTest::newRow("loose CALLE parameters take any variable")
        << "lookup(g_01, g_05);" << 0
        << "frame 0x00 0 | load 0x00 1 | pushref 0x00 5 | calle 0x01 0"
        << "";
    // A literal has no type of its own and takes it from the letter, and a number cannot become a
    // string.
    QTest::newRow("but a literal must fit the letter") << "lookup(5, g_05);" << 0 << ""
                                                       << "1:8 number where string is expected";

    // Control flow; jump targets count from the position.
    QTest::newRow("if and else from 10")
        << "if (flag) { settitle(\"a\"); } else { settitle(\"b\"); }" << 10
        << "load 0x02 1 | move 0x00 1 | jmpnz 0x00 17 | frame 0x00 0 | load const string \"a\" | "
           "call 0x81 3 | jmp 0x00 20 | frame 0x00 0 | load const string \"b\" | call 0x81 3"
        << "";
    // Jmpnz is the way out when the condition is false. The words stand at 0 to 3, so it goes to
    // 4, the first position after the snippet. Without an else no jmp is emitted. In the row
    // before, from 10, the false branch begins at 17 and the jmp at 16 skips it to 20.
    QTest::newRow("if without else")
        << "if (flag) return;" << 0 << "load 0x02 1 | move 0x00 1 | jmpnz 0x00 4 | ret 0x00 0"
        << "";
    QTest::newRow("empty while from 0")
        << "while (flag) { }" << 0 << "load 0x02 1 | move 0x00 1 | jmpnz 0x00 4 | jmp 0x00 0"
        << "";
    // The words take 5 to 15. The jmp at 15 returns to 5, so the condition is computed again on
    // each pass, and jmpnz leaves to 16. A wrong start position would shift both targets.
    QTest::newRow("while with a body from 5")
        << "while (x < 0x0003) { x = x + 1; }" << 5
        << "load 0x02 0 | load const int 3 | alu 0x64 0 | move 0x00 1 | jmpnz 0x00 16 | "
           "load 0x02 0 | load const int 1 | alu 0x60 0 | pushr 0x02 0 | move 0x00 1 | jmp 0x00 5"
        << "";
    QTest::newRow("a condition that is no bool") << "if (x) return;" << 0 << ""
                                                 << "1:5 type mismatch: int where bool is expected";
    // Braces alone emit no words.
    QTest::newRow("a block") << "{ return; }" << 0 << "ret 0x00 0"
                             << "";
}

void TestSnippetCodegen::compilesStatements()
{
    QFETCH(QString, source);
    QFETCH(int, position);
    QFETCH(QString, words);
    QFETCH(QString, error);

    // Built anew for each row, since compiling adds constants to the model and would otherwise
    // leak into the next row.
    IpoFileModel model = snippetModel(kFixture);
    Inpa::IpoSnippetCompiler compiler(model);
    SnippetNames names = mainNames();
    const SnippetCompile result
        = compileSnippet(compiler, kMain, source.toStdString(), std::uint64_t(position), &names);
    QCOMPARE(result.error, error);
    // Has to follow the compile: the words hold only constant indexes, and the model supplies the
    // values that are printed.
    QCOMPARE(describeWords(model, result.code), words);
}

// Equal literals are not merged: the same 5 twice yields two constants, with consecutive indexes
// in order of appearance.
void TestSnippetCodegen::everyLiteralIsANewConstant()
{
    IpoFileModel model = snippetModel(kFixture);
    const std::size_t before = constantCount(model);
    Inpa::IpoSnippetCompiler compiler(model);
    SnippetNames names = mainNames();
    const SnippetCompile result = compileSnippet(compiler, kMain, "x = 5; x = 5;", 0, &names);
    QCOMPARE(result.error, QString());
    QCOMPARE(constantCount(model), before + 2);
    // The operand sits in the upper 16 bits of a word. One assignment takes three words (load,
    // pushr, move), so the second load is word 3.
    QCOMPARE(result.code.at(0) >> 16, std::uint32_t(before));
    QCOMPARE(result.code.at(3) >> 16, std::uint32_t(before + 1));
}

// The report column reads as frame block, statement start and number of new locals. Block and
// position say where the snippet goes; movedPosition is where it belongs once the ALLOCs are in.
void TestSnippetCodegen::localsGoToTheFrameStatementStart_data()
{
    QTest::addColumn<int>("block");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("movedPosition");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("frameCode");

    // Two ALLOCs are inserted at word 2, ahead of the ret, so a snippet meant for position 2 now
    // belongs at 4.
    QTest::newRow("at the statement start of the block itself")
        << int(kMain) << 2 << 4 << "2 2 2"
        << "alloc 0x51 0 | alloc 0x50 0 | alloc 0x51 0 | alloc 0x55 0 | ret 0x00 0";
    QTest::newRow("a position before the start stays")
        << int(kMain) << 1 << 1 << "2 2 2"
        << "alloc 0x51 0 | alloc 0x50 0 | alloc 0x51 0 | alloc 0x55 0 | ret 0x00 0";
    // A LINE has no frame of its own. The ALLOCs go to block 7, its SCREEN, and the position
    // inside the LINE is unaffected.
    QTest::newRow("a LINE declares in its SCREEN") << int(kLine) << 0 << 0 << "7 1 2"
                                                   << "alloc 0x51 0 | alloc 0x51 0 | alloc 0x55 0";
    // The jump keeps reaching the statement it reached, which moves down.
    QTest::newRow("a jump to the start keeps its statement")
        << int(kLoop) << 5 << 7 << "10 1 2"
        << "alloc 0x51 0 | alloc 0x51 0 | alloc 0x55 0 | load 0x02 0 | pushr 0x00 1 | "
           "move 0x00 1 | jmp 0x00 3";
}

void TestSnippetCodegen::localsGoToTheFrameStatementStart()
{
    QFETCH(int, block);
    QFETCH(int, position);
    QFETCH(int, movedPosition);
    QFETCH(QString, report);
    QFETCH(QString, frameCode);

    IpoFileModel model = snippetModel(kFixture);
    Inpa::IpoSnippetCompiler compiler(model);
    SnippetNames names = mainNames();
    const auto b = static_cast<std::size_t>(block);
    // Two declarations, of which only the first has an initial value: it compiles to an ordinary
    // assignment, while the second adds nothing but its ALLOC.
    const SnippetCompile result = compileSnippet(compiler, b, "int a = 0x0005; string s; g_02 = s;",
                                                 std::uint64_t(position), &names);
    QCOMPARE(result.error, QString());
    // Callers have to insert at this position, not at the one they passed in, because the frame
    // block has already been changed.
    QCOMPARE(result.position, std::uint64_t(movedPosition));
    QCOMPARE(QStringLiteral("%1 %2 %3")
                 .arg(result.report.frameBlockIndex)
                 .arg(result.report.statementStart)
                 .arg(result.report.count),
             report);
    const std::size_t frame = result.report.frameBlockIndex;
    // The frame block already holds the ALLOCs, but not the snippet's words, which are still only
    // in the result.
    QCOMPARE(describeWords(model, model.blocks[frame].code), frameCode);

    // The new slots follow the frame's own and are recorded for the frame block.
    const std::uint16_t first = block == int(kMain) ? 2 : 1;
    // Main has two slots of its own, so a gets 2; the SCREEN and loop have one, so a gets 1.
    QCOMPARE(names.locals[frame].at("a"), first);
    QCOMPARE(names.locals[frame].at("s"), std::uint16_t(first + 1));
    QCOMPARE(describeWords(model, result.code),
             QStringLiteral("load const int 5 | pushr 0x02 %1 | move 0x00 1 | load 0x02 %2 | "
                            "pushr 0x00 2 | move 0x00 1")
                 .arg(first)
                 .arg(first + 1));
}

void TestSnippetCodegen::refusesLocalDeclarations_data()
{
    QTest::addColumn<int>("block");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("error");

    QTest::newRow("in a function nobody calls")
        << int(kLonely) << "return; int y;"
        << "1:9 cannot declare locals here: the function is never called, so its parameter count "
           "is only estimated";
    // A new slot at the statement start would take the number of the local declared later. Late is
    // called by the caller block, so its parameter count is known and this is the reason that
    // applies.
    QTest::newRow("behind a later ALLOC")
        << int(kLate) << "int y;"
        << "1:1 cannot declare locals here: the block declares locals after its first statement";
    // A nested block opens no scope of its own, so the inner a collides with the outer one.
    QTest::newRow("the same name twice") << int(kMain) << "int a; { int a; }"
                                         << "1:10 'a' already declared";
    // Names already bound in the table count as declared, even though this snippet did not declare
    // them.
    QTest::newRow("a name of the table") << int(kMain) << "int x;"
                                         << "1:1 'x' already declared";
    QTest::newRow("the initial value is type checked") << int(kMain) << "int a = \"s\";"
                                                       << "1:9 type mismatch: string where int is "
                                                          "expected";
}

void TestSnippetCodegen::refusesLocalDeclarations()
{
    QFETCH(int, block);
    QFETCH(QString, source);
    QFETCH(QString, error);

    IpoFileModel model = snippetModel(kFixture);
    Inpa::IpoSnippetCompiler compiler(model);
    SnippetNames names = mainNames();
    const SnippetCompile result = compileSnippet(compiler, static_cast<std::size_t>(block),
                                                 source.toStdString(), 0, &names);
    QCOMPARE(result.error, error);
}

// Names declared anywhere in a snippet are valid in all of it, before the declaration and outside
// the braces around it. No name table is passed here; the slots still start at 2, after the two
// that main has.
void TestSnippetCodegen::declarationsShareOneScope()
{
    IpoFileModel model = snippetModel(kFixture);
    Inpa::IpoSnippetCompiler compiler(model);
    // A use before the declaration, and a declaration inside a body used after it.
    const SnippetCompile result = compileSnippet(
        compiler, kMain, "a = 0x0001; int a; if (a > 0x0000) { bool b = true; } g_04 = b;", 3);
    QCOMPARE(result.error, QString());
    // The jump target shows the moved position. The snippet was meant for 3, and the ALLOCs for a
    // and b push it to 5. The jmpnz is its eighth word, at 12, and the three words of the body
    // take 13 to 15, so it leaves to 16.
    QCOMPARE(describeWords(model, result.code),
             QStringLiteral("load const int 1 | pushr 0x02 2 | move 0x00 1 | load 0x02 2 | "
                            "load const int 0 | alu 0x65 0 | move 0x00 1 | jmpnz 0x00 16 | "
                            "load const bool true | pushr 0x02 3 | move 0x00 1 | load 0x02 3 | "
                            "pushr 0x00 4 | move 0x00 1"));
}

void TestSnippetCodegen::globalsAreDeclaredInTheFileAndTheTable()
{
    IpoFileModel model = snippetModel(kFixture);
    Inpa::IpoSnippetCompiler compiler(model);
    const auto symbolsBefore = compiler.symbols();
    SnippetNames names;

    SnippetCompile result = compileSnippet(
        compiler, kMain, "global long total = 0x0001; total = total + 2;", 0, &names);
    QCOMPARE(result.error, QString());
    // The fixture fills slots 0 to 6, so the new global gets 7 and the block grows to 8 entries.
    QCOMPARE(names.globals.at("total"), std::uint16_t(7));
    QCOMPARE(model.blocks[0].globals.size(), std::size_t(8));
    // The compiler replaces its symbols when a global is added, so a value fetched earlier does
    // not know the new one.
    QVERIFY(compiler.symbols() != symbolsBefore);
    QCOMPARE(describeWords(model, result.code),
             QStringLiteral("load const long 1 | pushr 0x00 7 | move 0x00 1 | load 0x00 7 | "
                            "load const long 2 | alu 0x60 0 | pushr 0x00 7 | move 0x00 1"));

    // The next snippet finds it by name, and may not declare it again.
    result = compileSnippet(compiler, kScreen, "total = 0x00000003;", 1, &names);
    QCOMPARE(describeWords(model, result.code),
             QStringLiteral("load const long 3 | pushr 0x00 7 | move 0x00 1"));
    result = compileSnippet(compiler, kMain, "x = 1;\n  global int total;", 0, &names);
    QCOMPARE(result.error, QStringLiteral("2:3 global 'total' already declared"));

    // What a failing compile declared stays in the table (undoing the model is the caller's).
    result = compileSnippet(compiler, kMain, "global int kept; int local; kept = nope;", 0, &names);
    QCOMPARE(result.error,
             QStringLiteral("1:36 unknown identifier 'nope' (not a variable, and "
                            "names of screens / menus only work as handle "
                            "arguments)"));
    // Slot 8 follows total. The local gets slot 2, since no earlier snippet here added locals to
    // main.
    QCOMPARE(names.globals.at("kept"), std::uint16_t(8));
    QCOMPARE(names.locals.at(kMain).at("local"), std::uint16_t(2));
}

// Refusals while the model is being changed carry the source position of what caused them: the
// declaration in the first case, the literal that needs a constant in the second. With the data
// blocks left out, main moves to block 0 and then to block 1.
void TestSnippetCodegen::patchRefusalsArriveAsCompileErrors()
{
    IpoFileModel noData = snippetModel(".function 0 \"main\"|ret");
    Inpa::IpoSnippetCompiler compiler(noData);
    QCOMPARE(compileSnippet(compiler, 0, "x = 1;\n global int q;").error,
             QStringLiteral("2:2 IPO has no Global Data block"));

    IpoFileModel noConstants = snippetModel(".global int int|.function 0 \"main\"|ret");
    Inpa::IpoSnippetCompiler second(noConstants);
    QCOMPARE(compileSnippet(second, 1, "g_01 = 0x0005;").error,
             QStringLiteral("1:8 IPO has no Constant Data block"));
}

// Version 1 has no byte type and numbers some types and instructions differently: a string is
// allocated with 0x53 here but with 0x55 in the other fixture.
void TestSnippetCodegen::versionOneFilesGetTheirOwnCodes()
{
    IpoFileModel model
        = snippetModel(".version 1 0|.global int int|.const string \"kernel::lookup:1.sI\"|"
                       ".function 0 \"main\"|ret|.function 1 \"calls\"|frame|call local 0|frame|"
                       "load const \"k\"|pushref global 1|calle \"kernel::lookup:1.sI\"|ret");
    Inpa::IpoSnippetCompiler compiler(model);
    SnippetNames names;
    SnippetCompile result = compileSnippet(compiler, 2, "byte b;", 0, &names);
    QCOMPARE(result.error, QStringLiteral("1:1 type not available in this IPO version"));

    result = compileSnippet(compiler, 2,
                            "int i; real r; string s; long n; bool f; lookup(\"k\", i); return;", 0,
                            &names);
    QCOMPARE(result.error, QString());
    // One ALLOC per variable in the order of declaration, so i is slot 0, which the pushref below
    // uses.
    QCOMPARE(describeWords(model, model.blocks[2].code),
             QStringLiteral("alloc 0x51 0 | alloc 0x52 0 | alloc 0x53 0 | alloc 0x54 0 | "
                            "alloc 0x50 0 | ret 0x00 0"));
    QCOMPARE(describeWords(model, result.code),
             QStringLiteral("frame 0x00 0 | load const string \"k\" | pushref 0x02 0 | "
                            "calle 0x01 0 | ret 0x00 0"));
    // Stored as version 1 numbers them: FRAME 14, CALLE 15, RET 13.
    QCOMPARE(result.code.at(0) & 0xFF, std::uint32_t(14));
    QCOMPARE(result.code.at(3) & 0xFF, std::uint32_t(15));
    QCOMPARE(result.code.at(4) & 0xFF, std::uint32_t(13));
}

// Covers a block of the wrong kind and an index past the end. Both are refused before any source
// is read, hence position 0:0.
void TestSnippetCodegen::refusesCodeThatIsNotInACodeBlock()
{
    IpoFileModel model = snippetModel(kFixture);
    Inpa::IpoSnippetCompiler compiler(model);
    QCOMPARE(compileSnippet(compiler, 1, "return;").error,
             QStringLiteral("0:0 block #1 does not contain code"));
    QCOMPARE(compileSnippet(compiler, 99, "return;").error,
             QStringLiteral("0:0 block #99 does not contain code"));
}

void TestSnippetCodegen::refusesTheWordAfterTheLimit()
{
    IpoFileModel model = snippetModel(kFixture);
    Inpa::IpoSnippetCompiler compiler(model);
    // Drives the block compiler directly, since no source is needed to fill it up. At 65535 words
    // the position after the last one is 65535, the largest value that a 16-bit jump operand can
    // hold.
    BlockCompiler block(model, compiler.symbols(), kMain, compiler.declaredPointer());
    for (int i = 0; i < 65535; ++i)
        block.emitWord(Inpa::Opcode::Nop, 0, 0);
    try {
        block.emitWord(Inpa::Opcode::Nop, 0, 0);
        QFAIL("the 65536th word was taken");
    } catch (const Inpa::IpoCompileError& e) {
        QCOMPARE(QString::fromStdString(e.message()), QStringLiteral("snippet too large"));
        QCOMPARE(e.line(), 0);
    }
    // The refused word was not appended before the exception was thrown.
    QCOMPARE(block.code().size(), std::size_t(65535));
}

void TestSnippetCodegen::compiledSnippetsRunInTheVm_data()
{
    QTest::addColumn<int>("major");
    QTest::newRow("version 5") << 5;
    QTest::newRow("version 1") << 1;
}

// Builds up main snippet by snippet and then runs it, which checks that words, positions and jumps
// agree with the VM in both numberings.
void TestSnippetCodegen::compiledSnippetsRunInTheVm()
{
    QFETCH(int, major);

    // twice (out: int r, in: int v) sets r = v * 2; the caller block shows how it is called.
    IpoFileModel model = snippetModel(
        QStringLiteral(".version %1 0|").arg(major)
        + ".global int int int int string|.const string \"x\"|.function 0 \"main\"|ret|"
          ".function 1 \"twice\"|load local 1|pushimm int 2|alu mul|pushrefstore local 0|"
          "move 1|ret|.function 2 \"calls\"|frame|pushref global 1|load global 1|call local 1|"
          "frame|call local 0|ret");
    const std::size_t main = 2;
    Inpa::IpoSnippetCompiler compiler(model);
    // Shared by all the snippets: i is declared in the first one and found by name in the fourth
    // and fifth.
    SnippetNames names;
    const char* snippets[] = {
        "int i = 0x0000; g_01 = 3;",
        "if (g_01 > 2) { g_02 = 10; } else { g_02 = 20; }",
        "if (g_01 == 0x0000) g_04 = \"no\"; else g_04 = \"a\" + \"b\";",
        "while (i < 4) { i = i + 1; g_03 = g_03 + 5; }",
        "twice(g_01, i);",
    };
    for (const char* source : snippets) {
        // Each goes in front of the final RET.
        const std::uint64_t end = model.blocks[main].code.size() - 1;
        // The position is computed anew for each snippet because main keeps growing. For the first
        // one end is 0, but the ALLOC for i moves it to 1, so the insertion has to use
        // result.position.
        const SnippetCompile result = compileSnippet(compiler, main, source, end, &names);
        QCOMPARE(result.error, QString());
        // As statement insertion does: a jump to the old end now runs the new code first.
        IpoPatcher(model).insertInstructions(main, result.position, result.code,
                                             InsertJumpMode::ForwardToNew);
    }
    // g_01 is 3, so g_02 becomes 10 and g_04 "ab". The loop runs four times, adding 5 each time,
    // which makes g_03 20 and i 4, and twice then writes 8 to g_01.
    QCOMPARE(globalsAfterRun(model),
             QStringList({ "int 0", "int 8", "int 10", "int 20", "string \"ab\"" }));
}

QTEST_GUILESS_MAIN(TestSnippetCodegen)
#include "tst_snippetcodegen.moc"
