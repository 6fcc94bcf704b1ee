/*
 * Checks IpoValidator by damaging a program that is known to pass. cleanModel assembles the text
 * kClean and parses the bytes back into a model, a Mutation spoils that model in memory, and the
 * lines formatted from what validate returns are compared as a whole list, so an extra finding
 * fails as surely as a missing one. Block and instruction numbers in the expected lines come from
 * the layout of kClean, so a change there shifts the tables too. Separate tests cover the order of
 * findings, system call ids against the catalog, and the formatter fed with handmade findings.
 */
#include "inpaengine/src/ipo/builtin_catalog.h"
#include "inpaengine/src/ipo/ipo_text_assembler.h"
#include "inpaengine/src/ipo/ipo_validator.h"

#include <QTest>

#include <functional>

namespace BlockType = Inpa::BlockType;

using Mutation = std::function<void(IpoFileModel&)>;
// Table columns and QFETCH pass values through Qt's meta-type system, which needs std::function
// declared to it.
Q_DECLARE_METATYPE(Mutation)

namespace {

// Blocks: 0 GLOBALS (2), 1 CONSTANTS (int, string, real), 2 SCREEN 1, 3 MENU 2,
// 4 STATEMACHINE 3, 5 FUNCTION 4 "main" of 11 instructions that use all of them.
const char kClean[] = R"(
    .global int int
    .const int 1
    .const string "lib::fn"
    .const real 0.5
    .screen 1 "s"
        nop
    .menu 2 "m"
        nop
    .statemachine 3 "sm"
        nop
    .function 4 "main"
        load global 1
        load const 2
        pushref screen 1
        pushref menu 2
        pushref sm 3
        call local 4
        call sys 0x01
        calle 1
        jmpnz 0
        jmp end
        ret
    end:
)";

// Index of "main" in the blocks vector. It holds only while no earlier block is removed; the rows
// that erase one write out block #4 instead of using mainError.
constexpr int kMain = 5;

// Only major 1 adds a .version line. Without it the assembler's default applies, which the tests
// expect to be 5.0.
IpoFileModel cleanModel(int major)
{
    // Both branches of the conditional are plain C strings, so kClean has to become a std::string
    // before the two can be joined with +.
    const std::string text = (major == 1 ? ".version 1 0\n" : "") + std::string(kClean);
    return IpoFileModel::fromBytes(IpoTextAssembler::toBytes(text));
}

// Packs an instruction with the opcode in bits 0-7, sub in bits 8-15 and operand in bits 16-31:
// word(12, 0x81, 256) gives 0x0100810C. The casts widen before the shift, so an operand such as
// 0xFFFF is not shifted into the sign bit of an int.
std::uint32_t word(std::uint8_t opcode, std::uint8_t sub, std::uint16_t operand)
{
    return opcode | (std::uint32_t(sub) << 8) | (std::uint32_t(operand) << 16);
}

// Returns a reference, so a write through it changes the model itself. The index is not checked:
// block 5 must exist.
std::vector<std::uint32_t>& mainCode(IpoFileModel& m)
{
    return m.blocks[kMain].code;
}

// Replaces one instruction and leaves the others where they are, so jump targets and expected ip
// values stay right. ip must be below 11. Both values are captured by copy because the lambda runs
// long after this call has returned.
Mutation setWord(std::size_t ip, std::uint32_t w)
{
    return [ip, w](IpoFileModel& m) { mainCode(m)[ip] = w; };
}

QStringList formatted(const IpoFileModel& model)
{
    QStringList lines;
    for (const IpoFinding& f : IpoValidator::validate(model))
        lines << QString::fromStdString(IpoValidator::formatFinding(model, f));
    return lines;
}

const QString kMainAt = QStringLiteral("ERROR  block #5 FUNCTION 'main' ip %1: %2");
const QString kVersion1 = QStringLiteral(
    "WARN   Version 1.0: INPA.exe only loads its own version (5.0 in all known files)");

// The first arg call fills %1 with the ip, the second fills the remaining %2. The message goes in
// last, so text in it cannot be mistaken for a placeholder.
QString mainError(int ip, const QString& message)
{
    return kMainAt.arg(ip).arg(message);
}

} // namespace

