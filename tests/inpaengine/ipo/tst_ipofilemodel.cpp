/*
 * Reads IPO files into IpoFileModel, writes them back and checks that no byte changes. Input comes
 * from two sources: hex built by small helpers, for exact control of odd or broken bytes, and two
 * programs run through the text assembler, whose reported offsets serve as reference. fromBytes
 * takes the input whole or throws, naming the field and its offset; toBytes refuses oversized
 * blocks, and a failed save must leave the old file as it was. The free functions for type names,
 * opcodes, Windows-1252 text and quoting are tested beside the model, partly against parseIpo.
 * Tests that save use a temporary folder of their own.
 */
#include "inpaengine/src/ipo/ipo_file_model.h"
#include "inpaengine/src/ipo/ipo_loader.h"
#include "inpaengine/src/ipo/ipo_text_assembler.h"
#include "support/filesizelimit.h"
#include "support/testfiles.h"
#include "support/thrown.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <map>

using testsupport::readBytes;
using testsupport::thrownText;
using testsupport::writeBytes;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes toVector(const QByteArray& b)
{
    return Bytes(b.begin(), b.end());
}

QByteArray toArray(const Bytes& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

// Pads to two digits, so 5 becomes 05 and the text stays in whole bytes. Callers pass 0 to 255; a
// larger value would give more digits and shift all that follows.
QByteArray hexByte(int v)
{
    return QByteArray::number(v, 16).rightJustified(2, '0');
}

// Version bytes and the "TEST-Infotext" line: 16 bytes, so the first block starts at 0x10.
QByteArray header(int major = 5, int minor = 0)
{
    return hexByte(major) + hexByte(minor) + QByteArray("TEST-Infotext").toHex() + "0a";
}

// A block head with empty texts: its payload starts 11 bytes after the type byte.
QByteArray block(int type, int count, int id = 0)
{
    // Id and count go low byte first, so id 0x1234 gives 34 12. The count is written as given and
    // need not match the payload a test appends, which is how truncated blocks are made.
    return hexByte(type) + "0a" + hexByte(id & 0xFF) + hexByte(id >> 8) + "0000" + "0a0a" + "00"
        + hexByte(count & 0xFF) + hexByte(count >> 8);
}

// Adds the line feed that ends a text field or a string constant in the file.
QByteArray text(const QByteArray& raw)
{
    return raw.toHex() + "0a";
}

// Gives twelve blocks in the order of the directives, with constants at index 0, globals at 1 and
// inpainit at 2; tests below rely on these indexes. The constants block ends up with five entries:
// the three declared ones, then "Hello" and "lib::fn", pooled by code further down. The bytes of
// the log table make one 12-byte entry.
const char kProgram[] = R"(
    .global int string real
    .const int -2
    .const real 0.25
    .const string "Z\xe4hler \x80"
    .constants "data" arg1="x"
    .globals
    .function 1 "inpainit" key=7 arg1="a1" arg2="a2" marker=3
        frame
        load const "Hello"
        call sys settitle
    top:
        pushimm int 1
        jmpnz top
        calle "lib::fn"
        ret
    .screen 2 "main"
        nop
    .screenfunc 3
        ret
    .line 4 "Title" arg2="A;B"
    .control 5
        nop
    .menu 6 "m"
    .menuitem 7 "" key=1 arg1="F1 text"
        call local 1
    .statemachine 8 "sm"
    .state 9 "s0"
        ret
    .logtable 10
    .bytes 00 01 02 03 04 05 06 07 08 09 0a 0b
)";

// There is no .constants or .globals directive here. The assembler adds both blocks itself, which
// makes three with the function.
const char kVersion1Program[] = R"(
    .version 1 0
    .global bool int real string long ulong
    .const bool true
    .const int -1
    .const real 2.5
    .const string "v1"
    .const long 70000
    .function 1 "f"
        frame
        alloc real
        pushimm long 5
        calle "lib::fn"
        ret
)";

} // namespace

class TestIpoFileModel : public QObject
{
    Q_OBJECT
private slots:
    void refusesBadBytesWithTheField_data();
    void refusesBadBytesWithTheField();
    void everyCutIsRefusedOrEndsAtABlock();
    void roundTripsByteForByte_data();
    void roundTripsByteForByte();
    void readsFieldsWhereTheAssemblerWroteThem();
    void refusesTheEndBlockTheLoaderSkips();
    void fullBlocksRoundTripAndOneMoreIsRefused();
    void constantText_data();
    void constantText();
    void realsIgnoreTheProcessLocale();
    void namesSizesAndOpcodesOfEveryByte();
    void canonicalOpcodeMatchesTheLoader();
    void findsBlocks();
    void hexOffset_data();
    void hexOffset();
    void checksTextFields_data();
    void checksTextFields();
    void encodesCp1252_data();
    void encodesCp1252();
    void quotesDecodedText_data();
    void quotesDecodedText();
    void writeFileReplacesTheWholeFile();
    void failedSaveKeepsTheOldFile();
    void saveIntoMissingFolderNamesThePath();
    void unwritableModelLeavesTheFileAlone();
};

