/*
 * Checks how IPO program bytes are parsed into an IpoProgram, and which malformed input is refused
 * with which message. Nearly every test writes a small program as assembler text, turns it into
 * bytes in memory and hands them to parseIpo; only the two path tests go through loadIpoFile.
 * Where positions matter, the assembler's own record of each block's layout serves as the expected
 * value for the parsed headers. Error cases run the parser inside thrownText and compare the exact
 * message, an empty string meaning that nothing was thrown. Table-driven tests take their rows
 * from the slot with the same name plus _data.
 */
#include "inpaengine/src/ipo/ipo_loader.h"
#include "inpaengine/src/ipo/ipo_text_assembler.h"
#include "support/thrown.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Inpa;
using testsupport::thrownText;

namespace {

std::vector<std::uint8_t> assemble(const char* text)
{
    return IpoTextAssembler::toBytes(text);
}

IpoProgram load(const char* text)
{
    return parseIpo(assemble(text));
}

// Spaces in the hex text are allowed, because QByteArray::fromHex skips characters that are not
// hex digits. Bytes from 0x80 up may be negative as char, but the conversion to uint8_t wraps
// modulo 256, so "ff" becomes 255.
std::vector<std::uint8_t> bytesOf(const QByteArray& hex)
{
    const QByteArray b = QByteArray::fromHex(hex);
    return std::vector<std::uint8_t>(b.begin(), b.end());
}

// Ties a parsed header to the place where the assembler wrote it, so a block stored under the
// wrong parent or read from the wrong offset shows up. A failing QCOMPARE returns only from this
// helper: the calling test is marked as failed but goes on with its next line.
void compareHeader(const IpoBlockHeader& header, const IpoAssembler::BlockLayout& written)
{
    QCOMPARE(header.type, written.type);
    QCOMPARE(header.id, written.id);
    QCOMPARE(header.ordinal, written.ordinal);
    QCOMPARE(header.headerOffset, written.headerOffset);
    QCOMPARE(header.payloadOffset, written.payloadOffset);
}

} // namespace

// QtTest runs the private slots in declaration order and calls a slot ending in _data first, to
// fill the table for its partner. The partner then runs once for each row, so both names must stay
// in step when one is renamed.
class TestIpoLoader : public QObject
{
    Q_OBJECT
private slots:
    void headerOnlyIsEmptyProgram();
    void magicMustMatchExactly();
    void endBlockStopsReading();
    void menuTakesFollowingItems();
    void screenTakesFunctionLinesAndControls();
    void laterBlockReplacesEarlier();
    void logTableLeavesNoTrace();
    void decodesVersion1Instructions_data();
    void decodesVersion1Instructions();
    void readsConstants_data();
    void readsConstants();
    void readsGlobals_data();
    void readsGlobals();
    void refusesUnknownVersion1Types_data();
    void refusesUnknownVersion1Types();
    void textsBecomeUtf8();
    void loadsFileByUtf8Path();
    void missingFileNamesPath();
    void refusesCutFiles_data();
    void refusesCutFiles();
    void everyCutIsRefusedOrEndsAtABlock();
};

void TestIpoLoader::headerOnlyIsEmptyProgram()
{
    const std::vector<std::uint8_t> bytes = assemble("");
    // The smallest valid input is 16 bytes: major 05, minor 00, the 13 characters of the magic and
    // a closing LF. No end block is needed.
    QCOMPARE(bytes, bytesOf("0500" + QByteArray("TEST-Infotext").toHex() + "0a"));

    const IpoProgram p = parseIpo(bytes);
    QCOMPARE(p.major, 5);
    QCOMPARE(p.minor, 0);
    QCOMPARE(p.magic, std::string("TEST-Infotext"));
    QVERIFY(p.globals.types.empty());
    QVERIFY(p.constants.entries.empty());
    QVERIFY(p.functions.empty() && p.screens.empty() && p.menus.empty() && p.stateMachines.empty());
    // With no GLOBALS or CONSTANTS block in the data, both headers keep their defaults. The type
    // then reads Function, so the type alone doesn't tell that a block was missing; ordinal -1
    // does, since a block that was read first has ordinal 0.
    for (const IpoBlockHeader* h : { &p.globals.header, &p.constants.header }) {
        QCOMPARE(h->type, BlockType::Function);
        QCOMPARE(h->ordinal, -1);
        QVERIFY(h->name.empty());
        QCOMPARE(h->id, 0);
        QCOMPARE(h->headerOffset, 0u);
    }
}

