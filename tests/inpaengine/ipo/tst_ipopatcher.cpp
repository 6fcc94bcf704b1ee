/*
 * Exercises IpoPatcher, which edits an IpoFileModel in place, for file majors 5 and 1. The tests
 * build a small model by hand, apply patches to it, then compare the resulting blocks, type bytes,
 * payloads and jump targets with expected values. Refused edits must throw and leave the model as
 * it was. Type codes passed to the patcher use the ValueType numbering, while a v1 model stores
 * different bytes for several of them, so both are checked. The last test goes the whole way, from
 * assembled text through a patched model to the runtime loader.
 */
#include "inpaengine/src/ipo/ipo_loader.h"
#include "inpaengine/src/ipo/ipo_patcher.h"
#include "inpaengine/src/ipo/ipo_text_assembler.h"
#include "support/thrown.h"

#include <QTest>

#include <cmath>
#include <functional>
#include <limits>

using testsupport::thrownText;
namespace BlockType = Inpa::BlockType;
namespace ValueType = Inpa::ValueType;

using Patch = std::function<void(IpoPatcher&)>;
// Lets QtTest carry a Patch in a data column and hand it back through QFETCH. It has to stand at
// global scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(Patch)

namespace {

// Filler instruction word. It is not a jump, so the patcher must carry it over unchanged when code
// around it moves.
constexpr std::uint32_t kNop = 0x04;

// Builds a jump word: opcode in the low byte, absolute target index in the upper 16 bits, bits 8
// to 15 zero. For example jmp(5) is 0x0005000A. The tests use opcodes 0x0A and 0x0B.
std::uint32_t jmp(std::uint16_t target, std::uint8_t opcode = 0x0A)
{
    return opcode | (std::uint32_t(target) << 16);
}

// Block 0 GLOBALS (int), block 1 CONSTANTS (bool, int, real, string, long), block 2 a FUNCTION
// of ten NOPs, block 3 a MENU without code.
IpoFileModel makeModel(int major = 5)
{
    // The tests address blocks and constants by fixed index, so the order built here is a
    // contract: changing it breaks expectations such as "Block #1 (CONSTANTS)" and "5 constants".
    IpoFileModel model;
    model.major = static_cast<std::uint8_t>(major);
    // Major 1 stores other type bytes for the same types: int 2 instead of 3, real 3 instead of 5,
    // string 4 instead of 6, long 5 instead of 4. Bool is 1 in both.
    const bool v1 = major == 1;
    IpoFileBlock globals;
    globals.type = BlockType::Globals;
    globals.globals = { std::uint8_t(v1 ? 2 : 3) };
    IpoFileBlock constants;
    constants.type = BlockType::Constants;
    constants.constants = {
        { 1, { 0 } },
        { std::uint8_t(v1 ? 2 : 3), { 5, 0 } },
        { std::uint8_t(v1 ? 3 : 5), std::vector<std::uint8_t>(8, 0) },
        { std::uint8_t(v1 ? 4 : 6), { 'x' } },
        { std::uint8_t(v1 ? 5 : 4), { 1, 0, 0, 0 } },
    };
    IpoFileBlock code;
    code.type = BlockType::Function;
    code.id = 1;
    code.name = "main";
    code.code.assign(10, kNop);
    IpoFileBlock menu;
    menu.type = BlockType::Menu;
    model.blocks = { globals, constants, code, menu };
    return model;
}

// Drops the GLOBALS and CONSTANTS blocks from the major 5 model, so additions have no block to go
// into. The function then becomes block 0 and the menu block 1.
IpoFileModel bareModel()
{
    IpoFileModel model = makeModel();
    model.blocks.erase(model.blocks.begin(), model.blocks.begin() + 2);
    return model;
}

// Turns a hex string such as "feff" into the bytes { 0xFE, 0xFF }, to write expected payloads in
// file order.
std::vector<std::uint8_t> bytesOf(const QByteArray& hex)
{
    const QByteArray b = QByteArray::fromHex(hex);
    return std::vector<std::uint8_t>(b.begin(), b.end());
}

} // namespace

// QtTest runs each private slot as a test, except that a slot ending in _data is called first to
// fill the table for the slot of the same name. The test body then runs once per row. A slot
// without such a partner runs once and builds its own models.
class TestIpoPatcher : public QObject
{
    Q_OBJECT
private slots:
    void refusalsLeaveTheModelAsItWas_data();
    void refusalsLeaveTheModelAsItWas();
    void addsConstantsInTheFileNumbering_data();
    void addsConstantsInTheFileNumbering();
    void addsGlobalsInTheFileNumbering();
    void dataBlocksTakeUpTo65535Items();
    void stringConstantsUpToTheLimit();
    void insertKeepsJumpsPointing_data();
    void insertKeepsJumpsPointing();
    void insertOnAFullBlock();
    void insertRefusesABrokenJumpItCannotMove();
    void removeShiftsJumps_data();
    void removeShiftsJumps();
    void setConstantFromText_data();
    void setConstantFromText();
    void settersKeepTheStoredTypeByte();
    void setBlockLabelsStoresCp1252();
    void patchedModelLoadsThroughTheRuntimeLoader();
};

