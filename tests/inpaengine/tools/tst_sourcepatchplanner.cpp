#include "inpaengine/src/tools/source_patch_planner.h"
#include "support/sourceplanfixture.h"

#include <QByteArray>
#include <QTest>

#include <string>

using testsupport::lineOf;
using testsupport::planEdit;
using testsupport::PlannedEdit;
using testsupport::replaceLine;
using testsupport::SourcePlanFixture;

namespace {

// Blocks: 0 GLOBALS, 1 CONSTANTS, 2 main, 3 f, 4 g, 5 SCREEN s, 6 its SCREENFUNC, 7 LINE
// ("a", "x\ty" with a stored backslash), 8 LINE ("b", "c"), 9 MENU m with INIT code, 10 ITEM 1,
// 11 STATEMACHINE sm, 12 STATE idle.
const QString kBlocks
    = QStringLiteral(".global int int int int|.const int 7|"
                     ".function 0 \"main\"|ret|"
                     ".function 1 \"f\"|pushimm int 2|pushr global 1|move 1|ret|"
                     ".function 2 \"g\"|pushimm int 3|pushr global 2|move 1|ret|"
                     ".screen 1 \"s\"|.screenfunc 2|pushimm int 1|pushr global 1|move 1|"
                     ".line 3 \"\" arg1=\"a\" arg2=\"x\\\\ty\"|pushimm int 1|pushr global 2|move 1|"
                     ".line 4 \"\" arg1=\"b\" arg2=\"c\"|pushimm int 2|pushr global 2|move 1|"
                     ".menu 10 \"m\"|pushimm int 1|pushr global 3|move 1|"
                     ".menuitem 11 \"\" key=1 arg1=\"F1\"|pushimm int 5|pushr global 3|move 1|"
                     ".statemachine 20 \"sm\"|ret|.state 21 \"idle\"|ret");
// These are positions in the block list above, where a SCREEN and its SCREENFUNC count separately.
// A directive added to kBlocks in front of one of these blocks shifts the constants behind it.
constexpr std::uint64_t kScreen = 5;
constexpr std::uint64_t kLineB = 8;
constexpr std::uint64_t kMenu = 9;
constexpr std::uint64_t kItem = 10;

// The static local assembles the program on the first call, and later calls get the same object.
// It is handed out const because the row tables and the test bodies must see the same source text
// and model.
const SourcePlanFixture& blocks()
{
    static const SourcePlanFixture f = SourcePlanFixture::assemble(kBlocks);
    return f;
}

std::string substituted(const std::string& text, const char* from, const char* to)
{
    return QByteArray::fromStdString(text).replace(from, to).toStdString();
}

// The block of the line map entry of a 1-based line.
std::uint64_t blockAtLine(const SourcePlanFixture& fixture, int line)
{
    // The first entry with the line wins.
    for (const Inpa::LineMapEntry& entry : fixture.map) {
        if (entry.line == static_cast<std::uint32_t>(line))
            return entry.block;
    }
    // All bits set is no usable block index, so a line missing from the map cannot be mistaken for
    // block 0.
    return ~std::uint64_t(0);
}

// A SCREEN with five LINEs "1" to "5", one statement each.
SourcePlanFixture fiveLines()
{
    // LINE i gets the id i + 2, the label i and the single statement g_01 = i;. For i = 3 that is
    // id 5, label "3" and g_01 = 3;. Because label and value agree, withoutLines can derive the
    // body line from the label alone.
    QString text = QStringLiteral(".global int int|.screen 1 \"s\"|.screenfunc 2|");
    for (int i = 1; i <= 5; ++i)
        text += QStringLiteral(".line %1 \"\" arg1=\"%2\"|pushimm int %2|pushr global 1|move 1|")
                    .arg(i + 2)
                    .arg(i);
    return SourcePlanFixture::assemble(text);
}

// The text less the lines of the LINEs with the labels.
std::string withoutLines(const std::string& source, const QStringList& labels)
{
    std::string text = source;
    for (const QString& label : labels) {
        const std::string header = "LINE(\"" + label.toStdString() + "\", \"\")";
        const std::string body = "g_01 = " + label.toStdString() + ";";
        text = replaceLine(text, header, "");
        // The first "{" is the SCREEN's own, so the second belongs to the first LINE still
        // present. The first "}" closes that same LINE, since the SCREEN closes last. This holds
        // only if the labels are given from the front in source order, as in "1", "2", "3";
        // another order would take the braces of a different LINE.
        text = replaceLine(text, "{", "", 2);
        text = replaceLine(text, body, "");
        text = replaceLine(text, "}", "", 1);
    }
    return text;
}

} // namespace