void TestIpoLoader::magicMustMatchExactly()
{
    // The CR belongs to the text, so a CR LF line is a different magic.
    QCOMPARE(thrownText([] { load(".magic \"TEST-Infotext\\r\""); }),
             QStringLiteral("Invalid magic: expected 'TEST-Infotext', got 'TEST-Infotext\r'"));
    // A matching prefix is not enough: the whole text up to the LF is compared.
    QCOMPARE(thrownText([] { load(".magic \"TEST\""); }),
             QStringLiteral("Invalid magic: expected 'TEST-Infotext', got 'TEST'"));
}

void TestIpoLoader::endBlockStopsReading()
{
    // Type 0 alone doesn't stop the reader: a type 0 block with a name or a count is stepped over,
    // one byte per count, and function 2 behind both is still found. The ff bytes after .end would
    // be taken for another block header if reading went on, and function 3 must not appear.
    const IpoProgram p = load(R"(
        .function 1 "first"
            ret
        .block 0 "named" count=2    ; type 0 with a name: skipped by its count
        .bytes ff ee
        .block 0 count=3            ; type 0 without a name but with a count: skipped too
        .bytes 01 02 03
        .function 2 "second"
        .end
        .bytes ff ff ff ff          ; garbage after the end block
        .function 3 "after end"
    )");
    QCOMPARE(p.functions.size(), 2u);
    QCOMPARE(p.functions.at(1).header.name, std::string("first"));
    QVERIFY(p.functions.count(2) == 1);
    QVERIFY(p.functions.count(3) == 0);
}

void TestIpoLoader::menuTakesFollowingItems()
{
    // A menu collects the MENUITEM blocks that directly follow it, and any instructions stay with
    // the block they were written under. Function 20 ends the menu, so item 13 no longer has a
    // parent and is kept among the functions under its own id.
    const IpoProgram p = load(R"(
        .menu 10 "main"
            nop
        .menuitem 11 "" key=1 arg1="F1"
            ret
        .menuitem 12 "" key=2 arg1="F2"
        .function 20 "f"
        .menuitem 13 "stray"
            nop
            nop
    )");
    QCOMPARE(p.menus.size(), 1u);
    const MenuBlock& menu = p.menus.at(10);
    QVERIFY(menu.body);
    QCOMPARE(menu.body->instructions.size(), 1u);
    QCOMPARE(menu.body->header.name, std::string("main"));
    QCOMPARE(menu.items.size(), 2u);
    QCOMPARE(menu.items[0].header.key, 1);
    QCOMPARE(menu.items[0].header.arg1, std::string("F1"));
    // An item without instructions still gets a body, which is empty and not null, so callers can
    // tell it from a body that was never created.
    QVERIFY(menu.items[1].body);
    QVERIFY(menu.items[1].body->instructions.empty());
    QCOMPARE(p.functions.size(), 2u);
    // The stray item keeps its original block type even though it sits in the functions map, so an
    // entry there is not necessarily of type Function.
    QCOMPARE(p.functions.at(13).header.type, BlockType::MenuItem);
    QCOMPARE(p.functions.at(13).instructions.size(), 2u);
}

