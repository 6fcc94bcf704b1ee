/*
 * Checks how the instructions of an ipo function are turned into statements, expressions and call
 * names, and that such text compiles back to matching code. Most tests assemble a small function,
 * let reconstructIpo or an IpoDumper write it, and compare the result with expected lines; the
 * expression tests work on operand stacks without any program. The last two go the other way as
 * well: they edit the source text and look at the code or the stored value that comes out. The
 * test class holds no data, so each test builds its own input and none depends on another having
 * run.
 */
#include "inpaengine/src/ipo/ipo_loader.h"
#include "inpaengine/src/ipo/ipo_text_assembler.h"
#include "inpaengine/src/tools/ipo_dumper.h"
#include "inpaengine/src/tools/ipo_edit_session.h"
#include "support/ipofixtures.h"
#include "support/reconstructionfixtures.h"
#include "support/snippetcompile.h"
#include "support/sourceplanfixture.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QThread>

#include <memory>
#include <random>
#include <sstream>

using namespace Inpa;
using testsupport::annotatedLines;
using testsupport::assembledProgram;
using testsupport::functionFixture;
using testsupport::ReconstructedIpo;
using testsupport::reconstructIpo;
using testsupport::StatementFixture;
using testsupport::statementFixtures;

namespace {

// The annotated lines of f, from its header to its closing brace.
QStringList functionLines(const ReconstructedIpo& source)
{
    // Each mapped line ends in the instructions it stands for, such as "[3,5)", so a comparison of
    // these lines checks text and line map together.
    const QStringList lines = annotatedLines(source.text, source.map);
    const qsizetype header
        = lines.indexOf(QRegularExpression(QStringLiteral("^f\\(.*\\) \\[start \\d+\\]$")));
    // With no header for f the whole text is returned, so the comparison that follows fails and
    // shows what was written instead.
    if (header < 0)
        return lines;
    // The expression has to match a whole line, so the indented braces of inner blocks are passed
    // over and only the brace at the left edge ends f.
    const qsizetype close
        = lines.indexOf(QRegularExpression(QStringLiteral("\\} \\[end .*")), header);
    // A length of -1 makes mid() run to the end of the list, which keeps the tail visible when the
    // closing brace is not found.
    return lines.mid(header, close < 0 ? -1 : close - header + 1);
}

// An assembled file together with the instruction count of its one function. The count is needed
// twice by the caller: to prove that the block stays within 0xFFFF instructions, and to size the
// table that records which instructions got a line.
struct Nested
{
    std::vector<std::uint8_t> bytes;
    std::size_t instructions = 0;
};

// One function whose code nests the shape depth times; every level is as small as the shape
// allows, so the deepest nesting one block holds fits.
Nested nestedFixture(const QString& shape, int depth)
{
    // The levels are opened from the outside in, then closed from the inside out around a single
    // RET in the middle. A taken JMPNZ leaves the level, so the code that follows it is the body
    // and the condition reads as g_01, not as its negation.
    IpoAssembler assembler;
    IpoAssembler::Block& f
        = assembler.addBlock(BlockType::Function, { 1, "deep", 0, {}, {}, 0, {} });
    const auto name = [](const char* prefix, int i) { return prefix + std::to_string(i); };
    for (int i = 0; i < depth; ++i) {
        // The head label stands before the load, so the jump back at the end of the body evaluates
        // the condition again, as a while loop must.
        if (shape == "while")
            f.label(name("head", i));
        f.load(Scope::Global, 1).jmpNz(name("out", i));
    }
    f.ret();
    // Counting down closes the innermost level first. Counting up would place out0 before out1,
    // and the levels would overlap instead of nesting.
    for (int i = depth - 1; i >= 0; --i) {
        if (shape == "while") {
            // The jump back is the last instruction of the body and the out label follows it
            // directly, so leaving level i lands on the jump back of level i - 1.
            f.jmp(name("head", i)).label(name("out", i));
        } else if (shape == "if-else") {
            // The jump to join ends the first branch and skips the RET, which is the whole else
            // part. Without that RET, out and join would be the same place and there would be no
            // else to find.
            f.jmp(name("join", i)).label(name("out", i)).ret().label(name("join", i));
        } else {
            // The RET gives each out label an instruction of its own. Without it all the ifs would
            // end at one and the same address.
            f.label(name("out", i)).ret();
        }
    }
    // Loops and if-elses end on a label with nothing behind it, and the outermost one needs an
    // instruction to point to. The plain ifs already end in a RET.
    if (shape != "if")
        f.ret();
    return { assembler.toBytes(), f.instructionCount() };
}

// The parentheses rule measured on the texts alone: what every merge must give, however the
// merged texts were spelt.
std::string measuredMerge(const std::string& left, const std::string& right,
                          const std::string& name)
{
    const char* symbol = operatorSymbol(name);
    // An operation without a symbol is written as a call. Its operands need no parentheses, since
    // the comma keeps them apart: "a + b" and "c" give "xor(a + b, c)".
    if (!symbol)
        return name + '(' + left + ", " + right + ')';
    const int p = operatorPrecedence(symbol);
    // Operators group from the left, so an operand of equal precedence stays bare on the left but
    // gets parentheses on the right. "a - b" minus "c" gives "a - b - c", while "a" minus "b - c"
    // gives "a - (b - c)".
    std::string text = expressionPrecedence(left) < p ? '(' + left + ')' : left;
    text += ' ' + std::string(symbol) + ' ';
    text += expressionPrecedence(right) <= p ? '(' + right + ')' : right;
    return text;
}

// The counterpart of measuredMerge for one operand. Apart from neg and not it also serves
// two-operand operations that find a single value, which are written as a call: "sub(a + b)".
std::string measuredChange(const std::string& operand, const std::string& name)
{
    if (name != "neg" && name != "not")
        return name + '(' + operand + ')';
    const std::string sign = name == "neg" ? "-" : "!";
    // 100 is the precedence of a text with no operator outside parentheses and strings, so
    // anything lower is wrapped: "a == b" becomes "!(a == b)", but "f(x)" becomes "-f(x)".
    return expressionPrecedence(operand) < 100 ? sign + '(' + operand + ')' : sign + operand;
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills a table first,
// and the slot of the same name without the ending then runs once for each row. The two are tied
// by name only, and the columns by name and type, so a change on one side has to be made on the
// other.
class TestIpoStatements : public QObject
{
    Q_OBJECT
private slots:
    void rebuildsStatements_data();
    void rebuildsStatements();
    void backwardConditionIsNoIfElse();
    void placesParenthesesByPrecedence_data();
    void placesParenthesesByPrecedence();
    void measuresExpressionPrecedence_data();
    void measuresExpressionPrecedence();
    void chainedExpressionsReadAsTheirTexts();
    void namesCallTargets_data();
    void namesCallTargets();
    void deepNestingIsWrittenFlat_data();
    void deepNestingIsWrittenFlat();
    void plainIfRecompilesInAFreeEdit();
    void immediatesReadAsTheInterpreterPushesThem_data();
    void immediatesReadAsTheInterpreterPushesThem();
};

void TestIpoStatements::rebuildsStatements_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<int>("parameters");
    QTest::addColumn<QStringList>("lines");

    for (const StatementFixture& fixture : statementFixtures())
        QTest::newRow(fixture.name) << fixture.code << fixture.parameters << fixture.lines;
}

void TestIpoStatements::rebuildsStatements()
{
    QFETCH(QByteArray, code);
    QFETCH(int, parameters);
    QFETCH(QStringList, lines);

    const ReconstructedIpo source = reconstructIpo(
        IpoTextAssembler::toBytes(functionFixture(code, parameters).toStdString()));
    // The fault is looked at first, because it explains a failed reconstruction better than a
    // difference in the lines would.
    QVERIFY2(source.fault.isEmpty(), qPrintable(source.fault));
    QCOMPARE(functionLines(source).join(u'\n'), lines.join(u'\n'));
}

void TestIpoStatements::backwardConditionIsNoIfElse()
{
    // A JMPNZ back to just behind a forward JMP used to read as an if-else whose else part
    // lay before its if: the code there was written twice and the writer never came to an end.
    const ReconstructedIpo source = reconstructIpo(IpoTextAssembler::toBytes(R"(
        .function 1 "f"
            nop
            jmp 3
            ret
            load global 1
            jmpnz 2
            ret
    )"));
    QVERIFY2(source.fault.isEmpty(), qPrintable(source.fault));
    // The JMPNZ at 4 goes back to 2, so no body lies between it and its target and it has to stay
    // a goto. The NOP at 0 gets no line, which is why the first range starts at 1.
    QCOMPARE(functionLines(source).join(u'\n'),
             QStringList({ "f() [start 0]", "{", "    goto L_0003; [1,2)", "  L_0002:",
                           "    return; [2,3)", "  L_0003:", "    if (!(g_01)) goto L_0002; [3,5)",
                           "    return; [5,6)", "} [end 0 6]" })
                 .join(u'\n'));
}

void TestIpoStatements::placesParenthesesByPrecedence_data()
{
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    QTest::addColumn<int>("sub");
    QTest::addColumn<QString>("text");

    // An empty left text means that only one value is on the stack. The rows for not, neg and the
    // lone operand rely on this.
    const auto row
        = [](const char* name, const char* left, const char* right, int sub, const char* text) {
              QTest::newRow(name) << QString(left) << QString(right) << sub << QString(text);
          };
    row("a + b * c", "a", "b * c", AluOp::Add, "a + b * c");
    row("(a + b) * c", "a + b", "c", AluOp::Mul, "(a + b) * c");
    row("a - (b - c)", "a", "b - c", AluOp::Sub, "a - (b - c)");
    row("a - b - c", "a - b", "c", AluOp::Sub, "a - b - c");
    row("a || b && c", "a", "b && c", AluOp::Or, "a || b && c");
    row("(a | b) & c", "a | b", "c", AluOp::BAnd, "(a | b) & c");
    row("a == b < c", "a", "b < c", AluOp::Eq, "a == b < c");
    row("xor has no symbol", "a + b", "c", AluOp::Xor, "xor(a + b, c)");
    row("unknown operation", "a", "b", 0x72, "alu_72(a, b)");
    row("string with blanks is one operand", "\"a + b\"", "c", AluOp::Mul, "\"a + b\" * c");
    row("not over a comparison", "", "a == b", AluOp::Not, "!(a == b)");
    row("neg over a call", "", "f(x)", AluOp::Neg, "-f(x)");
    row("neg over a name", "", "g_01", AluOp::Neg, "-g_01");
    // A two-operand operation that finds only one value.
    row("lone operand", "", "a + b", AluOp::Sub, "sub(a + b)");
}

void TestIpoStatements::placesParenthesesByPrecedence()
{
    QFETCH(QString, left);
    QFETCH(QString, right);
    QFETCH(int, sub);
    QFETCH(QString, text);

    std::vector<std::string> stack;
    if (!left.isEmpty())
        stack.push_back(left.toStdString());
    stack.push_back(right.toStdString());
    // Works on the stack in place: the operands are replaced by the one text built from them, so a
    // single entry has to be left whether one or two values went in.
    IpoDumper::applyOperator(stack, static_cast<std::uint8_t>(sub));
    QCOMPARE(stack.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(stack.front()), text);
}

void TestIpoStatements::measuresExpressionPrecedence_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("precedence");

    QTest::newRow("name") << "g_01" << 100;
    QTest::newRow("sum") << "a + b * c" << 8;
    // The weakest operator outside parentheses and strings decides, here || with 1, because it is
    // the one that would be torn apart by a stronger neighbour.
    QTest::newRow("lowest wins") << "a * b || c" << 1;
    QTest::newRow("inside parentheses") << "f(a + b, c)" << 100;
    QTest::newRow("inside a string") << "\"a + b\"" << 100;
    QTest::newRow("escaped quote keeps the string open") << "\"q\\\" + \" + x" << 8;
    QTest::newRow("negation") << "-(a - b)" << 100;
    QTest::newRow("word that is no operator") << "a xor b" << 100;
    QTest::newRow("empty") << "" << 100;
}

void TestIpoStatements::measuresExpressionPrecedence()
{
    QFETCH(QString, text);
    QFETCH(int, precedence);
    QCOMPARE(expressionPrecedence(text.toStdString()), precedence);
}

void TestIpoStatements::chainedExpressionsReadAsTheirTexts()
{
    // Names come from the file as they stand: blanks, operator characters, parentheses and
    // quotes that pair up or not.
    const std::vector<std::string> operands = {
        "a",       "g_01",   "b c", "+",     "-",         "=",       "!",      "==",
        "- -",     "(",      ")",   "(x",    "y)",        "\"x y\"", "\"+ \"", "\"a\\\" + \"",
        "f(a, b)", "a + b",  "",    " ",     "x  y",      "+ +",     "a ==",   "== b",
        " - ",     "\"open", "-1",  "1e+20", "\"q\\\\\"", ") (",     "a (b",   "!=",
    };
    // The fixed seed and the plain remainders give the same sequence on each run, so a failing
    // round can be repeated.
    std::mt19937 random(95);
    for (int round = 0; round < 4000; ++round) {
        // Both stacks get the same steps. The first goes through SourceExpression, the second
        // holds bare strings whose precedence is measured anew from the text at each merge; the
        // two must never differ.
        std::vector<SourceExpression> built;
        std::vector<std::string> measured;
        const int steps = 1 + int(random() % 24);
        for (int step = 0; step < steps; ++step) {
            // About three steps in five push an operand. The rest apply an operation, often to a
            // stack with one value or none, so the short cases are covered too.
            if (random() % 5 < 3) {
                const std::string& text = operands[random() % operands.size()];
                built.push_back(SourceExpression::operand(text));
                measured.push_back(text);
                continue;
            }
            const auto sub = static_cast<std::uint8_t>(AluOp::kFirst + random() % 19);
            const std::string name = aluOperatorName(sub);
            SourceExpression::apply(built, sub);
            // The same choice applyOperator is tested for: neg, not and any operation short of a
            // second value change the top entry alone. On an empty stack nothing happens, and the
            // size check below demands the same of SourceExpression.
            if (measured.size() < 2 || sub == AluOp::Neg || sub == AluOp::Not) {
                if (!measured.empty())
                    measured.back() = measuredChange(measured.back(), name);
            } else {
                // The right operand was pushed last, so it is taken off the top and the result
                // replaces the left one beneath it.
                const std::string right = measured.back();
                measured.pop_back();
                measured.back() = measuredMerge(measured.back(), right, name);
            }
            // Has to come before the comparison of the top entries: QCOMPARE leaves the test on a
            // mismatch, so back() is not called on one stack while only the other has an entry.
            QCOMPARE(built.size(), measured.size());
            if (built.empty())
                continue;
            QCOMPARE(built.back().text(), measured.back());
            // Compared besides the text, since a wrong precedence would not show until a later
            // operation sets its parentheses by it.
            QVERIFY2(built.back().precedence() == expressionPrecedence(measured.back()),
                     measured.back().c_str());
        }
    }
}

void TestIpoStatements::namesCallTargets_data()
{
    QTest::addColumn<QByteArray>("instruction");
    QTest::addColumn<QString>("name");

    QTest::newRow("system") << QByteArray("call sys settitle") << "settitle";
    QTest::newRow("system gap") << QByteArray("call 0x81 0x19") << "sys_unknown";
    QTest::newRow("local") << QByteArray("call local 1") << "f";
    QTest::newRow("local missing") << QByteArray("call local 0x2a") << "func_2A";
    QTest::newRow("other sub names a function") << QByteArray("call 0x82 1") << "f";
    QTest::newRow("import with signature") << QByteArray("calle 0") << "func";
    QTest::newRow("import without library") << QByteArray("calle 1") << "plain";
    QTest::newRow("import of a real") << QByteArray("calle 2") << "dll_call";
    QTest::newRow("import out of range") << QByteArray("calle 9") << "dll_call";
    QTest::newRow("no call") << QByteArray("ret") << "unknown_call";
}

void TestIpoStatements::namesCallTargets()
{
    QFETCH(QByteArray, instruction);
    QFETCH(QString, name);

    const IpoProgram program = assembledProgram(functionFixture(instruction, 0));
    const IpoDumper dumper(program, {});
    QCOMPARE(QString::fromStdString(dumper.callName(program.functions.at(1).instructions.at(0))),
             name);
}

void TestIpoStatements::deepNestingIsWrittenFlat_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("depth");
    QTest::addColumn<QString>("structured");