// Each row holds one patch that must be refused and the exact message expected. Where a patch has
// two things wrong with it, the message also fixes which check comes first, so reordering checks
// in the patcher shows up here.
void TestIpoPatcher::refusalsLeaveTheModelAsItWas_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<bool>("bare");
    QTest::addColumn<Patch>("patch");
    QTest::addColumn<QString>("message");
    const auto row = [](const char* name, int major, Patch patch, const char* message) {
        QTest::newRow(name) << major << false << patch << QString::fromUtf8(message);
    };
    // Rows for the model without data blocks; major is fixed at 5 because bareModel() builds no
    // other.
    const auto bareRow = [](const char* name, Patch patch, const char* message) {
        QTest::newRow(name) << 5 << true << patch << QString::fromUtf8(message);
    };
    // One byte more than the 147 a label may have.
    const QString bigLabel(148, QLatin1Char('a'));

    bareRow(
        "no constants: add", [](IpoPatcher& p) { p.addRealConstant(1.0); },
        "IPO has no Constant Data block");
    bareRow(
        "no constants: at", [](IpoPatcher& p) { p.constantAt(0); },
        "IPO has no Constant Data block");
    bareRow(
        "no constants: set", [](IpoPatcher& p) { p.setConstantFromText(0, "1"); },
        "IPO has no Constant Data block");
    bareRow(
        "no globals", [](IpoPatcher& p) { p.addGlobal(3); }, "IPO has no Global Data block");
    // Two things are wrong here: 256 does not fit a byte and there is no constants block. The
    // range message must win, so the value is checked before the block is looked up.
    bareRow(
        "range before block", [](IpoPatcher& p) { p.addIntegerConstant(2, 256); },
        "Value 256 out of range for byte (0..255)");

    row(
        "v1 global byte", 1, [](IpoPatcher& p) { p.addGlobal(2); },
        "Global type byte does not exist in v1.x IPO files");
    row(
        "v1 global void", 1, [](IpoPatcher& p) { p.addGlobal(0); },
        "Global type void does not exist in v1.x IPO files");
    row(
        "v1 global numeric", 1, [](IpoPatcher& p) { p.addGlobal(8); },
        "Global type numeric does not exist in v1.x IPO files");
    // The same type code gives another message than under major 1: there void does not exist in
    // the format, here it is refused as unsupported.
    row(
        "global void", 5, [](IpoPatcher& p) { p.addGlobal(0); },
        "Global type void is not supported");
    row(
        "global object", 5, [](IpoPatcher& p) { p.addGlobal(9); },
        "Global type object is not supported");
    row(
        "v1 constant ulong", 1, [](IpoPatcher& p) { p.addIntegerConstant(7, 1); },
        "Constant type ulong does not exist in v1.x IPO files");
    row(
        "v1 constant byte", 1, [](IpoPatcher& p) { p.addIntegerConstant(2, 1); },
        "Constant type byte does not exist in v1.x IPO files");
    // The range rows use the first value past a limit: 2 for bool, 32768 for int, -2147483649 for
    // long, -1 for ulong. The limits themselves are accepted in addsConstantsInTheFileNumbering.
    row(
        "bool 2", 5, [](IpoPatcher& p) { p.addIntegerConstant(1, 2); },
        "Value 2 out of range for bool (0..1)");
    row(
        "int 32768", 5, [](IpoPatcher& p) { p.addIntegerConstant(3, 32768); },
        "Value 32768 out of range for int (-32768..32767)");
    row(
        "long -2^31-1", 5, [](IpoPatcher& p) { p.addIntegerConstant(4, -2147483649LL); },
        "Value -2147483649 out of range for long (-2147483648..2147483647)");
    row(
        "ulong -1", 5, [](IpoPatcher& p) { p.addIntegerConstant(7, -1); },
        "Value -1 out of range for ulong (0..4294967295)");
    // Types that hold no integer are refused for their kind, even though the value 1 would fit any
    // integer range.
    row(
        "numeric", 5, [](IpoPatcher& p) { p.addIntegerConstant(8, 1); },
        "Constant of type numeric is not an integer");
    row(
        "real as integer", 5, [](IpoPatcher& p) { p.addIntegerConstant(5, 1); },
        "Constant of type real is not an integer");
    row(
        "infinity", 5,
        [](IpoPatcher& p) { p.addRealConstant(std::numeric_limits<double>::infinity()); },
        "Real value must be finite");
    row(
        "NaN", 5, [](IpoPatcher& p) { p.addRealConstant(std::nan("")); },
        "Real value must be finite");
    row(
        "string 1022", 5, [](IpoPatcher& p) { p.addStringConstant(std::string(1022, 'a')); },
        "String constant is 1022 bytes (INPA.exe reads at most 1021)");
    row(
        "string LF", 5, [](IpoPatcher& p) { p.addStringConstant("a\nb"); },
        "String constant contains a line feed (0x0A)");
    // The explicit length 3 is needed: built from the literal alone, the string would end at the
    // NUL and be just "a".
    row(
        "string NUL", 5, [](IpoPatcher& p) { p.addStringConstant(std::string("a\0b", 3)); },
        "String constant contains a NUL byte");

    // The model has blocks 0 to 3, so 4 is the first index out of range.
    row(
        "code block index", 5, [](IpoPatcher& p) { p.codeBlock(4); }, "Block index 4 out of range");
    row(
        "code block kind", 5, [](IpoPatcher& p) { p.insertInstructions(1, 0, { kNop }, {}); },
        "Block #1 (CONSTANTS) does not contain code");
    row(
        "constant index", 5, [](IpoPatcher& p) { p.setIntegerConstant(5, 1); },
        "Constant index 5 out of range (5 constants)");
    // Position 10 would be an append to the ten words and is allowed; 11 is the first position
    // refused.
    row(
        "insert position", 5, [](IpoPatcher& p) { p.insertInstructions(2, 11, { kNop }, {}); },
        "Insert position 11 out of range (block has 10)");
    // Inserting nothing still checks the position, so an empty word list is no way around the
    // check.
    row(
        "insert empty at bad position", 5,
        [](IpoPatcher& p) { p.insertInstructions(2, 11, {}, {}); },
        "Insert position 11 out of range (block has 10)");
    // 8 lies inside the block, but 8+3 = 11 ends past its ten words; the end of the range counts,
    // not just its start.
    row(
        "remove range", 5, [](IpoPatcher& p) { p.removeInstructions(2, 8, 3); },
        "Range 8+3 out of range (block has 10)");
    // Removing zero instructions still needs a valid code block. This row and the next fail if a
    // shortcut for count 0 runs before the block checks.
    row(
        "remove count 0 on data", 5, [](IpoPatcher& p) { p.removeInstructions(0, 0, 0); },
        "Block #0 (GLOBALS) does not contain code");
    row(
        "remove count 0 out of range", 5, [](IpoPatcher& p) { p.removeInstructions(9, 0, 0); },
        "Block index 9 out of range");
    row(
        "labels index", 5, [](IpoPatcher& p) { p.setBlockLabels(4, "a", "b"); },
        "Block index out of range");
    row(
        "labels U+0100", 5, [](IpoPatcher& p) { p.setBlockLabels(3, "ok", QString(QChar(0x100))); },
        "Label contains characters that do not exist in CP1252");
    // The lambda captures the label by value because the patch runs after this _data function has
    // returned, when the local is gone.
    row(
        "labels 148", 5, [bigLabel](IpoPatcher& p) { p.setBlockLabels(3, bigLabel, "b"); },
        "Label is 148 bytes (INPA.exe reads at most 147)");
    row(
        "labels LF", 5, [](IpoPatcher& p) { p.setBlockLabels(3, "a", "b\nc"); },
        "Label contains a line feed (0x0A)");
    row(
        "real on long", 5, [](IpoPatcher& p) { p.setRealConstant(4, 1.0); },
        "Constant 4 is long, not real");
    row(
        "real not finite", 5, [](IpoPatcher& p) { p.setRealConstant(2, std::nan("")); },
        "Real value must be finite");
    row(
        "string on bool", 5, [](IpoPatcher& p) { p.setStringConstant(0, "a"); },
        "Constant 0 is bool, not string");
    // Index 99 is out of range too, yet the text message is expected: conversion to CP1252 comes
    // before the index check.
    row(
        "string U+0100 before index", 5,
        [](IpoPatcher& p) { p.setStringConstant(99, QString(QChar(0x100))); },
        "Text contains characters that do not exist in CP1252");
    row(
        "string too long", 5,
        [](IpoPatcher& p) { p.setStringConstant(3, QString(1022, QLatin1Char('a'))); },
        "String constant is 1022 bytes (INPA.exe reads at most 1021)");
    row(
        "integer on string", 5, [](IpoPatcher& p) { p.setIntegerConstant(3, 1); },
        "Constant of type string is not an integer");
    row(
        "text yes", 5, [](IpoPatcher& p) { p.setConstantFromText(0, "yes"); },
        "'yes' is not a bool (true/false/1/0)");
    // Hex input is read as a plain number, not as a 16-bit pattern: 0x8000 becomes 32768, one past
    // the int limit, rather than -32768.
    row(
        "text 0x8000", 5, [](IpoPatcher& p) { p.setConstantFromText(1, "0x8000"); },
        "Value 32768 out of range for int (-32768..32767)");
    // The message quotes the text as entered, with its leading blank.
    row(
        "text 12abc", 5, [](IpoPatcher& p) { p.setConstantFromText(1, " 12abc"); },
        "' 12abc' is not an integer");
    row(
        "text abc", 5, [](IpoPatcher& p) { p.setConstantFromText(2, "abc"); },
        "'abc' is not a real number");
    row(
        "text comma decimal", 5, [](IpoPatcher& p) { p.setConstantFromText(2, "1,5"); },
        "'1,5' is not a real number");
    // "inf" parses as a real number, so it gets past the "not a real number" check and is refused
    // by the finite check instead.
    row(
        "text inf", 5, [](IpoPatcher& p) { p.setConstantFromText(2, "inf"); },
        "Real value must be finite");
    // The text sits outside ASCII to pin the encoding of the message: what() must return UTF-8,
    // here the bytes C3 A4.
    row(
        "text in UTF-8", 5,
        [](IpoPatcher& p) { p.setConstantFromText(0, QStringLiteral("\u00e4")); },
        "'\xc3\xa4' is not a bool (true/false/1/0)");
    row(
        "v1 text on int", 1, [](IpoPatcher& p) { p.setConstantFromText(1, "40000"); },
        "Value 40000 out of range for int (-32768..32767)");
}

