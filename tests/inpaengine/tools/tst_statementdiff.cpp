#include "inpaengine/src/tools/source_patch_planner.h"
#include "support/sourceplanfixture.h"

#include <QTest>

#include <string>
#include <vector>

using testsupport::lineOf;
using testsupport::planEdit;
using testsupport::PlannedEdit;
using testsupport::replaceLine;
using testsupport::SourcePlanFixture;

namespace {

// Blocks: 0 GLOBALS, 1 CONSTANTS (int 7, int 1), 2 main, 3 f: g_01 = 0x0001 [0,3), g_02 = 2 [3,6),
// g_03 = 3 [6,9), return [9,10); 4 cond: if (g_01 > 0x0001) [0,5) { g_02 = 2 [5,8) }
// g_03 = 3 [8,11), return [11,12); 5 loop: while (g_01 < 3) [0,5) { g_01 = g_01 + 1 [5,10) }
// [10,11), return [11,12); 6 bare: ALLOC, LOAD const, no statement line.
const QString kFunctions = QStringLiteral(
    ".global int int int int|.const int 7|.const int 1|"
    ".function 0 \"main\"|ret|"
    ".function 1 \"f\"|load const 1|pushr global 1|move 1|pushimm int 2|pushr global 2|move 1|"
    "pushimm int 3|pushr global 3|move 1|ret|"
    ".function 2 \"cond\"|load global 1|load const 1|alu gt|move 1|jmpnz after|"
    "pushimm int 2|pushr global 2|move 1|after:|pushimm int 3|pushr global 3|move 1|ret|"
    ".function 3 \"loop\"|top:|load global 1|pushimm int 3|alu lt|move 1|jmpnz done|"
    "load global 1|pushimm int 1|alu add|pushr global 1|move 1|jmp top|done:|ret|"
    ".function 4 \"bare\"|alloc int|load const 0");
// Positions in the block list described above, with GLOBALS and CONSTANTS as 0 and 1. They differ
// from the function numbers in the assembly text: function 1, f, is block 3.
constexpr int kF = 3;
constexpr int kCond = 4;
constexpr int kLoop = 5;
constexpr int kBare = 6;

const SourcePlanFixture& fixture()
{
    static const SourcePlanFixture f = SourcePlanFixture::assemble(kFunctions);
    return f;
}

// Tests pick repeated lines by their occurrence in this text. The "{" lines belong in order to
// main, f, cond, its if, loop, its while and bare. The third "}" closes the if, and return; number
// 2 is f's, number 3 cond's and number 4 loop's.
const std::string& source()
{
    return fixture().source;
}

// One statement edit as PlannedEdit::statementEdits writes it.
QString editText(int kind, int block, int first, int end, int line, InsertJumpMode mode,
                 const QString& text)
{
    // The code text is filled in last, so a percent sign in it could not be taken for one of the
    // other placeholders.
    return QStringLiteral("%1 %2 [%3,%4) line %5 jumps %6: %7")
        .arg(kind)
        .arg(block)
        .arg(first)
        .arg(end)
        .arg(line)
        .arg(static_cast<int>(mode))
        .arg(text);
}

// Replacements are expected with ForwardToNew throughout; only insertions are tested with another
// mode.
QString replaceEdit(int block, int first, int end, int line, const QString& text)
{
    return editText(StatementEdit::kReplace, block, first, end, line, InsertJumpMode::ForwardToNew,
                    text);
}

std::vector<std::string> lines(const QStringList& list)
{
    std::vector<std::string> out;
    for (const QString& line : list)
        out.push_back(line.toStdString());
    return out;
}

QString hunkList(const std::vector<DiffHunk>& hunks)
{
    QStringList out;
    for (const DiffHunk& h : hunks) {
        out << QStringLiteral("%1-%2/%3-%4")
                   .arg(h.originalFirst)
                   .arg(h.originalEnd)
                   .arg(h.editedFirst)
                   .arg(h.editedEnd);
    }
    return out.join(u' ');
}

} // namespace

Q_DECLARE_METATYPE(InsertJumpMode)

