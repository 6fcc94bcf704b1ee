/*
 * Checks how call signatures, constant types and local slot layouts are worked out from compiled
 * IPO blocks. The tests write small programs as text, pass them to snippetModel, and then query
 * either a symbol table built from the model or a BlockCompiler for one block. Compiler-based
 * tests go through frameOf, which hands the block the compiler's shared symbols and its declared
 * signatures, so declarations have to be entered before that call. Results are turned into short
 * strings, so a data row can state a whole parameter list or slot layout in one column.
 */
#include "inpaengine/src/ipo/ipo_codes.h"
#include "inpaengine/src/tools/ipo_snippet_compiler.h"
#include "inpaengine/src/tools/snippet_block_compiler.h"
#include "support/snippetcompile.h"

#include <QStringList>
#include <QTest>

using testsupport::snippetModel;
namespace BlockType = Inpa::BlockType;
namespace Opcode = Inpa::Opcode;
namespace ValueType = Inpa::ValueType;

namespace {

// Writes one parameter as mode, type and then the optional marks, with parameters joined by a
// comma and a blank, as in "in int loose, out string". An empty list gives an empty string, so ""
// in a row means no parameters at all.
QString describeParams(const std::vector<CallParam>& params)
{
    // The mode is used directly as the index, so these words must stand in the numeric order of
    // the CallParam modes. A mode above 2 would read past the array.
    static const char* const kModes[] = { "in", "out", "inout" };
    QStringList out;
    for (const CallParam& p : params) {
        QString text = QString::fromLatin1(kModes[p.mode]) + QLatin1Char(' ')
            + QString::fromStdString(Inpa::typeName(static_cast<std::uint8_t>(p.type)));
        // Zero prints nothing, so a row without a handle suffix also asserts that the parameter is
        // not a handle. The same holds for a missing "loose" below.
        if (p.handleKind != 0)
            text += QStringLiteral(" handle%1").arg(p.handleKind);
        if (p.loose)
            text += QStringLiteral(" loose");
        out << text;
    }
    return out.join(QStringLiteral(", "));
}

// The position in the output is the slot or parameter number, so a missing or extra entry shows up
// as a shifted list.
QString describeTypes(const std::vector<std::uint8_t>& types)
{
    QStringList out;
    for (const std::uint8_t type : types)
        out << QString::fromStdString(Inpa::typeName(type));
    return out.join(QLatin1Char(' '));
}

// A std::set iterates in ascending order, so the expected strings list slots from low to high,
// whatever order they were found in.
QString describeSlots(const std::set<std::uint16_t>& slotSet)
{
    QStringList out;
    for (const std::uint16_t slot : slotSet)
        out << QString::number(slot);
    return out.join(QLatin1Char(' '));
}

// Turns a block's type and id into its position in the model, which is what BlockCompiler takes. A
// missing block ends the run, since a negative index cast to size_t would become a huge position.
std::size_t indexOf(const IpoFileModel& model, std::uint8_t type, std::uint16_t id)
{
    const int index = model.findBlock(type, id);
    if (index < 0)
        qFatal("fixture has no block %d/%d", type, id);
    return static_cast<std::size_t>(index);
}

// Uses the compiler's own symbols and declared signatures, not fresh ones. In the tests the model
// and the compiler are locals created before the block, so both outlive it.
BlockCompiler frameOf(IpoFileModel& model, Inpa::IpoSnippetCompiler& compiler, std::size_t block)
{
    return BlockCompiler(model, compiler.symbols(), block, compiler.declaredPointer());
}

// Constants: 0 int 5, 1 string "s", 2 real.
const QString kConstants = QStringLiteral(".const int 5|.const string \"s\"|.const real 1.5|");

} // namespace

// Qt Test pairs a slot with the function of the same name ending in _data and runs the slot once
// per row, so a renamed slot needs its _data partner renamed too.
class TestSnippetSymbols : public QObject
{
    Q_OBJECT
private slots:
    void readsCalleDescriptors_data();
    void readsCalleDescriptors();
    void parsesCatalogSignatures_data();
    void parsesCatalogSignatures();
    void findsBuiltinsAndAllocTypes();
    void callSitesGiveFunctionSignatures();
    void calleArgumentKindsAndCounts();
    void calleByNamePrefersTheOneCalledMost_data();
    void calleByNamePrefersTheOneCalledMost();
    void callTargetParamsByKind_data();
    void callTargetParamsByKind();
    void framePrologueAndStatementStart_data();
    void framePrologueAndStatementStart();
    void childBlocksTakeTheFrameOfTheirHead_data();
    void childBlocksTakeTheFrameOfTheirHead();
    void functionParametersComeFirst();
    void neverCalledFunctionEstimatesItsParameters_data();
    void neverCalledFunctionEstimatesItsParameters();
    void localsPassedToReferenceParametersAreReferenceSlots_data();
    void localsPassedToReferenceParametersAreReferenceSlots();
    void aGlobalHoldingAReferenceMarksNoLocal();
    void symbolsAreBuiltOncePerCompiler();
    void keptSymbolsFindTheConstantsBlockAfterBlocksMove();
};