// Qt Test calls initTestCase first and then the other private slots as tests. A slot ending in
// _data is not a test but fills the table for the slot of the same name, so the two names of a
// pair have to change together.
class TestSourcePatchPlanner : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void splitRefusalsComeAtTheirLines_data();
    void splitRefusalsComeAtTheirLines();
    void unchangedTextPlansNothing();
    void blocksMatchByKindAndName_data();
    void blocksMatchByKindAndName();
    void blocksOfOneNamePairInOrder();
    void childLabelsAndNumbers();
    void escapedLabelsAreNotRewritten();
    void manyDeletionsWarn();
    void editedLinesPairBySimilarity();
    void undecompilableOriginalIsInternal();
    void veryLongPastedLineIsRefused();
};

void TestSourcePatchPlanner::initTestCase()
{
    // A failure in initTestCase makes Qt Test skip the remaining tests, so a broken assembly shows
    // up once with its own message instead of as many confusing mismatches.
    QVERIFY2(blocks().fault.isEmpty(), qPrintable(blocks().fault));
    QVERIFY(lineOf(blocks().source, "LINE(\"a\", \"x\\ty\")") > 0);
}

void TestSourcePatchPlanner::splitRefusalsComeAtTheirLines_data()
{
    QTest::addColumn<QByteArray>("edited");
    QTest::addColumn<QStringList>("errors");

    const QString expected
        = QStringLiteral("expected a function, SCREEN, MENU, STATEMACHINE or global declaration");
    QTest::newRow("empty") << QByteArray() << QStringList{ "0: no source found in the text" };
    // Blank lines, an indented comment and a CRLF line end still leave a text without source.
    QTest::newRow("comments only")
        << QByteArray("// one\n\n   // two\r\n") << QStringList{ "0: no source found in the text" };
    // A header or global declaration followed by a comment is not recognised as such, so it gets
    // the general refusal for a line at depth 0.
    QTest::newRow("header with a comment")
        << QByteArray("f() // main\n{\n}\n") << QStringList{ "1: " + expected };
    QTest::newRow("global with a comment")
        << QByteArray("int speed; // rpm\n") << QStringList{ "1: " + expected };
    QTest::newRow("code before the brace")
        << QByteArray("\nf()\nx = 1;\n{\n}\n")
        << QStringList{ "2: expected '{' after this line (on its own line or at its end)" };
    QTest::newRow("code behind the closing brace")
        << QByteArray("f()\n{\n} x();\n")
        << QStringList{ "3: put the closing '}' of a block on its own line" };
    // The opening brace may end the header line. As the end of the text says little about which
    // block is open, the error names the line of the header.
    QTest::newRow("open block") << QByteArray("f() {\n  x();\n")
                                << QStringList{ "1: missing '}' for this block" };
    // The line after a block is at depth 0 again, so a stray brace starts no block.
    QTest::newRow("stray brace") << QByteArray("f()\n{\n}\n}\n") << QStringList{ "4: " + expected };
    // Inside a SCREEN the split goes on past a broken child and lists every one.
    QTest::newRow("broken children")
        << QByteArray("SCREEN s()\n{\n    LINE(\"a\", \"b\")\n    x();\n    {\n    }\n"
                      "    LINE(\"c\", \"d\")\n    {\n    } y();\n}\n")
        << QStringList{ "3: expected '{' after this line (on its own line or at its end)",
                        "9: put the closing '}' of a block on its own line" };
}

void TestSourcePatchPlanner::splitRefusalsComeAtTheirLines()
{
    QFETCH(QByteArray, edited);
    QFETCH(QStringList, errors);
    const PlannedEdit planned = planEdit(blocks(), edited.toStdString());
    QCOMPARE(planned.errors(), errors);
    // A refused text must leave nothing that could be applied: no change entries, and a model
    // without blocks.
    QCOMPARE(planned.changes(), QStringList());
    QCOMPARE(planned.plan.model.blocks.size(), std::size_t(0));
}