class TestStatementDiff : public QObject
{
    Q_OBJECT
private slots:
    // The shared program must assemble before the row tables are built, because their rows are
    // edits of its source.
    void initTestCase();
    void diffFindsTheRegionsThatDiffer_data();
    void diffFindsTheRegionsThatDiffer();
    void codeThatStaysTheSameIsNotPatched_data();
    void codeThatStaysTheSameIsNotPatched();
    void replacementsKeepTheOldRanges();
    void deletionsCountEveryStatement();
    void insertionsFindTheirPlace_data();
    void insertionsFindTheirPlace();
    void conditionsChangeAlone_data();
    void conditionsChangeAlone();
};

void TestStatementDiff::initTestCase()
{
    QVERIFY2(fixture().fault.isEmpty(), qPrintable(fixture().fault));
    // A value loaded from the constants block is printed as 0x0001, while an immediate such as 2
    // is printed in decimal. The tests of equal notation and of conditions look for exactly this
    // header.
    QVERIFY(lineOf(source(), "if (g_01 > 0x0001)") > 0);
}

void TestStatementDiff::diffFindsTheRegionsThatDiffer_data()
{
    QTest::addColumn<QStringList>("original");
    QTest::addColumn<QStringList>("edited");
    QTest::addColumn<QString>("hunks");

    QTest::newRow("equal") << QStringList{ "a;", "b;" } << QStringList{ "a;", "b;" } << "";
    QTest::newRow("insertion before deletion")
        << QStringList{ "a;", "b;", "c;" } << QStringList{ "a;", "x;", "b;", "c;" } << "1-1/1-2";
    QTest::newRow("replacement") << QStringList{ "a;", "b;", "c;" }
                                 << QStringList{ "a;", "x;", "c;" } << "1-2/1-2";
    // A brace is no resynchronisation point; the refinement splits the coarse hunk at it.
    QTest::newRow("braces refine")
        << QStringList{ "if(x)", "{", "y;", "}", "z;" }
        << QStringList{ "if(w)", "{", "v;", "}", "z;" } << "0-1/0-1 2-3/2-3";
    // With nothing left on the edited side, the hunk covers the whole original and has an empty
    // edited range.
    QTest::newRow("both ends") << QStringList{ "a;" } << QStringList{} << "0-1/0-0";
    QTest::newRow("blank lines count")
        << QStringList{ "a;", "" } << QStringList{ "a;" } << "1-2/1-1";
}

void TestStatementDiff::diffFindsTheRegionsThatDiffer()
{
    QFETCH(QStringList, original);
    QFETCH(QStringList, edited);
    QFETCH(QString, hunks);
    // The planner is not involved here, so a failure points at the line diff and not at the
    // handling of its hunks.
    QCOMPARE(hunkList(diffLines(lines(original), lines(edited))), hunks);
}

void TestStatementDiff::codeThatStaysTheSameIsNotPatched_data()
{
    QTest::addColumn<QByteArray>("edited");

    QTest::newRow("white space") << QByteArray::fromStdString(
        replaceLine(source(), "g_02 = 2;", "\t g_02   =  2 ;  "));
    // A comment behind a statement is ignored, unlike one behind a block header or a global
    // declaration, which the splitter refuses.
    QTest::newRow("trailing comment") << QByteArray::fromStdString(
        replaceLine(source(), "g_03 = 3;", "    g_03 = 3; // the third"));
    // The lines differ as text, but 0x0001 and 1 are the same value, so no edit may come of it.
    QTest::newRow("another notation")
        << QByteArray::fromStdString(replaceLine(source(), "g_01 = 0x0001;", "    g_01 = 1;"));
    QTest::newRow("same condition") << QByteArray::fromStdString(
        replaceLine(source(), "if (g_01 > 0x0001)", "    if (g_01 > 1)"));
    // Here the diff does find inserted lines, but they hold no code and must not turn into an
    // insertion.
    QTest::newRow("comment lines only") << QByteArray::fromStdString(
        replaceLine(source(), "g_02 = 2;", "    g_02 = 2;\n    // later\n"));
}