// A readable descriptor is a prefix, "::", the name, ":", a single byte, "." and then the type
// letters. Lower case means in and upper case means out, so "bIs" gives an in, an out and an in.
// The expected parameters are all loose.
void TestSnippetSymbols::readsCalleDescriptors_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("params");

    QTest::newRow("letters by case")
        << "lib::f:3.bIs" << true << "in bool loose, out int loose, in string loose";
    // The letters t and l form one parameter together, so "iTL" in the next row yields two
    // parameters and not three. Case does not change the inout mode here.
    QTest::newRow("tl is inout of unknown type") << "lib::f:3.tl" << true << "inout unknown loose";
    QTest::newRow("TL in upper case too")
        << "lib::f:3.iTL" << true << "in int loose, inout unknown loose";
    // The percent sign takes the following byte with it, so "y%i" is a byte and an out int,
    // without a further in int for the i.
    QTest::newRow("%i adds an out int") << "lib::f:3.y%i" << true << "in byte loose, out int loose";
    QTest::newRow("% with another letter adds an out of unknown type")
        << "lib::f:3.%q" << true << "out unknown loose";
    // There is no following byte to consume, so the sign is dropped and the descriptor stays
    // readable, with only the real left.
    QTest::newRow("% as the last byte adds nothing") << "lib::f:3.r%" << true << "in real loose";
    QTest::newRow("no letters") << "lib::f:3." << true << "";
    QTest::newRow("two bytes before the point") << "lib::f:33.i" << false << "";
    QTest::newRow("no byte before the point") << "lib::f:.i" << false << "";
    // One bad letter rejects the whole descriptor, even though the i before it could be read
    // alone.
    QTest::newRow("unknown letter") << "lib::f:3.iq" << false << "";
    QTest::newRow("t without l") << "lib::f:3.ti" << false << "";
    QTest::newRow("no ::") << "lib:f:3.i" << false << "";
    QTest::newRow("no : after the name") << "lib::f" << false << "";
    QTest::newRow("too short") << ":" << false << "";
}

// Every readable row uses the function name f, which is why the name is compared with a fixed
// string and has no column.
void TestSnippetSymbols::readsCalleDescriptors()
{
    QFETCH(QString, text);
    QFETCH(bool, readable);
    QFETCH(QString, params);

    const std::optional<CalleDescriptor> descriptor = readCalleDescriptor(text.toStdString());
    QCOMPARE(descriptor.has_value(), readable);
    // The optional is empty here, so the test has to leave before dereferencing it. The params
    // column of unreadable rows is therefore not compared.
    if (!readable)
        return;
    QCOMPARE(descriptor->functionName, std::string("f"));
    QCOMPARE(describeParams(descriptor->params), params);
}

// Signatures in this notation give parameters without the loose mark, unlike the descriptor
// letters above.
void TestSnippetSymbols::parsesCatalogSignatures_data()
{
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QString>("params");

    QTest::newRow("none") << "()"
                          << "";
    // An unlisted signature yields one in parameter of unknown type, which keeps it distinct from
    // "()", where the list is empty.
    QTest::newRow("not listed") << "(...)"
                                << "in unknown";
    QTest::newRow("modes and types") << "(out: int length, in: string str)"
                                     << "out int, in string";
    QTest::newRow("inout") << "(inout: real value)"
                           << "inout real";
    // Splitting at the commas gives three pieces. The middle one is blank and is dropped, so it
    // takes up no parameter position and bool becomes the second parameter.
    QTest::newRow("no mode is in, blanks and empty pieces go") << "(  long x , , bool y )"
                                                               << "in long, in bool";
    // A handle has no value type, so the type stays unknown and the handle kind carries the
    // information: 1 for SCREEN here and 4 for STATE below.
    QTest::newRow("SCREEN handle") << "(in: SCREEN handle s)"
                                   << "in unknown handle1";
    QTest::newRow("STATE handle") << "(in: STATE handle)"
                                  << "in unknown handle4";
    QTest::newRow("unknown type word") << "(in: object o)"
                                       << "in unknown";
}

