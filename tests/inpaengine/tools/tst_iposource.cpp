/*
 * Checks the text that IpoDumper makes from a program: C-like source with a map from lines to
 * instructions, a pseudo code listing, and the choice between these and the disassembly. Small
 * programs are assembled from text, or built in memory where that suits the case better, and the
 * output is compared with the expected lines. Some tests put the same program through both source
 * and pseudo code, so the two views can be held against each other. The last ones cover the
 * counting of lines on their way to the stream and what remains after a stream fails.
 */
#include "inpaengine/src/base/line_counting_buf.h"
#include "inpaengine/src/ipo/ipo_loader.h"
#include "inpaengine/src/ipo/ipo_text_assembler.h"
#include "inpaengine/src/tools/ipo_dumper.h"
#include "support/commadecimallocale.h"
#include "support/ipofixtures.h"
#include "support/reconstructionfixtures.h"

#include <QTest>

#include <algorithm>
#include <limits>
#include <sstream>

using namespace Inpa;
using testsupport::annotatedLines;
using testsupport::assembledProgram;
using testsupport::CommaDecimalLocale;
using testsupport::kReconstructionDocument;
using testsupport::ReconstructedIpo;
using testsupport::reconstructIpo;
using testsupport::textLines;

// Lets a Value be stored in a QVariant, which the test table needs for its value column. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(Inpa::Value)