// Runs one refused patch and checks message and model. If the patch throws nothing, thrown stays
// empty and the message comparison fails.
void TestIpoPatcher::refusalsLeaveTheModelAsItWas()
{
    QFETCH(int, major);
    QFETCH(bool, bare);
    QFETCH(Patch, patch);
    QFETCH(QString, message);
    IpoFileModel model = bare ? bareModel() : makeModel(major);
    // Two snapshots are taken before the patch: the model itself and its serialized bytes. Both
    // must match afterwards, so a partly applied edit is caught in memory as well as in the
    // output.
    const IpoFileModel copy = model;
    const std::vector<std::uint8_t> before = model.toBytes();
    IpoPatcher patcher(model);
    QString thrown;
    // Just IpoPatchError is caught. Another exception type leaves the test function and is
    // reported as a failure.
    try {
        patch(patcher);
    } catch (const Inpa::IpoPatchError& e) {
        thrown = QString::fromUtf8(e.what());
    }
    QCOMPARE(thrown, message);
    QCOMPARE(model.toBytes(), before);
    QVERIFY(model == copy);
}

// A row gives the type in ValueType numbering through the patch, then the byte and little-endian
// payload expected in the file. For instance 70000 is 0x11170, stored as 70 11 01 00. The last
// column is how constantText() shows the result.
void TestIpoPatcher::addsConstantsInTheFileNumbering_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<Patch>("patch");
    QTest::addColumn<int>("storedType");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("text");
    const auto row = [](const char* name, int major, Patch patch, int type, const char* hex,
                        const char* text) {
        QTest::newRow(name) << major << patch << type << QByteArray(hex) << QString(text);
    };
    row(
        "bool", 5, [](IpoPatcher& p) { p.addIntegerConstant(1, 1); }, 1, "01", "true");
    row(
        "byte 255", 5, [](IpoPatcher& p) { p.addIntegerConstant(2, 255); }, 2, "ff", "255");
    row(
        "int -32768", 5, [](IpoPatcher& p) { p.addIntegerConstant(3, -32768); }, 3, "0080",
        "-32768");
    row(
        "long min", 5, [](IpoPatcher& p) { p.addIntegerConstant(4, -2147483648LL); }, 4, "00000080",
        "-2147483648");
    row(
        "ulong max", 5, [](IpoPatcher& p) { p.addIntegerConstant(7, 4294967295LL); }, 7, "ffffffff",
        "4294967295");
    row(
        "real 0.5", 5, [](IpoPatcher& p) { p.addRealConstant(0.5); }, 5, "000000000000e03f", "0.5");
    // String payloads are CP1252 while the shown text is UTF-8: the byte 0x80 is the euro sign and
    // comes out as E2 82 AC.
    row(
        "string", 5, [](IpoPatcher& p) { p.addStringConstant("a\x80"); }, 6, "6180",
        "\"a\xe2\x82\xac\"");
    // addConstant() takes a finished constant and stores its type byte as given. The payload 01 02
    // 03 04 reads as little-endian 0x04030201, which is 67305985.
    row(
        "raw", 5,
        [](IpoPatcher& p) {
            p.addConstant({ 9, { 1, 2, 3, 4 } });
        },
        9, "01020304", "67305985");
    row(
        "v1 bool", 1, [](IpoPatcher& p) { p.addIntegerConstant(1, 0); }, 1, "00", "false");
    row(
        "v1 int", 1, [](IpoPatcher& p) { p.addIntegerConstant(3, -2); }, 2, "feff", "-2");
    // Long is 4 to the caller but 5 in a v1 file. Storing the 4 untranslated would turn the
    // constant into a v1 string.
    row(
        "v1 long", 1, [](IpoPatcher& p) { p.addIntegerConstant(4, 70000); }, 5, "70110100",
        "70000");
    row(
        "v1 real", 1, [](IpoPatcher& p) { p.addRealConstant(0.5); }, 3, "000000000000e03f", "0.5");
    row(
        "v1 string", 1, [](IpoPatcher& p) { p.addStringConstant("v1"); }, 4, "7631", "\"v1\"");
}