void TestSnippetSymbols::parsesCatalogSignatures()
{
    QFETCH(QString, signature);
    QFETCH(QString, params);
    QCOMPARE(describeParams(parseSignature(signature.toStdString())), params);
}

// Name lookup ignores case and answers -1 for an unknown or empty name, so the result must be kept
// signed until it has been checked.
void TestSnippetSymbols::findsBuiltinsAndAllocTypes()
{
    QCOMPARE(findBuiltinByName("SETTITLE"), 0x03);
    QCOMPARE(findBuiltinByName("SetScreen"), 0x04);
    QCOMPARE(findBuiltinByName("nosuchfunction"), -1);
    QCOMPARE(findBuiltinByName(""), -1);

    // Both tables are indexed by sub-kind minus 0x50. The same sub-kind can mean different types:
    // 0x52 is Real in version 1 but Byte otherwise. Version 1 has no types for 0x55 to 0x57, which
    // give 0.
    const std::uint8_t v1[] = { ValueType::Bool,
                                ValueType::Int,
                                ValueType::Real,
                                ValueType::String,
                                ValueType::Long,
                                0,
                                0,
                                0 };
    const std::uint8_t current[]
        = { ValueType::Bool, ValueType::Int,    ValueType::Byte,   ValueType::Long,
            ValueType::Real, ValueType::String, ValueType::Object, ValueType::ULong };
    for (std::uint8_t sub = 0x50; sub <= 0x57; ++sub) {
        QCOMPARE(allocTypeCode(sub, true), v1[sub - 0x50]);
        QCOMPARE(allocTypeCode(sub, false), current[sub - 0x50]);
    }
    // The values just outside the range on either side must give 0 and not index past a table.
    QCOMPARE(allocTypeCode(0x4F, false), std::uint8_t(0));
    QCOMPARE(allocTypeCode(0x58, false), std::uint8_t(0));
}

// Merges what several calls reveal about one function. Function 7 is called with two arguments and
// then with three; the count becomes 3, and the types and reference marks of both calls are
// combined by position.
void TestSnippetSymbols::callSitesGiveFunctionSignatures()
{
    IpoFileModel model
        = snippetModel(".global int int|" + kConstants
                       + ".function 0 \"main\"|"
                         "frame|load const 0|pushref global 1|call local 7|"
                         "frame|load global 1|load global 1|load const 1|call local 7|"
                         "frame|load const 0|load const 2|alu add|call local 8|"
                         "frame|load const 2|load const 0|alu eq|load const 1|call local 9|"
                         "frame|load const 0|alu neg|call local 10|"
                         "frame|pushref global 1|load const 0|alu add|call local 11|"
                         "frame|load const 0|call sys settitle|"
                         ".function 7 \"seven\"|ret");
    const auto symbols = Inpa::IpoSnippetCompiler::Symbols::build(model);

    QCOMPARE(symbols.globalTypes, (std::vector<std::uint8_t>{ ValueType::Int, ValueType::Int }));
    // The entries are functions 7 to 11. Functions 8 to 11 have no block of their own, so a call
    // is enough to create a signature, while the built-in call adds none.
    QCOMPARE(symbols.functionSigs.size(), std::size_t(5));
    const FunctionSig& seven = symbols.functionSigs.at(7);
    QCOMPARE(seven.paramCount, 3);
    // The int comes from the first call and the string from the second. Loading a global gives no
    // type, so it neither fills position 1 nor erases the int at position 0.
    QCOMPARE(seven.paramTypes, (std::vector<std::uint8_t>{ ValueType::Int, 0, ValueType::String }));
    // The first call passes a reference at position 1, and the plain load there in the second call
    // does not take the mark away.
    QCOMPARE(seven.byReference, (std::vector<bool>{ false, true, false }));
    // An arithmetic result keeps the left operand's constant type.
    QCOMPARE(symbols.functionSigs.at(8).paramTypes, std::vector<std::uint8_t>{ ValueType::Int });
    // A comparison's result has no constant type.
    QCOMPARE(symbols.functionSigs.at(9).paramTypes,
             (std::vector<std::uint8_t>{ 0, ValueType::String }));
    // Negation has one operand and keeps its type, so the int constant still types the argument.
    QCOMPARE(symbols.functionSigs.at(10).paramTypes, std::vector<std::uint8_t>{ ValueType::Int });
    // A computed value is no reference even when its left operand was one.
    QCOMPARE(symbols.functionSigs.at(11).byReference, std::vector<bool>{ false });
    // The reference on the left contributes no constant type, and the result is Int, the type of
    // the constant on the right.
    QCOMPARE(symbols.functionSigs.at(11).paramTypes, std::vector<std::uint8_t>{ ValueType::Int });
}