    QTest::newRow("ifs") << "if" << 20000 << "if (g_01)";
    QTest::newRow("loops") << "while" << 16000 << "while (g_01)";
    QTest::newRow("if-elses") << "if-else" << 13000 << "if (g_01)";
}

void TestIpoStatements::deepNestingIsWrittenFlat()
{
    QFETCH(QString, shape);
    QFETCH(int, depth);
    QFETCH(QString, structured);

    // A crafted file nests as deep as one block holds. Decompiled on a thread with the 1 MB
    // stack of a Windows GUI thread, it used to run out of stack.
    const Nested fixture = nestedFixture(shape, depth);
    // Also keeps instruction numbers within four hex digits, the form the goto pattern below looks
    // for.
    QVERIFY(fixture.instructions <= 0xFFFF);
    ReconstructedIpo source;
    // The thread writes to source by reference, and the test reads it only after wait() has
    // returned. The stack size counts only if it is set before start().
    std::unique_ptr<QThread> thread(
        QThread::create([&] { source = reconstructIpo(fixture.bytes); }));
    thread->setStackSize(1024 * 1024);
    thread->start();
    QVERIFY(thread->wait(QDeadlineTimer(QDeadlineTimer::Forever)));
    QVERIFY2(source.fault.isEmpty(), qPrintable(source.fault));

    // Every instruction is written, by exactly one line.
    std::vector<int> cover(fixture.instructions, 0);
    for (const LineMapEntry& e : source.map) {
        if (e.kind == LineMapEntry::kStatement) {
            for (std::size_t i = e.first; i < e.end; ++i)
                ++cover[i];
        }
    }
    // Counting the ones catches both errors: a skipped instruction leaves 0 in the table, and one
    // written twice leaves 2.
    QCOMPARE(std::count(cover.begin(), cover.end(), 1), qsizetype(cover.size()));

    const QStringList lines = QString::fromStdString(source.text).split(u'\n');
    QSet<QString> labelLines;
    QStringList gotoTargets;
    int structuredLines = 0;
    const QRegularExpression gotoPattern(QStringLiteral("goto (L_[0-9A-F]{4});$"));
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        // Only structured levels begin with "if (g_01)". A level written flat reads "if (!(g_01))
        // goto ...", which does not match and is counted among the gotos.
        if (trimmed.startsWith(structured))
            ++structuredLines;
        if (trimmed.endsWith(u':'))
            labelLines.insert(trimmed.chopped(1));
        const QRegularExpressionMatch match = gotoPattern.match(trimmed);
        if (match.hasMatch())
            gotoTargets << match.captured(1);
    }
    // The nesting must be used right up to the cap and not beyond it, whatever the depth of the
    // function.
    QCOMPARE(structuredLines, IpoDumper::kMaxNesting);
    // Past the cap the lines used to keep the cap's indent of hundreds of blanks each.
    for (const QString& line : lines) {
        if (gotoPattern.match(line.trimmed()).hasMatch())
            QVERIFY2(line.size() - line.trimmed().size() <= 4, qPrintable(line.left(40)));
    }
    // Each level past the cap needs at least one goto. A lower bound is enough, since a loop also
    // needs a jump back and an if-else a jump over its else part.
    QVERIFY(gotoTargets.size() >= depth - IpoDumper::kMaxNesting);
    for (const QString& target : std::as_const(gotoTargets))
        QVERIFY2(labelLines.contains(target), qPrintable(target));
}

