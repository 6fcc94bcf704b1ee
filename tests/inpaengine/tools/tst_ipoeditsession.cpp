/*
 * Exercises an editing session on an IPO file: opening, line edits, whole-text edits by preview
 * and plan, constants, undo and redo, checking and saving. The tests share a small program held as
 * text; they find a line by its content, change it, and compare the regenerated source, the model
 * or the globals left after a run. Where a change must be refused, a snapshot taken before it is
 * compared with one taken after. Line numbers count from 1 and can move with an edit, so they are
 * looked up in the current text.
 */
#include "inpaengine/src/ipo/ipo_compile_error.h"
#include "inpaengine/src/ipo/ipo_loader.h"
#include "inpaengine/src/ipo/ipo_text_assembler.h"
#include "inpaengine/src/tools/ipo_edit_session.h"
#include "support/filesizelimit.h"
#include "support/snippetcompile.h"
#include "support/sourceplanfixture.h"
#include "support/thrown.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

using testsupport::lineOf;
using testsupport::replaceLine;
using testsupport::thrownText;

namespace {

// Globals g_01 bool, g_02 to g_06 int; constants int 7 and string "x". Blocks: 0 GLOBALS,
// 1 CONSTANTS, 2 main: calc();, 3 run: if (g_01) { g_02 = 1; } g_03 = 2;, 4 calc: g_04 = 3;
// g_05 = g_04;, 5 pro: a prologue of ALLOC and a constant load, then g_06 = 1;.
const QString kFile = QStringLiteral(
    ".global int bool int int int int int|.const int 7|.const string \"x\"|"
    ".function 0 \"main\"|frame|call local 2|ret|"
    ".function 1 \"run\"|load global 1|move 1|jmpnz after|pushimm int 1|pushr global 2|move 1|"
    "after:|pushimm int 2|pushr global 3|move 1|ret|"
    ".function 2 \"calc\"|pushimm int 3|pushr global 4|move 1|load global 4|pushr global 5|"
    "move 1|ret|"
    ".function 3 \"pro\"|alloc int|load const 0|pushimm int 1|pushr global 6|move 1|ret");

// The program is held with '|' for each line feed, and the assembler gets real lines. Text
// appended to kFile must therefore begin with '|', or it would run into the last 'ret'.
std::vector<std::uint8_t> fileBytes(const QString& text = kFile)
{
    QString lines = text;
    lines.replace(QLatin1Char('|'), QLatin1Char('\n'));
    return IpoTextAssembler::toBytes(lines.toStdString());
}

IpoEditSession openSession()
{
    IpoEditSession session;
    session.loadBytes(fileBytes(), "first.ipo");
    return session;
}

// Searches the text as it stands now, so a number obtained before an edit may point elsewhere
// after it.
int line(const IpoEditSession& session, const char* trimmed, int occurrence = 1)
{
    return lineOf(session.sourceText(), trimmed, occurrence);
}

// Runs the FUNCTION with g_01 set; the globals g_01 to g_06, then any VM error.
QStringList run(const IpoFileModel& model, int id, bool condition = false)
{
    return testsupport::globalsAfterRunWithG01(model, id, condition);
}

// What a refused change must leave as it was.
struct State
{
    IpoFileModel model;
    // Names are kept beside the model: a declaration accepted before a later error could leave a
    // name here while the model looks unchanged.
    std::map<std::string, std::uint16_t> globals;
    std::size_t undo = 0;
    std::size_t redo = 0;
    // Undo raises the revision too, so a refusal that applied the change and then undid it would
    // show here even with the text restored.
    std::uint64_t revision = 0;
    std::string source;

    static State of(const IpoEditSession& s)
    {
        return { s.model(),     s.names().globals, s.undoDepth(),
                 s.redoDepth(), s.revision(),      s.sourceText() };
    }
    bool operator==(const State&) const = default;
};

} // namespace

