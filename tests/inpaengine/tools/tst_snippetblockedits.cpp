/*
 * Compiles small pieces of script source into existing models with IpoSnippetCompiler and checks
 * what becomes of the blocks. Two assembled programs serve as input: kStatements for edits inside
 * a block, kBlocks for new functions, screens, menus and their children. Each test builds its own
 * model, edits it in place and then looks at the instruction words, the block order, the
 * reconstructed source or the globals after a run. A SnippetNames table carries declared names
 * from one call to the next. Edits that throw are expected to leave the model as it was.
 */
#include "inpaengine/src/ipo/ipo_codes.h"
#include "inpaengine/src/ipo/ipo_patcher.h"
#include "inpaengine/src/runtime/vm.h"
#include "inpaengine/src/tools/ipo_snippet_compiler.h"
#include "support/inpascript.h"
#include "support/ipofixtures.h"
#include "support/snippetcompile.h"
#include "support/thrown.h"

#include <QStringList>
#include <QTest>

#include <functional>

using Inpa::IpoSnippetCompiler;
using testsupport::describeWords;
using testsupport::snippetModel;
using testsupport::thrownText;
namespace BlockType = Inpa::BlockType;

// Lets the enum travel through QVariant, which the test data columns and QFETCH rely on. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(InsertJumpMode)

namespace {

// Globals: g_01 bool (the condition), g_02 int (what new statements store), g_03 to g_05 int
// (set by a, b and c), g_06 int (the loop counter). Blocks: 0 GLOBALS, 1 CONSTANTS, 2 main,
// 3 run: if (g_01) { a(); b(); } c(); with b() at 5..6 and c() at 7..8, 4 a, 5 b, 6 c,
// 7 loop: while (g_06 < 3) { g_06 = g_06 + 1; } with the condition at 0..2 and the RET at 11,
// 8 leave: a jump out of the block in front of its RET.
const QString kStatements = QStringLiteral(
    ".global int bool int int int int int|.const string \"x\"|"
    ".function 0 \"main\"|ret|"
    ".function 1 \"run\"|load global 1|move 1|jmpnz after|frame|call local 2|frame|call local 3|"
    "after:|frame|call local 4|ret|"
    ".function 2 \"a\"|pushimm int 1|pushr global 3|move 1|ret|"
    ".function 3 \"b\"|pushimm int 1|pushr global 4|move 1|ret|"
    ".function 4 \"c\"|pushimm int 1|pushr global 5|move 1|ret|"
    ".function 5 \"loop\"|top:|load global 6|pushimm int 3|alu lt|move 1|jmpnz done|"
    "load global 6|pushimm int 1|alu add|pushr global 6|move 1|jmp top|done:|ret|"
    ".function 6 \"leave\"|jmp out|ret|out:");
// These are block indices, which the edit functions take. runFunction takes FUNCTION ids instead;
// in kStatements the id is the index less 2, so kRun is FUNCTION 1 and kLoop FUNCTION 5.
constexpr std::size_t kMain = 2;
constexpr std::size_t kRun = 3;
constexpr std::size_t kA = 4;
constexpr std::size_t kLoop = 7;
constexpr std::size_t kLeave = 8;

// FUNCTION ids 0 to 7 with 2 and 3 last; blocks: 0 GLOBALS (g_01 int), 1 CONSTANTS, 2 to 9
// the functions 0, 1, 4, 5, 6, 7, 2, 3, 10 SCREEN s, 11 its SCREENFUNC, 12 LINE L1, 13 LINE
// L2, 14 MENU m, 15 its ITEM 3, 16 SCREEN bare without SCREENFUNC.
const QString kBlocks = QStringLiteral(
    ".global int int|.const string \"x\"|"
    ".function 0 \"main\"|ret|.function 1 \"f1\"|ret|.function 4 \"f4\"|ret|"
    ".function 5 \"f5\"|ret|.function 6 \"f6\"|ret|.function 7 \"f7\"|ret|"
    ".function 2 \"f2\"|ret|.function 3 \"f3\"|ret|"
    ".screen 0 \"s\"|.screenfunc 0|.line 0 \"\" arg1=\"L1\"|.line 0 \"\" arg1=\"L2\"|"
    ".menu 0 \"m\"|.menuitem 0 \"\" key=3 arg1=\"F3\"|"
    ".screen 1 \"bare\"");
// Indices into the unedited kBlocks model. Each block inserted or removed in front of one of them
// shifts it.
constexpr std::size_t kScreen = 10;
constexpr std::size_t kScreenFunc = 11;
constexpr std::size_t kMenu = 14;
constexpr std::size_t kBare = 16;

// Runs the FUNCTION with the id after setting g_01; the globals from g_01 on, then any error.
QStringList runFunction(const IpoFileModel& model, int id, bool condition = false)
{
    // Entry 0 of the result is g_01, so g_02 is at(1) and g_06 at(5). An error would add an entry,
    // which is why some tests check the size too.
    return testsupport::globalsAfterRunWithG01(model, id, condition);
}

// "TYPE id key arg1/arg2" for each block from first to end - 1.
QStringList blockList(const IpoFileModel& model, std::size_t first, std::size_t end)
{
    // The end is clamped to the number of blocks, so a model that is too short gives a shorter
    // list and a failed comparison. For an ITEM the third field is its key: "MENUITEM 0 3 F3/".
    QStringList out;
    for (std::size_t i = first; i < end && i < model.blocks.size(); ++i) {
        const IpoFileBlock& b = model.blocks[i];
        out << QStringLiteral("%1 %2 %3 %4/%5")
                   .arg(QLatin1String(ipoBlockTypeName(b.type)))
                   .arg(b.id)
                   .arg(b.flags)
                   .arg(QString::fromStdString(b.arg1), QString::fromStdString(b.arg2));
    }
    return out;
}

// The description gives constants by type and value, such as "load const int 3", so expectations
// do not depend on where a constant sits in the table. Jump targets are absolute word indices in
// the block.
QString codeOf(const IpoFileModel& model, std::size_t block)
{
    return describeWords(model, model.blocks[block].code);
}

// The source lines of the function, trimmed, from its header to its closing brace.
QStringList functionSource(const IpoFileModel& model, const QString& header)
{
    // Reconstruction starts from the serialised bytes, so the source shown is that of the file as
    // it would be written.
    const testsupport::ReconstructedIpo source = testsupport::reconstructIpo(model.toBytes());
    const QStringList lines = testsupport::textLines(source.text);
    QStringList out;
    bool inside = false;
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(header))
            inside = true;
        if (!inside || trimmed.isEmpty())
            continue;
        out << trimmed;
        // Tests the untrimmed line: a brace in the first column ends the function, while the
        // indented brace of an inner if or while does not.
        if (line.startsWith(QLatin1Char('}')))
            break;
    }
    return out;
}