void TestSourcePatchPlanner::unchangedTextPlansNothing()
{
    const PlannedEdit planned = planEdit(blocks(), blocks().source);
    QCOMPARE(planned.errors(), QStringList());
    QCOMPARE(planned.changes(), QStringList());
    QCOMPARE(planned.notes(), QStringList());
    QVERIFY(planned.statements.empty() && planned.labels.empty() && planned.newChildren.empty()
            && planned.deletedChildren.empty());
    QVERIFY(planned.plan.model == blocks().model);
    QCOMPARE(planned.plan.revision, std::uint64_t(0));
}

void TestSourcePatchPlanner::blocksMatchByKindAndName_data()
{
    QTest::addColumn<QByteArray>("edited");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<int>("statementEdits");

    const std::string& s = blocks().source;
    // A top-level block missing from the text is not a deletion. It stays in the program and is
    // only counted in this note.
    const QString oneLeft
        = QStringLiteral("1 blocks / declarations are not in the text and stay unchanged");
    // The arguments follow the column order, so the three lists are errors, changes and notes; a
    // bare {} is an empty list. The last number counts statement edits.
    const auto row = [](const char* name, const std::string& edited, const QStringList& errors,
                        const QStringList& changes, const QStringList& notes, int edits) {
        QTest::newRow(name) << QByteArray::fromStdString(edited) << errors << changes << notes
                            << edits;
    };

    row("function left out", substituted(s, "g()\n{\n    g_02 = 3;\n    return;\n}\n", ""), {}, {},
        { oneLeft }, 0);
    // main moves from the front to the end of the text. Since blocks are matched by kind and name,
    // their order at the top level makes no change.
    row("blocks moved",
        substituted(s, "main()\n{\n    return;\n}\n", "") + "\nmain()\n{\n    return;\n}\n", {}, {},
        {}, 0);
    // The new name matches no old block, so g2 is planned as a new block while g counts as left
    // out. A rename therefore gives one change and one note.
    std::string edited = replaceLine(s, "g()", "g2()");
    row("function renamed", edited, {},
        { QStringLiteral("%1 new block").arg(lineOf(edited, "g2()")) }, { oneLeft }, 0);
    // The fixture's four globals are g_00 to g_03. A declaration of g_1A has the form of a
    // generated name but matches none of them, so it is refused instead of becoming a new global.
    edited = replaceLine(s, "int g_03;", "int g_03;\nint g_1A;");
    row("generated global name", edited,
        { QStringLiteral("%1: 'g_1A' does not exist; give a new global a name of its own")
              .arg(lineOf(edited, "int g_1A;")) },
        {}, {}, 0);
    edited = replaceLine(s, "int g_03;", "int g_03;\nglobal long speed;");
    row("new global", edited, {},
        { QStringLiteral("%1 new global").arg(lineOf(edited, "global long speed;")) }, {}, 0);
    edited = replaceLine(s, "int g_02;", "long g_02;");
    row("global type changed", edited,
        { QStringLiteral("%1: the type of an existing global cannot change")
              .arg(lineOf(edited, "long g_02;")) },
        {}, {}, 0);
    // The name still matches the old f, so the parameter is seen as a changed header and refused;
    // it does not make a new function.
    edited = replaceLine(s, "f()", "f(p_00)");
    row("function header changed", edited,
        { QStringLiteral("%1: a function header (name, parameters) cannot change: 'f(p_00)'")
              .arg(lineOf(edited, "f(p_00)")) },
        {}, {}, 0);
    // The ITEM's changed statement is not planned either.
    edited = replaceLine(s, "ITEM(1, \"F1\")", "    g_03 = 4;\n    ITEM(1, \"F1\")");
    edited = replaceLine(edited, "g_03 = 5;", "        g_03 = 6;");
    row("MENU code outside INIT and ITEM", edited,
        { QStringLiteral("%1: MENU code belongs in INIT { } or ITEM(...) { }")
              .arg(lineOf(edited, "g_03 = 4;")) },
        {}, {}, 0);
    // Unlike the missing function above, a missing STATE does not even add a note.
    row("STATE left out", substituted(s, "    STATE \"idle\"\n    {\n        return;\n    }\n", ""),
        {}, {}, {}, 0);
    // Only the new name "busy" is reported; the old "idle", now absent, stays without a message of
    // its own.
    edited = replaceLine(s, "STATE \"idle\"", "    STATE \"busy\"");
    row("new STATE", edited,
        { QStringLiteral("%1: new STATEs cannot be added yet")
              .arg(lineOf(edited, "STATE \"busy\"")) },
        {}, {}, 0);
    edited = s + "\nSTATEMACHINE sm2()\n{\n}\n";
    row("new STATEMACHINE", edited,
        { QStringLiteral("%1: new STATEMACHINEs cannot be added yet")
              .arg(lineOf(edited, "STATEMACHINE sm2()")) },
        {}, {}, 0);
    // Code in a MENU's INIT is compared statement by statement like a function body, so one
    // changed line gives one statement edit.
    edited = replaceLine(s, "g_03 = 1;", "        g_03 = 2;");
    row("INIT code", edited, {}, { QStringLiteral("%1 replace").arg(lineOf(edited, "g_03 = 2;")) },
        {}, 1);
}