class TestIpoEditSession : public QObject
{
    Q_OBJECT
private slots:
    void openKeepsTheOldFileOnRefusal();
    void changedLinesCountTexts();
    void undoRedoAndTheSavedDepth_data();
    void undoRedoAndTheSavedDepth();
    void plansApplyOnlyFresh();
    void lineEditRefusals_data();
    void lineEditRefusals();
    void refusedChangesLeaveEverything();
    void lineEditsReturnTheLineToShow();
    void codeAtTheBlockStartRunsBehindThePrologue();
    void codeAfterTheLastIfStatementStaysInside();
    void checkListsFindingsAtTheirLines();
    void editsUseTheConstantsTheInterpreterReads();
    void saveAsKeepsTheStateOnFailure();
};

// Puts the session one edit past the opened file, so there is something to lose, then tries two
// loads that fail differently: bytes the loader rejects and a path that cannot be opened. Neither
// may replace the model, the stacks, the path or the modified flag.
void TestIpoEditSession::openKeepsTheOldFileOnRefusal()
{
    QTemporaryDir dir;
    const std::string good = dir.filePath(QStringLiteral("g\u00fcte.ipo")).toStdString();
    openSession().saveAs(good);

    IpoEditSession session;
    session.open(good);
    QVERIFY(session.isOpen());
    QCOMPARE(session.path(), good);
    QVERIFY(session.changedLines().empty());
    QCOMPARE(session.savedUndoDepth(), 0);
    QCOMPARE(session.undoDepth() + session.redoDepth(), std::size_t(0));
    QVERIFY(!session.isModified());
    QVERIFY(session.model() == IpoFileModel::fromBytes(fileBytes()));

    session.setConstant(0, QStringLiteral("8"));
    const State before = State::of(session);

    // A changed magic still serialises but is refused on parsing, so this failure comes from the
    // content and not from reading a file.
    IpoFileModel other = IpoFileModel::fromBytes(fileBytes());
    other.magic = "Other magic";
    const std::vector<std::uint8_t> refused = other.toBytes();
    const QString loaderMessage = thrownText([&refused] { Inpa::parseIpo(refused); });
    QVERIFY(!loaderMessage.isEmpty());
    QCOMPARE(thrownText([&] { session.loadBytes(refused, "other.ipo"); }), loaderMessage);
    const std::string missing = dir.filePath(QStringLiteral("missing.ipo")).toStdString();
    QCOMPARE(thrownText([&] { session.open(missing); }),
             QString::fromStdString("Cannot open file: " + missing));
    QVERIFY(State::of(session) == before);
    QCOMPARE(session.path(), good);
    QVERIFY(session.isModified());
}

// Changed lines are found by text: a line counts when its text was not in the opened file.
// Rewriting a value therefore marks the line, while undoing that or moving a line does not.
void TestIpoEditSession::changedLinesCountTexts()
{
    IpoEditSession session = openSession();
    session.applyLineEdit(line(session, "g_04 = 3;"), Replace, "g_04 = 9;");
    QCOMPARE(session.changedLines(), std::vector<int>{ line(session, "g_04 = 0x0009;") });
    session.undo();
    QVERIFY(session.changedLines().empty());

    // Moving a line to the front of the block marks nothing: its text stood in the file.
    session.applyLineEdit(line(session, "g_05 = g_04;"), Delete, {});
    session.applyLineEdit(line(session, "g_04 = 3;"), InsertBefore, "g_05 = g_04;");
    QVERIFY(line(session, "g_05 = g_04;") < line(session, "g_04 = 3;"));
    QVERIFY(session.changedLines().empty());
}