void TestStatementDiff::codeThatStaysTheSameIsNotPatched()
{
    QFETCH(QByteArray, edited);
    const PlannedEdit planned = planEdit(fixture(), edited.toStdString());
    QCOMPARE(planned.errors(), QStringList());
    QCOMPARE(planned.changes(), QStringList());
    QCOMPARE(planned.statementEdits(), QStringList());
}

void TestStatementDiff::replacementsKeepTheOldRanges()
{
    // Two by two, each compiling alone: one edit per statement over its own range.
    std::string edited = replaceLine(source(), "g_01 = 0x0001;", "    g_01 = 4;");
    edited = replaceLine(edited, "g_02 = 2;", "    g_02 = 5;");
    PlannedEdit planned = planEdit(fixture(), edited);
    // Index of the first new line, counted from 0. It is used again below, since the later edits
    // leave the lines in front of it alone.
    const int first = lineOf(edited, "g_01 = 4;") - 1;
    QCOMPARE(planned.errors(), QStringList());
    // Texts paired one to one come without a final line break, while the grouped text further down
    // ends each line with one. The strings thus also show which way was taken.
    QCOMPARE(planned.statementEdits(),
             (QStringList{ replaceEdit(kF, 0, 3, first, "    g_01 = 4;"),
                           replaceEdit(kF, 3, 6, first + 1, "    g_02 = 5;") }));
    QCOMPARE(planned.changes(),
             (QStringList{ QStringLiteral("%1 replace").arg(first + 1),
                           QStringLiteral("%1 replace").arg(first + 2) }));
    QCOMPARE(planned.plan.changes.front().before, std::string("g_01 = 0x0001;"));
    QCOMPARE(planned.plan.changes.front().after, std::string("g_01 = 4;"));

    // Two by three: the first range takes all new lines, the second is emptied.
    edited = replaceLine(source(), "g_01 = 0x0001;", "    g_01 = 4;");
    edited = replaceLine(edited, "g_02 = 2;", "    g_02 = 5;\n    g_03 = 6;");
    planned = planEdit(fixture(), edited);
    QCOMPARE(
        planned.statementEdits(),
        (QStringList{ replaceEdit(kF, 0, 3, first, "    g_01 = 4;\n    g_02 = 5;\n    g_03 = 6;\n"),
                      replaceEdit(kF, 3, 6, first, "") }));
    // The emptied range [3,6) counts as one deleted statement, although the text has grown by a
    // line.
    QCOMPARE(planned.deletions, 1);
    // Both edits come from one hunk and are shown to the user as a single change.
    QCOMPARE(planned.changes(), QStringList{ QStringLiteral("%1 replace").arg(first + 1) });
    QCOMPARE(planned.plan.changes.front().before, std::string("g_01 = 0x0001;\ng_02 = 2;"));

    // A declaration is never compiled one to one.
    edited = replaceLine(source(), "g_02 = 2;", "    int y = 2;");
    planned = planEdit(fixture(), edited);
    // The edited line still replaces the range [3,6), but its text ends in a line break, as
    // grouped text does.
    QCOMPARE(planned.statementEdits(),
             QStringList{ replaceEdit(kF, 3, 6, first + 1, "    int y = 2;\n") });
    QCOMPARE(planned.deletions, 0);
}