// Follows the arguments of external calls, keyed by the index of the descriptor constant. In the
// results, 1 stands for a reference and -1 for nothing learned. Constant 0 is called twice with
// the reference at a different position each time, so both positions end as 1.
void TestSnippetSymbols::calleArgumentKindsAndCounts()
{
    // Version 1 numbering, so the scan must read FRAME and CALLE through canonicalOpcode.
    IpoFileModel model
        = snippetModel(".version 1 0|.global int int|"
                       ".const string \"a::f:1.iI\"|.const string \"a::g:1.i\"|.const int 5|"
                       ".function 0 \"main\"|"
                       "frame|load const 2|pushref global 1|calle 0|"
                       "frame|pushref global 1|load global 1|calle 0|"
                       ".function 1 \"passes\"|pushrefstore local 0|frame|load local 0|calle 1");
    const auto symbols = Inpa::IpoSnippetCompiler::Symbols::build(model);

    // Counts are taken across blocks: the two calls of constant 0 are in main and the one of
    // constant 1 is in the other function.
    QCOMPARE(symbols.calleCallCounts, (std::map<std::uint16_t, int>{ { 0, 2 }, { 1, 1 } }));
    // A reference wins over an earlier input; an input does not undo a reference.
    QCOMPARE(symbols.calleArgKinds.at(0), (std::vector<int>{ 1, 1 }));
    // Passing on a reference the block holds tells nothing.
    QCOMPARE(symbols.calleArgKinds.at(1), std::vector<int>{ -1 });
}

// The found column is the index of the descriptor constant, or -1 when nothing matches. Call
// counts decide between candidates, and the lower index wins a tie.
void TestSnippetSymbols::calleByNamePrefersTheOneCalledMost_data()
{
    QTest::addColumn<QString>("calls");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("found");

    // Constants: 0 "a::f:1.i", 1 "b::F:1.i", 2 an unreadable "c::f:22.i", 3 int.
    QTest::newRow("nothing called: the first") << ""
                                               << "f" << 0;
    QTest::newRow("called more often wins") << "calle 1|frame|calle 1|frame|calle 0"
                                            << "F" << 1;
    QTest::newRow("a tie: the first") << "calle 1|frame|calle 0"
                                      << "f" << 0;
    // Constant 2 is called twice and constant 0 not at all, yet 0 is the answer: an unreadable
    // descriptor is no candidate, however often it is called.
    QTest::newRow("unreadable descriptors never match") << "calle 2|frame|calle 2"
                                                        << "f" << 0;
    QTest::newRow("unknown name") << "calle 0"
                                  << "g" << -1;
}

void TestSnippetSymbols::calleByNamePrefersTheOneCalledMost()
{
    QFETCH(QString, calls);
    QFETCH(QString, name);
    QFETCH(int, found);

    // The fixture already opens the first FRAME, so a row's text starts with the call itself, and
    // only later calls in it bring their own frame.
    IpoFileModel model = snippetModel(
        ".const string \"a::f:1.i\"|.const string \"b::F:1.i\"|.const string \"c::f:22.i\"|"
        ".const int 1|.function 0 \"main\"|frame|"
        + calls);
    const auto symbols = Inpa::IpoSnippetCompiler::Symbols::build(model);
    QCOMPARE(symbols.findCalleByName(name.toStdString()), found);
}