// The saved depth is the undo depth at the last save, 0 for the opened file, or -1 when neither
// undo nor redo can reach the saved state. The session is modified when the current undo depth
// differs from it.
void TestIpoEditSession::undoRedoAndTheSavedDepth_data()
{
    // e an edit, s a save, u undo, r redo.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("modified");
    QTest::addColumn<int>("saved");
    QTest::addColumn<int>("undo");
    QTest::addColumn<int>("redo");

    QTest::newRow("save, undo") << "eesu" << true << 2 << 1 << 1;
    QTest::newRow("save, undo, redo") << "eesur" << false << 2 << 2 << 0;
    QTest::newRow("undo to the opened state") << "eu" << false << 0 << 0 << 1;
    // Saved at depth 2, undone to 0, then a new edit drops the two redo steps. Depth 1 now holds
    // other content and the old depth 2 is unreachable, so the saved depth becomes -1; otherwise
    // one more edit would reach depth 2 and pass as saved.
    QTest::newRow("saved state dropped") << "eesuue" << true << -1 << 1 << 0;
    QTest::newRow("saved state dropped, saved again") << "eesuues" << false << 1 << 1 << 0;
    QTest::newRow("empty stacks") << "urur" << false << 0 << 0 << 0;
}

void TestIpoEditSession::undoRedoAndTheSavedDepth()
{
    QFETCH(QString, steps);
    QFETCH(bool, modified);
    QFETCH(int, saved);
    QFETCH(int, undo);
    QFETCH(int, redo);

    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("saved.ipo")).toStdString();
    IpoEditSession session = openSession();
    std::uint64_t revision = session.revision();
    // Numbers the declared names, extra10, extra11 and so on, so that no two edits clash.
    int value = 10;
    for (const QChar step : steps) {
        const std::string sourceBefore = session.sourceText();
        const std::size_t undoBefore = session.undoDepth();
        const std::size_t redoBefore = session.redoDepth();
        switch (step.toLatin1()) {
        case 'e':
            session.addBlocks("int extra" + std::to_string(value++) + ";");
            break;
        case 's':
            session.saveAs(path);
            break;
        case 'u':
            session.undo();
            break;
        default:
            session.redo();
            break;
        }
        // Undo and redo on an empty stack change nothing, the revision included.
        const bool emptyStack = (step == QLatin1Char('u') && undoBefore == 0)
            || (step == QLatin1Char('r') && redoBefore == 0);
        // Undo and redo raise the revision by 1 like an edit; it does not return to an earlier
        // number. Saving leaves revision and text alone.
        const bool changes = step != QLatin1Char('s') && !emptyStack;
        QCOMPARE(session.revision(), revision + (changes ? 1 : 0));
        QCOMPARE(session.sourceText() != sourceBefore, changes);
        revision = session.revision();
    }
    QCOMPARE(session.isModified(), modified);
    QCOMPARE(session.savedUndoDepth(), saved);
    QCOMPARE(int(session.undoDepth()), undo);
    QCOMPARE(int(session.redoDepth()), redo);
}

// A preview works out a plan without touching the session, and applying it is a separate step that
// can refuse. The test takes a plan outdated by another change, an empty one, one with errors and
// a good one.
void TestIpoEditSession::plansApplyOnlyFresh()
{
    IpoEditSession session = openSession();
    const std::string opened = session.sourceText();
    const IpoFileModel openedModel = session.model();

    std::string edited = replaceLine(opened, "g_04 = 3;", "    g_04 = 0x0009;");
    edited = replaceLine(edited, "g_02 = 1;", "        g_02 = 0x0005;");
    SourcePatchPlan stale = session.previewSourceEdit(edited);
    QVERIFY(State::of(session).source == opened);
    // This change touches neither edited line, yet the plan is refused: it holds for the state it
    // was made from, not only for its own lines.
    session.setConstant(0, QStringLiteral("8"));
    QCOMPARE(thrownText([&] { session.applyPlan(stale); }),
             QStringLiteral("the file changed since the preview; apply again"));
    session.undo();

    const SourcePatchPlan nothing = session.previewSourceEdit(opened);
    const std::size_t depth = session.undoDepth();
    QCOMPARE(session.applyPlan(nothing), 0);
    QCOMPARE(session.undoDepth(), depth);

    const SourcePatchPlan bad
        = session.previewSourceEdit(replaceLine(opened, "g_04 = 3;", "    g_04 = ;"));
    QVERIFY(!bad.errors.empty());
    QCOMPARE(thrownText([&] { session.applyPlan(bad); }), QStringLiteral("the plan has problems"));

    const SourcePatchPlan good = session.previewSourceEdit(edited);
    QVERIFY(good.errors.empty());
    // Both edits go in as one undo step. The line returned is that of the first change in the
    // text: run stands before calc, so it is the line of g_02.
    QCOMPARE(session.applyPlan(good), lineOf(edited, "g_02 = 0x0005;"));
    QCOMPARE(session.undoDepth(), depth + 1);
    QCOMPARE(session.sourceText(), edited);
    QCOMPARE(
        session.changedLines(),
        (std::vector<int>{ lineOf(edited, "g_02 = 0x0005;"), lineOf(edited, "g_04 = 0x0009;") }));
    session.undo();
    QCOMPARE(session.sourceText(), opened);
    // The model is compared as well, since equal text alone need not show constants left behind by
    // the edits.
    QVERIFY(session.model() == openedModel);
}