// Returns the index of the first match, or -1 if there is none. Callers check for that before they
// compare positions.
int firstLineStarting(const QStringList& lines, const QString& start)
{
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).startsWith(start))
            return i;
    }
    return -1;
}

} // namespace

// The slots come in three groups: top-level snippets, edits of statements inside a block, and
// adding or removing LINE and ITEM blocks. No state is shared, so each test can be run alone.
class TestSnippetBlockEdits : public QObject
{
    Q_OBJECT
private slots:
    void namesOfOneSnippetServeTheNext();
    void newFunctionsGoBehindTheLastUserFunction_data();
    void newFunctionsGoBehindTheLastUserFunction();
    void firstFunctionOfAFileIsNeverTheStartBlock();
    void screensAndMenusGetTheirGroups();
    void refusedTopLevelSnippetsChangeNothing_data();
    void refusedTopLevelSnippetsChangeNothing();
    void newFunctionWithAnOutputRunsFromInsertedCode();

    void insertBeforeTheFinalRetTakesTheJumpsThatLeftTheBlock();
    void jumpsAtTheInsertPositionFollowTheMode_data();
    void jumpsAtTheInsertPositionFollowTheMode();
    void replacingTheLastStatementOfAnIfKeepsItInside_data();
    void replacingTheLastStatementOfAnIfKeepsItInside();
    void replacedConditionIsWhatTheLoopTests();
    void refusedStatementEditsChangeNothing_data();
    void refusedStatementEditsChangeNothing();
    void compilesWithoutInserting();

    void addsLinesAndItemsAtTheirPlace_data();
    void addsLinesAndItemsAtTheirPlace();
    void removesOnlyLinesAndItems();
};

void TestSnippetBlockEdits::namesOfOneSnippetServeTheNext()
{
    IpoFileModel model = snippetModel(kBlocks);
    SnippetNames names;
    IpoSnippetCompiler::compileTopLevel(model, "int g;", &names);
    // kBlocks has slot 0 and g_01 at slot 1, so the first new global gets slot 2.
    QCOMPARE(names.globals.at("g"), std::uint16_t(2));

    // first calls second before second is declared.
    IpoSnippetCompiler::compileTopLevel(
        model, "first() { second(0x0003); }\nsecond(in: int v) { g = v + 1; }", &names);
    // Both functions are inserted behind FUNCTION 7, which is block 7. They become blocks 8 and 9,
    // and as 7 was the highest id they also get ids 8 and 9.
    QCOMPARE(model.blocks[8].name, std::string("first"));
    // The call already carries id 9, although second is declared after its caller. Ids must
    // therefore be given out before any body is compiled.
    QCOMPARE(codeOf(model, 8),
             QStringLiteral("frame 0x00 0 | load const int 3 | call 0x80 9 | ret 0x00 0"));
    // v is read from local slot 0 and g is written to global slot 2, the one the earlier snippet
    // declared and the table passed on.
    QCOMPARE(codeOf(model, 9),
             QStringLiteral("load 0x02 0 | load const int 1 | alu 0x60 0 | pushr 0x00 2 | "
                            "move 0x00 1 | ret 0x00 0"));
    // The parameter was a local name of its block; the next top-level snippet forgets those.
    QCOMPARE(names.locals.at(9).at("v"), std::uint16_t(0));
    // The whole chain runs: first passes 3, second stores 3 + 1 in g. The 8 here is the function
    // id, which happens to equal the block index.
    QCOMPARE(runFunction(model, 8).at(1), QStringLiteral("int 4"));
    IpoSnippetCompiler::compileTopLevel(model, "int h;", &names);
    QVERIFY(names.locals.empty());
}