// An offset in a message is where the field that could not be read starts, not where the data
// ends. For a block at 0x10 with empty texts that is 0x11 for the name, 0x12 for the id, 0x14 for
// the flags, 0x16 and 0x17 for the arguments, 0x18 for the marker, 0x19 for the size and 0x1B for
// the payload.
void TestIpoFileModel::refusesBadBytesWithTheField_data()
{
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<QString>("message");
    const QByteArray magic = QByteArray("TEST-Infotext").toHex();
    QTest::newRow("empty") << QByteArray() << "Truncated IPO: version at offset 0x0";
    QTest::newRow("one byte") << QByteArray("05") << "Truncated IPO: version at offset 0x1";
    QTest::newRow("magic without LF") << "0500" + magic << "Unterminated magic at offset 0x2";
    QTest::newRow("type 6") << header() + "06"
                            << "Unknown block type 0x6 at offset 0x10";
    QTest::newRow("type 0") << header() + "00"
                            << "Unknown block type 0x0 at offset 0x10";
    QTest::newRow("type 0xFF") << header() + "ff"
                               << "Unknown block type 0xFF at offset 0x10";
    QTest::newRow("block name") << header() + "0541"
                                << "Unterminated block name at offset 0x11";
    QTest::newRow("block id") << header() + "050a00"
                              << "Truncated IPO: block id at offset 0x12";
    QTest::newRow("block flags") << header() + "050a000000"
                                 << "Truncated IPO: block flags at offset 0x14";
    QTest::newRow("block arg1") << header() + "050a0000000041"
                                << "Unterminated block arg1 at offset 0x16";
    QTest::newRow("block arg2") << header() + "050a000000000a"
                                << "Unterminated block arg2 at offset 0x17";
    QTest::newRow("block marker") << header() + "050a000000000a0a"
                                  << "Truncated IPO: block marker at offset 0x18";
    QTest::newRow("block size") << header() + "050a000000000a0a0001"
                                << "Truncated IPO: block size at offset 0x19";
    QTest::newRow("no instruction")
        << header() + block(5, 1) << "Truncated IPO: instruction at offset 0x1B";
    // The head promises 65535 instructions and one follows. The one at 0x1B is read, and the next,
    // due at 0x1F, is reported as missing.
    QTest::newRow("lying count") << header() + block(5, 0xFFFF) + "04000000"
                                 << "Truncated IPO: instruction at offset 0x1F";
    // 22 hex digits are 11 bytes, one short of an entry.
    QTest::newRow("logic table entry") << header() + block(4, 1) + QByteArray(22, '0')
                                       << "Truncated IPO: logic table entry at offset 0x1B";
    // Two of the three bytes exist, but the globals are reported as one field, so the offset is
    // the start of the list.
    QTest::newRow("globals") << header() + block(17, 3) + "0102"
                             << "Truncated IPO: globals at offset 0x1B";
    QTest::newRow("constant type")
        << header() + block(18, 1) << "Truncated IPO: constant type at offset 0x1B";
    // Type 3 takes two bytes and one is there. The type byte at 0x1B was read, so the value at
    // 0x1C is at fault.
    QTest::newRow("constant") << header() + block(18, 1) + "03ff"
                              << "Truncated IPO: constant at offset 0x1C";
    // Constant types of version 1 end at 5; 6, which is a string in version 5, is unknown here.
    QTest::newRow("v1.x type 6") << header(1) + block(18, 1) + "06"
                                 << "Unknown constant type 6 at offset 0x1B";
    QTest::newRow("5.0 type 0") << header() + block(18, 1) + "00"
                                << "Unknown constant type 0 at offset 0x1B";
    // The first constant takes 0x1B and 0x1C, which puts the bad type at 0x1D.
    QTest::newRow("5.0 type 10") << header() + block(18, 2) + "0101" + "0a"
                                 << "Unknown constant type 10 at offset 0x1D";
    QTest::newRow("string without LF") << header() + block(18, 1) + "066162"
                                       << "Unterminated string constant at offset 0x1C";
    QTest::newRow("v1.x string without LF") << header(1) + block(18, 1) + "0461"
                                            << "Unterminated string constant at offset 0x1C";
    // A block of count 0 takes 11 bytes, 0x10 to 0x1A. The next type byte is then at 0x1B and its
    // name at 0x1C.
    QTest::newRow("second block") << header() + block(5, 0) + "1241"
                                  << "Unterminated block name at offset 0x1C";
}

