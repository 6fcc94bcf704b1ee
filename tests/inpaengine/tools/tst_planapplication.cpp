/*
 * Edits the text of a reconstructed script, lets planEdit turn the difference into a patched
 * model, and checks that model. One assembled file, shared through file(), is the starting point;
 * replaceLine and withoutChild make edited copies and leave the shared source as it is. Accepted
 * edits are judged by reconstructing the model and comparing it with the edited text, by running
 * functions and reading their globals, or by both. Refused edits are judged by the line and text
 * of their errors. Texts are compared in the reduced form that trimmedCode gives, so layout does
 * not count.
 */
#include "inpaengine/src/ipo/ipo_file_model.h"
#include "inpaengine/src/tools/ipo_dumper.h"
#include "inpaengine/src/tools/source_blocks.h"
#include "inpaengine/src/tools/source_patch_planner.h"
#include "support/ipofixtures.h"
#include "support/snippetcompile.h"
#include "support/sourceplanfixture.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTest>

#include <string>

using testsupport::lineOf;
using testsupport::planEdit;
using testsupport::PlannedEdit;
using testsupport::replaceLine;
using testsupport::SourcePlanFixture;

namespace {

// Globals g_01 bool, g_02 to g_07 int. Blocks: 0 GLOBALS, 1 CONSTANTS, 2 main, 3 run:
// if (g_01) { g_02 = 1; } g_03 = 2;, 4 calc: g_04 = 3;, 5 SCREEN s, 6 its SCREENFUNC:
// g_05 = 1;, 7 LINE "a": g_06 = 1;, 8 MENU m, 9 ITEM 1: g_03 = 5;, 10 ITEM 2: g_03 = 6;,
// 11 SCREEN t, 12 its SCREENFUNC, 13 LINE "c", 14 LINE "d".
const QString kFile = QStringLiteral(
    ".global int bool int int int int int int|.const int 7|"
    ".function 0 \"main\"|ret|"
    ".function 1 \"run\"|load global 1|move 1|jmpnz after|pushimm int 1|pushr global 2|move 1|"
    "after:|pushimm int 2|pushr global 3|move 1|ret|"
    ".function 2 \"calc\"|pushimm int 3|pushr global 4|move 1|ret|"
    ".screen 1 \"s\"|.screenfunc 2|pushimm int 1|pushr global 5|move 1|"
    ".line 3 \"\" arg1=\"a\"|pushimm int 1|pushr global 6|move 1|"
    ".menu 10 \"m\"|.menuitem 11 \"\" key=1 arg1=\"F1\"|pushimm int 5|pushr global 3|move 1|"
    ".menuitem 12 \"\" key=2 arg1=\"F2\"|pushimm int 6|pushr global 3|move 1|"
    ".screen 4 \"t\"|.screenfunc 5|pushimm int 2|pushr global 5|move 1|"
    ".line 6 \"\" arg1=\"c\"|pushimm int 3|pushr global 6|move 1|"
    ".line 7 \"\" arg1=\"d\"|pushimm int 4|pushr global 6|move 1|");

// The static local assembles kFile on the first call, which initTestCase makes, and later calls
// return the same const fixture. Tests take copies of its source and edit those.
const SourcePlanFixture& file()
{
    static const SourcePlanFixture f = SourcePlanFixture::assemble(kFile);
    return f;
}

// Reduces a text to its trimmed code lines: blank lines, comment lines and bare jump labels are
// dropped. Two texts match when the same lines stand in the same order, whatever their
// indentation.
QStringList trimmedCode(const std::string& text)
{
    QStringList out;
    for (const std::string& line : splitSourceLines(text)) {
        const QString t = QString::fromStdString(trimSourceLine(line));
        // Jump labels are numbered by instruction index, which edits move.
        static const QRegularExpression label(QStringLiteral("^L_[0-9A-F]{4}:$"));
        if (!t.isEmpty() && !t.startsWith(QLatin1String("//")) && !label.match(t).hasMatch())
            out << t;
    }
    return out;
}

// Serialises the model first and reads the source back from the bytes, so a comparison covers the
// file form and not just the structures in memory.
QStringList reconstructed(const IpoFileModel& model)
{
    return trimmedCode(testsupport::reconstructIpo(model.toBytes()).text);
}

// The text less the child block with the header and the blank line in front of it.
std::string withoutChild(const std::string& text, const std::string& header)
{
    std::vector<std::string> lines = splitSourceLines(text);
    // lineOf counts from 1, so this is the zero-based index of the header in lines.
    const int at = lineOf(text, header) - 1;
    // The erase below starts one line above the header, so the header needs a line in front of it.
    if (at < 1)
        return text;
    auto close = static_cast<std::size_t>(at);
    // Stops at the first line that holds nothing but a closing brace. The child's body must
    // therefore have no nested braces, as is the case for the LINE and ITEM blocks removed here.
    while (close < lines.size() && trimSourceLine(lines[close]) != "}")
        ++close;
    // The range is half-open: with the header at index 10 and its brace at 13, indices 9 to 13 go,
    // which includes the blank line.
    lines.erase(lines.begin() + at - 1, lines.begin() + static_cast<std::ptrdiff_t>(close) + 1);
    std::string out;
    for (const std::string& line : lines)
        out += line + '\n';
    return out;
}

} // namespace