class TestIpoValidator : public QObject
{
    Q_OBJECT
private slots:
    void cleanModelHasNoFinding();
    void singleFaultGivesItsLine_data();
    void singleFaultGivesItsLine();
    void findingsComeInStepOrder();
    void systemCallsFollowTheCatalog();
    void formatsFindings_data();
    void formatsFindings();
};

void TestIpoValidator::cleanModelHasNoFinding()
{
    const IpoFileModel model = cleanModel(5);
    // The counts come first: if the assembler laid kClean out differently, the positions in the
    // tables would be wrong for a reason that has nothing to do with the validator.
    QCOMPARE(model.blocks.size(), std::size_t(6));
    QCOMPARE(model.blocks[kMain].code.size(), std::size_t(11));
    QCOMPARE(formatted(model), QStringList());
    // Version 1.0 is itself worth a warning, so even an undamaged version 1 model gives one line.
    QCOMPARE(formatted(cleanModel(1)), QStringList{ kVersion1 });
}

void TestIpoValidator::singleFaultGivesItsLine_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<Mutation>("mutation");
    QTest::addColumn<QStringList>("lines");
    // The Mutation parameter turns each lambda into the exact column type, as a lambda has a type
    // of its own that the column would not accept. Rows for major 1 list only their own findings;
    // the version warning is put in front here.
    const auto row = [](const char* name, int major, Mutation mutation, QStringList lines) {
        if (major == 1)
            lines.prepend(kVersion1);
        QTest::newRow(name) << major << mutation << lines;
    };

    row("version 6.1", 5,
        [](IpoFileModel& m) {
            m.major = 6;
            m.minor = 1;
        },
        { "WARN   Version 6.1: INPA.exe only loads its own version (5.0 in all known files)" });
    row("version 5.1", 5, [](IpoFileModel& m) { m.minor = 1; },
        { "WARN   Version 5.1: INPA.exe only loads its own version (5.0 in all known files)" });
    row("magic 77 bytes", 5, [](IpoFileModel& m) { m.magic = std::string(77, 'M'); }, {});
    row("magic 78 bytes", 5, [](IpoFileModel& m) { m.magic = std::string(78, 'M'); },
        { "ERROR  Header magic is 78 bytes (INPA.exe reads at most 77)" });
    row("magic with LF", 5, [](IpoFileModel& m) { m.magic = "a\nb"; },
        { "ERROR  Header magic contains a line feed (0x0A)" });
    // Erasing block 1 moves main from #5 to #4. Both uses of the table fail, each with its own
    // wording: ip 1 loads constant 2 and ip 7 names constant 1 as its descriptor.
    row("no Constant Data", 5, [](IpoFileModel& m) { m.blocks.erase(m.blocks.begin() + 1); },
        { "WARN   0 Constant Data blocks (expected 1)",
          "ERROR  block #4 FUNCTION 'main' ip 1: Constant index 2 out of range (0 constants)",
          "ERROR  block #4 FUNCTION 'main' ip 7: CALLE descriptor index 1 out of range" });
    // The copy becomes block #2 and holds the same three constants, so main's indexes still
    // resolve and only the block count is reported.
    row("two Constant Data", 5,
        [](IpoFileModel& m) { m.blocks.insert(m.blocks.begin() + 2, m.blocks[1]); },
        { "WARN   2 Constant Data blocks (expected 1): INPA.exe uses the last, block #2, and so do "
          "edits" });
    // The appended block is empty, yet main is checked against it and not against the three
    // constants of block #1.
    row("last Constant Data counts", 5,
        [](IpoFileModel& m) { m.blocks.emplace_back().type = BlockType::Constants; },
        { "WARN   2 Constant Data blocks (expected 1): INPA.exe uses the last, block #6, and so do "
          "edits",
          mainError(1, "Constant index 2 out of range (0 constants)"),
          mainError(7, "CALLE descriptor index 1 out of range") });
    row("no Global Data", 5, [](IpoFileModel& m) { m.blocks.erase(m.blocks.begin()); },
        { "WARN   0 Global Data blocks (expected 1)",
          "ERROR  block #4 FUNCTION 'main' ip 0: Global index 1 out of range (0 globals)" });
    row("two Global Data", 5, [](IpoFileModel& m) { m.blocks.push_back(m.blocks[0]); },
        { "WARN   2 Global Data blocks (expected 1): INPA.exe uses the last, block #6, and so do "
          "edits" });
    // The descriptor's type used to be read from the first block, which the interpreter drops.
    row("CALLE descriptor of the last Constant Data", 5,
        [](IpoFileModel& m) {
            IpoFileBlock& last = m.blocks.emplace_back(m.blocks[1]);
            // An int needs two payload bytes and gets two, so the constant itself raises nothing
            // and the CALLE finding stands alone.
            last.constants[1] = IpoFileConstant{ Inpa::ValueType::Int, { 1, 0 } };
        },
        { "WARN   2 Constant Data blocks (expected 1): INPA.exe uses the last, block #6, and so do "
          "edits",
          mainError(7, "CALLE descriptor constant 1 is not a string") });

    row("system call 256", 5, setWord(6, word(12, 0x81, 256)),
        { mainError(6, "Call to unknown system function 256") });
    // Cut to eight bits, 0x101 would be 1, the very id the clean program calls. The row fails if
    // only the low byte is checked.
    row("system call 0x101", 5, setWord(6, word(12, 0x81, 0x101)),
        { mainError(6, "Call to unknown system function 257") });
    row("catalog gap 0x19", 5, setWord(6, word(12, 0x81, 0x19)),
        { mainError(6, "Call to unknown system function 25") });
    row("missing function", 5, setWord(5, word(12, 0x80, 99)),
        { mainError(5, "Call to missing function id 99") });
    // Id 2 exists, but it belongs to the MENU. Ids count per block type, which the SCREEN 2 and
    // STATEMACHINE 1 rows below show in the same way.
    row("call to a MENU id", 5, setWord(5, word(12, 0x80, 2)),
        { mainError(5, "Call to missing function id 2") });
    row("call kind 0x82", 5, setWord(5, word(12, 0x82, 4)),
        { mainError(5, "Unknown call target kind 130") });
    row("PUSHREF missing MENU", 5, setWord(3, word(2, 0x41, 99)),
        { mainError(3, "Reference to missing MENU 99") });
    row("PUSHREF missing SCREEN", 5, setWord(2, word(2, 0x40, 2)),
        { mainError(2, "Reference to missing SCREEN 2") });
    row("PUSHREF missing STATEMACHINE", 5, setWord(4, word(2, 0x42, 1)),
        { mainError(4, "Reference to missing STATEMACHINE 1") });
    // Sub 0x41 with operand 99 is reported for PUSHREF but passes here: the check depends on the
    // opcode as well as the scope.
    row("LOAD menu scope unchecked", 5, setWord(0, word(1, 0x41, 99)), {});
    row("PUSHREF local unchecked", 5, setWord(0, word(2, 2, 999)), {});
    row("LOAD constant 3", 5, setWord(1, word(1, 1, 3)),
        { mainError(1, "Constant index 3 out of range (3 constants)") });
    row("PUSHREFSTORE constant 9", 5, setWord(1, word(7, 1, 9)),
        { mainError(1, "Constant index 9 out of range (3 constants)") });
    row("PUSHR global 2", 5, setWord(0, word(6, 0, 2)),
        { mainError(0, "Global index 2 out of range (2 globals)") });
    row("LOADINOUTREF global 1", 5, setWord(0, word(3, 0, 1)), {});
    // Target 11 equals the block size and is allowed, as the clean program's jump to its end label
    // shows. 12 is the first target reported.
    row("jump one past the end", 5, setWord(9, word(10, 0, 12)),
        { mainError(9, "Jump target 12 outside block (size 11)") });
    row("JMPNZ far", 5, setWord(8, word(11, 0, 40)),
        { mainError(8, "Jump target 40 outside block (size 11)") });
    row("CALLE to an int", 5, setWord(7, word(13, 0, 0)),
        { mainError(7, "CALLE descriptor constant 0 is not a string") });
    // Index 3 is the first one past the table. The range has to be tested before the type, since
    // there is no constant to look at.
    row("CALLE index 3", 5, setWord(7, word(13, 0, 3)),
        { mainError(7, "CALLE descriptor index 3 out of range") });
    // Opcode numbers depend on the version. 13 is checked as CALLE here, while a version 1 row
    // below lets 13 pass with operand 0xFFFF and another has 15 checked as CALLE.
    row("opcode 13 is CALLE in 5.0", 5, setWord(10, word(13, 0, 0xFFFF)),
        { mainError(10, "CALLE descriptor index 65535 out of range") });
    row("opcode 0", 5, setWord(10, 0), { mainError(10, "Unknown opcode 0") });
    row("opcode 18", 5, setWord(10, 18), { mainError(10, "Unknown opcode 18") });
    row("opcode 255", 5, setWord(10, 255), { mainError(10, "Unknown opcode 255") });

    row("int with 4 bytes", 5,
        [](IpoFileModel& m) {
            m.blocks[1].constants[0].payload = { 1, 0, 0, 0 };
        },
        { "ERROR  block #1 CONSTANTS '' const 0: Constant payload is 4 bytes, type needs 2" });
    // A rejected type gives this one line and no second one about the payload size.
    row("5.0 type 8", 5, [](IpoFileModel& m) { m.blocks[1].constants[2].type = 8; },
        { "ERROR  block #1 CONSTANTS '' const 2: Constant type 8 is rejected by INPA.exe" });
    row("5.0 type 0", 5, [](IpoFileModel& m) { m.blocks[1].constants[0].type = 0; },
        { "ERROR  block #1 CONSTANTS '' const 0: Constant type 0 is rejected by INPA.exe" });
    row("string 1022", 5,
        [](IpoFileModel& m) { m.blocks[1].constants[1].payload.assign(1022, 'a'); },
        { "ERROR  block #1 CONSTANTS '' const 1: String constant is 1022 bytes (INPA.exe reads "
          "at most 1021)" });
    row("string NUL", 5,
        [](IpoFileModel& m) {
            m.blocks[1].constants[1].payload = { 'a', 0 };
        },
        { "ERROR  block #1 CONSTANTS '' const 1: String constant contains a NUL byte" });
    // The line feed is printed as it is, so the finding itself spreads over two lines.
    row("name with LF", 5, [](IpoFileModel& m) { m.blocks[3].name = "a\nb"; },
        { "ERROR  block #3 MENU 'a\nb': Block name contains a line feed (0x0A)" });
    row("arg1 148", 5, [](IpoFileModel& m) { m.blocks[3].arg1.assign(148, 'x'); },
        { "ERROR  block #3 MENU 'm': Block arg1 is 148 bytes (INPA.exe reads at most 147)" });
    // A count and a character are needed, because a C string that starts with NUL would be taken
    // as empty.
    row("arg2 NUL", 5, [](IpoFileModel& m) { m.blocks[2].arg2.assign(1, '\0'); },
        { "ERROR  block #2 SCREEN 's': Block arg2 contains a NUL byte" });
    // 65536 is one more than a 16-bit count can hold. The word 4 raises no finding by itself, so
    // the size line stays alone.
    row("65536 items", 5, [](IpoFileModel& m) { m.blocks[2].code.assign(65536, 4); },
        { "ERROR  block #2 SCREEN 's': 65536 items (max 65535)" });
    row("unknown block type in memory", 5,
        [](IpoFileModel& m) {
            IpoFileBlock& b = m.blocks.emplace_back();
            b.type = 0x4B;
            // The name holds the single byte 0xE4. The formatter has to emit it as UTF-8, because
            // the test decodes the line with fromStdString.
            b.name = "Z\xe4hler";
            // Code is checked even in a block of unknown type: target 5 lies beyond its single
            // instruction.
            b.code = { word(10, 0, 5) };
        },
        { QStringLiteral("ERROR  block #6 UNKNOWN 'Z\u00e4hler': Unknown block type"),
          QStringLiteral("ERROR  block #6 UNKNOWN 'Z\u00e4hler' ip 0: Jump target 5 outside "
                         "block (size 1)") });

    row("v1 clean", 1, [](IpoFileModel&) {}, {});
    row("v1 constant type 6", 1, [](IpoFileModel& m) { m.blocks[1].constants[0].type = 6; },
        { "ERROR  block #1 CONSTANTS '' const 0: Constant type 6 is rejected by INPA.exe" });
    // The clean int carries 2 bytes; relabelled as type 5 it needs 4.
    row("v1 long with 2 bytes", 1, [](IpoFileModel& m) { m.blocks[1].constants[0].type = 5; },
        { "ERROR  block #1 CONSTANTS '' const 0: Constant payload is 2 bytes, type needs 4" });
    row("v1 CALLE to an int", 1, setWord(7, word(15, 0, 0)),
        { mainError(7, "CALLE descriptor constant 0 is not a string") });
    // The four words replace ip 0 to 3. Operand 0xFFFF would be far outside the tables here, so
    // silence means it is not checked for these opcodes.
    row("v1 RET, FRAME and PUSHIMM unchecked", 1,
        [](IpoFileModel& m) {
            mainCode(m)[0] = word(13, 0x80, 0xFFFF);
            mainCode(m)[1] = word(14, 0x81, 0xFFFF);
            mainCode(m)[2] = word(16, 0x81, 0xFFFF);
            mainCode(m)[3] = word(17, 0x81, 0xFFFF);
        },
        {});
}