// Applies the patch to a model with five constants and looks at the sixth, which must be appended
// at the end so that existing indices keep their meaning.
void TestIpoPatcher::addsConstantsInTheFileNumbering()
{
    QFETCH(int, major);
    QFETCH(Patch, patch);
    QFETCH(int, storedType);
    QFETCH(QByteArray, payload);
    QFETCH(QString, text);
    IpoFileModel model = makeModel(major);
    IpoPatcher patcher(model);
    patch(patcher);
    const std::vector<IpoFileConstant>& constants = model.blocks[1].constants;
    QCOMPARE(constants.size(), std::size_t(6));
    QCOMPARE(int(constants.back().type), storedType);
    QCOMPARE(constants.back().payload, bytesOf(payload));
    QCOMPARE(QString::fromStdString(model.constantText(constants.back())), text);
    // The written file reads back the same.
    QCOMPARE(IpoFileModel::fromBytes(model.toBytes()).toBytes(), model.toBytes());
}

// Adds the types 1 to 7 to both models and compares the whole lists. The first entry of each list
// is the int from makeModel().
void TestIpoPatcher::addsGlobalsInTheFileNumbering()
{
    IpoFileModel current = makeModel(5);
    IpoFileModel v1 = makeModel(1);
    for (std::uint8_t type = 1; type <= 7; ++type) {
        // One global exists already, so type 1 lands at index 1, type 2 at index 2 and so on; the
        // returned index equals the type.
        QCOMPARE(IpoPatcher(current).addGlobal(type), std::uint16_t(type));
        // Byte does not exist in v1 and would throw. The other six become 1, 2, 5, 3, 4, 6 in the
        // v1 list.
        if (type != ValueType::Byte)
            IpoPatcher(v1).addGlobal(type);
    }
    QCOMPARE(current.blocks[0].globals, (std::vector<std::uint8_t>{ 3, 1, 2, 3, 4, 5, 6, 7 }));
    QCOMPARE(v1.blocks[0].globals, (std::vector<std::uint8_t>{ 2, 1, 2, 5, 3, 4, 6 }));
}