void TestIpoFileModel::refusesBadBytesWithTheField()
{
    QFETCH(QByteArray, hex);
    QFETCH(QString, message);
    const Bytes bytes = toVector(QByteArray::fromHex(hex));
    QCOMPARE(thrownText([&] { IpoFileModel::fromBytes(bytes); }), message);
}

void TestIpoFileModel::everyCutIsRefusedOrEndsAtABlock()
{
    const IpoAssembler::Output full = IpoTextAssembler::assemble(kProgram);
    // Maps a file length to the number of whole blocks in a cut of that length: the header offset
    // of block i to i, and the full size to the number of blocks.
    std::map<std::size_t, std::size_t> blocksBefore{ { full.bytes.size(), full.blocks.size() } };
    for (std::size_t i = 0; i < full.blocks.size(); ++i)
        blocksBefore[full.blocks[i].headerOffset] = i;

    for (std::size_t length = 0; length < full.bytes.size(); ++length) {
        const Bytes cut(full.bytes.begin(), full.bytes.begin() + std::ptrdiff_t(length));
        // The lambda throws instead of using QVERIFY, which would return from the lambda alone and
        // let the test go on. Its own messages start with neither of the prefixes accepted below,
        // so they count as failures.
        const QString error = thrownText([&] {
            const IpoFileModel model = IpoFileModel::fromBytes(cut);
            const auto boundary = blocksBefore.find(length);
            // The version and the magic line take 16 bytes, so a shorter input has no complete
            // header and must not be accepted.
            if (length < 16 || boundary == blocksBefore.end())
                throw std::runtime_error("accepted a cut inside a field");
            if (model.blocks.size() != boundary->second || model.toBytes() != cut)
                throw std::runtime_error("cut at a block boundary read wrongly");
        });
        // A cut at the start of a block is a valid shorter file and must be read without an error.
        // A cut anywhere else must fail with a message about the field it went through.
        if (blocksBefore.count(length) && length >= 16) {
            QVERIFY2(error.isEmpty(), qPrintable(QString::number(length) + ": " + error));
        } else {
            QVERIFY2(error.startsWith(QLatin1String("Truncated IPO: "))
                         || error.startsWith(QLatin1String("Unterminated ")),
                     qPrintable(QString::number(length) + ": " + error));
        }
    }
}

void TestIpoFileModel::roundTripsByteForByte_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("blocks");
    const auto fromHex = [](const QByteArray& hex) { return QByteArray::fromHex(hex); };

    QTest::newRow("header only") << fromHex(header()) << 0;
    QTest::newRow("empty magic, odd version") << fromHex("0703" + text("")) << 0;
    QTest::newRow("magic with high bytes") << fromHex("0500" + text("x\x81\xff\x80")) << 0;
    // type * 257 puts the type into both bytes of the id, as in 5 * 257 = 0x0505, so the twelve
    // blocks differ in their ids too and a mix-up would show.
    QByteArray every = header();
    for (const int type : { 1, 2, 3, 4, 5, 17, 18, 33, 34, 35, 36, 37 })
        every += block(type, 0, type * 257);
    QTest::newRow("every block type, count 0") << fromHex(every) << 12;
    // Eleven constants, with edge values among them: the int 00 80 is -32768, the long ff ff ff 7f
    // is the largest one, and 06 0a is an empty string.
    QTest::newRow("5.0 constants of every type") << fromHex(
        header() + block(18, 11) + "0101" + "02ff" + "030080" + "04ffffff7f" + "05000000000000f03f"
        + "06" + text("a\"b\x80") + "060a" + "0701020304" + "08ffffffff" + "0900000080" + "0100")
                                                 << 1;
    // 0d to 10 are the opcodes whose meaning depends on the version. They must come back as
    // stored, not translated.
    QTest::newRow("v1.x types and opcodes")
        << fromHex(header(1) + block(17, 7) + "00010203040506" + block(18, 5) + "0101" + "02ffff"
                   + "03000000000000e03f" + "04" + text("v1") + "0570110100" + block(5, 4)
                   + "0d000000" + "0e000000" + "0f000300" + "10520100")
        << 3;
    // 48 times the hex digit a makes 24 bytes of 0xAA, which is two entries.
    QTest::newRow("logtable entries") << fromHex(header() + block(4, 2) + QByteArray(48, 'a')) << 1;
    // Spelled out because block() leaves texts, flags and marker empty. Here the id is 0x1234, the
    // flags are 0xFFFF, the marker is 0x7F and the count is 1.
    QTest::newRow("texts and header fields")
        << fromHex(header() + "24" + text("Z\xe4hler") + "3412" + "ffff" + text("F1 \x80")
                   + text("") + "7f" + "0100" + "0c810100")
        << 1;
    QTest::newRow("assembler program") << toArray(IpoTextAssembler::toBytes(kProgram)) << 12;
    QTest::newRow("assembler v1.x program")
        << toArray(IpoTextAssembler::toBytes(kVersion1Program)) << 3;
}