void TestIpoLoader::screenTakesFunctionLinesAndControls()
{
    const IpoAssembler::Output out = IpoTextAssembler::assemble(R"(
        .global int
        .screen 1 "s"
            nop
        .screenfunc 2
            ret
        .line 3 "first" arg2="A;B"
            nop
        .control 4
        .control 5
            nop
        .line 6 "second"
        .screenfunc 7 "top level"
    )");
    const IpoProgram p = parseIpo(out.bytes);
    QCOMPARE(p.screens.size(), 1u);
    const ScreenBlock& s = p.screens.at(1);
    QVERIFY(s.body);
    QCOMPARE(s.body->instructions.size(), 1u);
    QVERIFY(s.screenFunction);
    QCOMPARE(s.screenFunction->header.id, 2);
    QCOMPARE(s.lines.size(), 2u);
    QCOMPARE(s.lines[0].header.arg2, std::string("A;B"));
    QCOMPARE(s.lines[0].items.size(), 2u);
    QVERIFY(s.lines[0].items[0].body && s.lines[0].items[0].body->instructions.empty());
    QVERIFY(s.lines[1].body && s.lines[1].body->instructions.empty());
    QVERIFY(s.lines[1].items.empty());
    QVERIFY(p.functions.count(7) == 1);

    // GLOBALS, SCREEN, SCREENFUNC, LINE, CONTROL, CONTROL, LINE, SCREENFUNC.
    QCOMPARE(out.blocks.size(), 8u);
    compareHeader(p.globals.header, out.blocks[0]);
    compareHeader(s.header, out.blocks[1]);
    compareHeader(s.screenFunction->header, out.blocks[2]);
    compareHeader(s.lines[0].header, out.blocks[3]);
    compareHeader(s.lines[0].items[0].header, out.blocks[4]);
    compareHeader(s.lines[0].items[1].header, out.blocks[5]);
    compareHeader(s.lines[1].header, out.blocks[6]);
    compareHeader(p.functions.at(7).header, out.blocks[7]);
    // A body carries the header of the block that holds it, so the screen and its body both point
    // to block 1.
    compareHeader(s.body->header, out.blocks[1]);
}

void TestIpoLoader::laterBlockReplacesEarlier()
{
    // Blocks with the same id replace one another whole and are not merged. Function 7 ends with
    // the single instruction of "new", not three, and the globals end as one String, not two ints
    // followed by a String. The header goes with the content, so the later name is seen too.
    const IpoProgram p = load(R"(
        .function 7 "old"
            nop
            nop
        .function 7 "new"
            ret
        .global int int
        .globals
        .block 17 "second globals"   ; a later GLOBALS block wins
        .bytes 06
    )");
    QCOMPARE(p.functions.size(), 1u);
    QCOMPARE(p.functions.at(7).header.name, std::string("new"));
    QCOMPARE(p.functions.at(7).instructions.size(), 1u);
    QCOMPARE(p.globals.types, std::vector<std::uint8_t>({ ValueType::String }));
    QCOMPARE(p.globals.header.name, std::string("second globals"));
}

void TestIpoLoader::logTableLeavesNoTrace()
{
    const IpoAssembler::Output out = IpoTextAssembler::assemble(R"(
        .logtable 2 "table"
        .bytes 01 02 03 04 05 06 07 08 09 0a 0b 0c
        .bytes 01 02 03 04 05 06 07 08 09 0a 0b 0c
        .bytes 01 02 03 04 05 06 07 08 09 0a 0b 0c
        .function 9
            ret
    )");
    const IpoProgram p = parseIpo(out.bytes);
    // Three records of 12 bytes make 36 bytes of payload. This first confirms the assembler's
    // layout; the header check on function 9 then proves that the parser skipped exactly that many
    // bytes.
    QCOMPARE(out.blocks[1].headerOffset, out.blocks[0].payloadOffset + 36);
    QCOMPARE(p.functions.size(), 1u);
    compareHeader(p.functions.at(9).header, out.blocks[1]);
    QVERIFY(p.screens.empty() && p.menus.empty() && p.stateMachines.empty());
}