void TestStatementDiff::deletionsCountEveryStatement()
{
    // Without an occurrence number the first match is taken. That matters for g_02 = 2; and g_03 =
    // 3;, which occur again in cond.
    std::string edited = replaceLine(source(), "g_01 = 0x0001;", "");
    edited = replaceLine(edited, "g_02 = 2;", "");
    edited = replaceLine(edited, "g_03 = 3;", "");
    PlannedEdit planned = planEdit(fixture(), edited);
    // The anchor is the first edited line behind the hunk.
    const int anchor = lineOf(edited, "return;", 2) - 1;
    // Each statement empties its own range instead of sharing one edit over [0,9). The RET at
    // [9,10) is still in the text and stays.
    QCOMPARE(planned.statementEdits(),
             (QStringList{ replaceEdit(kF, 0, 3, anchor, ""), replaceEdit(kF, 3, 6, anchor, ""),
                           replaceEdit(kF, 6, 9, anchor, "") }));
    QCOMPARE(planned.deletions, 3);
    // Three adjacent deletions form one hunk and so one change, whose old text lists the three
    // statements.
    QCOMPARE(planned.changes(), QStringList{ QStringLiteral("%1 delete").arg(anchor + 1) });
    QCOMPARE(planned.plan.changes.front().before,
             std::string("g_01 = 0x0001;\ng_02 = 2;\ng_03 = 3;"));

    // A block without any statement line left reports at line 1.
    edited = replaceLine(edited, "return;", "", 2);
    // With f's return; gone too, the fourth range is emptied and no line of f is left to serve as
    // the anchor.
    planned = planEdit(fixture(), edited);
    QCOMPARE(planned.deletions, 4);
    QCOMPARE(planned.changes(), QStringList{ "1 delete" });
    QCOMPARE(planned.statements.back().line, 0);
}

void TestStatementDiff::insertionsFindTheirPlace_data()
{
    QTest::addColumn<QByteArray>("edited");
    QTest::addColumn<QString>("expected");

    // An insertion has the empty range [at,at), and the mode decides where a jump to that point
    // lands. In cond, jmpnz goes to 8: with KeepOld it still reaches the old code, so the new
    // statement runs only when the condition holds. In loop, the exit jump goes to 11 and has to
    // reach the new statement, hence ForwardToNew.
    const auto row
        = [](const char* name, const std::string& edited, int block, int at, InsertJumpMode mode) {
              // g_03 = 9; must occur once in the edited text for this lookup, and each row has to
              // indent it by eight blanks to match the expected text.
              const int line = lineOf(edited, "g_03 = 9;") - 1;
              QTest::newRow(name) << QByteArray::fromStdString(edited)
                                  << editText(StatementEdit::kInsert, block, at, at, line, mode,
                                              "        g_03 = 9;\n");
          };
    // Right behind the "{" of an if: at the end of the header's code, where the body starts.
    row("after the brace of an if", replaceLine(source(), "{", "    {\n        g_03 = 9;", 4),
        kCond, 5, InsertJumpMode::ForwardToNew);
    // Behind the last statement of an if body: the jump that skips the body must skip it too.
    row("after the last statement of an if body",
        replaceLine(source(), "g_02 = 2;", "        g_02 = 2;\n        g_03 = 9;", 2), kCond, 8,
        InsertJumpMode::KeepOld);
    // Behind a while's closing brace at the end: in front of the final RET, where the loop exits.
    row("after a while at the end",
        replaceLine(source(), "return;", "        g_03 = 9;\n    return;", 4), kLoop, 11,
        InsertJumpMode::ForwardToNew);
    // The insertion point is 0, in front of the three instructions of g_01 = 0x0001;, which keep
    // their own range unedited.
    row("in front of the first statement",
        replaceLine(source(), "g_01 = 0x0001;", "        g_03 = 9;\n    g_01 = 0x0001;"), kF, 0,
        InsertJumpMode::ForwardToNew);
    // No statement line at all: behind the prologue, whose constant load is a local's value.
    row("into a block without statements",
        QByteArray::fromStdString(source())
            .replace("bare()\n{\n}", "bare()\n{\n        g_03 = 9;\n}")
            .toStdString(),
        kBare, 2, InsertJumpMode::ForwardToNew);
}

void TestStatementDiff::insertionsFindTheirPlace()
{
    QFETCH(QByteArray, edited);
    QFETCH(QString, expected);
    const PlannedEdit planned = planEdit(fixture(), edited.toStdString());
    QCOMPARE(planned.errors(), QStringList());
    // Exactly one edit is expected, which also shows that the neighbouring statements are not
    // replaced along with the insertion.
    QCOMPARE(planned.statementEdits(), QStringList{ expected });
    QCOMPARE(planned.changes(),
             QStringList{ QStringLiteral("%1 insert").arg(planned.statements.front().line + 1) });
}