void TestIpoFileModel::roundTripsByteForByte()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, blocks);
    const IpoFileModel model = IpoFileModel::fromBytes(toVector(bytes));
    QCOMPARE(int(model.blocks.size()), blocks);
    QCOMPARE(toArray(model.toBytes()), bytes);
    // A copy is a whole, independent value.
    IpoFileModel copy = model;
    // Rows that consist of a header alone have no block to change.
    if (!copy.blocks.empty())
        copy.blocks.front().name += "x";
    QCOMPARE(toArray(model.toBytes()), bytes);
}

void TestIpoFileModel::readsFieldsWhereTheAssemblerWroteThem()
{
    const IpoAssembler::Output out = IpoTextAssembler::assemble(kProgram);
    const IpoFileModel model = IpoFileModel::fromBytes(out.bytes);
    QCOMPARE(model.major, 5);
    QCOMPARE(model.minor, 0);
    QCOMPARE(model.magic, std::string("TEST-Infotext"));
    QCOMPARE(model.blocks.size(), out.blocks.size());
    // The assembler reports where it wrote each block and the model where it found it; equal
    // offsets show that both agree on the block borders.
    for (std::size_t i = 0; i < out.blocks.size(); ++i) {
        QCOMPARE(model.blocks[i].type, out.blocks[i].type);
        QCOMPARE(model.blocks[i].id, out.blocks[i].id);
        QCOMPARE(model.blocks[i].fileOffset, out.blocks[i].headerOffset);
        QCOMPARE(model.blocks[i].payloadOffset, out.blocks[i].payloadOffset);
    }

    const IpoFileBlock& constants = model.blocks[0];
    QCOMPARE(constants.kind(), IpoBlockKind::Constants);
    QCOMPARE(constants.name, std::string("data"));
    QCOMPARE(constants.arg1, std::string("x"));
    QCOMPARE(constants.itemCount(), std::size_t(5));
    QCOMPARE(model.constantText(constants.constants[2]),
             std::string("\"Z\xc3\xa4hler \xe2\x82\xac\""));
    // The payload is the text without its closing line feed, still in Windows-1252: eight bytes
    // for eight characters, with 0xE4 for the umlaut. constantText gives the same text quoted and
    // in UTF-8.
    QCOMPARE(constants.constants[2].payload.size(), std::size_t(8));
    QCOMPARE(constants.constants[2].payload[1], std::uint8_t(0xE4));

    const IpoFileBlock& globals = model.blocks[1];
    QCOMPARE(globals.kind(), IpoBlockKind::Globals);
    QCOMPARE(globals.globals, (std::vector<std::uint8_t>{ 3, 6, 5 }));

    const IpoFileBlock& init = model.blocks[2];
    QCOMPARE(init.kind(), IpoBlockKind::Code);
    QCOMPARE(init.name, std::string("inpainit"));
    // What the text form calls key is the field named flags in the model.
    QCOMPARE(init.flags, std::uint16_t(7));
    QCOMPARE(init.arg1, std::string("a1"));
    QCOMPARE(init.arg2, std::string("a2"));
    QCOMPARE(init.marker, std::uint8_t(3));
    QCOMPARE(init.code.size(), std::size_t(7));
    // The low byte 0x0B is the opcode and the upper half is the target 3, as top stands after
    // frame, load and call.
    QCOMPARE(init.code[4], std::uint32_t(0x0003000B)); // jmpnz top
    // A block fills the list that belongs to its kind, and the other three must stay empty.
    QVERIFY(init.globals.empty() && init.constants.empty() && init.logicTable.empty());

    const IpoFileBlock& table = model.blocks.back();
    QCOMPARE(table.kind(), IpoBlockKind::LogicTable);
    QCOMPARE(table.itemCount(), std::size_t(1));
    QCOMPARE(table.logicTable[0][11], std::uint8_t(0x0B));
    QVERIFY(table.code.empty());
}