// Qt Test calls the private slots in the order declared, initTestCase first, and feeds the rows of
// a _data slot to the slot of the same name without the suffix.
class TestPlanApplication : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void failuresComeAtTheEditedLine_data();
    void failuresComeAtTheEditedLine();
    void localsOfALineMoveLaterEditsOfItsFrame();
    void insertsAtOneIndexKeepTheirOrder();
    void deletesLinesOfTwoScreens();
    void newGlobalGetsItsKeyword();
    void validatorErrorsRefuseThePlan();
    void wholeFreeEditRunsAsWritten();
};

void TestPlanApplication::initTestCase()
{
    // A failure in initTestCase makes Qt Test skip the other slots, so a fixture that did not
    // assemble is reported once, here.
    QCOMPARE(file().fault, QString());
}

void TestPlanApplication::failuresComeAtTheEditedLine_data()
{
    // Two numberings meet in each row: badLine is looked up in the edited file to get the line
    // there, while snippetLine counts from the start of the piece of text that was compiled.
    QTest::addColumn<QByteArray>("edited");
    QTest::addColumn<QString>("badLine");
    QTest::addColumn<int>("snippetLine");

    const std::string& s = file().source;
    QTest::newRow("replaced statement")
        << QByteArray::fromStdString(replaceLine(s, "g_03 = 2;", "    g_03 = ;")) << "g_03 = ;"
        << 1;
    QTest::newRow("second line of an insert") << QByteArray::fromStdString(
        replaceLine(s, "g_04 = 3;", "    g_04 = 3;\n    g_07 = 1;\n    g_07 = ;"))
                                              << "g_07 = ;" << 2;
    QTest::newRow("condition") << QByteArray::fromStdString(
        replaceLine(s, "if (g_01)", "    if (g_01 +)"))
                               << "if (g_01 +)" << 1;
    // The global before it is one line of the compiled text.
    QTest::newRow("third line of a new function") << QByteArray::fromStdString(
        replaceLine(s, "int g_07;", "int g_07;\nlong speed;") + "\nnewf()\n{\n    g_07 = ;\n}\n")
                                                  << "g_07 = ;" << 4;
    QTest::newRow("second body line of a new LINE") << QByteArray::fromStdString(replaceLine(
        s, "LINE(\"a\", \"\")",
        "    LINE(\"b\", \"\")\n    {\n        g_07 = 1;\n        g_07 = ;\n    }\n\n"
        "    LINE(\"a\", \"\")")) << "g_07 = ;" << 2;
}

void TestPlanApplication::failuresComeAtTheEditedLine()
{
    QFETCH(QByteArray, edited);
    QFETCH(QString, badLine);
    QFETCH(int, snippetLine);
    const PlannedEdit planned = planEdit(file(), edited.toStdString());
    // The first failure ends the application: no validation message follows it.
    QCOMPARE(planned.plan.errors.size(), std::size_t(1));
    // The error's line field refers to the edited file, while its text keeps the position inside
    // the snippet. Both must be right for a user to find the spot.
    QCOMPARE(planned.plan.errors.front().line, lineOf(edited.toStdString(), badLine.toStdString()));
    QVERIFY2(QString::fromStdString(planned.plan.errors.front().text)
                 .startsWith(QStringLiteral("line %1:").arg(snippetLine)),
             planned.plan.errors.front().text.c_str());
}