// Each word is four bytes: kind, sub, then a 16-bit operand with its low byte first. "10 52 07 00"
// thus holds kind 16, sub 0x52 and operand 7. Under major 1 the kind becomes 17 and the sub 0x54,
// while raw stays 0x00075210, the word as stored.
void TestIpoLoader::decodesVersion1Instructions_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("sub");
    QTest::addColumn<int>("operand");
    QTest::addColumn<uint>("raw");

    QTest::newRow("v1 15 is CALLE")
        << 1 << QByteArray("0f 00 05 00") << 13 << 0 << 5 << 0x0005000Fu;
    QTest::newRow("v1 16 0x52 is PUSHIMM real")
        << 1 << QByteArray("10 52 07 00") << 17 << 0x54 << 7 << 0x00075210u;
    QTest::newRow("v1 13 is RET") << 1 << QByteArray("0d 00 00 00") << 14 << 0 << 0 << 0x0000000Du;
    QTest::newRow("v1 14 is FRAME")
        << 1 << QByteArray("0e 00 00 00") << 15 << 0 << 0 << 0x0000000Eu;
    // The sub byte names a value type for ALLOC and PUSHIMM, and the version 1 type numbers
    // differ, so 0x53 becomes 0x55 and 0x54 becomes 0x53. For kind 9 the same byte is left alone,
    // which is why the translation must look at the kind first.
    QTest::newRow("v1 ALLOC 0x53 is string")
        << 1 << QByteArray("08 53 00 00") << 8 << 0x55 << 0 << 0x00005308u;
    QTest::newRow("v1 ALLOC 0x54 is long")
        << 1 << QByteArray("08 54 00 00") << 8 << 0x53 << 0 << 0x00005408u;
    QTest::newRow("v1 ALLOC 0x51 stays")
        << 1 << QByteArray("08 51 00 00") << 8 << 0x51 << 0 << 0x00005108u;
    QTest::newRow("v1 sub of other kinds stays")
        << 1 << QByteArray("09 52 00 00") << 9 << 0x52 << 0 << 0x00005209u;
    QTest::newRow("v1 17 stays PUSHIMM")
        << 1 << QByteArray("11 53 ff ff") << 17 << 0x55 << 0xFFFF << 0xFFFF5311u;
    QTest::newRow("current 15 stays FRAME")
        << 5 << QByteArray("0f 00 05 00") << 15 << 0 << 5 << 0x0005000Fu;
    QTest::newRow("current 16 stays LOGTABLE")
        << 5 << QByteArray("10 52 07 00") << 16 << 0x52 << 7 << 0x00075210u;
    // Only major 1 gets the translation; from this row, major 2 already reads kind 13 as it
    // stands.
    QTest::newRow("version 2 is current")
        << 2 << QByteArray("0d 00 00 00") << 13 << 0 << 0 << 0x0000000Du;
}

void TestIpoLoader::decodesVersion1Instructions()
{
    QFETCH(int, major);
    QFETCH(QByteArray, word);
    QFETCH(int, kind);
    QFETCH(int, sub);
    QFETCH(int, operand);
    QFETCH(uint, raw);

    const QByteArray text = ".version " + QByteArray::number(major) + "\n.function 1\nraw " + word;
    const IpoProgram p = load(text.constData());
    // Using at() instead of [] makes a missing function or instruction throw, where [] on the map
    // could not be used on a const program and on the vector would read out of range.
    const Instruction& ins = p.functions.at(1).instructions.at(0);
    QCOMPARE(ins.kind, kind);
    QCOMPARE(ins.sub, sub);
    QCOMPARE(ins.operand, operand);
    QCOMPARE(ins.raw, std::uint32_t(raw));
}