void TestIpoValidator::singleFaultGivesItsLine()
{
    QFETCH(int, major);
    QFETCH(Mutation, mutation);
    QFETCH(QStringList, lines);
    IpoFileModel model = cleanModel(major);
    mutation(model);
    // The copy is taken after the mutation, so the last check shows that validating and formatting
    // left the damaged model as it was.
    const IpoFileModel before = model;
    QCOMPARE(formatted(model), lines);
    QVERIFY(model == before);
}

// Plants faults out of order in one model and expects them sorted: version, magic, block counts,
// then block by block. Within a block the type, name, arg1 and arg2 come before the code, and
// constants or instructions follow by rising index.
void TestIpoValidator::findingsComeInStepOrder()
{
    IpoFileModel model = cleanModel(5);
    model.major = 4;
    model.magic.assign(80, 'M');
    model.blocks.erase(model.blocks.begin()); // no GLOBALS; main is block #4 now
    // References are taken after the erase, which moves the later blocks down one place; an
    // earlier reference would now name another block.
    IpoFileBlock& constants = model.blocks[0];
    constants.constants[2].type = 9;
    constants.constants[0].payload.clear();
    IpoFileBlock& main = model.blocks[4];
    main.type = 0x30; // so its own id is no FUNCTION either
    main.arg2.assign(200, 'y');
    main.name = "m\n";
    main.arg1 = std::string(1, '\0');
    main.code[9] = word(10, 0, 12);
    // Together with the missing globals at ip 0 and the unresolved call at ip 5, the findings come
    // out as ip 0, 1, 5, 9. They are ordered by instruction, not by kind of check.
    main.code[1] = 0;

    const std::vector<IpoFinding> findings = IpoValidator::validate(model);
    QStringList lines;
    for (const IpoFinding& f : findings)
        lines << QString::fromStdString(IpoValidator::formatFinding(model, f));
    // %1 stays empty for a finding on the whole block and is " ip N" for an instruction.
    const QString at = QStringLiteral("ERROR  block #4 UNKNOWN 'm\n'%1: %2");
    QCOMPARE(lines,
             (QStringList{
                 "WARN   Version 4.0: INPA.exe only loads its own version (5.0 in all known files)",
                 "ERROR  Header magic is 80 bytes (INPA.exe reads at most 77)",
                 "WARN   0 Global Data blocks (expected 1)",
                 "ERROR  block #0 CONSTANTS '' const 0: Constant payload is 0 bytes, type needs 2",
                 "ERROR  block #0 CONSTANTS '' const 2: Constant type 9 is rejected by INPA.exe",
                 at.arg("", "Unknown block type"),
                 at.arg("", "Block name contains a line feed (0x0A)"),
                 at.arg("", "Block arg1 contains a NUL byte"),
                 at.arg("", "Block arg2 is 200 bytes (INPA.exe reads at most 147)"),
                 at.arg(" ip 0", "Global index 1 out of range (0 globals)"),
                 at.arg(" ip 1", "Unknown opcode 0"),
                 at.arg(" ip 5", "Call to missing function id 4"),
                 at.arg(" ip 9", "Jump target 12 outside block (size 11)"),
             }));
    // Severity 1 prints as WARN. Block -1 marks a finding on the file and index -1 one on a whole
    // block; otherwise index counts constants or instructions, depending on the block.
    QCOMPARE(findings[0].severity, 1);
    QCOMPARE(findings[0].block, -1);
    QCOMPARE(findings[3].block, 0);
    QCOMPARE(findings[3].index, 0);
    QCOMPARE(findings[5].index, -1);
    QCOMPARE(findings[12].index, 9);
}