namespace {

// A failing disk: takes the first bytes, then refuses everything.
class FailingBuffer : public std::streambuf
{
public:
    explicit FailingBuffer(std::size_t room)
        : m_room(room)
    {
    }
    const std::string& str() const { return m_text; }

protected:
    // No put area is set, so single characters arrive here one at a time. Returning eof once the
    // room is used up makes the stream set badbit.
    int_type overflow(int_type c) override
    {
        if (m_room == 0 || traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::eof();
        --m_room;
        m_text += traits_type::to_char_type(c);
        return c;
    }
    // Takes what fits and reports the shorter count, which the stream treats as a failure. With 5
    // bytes of room and 8 offered, 5 are kept and the room drops to 0.
    std::streamsize xsputn(const char_type* s, std::streamsize n) override
    {
        const std::size_t taken = std::min(static_cast<std::size_t>(n), m_room);
        m_room -= taken;
        m_text.append(s, taken);
        return static_cast<std::streamsize>(taken);
    }

private:
    std::size_t m_room;
    std::string m_text;
};

} // namespace

class TestIpoSource : public QObject
{
    Q_OBJECT
private slots:
    void startsWithVersionAndGlobals_data();
    void startsWithVersionAndGlobals();
    void infersParameterCounts_data();
    void infersParameterCounts();
    void writesPseudoCode();
    void pseudoIndexWidthFollowsBlockSize_data();
    void pseudoIndexWidthFollowsBlockSize();
    void writesPseudoInstructions_data();
    void writesPseudoInstructions();
    void writesConstantLiterals_data();
    void writesConstantLiterals();
    void reconstructsTheDocument();
    void recordsWithoutBodiesCloseWithoutEntry();
    void writesTagComments_data();
    void writesTagComments();
    void dumpChoosesTheView();
    void countsLinesFromTheStartOfTheCall();
    void failingStreamClearsTheLineSink();
};

// The source column carries the map's marks as annotatedLines adds them, with the block number
// after start: f is block 0 without a GLOBALS block and block 1 behind one.
void TestIpoSource::startsWithVersionAndGlobals_data()
{
    QTest::addColumn<QByteArray>("globals");
    QTest::addColumn<QStringList>("source");
    QTest::addColumn<QStringList>("pseudo");

    QTest::newRow("none") << QByteArray()
                          << QStringList{ "// Decompiled INPA source (reconstructed)",
                                          "// Version: 5.0", "", "f() [start 0]" }
                          << QStringList{ "// Input: IPO format 5.0", "",
                                          "// Function Index: 0x01" };
    // Index 0 is never declared.
    QTest::newRow("one") << QByteArray(".global int\n")
                         << QStringList{ "// Decompiled INPA source (reconstructed)",
                                         "// Version: 5.0",
                                         "",
                                         "// Global variables",
                                         "",
                                         "f() [start 1]" }
                         << QStringList{ "// Input: IPO format 5.0", "", "// Globals", "",
                                         "// Function Index: 0x01" };
    // The int takes index 0 and is left out, so the string is number 1. A type code without a
    // known name is still declared, as unknown, and keeps its number 2.
    QTest::newRow("three") << QByteArray(".global int string 0x4b\n")
                           << QStringList{ "// Decompiled INPA source (reconstructed)",
                                           "// Version: 5.0",
                                           "",
                                           "// Global variables",
                                           "string g_01;",
                                           "unknown g_02;",
                                           "",
                                           "f() [start 1]" }
                           << QStringList{ "// Input: IPO format 5.0",
                                           "",
                                           "// Globals",
                                           "string var_0001;",
                                           "unknown var_0002;",
                                           "",
                                           "// Function Index: 0x01" };
}

void TestIpoSource::startsWithVersionAndGlobals()
{
    QFETCH(QByteArray, globals);
    QFETCH(QStringList, source);
    QFETCH(QStringList, pseudo);

    const QByteArray text = globals + ".function 1 \"f\"\n    ret\n";
    const ReconstructedIpo reconstructed
        = reconstructIpo(IpoTextAssembler::toBytes(text.toStdString()));
    QVERIFY2(reconstructed.fault.isEmpty(), qPrintable(reconstructed.fault));
    QCOMPARE(annotatedLines(reconstructed.text, reconstructed.map).mid(0, source.size()), source);
    QCOMPARE(reconstructed.map.front().line, std::uint32_t(source.size()));

    const IpoProgram program = assembledProgram(text);
    std::ostringstream out;
    IpoDumper(program, {}).writePseudoCode(out);
    QCOMPARE(textLines(out.str()).mid(0, pseudo.size()), pseudo);
}

// The counts column lists id:count pairs for the called functions; f is id 1 and its header shows
// that many parameters. A frame opens the argument list, loads add to it, and the call takes the
// number reached. A call whose values cannot be followed gives no pair, and without one the header
// has no parameters.
void TestIpoSource::infersParameterCounts_data()
{
    QTest::addColumn<QByteArray>("callers");
    QTest::addColumn<QString>("counts");
    QTest::addColumn<QString>("header");

    const auto row
        = [](const char* name, const char* callers, const char* counts, const char* header) {
              QTest::newRow(name) << QByteArray(callers) << QString(counts) << QString(header);
          };
    row("never called", "", "", "f()");
    row("two values", ".function 9\n frame\n load global 1\n pushimm int 2\n call local 1", "1:2",
        "f(p_00, p_01)");
    // Negation takes one value and leaves one, so the two loads still count as 2. The addition in
    // the next row takes two and leaves one, giving 1.
    row("neg keeps both",
        ".function 9\n frame\n load global 1\n load global 2\n alu neg\n"
        " call local 1",
        "1:2", "f(p_00, p_01)");
    row("two-operand operation merges",
        ".function 9\n frame\n load global 1\n load global 2\n"
        " alu add\n call local 1",
        "1:1", "f(p_00)");
    // The inner frame holds one value for function 2, hence 2:1. The value loaded before that
    // frame is not credited to function 1, which gets no pair.
    row("nested frame ends the walk",
        ".function 9\n frame\n load global 1\n frame\n"
        " load global 2\n call local 2\n call local 1",
        "2:1", "f()");
    // The store uses up the loaded value; the call after it gets no pair at all, not a count of 0.
    row("store ends the walk",
        ".function 9\n frame\n load global 1\n pushr global 1\n"
        " call local 1",
        "", "f()");
    // The two calls pass 1 and 3 values. Keeping the larger number gives each argument of either
    // call a parameter to land in.
    row("largest call site wins",
        ".function 9\n frame\n load global 1\n call local 1\n frame\n"
        " load global 1\n load global 1\n load global 1\n call local 1",
        "1:3", "f(p_00, p_01, p_02)");
    row("no frame, no count", ".function 9\n load global 1\n call local 1", "", "f()");
    // The screen's own code is left out; every other code block counts.
    row("blocks scanned", R"(
.screen 20 "s"
    frame
    load global 1
    call local 2
.screenfunc 21
    frame
    load global 1
    call local 3
.line 22
    frame
    load global 1
    call local 4
.control 23
    frame
    load global 1
    call local 5
.menu 24 "m"
    frame
    load global 1
    call local 6
.menuitem 25
    frame
    load global 1
    call local 7
.statemachine 26 "sm"
    frame
    load global 1
    call local 8
.state 27 "st"
    frame
    load global 1
    call local 10)",
        "3:1 4:1 5:1 6:1 7:1 8:1 10:1", "f()");
}