void TestSnippetBlockEdits::newFunctionsGoBehindTheLastUserFunction_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("code");
    // The low byte of the block's last word. It depends on the file's major version: 14 for 5 and
    // 13 for 1, although both words are described as the same ret.
    QTest::addColumn<int>("retByte");

    QTest::newRow("empty") << 5 << "f() { }"
                           << "ret 0x00 0" << 14;
    QTest::newRow("empty, version 1") << 1 << "f() { }"
                                      << "ret 0x00 0" << 13;
    QTest::newRow("a local") << 5 << "f() { int a; a = 1; }"
                             << "alloc 0x51 0 | load const int 1 | pushr 0x02 0 | move 0x00 1 | "
                                "ret 0x00 0"
                             << 14;
    // a takes slot 0, b slot 1 and the body's own c slot 2, so only one local has to be allocated.
    // The output b is written with pushrefstore, unlike the plain local c.
    QTest::newRow("parameters are the first slots")
        << 5 << "f(in: int a, out: int b) { int c; c = a; b = c; }"
        << "alloc 0x51 0 | load 0x02 0 | pushr 0x02 2 | move 0x00 1 | load 0x02 2 | "
           "pushrefstore 0x02 1 | move 0x00 1 | ret 0x00 0"
        << 14;
    // The jump is taken when the condition is false. Its target 8 is the appended RET, behind
    // three words for the comparison, move, jump and three words for the assignment.
    QTest::newRow("an if that ends the body jumps to the RET")
        << 5 << "f() { if (g_01 > 0) g_01 = 0; }"
        << "load 0x00 1 | load const int 0 | alu 0x65 0 | move 0x00 1 | jmpnz 0x00 8 | "
           "load const int 0 | pushr 0x00 1 | move 0x00 1 | ret 0x00 0"
        << 14;
}

void TestSnippetBlockEdits::newFunctionsGoBehindTheLastUserFunction()
{
    QFETCH(int, major);
    QFETCH(QString, source);
    QFETCH(QString, code);
    QFETCH(int, retByte);

    // The version directive is put in front of the shared blocks, so the same program is built for
    // each major version.
    IpoFileModel model = snippetModel(QStringLiteral(".version %1 0|").arg(major) + kBlocks);
    IpoSnippetCompiler::compileTopLevel(model, source.toStdString(), nullptr);
    // Behind FUNCTION 7, in front of the start functions 2 and 3.
    QCOMPARE(blockList(model, 7, 10),
             QStringList({ "FUNCTION 7 0 /", "FUNCTION 8 0 /", "FUNCTION 2 0 /" }));
    QCOMPARE(model.blocks[8].name, std::string("f"));
    QCOMPARE(codeOf(model, 8), code);
    QCOMPARE(int(model.blocks[8].code.back() & 0xFF), retByte);
    // A function with parameters needs a caller to pass them, so that row is not run. In the
    // others the single entry is g_01, which means that no error was added.
    if (!source.contains(QLatin1String("in:")))
        QCOMPARE(runFunction(model, 8).size(), 1);
}

void TestSnippetBlockEdits::firstFunctionOfAFileIsNeverTheStartBlock()
{
    // Used to get id 0, which the engine runs at every script start.
    IpoFileModel model = snippetModel(QStringLiteral(
        ".global int int|.const string \"x\"|.screen 0 \"s\"|.screenfunc 0|.globals|.constants"));
    IpoSnippetCompiler::compileTopLevel(model, "helper() { g_01 = 5; }", nullptr);
    // The new block goes behind the SCREEN group and in front of GLOBALS, and gets id 1.
    QCOMPARE(
        blockList(model, 0, 4),
        QStringList({ "SCREEN 0 0 /", "SCREENFUNC 0 0 /", "FUNCTION 1 0 /", "GLOBALS 0 0 /" }));

    QString afterStart;
    // The hook runs before the requested function. It performs the start of the script and notes
    // g_01, so the helper's effect at start can be told from that of its own run.
    const QStringList afterHelper = testsupport::globalsAfterRun(model, 1, [&](Inpa::VM& vm) {
        vm.runStartup();
        afterStart = testsupport::describeEntry(vm.rootContext->globals->at(1));
    });
    // Still 0 after the start: helper was not run by it. The explicit run of id 1 then stores 5.
    QCOMPARE(afterStart, QStringLiteral("int 0"));
    QCOMPARE(afterHelper.mid(1), QStringList({ "int 5" }));
}