// The first byte of an entry is its type and the rest its value. Expected codes are the current
// ones, so for major 1 stored type 2 turns into 3, 3 into 5, 4 into 6 and 5 into 4, whereas for
// major 5 the stored byte is the code.
void TestIpoLoader::readsConstants_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("alternative");
    QTest::addColumn<QString>("text");

    QTest::newRow("v1 int -1") << 1 << QByteArray("02 ff ff") << 3 << "int"
                               << "-1";
    // Any nonzero byte counts as TRUE, here 7.
    QTest::newRow("v1 bool") << 1 << QByteArray("01 07") << 1 << "bool"
                             << "TRUE";
    QTest::newRow("v1 real") << 1 << QByteArray("03 00 00 00 00 00 00 f8 3f") << 5 << "real"
                             << "1.500000";
    QTest::newRow("v1 string") << 1 << QByteArray("04 61 62 0a") << 6 << "string"
                               << "ab";
    QTest::newRow("v1 long") << 1 << QByteArray("05 00 00 00 80") << 4 << "int"
                             << "-2147483648";
    // A byte is widened without sign, so ff gives 255, while the 16-bit int below is
    // sign-extended: 00 80 is 0x8000 and gives -32768.
    QTest::newRow("byte 255") << 5 << QByteArray("02 ff") << 2 << "int"
                              << "255";
    QTest::newRow("bool false") << 5 << QByteArray("01 00") << 1 << "bool"
                                << "FALSE";
    QTest::newRow("int sign-extended") << 5 << QByteArray("03 00 80") << 3 << "int"
                                       << "-32768";
    QTest::newRow("long") << 5 << QByteArray("04 78 56 34 12") << 4 << "int"
                          << "305419896";
    QTest::newRow("real low word first")
        << 5 << QByteArray("05 00 00 00 00 00 00 04 c0") << 5 << "real"
        << "-2.500000";
    QTest::newRow("empty string") << 5 << QByteArray("06 0a") << 6 << "string"
                                  << "";
    // The unsigned type shares the signed int alternative, so the bit pattern is kept but prints
    // as -1.
    QTest::newRow("ulong pattern") << 5 << QByteArray("07 ff ff ff ff") << 7 << "int"
                                   << "-1";
    QTest::newRow("numeric") << 5 << QByteArray("08 01 00 00 00") << 8 << "int"
                             << "1";
    QTest::newRow("object") << 5 << QByteArray("09 02 00 00 00") << 9 << "int"
                            << "2";
    // Types without a value take up just their type byte. For major 5 unknown codes such as 10 and
    // 255 are kept as empty entries and not refused, unlike major 1.
    QTest::newRow("type 0 holds nothing") << 5 << QByteArray("00") << 0 << "none"
                                          << "";
    QTest::newRow("type 10 holds nothing") << 5 << QByteArray("0a") << 10 << "none"
                                           << "";
    QTest::newRow("type 255 holds nothing") << 5 << QByteArray("ff") << 255 << "none"
                                            << "";
}

void TestIpoLoader::readsConstants()
{
    QFETCH(int, major);
    QFETCH(QByteArray, entry);
    QFETCH(int, code);
    QFETCH(QString, alternative);
    QFETCH(QString, text);

    // A second constant after the first shows that exactly the entry's bytes were consumed.
    const QByteArray source = ".version " + QByteArray::number(major) + "\n.const raw " + entry
        + "\n.const raw 01 01\n";
    const IpoProgram p = load(source.constData());
    QCOMPARE(p.constants.entries.size(), 2u);
    const StackEntry& e = p.constants.entries[0];
    QCOMPARE(e.valueType, code);
    // The list follows the order of the alternatives in the value's variant, as index() is used to
    // pick the name. Reordering the variant means reordering this list.
    const char* names[] = { "none", "bool", "int", "real", "string" };
    QCOMPARE(QString::fromLatin1(names[e.value.index()]), alternative);
    QCOMPARE(QString::fromStdString(e.toString()), text);
    QVERIFY(!e.isReference);
    QCOMPARE(p.constants.entries[1].valueType, ValueType::Bool);
}

void TestIpoLoader::readsGlobals_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("codes");

    // Globals are stored as one type byte each, without a value. Version 1 accepts 0 to 6 here and
    // maps 6 to 7, although 6 is refused as a constant type.
    QTest::newRow("v1 translated")
        << 1 << QByteArray("00 01 02 03 04 05 06") << QByteArray("00 01 03 05 06 04 07");
    // From the current version bytes pass through unchecked, even 0x0c and 0xff.
    QTest::newRow("current unchanged")
        << 5 << QByteArray("00 01 02 09 0c ff") << QByteArray("00 01 02 09 0c ff");
}

void TestIpoLoader::readsGlobals()
{
    QFETCH(int, major);
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, codes);
    const QByteArray source = ".version " + QByteArray::number(major) + "\n.global raw " + stored;
    const IpoProgram p = load(source.constData());
    QCOMPARE(p.globals.types, bytesOf(codes.replace(' ', "")));
    QCOMPARE(p.globals.header.type, BlockType::Globals);
    QCOMPARE(p.globals.header.ordinal, 0);
}