void TestPlanApplication::localsOfALineMoveLaterEditsOfItsFrame()
{
    // The LINE's local goes into the frame of SCREEN s; the SCREEN's own edit comes later in
    // the order of application and must still land on its statement.
    std::string edited
        = replaceLine(file().source, "g_06 = 1;", "        int x = 4;\n        g_06 = x;");
    // Newly compiled int literals are reconstructed as four hex digits, so edits that are compared
    // as text are written that way from the start.
    edited = replaceLine(edited, "g_05 = 1;", "    g_05 = 0x0007;");
    const PlannedEdit planned = planEdit(file(), edited);
    QCOMPARE(planned.errors(), QStringList());
    QStringList expected = trimmedCode(edited);
    // The name x is not kept in the model. The first local slot of the frame reads back as l_00,
    // and the declaration with its initial value reads back as a plain assignment.
    expected.replace(expected.indexOf("int x = 4;"), QStringLiteral("l_00 = 0x0004;"));
    expected.replace(expected.indexOf("g_06 = x;"), QStringLiteral("g_06 = l_00;"));
    QCOMPARE(reconstructed(planned.plan.model), expected);
}

void TestPlanApplication::insertsAtOneIndexKeepTheirOrder()
{
    // Behind the if body and in front of the statement after it: both at one index.
    std::string edited
        = replaceLine(file().source, "g_02 = 1;", "        g_02 = 1;\n        g_07 = 0x0001;");
    // In run the if body ends at index 5 and its exit jump goes to 6. Both inserts therefore have
    // index 6, and the jump has to land between them.
    edited = replaceLine(edited, "g_03 = 2;", "    g_04 = 0x0009;\n    g_03 = 2;");
    const PlannedEdit planned = planEdit(file(), edited);
    QCOMPARE(planned.errors(), QStringList());
    QCOMPARE(planned.statements.size(), std::size_t(2));
    QCOMPARE(planned.statements[0].first, planned.statements[1].first);
    const IpoFileModel& model = planned.plan.model;
    QCOMPARE(reconstructed(model), trimmedCode(edited));
    // The list starts at g_01, so mid(1, 6) below is g_02 to g_07. With a false condition g_04
    // must still become 9, while g_07 stays 0.
    const auto run = [&model](bool condition) {
        return testsupport::globalsAfterRunWithG01(model, 1, condition);
    };
    // The statement added to the if body runs only with it.
    QCOMPARE(run(false).mid(1, 6),
             (QStringList{ "int 0", "int 2", "int 9", "int 0", "int 0", "int 0" }));
    QCOMPARE(run(true).mid(1, 6),
             (QStringList{ "int 1", "int 2", "int 9", "int 0", "int 0", "int 1" }));
}

void TestPlanApplication::deletesLinesOfTwoScreens()
{
    // LINE "a" is block 7 and LINE "d" is block 14. Once the first is gone the second sits at 13,
    // so the deletions must not rely on stale indices.
    const std::string edited
        = withoutChild(withoutChild(file().source, "LINE(\"a\", \"\")"), "LINE(\"d\", \"\")");
    const PlannedEdit planned = planEdit(file(), edited);
    QCOMPARE(planned.errors(), QStringList());
    QCOMPARE(planned.deletedChildren.size(), std::size_t(2));
    QStringList lines;
    // Collects SCREEN names and LINE labels in block order, which shows that each remaining LINE
    // still follows its own SCREEN.
    for (const IpoFileBlock& block : planned.plan.model.blocks) {
        if (block.type == Inpa::BlockType::Screen || block.type == Inpa::BlockType::Line)
            lines << QString::fromStdString(block.type == Inpa::BlockType::Screen ? block.name
                                                                                  : block.arg1);
    }
    QCOMPARE(lines, (QStringList{ "s", "t", "c" }));
    QCOMPARE(reconstructed(planned.plan.model), trimmedCode(edited));
}