// The operand's meaning depends on the call: a built-in id for sub-kind 0x81, a function id for
// 0x80, and a constant index for CALLE.
void TestSnippetSymbols::callTargetParamsByKind_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("sub");
    QTest::addColumn<int>("operand");
    QTest::addColumn<bool>("known");
    QTest::addColumn<QString>("params");

    QTest::newRow("built-in") << int(Opcode::Call) << 0x81 << 0x20 << true << "in int, out string";
    QTest::newRow("built-in without a row") << int(Opcode::Call) << 0x81 << 0x19 << false << "";
    // The low byte of 0x103 is 0x03, the id of SetTitle. Cutting the operand down to eight bits
    // would wrongly find that built-in.
    QTest::newRow("built-in id above 255") << int(Opcode::Call) << 0x81 << 0x103 << false << "";
    // The only call passes constant 0, an int, and then a reference. The reference becomes inout,
    // and its type stays unknown because no constant supplies one.
    QTest::newRow("function with call sites")
        << int(Opcode::Call) << 0x80 << 5 << true << "in int, inout unknown";
    QTest::newRow("function nobody calls") << int(Opcode::Call) << 0x80 << 6 << false << "";
    // Constant 1 is passed a reference, so its out letter becomes inout; the input was a
    // load, so the input letter stays in.
    QTest::newRow("calle refined by its call sites")
        << int(Opcode::CallE) << 1 << 1 << true << "inout int loose, in string loose";
    QTest::newRow("calle of a non-string constant") << int(Opcode::CallE) << 1 << 0 << false << "";
    // The fixture has three constants, so index 40 must be caught by a range check before the
    // constant is read.
    QTest::newRow("calle beyond the constants") << int(Opcode::CallE) << 1 << 40 << false << "";
    QTest::newRow("other call sub-kind") << int(Opcode::Call) << 0x82 << 5 << false << "";
}

void TestSnippetSymbols::callTargetParamsByKind()
{
    QFETCH(int, kind);
    QFETCH(int, sub);
    QFETCH(int, operand);
    QFETCH(bool, known);
    QFETCH(QString, params);

    IpoFileModel model = snippetModel(
        ".global int int|.const int 5|.const string \"k::g:1.Is\"|.const string \"x\"|"
        ".function 0 \"main\"|frame|pushref global 1|load const 2|calle 1|"
        "frame|load const 0|pushref global 1|call local 5|.function 5 \"five\"|ret");
    Inpa::IpoSnippetCompiler compiler(model);
    const BlockCompiler block = frameOf(model, compiler, indexOf(model, BlockType::Function, 0));
    std::vector<CallParam> found;
    QCOMPARE(block.callTargetParams(static_cast<std::uint8_t>(kind), static_cast<std::uint8_t>(sub),
                                    static_cast<std::uint16_t>(operand), found),
             known);
    // This comparison runs for unknown targets too, so a failed lookup must leave the output list
    // empty.
    QCOMPARE(describeParams(found), params);
}

// The statementStart column is an instruction index counted from 0. Slots are created by ALLOCs
// and by constants left on the stack before the first statement, so the rows mostly settle which
// constants are slots and which are operands.
void TestSnippetSymbols::framePrologueAndStatementStart_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("slotTypes");
    QTest::addColumn<int>("statementStart");
    QTest::addColumn<QString>("note");

    const QString later = QStringLiteral("the block declares locals after its first statement");
    QTest::newRow("a FRAME that opens a call") << "frame|load const 1|call sys settitle"
                                               << "" << 0 << "";
    // The two ALLOCs are instructions 0 and 1. The constant is what PUSHR stores, so it belongs to
    // the statement and the start is 2, not 3.
    QTest::newRow("ALLOCs, then a statement that takes a constant")
        << "alloc int|alloc string|load const 0|pushr local 0|move 1"
        << "int string" << 2 << "";
    // The call has its own FRAME after the constants, so nothing consumes them. They become the
    // string and real slots, and the start moves to 3.
    QTest::newRow("constants that are locals stay")
        << "alloc int|load const 1|load const 2|frame|call sys settitle"
        << "int string real" << 3 << "";
    // Constant and negation together make one int slot from instructions 0 and 1. The addition
    // then needs the two following loads, so they go back to the statement, which starts at 2.
    QTest::newRow("a negated constant is one slot, the operands go")
        << "load const 0|alu neg|load const 0|load const 0|alu add|pushr local 0|move 1"
        << "int" << 2 << "";
    // The addition looks for operands, but no constant follows the ALLOC. The load before it must
    // remain a slot, or the bool would move from slot 1 to slot 0.
    QTest::newRow("operands only come from the run after the last ALLOC")
        << "load const 0|alloc bool|alu add|pushr local 0|move 1"
        << "int bool" << 2 << "";
    // A FRAME followed by an ALLOC is part of the prologue and counts as an instruction, so the
    // start is 2. In the first row the FRAME opens a call, and the start is 0.
    QTest::newRow("the block's own FRAME") << "frame|alloc int|load const 0|pushr local 0|move 1"
                                           << "int" << 2 << "";
    // The statement still starts at 1, but the late real is counted as a slot as well, and the
    // note reports the unusual layout.
    QTest::newRow("an ALLOC after the first statement")
        << "alloc int|load const 0|pushr local 0|move 1|alloc real"
        << "int real" << 1 << later;
    QTest::newRow("version 1 ALLOC numbering") << ".version 1 0|alloc real|alloc long|ret"
                                               << "real long" << 2 << "";
    QTest::newRow("empty code") << ""
                                << "" << 0 << "";
}