void TestSourcePatchPlanner::blocksMatchByKindAndName()
{
    QFETCH(QByteArray, edited);
    QFETCH(QStringList, errors);
    QFETCH(QStringList, changes);
    QFETCH(QStringList, notes);
    QFETCH(int, statementEdits);
    const PlannedEdit planned = planEdit(blocks(), edited.toStdString());
    QCOMPARE(planned.errors(), errors);
    QCOMPARE(planned.changes(), changes);
    QCOMPARE(planned.notes(), notes);
    QCOMPARE(int(planned.statements.size()), statementEdits);
    // A plan with an error carries no model; one without carries the session's, patched.
    QCOMPARE(planned.plan.model == blocks().model, errors.isEmpty() && changes.isEmpty());
    // An expected note does not count here: a text that merely leaves a function out still gets a
    // full model, and that model equals the session's.
    QCOMPARE(planned.plan.model.blocks.empty(), !errors.isEmpty());
}

void TestSourcePatchPlanner::blocksOfOneNamePairInOrder()
{
    // Two FUNCTIONs named f: blocks 2 and 3 (ids 1 and 2).
    const SourcePlanFixture twice = SourcePlanFixture::assemble(
        QStringLiteral(".global int int|.function 1 \"f\"|pushimm int 1|pushr global 1|move 1|ret|"
                       ".function 2 \"f\"|pushimm int 2|pushr global 1|move 1|ret"));
    QVERIFY2(twice.fault.isEmpty(), qPrintable(twice.fault));
    PlannedEdit planned = planEdit(twice, twice.source);
    QCOMPARE(planned.errors(), QStringList());
    QCOMPARE(planned.statementEdits(), QStringList());

    // Only the second f contains g_01 = 2;, so the edit shows which of the two old blocks the
    // second f in the text was paired with.
    const std::string edited = replaceLine(twice.source, "g_01 = 2;", "    g_01 = 3;");
    planned = planEdit(twice, edited);
    QCOMPARE(planned.statements.size(), std::size_t(1));
    // The block index is looked up through the line map of the unedited source, with the second
    // f() header as the key.
    const std::uint64_t second = blockAtLine(twice, lineOf(twice.source, "f()", 2));
    // Besides showing two different blocks, this rules out that both lookups missed, because they
    // would then return the same all-ones value.
    QVERIFY(second != blockAtLine(twice, lineOf(twice.source, "f()")));
    QCOMPARE(planned.statements.front().block, second);
    QCOMPARE(QString::fromStdString(planned.statements.front().text).trimmed(), "g_01 = 3;");
}