void TestIpoStatements::plainIfRecompilesInAFreeEdit()
{
    // An if without else used to get a label line at its end, which the compiler refuses: a
    // free edit of the function failed with "unexpected 'L_0006'".
    const testsupport::SourcePlanFixture file = testsupport::SourcePlanFixture::assemble(R"(
        .global void bool string
        .function 1 "f"
            load global 1
            move 1
            jmpnz done
            frame
            load global 2
            call sys settitle
        done:
            ret
    )");
    QVERIFY2(file.fault.isEmpty(), qPrintable(file.fault));
    // No label and no goto may appear anywhere in the source, as the one jump is fully expressed
    // by the if.
    QVERIFY2(!QString::fromStdString(file.source).contains(QStringLiteral("L_")),
             file.source.c_str());
    // Changing the name in the header adds g and leaves f in the model, so the code compiled from
    // the text can be held against f's in the same model.
    const testsupport::PlannedEdit renamed
        = testsupport::planEdit(file, testsupport::replaceLine(file.source, "f()", "g()"));
    QVERIFY2(renamed.errors().isEmpty(), qPrintable(renamed.errors().join(u'\n')));
    const IpoFileModel& model = renamed.plan.model;
    const int f = model.findBlockByName(BlockType::Function, "f");
    const int g = model.findBlockByName(BlockType::Function, "g");
    QVERIFY(f >= 0 && g >= 0);
    // A new function gets one RET of its own behind its body.
    std::vector<std::uint32_t> expected = model.blocks[std::size_t(f)].code;
    expected.push_back(Opcode::Ret);
    QCOMPARE(model.blocks[std::size_t(g)].code, expected);
}