void TestIpoSource::infersParameterCounts()
{
    QFETCH(QByteArray, callers);
    QFETCH(QString, counts);
    QFETCH(QString, header);

    const QByteArray text = ".function 1 \"f\"\n    ret\n" + callers + '\n';
    const IpoProgram program = assembledProgram(text);
    QStringList actual;
    for (const auto& [id, count] : IpoDumper(program, {}).inferParameterCounts())
        actual << QStringLiteral("%1:%2").arg(id).arg(count);
    QCOMPARE(actual.join(u' '), counts);

    const ReconstructedIpo source = reconstructIpo(IpoTextAssembler::toBytes(text.toStdString()));
    QVERIFY2(source.fault.isEmpty(), qPrintable(source.fault));
    // Index 3 is the fourth line: two comment lines and a blank come first, as these programs
    // declare no globals. It holds f's header because f is the first block.
    QCOMPARE(textLines(source.text).at(3), header);
}

// Compares the whole listing, blank lines included, for functions, screens, menus and a state
// machine in several shapes. Each body numbers its instructions from 00 anew, and a body without
// instructions leaves its braces empty.
void TestIpoSource::writesPseudoCode()
{
    const IpoProgram program = assembledProgram(kReconstructionDocument);
    std::ostringstream out;
    IpoDumper(program, {}).writePseudoCode(out);
    const char* expected = R"(// Input: IPO format 5.0

// Globals
string var_0001;

// Function Index: 0x01
main {
    00: clearstack
    01: pushglobal(0x01)
    02: calllocal(helper)
    03: return
}

// Function Index: 0x03
helper {
    00: return
}

// Screen Index: 0x05
SCREEN s_plain () {
    // Local context
    00: alloc(0)


    LINE ("Title", "ARG") {
        00: pushconst(0x0001)
        01: storeglobal(0x01)
        02: pop(0x01)

        CTRL {
            00: return
        }
    }
}

// Screen Index: 0x08
SCREEN s_empty_func () {
}

// Screen Index: 0x0A
SCREEN s_func () {
    // Local context
    00: alloc(0)

    // Ops Context
    00: clearstack
    01: pushconst("x")
    02: callextern(settitle)

    LINE ("A", "B") {
    }
}

// Menu Index: 0x14
MENU m_noinit () {

    ITEM(1, "F1") {
        00: return
    }

    ITEM(2, "F2") {
    }
}

// Menu Index: 0x17
MENU m_init () {
    INIT {
        00: return
    }
}

// StateMachine Index: 0x1E
STATEMACHINE sm () {
    INIT {
        00: return
    }

    STATE "idle" {
        00: return
    }
}

)";
    QCOMPARE(textLines(out.str()), textLines(expected));
}

// The width follows the instruction count: 256 instructions end at index 255, which is FF and fits
// two digits, while 257 reach 0x100 and switch the whole block to four digits, its first line
// included.
void TestIpoSource::pseudoIndexWidthFollowsBlockSize_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");

    QTest::newRow("256") << 256 << "    00: nop"
                         << "    FF: nop";
    QTest::newRow("257") << 257 << "    0000: nop"
                         << "    0100: nop";
}

void TestIpoSource::pseudoIndexWidthFollowsBlockSize()
{
    QFETCH(int, count);
    QFETCH(QString, first);
    QFETCH(QString, last);

    IpoAssembler assembler;
    IpoAssembler::Block& f = assembler.addBlock(BlockType::Function, { 1, "f", 0, {}, {}, 0, {} });
    for (int i = 0; i < count; ++i)
        f.nop();
    const IpoProgram program = parseIpo(assembler.toBytes());
    std::ostringstream out;
    IpoDumper(program, {}).writePseudoCode(out);
    const QStringList lines = textLines(out.str());
    const qsizetype header = lines.indexOf("f {");
    QVERIFY(header >= 0);
    QCOMPARE(lines.at(header + 1), first);
    QCOMPARE(lines.at(header + count), last);
    // The closing brace straight after the last instruction shows that exactly count lines were
    // written.
    QCOMPARE(lines.at(header + count + 1), QStringLiteral("}"));
}