// Tries 512 ids in the one call at ip 6. The rest of the model raises nothing, so an empty result
// means the id was accepted.
void TestIpoValidator::systemCallsFollowTheCatalog()
{
    IpoFileModel model = cleanModel(5);
    int unknown = 0;
    for (int id = 0; id < 512; ++id) {
        mainCode(model)[6] = word(12, 0x81, std::uint16_t(id));
        const std::vector<IpoFinding> findings = IpoValidator::validate(model);
        // Ids from 256 up must be reported whatever the lookup would answer for them.
        const bool known = id < 256 && Inpa::findBuiltin(id) != nullptr;
        QCOMPARE(findings.empty(), known);
        unknown += known ? 0 : 1;
    }
    // The known ids must add up to the catalog size, so an entry the lookup cannot find, or two
    // entries sharing an id, shows up here.
    QCOMPARE(unknown, 512 - int(kBuiltinCount));
}

void TestIpoValidator::formatsFindings_data()
{
    QTest::addColumn<int>("severity");
    QTest::addColumn<int>("block");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("line");
    QTest::newRow("file warning") << 1 << -1 << -1 << "WARN   text";
    // Without a block the index has nothing to refer to, so 5 is left out of the line.
    QTest::newRow("file error") << 0 << -1 << 5 << "ERROR  text";
    QTest::newRow("other severity") << 2 << -1 << -1 << "WARN   text";
    // The model ends at block 5. For 6 the formatter drops the location instead of reading past
    // the vector.
    QTest::newRow("block gone") << 0 << 6 << 3 << "ERROR  text";
    QTest::newRow("whole block") << 0 << 5 << -1 << "ERROR  block #5 FUNCTION 'main': text";
    // ip 12 lies beyond the 11 instructions and is still printed: only the block number is tested
    // against the model.
    QTest::newRow("instruction") << 0 << 5 << 12 << "ERROR  block #5 FUNCTION 'main' ip 12: text";
    QTest::newRow("constant") << 1 << 1 << 2 << "WARN   block #1 CONSTANTS '' const 2: text";
    // The word "const" depends on the block being CONSTANTS; an index into GLOBALS prints as ip.
    QTest::newRow("globals index") << 0 << 0 << 1 << "ERROR  block #0 GLOBALS '' ip 1: text";
}

void TestIpoValidator::formatsFindings()
{
    QFETCH(int, severity);
    QFETCH(int, block);
    QFETCH(int, index);
    QFETCH(QString, line);
    const IpoFileModel model = cleanModel(5);
    const IpoFinding finding{ severity, block, index, "text" };
    QCOMPARE(QString::fromStdString(IpoValidator::formatFinding(model, finding)), line);
}

// The Q_OBJECT class lives in a .cpp, so the moc output is included below, where the class is
// already defined.
QTEST_GUILESS_MAIN(TestIpoValidator)
#include "tst_ipovalidator.moc"