void TestIpoPatcher::dataBlocksTakeUpTo65535Items()
{
    IpoFileModel model = makeModel();
    // Leaves room for exactly one more item in each list. The next index is 65534 and brings the
    // count to 65535, the most a block takes.
    model.blocks[1].constants.resize(65534, { 1, { 0 } });
    model.blocks[0].globals.resize(65534, 3);
    IpoPatcher patcher(model);
    QCOMPARE(patcher.addIntegerConstant(3, 7), std::int64_t(65534));
    QCOMPARE(patcher.addGlobal(5), std::uint16_t(65534));

    // Taken once both lists are full, so the comparison at the end proves that the two refused
    // additions changed nothing.
    const std::vector<std::uint8_t> full = model.toBytes();
    QCOMPARE(thrownText([&] { patcher.addStringConstant("x"); }),
             QStringLiteral("Constant Data block is full (65535)"));
    QCOMPARE(thrownText([&] { patcher.addGlobal(5); }),
             QStringLiteral("Global Data block is full (65535)"));
    QCOMPARE(model.toBytes(), full);
}

// Counterpart to the 1022-byte refusals: 1021 bytes must pass when adding, when setting, and in
// the free function checkStringConstantText().
void TestIpoPatcher::stringConstantsUpToTheLimit()
{
    IpoFileModel model = makeModel();
    IpoPatcher patcher(model);
    QCOMPARE(patcher.addStringConstant(std::string(1021, 'a')), std::int64_t(5));
    patcher.setStringConstant(3, QString(1021, QLatin1Char('b')));
    QCOMPARE(model.blocks[1].constants[3].payload, std::vector<std::uint8_t>(1021, 'b'));
    QVERIFY_THROWS_NO_EXCEPTION(checkStringConstantText(std::string(1021, 'c')));
}

// Targets below position p stay and targets above p move by two; the modes differ just for a
// target equal to p = 5. KeepOld follows the old word to 7, ToNew stays at 5 on the first new
// word, and ForwardToNew stays at 5 for jumps located before p but gives 7 for jumps at or behind
// p. Target 10 is the end of the ten words and counts as a valid position.
void TestIpoPatcher::insertKeepsJumpsPointing_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("jumpAt");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("expected");
    const int keep = int(InsertJumpMode::KeepOld);
    const int toNew = int(InsertJumpMode::ToNew);
    const int forward = int(InsertJumpMode::ForwardToNew);
    // Two words go in at the position; a jump at jumpAt (index in the old code) targets target.
    QTest::newRow("KeepOld, before p, to p") << keep << 5 << 1 << 5 << 7;
    QTest::newRow("KeepOld, behind p, to p") << keep << 5 << 8 << 5 << 7;
    QTest::newRow("ToNew, before p, to p") << toNew << 5 << 1 << 5 << 5;
    QTest::newRow("ToNew, behind p, to p") << toNew << 5 << 8 << 5 << 5;
    QTest::newRow("ForwardToNew, before p, to p") << forward << 5 << 1 << 5 << 5;
    QTest::newRow("ForwardToNew, at p, to p") << forward << 5 << 5 << 5 << 7;
    QTest::newRow("ForwardToNew, behind p, to p") << forward << 5 << 8 << 5 << 7;
    QTest::newRow("to before p stays") << keep << 5 << 8 << 4 << 4;
    QTest::newRow("to behind p moves") << toNew << 5 << 1 << 6 << 8;
    QTest::newRow("to the end moves") << toNew << 5 << 1 << 10 << 12;
    QTest::newRow("append, KeepOld, to the end") << keep << 10 << 1 << 10 << 12;
    QTest::newRow("append, ToNew, to the end") << toNew << 10 << 1 << 10 << 10;
    QTest::newRow("append, ForwardToNew, to the end") << forward << 10 << 9 << 10 << 10;
    QTest::newRow("insert at 0, KeepOld, to 0") << keep << 0 << 9 << 0 << 2;
    QTest::newRow("insert at 0, ToNew, to 0") << toNew << 0 << 9 << 0 << 0;
}