void TestStatementDiff::conditionsChangeAlone_data()
{
    QTest::addColumn<QByteArray>("edited");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<QStringList>("edits");

    const std::string header = "if (g_01 > 0x0001)";
    // The placeholders are the edited line, the quoted original text and the original line. The
    // two line numbers differ once lines above have been removed.
    const QString structure = QStringLiteral(
        "%1: this change touches block structure ('%2', original line %3); only statements, new "
        "blocks and if / while conditions can change");
    const QString newCondition
        = QStringLiteral("%1: an if line can only get a new condition: 'if (g_01 > 0x0001)'");

    std::string edited = replaceLine(source(), header, "    if (g_01 > 2)");
    // The range [0,3) covers the two loads and the comparison. The move at 3 and the jmpnz at 4
    // stay, so the jump around the body is not touched, and the edit text is the bare condition
    // without if and parentheses.
    QTest::newRow("new condition")
        << QByteArray::fromStdString(edited) << QStringList()
        << QStringList{ editText(StatementEdit::kCondition, kCond, 0, 3,
                                 lineOf(edited, "if (g_01 > 2)") - 1, InsertJumpMode::ForwardToNew,
                                 "g_01 > 2") };

    edited = replaceLine(source(), header, "    if (g_01 > 2)\n    g_03 = 9;");
    // Either change would be accepted alone, but they touch and form one hunk, in which the if
    // line no longer stands one against one.
    QTest::newRow("header and a statement")
        << QByteArray::fromStdString(edited)
        << QStringList{ newCondition.arg(lineOf(edited, "if (g_01 > 2)")) } << QStringList();

    // The removed header has no edited line, so the error goes to the next one, the if's own "{".
    edited = replaceLine(source(), header, "");
    QTest::newRow("header deleted")
        << QByteArray::fromStdString(edited)
        << QStringList{ newCondition.arg(lineOf(edited, "{", 4)) } << QStringList();

    // The line is replaced in place, so its number is the same in the original and the edited text
    // and fills both placeholders.
    const int closing = lineOf(source(), "}", 3);
    edited = replaceLine(source(), "}", "    } g_03 = 9;", 3);
    QTest::newRow("closing brace changed")
        << QByteArray::fromStdString(edited)
        << QStringList{ structure.arg(closing).arg("}").arg(closing) } << QStringList();

    // The whole if with its braces: the first line that is no statement refuses it.
    const int open = lineOf(source(), "{", 4);
    edited = replaceLine(source(), header, "");
    edited = replaceLine(edited, "{", "", 4);
    edited = replaceLine(edited, "g_02 = 2;", "", 2);
    edited = replaceLine(edited, "}", "", 3);
    // The error is placed at cond's g_03 = 3;, the first line that remains behind the removed
    // block.
    QTest::newRow("if deleted with its braces")
        << QByteArray::fromStdString(edited)
        << QStringList{ structure.arg(lineOf(edited, "g_03 = 3;", 2)).arg("{").arg(open) }
        << QStringList();
}

void TestStatementDiff::conditionsChangeAlone()
{
    QFETCH(QByteArray, edited);
    QFETCH(QStringList, errors);
    QFETCH(QStringList, edits);
    const PlannedEdit planned = planEdit(fixture(), edited.toStdString());
    QCOMPARE(planned.errors(), errors);
    QCOMPARE(planned.statementEdits(), edits);
    // Refused rows have no edits, and front() on an empty vector would be undefined.
    if (!edits.isEmpty()) {
        QCOMPARE(
            planned.changes(),
            QStringList{ QStringLiteral("%1 condition").arg(planned.statements.front().line + 1) });
        // The change shows the whole old header line, although the edit itself replaces only the
        // condition.
        QCOMPARE(planned.plan.changes.front().before, std::string("if (g_01 > 0x0001)"));
    }
}

QTEST_GUILESS_MAIN(TestStatementDiff)
#include "tst_statementdiff.moc"
