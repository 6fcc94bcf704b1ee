/*
 * Assembles IPO programs, from text through IpoTextAssembler or by direct calls on IpoAssembler,
 * and checks what comes out. Many tests feed the bytes to parseIpo and compare the loaded program
 * with the source; one compares raw bytes instead. Others hold the exact error text for bad input,
 * the limit of 65535 items, the warnings and the failure path of write. Labels, pooled constants
 * and version 1 codes are settled while assembling, so the tests look for them as plain operands
 * and indexes in the result. Each test builds its own program.
 */
#include "inpaengine/src/ipo/ipo_assembler.h"
#include "inpaengine/src/ipo/ipo_loader.h"
#include "inpaengine/src/ipo/ipo_text_assembler.h"
#include "support/thrown.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Inpa;
using testsupport::thrownText;

namespace {

// One instruction as the loader should report it. kind and sub are the codes of version 5 files,
// even when the source asked for version 1.
struct Expected
{
    int kind;
    int sub;
    int operand;
};

} // namespace

class TestIpoAssembler : public QObject
{
    Q_OBJECT
private slots:
    void writesTheFileLayoutByteForByte();
    void everyInstructionFormLoadsBack();
    void constantsAndGlobalsLoadBack();
    void headersAndChildrenLoadBack();
    void version1WritesStoredCodes();
    // QtTest runs refusesWhatTheFormatCannotHold once for each row added by the slot of the same
    // name with _data; renaming one without the other breaks the link.
    void refusesWhatTheFormatCannotHold_data();
    void refusesWhatTheFormatCannotHold();
    void builderRefusesMoreThan65535Items();
    void builderPlacesPooledBlocks();
    void writeReportsFailures();
    void documentedExampleAssembles();
    void warnsOfNegativeUnsignedImmediates();
};

void TestIpoAssembler::writesTheFileLayoutByteForByte()
{
    // Checked against the format itself, not against the loader, so that a fault shared by
    // both cannot hide.
    const std::vector<std::uint8_t> bytes = IpoTextAssembler::toBytes(R"(
        .version 5 1
        .function 0x0102 "ab" key=0x0304 arg1="x" arg2="\xe4" marker=9
            raw 10 52 07 00
            pushimm int -2
        .end
        .bytes ee
    )");
    // In order: version 5.1, the magic line, type 05 for a function, the name, then id 0x0102 and
    // key 0x0304 as 02 01 and 04 03, low byte first. arg1, arg2, the marker and the count of 2
    // follow. The operand -2 is stored as fe ff. .end writes a block of type 00 with empty fields,
    // and the trailing ee comes after its zero count.
    const QByteArray expected = "0501" + QByteArray("TEST-Infotext\n").toHex() + "05"
        + QByteArray("ab\n").toHex() + "0201" + "0403" + "780a" + "e40a" + "09" + "0200"
        + "10520700" + "1151feff" + "00" + "0a" + "0000" + "0000" + "0a" + "0a" + "00" + "0000"
        + "ee";
    QCOMPARE(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toHex(),
        expected);
}