void TestSnippetBlockEdits::screensAndMenusGetTheirGroups()
{
    IpoFileModel model = snippetModel(kBlocks);
    IpoSnippetCompiler::compileTopLevel(
        model,
        "SCREEN s2() { settitle(\"t\"); LINE(\"a\", \"b\") { g_01 = 1; } LINE(\"c\", \"d\") { } }",
        nullptr);
    // kBlocks ends at block 16, so the new group starts at 17. Its id is 2 because SCREEN ids 0
    // and 1 are in use. The SCREENFUNC comes directly behind the SCREEN, and the LINEs follow in
    // source order.
    QCOMPARE(blockList(model, 17, 21),
             QStringList({ "SCREEN 2 0 /", "SCREENFUNC 0 0 /", "LINE 0 0 a/b", "LINE 0 0 c/d" }));
    QCOMPARE(model.blocks[17].name, std::string("s2"));
    // The SCREEN's own statements run in its SCREENFUNC; no new block gets a RET.
    QVERIFY(model.blocks[17].code.empty());
    QCOMPARE(codeOf(model, 18),
             QStringLiteral("frame 0x00 0 | load const string \"t\" | call 0x81 3"));
    QCOMPARE(codeOf(model, 19), QStringLiteral("load const int 1 | pushr 0x00 1 | move 0x00 1"));
    QVERIFY(model.blocks[20].code.empty());

    // Existing ones get their new children at the end of their groups.
    IpoSnippetCompiler::compileTopLevel(
        model, "MENU m() { ITEM(4, \"F4\") { g_01 = 4; } }\nSCREEN s() { LINE(\"L3\", \"\") { } }",
        nullptr);
    // L3 goes in at 14, behind L2, and pushes MENU m to 15 and its ITEM 3 to 16. The new ITEM 4 is
    // therefore at 17, although the snippet names the MENU first.
    QCOMPARE(blockList(model, 12, 18),
             QStringList({ "LINE 0 0 L1/", "LINE 0 0 L2/", "LINE 0 0 L3/", "MENU 0 0 /",
                           "MENUITEM 0 3 F3/", "MENUITEM 0 4 F4/" }));
    QCOMPARE(codeOf(model, 17), QStringLiteral("load const int 4 | pushr 0x00 1 | move 0x00 1"));
}

void TestSnippetBlockEdits::refusedTopLevelSnippetsChangeNothing_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("error");

    // The longest label that is accepted. One row adds a single byte to it and must fail, and the
    // last row uses it unchanged and must pass.
    const QString label147(147, QLatin1Char('x'));
    QTest::newRow("a name of an existing variable")
        << "int g_01;"
        << "line 1:1: 'g_01' is reserved for existing variables";
    QTest::newRow("a global twice") << "int g;\nint g;"
                                    << "line 2:1: global 'g' already declared";
    QTest::newRow("a built-in") << "f() { }\nSETTITLE() { }"
                                << "line 2:1: 'SETTITLE' is a system function";
    QTest::newRow("a built-in in other letters") << "setTitle() { }"
                                                 << "line 1:1: 'setTitle' is a system function";
    // Function names are compared without regard to case: F1 clashes with the f1 of the file, just
    // as the two spellings of settitle clash with the system function.
    QTest::newRow("a function of the file") << "F1() { }"
                                            << "line 1:1: function 'F1' already exists";
    QTest::newRow("a function twice") << "f() { } f() { }"
                                      << "line 1:9: function 'f' already exists";
    QTest::newRow("a parameter twice") << "f(in: int a, in: int a) { }"
                                       << "line 1:1: parameter 'a' declared twice";
    QTest::newRow("own statements of an existing SCREEN")
        << "SCREEN s() { settitle(\"x\"); LINE(\"a\", \"b\") { } }"
        << "line 1:1: SCREEN s exists: only new LINEs can be added";
    QTest::newRow("a declaration in an existing MENU")
        << "MENU m() { int x; }"
        << "line 1:1: MENU m exists: only new ITEMs can be added";
    // Key 5 is free and compiles, then key 3 meets the existing ITEM. The accepted ITEM must not
    // stay behind when the second one is refused.
    QTest::newRow("a used ITEM key") << "MENU m() {\n  ITEM(5, \"a\") { }\n  ITEM(3, \"b\") { } }"
                                     << "line 3:3: MENU m already has ITEM 3 (replace its code "
                                        "instead)";
    // With the row after this one, tests both sides of the allowed range 1 to 20.
    QTest::newRow("ITEM key 0") << "MENU n() { ITEM(0, \"a\") { } }"
                                << "line 1:12: ITEM key must be 1-20";
    QTest::newRow("ITEM key 21") << "MENU n() { ITEM(21, \"a\") { } }"
                                 << "line 1:12: ITEM key must be 1-20";
    QTest::newRow("a 148-byte label") << "SCREEN n() { LINE(\"" + label147 + "x\", \"\") { } }"
                                      << "line 1:14: name / label too long for INPA (max 147)";
    // The doubled backslash leaves an escape sequence in the snippet, so the line feed arises only
    // when the snippet's string is read. It is refused with the same message as a label that is
    // too long.
    QTest::newRow("a line feed in a label") << "SCREEN n() { LINE(\"a\", \"b\\nc\") { } }"
                                            << "line 1:14: name / label too long for INPA (max "
                                               "147)";
    QTest::newRow("a character outside CP1252")
        << QStringLiteral("SCREEN n() { LINE(\"\u03A9\", \"\") { } }")
        << "line 1:14: text contains characters that do not exist in CP1252";
    // Everything before the failing body is undone: the global, both blocks, the constant.
    QTest::newRow("a type error in the second function")
        << "int kept; f() { kept = 0x0001; }\nh() { kept = \"s\"; }"
        << "line 2:14: type mismatch: string where int is expected";
    // The one row without an error: it shows that 147 itself is still allowed, so the limit is not
    // off by one.
    QTest::newRow("a 147-byte label is taken")
        << "SCREEN n() { LINE(\"" + label147 + "\", \"\") { } }"
        << "";
}