void TestSourcePatchPlanner::childLabelsAndNumbers()
{
    const std::string& s = blocks().source;
    // A new label on an unchanged body: the label alone.
    std::string edited = replaceLine(s, "LINE(\"b\", \"c\")", "    LINE(\"b2\", \"c\")");
    // The statement g_02 = 2; is untouched, so the LINE is recognised by its body although its
    // first label is new.
    PlannedEdit planned = planEdit(blocks(), edited);
    // lineOf counts from 1 and the planned structs from 0, hence the - 1 here and the + 1 in the
    // expected change strings.
    const int header = lineOf(edited, "LINE(\"b2\", \"c\")") - 1;
    QCOMPARE(planned.errors(), QStringList());
    QCOMPARE(planned.labels, (std::vector<LabelEdit>{ { kLineB, "b2", "c", header } }));
    QCOMPARE(planned.changes(), QStringList{ QStringLiteral("%1 LINE label").arg(header + 1) });
    QCOMPARE(planned.plan.changes.front().before, std::string("LINE(\"b\", \"c\")"));
    QVERIFY(planned.statements.empty());

    // A new ITEM number: the old ITEM goes, a new one comes with its body.
    edited = replaceLine(s, "ITEM(1, \"F1\")", "    ITEM(3, \"F3\")");
    // A changed ITEM number is not a label edit, even though the body is the same: the result is a
    // deletion plus an addition.
    planned = planEdit(blocks(), edited);
    const int item = lineOf(edited, "ITEM(3, \"F3\")") - 1;
    const int menu = lineOf(edited, "MENU m()") - 1;
    QCOMPARE(planned.errors(), QStringList());
    // The old ITEM has no line in the edited text, so its deletion is placed at the header of the
    // MENU that held it.
    QCOMPARE(planned.deletedChildren, (std::vector<DeletedChildBlock>{ { kMenu, kItem, menu } }));
    // The last two numbers are the line of the header and the first line of the body. With the
    // header at item and "{" at item + 1, the body starts at item + 2.
    QCOMPARE(planned.newChildren,
             (std::vector<NewChildBlock>{ { kMenu, NewChildBlock::kAfterLastChild, "F3", "", 3,
                                            "        g_03 = 5;", item, item + 2 } }));
    QCOMPARE(planned.changes(),
             (QStringList{ QStringLiteral("%1 new ITEM in m").arg(item + 1),
                           QStringLiteral("%1 delete ITEM in m").arg(menu + 1) }));
    // An ITEM with a single statement adds 5 to the deletion count, not 1.
    QCOMPARE(planned.deletions, 5);

    // A new LINE between the two: its index among the edited SCREEN's children.
    edited = replaceLine(
        s, "LINE(\"b\", \"c\")",
        "    LINE(\"n\", \"\")\n    {\n        g_02 = 7;\n    }\n    LINE(\"b\", \"c\")");
    planned = planEdit(blocks(), edited);
    const int added = lineOf(edited, "LINE(\"n\", \"\")") - 1;
    // The position counts from 0: LINE "a" is 0, the new LINE is 1 and LINE "b" follows it.
    QCOMPARE(planned.newChildren,
             (std::vector<NewChildBlock>{
                 { kScreen, 1, "n", "", 0, "        g_02 = 7;", added, added + 2 } }));
    QCOMPARE(planned.changes(), QStringList{ QStringLiteral("%1 new LINE in s").arg(added + 1) });
}

void TestSourcePatchPlanner::escapedLabelsAreNotRewritten()
{
    // LINE "a" stores x\ty with a backslash; read back it would become a tab.
    const std::string edited
        = replaceLine(blocks().source, "LINE(\"a\", \"x\\ty\")", "    LINE(\"b1\", \"x\\ty\")");
    // Only the first label differs, yet a label edit carries both texts, so accepting it would
    // mean writing the escaped second label as well.
    const PlannedEdit planned = planEdit(blocks(), edited);
    QCOMPARE(planned.errors(),
             QStringList{ QStringLiteral("%1: labels with \\ or \" cannot be changed in free edit "
                                         "(use the IPO editor's line editing)")
                              .arg(lineOf(edited, "LINE(\"b1\", \"x\\ty\")")) });
    QVERIFY(planned.labels.empty());
    // Unchanged, such a header needs nothing.
    QCOMPARE(planEdit(blocks(), blocks().source).errors(), QStringList());
}

void TestSourcePatchPlanner::manyDeletionsWarn()
{
    const SourcePlanFixture screen = fiveLines();
    QVERIFY2(screen.fault.isEmpty(), qPrintable(screen.fault));
    // Four LINEs of one statement count 4 * 5 = 20, which is still below the warning. The fifth
    // one below brings 25 and with it the flag and the note. The warning is a note and not an
    // error, so the deletions stay planned.
    PlannedEdit planned = planEdit(screen, withoutLines(screen.source, { "1", "2", "3", "4" }));
    QCOMPARE(planned.errors(), QStringList());
    QCOMPARE(planned.deletedChildren.size(), std::size_t(4));
    QCOMPARE(planned.deletions, 20);
    QVERIFY(!planned.plan.manyDeletions);
    QCOMPARE(planned.notes(), QStringList());

    planned = planEdit(screen, withoutLines(screen.source, { "1", "2", "3", "4", "5" }));
    QCOMPARE(planned.deletions, 25);
    QVERIFY(planned.plan.manyDeletions);
    QCOMPARE(planned.notes(),
             QStringList{ "Many deletions (25 statements, LINEs or ITEMs counted). Check that the "
                          "text is complete." });
}