// The instruction text doubles as the row name. Several forms come in pairs: where the operand can
// be looked up its name is printed, and where it cannot the raw number is.
void TestIpoSource::writesPseudoInstructions_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QString>("form");

    const auto row = [](const char* code, const char* form) {
        QTest::newRow(code) << QByteArray(code) << QString(form);
    };
    row("load global 0x1a2", "pushglobal(0x1A2)");
    row("load const 0", "pushconst(\"lib::f:1\")");
    row("load const 40", "pushconst(const[40])");
    row("load local 5", "pushlocal(0x05)");
    row("load screen 7", "pushscreen(0x07)");
    row("load menu 7", "pushmenu(0x07)");
    row("load sm 7", "pushstate(0x07)");
    row("load 0x30 7", "push_30(0x07)");
    row("pushref global 1", "pushoutvar(0x01)");
    row("pushref const 1", "pushoutconst(0x01)");
    row("pushref local 1", "pushoutvarlocal(0x01)");
    row("pushref screen 2", "pushoutvarscreen(main)");
    row("pushref screen 9", "pushoutvarscreen(0x09)");
    row("pushref menu 1", "pushoutvarmenu(0x01)");
    row("pushref sm 1", "pushoutvarstate(0x01)");
    row("pushref 0x43 1", "pushoutvar_43(0x01)");
    row("loadinoutref global 3", "pushinoutvar(0x03)");
    row("nop", "nop");
    row("move 1", "pop(0x01)");
    row("pushr global 2", "storeglobal(0x02)");
    row("pushr local 2", "storelocal(0x02)");
    row("pushr screen 2", "storescreen(0x02)");
    row("pushr menu 2", "storemenu(0x02)");
    row("pushr sm 2", "storestate(0x02)");
    row("pushr const 2", "store_01(0x02)");
    row("pushrefstore global 2", "storerefglobal(0x02)");
    row("pushrefstore local 2", "storereflocal(0x02)");
    row("pushrefstore screen 2", "storeref_40(0x02)");
    row("op 8 0x51 3", "alloc(3)");
    row("alu ge", "ge");
    row("op 9 0x72", "alu_72");
    row("jmp 0x1f", "jmp(0x1F)");
    // Jump targets are printed without padding, 0x3 here, unlike slot numbers, which get at least
    // two digits.
    row("jmpnz 3", "jz(0x3)");
    row("call sys settitle", "callextern(settitle)");
    row("call 0x81 0x19", "callextern(sys_0x19)");
    row("call local 1", "calllocal(f)");
    row("call local 0x2a", "calllocal(func_2A)");
    row("call 0x82 5", "call_82(0x05)");
    row("calle 0", "callimport( lib::f:1 )");
    // Constant 1 is a real, not a string that could name an import, so its index is shown instead.
    row("calle 1", "callimport(dll[1])");
    row("ret", "return");
    row("frame", "clearstack");
    row("logtable 4", "logtable(4)");
    row("pushimm bool 2", "pushconst(true)");
    row("pushimm bool 0", "pushconst(false)");
    // Whole numbers are cut to the width of their type: -1 as an int gives four digits, FFFF, a
    // long gives eight, and the byte 0x1234 keeps its low byte, 0x34.
    row("pushimm int -1", "pushconst(0xFFFF)");
    row("pushimm byte 0x1234", "pushconst(0x34)");
    row("pushimm long -2", "pushconst(0xFFFFFFFE)");
    row("pushimm long 0x7fff", "pushconst(0x00007FFF)");
    row("pushimm real 1", "pushconst(1)");
    row("pushimm object 0xffff", "pushconst(65535)");
    // An operation without a name keeps its raw fields in lower-case hex: 200 in the next row
    // becomes c8, followed by a two-digit and a four-digit field.
    row("op 0 0x12 0x0304", "unknown_00(12, 0304)");
    row("op 200 1 0xbeef", "unknown_c8(01, beef)");
}

void TestIpoSource::writesPseudoInstructions()
{
    QFETCH(QByteArray, code);
    QFETCH(QString, form);

    // The instruction under test comes first in f, within a program that supplies what it may
    // refer to: a string as constant 0, a real as constant 1 and a screen 2 called main.
    const IpoProgram program = assembledProgram(".const string \"lib::f:1\"\n.const real 0.5\n"
                                                ".function 1 \"f\"\n"
                                                + code + "\n.screen 2 \"main\"\n");
    const IpoDumper dumper(program, {});
    QCOMPARE(QString::fromStdString(
                 dumper.pseudoInstruction(program.functions.at(1).instructions.at(0))),
             form);
}