void TestIpoPatcher::insertKeepsJumpsPointing()
{
    QFETCH(int, mode);
    QFETCH(int, position);
    QFETCH(int, jumpAt);
    QFETCH(int, target);
    QFETCH(int, expected);
    for (const std::uint8_t opcode : { std::uint8_t(0x0A), std::uint8_t(0x0B) }) {
        IpoFileModel model = makeModel();
        // A reference into the model, so after the insertion it shows the patched code.
        std::vector<std::uint32_t>& code = model.blocks[2].code;
        // The extra bits 0x1200 lie between opcode and target. They must survive, which fails if
        // the patcher rebuilds the word instead of replacing just its target.
        code[std::size_t(jumpAt)] = jmp(std::uint16_t(target), opcode) | 0x1200;
        // The inserted words' own jumps are final and stay as given.
        const std::vector<std::uint32_t> words = { jmp(5), 0x11223344 };
        std::vector<std::uint32_t> wanted = code;
        // The expected jump is written at its old index first; inserting the words afterwards
        // shifts it along with the rest, as the patcher should.
        wanted[std::size_t(jumpAt)] = jmp(std::uint16_t(expected), opcode) | 0x1200;
        wanted.insert(wanted.begin() + position, words.begin(), words.end());

        IpoPatcher(model).insertInstructions(2, std::size_t(position), words,
                                             static_cast<InsertJumpMode>(mode));
        QCOMPARE(code, wanted);
    }
}

void TestIpoPatcher::insertOnAFullBlock()
{
    IpoFileModel model = makeModel();
    model.blocks[2].code.assign(65535, kNop);
    IpoPatcher patcher(model);
    // An empty insertion adds no words and is accepted even at the limit of 65535.
    patcher.insertInstructions(2, 100, {}, InsertJumpMode::KeepOld);
    QCOMPARE(model.blocks[2].code.size(), std::size_t(65535));
    QCOMPARE(thrownText([&] { patcher.insertInstructions(2, 0, { kNop }, InsertJumpMode::ToNew); }),
             QStringLiteral("Block would exceed 65535 instructions"));
    QCOMPARE(model.blocks[2].code.size(), std::size_t(65535));

    model.blocks[2].code.pop_back();
    // From 65534 words, one more fills the block. Its jump to 65535 points to the end of the new
    // block and is the largest target 16 bits can hold.
    patcher.insertInstructions(2, 65534, { jmp(65535) }, InsertJumpMode::KeepOld);
    QCOMPARE(model.blocks[2].code.back(), jmp(65535));
}

void TestIpoPatcher::insertRefusesABrokenJumpItCannotMove()
{
    // A jump that already left the block wrapped around to ip 0 when moved past 16 bits.
    IpoFileModel model = makeModel();
    model.blocks[2].code[7] = jmp(65535);
    const std::vector<std::uint8_t> before = model.toBytes();
    IpoPatcher patcher(model);
    // The insertion at 0 would move the target from 65535 to 65536, which no longer fits its 16
    // bits. The patcher must refuse before it changes anything.
    QCOMPARE(thrownText([&] { patcher.insertInstructions(2, 0, { kNop }, InsertJumpMode::ToNew); }),
             QStringLiteral("Instruction 7 jumps to 65535, outside the block (size 10)"));
    QCOMPARE(model.toBytes(), before);
    // This target is outside the block too, but 65534 + 1 = 65535 still fits, so the jump is moved
    // rather than refused. The jump itself goes from index 7 to 8.
    model.blocks[2].code[7] = jmp(65534);
    patcher.insertInstructions(2, 0, { kNop }, InsertJumpMode::ToNew);
    QCOMPARE(model.blocks[2].code[8], jmp(65535));
}

// Words 2, 3 and 4 go away. Targets from 5 on drop by three, so 5 becomes 2 and 10 becomes 7.
// Target 2 stays, as the word after the gap now sits there, while 3 and 4 have nowhere to go and
// are refused. A jump that is itself removed is not checked. In the rows with -1 the expected
// target is not used.
void TestIpoPatcher::removeShiftsJumps_data()
{
    QTest::addColumn<int>("jumpAt");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("error");
    // removeInstructions(b, 2, 3) on ten words.
    QTest::newRow("to 0") << 8 << 0 << 0 << QString();
    QTest::newRow("to 2 stays") << 8 << 2 << 2 << QString();
    QTest::newRow("to 3") << 8 << 3 << -1 << "Instruction 8 jumps to 3, inside the removed range";
    QTest::newRow("to 4") << 0 << 4 << -1 << "Instruction 0 jumps to 4, inside the removed range";
    QTest::newRow("to 5") << 0 << 5 << 2 << QString();
    QTest::newRow("to 10") << 9 << 10 << 7 << QString();
    QTest::newRow("jump inside vanishes") << 3 << 4 << -1 << QString();
}