void TestPlanApplication::newGlobalGetsItsKeyword()
{
    // Written without the keyword, indented, and with it.
    std::string edited = replaceLine(file().source, "int g_07;",
                                     "int g_07;\nlong speed;\n    int count;\nglobal real rate;");
    edited += "setspeed()\n{\n    speed = 0x00000005;\n    count = 0x0005;\n    return;\n}\n";
    const PlannedEdit planned = planEdit(file(), edited);
    QCOMPARE(planned.errors(), QStringList());
    // The table holds just the globals the edit added: speed, count and rate.
    QCOMPARE(planned.plan.names.globals.size(), std::size_t(3));
    const IpoFileModel& model = planned.plan.model;
    const int setspeed = model.findBlockByName(Inpa::BlockType::Function, "setspeed");
    QVERIFY(setspeed >= 0);
    // This list starts at slot 0, unlike the one from globalsAfterRunWithG01, so g_07 is at 7 and
    // the new globals begin at 8. rate is never assigned and keeps its zero.
    QCOMPARE(testsupport::globalsAfterRun(model, model.blocks[std::size_t(setspeed)].id).mid(8),
             (QStringList{ "long 5", "int 5", "real 0.0000" }));
}

void TestPlanApplication::validatorErrorsRefuseThePlan()
{
    // The extra function calls id 9, which no block has. Assembly accepts that, and the edit made
    // below is correct in itself, so the refusal can come only from validating the finished model.
    const SourcePlanFixture broken = SourcePlanFixture::assemble(
        kFile + QStringLiteral(".function 3 \"bad\"|frame|call local 9|ret"));
    QCOMPARE(broken.fault, QString());
    const PlannedEdit planned
        = planEdit(broken, replaceLine(broken.source, "g_04 = 3;", "    g_04 = 4;"));
    // kFile fills blocks 0 to 14, which makes the added function block 15. Its frame is
    // instruction 0 and the call instruction 1.
    QCOMPARE(planned.errors(),
             QStringList{ "0: result is not valid: ERROR  block #15 FUNCTION 'bad' ip 1: Call to "
                          "missing function id 9" });
}

void TestPlanApplication::wholeFreeEditRunsAsWritten()
{
    std::string edited = replaceLine(file().source, "g_03 = 2;", "    g_03 = 0x0014;");
    edited = replaceLine(edited, "if (g_01)", "    if (g_02 == 0x0000)");
    edited = replaceLine(edited, "g_03 = 5;", "        g_03 = 0x0032;");
    // The replacement closes LINE "a" early and opens LINE "b"; the brace that used to end "a" now
    // ends "b".
    edited = replaceLine(edited, "g_06 = 1;",
                         "        g_06 = 1;\n    }\n\n    LINE(\"b\", \"\")\n    {\n"
                         "        g_07 = 0x0009;");
    edited = withoutChild(edited, "ITEM(2, \"F2\")");
    edited = replaceLine(edited, "SCREEN s()", "setsix()\n{\n    g_07 = 0x0006;\n}\n\nSCREEN s()");
    const PlannedEdit planned = planEdit(file(), edited);
    QCOMPARE(planned.errors(), QStringList());
    const IpoFileModel& model = planned.plan.model;
    // The new function stands where the file puts it, and its end shows as a return.
    QStringList expected = trimmedCode(edited);
    expected.insert(expected.indexOf("g_07 = 0x0006;") + 1, QStringLiteral("return;"));
    QCOMPARE(reconstructed(model), expected);

    // g_02 starts at 0, so the new condition holds and the if body sets it to 1. g_03 gets 0x0014,
    // which is 20.
    QCOMPARE(testsupport::globalsAfterRun(model, 1).mid(2, 2), (QStringList{ "int 1", "int 20" }));
    const int setsix = model.findBlockByName(Inpa::BlockType::Function, "setsix");
    QVERIFY(setsix >= 0);
    QCOMPARE(testsupport::globalsAfterRun(model, model.blocks[std::size_t(setsix)].id).at(7),
             QStringLiteral("int 6"));
}

// The GUI-less main creates a QCoreApplication, so no display is needed. The moc output has to be
// included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestPlanApplication)
#include "tst_planapplication.moc"