void TestSnippetBlockEdits::refusedTopLevelSnippetsChangeNothing()
{
    QFETCH(QString, source);
    QFETCH(QString, error);

    IpoFileModel model = snippetModel(kBlocks);
    const std::vector<std::uint8_t> before = model.toBytes();
    SnippetNames names;
    // thrownText yields the message of what the call throws, or an empty text if it returns
    // normally, so the accepted row goes through the same comparison.
    QCOMPARE(thrownText(
                 [&] { IpoSnippetCompiler::compileTopLevel(model, source.toStdString(), &names); }),
             error);
    // Comparing the serialised bytes covers blocks, globals and constants at once. The accepted
    // row adds a SCREEN, so its bytes must differ and are not compared.
    if (!error.isEmpty())
        QVERIFY(model.toBytes() == before);
}

void TestSnippetBlockEdits::newFunctionWithAnOutputRunsFromInsertedCode()
{
    IpoFileModel model = snippetModel(kStatements);
    SnippetNames names;
    IpoSnippetCompiler::compileTopLevel(
        model, "twice(out: int r, in: int v) { r = v * 2; }\nboth() { twice(g_03, 0x0003); }",
        &names);
    // both() is the call site that tells later compiles twice's output.
    IpoSnippetCompiler::insertStatements(model, kMain, 0, "both(); twice(g_02, 0x0005);", &names);
    // both() stores 3 * 2 in g_03, and the direct call stores 5 * 2 in g_02. Each output lands in
    // the variable given at its own call.
    QCOMPARE(runFunction(model, 0),
             QStringList({ "bool false", "int 10", "int 6", "int 0", "int 0", "int 0" }));
}

void TestSnippetBlockEdits::insertBeforeTheFinalRetTakesTheJumpsThatLeftTheBlock()
{
    IpoFileModel model = snippetModel(kStatements);
    // Before the edit the jump leaves the block and g_02 stays 0, which gives the later result
    // something to differ from.
    QCOMPARE(runFunction(model, 6).at(1), QStringLiteral("int 0"));
    IpoSnippetCompiler::insertStatements(model, kLeave, 1, "g_02 = 7;", nullptr);
    // The jump went to 2, just behind the RET. It now goes to 1, the first new word; had it kept
    // leaving the block, the inserted statement would never run.
    QCOMPARE(codeOf(model, kLeave),
             QStringLiteral("jmp 0x00 1 | load const int 7 | pushr 0x00 2 | move 0x00 1 | "
                            "ret 0x00 0"));
    QCOMPARE(runFunction(model, 6).at(1), QStringLiteral("int 7"));
}

void TestSnippetBlockEdits::jumpsAtTheInsertPositionFollowTheMode_data()
{
    // The expected g_02 tells how often the inserted statement ran: "int 0" when it was skipped,
    // "int 1" when it ran once.
    QTest::addColumn<int>("block");
    QTest::addColumn<int>("position");
    QTest::addColumn<InsertJumpMode>("mode");
    QTest::addColumn<bool>("condition");
    QTest::addColumn<QString>("g02");

    // Used to run also when the condition was false, shown after the if in the source.
    QTest::newRow("after the if body's last statement, false")
        << int(kRun) << 7 << InsertJumpMode::KeepOld << false << "int 0";
    QTest::newRow("after the if body's last statement, true")
        << int(kRun) << 7 << InsertJumpMode::KeepOld << true << "int 1";
    QTest::newRow("in front of the statement behind the if, false")
        << int(kRun) << 7 << InsertJumpMode::ForwardToNew << false << "int 1";
    QTest::newRow("in front of the statement behind the if, true")
        << int(kRun) << 7 << InsertJumpMode::ForwardToNew << true << "int 1";
    // The loop's exit jump must reach the new code, or it never runs.
    QTest::newRow("behind a while's closing brace")
        << int(kLoop) << 11 << InsertJumpMode::ForwardToNew << false << "int 1";
}

void TestSnippetBlockEdits::jumpsAtTheInsertPositionFollowTheMode()
{
    QFETCH(int, block);
    QFETCH(int, position);
    QFETCH(InsertJumpMode, mode);
    QFETCH(bool, condition);
    QFETCH(QString, g02);

    IpoFileModel model = snippetModel(kStatements);
    const auto b = static_cast<std::size_t>(block);
    // Adding 1 instead of storing a constant makes a second execution visible, so code that ended
    // up inside the loop would give 3 instead of 1.
    IpoSnippetCompiler::insertStatements(model, b, static_cast<std::size_t>(position),
                                         "g_02 = g_02 + 1;", nullptr, mode);
    // Edits go by block index but runs go by id, so the id is taken from the edited block.
    const QStringList globals = runFunction(model, model.blocks[b].id, condition);
    QCOMPARE(globals.size(), 6);
    QCOMPARE(globals.at(1), g02);
    if (block == int(kRun)) {
        // c() still runs in every case.
        QCOMPARE(globals.at(4), QStringLiteral("int 1"));
        const QStringList source = functionSource(model, QStringLiteral("run("));
        const int inserted = firstLineStarting(source, QStringLiteral("g_02 ="));
        // The first line that is just a brace closes the if, since the function's own brace comes
        // later.
        const int closing = source.indexOf(QStringLiteral("}"));
        QVERIFY2(inserted >= 0 && closing >= 0, qPrintable(source.join(QLatin1Char('\n'))));
        // The reconstructed source must agree with the run: inside the if for KeepOld, behind its
        // brace for ForwardToNew.
        QCOMPARE(inserted < closing, mode == InsertJumpMode::KeepOld);
    } else {
        // The loop still counts g_06 up to 3, so its own jumps survived the insert.
        QCOMPARE(globals.at(5), QStringLiteral("int 3"));
    }
}