void TestIpoPatcher::removeShiftsJumps()
{
    QFETCH(int, jumpAt);
    QFETCH(int, target);
    QFETCH(int, expected);
    QFETCH(QString, error);
    IpoFileModel model = makeModel();
    std::vector<std::uint32_t>& code = model.blocks[2].code;
    // Puts the index into each word, for example 0x0304 at index 3. With ten equal NOPs, removing
    // the wrong three would go unnoticed.
    for (std::uint32_t i = 0; i < code.size(); ++i)
        code[i] = kNop | (i << 8);
    code[std::size_t(jumpAt)] = jmp(std::uint16_t(target), 0x0B);
    const std::vector<std::uint32_t> before = code;

    std::vector<std::uint32_t> wanted;
    for (std::size_t i = 0; i < before.size(); ++i) {
        // Keeps the words outside the removed range, with the jump replaced by its expected form.
        // The index compared is the one from before the removal.
        if (i < 2 || i >= 5)
            wanted.push_back(int(i) == jumpAt ? jmp(std::uint16_t(expected), 0x0B) : before[i]);
    }
    // thrownText() must give an empty string for rows that succeed. In the refused rows the code
    // has to equal its old state, so jumps are checked before words are erased.
    QCOMPARE(thrownText([&] { IpoPatcher(model).removeInstructions(2, 2, 3); }), error);
    QCOMPARE(code, error.isEmpty() ? wanted : before);
}

// Accepted spellings per constant type, each with the text constantText() shows afterwards. Index
// 0 is bool, 1 int, 2 real, 3 string and 4 long, in both majors.
void TestIpoPatcher::setConstantFromText_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("bool TRUE") << 5 << 0 << " TRUE "
                               << "true";
    QTest::newRow("bool 1") << 5 << 0 << "1"
                            << "true";
    QTest::newRow("bool False") << 5 << 0 << "False"
                                << "false";
    QTest::newRow("bool 0") << 5 << 0 << "0"
                            << "false";
    QTest::newRow("int 0x7FFF") << 5 << 1 << "0x7FFF"
                                << "32767";
    QTest::newRow("int -32768") << 5 << 1 << "-32768"
                                << "-32768";
    // A leading zero means octal, so "010" is stored as 8 and not as 10.
    QTest::newRow("int octal") << 5 << 1 << "010"
                               << "8";
    QTest::newRow("real 1e3") << 5 << 2 << "1e3"
                              << "1000";
    QTest::newRow("real blanks") << 5 << 2 << " -0.25 "
                                 << "-0.25";
    // Blanks around bool and real input are ignored, but in a string they are content and must be
    // kept. The shown form adds the quotes.
    QTest::newRow("string keeps blanks")
        << 5 << 3 << QStringLiteral("  \u20ac b  ") << QStringLiteral("\"  \u20ac b  \"");
    QTest::newRow("long") << 5 << 4 << "-2147483648"
                          << "-2147483648";
    QTest::newRow("v1 int") << 1 << 1 << "-1"
                            << "-1";
    QTest::newRow("v1 real") << 1 << 2 << "2.5"
                             << "2.5";
    QTest::newRow("v1 string") << 1 << 3 << "s"
                               << "\"s\"";
    QTest::newRow("v1 long") << 1 << 4 << "0x10000"
                             << "65536";
}

void TestIpoPatcher::setConstantFromText()
{
    QFETCH(int, major);
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    IpoFileModel model = makeModel(major);
    IpoPatcher(model).setConstantFromText(std::size_t(index), text);
    QCOMPARE(QString::fromStdString(model.constantText(model.blocks[1].constants[index])), shown);
}

// Uses v1, where the stored bytes 2, 3 and 4 would mean other types in the ValueType numbering.
// The setters must replace the payload alone; writing the ValueType code back would change the
// type of the constant in the file.
void TestIpoPatcher::settersKeepTheStoredTypeByte()
{
    IpoFileModel model = makeModel(1);
    IpoPatcher patcher(model);
    patcher.setIntegerConstant(1, -3);
    patcher.setRealConstant(2, 0.5);
    patcher.setStringConstant(3, QStringLiteral("\u00e4"));
    const std::vector<IpoFileConstant>& c = model.blocks[1].constants;
    QCOMPARE(c[1].type, std::uint8_t(2));
    QCOMPARE(c[1].payload, bytesOf("fdff"));
    QCOMPARE(c[2].type, std::uint8_t(3));
    QCOMPARE(c[2].payload, bytesOf("000000000000e03f"));
    QCOMPARE(c[3].type, std::uint8_t(4));
    QCOMPARE(c[3].payload, bytesOf("e4"));
}