void TestIpoFileModel::refusesTheEndBlockTheLoaderSkips()
{
    IpoAssembler assembler;
    assembler.addBlock(Inpa::BlockType::Function).ret();
    assembler.addEndBlock();
    const IpoAssembler::Output out = assembler.build();
    // The model is stricter than the loader here. parseIpo accepts the end block and returns the
    // one function, while fromBytes knows no block type 0 and throws with the offset of that
    // block.
    const Inpa::IpoProgram program = Inpa::parseIpo(out.bytes);
    QCOMPARE(program.functions.size(), std::size_t(1));
    // The leading :: is needed because the test slot hexOffset hides the free function of that
    // name inside this class.
    QCOMPARE(thrownText([&] { IpoFileModel::fromBytes(out.bytes); }),
             "Unknown block type 0x0 at offset "
                 + QString::fromStdString(::hexOffset(out.blocks.back().headerOffset)));
}

void TestIpoFileModel::fullBlocksRoundTripAndOneMoreIsRefused()
{
    IpoFileModel model;
    IpoFileBlock code;
    code.type = Inpa::BlockType::Function;
    code.name = "big";
    // Each word is opcode 4 with its own index as operand, so a lost or swapped instruction shows
    // up in the comparison.
    for (std::uint32_t i = 0; i < 65535; ++i)
        code.code.push_back(0x04 | (i << 16));
    IpoFileBlock globals;
    globals.type = Inpa::BlockType::Globals;
    globals.globals.assign(65535, 3);
    model.blocks = { globals, code };

    const Bytes bytes = model.toBytes();
    const IpoFileModel again = IpoFileModel::fromBytes(bytes);
    QCOMPARE(again.blocks[1].code, code.code);
    QCOMPARE(again.blocks[0].itemCount(), std::size_t(65535));
    QCOMPARE(again.toBytes(), bytes);

    // The list itself takes the extra item. The limit of the 16-bit count is enforced when toBytes
    // runs, so a model can hold 65536 items but cannot be written.
    model.blocks[1].code.push_back(0x04);
    QCOMPARE(thrownText([&] { model.toBytes(); }),
             QStringLiteral("Block 'big' has 65536 items (max 65535)"));
}

void TestIpoFileModel::constantText_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("type");
    // Hex digits of the payload alone, without the type byte and, for strings, without the closing
    // line feed.
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("text");
    // The byte is 2, not 1: a bool need not be exactly 1 to read as true.
    QTest::newRow("bool true") << 5 << 1 << QByteArray("02") << "true";
    QTest::newRow("bool false") << 5 << 1 << QByteArray("00") << "false";
    QTest::newRow("byte") << 5 << 2 << QByteArray("ff") << "255";
    QTest::newRow("int -1") << 5 << 3 << QByteArray("ffff") << "-1";
    // Three bytes for a two-byte int. The size has to match exactly, so a payload that is too long
    // is refused like one that is too short.
    QTest::newRow("int short") << 5 << 3 << QByteArray("ffffff") << "<bad payload>";
    QTest::newRow("long") << 5 << 4 << QByteArray("feffffff") << "-2";
    // Seventeen significant digits are enough to get the same double back, which is why 0.1 shows
    // its tail. 1.5 further down gets no padding.
    QTest::newRow("real 0.1") << 5 << 5 << QByteArray("9a9999999999b93f") << "0.10000000000000001";
    QTest::newRow("real short") << 5 << 5 << QByteArray("00") << "<bad payload>";
    QTest::newRow("string quote") << 5 << 6 << QByteArray("612262") << "\"a\\\"b\"";
    QTest::newRow("string empty") << 5 << 6 << QByteArray() << "\"\"";
    // Shown unsigned, unlike toString of the loader, which gives -1 for the same bits.
    QTest::newRow("ulong") << 5 << 7 << QByteArray("ffffffff") << "4294967295";
    QTest::newRow("numeric") << 5 << 8 << QByteArray("00000080") << "2147483648";
    QTest::newRow("object") << 5 << 9 << QByteArray("01000000") << "1";
    QTest::newRow("void") << 5 << 0 << QByteArray("01") << "<unknown type 0>";
    QTest::newRow("type 200") << 5 << 200 << QByteArray() << "<unknown type 200>";
    // In version 1 the same numbers stand for other types: 2 is int, 3 is real, 4 is string and 5
    // is long.
    QTest::newRow("v1.x int") << 1 << 2 << QByteArray("ffff") << "-1";
    QTest::newRow("v1.x real") << 1 << 3 << QByteArray("000000000000f83f") << "1.5";
    QTest::newRow("v1.x string") << 1 << 4 << QByteArray("5c") << "\"\\\\\"";
    QTest::newRow("v1.x long") << 1 << 5 << QByteArray("70110100") << "70000";
    QTest::newRow("v1.x long short") << 1 << 5 << QByteArray("7011") << "<bad payload>";
    QTest::newRow("v1.x type 6") << 1 << 6 << QByteArray("00") << "<unknown type 6>";
}