// Type and value are given apart because the type decides the form: 200 as a byte has two hex
// digits, 5 as a ULong has eight.
void TestIpoSource::writesConstantLiterals_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<Value>("value");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("literal");

    const auto row = [](const char* name, std::uint8_t type, const Value& value,
                        const char* literal, int index = 0) {
        QTest::newRow(name) << int(type) << value << index << QString::fromUtf8(literal);
    };
    row("bool", ValueType::Bool, true, "true");
    row("byte", ValueType::Byte, 200, "0xC8");
    row("int -1", ValueType::Int, -1, "0xFFFF");
    row("long -1", ValueType::Long, -1, "0xFFFFFFFF");
    row("ulong", ValueType::ULong, 5, "0x00000005");
    // A whole number gets .0 so that the literal still reads as a real. The rows with an exponent,
    // infinity or nan get no such ending.
    row("real 1", ValueType::Real, 1.0, "1.0");
    row("real 0.1", ValueType::Real, 0.1, "0.1");
    // The sum is not the double nearest to 0.3. The literal needs 17 significant digits to read
    // back as the same value.
    row("real that %g rounds", ValueType::Real, 0.1 + 0.2, "0.30000000000000004");
    row("real with exponent", ValueType::Real, 1e20, "1e+20");
    row("real -0.5", ValueType::Real, -0.5, "-0.5");
    row("infinity", ValueType::Real, std::numeric_limits<double>::infinity(), "inf");
    row("minus infinity", ValueType::Real, -std::numeric_limits<double>::infinity(), "-inf");
    row("not a number", ValueType::Real, std::numeric_limits<double>::quiet_NaN(), "nan");
    // Line feed, carriage return, tab, quote and backslash are escaped; the two UTF-8 bytes of the
    // last letter pass through unchanged.
    row("string", ValueType::String, std::string("a\nb\rc\td\"e\\f \xC3\xB6"),
        "\"a\\nb\\rc\\td\\\"e\\\\f \xC3\xB6\"");
    row("numeric has none", ValueType::Numeric, 5, "?");
    row("index out of range", ValueType::Int, 1, "const[1]", 1);
}

void TestIpoSource::writesConstantLiterals()
{
    QFETCH(int, type);
    QFETCH(Value, value);
    QFETCH(int, index);
    QFETCH(QString, literal);

    // Built in memory: a file ends every text with a line feed, so only this way can one hold one.
    IpoProgram program;
    program.constants.entries.push_back(StackEntry(static_cast<std::uint8_t>(type), value));
    const IpoDumper dumper(program, {});
    QCOMPARE(QString::fromStdString(dumper.constantLiteral(static_cast<std::uint16_t>(index))),
             literal);

    // Reals are written and read back by the "C" rules whatever the process locale.
    if (type == ValueType::Real) {
        // With a decimal comma in force, locale-bound formatting would give 0,1 for 0.1. If the
        // locale could not be set, the check is left out.
        CommaDecimalLocale locale;
        if (locale.active())
            QCOMPARE(QString::fromStdString(dumper.constantLiteral(0)), literal);
    }
}

// The marks come from the map: start and the block number at a header, a half-open instruction
// range at a statement, end with block number and instruction count at a closing brace. In main
// the first statement covers the frame, the load and the call, [0,3), the return is [3,4), and the
// end is 4.
void TestIpoSource::reconstructsTheDocument()
{
    const ReconstructedIpo source
        = reconstructIpo(IpoTextAssembler::toBytes(kReconstructionDocument));
    QVERIFY2(source.fault.isEmpty(), qPrintable(source.fault));
    const char* expected = R"(// Decompiled INPA source (reconstructed)
// Version: 5.0

// Global variables
string g_01;

main() [start 3]
{
    helper(g_01); [0,3)
    return; [3,4)
} [end 3 4]

helper(p_00) [start 2]
{
    return; [0,1)
} [end 2 1]

SCREEN s_plain() [start 4]
{

    LINE("Title", "ARG") [start 5]
    {
        g_01 = 1; [0,3)
        return; [0,1)
    } [end 5 3]
}

SCREEN s_empty_func() [start 7]
{
} [end 8 0]

SCREEN s_func() [start 9]
{
    settitle("x"); [0,3)

    LINE("A", "B") [start 11]
    {
    } [end 11 0]
} [end 10 3]

MENU m_noinit() [start 12]
{

    ITEM(1, "F1") [start 13]
    {
        return; [0,1)
    } [end 13 1]

    ITEM(2, "F2") [start 14]
    {
    } [end 14 0]
}

MENU m_init() [start 15]
{
    INIT
    {
        return; [0,1)
    } [end 15 1]
}

STATEMACHINE sm() [start 16]
{
    INIT
    {
        return; [0,1)
    } [end 16 1]

    STATE "idle" [start 17]
    {
        return; [0,1)
    } [end 17 1]
}
)";
    QCOMPARE(annotatedLines(source.text, source.map).join(u'\n') + u'\n',
             QString(expected) + u'\n');
    // The CONTROL's statement belongs to the CONTROL block.
    const auto control = std::find_if(source.map.begin(), source.map.end(),
                                      [](const LineMapEntry& e) { return e.block == 6; });
    // Statement marks show the range but not the block. In the text the CONTROL's return stands
    // inside LINE, block 5, so only this check tells the two blocks apart.
    QVERIFY(control != source.map.end());
    QCOMPARE(control->kind, LineMapEntry::kStatement);
}