void TestIpoEditSession::lineEditRefusals_data()
{
    QTest::addColumn<QString>("trimmed");
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("message");

    const QString noCode
        = QStringLiteral("line %1 has no code (blank, brace, else or declaration line)");
    // The fourth closing brace is calc's: main has one and run has two, that of its if and its
    // own.
    QTest::newRow("after a block end")
        << "}" << 4 << int(InsertAfter) << "cannot add code after the end of a block";
    QTest::newRow("before the end after a return")
        << "}" << 4 << int(InsertBefore)
        << "line %1 ends the block after 'return;': insert before the return line instead";
    QTest::newRow("replace a header")
        << "calc()" << 1 << int(Replace) << "line %1 is not a statement";
    QTest::newRow("delete a header")
        << "calc()" << 1 << int(Delete) << "line %1 is not a statement";
    QTest::newRow("blank line") << "" << 1 << int(InsertBefore) << noCode;
    QTest::newRow("lone brace") << "{" << 1 << int(Replace) << noCode;
    QTest::newRow("declaration") << "int g_02;" << 1 << int(InsertAfter) << noCode;
    QTest::newRow("past the end") << "past" << 1 << int(Replace) << noCode;
}

void TestIpoEditSession::lineEditRefusals()
{
    QFETCH(QString, trimmed);
    QFETCH(int, occurrence);
    QFETCH(int, mode);
    QFETCH(QString, message);
    IpoEditSession session = openSession();
    int at = line(session, trimmed.toUtf8().constData(), occurrence);
    if (trimmed == QLatin1String("past"))
        at = int(splitTextLines(session.sourceText()).size()) + 5;
    // Without this, a row whose text was not found could still pass on the no-code message.
    QVERIFY(at > 0);
    const State before = State::of(session);
    // The statement passed is valid, so the refusal comes from the place. arg is called only when
    // %1 is present, since Qt warns about an argument without a marker.
    QCOMPARE(thrownText([&] { session.applyLineEdit(at, mode, "g_02 = 1;"); }),
             message.contains(QLatin1String("%1")) ? message.arg(at) : message);
    QVERIFY(State::of(session) == before);
}

// Changes that fail halfway must leave constants, names, stacks and revision as before. Starting
// one edit in makes a lost undo step visible too.
void TestIpoEditSession::refusedChangesLeaveEverything()
{
    IpoEditSession session = openSession();
    session.setConstant(0, QStringLiteral("8"));
    const State before = State::of(session);
    // True only when the change threw and the state is unchanged; a change that went through gives
    // false whatever it did.
    const auto refused = [&](const std::function<void()>& change) {
        try {
            change();
        } catch (const std::exception&) {
            return State::of(session) == before;
        }
        return false;
    };
    // The first statement adds a constant, the declaration a global, before the error.
    QVERIFY(refused([&] {
        session.applyLineEdit(line(session, "g_04 = 3;"), Replace, "g_04 = 0x1234; g_04 = ;");
    }));
    QVERIFY(refused(
        [&] { session.addBlocks("int extra;\nf9()\n{\n    extra = 0x4321;\n    g_04 = ;\n}"); }));
    QVERIFY(refused([&] { session.setConstant(0, QStringLiteral("99999999999")); }));
    QVERIFY(refused([&] { session.setConstant(99, QStringLiteral("1")); }));

    IpoEditSession closed;
    QCOMPARE(thrownText([&] { closed.setConstant(0, QStringLiteral("1")); }),
             QStringLiteral("no file open"));
    QCOMPARE(thrownText([&] { closed.previewSourceEdit("main()\n{\n}\n"); }),
             QStringLiteral("no file open"));
}