void TestIpoAssembler::everyInstructionFormLoadsBack()
{
    // top is instruction 0 and middle is 19. done stands after the last instruction, so jmp done
    // gets 40, one past the end.
    const IpoProgram p = parseIpo(IpoTextAssembler::toBytes(R"(
        .global int
        .const string "first"
        .function 1 "all"
        top:
            load global 3
            LOAD Const "first"     ; case does not matter, the text is pooled
            load const "second"
            load const "first"
            load local 2
            load 0x05 4            ; any sub-code
            pushref screen 1
            pushref menu 2
            pushref sm 3
            loadinoutref local 0
            pushr global 1
            pushrefstore local 1
            nop
            move 2
            alloc real
            alloc 0x59
            alu add
            alu bxor
            alu 0x72
        middle: jmp done
            jmpnz top
            jmp 3
            call local 7
            call sys settitle
            call sys SetMenuTitle
            call sys 0x48
            call 0x82 9
            calle "kernel32::gettickcount:c%i"
            calle "second"
            calle 0
            ret
            frame
            logtable 4
            pushimm int -5
            pushimm bool true
            pushimm byte 255
            pushimm long -1
            pushimm real 65535
            op 18 1 2
            raw 10 52 07 00
        done:
    )"));
    // Rows follow the source line by line. Built-in names become ids, so settitle gives 3 and
    // SetMenuTitle gives 0. pushimm int -5 keeps its low 16 bits, 0xFFFB. The last row is raw 10
    // 52 07 00, read as kind 16, sub 0x52 and operand 7.
    const std::vector<Expected> expected = {
        { 1, 0x00, 3 },       { 1, 0x01, 0 },       { 1, 0x01, 1 },  { 1, 0x01, 0 },
        { 1, 0x02, 2 },       { 1, 0x05, 4 },       { 2, 0x40, 1 },  { 2, 0x41, 2 },
        { 2, 0x42, 3 },       { 3, 0x02, 0 },       { 6, 0x00, 1 },  { 7, 0x02, 1 },
        { 4, 0, 0 },          { 5, 0, 2 },          { 8, 0x54, 0 },  { 8, 0x59, 0 },
        { 9, 0x60, 0 },       { 9, 0x71, 0 },       { 9, 0x72, 0 },  { 10, 0, 40 },
        { 11, 0, 0 },         { 10, 0, 3 },         { 12, 0x80, 7 }, { 12, 0x81, 0x03 },
        { 12, 0x81, 0x00 },   { 12, 0x81, 0x48 },   { 12, 0x82, 9 }, { 13, 0, 2 },
        { 13, 0, 1 },         { 13, 0, 0 },         { 14, 0, 0 },    { 15, 0, 0 },
        { 16, 0, 4 },         { 17, 0x51, 0xFFFB }, { 17, 0x50, 1 }, { 17, 0x52, 255 },
        { 17, 0x53, 0xFFFF }, { 17, 0x54, 65535 },  { 18, 1, 2 },    { 16, 0x52, 7 },
    };
    const std::vector<Instruction>& code = p.functions.at(1).instructions;
    QCOMPARE(code.size(), expected.size());
    for (std::size_t i = 0; i < code.size(); ++i) {
        const QByteArray where = QByteArray::number(qulonglong(i));
        QVERIFY2(code[i].kind == expected[i].kind, where);
        QVERIFY2(code[i].sub == expected[i].sub, where);
        QVERIFY2(code[i].operand == expected[i].operand, where);
        // raw packs the three fields into one word: kind in bits 0 to 7, sub in 8 to 15, operand
        // in 16 to 31. pushimm int -5 is 17, 0x51 and 0xFFFB, and thus 0xFFFB5111.
        QCOMPARE(code[i].raw,
                 std::uint32_t(code[i].kind) | (std::uint32_t(code[i].sub) << 8)
                     | (std::uint32_t(code[i].operand) << 16));
    }
    // "first" comes from .const; "second" and the kernel32 text are pooled at their first use, in
    // that order. Later uses of the same text, by calle as well as load, take the existing index,
    // so three entries remain.
    QCOMPARE(p.constants.entries.size(), 3u);
    QCOMPARE(p.constants.entries[1].toString(), std::string("second"));
    QCOMPARE(p.constants.entries[2].toString(), std::string("kernel32::gettickcount:c%i"));
}

void TestIpoAssembler::constantsAndGlobalsLoadBack()
{
    // Types may be given as bare numbers: .const 0 and .const 11 load back as entries without a
    // value. .const raw gives the type and the payload as bytes, so 02 ff is the byte constant
    // 255.
    const IpoProgram p = parseIpo(IpoTextAssembler::toBytes(R"(
        .global void bool byte int long real string ulong numeric object 12
        .const bool true
        .const byte 200
        .const int -32768
        .const long -2147483648
        .const real -0.125
        .const string "a \"quoted\" \\ text\t"
        .const string "a \"quoted\" \\ text\t"   ; .const always adds
        .const ulong 4294967295
        .const numeric 7
        .const object 0x10
        .const 0
        .const 11
        .const raw 02 ff
    )"));
    QCOMPARE(p.globals.types, std::vector<std::uint8_t>({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12 }));
    const std::vector<StackEntry>& c = p.constants.entries;
    QCOMPARE(c.size(), 13u);
    // The texts show how the loader reads each value. ulong 4294967295 has all 32 bits set and
    // comes back as -1, because it is printed as a signed number; -0.125 is padded to six
    // decimals.
    const std::vector<std::pair<int, std::string>> expected = {
        { 1, "TRUE" },
        { 2, "200" },
        { 3, "-32768" },
        { 4, "-2147483648" },
        { 5, "-0.125000" },
        { 6, "a \"quoted\" \\ text\t" },
        { 6, "a \"quoted\" \\ text\t" },
        { 7, "-1" },
        { 8, "7" },
        { 9, "16" },
        { 0, "" },
        { 11, "" },
        { 2, "255" },
    };
    for (std::size_t i = 0; i < c.size(); ++i) {
        QCOMPARE(c[i].valueType, expected[i].first);
        QCOMPARE(c[i].toString(), expected[i].second);
    }
    // toString gives an empty text for a missing value and would do the same for an empty string,
    // so the variant itself is checked for holding nothing.
    QVERIFY(std::holds_alternative<std::monostate>(c[11].value));
}

void TestIpoAssembler::headersAndChildrenLoadBack()
{
    // The child directives name no parent; their order ties them together. The menuitem goes to
    // the menu before it, both states to the statemachine, the line to the screen and the control
    // to the line. Moving a directive can therefore give its block another parent.
    const IpoAssembler::Output out = IpoTextAssembler::assemble(R"(
        .menu 2 "Main menu" arg1="a1" arg2="a2" marker=3
            nop
        .menuitem 3 "item" key=11 arg1="Shift F1"
        .statemachine 4 "sm"
        .state 5 "s1"
            ret
        .state 6 "s2"
        .screen 7 "scr"
        .line 8 "L" arg1="Title" arg2="X;Y"
        .control 9 "c"
        .function name="named" id=10
    )");
    const IpoProgram p = parseIpo(out.bytes);
    const MenuBlock& menu = p.menus.at(2);
    QCOMPARE(menu.header.name, std::string("Main menu"));
    QCOMPARE(menu.header.arg1, std::string("a1"));
    QCOMPARE(menu.header.arg2, std::string("a2"));
    QCOMPARE(menu.header.marker, 3);
    QCOMPARE(menu.header.count, 1);
    QCOMPARE(menu.items.at(0).header.key, 11);
    QCOMPARE(menu.items.at(0).header.arg1, std::string("Shift F1"));
    const MenuBlock& sm = p.stateMachines.at(4);
    QCOMPARE(sm.items.size(), 2u);
    QCOMPARE(sm.items[0].body->instructions.size(), 1u);
    // Without a .screenfunc the screen still has a body, here an empty one, and screenFunction is
    // null.
    QVERIFY(p.screens.at(7).body && p.screens.at(7).body->instructions.empty());
    QVERIFY(!p.screens.at(7).screenFunction);
    QCOMPARE(p.screens.at(7).lines.at(0).items.at(0).header.name, std::string("c"));
    QCOMPARE(p.screens.at(7).lines.at(0).header.arg2, std::string("X;Y"));
    QCOMPARE(p.functions.at(10).header.name, std::string("named"));
    // The ordinal reported for a block is its place in the file, counted from 0.
    for (std::size_t i = 0; i < out.blocks.size(); ++i)
        QCOMPARE(out.blocks[i].ordinal, std::int32_t(i));
}

void TestIpoAssembler::version1WritesStoredCodes()
{
    // Version 1 files use other numbers for some opcodes, sub-codes and value types. parseIpo
    // translates them, so globals, constants and decoded fields must show the version 5 codes,
    // while raw keeps the word as stored.
    const IpoAssembler::Output out = IpoTextAssembler::assemble(R"(
        .version 1 2
        .global int real string long ulong
        .const int -1
        .const real 2.5
        .const string "s"
        .const long 9
        .const bool true
        .function 1
            frame
            calle "s"
            pushimm real 2
            pushimm string 3
            pushimm long 4
            alloc int
            ret
    )");
    const IpoProgram p = parseIpo(out.bytes);
    QCOMPARE(p.major, 1);
    QCOMPARE(p.minor, 2);
    QCOMPARE(p.globals.types, std::vector<std::uint8_t>({ 3, 5, 6, 4, 7 }));
    const std::vector<StackEntry>& c = p.constants.entries;
    QCOMPARE(c.size(), 5u);
    QCOMPARE(c[0].valueType, ValueType::Int);
    QCOMPARE(c[0].toInt(), -1);
    QCOMPARE(c[1].toReal(), 2.5);
    QCOMPARE(c[2].toString(), std::string("s"));
    QCOMPARE(c[3].valueType, ValueType::Long);
    QCOMPARE(c[4].valueType, ValueType::Bool);

    const std::vector<Instruction>& code = p.functions.at(1).instructions;
    const std::vector<Expected> decoded
        = { { 15, 0, 0 },    { 13, 0, 2 },   { 17, 0x54, 2 }, { 17, 0x55, 3 },
            { 17, 0x53, 4 }, { 8, 0x51, 0 }, { 14, 0, 0 } };
    // pushimm real 2 is stored as 0x00025210: opcode 0x10, sub-code 0x52, operand 2. The loader
    // reports these as 17, 0x54 and 2. alloc int is 0x08 with 0x51 in both forms, so a test with
    // that instruction alone would not notice a missing translation.
    const std::vector<std::uint32_t> stored
        = { 0x0000000E, 0x0002000F, 0x00025210, 0x00035310, 0x00045410, 0x00005108, 0x0000000D };
    QCOMPARE(code.size(), decoded.size());
    for (std::size_t i = 0; i < code.size(); ++i) {
        QCOMPARE(code[i].kind, decoded[i].kind);
        QCOMPARE(code[i].sub, decoded[i].sub);
        QCOMPARE(code[i].operand, decoded[i].operand);
        QCOMPARE(code[i].raw, stored[i]);
    }
}

void TestIpoAssembler::refusesWhatTheFormatCannotHold_data()
{
    // The column types must match those that QFETCH names in the test. A row may stream a plain
    // char literal into the QString column, as QtTest converts it.
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("message");

    QTest::newRow("unknown mnemonic")
        << QByteArray(";1\n;2\n;3\n;4\n;5\n;6\n;7\n;8\n;9\n;10\n.function 1\n    lod global 0\n")
        << "line 12: unknown mnemonic 'lod'";
    QTest::newRow("unknown directive")
        << QByteArray(".fnuction 1") << "line 1: unknown directive '.fnuction'";
    QTest::newRow("line feed in a name")
        << QByteArray(".function 1 \"a\\nb\"") << "line 1: a text may not contain a line feed";
    QTest::newRow("line feed in a constant")
        << QByteArray("\n.const string \"\\n\"") << "line 2: a text may not contain a line feed";
    // C4 80 is the UTF-8 form of U+0100, for which Windows-1252 has no byte.
    QTest::newRow("outside Windows-1252")
        << QByteArray(".function 1 \"\xC4\x80\"")
        << "line 1: text '\xC4\x80' has a character outside Windows-1252";
    QTest::newRow("undefined label") << QByteArray(".function 1\n  jmp nowhere\n  ret\n.function 2")
                                     << "line 2: undefined label 'nowhere'";
    QTest::newRow("label defined twice")
        << QByteArray(".function 1\nx:\nnop\nx:") << "line 4: label 'x' defined twice";
    QTest::newRow("labels are per block")
        << QByteArray(".function 1\nx:\n.function 2\njmp x") << "line 4: undefined label 'x'";
    QTest::newRow("instruction before a block")
        << QByteArray("nop") << "line 1: 'nop' before the first block";
    QTest::newRow("instruction in a logtable")
        << QByteArray(".logtable 3 \"t\"\nnop")
        << "line 2: logtable block 't' (id 3) holds no instructions";
    // The size can be judged only when the block is complete, and the error points at the
    // directive that opened it, not at the bytes.
    QTest::newRow("logtable bytes not whole entries")
        << QByteArray(".logtable 3\n.bytes 01 02\n.function 1")
        << "line 1: logtable block '' (id 3): 2 bytes are no whole number of 12-byte entries";
    // Constants differ in size, so their number cannot be worked out from the byte total, as it
    // can for a log table with its fixed 12-byte entries.
    QTest::newRow("raw constants block without count")
        << QByteArray(".block 18\n.bytes 03 01 00")
        << "line 1: constants block '' (id 0) written from bytes needs its count";
    QTest::newRow("unknown built-in")
        << QByteArray(".function 1\ncall sys nosuch") << "line 2: unknown built-in 'nosuch'";
    QTest::newRow("unknown scope")
        << QByteArray(".function 1\nload glob 1") << "line 2: unknown scope 'glob'";
    QTest::newRow("operand too large")
        << QByteArray(".function 1\nmove 65536") << "line 2: value 65536 is outside 0..65535";
    // The range joins both readings of a 16-bit operand: signed from -32768 and unsigned up to
    // 65535.
    QTest::newRow("immediate too small") << QByteArray(".function 1\npushimm int -32769")
                                         << "line 2: value -32769 is outside -32768..65535";
    QTest::newRow("operand count")
        << QByteArray(".function 1\nret 1") << "line 2: 'ret' takes 0 operands, got 1";
    // A constant is stricter than an immediate: 40000 lies inside the range of a pushimm operand,
    // but an int constant is a signed 16-bit value and ends at 32767.
    QTest::newRow("int constant range")
        << QByteArray(".const int 40000")
        << "line 1: value 40000 does not fit a constant of type int";
    QTest::newRow("bad raw byte") << QByteArray(".function 1\nraw 1 52 07 00")
                                  << "line 2: expected a byte as two hexadecimal digits, got '1'";
    QTest::newRow("unterminated text") << QByteArray(".magic \"abc") << "line 1: unterminated text";
    QTest::newRow("unknown field")
        << QByteArray(".function 1 kye=2") << "line 1: unknown field 'kye'";
    // The version decides which codes are written, so it cannot change once an item has been
    // added.
    QTest::newRow("version too late") << QByteArray(".global int\n.version 1")
                                      << "line 2: the version must be set before anything is added";
    QTest::newRow("globals placed twice")
        << QByteArray(".globals\n.globals") << "line 2: the GLOBALS block is placed twice";
    QTest::newRow("bytes outside a block")
        << QByteArray(".bytes 00") << "line 1: '.bytes' outside a block";
    // Version 1 has no number for some opcodes, sub-codes and types. This row and the next three
    // make sure that such an item is refused instead of being stored under its version 5 number.
    QTest::newRow("v1 logtable") << QByteArray(".version 1\n.function 1\nlogtable 0")
                                 << "line 3: LOGTABLE has no code in version 1 files";
    QTest::newRow("v1 byte sub-code") << QByteArray(".version 1\n.function 1\nalloc byte")
                                      << "line 3: the byte sub-code has no code in version 1 files";
    QTest::newRow("v1 byte constant")
        << QByteArray(".version 1\n.const byte 1")
        << "line 2: constant type byte has no code in version 1 files";
    QTest::newRow("v1 numeric global")
        << QByteArray(".version 1\n.global numeric")
        << "line 2: global type numeric has no code in version 1 files";
}

void TestIpoAssembler::refusesWhatTheFormatCannotHold()
{
    QFETCH(QByteArray, source);
    QFETCH(QString, message);
    // The view takes its length from the array, so the source is passed whole. The complete
    // message is compared; rewording an error breaks its row.
    QCOMPARE(thrownText([&] {
                 IpoTextAssembler::assemble(std::string_view(source.constData(), source.size()));
             }),
             message);
}

void TestIpoAssembler::builderRefusesMoreThan65535Items()
{
    IpoAssembler a;
    IpoAssembler::Block& f = a.addBlock(BlockType::Function, { 1, "big", 0, {}, {}, 0, {} });
    // The count in a block head has 16 bits, so 65535 is the largest number it can hold. The next
    // item is refused by the call that adds it, not later by the build.
    for (int i = 0; i < 65535; ++i)
        f.nop();
    QCOMPARE(thrownText([&] { f.nop(); }),
             QStringLiteral("function block 'big' (id 1) has more than 65535 instructions"));
    for (int i = 0; i < 65535; ++i)
        a.addGlobal(ValueType::Int);
    QCOMPARE(thrownText([&] { a.addGlobal(ValueType::Int); }),
             QStringLiteral("more than 65535 globals"));

    // The refused items must have left nothing behind: the program still assembles and loads with
    // exactly 65535 of each.
    const IpoProgram p = parseIpo(a.toBytes());
    QCOMPARE(p.functions.at(1).instructions.size(), 65535u);
    QCOMPARE(p.globals.types.size(), 65535u);
}

void TestIpoAssembler::builderPlacesPooledBlocks()
{
    IpoAssembler a;
    IpoAssembler::Block& f = a.addBlock(BlockType::Function, { 4, "f", 0, {}, {}, 0, {} });
    // again marks instruction 0 and the jump is instruction 2. The texts are pooled in the order
    // of use, x as constant 0 and lib::fn as constant 1.
    f.label("again").loadConst("x").callE("lib::fn").jmp("again");
    // A place call sets where the pooled block stands among the others and which head it gets, so
    // the constants become block 1 and the globals block 2, after the function.
    a.placeConstants({ 9, "Constant Data", 0, {}, {}, 0, {} });
    a.addGlobal(ValueType::Real);
    a.placeGlobals({ 8, "Global Data", 0, {}, {}, 0, {} });
    // Asking for a text that is already pooled returns its index and adds nothing, so the count
    // stays 2.
    QCOMPARE(a.stringConstant("x"), 0);
    QCOMPARE(a.constantCount(), 2u);

    const IpoAssembler::Output out = a.build();
    QCOMPARE(out.blocks.size(), 3u);
    QCOMPARE(out.blocks[1].type, BlockType::Constants);
    QCOMPARE(out.blocks[2].type, BlockType::Globals);
    const IpoProgram p = parseIpo(out.bytes);
    QCOMPARE(p.constants.header.name, std::string("Constant Data"));
    QCOMPARE(p.constants.header.ordinal, 1);
    QCOMPARE(p.globals.header.id, 8);
    QCOMPARE(p.functions.at(4).instructions.at(2).operand, 0);

    // An empty placement still writes its block.
    IpoAssembler empty;
    empty.placeGlobals();
    QCOMPARE(parseIpo(empty.toBytes()).globals.header.ordinal, 0);
}

void TestIpoAssembler::writeReportsFailures()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString error;

    // The missing label comes to light when the program is put together, which has to happen
    // before the target file is created. A program built by calls has no source lines, so the
    // message names the block instead.
    IpoAssembler dangling;
    dangling.addBlock(BlockType::Function).jmp("missing");
    const QString path = dir.filePath(QStringLiteral("a.ipo"));
    QVERIFY(!dangling.write(path, &error));
    QCOMPARE(error, QStringLiteral("undefined label 'missing' in function block '' (id 0)"));
    QVERIFY(!QFile::exists(path));

    // Nothing was added to this program, so the missing folder is the failure under test. The
    // message is checked for being present, not for its wording.
    IpoAssembler fine;
    QVERIFY(!fine.write(dir.filePath(QStringLiteral("no/such/folder/a.ipo")), &error));
    QVERIFY(!error.isEmpty());
}

void TestIpoAssembler::documentedExampleAssembles()
{
    // The example of the text form's documentation.
    const IpoProgram p = parseIpo(IpoTextAssembler::toBytes(R"(
        .global int
        .function 0 "inpainit"
            frame
            load const "Hello"
            call sys settitle
        loop:
            pushimm int 1
            pushr global 0
            move 1
            jmp loop
    )"));
    QCOMPARE(p.globals.types.size(), 1u);
    QCOMPARE(p.constants.entries.at(0).toString(), std::string("Hello"));
    const std::vector<Instruction>& code = p.functions.at(0).instructions;
    QCOMPARE(code.size(), 7u);
    // settitle is built-in 3. loop comes after frame, load and call, so it is instruction 3 too,
    // and the jump at index 6 goes back there.
    QCOMPARE(code[2].operand, 0x03);
    QCOMPARE(code[6].kind, Opcode::Jmp);
    QCOMPARE(code[6].operand, 3);
}

void TestIpoAssembler::warnsOfNegativeUnsignedImmediates()
{
    // The demo's "pushimm real -40" pushed 65496 without a word.
    const IpoAssembler::Output out = IpoTextAssembler::assemble(".function 0\n"
                                                                "pushimm real -40\n"
                                                                "pushimm int -1\n"
                                                                "pushimm long -1\n"
                                                                "pushimm bool -1\n"
                                                                "pushimm byte -1\n"
                                                                "pushimm real 40\n");
    QCOMPARE(out.warnings,
             (std::vector<std::string>{
                 "line 2: pushimm real -40 pushes 65496: this type reads the operand unsigned",
                 "line 6: pushimm byte -1 pushes 255: this type reads the operand unsigned" }));
    // Written as asked all the same.
    const IpoProgram program = parseIpo(out.bytes);
    const std::vector<Instruction>& code = program.functions.at(0).instructions;
    QCOMPARE(code.size(), 6u);
    // 65536 - 40 is 65496, or 0xFFD8.
    QCOMPARE(code[0].operand, 0xFFD8);
}

// The class with Q_OBJECT is declared in a .cpp file, so the code that moc makes for it has to be
// included after it. The guiless main sets up a QCoreApplication, which needs no display.
QTEST_GUILESS_MAIN(TestIpoAssembler)
#include "tst_ipoassembler.moc"