void TestSnippetSymbols::framePrologueAndStatementStart()
{
    QFETCH(QString, code);
    QFETCH(QString, slotTypes);
    QFETCH(int, statementStart);
    QFETCH(QString, note);

    QString header = kConstants + QStringLiteral(".screen 0 \"s\"|");
    // The version directive must come first in the fixture, so the header is rebuilt around it and
    // the directive is cut from the code. What remains of the row is "alloc real|alloc long|ret".
    if (code.startsWith(QLatin1String(".version"))) {
        header = QStringLiteral(".version 1 0|.const int 5|.screen 0 \"s\"|");
        code = code.section(QLatin1Char('|'), 1);
    }
    IpoFileModel model = snippetModel(header + code);
    Inpa::IpoSnippetCompiler compiler(model);
    const std::size_t screen = indexOf(model, BlockType::Screen, 0);
    const BlockCompiler block = frameOf(model, compiler, screen);

    // A SCREEN is its own frame, so the reported index is that of the block itself.
    QCOMPARE(block.frameBlockIndex(), std::uint64_t(screen));
    QCOMPARE(describeTypes(block.localSlotTypes()), slotTypes);
    QCOMPARE(block.statementStart(), std::uint64_t(statementStart));
    QCOMPARE(QString::fromStdString(block.note()), note);
}

// Both columns are positions in the model, not block ids. A child belongs to the closest earlier
// head of the matching kind: the LINE at 9 passes over the STATEMACHINE at 7 and the MENU at 5 and
// reaches the SCREEN at 1. Without such a head, the block is its own frame.
void TestSnippetSymbols::childBlocksTakeTheFrameOfTheirHead_data()
{
    QTest::addColumn<int>("block");
    QTest::addColumn<int>("frame");

    // 0 LINE, 1 SCREEN, 2 SCREENFUNC, 3 LINE, 4 CONTROL, 5 MENU, 6 MENUITEM, 7 STATEMACHINE,
    // 8 STATE, 9 LINE after the MENU.
    QTest::newRow("a LINE with no SCREEN before it") << 0 << 0;
    QTest::newRow("SCREEN") << 1 << 1;
    QTest::newRow("SCREENFUNC") << 2 << 1;
    QTest::newRow("LINE") << 3 << 1;
    QTest::newRow("CONTROL") << 4 << 1;
    QTest::newRow("MENUITEM") << 6 << 5;
    QTest::newRow("STATE") << 8 << 7;
    QTest::newRow("LINE behind other groups") << 9 << 1;
}

void TestSnippetSymbols::childBlocksTakeTheFrameOfTheirHead()
{
    QFETCH(int, block);
    QFETCH(int, frame);

    IpoFileModel model
        = snippetModel(".line 0 \"orphan\"|.screen 0 \"s\"|alloc int|alloc real|.screenfunc 0|"
                       ".line 0 \"l\"|.control 0|.menu 0 \"m\"|alloc string|.menuitem 0 \"\" key=1|"
                       ".statemachine 0 \"sm\"|.state 0|.line 0 \"late\"");
    Inpa::IpoSnippetCompiler compiler(model);
    const BlockCompiler compiled = frameOf(model, compiler, static_cast<std::size_t>(block));
    QCOMPARE(compiled.frameBlockIndex(), std::uint64_t(frame));
    // Only the SCREEN and the MENU declare locals in the fixture, so for other frames the expected
    // list is empty.
    const QString types = frame == 1 ? QStringLiteral("int real")
        : frame == 5                 ? QStringLiteral("string")
                                     : QString();
    QCOMPARE(describeTypes(compiled.localSlotTypes()), types);
}