void TestIpoLoader::refusesUnknownVersion1Types_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("message");

    QTest::newRow("constant 0x0a")
        << QByteArray(".version 1\n.const raw 0a") << "Unknown v1.x constant type byte: 0x0a";
    QTest::newRow("constant 0x06")
        << QByteArray(".version 1\n.const raw 06 00") << "Unknown v1.x constant type byte: 0x06";
    QTest::newRow("global 7") << QByteArray(".version 1\n.global raw 07")
                              << "Unknown v1.x global type byte: 0x07";
    QTest::newRow("global 0xff") << QByteArray(".version 1\n.global raw ff")
                                 << "Unknown v1.x global type byte: 0xff";
}

void TestIpoLoader::refusesUnknownVersion1Types()
{
    QFETCH(QByteArray, source);
    QFETCH(QString, message);
    QCOMPARE(thrownText([&] { load(source.constData()); }), message);
}

void TestIpoLoader::textsBecomeUtf8()
{
    // The raw string leaves the escapes for the assembler, which puts single bytes into the
    // program. They are decoded as Windows-1252: 0x80 becomes the euro sign and 0x9f becomes
    // U+0178. Byte 0x81 has no character there and is kept as U+0081, so no text is lost or
    // refused.
    const IpoProgram p = load(R"(
        .const string "Gr\xfc\xdfe \x80"
        .function 1 "\x80\x81" arg1="\x9f"
    )");
    QCOMPARE(p.functions.at(1).header.name, std::string("\xE2\x82\xAC\xC2\x81"));
    QCOMPARE(p.functions.at(1).header.arg1, std::string("\xC5\xB8"));
    // The expected literal is split after \x9F because a hex escape takes all hex digits that
    // follow; joined, the "e" would be read as part of it.
    QCOMPARE(p.constants.entries.at(0).toString(),
             std::string("Gr\xC3\xBC\xC3\x9F"
                         "e \xE2\x82\xAC"));
}

void TestIpoLoader::loadsFileByUtf8Path()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The u umlaut makes the path differ between UTF-8 and a local code page. The path is handed
    // over as UTF-8 by toStdString(), so opening it in another encoding would miss the file.
    const QString path = dir.filePath(QStringLiteral("Pr\u00fcfung.ipo"));
    IpoAssembler assembler;
    IpoTextAssembler::parseInto(assembler, ".function 3 \"f\"\nret");
    QString error;
    QVERIFY2(assembler.write(path, &error), qPrintable(error));

    const IpoProgram p = loadIpoFile(path.toStdString());
    QCOMPARE(p.functions.at(3).instructions.size(), 1u);
}

void TestIpoLoader::missingFileNamesPath()
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("none.ipo")).toStdString();
    // The directory exists but the file doesn't, and the message must carry the path unchanged.
    QCOMPARE(thrownText([&] { loadIpoFile(path); }),
             QString::fromStdString("Cannot open file: " + path));
}

// The reported offset is where the failed read began, not where the data ends. With an int
// constant at 27, its type byte is read and its two-byte value starts at 28; a cut to 29 bytes
// leaves half of it and reports 28.
void TestIpoLoader::refusesCutFiles_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<int>("cut");
    QTest::addColumn<int>("offset");

    // The magic line takes offsets 2 to 15, so the first block starts at 16; an empty header
    // is 11 bytes, so the first payload byte is at 27.
    const QByteArray consts = ".const int 5\n.const string \"abc\"\n";
    QTest::newRow("empty") << QByteArray() << 0 << 0;
    QTest::newRow("inside the version") << QByteArray() << 1 << 1;
    QTest::newRow("magic without LF") << QByteArray() << 15 << 2;
    QTest::newRow("inside a header's id") << consts << 19 << 18;
    QTest::newRow("inside a header's name") << QByteArray(".function 1 \"abc\"") << 18 << 17;
    QTest::newRow("inside an int constant") << consts << 29 << 28;
    QTest::newRow("inside a string constant") << consts << 32 << 31;
    QTest::newRow("inside an instruction") << QByteArray(".function 1\nnop\nnop") << 33 << 31;
    // A cut of -1 keeps all bytes, because here the count in the header promises more than is
    // there. Instructions and constants are read one by one, so the error lies behind the last
    // complete one: one instruction fills 27 to 30 and the next would start at 31. Globals, log
    // tables and other types fail at 27, the start of the payload, however many bytes are present.
    QTest::newRow("count beyond the data") << QByteArray(".function 1 count=2\nnop") << -1 << 31;
    QTest::newRow("globals beyond the data")
        << QByteArray(".globals count=9\n.global int") << -1 << 27;
    QTest::newRow("constants beyond the data")
        << QByteArray(".constants count=300\n.const int 1") << -1 << 30;
    QTest::newRow("logtable beyond the data")
        << QByteArray(".logtable 1 count=1\n.bytes 01 02") << -1 << 27;
    QTest::newRow("other type beyond the data")
        << QByteArray(".block 99 count=5\n.bytes 01") << -1 << 27;
    // Three empty headers start at 16, 27 and 38. Cutting to 39 leaves just the control's type
    // byte, so its name fails at 39, two levels below the screen.
    QTest::newRow("screen child cut") << QByteArray(".screen 1\n.line 2\n.control 3") << 39 << 39;
}