void TestSnippetBlockEdits::replacingTheLastStatementOfAnIfKeepsItInside_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("condition");
    // The values of g_01 to g_06 after the run. g_03, g_04 and g_05 become 1 when a(), b() and c()
    // have run, so the list also shows which calls are left.
    QTest::addColumn<QStringList>("globals");

    // Used to run also when the condition was false.
    QTest::newRow("replaced, false")
        << "g_02 = 7;" << false
        << QStringList({ "bool false", "int 0", "int 0", "int 0", "int 1", "int 0" });
    QTest::newRow("replaced, true")
        << "g_02 = 7;" << true
        << QStringList({ "bool true", "int 7", "int 1", "int 0", "int 1", "int 0" });
    // An empty source deletes the range: a() and c() still run, b() does not.
    QTest::newRow("deleted, true")
        << "" << true << QStringList({ "bool true", "int 0", "int 1", "int 0", "int 1", "int 0" });
}

void TestSnippetBlockEdits::replacingTheLastStatementOfAnIfKeepsItInside()
{
    QFETCH(QString, source);
    QFETCH(bool, condition);
    QFETCH(QStringList, globals);

    IpoFileModel model = snippetModel(kStatements);
    // The range is half-open, so 5 to 7 covers the frame and call of b(). The exit jump of the if
    // pointed at 7 and must still skip the replacement.
    IpoSnippetCompiler::replaceStatements(model, kRun, 5, 7, source.toStdString(), nullptr);
    QCOMPARE(runFunction(model, 1, condition), globals);
    if (!source.isEmpty()) {
        const QStringList lines = functionSource(model, QStringLiteral("run("));
        const int replaced = firstLineStarting(lines, QStringLiteral("g_02 ="));
        // Index 0 is the function header. The replacement must come after it and before the first
        // closing brace, which ends the if.
        QVERIFY2(replaced > 0 && replaced < lines.indexOf(QStringLiteral("}")),
                 qPrintable(lines.join(QLatin1Char('\n'))));
    }
}

void TestSnippetBlockEdits::replacedConditionIsWhatTheLoopTests()
{
    IpoFileModel model = snippetModel(kStatements);
    // Replaces only the load, the constant and the comparison at 0 to 2; the move and the exit
    // jump behind them stay. The new condition is longer, so the exit jump must also be moved
    // along with the RET.
    IpoSnippetCompiler::replaceCondition(model, kLoop, 0, 3, "g_06 < 0x0005 && !g_01", nullptr);
    // The jump back to the top reaches the new condition.
    QCOMPARE(runFunction(model, 5).at(5), QStringLiteral("int 5"));
    // With g_01 set the second half is false at once, so the body never runs and g_06 stays 0.
    QCOMPARE(runFunction(model, 5, true).at(5), QStringLiteral("int 0"));
}

void TestSnippetBlockEdits::refusedStatementEditsChangeNothing_data()
{
    // Selects which of the three edit functions the row calls. An insert uses only first, as its
    // position; the other two use first and end as a half-open range.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("block");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("error");

    const QString plainOnly = QStringLiteral(
        "only plain statements can be replaced (this one contains a jump: if/while/goto)");
    QTest::newRow("insert into no block") << "insert" << 99 << 0 << 0 << "g_02 = 1;"
                                          << "block index out of range";
    // run has ten words, so 10 is the end of the block and 11 the first position beyond it.
    QTest::newRow("insert past the end") << "insert" << int(kRun) << 11 << 0 << "g_02 = 1;"
                                         << "insert position out of range";
    // The global t is declared before the assignment fails, so undoing the edit has to take it out
    // again as well.
    QTest::newRow("insert a failing statement after a global")
        << "insert" << int(kRun) << 0 << 0 << "global int t; t = \"s\";"
        << "line 1:19: type mismatch: string where int is expected";
    // Words 0 to 2 of run are the load, the move and the conditional jump. Replacing them would
    // remove the jump that the if consists of.
    QTest::newRow("replace an if header")
        << "replace" << int(kRun) << 0 << 3 << "g_02 = 1;" << plainOnly;
    QTest::newRow("replace an empty range") << "replace" << int(kRun) << 5 << 5 << "g_02 = 1;"
                                            << "instruction range out of range";
    QTest::newRow("replace past the end") << "replace" << int(kRun) << 5 << 11 << "g_02 = 1;"
                                          << "instruction range out of range";
    // The ALLOC of t went into the block before the type error.
    QTest::newRow("replace with a failing local")
        << "replace" << int(kA) << 0 << 3 << "int t; t = \"s\";"
        << "line 1:12: type mismatch: string where int is expected";
    QTest::newRow("a condition of two expressions")
        << "condition" << int(kLoop) << 0 << 3 << "g_06 < 3 g_06"
        << "line 1:10: unexpected 'g_06' after the expression";
    // The range 1 to 3 of run includes the jump at index 2.
    QTest::newRow("a condition over a jump") << "condition" << int(kRun) << 1 << 3 << "g_01"
                                             << "a condition contains no jumps";
    QTest::newRow("a condition that is no bool") << "condition" << int(kLoop) << 0 << 3 << "g_06"
                                                 << "line 1:1: type mismatch: int where bool is "
                                                    "expected";
}