void TestIpoSource::recordsWithoutBodiesCloseWithoutEntry()
{
    // Records built in memory may lack a body; their closing brace then stands for no code.
    IpoProgram program = assembledProgram(R"(
.screen 1 "s"
.line 2 "l" arg1="a" arg2="b"
.menu 3 "m"
.menuitem 4 "" key=7 arg1="F7"
)");
    // Screens and menus are looked up by id, lines and items by position. Only the bodies go; the
    // records stay, so their headers still get map entries.
    program.screens.at(1).lines.at(0).body.reset();
    program.menus.at(3).items.at(0).body.reset();
    std::ostringstream out;
    const std::vector<LineMapEntry> map = IpoDumper(program, {}).reconstructSource(out);
    QCOMPARE(annotatedLines(out.str(), map),
             (QStringList{ "// Decompiled INPA source (reconstructed)", "// Version: 5.0", "",
                           "SCREEN s() [start 0]", "{", "", "    LINE(\"a\", \"b\") [start 1]",
                           "    {", "    }", "}", "", "MENU m() [start 2]", "{", "",
                           "    ITEM(7, \"F7\") [start 3]", "    {", "    }", "}", "" }));
}

// The tag starts at column 72, or two spaces behind longer text: 69 characters get 3 spaces, 70
// get 2, and 80 get 2 as well, which puts the tag at 82. The length counts indent and text
// together.
void TestIpoSource::writesTagComments_data()
{
    QTest::addColumn<int>("indent");
    QTest::addColumn<int>("textLength");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("tag");

    // The header's block is 3, its type byte at 0x1A, its code at 0x40.
    QTest::newRow("10 characters") << 0 << 10 << 1 << 0 << 0 << QString(62, u' ') + "// #3 @1A";
    QTest::newRow("69 characters") << 4 << 65 << 1 << 0 << 0 << "   // #3 @1A";
    QTest::newRow("70 characters") << 4 << 66 << 1 << 0 << 0 << "  // #3 @1A";
    QTest::newRow("80 characters") << 0 << 80 << 1 << 0 << 0 << "  // #3 @1A";
    // A statement's offset is that of its first instruction, at four bytes apiece: 0x40 + 2 * 4 =
    // 0x48. A header's tag gives the header offset instead.
    QTest::newRow("one instruction") << 8 << 10 << 0 << 2 << 3 << QString(54, u' ') + "// #3:2 @48";
    // The end is exclusive in the call, but the tag names the last instruction: 2 up to 5 is
    // written 2-4.
    QTest::newRow("several instructions")
        << 8 << 10 << 0 << 2 << 5 << QString(54, u' ') + "// #3:2-4 @48";
    QTest::newRow("block end") << 0 << 1 << 2 << 9 << 9 << "";
}