// Parameters take the lowest slots and the function's own locals follow. Two parameters therefore
// put the ALLOC of function 1 in slot 2, and three put that of function 2 in slot 3.
void TestSnippetSymbols::functionParametersComeFirst()
{
    IpoFileModel model = snippetModel(
        ".global int int|" + kConstants
        + ".function 0 \"main\"|frame|load const 0|pushref global 1|call local 1|"
          ".function 1 \"called\"|alloc string|ret|.function 2 \"declared\"|alloc bool|ret");
    Inpa::IpoSnippetCompiler compiler(model);
    // Nothing in the fixture calls function 2, so this entry is the sole source of its parameters.
    // It has to be set before frameOf creates the block.
    compiler.declared()[2] = { { CallParam::In, ValueType::Real, 0, false },
                               { CallParam::Out, ValueType::Int, 0, false },
                               { CallParam::InOut, ValueType::String, 0, false } };

    const BlockCompiler called = frameOf(model, compiler, indexOf(model, BlockType::Function, 1));
    QCOMPARE(describeTypes(called.localSlotTypes()), QStringLiteral("int unknown string"));
    QCOMPARE(describeSlots(called.referenceSlots()), QStringLiteral("1"));
    QVERIFY(called.note().empty());

    // The snippet's own declaration wins over what call sites would say.
    const BlockCompiler declared = frameOf(model, compiler, indexOf(model, BlockType::Function, 2));
    QCOMPARE(describeTypes(declared.localSlotTypes()), QStringLiteral("real int string bool"));
    // Both out and inout parameters are references, so slots 1 and 2 are listed, while the in
    // parameter at 0 is not.
    QCOMPARE(describeSlots(declared.referenceSlots()), QStringLiteral("1 2"));
    QVERIFY(declared.note().empty());
}

// Without calls or a declaration, the count is inferred from the code: the highest slot used sets
// a minimum, and type hints that clash with the declared locals push it up.
void TestSnippetSymbols::neverCalledFunctionEstimatesItsParameters_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("slotTypes");
    QTest::addColumn<QString>("referenceSlots");

    QTest::newRow("no local used: none") << "ret"
                                         << ""
                                         << "";
    // Slot 2 is used, so there are at least three slots. One ALLOC accounts for the last, which
    // leaves two parameters of unknown type.
    QTest::newRow("the highest slot gives the lower bound")
        << "alloc int|load local 2|pushr global 1|move 1|ret"
        << "unknown unknown int"
        << "";
    QTest::newRow("a hint that agrees keeps the bound")
        << "alloc int|load local 0|pushr global 1|move 1|load const 0|pushr local 2|move 1|ret"
        << "unknown unknown int"
        << "";
    // Two parameters would put the int in slot 2, but a string constant is stored there. A third
    // parameter moves the int to slot 3 and removes the clash.
    QTest::newRow("a constant hint that conflicts moves it")
        << "alloc int|load local 0|pushr global 1|move 1|load const 1|pushr local 2|move 1|ret"
        << "unknown unknown unknown int"
        << "";
    // Using slot 1 allows a single parameter with the int in slot 1. The argument type of settitle
    // disagrees with int, so a second parameter is assumed.
    QTest::newRow("a built-in argument hint that conflicts moves it")
        << "alloc int|frame|load local 1|call sys settitle|ret"
        << "unknown unknown int"
        << "";
    // There is no ALLOC, so slots 0 to 3 are all taken as parameters, and the instruction also
    // marks slot 3 as a reference.
    QTest::newRow("a reference slot counts") << "pushrefstore local 3|ret"
                                             << "unknown unknown unknown unknown"
                                             << "3";
}

void TestSnippetSymbols::neverCalledFunctionEstimatesItsParameters()
{
    QFETCH(QString, code);
    QFETCH(QString, slotTypes);
    QFETCH(QString, referenceSlots);

    IpoFileModel model
        = snippetModel(".global int int|" + kConstants + ".function 4 \"lonely\"|" + code);
    Inpa::IpoSnippetCompiler compiler(model);
    const BlockCompiler block = frameOf(model, compiler, indexOf(model, BlockType::Function, 4));
    QCOMPARE(describeTypes(block.localSlotTypes()), slotTypes);
    QCOMPARE(describeSlots(block.referenceSlots()), referenceSlots);
    // The note is expected in every row, including the one where the estimate is no parameters.
    QCOMPARE(QString::fromStdString(block.note()),
             QStringLiteral("the function is never called, so its parameter count is only "
                            "estimated"));
}