void TestSnippetBlockEdits::refusedStatementEditsChangeNothing()
{
    QFETCH(QString, operation);
    QFETCH(int, block);
    QFETCH(int, first);
    QFETCH(int, end);
    QFETCH(QString, source);
    QFETCH(QString, error);

    IpoFileModel model = snippetModel(kStatements);
    const std::vector<std::uint8_t> before = model.toBytes();
    const auto b = static_cast<std::size_t>(block);
    const auto f = static_cast<std::size_t>(first);
    const auto e = static_cast<std::size_t>(end);
    const std::string text = source.toStdString();
    SnippetNames names;
    // Wraps the chosen edit so that thrownText can call it and catch its exception.
    const std::function<void()> edit = [&] {
        if (operation == QLatin1String("insert"))
            IpoSnippetCompiler::insertStatements(model, b, f, text, &names);
        else if (operation == QLatin1String("replace"))
            IpoSnippetCompiler::replaceStatements(model, b, f, e, text, &names);
        else
            IpoSnippetCompiler::replaceCondition(model, b, f, e, text, &names);
    };
    QCOMPARE(thrownText(edit), error);
    // All rows of this test must throw, so the bytes are compared each time.
    QVERIFY(model.toBytes() == before);
}

void TestSnippetBlockEdits::compilesWithoutInserting()
{
    IpoFileModel model = snippetModel(kStatements);
    const std::vector<std::uint32_t> run = model.blocks[kRun].code;
    IpoSnippetCompiler compiler(model);
    // The last argument is the index at which the code would be placed, and jump targets are
    // counted from there: six words from 5 on make the exit jump go to 11.
    QCOMPARE(describeWords(model, compiler.compileStatements(kRun, "if (g_01) g_02 = 7;", 5)),
             QStringLiteral("load 0x00 1 | move 0x00 1 | jmpnz 0x00 11 | load const int 7 | "
                            "pushr 0x00 2 | move 0x00 1"));
    // && becomes an ALU operation on both values and not a jump, which fits the rule that a
    // condition contains no jumps.
    QCOMPARE(describeWords(model, compiler.compileCondition(kRun, "g_01 && true", 0, nullptr)),
             QStringLiteral("load 0x00 1 | load const bool true | alu 0x6A 0"));
    // Compiling for a block only returns words; the code of the block itself must stay as it was.
    QVERIFY(model.blocks[kRun].code == run);
    // Block 1 is CONSTANTS. The error concerns the block and not a place in the source, so its
    // position is 0:0.
    QCOMPARE(thrownText([&] { compiler.compileCondition(1, "true", 0, nullptr); }),
             QStringLiteral("line 0:0: block #1 does not contain code"));
    SnippetNames names;
    // A names table can give an existing slot another name: flag refers to slot 1, and the code
    // loads the same variable as g_01 would.
    names.globals["flag"] = 1;
    QCOMPARE(describeWords(model, compiler.compileCondition(kRun, "!flag", 0, &names)),
             QStringLiteral("load 0x00 1 | alu 0x6E 0"));
}