void TestIpoLoader::refusesCutFiles()
{
    QFETCH(QByteArray, source);
    QFETCH(int, cut);
    QFETCH(int, offset);

    std::vector<std::uint8_t> bytes = assemble(source.constData());
    if (cut >= 0) {
        // resize() with a larger size would append zero bytes and not cut, and the row would then
        // test something else.
        QVERIFY(std::size_t(cut) < bytes.size());
        bytes.resize(std::size_t(cut));
    }
    QCOMPARE(thrownText([&] { parseIpo(bytes); }),
             QStringLiteral("Unexpected end of data at offset %1").arg(offset));
}

void TestIpoLoader::everyCutIsRefusedOrEndsAtABlock()
{
    // The program mixes nested blocks, empty ones, a log table and a type that gets skipped, so
    // the cuts below fall into each of these payloads and headers.
    const IpoAssembler::Output out = IpoTextAssembler::assemble(R"(
        .global int string
        .const real 2.5
        .const string "text"
        .const bool true
        .const long 7
        .screen 1 "s"
            nop
        .screenfunc 2
        .line 3 "l"
        .control 4
            ret
        .menu 5 "m"
        .menuitem 6 "i" key=1
        .statemachine 7
        .state 8
        .logtable 9
        .bytes 00 00 00 00 00 00 00 00 00 00 00 00
        .block 0x4b 10
        .bytes 01 02
        .function 11 "f"
            frame
            ret
    )");
    std::vector<std::uint64_t> blockStarts;
    for (const IpoAssembler::BlockLayout& b : out.blocks)
        blockStarts.push_back(b.headerOffset);

    // Tries each length short of the full one. When a cut falls on a block's first byte, the
    // blocks before it are complete, and the end of data there is a normal end, even between a
    // screen and its children. Length 16, for example, leaves only version and magic and is
    // accepted; 17 leaves a lone type byte and must be refused.
    for (std::size_t n = 0; n < out.bytes.size(); ++n) {
        const std::vector<std::uint8_t> cut(out.bytes.begin(),
                                            out.bytes.begin() + std::ptrdiff_t(n));
        const QString error = thrownText([&] { parseIpo(cut); });
        const bool atBlock
            = std::find(blockStarts.begin(), blockStarts.end(), n) != blockStarts.end();
        if (atBlock)
            QVERIFY2(error.isEmpty(), qPrintable(QStringLiteral("cut %1: %2").arg(n).arg(error)));
        else
            QVERIFY2(error.startsWith(QStringLiteral("Unexpected end of data at offset ")),
                     qPrintable(QStringLiteral("cut %1: '%2'").arg(n).arg(error)));
    }
    // The uncut bytes must load, which shows that the refusals above came from the cuts and not
    // from the program itself.
    QCOMPARE(parseIpo(out.bytes).functions.at(11).instructions.size(), 2u);
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include below it is
// required because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestIpoLoader)
#include "tst_ipoloader.moc"