// Labels are stored as CP1252 bytes, here 0x80 for the euro sign and 0xC4 for the umlaut. Block 1
// holds constants, which shows that labels are not limited to code blocks, and an empty label is
// allowed. A label of 147 bytes is the longest accepted.
void TestIpoPatcher::setBlockLabelsStoresCp1252()
{
    IpoFileModel model = makeModel();
    IpoPatcher(model).setBlockLabels(1, QStringLiteral("\u20acuro \u00c4"), QString());
    QCOMPARE(model.blocks[1].arg1, std::string("\x80uro \xc4"));
    QCOMPARE(model.blocks[1].arg2, std::string());
    IpoPatcher(model).setBlockLabels(2, QString(147, QLatin1Char('x')), QStringLiteral("y"));
    QCOMPARE(model.blocks[2].arg1.size(), std::size_t(147));
    QCOMPARE(model.blocks[2].arg2, std::string("y"));
}

// Assembles a small program, patches it in each way the editor offers and loads the bytes, for
// both majors. The expectations are the same in both rounds because the loader reports types in
// the ValueType numbering and strings in UTF-8.
void TestIpoPatcher::patchedModelLoadsThroughTheRuntimeLoader()
{
    for (const int major : { 5, 1 }) {
        const std::string source = (major == 1 ? ".version 1 0\n" : "") + std::string(R"(
            .global int
            .const int 3
            .function 1 "main"
                frame
                load const 0
            again:
                jmpnz again
                ret
            .menu 2 "m"
            .menuitem 3 "" key=1 arg1="F1"
                ret
        )");
        // The function starts as four words: frame, load, jmpnz, ret. The label "again" is index
        // 2, so the jump targets itself.
        IpoFileModel model = IpoFileModel::fromBytes(IpoTextAssembler::toBytes(source));
        IpoPatcher patcher(model);
        const int function = model.findBlock(BlockType::Function, 1);
        // The returned indices become operands of the inserted loads below and are narrowed to the
        // 16 bits an operand has.
        const auto text = std::uint16_t(patcher.addStringConstant("Z\xe4hler"));
        const auto number = std::uint16_t(patcher.addIntegerConstant(ValueType::Long, -7));
        const auto real = std::uint16_t(patcher.addRealConstant(1.25));
        const std::uint16_t global = patcher.addGlobal(ValueType::String);
        // Replaces the 3 from the source; the loader must later see -5 at the same index.
        patcher.setConstantFromText(0, QStringLiteral("-5"));
        // LOAD const text; LOAD const number; LOAD const real before the jump target.
        patcher.insertInstructions(std::size_t(function), 2,
                                   { 0x00000101u | (std::uint32_t(text) << 16),
                                     0x00000101u | (std::uint32_t(number) << 16),
                                     0x00000101u | (std::uint32_t(real) << 16) },
                                   InsertJumpMode::ForwardToNew);
        // Removing the first word brings the jump from 5 to 4, target included, and leaves six
        // words: four loads, jmpnz and ret.
        patcher.removeInstructions(std::size_t(function), 0, 1);
        patcher.setBlockLabels(std::size_t(model.findBlock(BlockType::MenuItem, 3)),
                               QStringLiteral("F1 \u00c4nderung"), QStringLiteral("x"));

        const Inpa::IpoProgram program = Inpa::parseIpo(model.toBytes());
        std::vector<std::uint32_t> loaded;
        // Compares raw words, so the loader must have read the very code the model holds, before
        // the decoded fields are looked at.
        for (const Inpa::Instruction& ins : program.functions.at(1).instructions)
            loaded.push_back(ins.raw);
        QCOMPARE(loaded, model.blocks[std::size_t(function)].code);
        const std::vector<Inpa::Instruction>& ins = program.functions.at(1).instructions;
        QCOMPARE(ins.size(), std::size_t(6));
        QCOMPARE(ins[4].kind, Inpa::Opcode::JmpNz);
        QCOMPARE(ins[4].operand, std::uint16_t(4)); // still jumps to itself
        QCOMPARE(ins[5].kind, Inpa::Opcode::Ret);

        const std::vector<Inpa::StackEntry>& constants = program.constants.entries;
        QCOMPARE(constants.size(), std::size_t(4));
        QCOMPARE(constants[0].valueType, ValueType::Int);
        QCOMPARE(std::get<std::int32_t>(constants[0].value), -5);
        QCOMPARE(constants[text].valueType, ValueType::String);
        QCOMPARE(std::get<std::string>(constants[text].value), std::string("Z\xc3\xa4hler"));
        QCOMPARE(constants[number].valueType, ValueType::Long);
        QCOMPARE(std::get<std::int32_t>(constants[number].value), -7);
        QCOMPARE(constants[real].valueType, ValueType::Real);
        QCOMPARE(std::get<double>(constants[real].value), 1.25);
        QCOMPARE(program.globals.types.size(), std::size_t(2));
        // The new global follows the int from the source, and its type must come back as String
        // although v1 stores another byte for it.
        QCOMPARE(program.globals.types[global], ValueType::String);
        const Inpa::ItemBlock& item = program.menus.at(2).items.at(0);
        QCOMPARE(item.header.arg1, std::string("F1 \xc3\x84nderung"));
        QCOMPARE(item.header.arg2, std::string("x"));
    }
}

// Supplies main() with a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestIpoPatcher)
#include "tst_ipopatcher.moc"