void TestSourcePatchPlanner::editedLinesPairBySimilarity()
{
    // Two LINEs of two statements each, both with new labels and one statement changed.
    const SourcePlanFixture screen = SourcePlanFixture::assemble(
        QStringLiteral(".global int int int|.const int 7|.screen 1 \"s\"|.screenfunc 2|"
                       ".line 3 \"\" arg1=\"A\"|pushimm int 1|pushr global 1|move 1|pushimm int "
                       "1|pushr global 2|move 1|"
                       ".line 4 \"\" arg1=\"B\"|pushimm int 2|pushr global 1|move 1|pushimm int "
                       "2|pushr global 2|move 1"));
    QVERIFY2(screen.fault.isEmpty(), qPrintable(screen.fault));
    // With both labels changed, neither LINE can be found by its header, which leaves the
    // statements to decide the pairing.
    std::string edited = replaceLine(screen.source, "LINE(\"A\", \"\")", "    LINE(\"A2\", \"\")");
    edited = replaceLine(edited, "LINE(\"B\", \"\")", "    LINE(\"B2\", \"\")");
    // Half of the distinct code lines agree: each pairs with its old self.
    std::string half = replaceLine(edited, "g_02 = 1;", "        g_02 = 8;");
    // A2 now holds g_01 = 1; and g_02 = 8;, so one of the old two statements survives; B2 likewise
    // keeps g_01 = 2;.
    half = replaceLine(half, "g_02 = 2;", "        g_02 = 9;");
    PlannedEdit planned = planEdit(screen, half);
    QCOMPARE(planned.errors(), QStringList());
    QCOMPARE(planned.labels.size(), std::size_t(2));
    // Each pair gives one label edit and one statement edit, with no child deleted or created.
    QCOMPARE(planned.statements.size(), std::size_t(2));
    QVERIFY(planned.newChildren.empty() && planned.deletedChildren.empty());

    // Fewer agree: the old LINEs go and new ones come.
    std::string none = replaceLine(half, "g_01 = 1;", "        g_01 = 6;");
    // A2 now holds g_01 = 6; and g_02 = 8;, B2 g_01 = 7; and g_02 = 9;, so no statement is shared
    // with the old LINEs.
    none = replaceLine(none, "g_01 = 2;", "        g_01 = 7;");
    planned = planEdit(screen, none);
    QVERIFY(planned.labels.empty());
    QCOMPARE(planned.deletedChildren.size(), std::size_t(2));
    QCOMPARE(planned.newChildren.size(), std::size_t(2));
}

void TestSourcePatchPlanner::undecompilableOriginalIsInternal()
{
    const SourcePlanFixture odd = SourcePlanFixture::assemble(
        QStringLiteral(".global int int int int|.global raw 0b|.function 0 \"main\"|ret"));
    const int line = lineOf(odd.source, "unknown g_04;");
    QVERIFY2(line > 0, odd.source.c_str());
    const PlannedEdit planned = planEdit(odd, odd.source);
    QCOMPARE(planned.errors(),
             QStringList{ QStringLiteral("0: internal: the decompiled source does not parse "
                                         "(original line %1: expected a function, SCREEN, MENU, "
                                         "STATEMACHINE or global declaration)")
                              .arg(line) });
    QCOMPARE(planned.changes(), QStringList());
}

void TestSourcePatchPlanner::veryLongPastedLineIsRefused()
{
    // One pasted line of a megabyte that the function pattern has to take apart.
    const std::string line = "f(" + std::string(1 << 20, 'a') + ")";
    // The pattern faces a name of 1 << 20 = 1048576 letters. The expected refusal is the ordinary
    // one for a header without a body, so the long line still has to be recognised as a function
    // header.
    const PlannedEdit planned = planEdit(blocks(), line + "\n");
    QCOMPARE(planned.errors(),
             QStringList{ "1: expected '{' after this line (on its own line or at its end)" });
}

// The main function made here needs no GUI application. The moc file is included below because the
// Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSourcePatchPlanner)
#include "tst_sourcepatchplanner.moc"