// Line edits and added blocks return the line of the new code, counted from 1 in the new source,
// and 0 when a declaration brought no code.
void TestIpoEditSession::lineEditsReturnTheLineToShow()
{
    IpoEditSession session = openSession();
    // The local's ALLOC goes in ahead of the edited place; the line shown is the new code's.
    int shown = session.applyLineEdit(line(session, "g_05 = g_04;"), InsertBefore,
                                      "int y = 6;\ng_05 = y;");
    QCOMPARE(trimLine(splitTextLines(session.sourceText()).at(std::size_t(shown - 1))),
             std::string("l_00 = 0x0006;"));
    shown = session.addBlocks("f9()\n{\n    g_04 = 1;\n}\n");
    QCOMPARE(shown, line(session, "f9()"));
    QCOMPARE(session.addBlocks("int only;"), 0);
}

// pro starts with an ALLOC for slot 0 and a load of the constant 7 into slot 1. Code added after
// the header must go behind both, or it would read l_01 before that slot exists.
void TestIpoEditSession::codeAtTheBlockStartRunsBehindThePrologue()
{
    IpoEditSession session = openSession();
    const int pro = line(session, "pro()");
    // The list checked below is cut at index 4, which keeps g_05, g_06 and a possible error text;
    // an error would make it longer than two.
    session.applyLineEdit(pro, InsertAfter, "g_05 = l_01;");
    // g_05 holds the constant the prologue loaded; no VM error follows the globals.
    QCOMPARE(run(session.model(), 3).mid(4), (QStringList{ "int 7", "int 1" }));
}

// The conditional jump lands just behind the if body, which is also where the new code goes. The
// jump target has to end up past that code, or g_05 would become 4 with the condition false as
// well.
void TestIpoEditSession::codeAfterTheLastIfStatementStaysInside()
{
    IpoEditSession session = openSession();
    session.applyLineEdit(line(session, "g_02 = 1;"), InsertAfter, "g_05 = 4;");
    QCOMPARE(run(session.model(), 1, false).mid(1, 4),
             (QStringList{ "int 0", "int 2", "int 0", "int 0" }));
    QCOMPARE(run(session.model(), 1, true).mid(1, 4),
             (QStringList{ "int 1", "int 2", "int 0", "int 4" }));
}