void TestIpoFileModel::constantText()
{
    QFETCH(int, major);
    QFETCH(int, type);
    QFETCH(QByteArray, payload);
    QFETCH(QString, text);
    IpoFileModel model;
    // The major version selects the type numbering, so the same type byte can give a different
    // text for 1 and for 5.
    model.major = static_cast<std::uint8_t>(major);
    const IpoFileConstant constant{ static_cast<std::uint8_t>(type),
                                    toVector(QByteArray::fromHex(payload)) };
    QCOMPARE(QString::fromStdString(model.constantText(constant)), text);
}

void TestIpoFileModel::realsIgnoreTheProcessLocale()
{
    const char* chosen = nullptr;
    // Systems spell the locale name differently, so three forms are tried. With a German locale
    // the C library prints 1.5 with a comma, and that must not reach the text of a constant.
    for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "de_DE" }) {
        if (std::setlocale(LC_ALL, name)) {
            chosen = name;
            break;
        }
    }
    if (!chosen)
        QSKIP("no comma-decimal locale installed (Debian: locales-all)");
    const IpoFileModel model;
    const std::string text
        = model.constantText({ 5, toVector(QByteArray::fromHex("000000000000f83f")) });
    // The locale belongs to the whole process. It is reset before QCOMPARE, because a failing
    // QCOMPARE returns at once and would leave the German locale set for the tests that follow.
    std::setlocale(LC_ALL, "C");
    QCOMPARE(text, std::string("1.5"));
}

void TestIpoFileModel::namesSizesAndOpcodesOfEveryByte()
{
    const std::map<int, const char*> blockNames{
        { 1, "SCREEN" },   { 2, "MENU" },     { 3, "STATEMACHINE" }, { 4, "LOGTABLE" },
        { 5, "FUNCTION" }, { 17, "GLOBALS" }, { 18, "CONSTANTS" },   { 33, "SCREENFUNC" },
        { 34, "LINE" },    { 35, "CONTROL" }, { 36, "MENUITEM" },    { 37, "STATE" },
    };
    const char* valueNames[]
        = { "void", "bool", "byte", "int", "long", "real", "string", "ulong", "numeric", "object" };
    // -1 stands for no fixed size. A string has none because it runs to its line feed; void and
    // unknown types give -1 as well.
    const int sizes[] = { -1, 1, 1, 2, 4, 8, -1, 4, 4, 4 };
    const int v1Sizes[] = { -1, 1, 2, 8, -1, 4 };
    // Version 1 stores ret as 13, frame as 14, calle as 15 and pushimm as 16. Other bytes pass
    // unchanged, so 16 and 17 both give 17 and the step cannot be undone.
    const std::map<int, int> v1Opcodes{ { 13, 14 }, { 14, 15 }, { 15, 13 }, { 16, 17 } };

    for (int b = 0; b < 256; ++b) {
        const auto t = static_cast<std::uint8_t>(b);
        const auto name = blockNames.find(b);
        QCOMPARE(ipoBlockTypeName(t), name == blockNames.end() ? "UNKNOWN" : name->second);
        QCOMPARE(isKnownIpoBlockType(t), name != blockNames.end());
        // Unknown types share the name void with type 0, so the name alone does not tell whether a
        // type is known.
        QCOMPARE(valueTypeName(t), std::string(b < 10 ? valueNames[b] : "void"));
        QCOMPARE(constantPayloadSize(t, false), b < 10 ? sizes[b] : -1);
        QCOMPARE(constantPayloadSize(t, true), b < 6 ? v1Sizes[b] : -1);
        QCOMPARE(canonicalOpcode(t, false), t);
        const auto v1 = v1Opcodes.find(b);
        QCOMPARE(int(canonicalOpcode(t, true)), v1 == v1Opcodes.end() ? b : v1->second);
    }
}