void TestIpoSource::writesTagComments()
{
    QFETCH(int, indent);
    QFETCH(int, textLength);
    QFETCH(int, kind);
    QFETCH(int, first);
    QFETCH(int, end);
    QFETCH(QString, tag);

    IpoBlockHeader header;
    header.ordinal = 3;
    header.headerOffset = 0x1A;
    header.payloadOffset = 0x40;
    const IpoProgram program;
    const std::string text(static_cast<std::size_t>(textLength), 'x');
    const std::string indentText(static_cast<std::size_t>(indent), ' ');
    std::ostringstream out;
    IpoDumper(program, { .sourceTags = true })
        .emitLine(out, indentText, text, header, static_cast<std::size_t>(first),
                  static_cast<std::size_t>(end), static_cast<std::uint32_t>(kind));
    QCOMPARE(QString::fromStdString(out.str()),
             QString::fromStdString(indentText + text) + tag + u'\n');

    // Without tags the line is only its text.
    std::ostringstream plain;
    IpoDumper(program, {}).emitLine(plain, indentText, text, header, 0, 0, 1);
    QCOMPARE(plain.str(), indentText + text + '\n');
}

// The disassembly is the default, pseudo code and source replace it, and source wins when both are
// asked for. Tags are an addition to the source view.
void TestIpoSource::dumpChoosesTheView()
{
    const IpoProgram program = assembledProgram(kReconstructionDocument);
    std::ostringstream source;
    IpoDumper(program, {}).reconstructSource(source);
    std::ostringstream pseudo;
    IpoDumper(program, {}).writePseudoCode(pseudo);

    QCOMPARE(IpoDumper(program, { .source = true }).dump(), source.str());
    QCOMPARE(IpoDumper(program, { .pseudoCode = true, .source = true }).dump(), source.str());
    QCOMPARE(IpoDumper(program, { .pseudoCode = true }).dump(), pseudo.str());
    QVERIFY(IpoDumper(program, {}).dump().starts_with("; IPO Disassembly\n"));

    const std::string tagged = IpoDumper(program, { .source = true, .sourceTags = true }).dump();
    QVERIFY(tagged.find("main()" + std::string(66, ' ') + "// #3 @") != std::string::npos);
}

// The count must hold for characters put one at a time and for whole runs, pass the text on
// unchanged, and start afresh for each reconstruction, since the map's line numbers depend on it.
void TestIpoSource::countsLinesFromTheStartOfTheCall()
{
    std::stringbuf target;
    LineCountingBuf buffer(&target);
    std::ostream out(&buffer);
    out << "one\n";
    QCOMPARE(buffer.lines, 1u);
    out.put('\n');
    out.put('x');
    QCOMPARE(buffer.lines, 2u);
    out.write("a\nb\n\nc", 6);
    QCOMPARE(buffer.lines, 5u);
    out.flush();
    QCOMPARE(target.str(), std::string("one\n\nxa\nb\n\nc"));

    // Text already in the caller's stream does not move the map's lines.
    const IpoProgram program = assembledProgram(".function 1 \"f\"\n    ret\n");
    std::ostringstream stream;
    stream << "earlier\nlines\n";
    const std::vector<LineMapEntry> map = IpoDumper(program, {}).reconstructSource(stream);
    QCOMPARE(map.front().line, 4u);
    QVERIFY(stream.str().starts_with("earlier\nlines\n// Decompiled INPA source"));
}

// One dumper goes through both failures and a good run, so a line sink left set by one call would
// be carried into the next. It must be cleared whether the call ends by return or by exception.
void TestIpoSource::failingStreamClearsTheLineSink()
{
    const IpoProgram program = assembledProgram(kReconstructionDocument);
    const IpoDumper dumper(program, {});
    {
        FailingBuffer disk(100);
        std::ostream out(&disk);
        out.exceptions(std::ios::badbit);
        QVERIFY_THROWS_EXCEPTION(std::ios_base::failure, dumper.reconstructSource(out));
        QVERIFY(dumper.lineSink() == nullptr);
        // The first line fits into 100 bytes and the text stops partway after it, so what was
        // written before the failure is still there in full.
        QCOMPARE(disk.str().size(), std::size_t(100));
        QVERIFY(disk.str().starts_with("// Decompiled INPA source (reconstructed)\n"));
    }
    {
        // A stream that throws nothing is left bad, so the caller sees the loss.
        FailingBuffer disk(100);
        std::ostream out(&disk);
        dumper.reconstructSource(out);
        QVERIFY(out.bad());
        QVERIFY(dumper.lineSink() == nullptr);
    }
    // The dumper works on afterwards.
    std::ostringstream out;
    QVERIFY(!dumper.reconstructSource(out).empty());
}

QTEST_GUILESS_MAIN(TestIpoSource)
#include "tst_iposource.moc"