void TestIpoEditSession::checkListsFindingsAtTheirLines()
{
    IpoEditSession session = openSession();
    std::vector<IpoEditFinding> findings = session.check();
    QCOMPARE(findings.size(), std::size_t(1));
    QCOMPARE(
        findings.front(),
        (IpoEditFinding{ IpoEditFinding::kValiditySummary, 0,
                         "Valid for INPA.exe (" + std::to_string(session.model().toBytes().size())
                             + " bytes)" }));

    IpoFileModel warned = IpoFileModel::fromBytes(fileBytes());
    warned.minor = 1;
    session.loadBytes(warned.toBytes(), "warned.ipo");
    findings = session.check();
    QCOMPARE(findings.size(), std::size_t(2));
    QCOMPARE(findings[0].kind, IpoEditFinding::kValiditySummary);
    QCOMPARE(findings[1].kind, IpoEditFinding::kWarning);
    QCOMPARE(findings[1].line, 0);

    // The appended function becomes block 6, after blocks 0 to 5 of the base program. Its call to
    // id 9 has no target, which loading accepts and the check reports; the validity summary is
    // then absent.
    session.loadBytes(
        fileBytes(kFile + QStringLiteral("|.function 4 \"bad\"|frame|call local 9|ret")),
        "bad.ipo");
    findings = session.check();
    QCOMPARE(findings.size(), std::size_t(1));
    QCOMPARE(findings[0].kind, IpoEditFinding::kError);
    QCOMPARE(findings[0].text,
             std::string("ERROR  block #6 FUNCTION 'bad' ip 1: Call to missing function id 9"));
    // Instruction 0 is the frame and 1 the call, so the finding points to the call's line, below
    // the header.
    QCOMPARE(findings[0].line, session.instructionLine(6, 1));
    QVERIFY(findings[0].line > line(session, "bad()"));
    QCOMPARE(session.blockLine(6), line(session, "bad()"));
    // The CONSTANTS block has no line of its own.
    QCOMPARE(session.blockLine(1), 0);
}

void TestIpoEditSession::editsUseTheConstantsTheInterpreterReads()
{
    // Edits added their constants to the first of two CONSTANTS blocks while the interpreter
    // reads the last: "g_06 = 5;" showed as "g_06 = 0x0063;" and stored 99.
    IpoFileModel twice = IpoFileModel::fromBytes(fileBytes());
    IpoFileBlock last = twice.blocks[1];
    // The copy starts with the same two constants, so a 5 added to the first block would get index
    // 2, the very index at which this block holds 99.
    last.constants.push_back(IpoFileConstant{ Inpa::ValueType::Int, { 99, 0 } });
    twice.blocks.push_back(last);
    IpoEditSession session;
    session.loadBytes(twice.toBytes(), "twice.ipo");
    session.applyLineEdit(line(session, "g_06 = 1;"), Replace, "g_06 = 5;");
    QVERIFY2(line(session, "g_06 = 0x0005;") > 0, session.sourceText().c_str());
    QCOMPARE(run(session.model(), 3).value(5), QStringLiteral("int 5"));

    const std::vector<IpoEditFinding> findings = session.check();
    QCOMPARE(findings.size(), std::size_t(2));
    QCOMPARE(findings[0].kind, IpoEditFinding::kValiditySummary);
    QCOMPARE(findings[1].text,
             std::string("WARN   2 Constant Data blocks (expected 1): INPA.exe "
                         "uses the last, block #6, and so do edits"));
}

// First a save that works, then one cut off by a size limit. The failed one must leave path, saved
// depth and modified flag as the earlier save and edit set them, and no partial file behind.
void TestIpoEditSession::saveAsKeepsTheStateOnFailure()
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("Prüfstand öl.ipo")).toStdString();
    IpoEditSession session = openSession();
    session.setConstant(0, QStringLiteral("8"));
    session.saveAs(path);
    QCOMPARE(session.path(), path);
    QCOMPARE(session.savedUndoDepth(), 1);
    QFile file(QString::fromStdString(path));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    const std::vector<std::uint8_t> bytes = session.model().toBytes();
    QCOMPARE(written,
             QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));

    // A second change puts the undo depth at 2 against a saved depth of 1, so a failure that still
    // recorded the save would show.
    session.setConstant(0, QStringLiteral("9"));
    const std::string other = dir.filePath(QStringLiteral("full.ipo")).toStdString();
    {
        const testsupport::FileSizeLimit full(16);
        if (!full.isActive())
            QSKIP("no file size limit on this platform");
        QVERIFY(!thrownText([&] { session.saveAs(other); }).isEmpty());
    }
    QCOMPARE(session.path(), path);
    QCOMPARE(session.savedUndoDepth(), 1);
    QVERIFY(session.isModified());
    QVERIFY(!QFile::exists(QString::fromStdString(other)));
}

QTEST_GUILESS_MAIN(TestIpoEditSession)
#include "tst_ipoeditsession.moc"