void TestIpoStatements::immediatesReadAsTheInterpreterPushesThem_data()
{
    QTest::addColumn<int>("sub");
    QTest::addColumn<int>("operand");
    QTest::addColumn<QString>("type"); // of the global the value goes to
    QTest::addColumn<QString>("listed");
    QTest::addColumn<QString>("pseudo");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("pushed");
    const auto row
        = [](const char* name, int sub, int operand, const char* type, const char* listed,
             const char* pseudo, const char* source, const char* pushed) {
              QTest::newRow(name) << sub << operand << type << listed << pseudo << source << pushed;
          };
    // The operand is 16 bits wide and the sub-code decides how it is read. Bool takes any non-zero
    // value as true, int and long extend the sign (0x8000 is -32768, or 0xFFFF8000 as a long), and
    // byte keeps the low half, so 0x1234 gives 0x34, which is 52.
    row("bool", 0x50, 7, "bool", "7 ; bool TRUE", "pushconst(true)", "TRUE", "bool true");
    row("int -1", 0x51, 0xFFFF, "int", "-1 ; int", "pushconst(0xFFFF)", "-1", "int -1");
    row("int min", 0x51, 0x8000, "int", "-32768 ; int", "pushconst(0x8000)", "-32767 - 1",
        "int -32768");
    row("byte", 0x52, 0x1234, "byte", "52 ; byte", "pushconst(0x34)", "52", "byte 52");
    row("long min", 0x53, 0x8000, "long", "-32768 ; long", "pushconst(0xFFFF8000)", "-32767 - 1",
        "long -32768");
    // Past byte every sub-code pushes an int of the unsigned operand; the views used to show a
    // constant of that index, "const[65496]" where there was none.
    row("real", 0x54, 0xFFD8, "int", "65496 ; int", "pushconst(65496)", "32767 + 32729",
        "int 65496");
    row("string", 0x55, 7, "int", "7 ; int", "pushconst(7)", "7", "int 7");
    row("object", 0x56, 0xFFFF, "int", "65535 ; int", "pushconst(65535)", "32767 + 32767 + 1",
        "int 65535");
    row("ulong", 0x57, 0x8000, "int", "32768 ; int", "pushconst(32768)", "32767 + 1", "int 32768");
}