void TestIpoFileModel::canonicalOpcodeMatchesTheLoader()
{
    std::string text = ".version 1 0\n.function 1\n";
    // One instruction for each possible opcode byte, so known and unknown codes are both compared.
    // hexByte supplies the two digits that raw insists on.
    for (int b = 0; b < 256; ++b)
        text += "raw " + hexByte(b).toStdString() + " 00 00 00\n";
    const Bytes bytes = IpoTextAssembler::toBytes(text);
    const Inpa::IpoProgram program = Inpa::parseIpo(bytes);
    const IpoFileModel model = IpoFileModel::fromBytes(bytes);
    const std::vector<Inpa::Instruction>& loaded = program.functions.at(1).instructions;
    QCOMPARE(loaded.size(), std::size_t(256));
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        QCOMPARE(model.blocks[0].code[i], loaded[i].raw);
        // The model keeps the stored word, as raw does in the loader. The cast cuts out its low
        // byte, the opcode, which is then translated and must equal the kind that the loader
        // decoded.
        QCOMPARE(canonicalOpcode(std::uint8_t(model.blocks[0].code[i]), model.isV1x()),
                 loaded[i].kind);
    }
}

void TestIpoFileModel::findsBlocks()
{
    // Blocks 1 and 3 are constants, block 2 is globals, blocks 0 and 4 are functions with the same
    // id 1, and block 5 is a menu, also with id 1.
    const IpoFileModel model = IpoFileModel::fromBytes(
        toVector(QByteArray::fromHex(header() + block(5, 0, 1) + block(18, 0) + block(17, 0)
                                     + block(18, 0) + block(5, 0, 1) + block(2, 0, 1))));
    // Of two CONSTANTS blocks the interpreter keeps the last; edits used to go to the first.
    QCOMPARE(model.constantsBlockIndex(), 3);
    QCOMPARE(model.globalsBlockIndex(), 2);
    // For a repeated id the first match is returned, the opposite of the constants lookup. Type
    // and id must both match: the menu with id 1 is block 5, not block 0.
    QCOMPARE(model.findBlock(5, 1), 0);
    QCOMPARE(model.findBlock(2, 1), 5);
    QCOMPARE(model.findBlock(2, 2), -1);
    QCOMPARE(IpoFileModel().constantsBlockIndex(), -1);
    QCOMPARE(IpoFileModel().globalsBlockIndex(), -1);
}

void TestIpoFileModel::hexOffset_data()
{
    QTest::addColumn<qulonglong>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0ULL << "0x0";
    QTest::newRow("255") << 255ULL << "0xFF";
    QTest::newRow("4096") << 4096ULL << "0x1000";
    // Sixteen digits presume a 64-bit size_t.
    QTest::newRow("max") << qulonglong(SIZE_MAX) << "0xFFFFFFFFFFFFFFFF";
}

void TestIpoFileModel::hexOffset()
{
    QFETCH(qulonglong, value);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(::hexOffset(std::size_t(value))), text);
}

void TestIpoFileModel::checksTextFields_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("limit");
    // An empty reason means that the text is accepted.
    QTest::addColumn<QString>("reason");
    QTest::newRow("empty") << QByteArray() << 147 << QString();
    // The limit itself is allowed: 147 bytes pass and 148 do not.
    QTest::newRow("at limit") << QByteArray(147, 'a') << 147 << QString();
    QTest::newRow("one over") << QByteArray(148, 'a') << 147
                              << "is 148 bytes (INPA.exe reads at most 147)";
    // The length is given because the literal contains a NUL, where a plain conversion would stop.
    // With both bad bytes present the line feed is the one named, although the NUL comes first.
    QTest::newRow("LF and NUL") << QByteArray("a\0b\nc", 5) << 147 << "contains a line feed (0x0A)";
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << 147 << "contains a NUL byte";
    // The text is also longer than its limit, 2000 against 1021, but the line feed is reported
    // ahead of the length.
    QTest::newRow("long with LF") << QByteArray(2000, '\n') << 1021
                                  << "contains a line feed (0x0A)";
    QTest::newRow("high bytes") << QByteArray("\x80\xff\x81") << 3 << QString();
}

void TestIpoFileModel::checksTextFields()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, limit);
    QFETCH(QString, reason);
    QCOMPARE(QString::fromStdString(checkIpoText(bytes.toStdString(), std::size_t(limit))), reason);
}

void TestIpoFileModel::encodesCp1252_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("euro") << QStringLiteral("\u20ac") << true << QByteArray("\x80");
    // Windows-1252 assigns no character to 0x81 and 0x9D. They pair with the control characters of
    // the same number, so that no byte is lost on the way to text and back.
    QTest::newRow("U+0081") << QString(QChar(0x81)) << true << QByteArray("\x81");
    QTest::newRow("U+009D") << QString(QChar(0x9D)) << true << QByteArray("\x9d");
    QTest::newRow("latin-1") << QStringLiteral("Z\u00e4hler \u00ff\u00a0") << true
                             << QByteArray("Z\xe4hler \xff\xa0");
    QTest::newRow("U+0100") << QString(QChar(0x100)) << false << QByteArray();
    // One character that cannot be encoded refuses the whole text, even though the a before it
    // could be.
    QTest::newRow("surrogate pair") << QStringLiteral("a\U0001F600") << false << QByteArray();
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << false << QByteArray();
}