// An out letter in a descriptor does not by itself make the passed local a reference slot. Local 1
// counts only in the second row, where main is seen passing a reference to the same CALLE.
void TestSnippetSymbols::localsPassedToReferenceParametersAreReferenceSlots_data()
{
    QTest::addColumn<QString>("elsewhere");
    QTest::addColumn<QString>("referenceSlots");

    QTest::newRow("only the function parameter") << ""
                                                 << "0";
    QTest::newRow("the CALLE parameter too, once a call passes it a reference")
        << "frame|pushref global 1|calle 1"
        << "0 1";
}

void TestSnippetSymbols::localsPassedToReferenceParametersAreReferenceSlots()
{
    QFETCH(QString, elsewhere);
    QFETCH(QString, referenceSlots);

    // Function 1 takes a reference (a call passes PUSHREF); the CALLE letter says out.
    IpoFileModel model = snippetModel(
        ".global int int|.const int 5|.const string \"k::g:1.I\"|"
        ".function 0 \"main\"|frame|pushref global 1|call local 1|"
        + elsewhere
        + "|.function 1 \"f\"|ret|"
          ".screen 0 \"s\"|alloc int|alloc int|alloc int|frame|load local 0|call local 1|"
          "frame|load local 1|calle 1|frame|load local 2|call sys settitle");
    Inpa::IpoSnippetCompiler compiler(model);
    const BlockCompiler block = frameOf(model, compiler, indexOf(model, BlockType::Screen, 0));
    // Local 2 goes to a built-in as plain input, so it must be absent in both rows.
    QCOMPARE(describeSlots(block.referenceSlots()), referenceSlots);
}

void TestSnippetSymbols::aGlobalHoldingAReferenceMarksNoLocal()
{
    // Only local slots are reference slots: storing through global 1 says nothing of l_01,
    // which an assignment must keep writing with PUSHR.
    IpoFileModel model = snippetModel(".global int int|.const int 5|.screen 0 \"s\"|alloc int|"
                                      "alloc int|loadinoutref global 1|pushrefstore global 1|"
                                      "loadinoutref local 0");
    Inpa::IpoSnippetCompiler compiler(model);
    const BlockCompiler block = frameOf(model, compiler, indexOf(model, BlockType::Screen, 0));
    // Slot 0 is marked by the final instruction, which names a local. It shows that the scan does
    // mark slots here, so the absence of 1 is meaningful.
    QCOMPARE(describeSlots(block.referenceSlots()), QStringLiteral("0"));
}

void TestSnippetSymbols::symbolsAreBuiltOncePerCompiler()
{
    IpoFileModel model = snippetModel(".global int int|.function 0 \"main\"|ret");
    Inpa::IpoSnippetCompiler compiler(model);
    const auto first = compiler.symbols();
    // The returned handles are compared, not the contents, so a second table with equal data would
    // fail.
    QCOMPARE(compiler.symbols(), first);
    QCOMPARE(first->globalTypes.size(), std::size_t(2));
}

// Symbols kept by a caller must go on working while blocks are inserted or removed. The recorded
// position of the constants block can go stale, so lookups have to find the block again in the
// live model.
void TestSnippetSymbols::keptSymbolsFindTheConstantsBlockAfterBlocksMove()
{
    IpoFileModel model = snippetModel(".function 0 \"main\"|ret|.const int 5|"
                                      ".const string \"k::look:1.i\"|.constants");
    Inpa::IpoSnippetCompiler compiler(model);
    const auto symbols = compiler.symbols();
    QCOMPARE(symbols->constantsBlock, 1);

    // The copy at the front moves the constants block from 1 to 2, while the recorded position was
    // 1, where a function now stands.
    model.blocks.insert(model.blocks.begin(), model.blocks[0]);
    QCOMPARE(symbols->findCalleByName("look"), 1);
    QCOMPARE(symbols->constantType(0), std::uint8_t(ValueType::Int));

    // Removing both functions leaves the constants block at 0, so the search must also work when
    // the block has moved down.
    model.blocks.erase(model.blocks.begin(), model.blocks.begin() + 2);
    QCOMPARE(symbols->findCalleByName("look"), 1);
    model.blocks.clear();
    // With no blocks left, the recorded position lies outside the list. Lookups must report
    // nothing found and not index with it.
    QCOMPARE(symbols->findCalleByName("look"), -1);
    QVERIFY(!symbols->constantAt(0));
}

// Supplies main without needing a GUI. The moc output is included after it because the Q_OBJECT
// class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestSnippetSymbols)
#include "tst_snippetsymbols.moc"