void TestSnippetBlockEdits::addsLinesAndItemsAtTheirPlace_data()
{
    QTest::addColumn<int>("parent");
    // Counts among the children of the parent and is not a block index: LINE position 0 in SCREEN
    // s is block 12, behind SCREEN and SCREENFUNC. A position beyond the last child means the end
    // of the group.
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("source");
    // The block index at which the new child must be found. Rows with an error put 0 here, and it
    // is not read.
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("error");

    QTest::newRow("the first LINE") << int(kScreen) << 0 << 0 << "new"
                                    << "g_01 = 2;" << 12 << "";
    QTest::newRow("the second LINE") << int(kScreen) << 1 << 0 << "new"
                                     << "" << 13 << "";
    // The SCREEN has two LINEs, at 12 and 13, so position 7 is taken as the end of its group,
    // which is 14.
    QTest::newRow("a LINE beyond the children") << int(kScreen) << 7 << 0 << "new"
                                                << "" << 14 << "";
    QTest::newRow("the first ITEM") << int(kMenu) << 0 << 5 << "new"
                                    << "" << 15 << "";
    QTest::newRow("an ITEM beyond the children") << int(kMenu) << 9 << 5 << "new"
                                                 << "" << 16 << "";
    QTest::newRow("no block") << 99 << 0 << 0 << "new"
                              << "" << 0 << "block index out of range";
    QTest::newRow("into a FUNCTION") << 2 << 0 << 0 << "new"
                                     << "" << 0 << "LINE / ITEM blocks go into a SCREEN or MENU";
    // The SCREENFUNC is required even though nothing is added to it; a SCREEN that lacks it cannot
    // take a LINE.
    QTest::newRow("a SCREEN without SCREENFUNC")
        << int(kBare) << 0 << 0 << "new"
        << "" << 0 << "SCREEN without its SCREENFUNC block";
    QTest::newRow("ITEM key 0") << int(kMenu) << 0 << 0 << "new"
                                << "" << 0 << "ITEM key must be 1-20";
    QTest::newRow("ITEM key 21") << int(kMenu) << 0 << 21 << "new"
                                 << "" << 0 << "ITEM key must be 1-20";
    QTest::newRow("a used ITEM key") << int(kMenu) << 0 << 3 << "new"
                                     << "" << 0 << "the MENU already has ITEM 3";
    QTest::newRow("a label outside CP1252")
        << int(kScreen) << 0 << 0 << QStringLiteral("\u03A9") << "" << 0
        << "line 1:1: text contains characters that do not exist in CP1252";
    QTest::newRow("code that does not compile")
        << int(kScreen) << 0 << 0 << "new"
        << "g_01 = \"s\";" << 0 << "line 1:8: type mismatch: string where int is expected";
}

void TestSnippetBlockEdits::addsLinesAndItemsAtTheirPlace()
{
    QFETCH(int, parent);
    QFETCH(int, position);
    QFETCH(int, key);
    QFETCH(QString, label);
    QFETCH(QString, source);
    QFETCH(int, index);
    QFETCH(QString, error);

    IpoFileModel model = snippetModel(kBlocks);
    const IpoFileModel before = model;
    SnippetNames names;
    // Puts a local name for block 10 into the table, so that the check at the end can tell a
    // cleared table from one that was empty all along.
    names.locals[kScreen] = { { "old", 0 } };
    QCOMPARE(thrownText([&] {
                 IpoSnippetCompiler::addBlockItem(
                     model, static_cast<std::size_t>(parent), static_cast<std::size_t>(position),
                     label.toStdString(), "second", key, source.toStdString(), &names);
             }),
             error);
    // Covers both kinds of refusal: arguments rejected before compiling, and a body that fails to
    // compile for the new block.
    if (!error.isEmpty()) {
        QVERIFY(model == before);
        return;
    }
    QCOMPARE(model.blocks.size(), before.blocks.size() + 1);
    const IpoFileBlock& added = model.blocks[static_cast<std::size_t>(index)];
    const bool isLine = parent == int(kScreen);
    QCOMPARE(added.type, std::uint8_t(isLine ? BlockType::Line : BlockType::MenuItem));
    // An ITEM stores its key in flags, while a LINE has 0 there.
    QCOMPARE(added.flags, std::uint16_t(isLine ? 0 : key));
    QCOMPARE(added.arg1, std::string("new"));
    // "second" is passed in each row, but only a LINE keeps a second label; for an ITEM it is
    // dropped.
    QCOMPARE(added.arg2, std::string(isLine ? "second" : ""));
    QCOMPARE(codeOf(model, static_cast<std::size_t>(index)),
             source.isEmpty() ? QString()
                              : QStringLiteral("load const int 2 | pushr 0x00 1 | move 0x00 1"));
    // Block indices moved: the table's local names went with them.
    QVERIFY(names.locals.empty());
}

void TestSnippetBlockEdits::removesOnlyLinesAndItems()
{
    IpoFileModel model = snippetModel(kBlocks);
    const IpoFileModel before = model;
    // A SCREENFUNC belongs to its SCREEN for as long as that exists, so it cannot be taken out on
    // its own.
    QCOMPARE(thrownText([&] { IpoSnippetCompiler::removeBlockItem(model, kScreenFunc); }),
             QStringLiteral("only LINE and ITEM blocks can be removed"));
    QCOMPARE(thrownText([&] { IpoSnippetCompiler::removeBlockItem(model, 99); }),
             QStringLiteral("block index out of range"));
    QVERIFY(model == before);

    // Indices shift after the first call. Without L1 the MENU is at 13 and its ITEM 3 at 14, so
    // the second call removes the ITEM that was block 15 before.
    IpoSnippetCompiler::removeBlockItem(model, 12);
    IpoSnippetCompiler::removeBlockItem(model, 14);
    // The emptied MENU stays, and the SCREEN behind it moves up from 16 to 14.
    QCOMPARE(blockList(model, 10, 15),
             QStringList({ "SCREEN 0 0 /", "SCREENFUNC 0 0 /", "LINE 0 0 L2/", "MENU 0 0 /",
                           "SCREEN 1 0 /" }));
}

// Runs the tests without a GUI application. The moc output below belongs to the Q_OBJECT class
// defined in this source file.
QTEST_GUILESS_MAIN(TestSnippetBlockEdits)
#include "tst_snippetblockedits.moc"