void TestIpoFileModel::encodesCp1252()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QByteArray, bytes);
    std::string out;
    QCOMPARE(toCp1252(text, out), ok);
    if (ok)
        QCOMPARE(QByteArray::fromStdString(out), bytes);

    // Every byte decodes to a character that encodes back to it.
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        std::string back;
        // Goes from the byte to UTF-8, to QString and back. Byte 0 is covered too, since
        // std::string and QString carry their length.
        QVERIFY(toCp1252(QString::fromStdString(cp1252ToUtf8(one)), back));
        QCOMPARE(back, one);
    }
}

void TestIpoFileModel::quotesDecodedText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("quote") << QByteArray("a\"b") << "\"a\\\"b\"";
    QTest::newRow("backslash") << QByteArray("c:\\x") << "\"c:\\\\x\"";
    QTest::newRow("euro and umlaut")
        << QByteArray("\x80\xe4") << QStringLiteral("\"\u20ac\u00e4\"");
    // Quotes and backslashes are escaped, but a tab passes through as it is and does not become a
    // backslash and a t.
    QTest::newRow("tab stays") << QByteArray("a\tb") << "\"a\tb\"";
}

void TestIpoFileModel::quotesDecodedText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, quoted);
    QCOMPARE(QString::fromStdString(quotedCp1252Text(bytes.toStdString())), quoted);
}

void TestIpoFileModel::writeFileReplacesTheWholeFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Z\u00e4hler.ipo"));
    // The old content is longer than the assembled program, so a tail left over from it would show
    // in the comparison.
    QVERIFY(writeBytes(path, QByteArray(5000, 'o')));
    const IpoFileModel model = IpoFileModel::fromBytes(IpoTextAssembler::toBytes(kProgram));
    // The file name has an umlaut, and writeFile takes a std::string, so the path is passed in the
    // local 8-bit encoding.
    model.writeFile(path.toLocal8Bit().toStdString());
    QCOMPARE(toVector(readBytes(path)), model.toBytes());
}

void TestIpoFileModel::failedSaveKeepsTheOldFile()
{
    // The save truncated the file being edited first, so a full disk destroyed it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("edit.ipo"));
    const IpoFileModel original = IpoFileModel::fromBytes(IpoTextAssembler::toBytes(kProgram));
    original.writeFile(path.toStdString());
    const QByteArray old = readBytes(path);

    IpoFileModel grown = original;
    // Block 2 is inpainit. 4000 words are 16000 bytes, well above the limit set below.
    grown.blocks[2].code.assign(4000, 0x04);
    QString error;
    {
        // A limit of 100 bytes above the old size lets the old content fit but not the grown
        // model. The object has its own scope, so it is gone before the checks read the folder.
        testsupport::FileSizeLimit limit(old.size() + 100);
        if (!limit.isActive())
            QSKIP("no file size limit on this platform");
        error = thrownText([&] { grown.writeFile(path.toStdString()); });
    }
    QCOMPARE(error, "Write failed: " + path);
    QCOMPARE(readBytes(path), old);
    // Hidden files are listed as well, so a temporary file left beside the target would be found.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{ QStringLiteral("edit.ipo") });
}

void TestIpoFileModel::saveIntoMissingFolderNamesThePath()
{
    QTemporaryDir dir;
    // The folder none is not in the fresh directory, so the file cannot be created; the message
    // must carry the path as it was passed in.
    const std::string path = dir.filePath(QStringLiteral("none/a.ipo")).toStdString();
    QCOMPARE(thrownText([&] { IpoFileModel().writeFile(path); }),
             QString::fromStdString("Cannot write file: " + path));
}

void TestIpoFileModel::unwritableModelLeavesTheFileAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.ipo"));
    QVERIFY(writeBytes(path, "old"));
    IpoFileModel model;
    model.blocks.emplace_back().type = Inpa::BlockType::Globals;
    // One item more than the count can hold. The size check has to come before the target is
    // replaced, or the old content would be lost for a model that cannot be written.
    model.blocks.back().globals.assign(65536, 1);
    QCOMPARE(thrownText([&] { model.writeFile(path.toStdString()); }),
             QStringLiteral("Block '' has 65536 items (max 65535)"));
    QCOMPARE(readBytes(path), QByteArray("old"));
}

QTEST_GUILESS_MAIN(TestIpoFileModel)
#include "tst_ipofilemodel.moc"