void TestIpoStatements::immediatesReadAsTheInterpreterPushesThem()
{
    QFETCH(int, sub);
    QFETCH(int, operand);
    QFETCH(QString, type);
    QFETCH(QString, listed);
    QFETCH(QString, pseudo);
    QFETCH(QString, source);
    QFETCH(QString, pushed);

    // The op line gives opcode, sub-code and operand as plain numbers, and the value pushed is
    // then moved to global 1, where the test can read it after a run.
    const std::vector<std::uint8_t> bytes = IpoTextAssembler::toBytes(
        QStringLiteral(
            ".global void %1\n.constants\n.function 1 \"f\"\nop 17 %2 %3\npushr global 1\n"
            "move 1\nret\n")
            .arg(type)
            .arg(sub)
            .arg(operand)
            .toStdString());
    const IpoFileModel model = IpoFileModel::fromBytes(bytes);
    // The run comes first and settles what the interpreter really stores; the three written forms
    // below are then held against that same row.
    QCOMPARE(testsupport::globalsAfterRun(model, 1).value(1), pushed);

    const IpoProgram program = parseIpo(bytes);
    const std::vector<Instruction>& code = program.functions.at(1).instructions;
    IpoDumper::Options options;
    options.showComments = true;
    std::ostringstream listing;
    // Only the first instruction is handed over, so the listing is the single line of the
    // immediate.
    IpoDumper(program, options).listInstructions(listing, { code.front() });
    QCOMPARE(QString::fromStdString(listing.str()).trimmed(),
             QStringLiteral("PUSHIMM      ") + listed);
    QCOMPARE(QString::fromStdString(IpoDumper(program, {}).pseudoInstruction(code.front())),
             pseudo);

    IpoEditSession session;
    session.loadBytes(bytes, "f.ipo");
    const std::string statement = "g_01 = " + source.toStdString() + ';';
    const int line = testsupport::lineOf(session.sourceText(), statement);
    QVERIFY2(line > 0, session.sourceText().c_str());
    // The line as it stands compiles back to code that stores the same value.
    session.applyLineEdit(line, Replace, statement);
    // The stored value is compared, not the instructions, because a sum such as 32767 + 1 need not
    // compile to the one immediate it was read from.
    QCOMPARE(testsupport::globalsAfterRun(session.model(), 1).value(1), pushed);
}

// Supplies a main() that needs no display. The moc file is included below because the Q_OBJECT
// class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestIpoStatements)
#include "tst_ipostatements.moc"
