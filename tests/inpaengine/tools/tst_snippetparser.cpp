/*
 * Checks that the snippet parser turns source text into the right tree, names the right place when
 * it refuses, and reads back what the reconstruction writes. The table tests run a source through
 * lexer and parser and compare either describe()'s prefix form of the tree or the text of the
 * IpoCompileError that failure() catches. Further tests cover node positions, the nesting limits
 * on a small stack and a changed number locale. The last three go the other way round:
 * expressions, constants and whole programs are written out as source by the reconstruction code,
 * and the parser must accept that text.
 */
#include "inpaengine/src/ipo/ipo_codes.h"
#include "inpaengine/src/ipo/ipo_compile_error.h"
#include "inpaengine/src/ipo/ipo_text_assembler.h"
#include "inpaengine/src/tools/ipo_dumper.h"
#include "inpaengine/src/tools/ipo_source_expression.h"
#include "inpaengine/src/tools/snippet_lexer.h"
#include "inpaengine/src/tools/snippet_parser.h"
#include "support/commadecimallocale.h"
#include "support/ipofixtures.h"
#include "support/reconstructionfixtures.h"

#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <set>

using namespace Inpa;
using testsupport::CommaDecimalLocale;
using testsupport::ReconstructedIpo;
using testsupport::reconstructIpo;

namespace {

// Lexes the whole source first, so a character the lexer refuses raises its error here, before a
// parser exists. Tests that expect an error must call this inside the function given to failure().
SnippetParser parserOf(const std::string& source)
{
    return SnippetParser(SnippetLexer(source).tokenize());
}

// Prefix forms: "(op left right)", "(- x)", integers as their value with "h" when written in
// hexadecimal, indexed variables as "g#16" or "l#16".
QByteArray describe(const SnippetExpr& e)
{
    switch (e.kind) {
    case SnippetExpr::IntegerLiteral:
        return QByteArray::number(qulonglong(e.integerValue)) + (e.isHex ? "h" : "");
    case SnippetExpr::RealLiteral:
        // Seventeen significant digits tell any two different doubles apart, so values that differ
        // only in the last bit give different text.
        return "real:" + QByteArray::number(e.realValue, 'g', 17);
    case SnippetExpr::StringLiteral:
        return '"' + QByteArray::fromStdString(e.text) + '"';
    case SnippetExpr::BoolLiteral:
        return e.boolValue ? "true" : "false";
    case SnippetExpr::IndexedVariable:
        return (e.isGlobal ? "g#" : "l#") + QByteArray::number(e.index);
    case SnippetExpr::NamedVariable:
        return QByteArray::fromStdString(e.text);
    case SnippetExpr::Unary:
        return '(' + QByteArray::fromStdString(e.text) + ' ' + describe(*e.left) + ')';
    case SnippetExpr::Binary:
        return '(' + QByteArray::fromStdString(e.text) + ' ' + describe(*e.left) + ' '
            + describe(*e.right) + ')';
    default:
        return "?";
    }
}

// Declared ahead because statements and statement lists describe each other: an if prints its
// bodies through this overload, which prints its statements one by one.
QByteArray describe(const SnippetStmtList& statements);

QByteArray describe(const SnippetStmt& s)
{
    switch (s.kind) {
    case SnippetStmt::Call: {
        QByteArray text = "(call " + QByteArray::fromStdString(s.name);
        for (const auto& argument : s.arguments)
            text += ' ' + describe(*argument);
        return text + ')';
    }
    case SnippetStmt::Assignment:
        return "(set " + describe(*s.target) + ' ' + describe(*s.value) + ')';
    case SnippetStmt::Return:
        return "(return)";
    case SnippetStmt::If:
        // hasElse decides whether the else part is shown, not the length of elseBody, so an empty
        // branch stays visible: if (a) {} else ; gives (if a {} else {}).
        return "(if " + describe(*s.value) + ' ' + describe(s.body)
            + (s.hasElse ? " else " + describe(s.elseBody) : QByteArray()) + ')';
    case SnippetStmt::While:
        return "(while " + describe(*s.value) + ' ' + describe(s.body) + ')';
    case SnippetStmt::Block:
        return describe(s.body);
    case SnippetStmt::Declaration:
        return "(decl " + QByteArray(s.isGlobal ? "global " : "")
            + QByteArray::fromStdString(typeName(s.declaredType)) + ' '
            + QByteArray::fromStdString(s.name) + (s.value ? ' ' + describe(*s.value) : "") + ')';
    default:
        return "?";
    }
}

QByteArray describe(const SnippetStmtList& statements)
{
    QByteArrayList parts;
    for (const auto& statement : statements)
        parts << describe(*statement);
    return '{' + parts.join(' ') + '}';
}

QByteArray describe(const SnippetItem& item)
{
    QByteArray text;
    switch (item.kind) {
    case SnippetItem::Global:
        return "global " + QByteArray::fromStdString(typeName(item.globalType)) + ' '
            + QByteArray::fromStdString(item.name);
    case SnippetItem::Function: {
        // Indexed by p.mode, so the words must stand in the order of the mode's values.
        static const char* const modes[] = { "in", "out", "inout" };
        QByteArrayList parameters;
        for (const SnippetParam& p : item.parameters) {
            parameters << QByteArray(modes[p.mode]) + ' '
                    + QByteArray::fromStdString(typeName(p.type)) + ' '
                    + QByteArray::fromStdString(p.name);
        }
        return QByteArray::fromStdString(item.name) + '(' + parameters.join(", ") + ") "
            + describe(item.body);
    }
    case SnippetItem::Screen:
    case SnippetItem::Menu:
        // The block's own statements come first and its LINEs or ITEMs after them, whatever their
        // order in the source. In the "screen" row y = 2 stands between two LINEs but prints with
        // the leading body.
        text = (item.kind == SnippetItem::Screen ? "SCREEN " : "MENU ")
            + QByteArray::fromStdString(item.name) + ' ' + describe(item.body);
        for (const SnippetBlockItem& child : item.blockItems) {
            if (item.kind == SnippetItem::Screen) {
                text += " LINE(" + QByteArray::fromStdString(child.label) + ", "
                    + QByteArray::fromStdString(child.secondText) + ')';
            } else {
                text += " ITEM(" + QByteArray::number(child.key) + ", "
                    + QByteArray::fromStdString(child.label) + ')';
            }
            text += ' ' + describe(child.body);
        }
        return text;
    default:
        return "?";
    }
}

// The error text of a parse, or "no error".
QByteArray failure(const std::function<void()>& parse)
{
    try {
        parse();
    } catch (const IpoCompileError& e) {
        return e.what();
    }
    return "no error";
}

QByteArray expressionOf(const QByteArray& source)
{
    return describe(*parserOf(source.toStdString()).parseExpressionOnly());
}

QByteArray statementsOf(const QByteArray& source)
{
    return describe(parserOf(source.toStdString()).parseStatementsToEnd());
}

QByteArray topLevelOf(const QByteArray& source)
{
    QByteArrayList parts;
    for (const SnippetItem& item : parserOf(source.toStdString()).parseTopLevel())
        parts << describe(item);
    return parts.join(" | ");
}

// Runs the work on a thread with the 1 MB stack of a Windows GUI thread.
void onSmallStack(const std::function<void()>& work)
{
    // The stack size has to be set before start(), since it takes effect only when the thread is
    // created. Waiting without a time limit keeps the caller's captured references alive while the
    // work runs, and lets the unique_ptr delete the thread only after it has finished.
    std::unique_ptr<QThread> thread(QThread::create(work));
    thread->setStackSize(1024 * 1024);
    thread->start();
    thread->wait(QDeadlineTimer(QDeadlineTimer::Forever));
}

QByteArray repeated(const char* piece, int count)
{
    return QByteArray(piece).repeated(count);
}

// Every statement of the list and its bodies, each with its line.
void collectLines(const SnippetStmtList& statements, std::set<int>& lines)
{
    for (const auto& s : statements) {
        lines.insert(s->line);
        collectLines(s->body, lines);
        collectLines(s->elseBody, lines);
    }
}

} // namespace

// QTest runs the private slots and pairs a slot with the one of the same name plus _data, which
// fills its rows. A new table test needs both names to match.
class TestSnippetParser : public QObject
{
    Q_OBJECT
private slots:
    void readsExpressions_data();
    void readsExpressions();
    void refusesExpressions_data();
    void refusesExpressions();
    void readsRealsWhateverTheLocale();
    void readsStatements_data();
    void readsStatements();
    void refusesStatements_data();
    void refusesStatements();
    void readsTopLevel_data();
    void readsTopLevel();
    void refusesTopLevel_data();
    void refusesTopLevel();
    void nodesKeepTheirPlace();
    void knowsTypeWordsAndExistingNames();
    void refusesDeepNesting_data();
    void refusesDeepNesting();
    void readsReconstructedExpressionsBack();
    void readsReconstructedLiteralsBack();
    void readsTheReconstructedSource_data();
    void readsTheReconstructedSource();
};

void TestSnippetParser::readsExpressions_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("tree");

    const auto row = [](const char* source, const char* tree) {
        QTest::newRow(source) << QByteArray(source) << QByteArray(tree);
    };
    // Operators of one level group from the left: (1 - 2) - 3 is -4, while grouping from the right
    // would give 2.
    row("1 - 2 - 3", "(- (- 1 2) 3)");
    row("a || b && c", "(|| a (&& b c))");
    row("a && b || c", "(|| (&& a b) c)");
    row("a == b == c", "(== (== a b) c)");
    row("a | b ^ c & d", "(| a (^ b (& c d)))");
    row("a < b == c >= d", "(== (< a b) (>= c d))");
    row("a + b * c - d / e", "(- (+ a (* b c)) (/ d e))");
    row("a != b <= c + d", "(!= a (<= b (+ c d)))");
    row("(a + b) * c", "(* (+ a b) c)");
    row("a - (b - c)", "(- a (- b c))");
    row("- - x", "(- (- x))");
    row("!a && -b", "(&& (! a) (- b))");
    row("-(a - b)", "(- (- a b))");
    row("a * -b", "(* a (- b))");
    row("((a))", "a");
    // Only ITEM keys read a leading 0 as octal.
    row("010", "10");
    row("0x0A", "10h");
    // 4294967295 is 2^32 - 1, the largest integer accepted; one more, 0x100000000 or 4294967296,
    // is refused in refusesExpressions_data().
    row("0XFFFFFFFF", "4294967295h");
    row("4294967295", "4294967295");
    row("2.5", "real:2.5");
    row("\"a + b\"", "\"a + b\"");
    row("TRUE", "true");
    row("False", "false");
    // Digits behind g_, l_ and p_ are hexadecimal, so g_10 is index 16. A p_ name gives a local
    // index just like l_, as p_0a shows.
    row("g_10", "g#16");
    row("l_10", "l#16");
    row("p_0a", "l#10");
    row("l_0000000001", "l#1");
    row("g_FFFF", "g#65535");
    // Without at least one digit, with a letter beyond f or with a capital prefix the word stays
    // an ordinary name instead of raising an error.
    row("g_", "g_");
    row("g_1x", "g_1x");
    row("G_10", "G_10");
    row("inf", "inf");
}

void TestSnippetParser::readsExpressions()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, tree);
    QCOMPARE(expressionOf(source), tree);
}

void TestSnippetParser::refusesExpressions_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("error");

    const auto row = [](const char* name, const char* source, const char* error) {
        QTest::newRow(name) << QByteArray(source) << QByteArray(error);
    };
    // An error at the end of the input points just behind the last byte: "1 +" has three bytes and
    // is reported in column 4.
    row("empty", "", "line 1:1: unexpected end of input");
    row("blanks only", "  \n", "line 2:1: unexpected end of input");
    row("operator without right side", "1 +", "line 1:4: unexpected end of input");
    row("unclosed parenthesis", "(a", "line 1:3: expected ')' at end of input");
    row("two expressions", "a b", "line 1:3: unexpected 'b' after the expression");
    row("call is no expression", "f(1)", "line 1:2: unexpected '(' after the expression");
    row("no unary plus", "+a", "line 1:1: unexpected '+'");
    row("no modulo", "a % b", "line 1:3: unexpected character '%'");
    row("assignment is no operator", "a = b", "line 1:3: unexpected '=' after the expression");
    row("closing parenthesis", "x == )", "line 1:6: unexpected ')'");
    row("hex beyond 32 bits", "0x100000000", "line 1:1: number too large: 0x100000000");
    row("decimal beyond 32 bits", "4294967296", "line 1:1: number too large: 4294967296");
    row("beyond 64 bits", "x + 99999999999999999999",
        "line 1:5: number too large: 99999999999999999999");
    row("local index", "l_10000", "line 1:1: variable index too large: l_10000");
    // Sixteen hex zeros behind the 1 make 2^64. A 64-bit value that wrapped would end at 0 and
    // pass as a valid index, so the overflow itself has to be noticed, not just the final value
    // compared.
    row("global index beyond 64 bits", "g_10000000000000000",
        "line 1:1: variable index too large: g_10000000000000000");
}

void TestSnippetParser::refusesExpressions()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, error);
    QCOMPARE(failure([&] { parserOf(source.toStdString()).parseExpressionOnly(); }), error);
}

void TestSnippetParser::readsRealsWhateverTheLocale()
{
    // Run once under the starting locale and once under one with a decimal comma, where strtod()
    // and its relatives would stop at the point and read 2.5 as 2. A failed QCOMPARE leaves only
    // this lambda, so the caller goes on, with the failure recorded.
    const auto check = [] {
        const auto valueOf
            = [](const char* text) { return parserOf(text).parseExpressionOnly()->realValue; };
        QCOMPARE(valueOf("2.5"), 2.5);
        QCOMPARE(valueOf(".5"), 0.5);
        QCOMPARE(valueOf("1."), 1.0);
        QCOMPARE(valueOf("1.5e3"), 1500.0);
        QCOMPARE(valueOf("25E-1"), 2.5);
        // The sign of an exponent without digits reads as no exponent.
        QCOMPARE(valueOf("1e+"), 1.0);
    };
    check();
    const CommaDecimalLocale locale;
    // The first check has already run, so a machine without such a locale still tests the plain
    // case; the skip only leaves out the second pass.
    if (!locale.active())
        QSKIP("no comma-decimal locale installed");
    check();
}

void TestSnippetParser::readsStatements_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("statements");

    const auto row = [](const char* name, const char* source, const char* statements) {
        QTest::newRow(name) << QByteArray(source) << QByteArray(statements);
    };
    row("empty", "", "{}");
    row("empty statements are dropped", ";; ;", "{}");
    row("calls and assignments", "x = 1; f(); f(a, 2 * b);",
        "{(set x 1) (call f) (call f a (* 2 b))}");
    row("return", "return;", "{(return)}");
    row("if else", "if (a) b = 1; else { c = 2; d = 3; }",
        "{(if a {(set b 1)} else {(set c 2) (set d 3)})}");
    row("keywords in capitals", "IF (a) {} ELSE ; WHILE (b) RETURN;",
        "{(if a {} else {}) (while b {(return)})}");
    row("else belongs to the nearest if", "if (a) if (b) x = 1; else x = 2;",
        "{(if a {(if b {(set x 1)} else {(set x 2)})})}");
    row("while", "while (g_01 < 10) g_01 = g_01 + 1;",
        "{(while (< g#1 10) {(set g#1 (+ g#1 1))})}");
    row("nested blocks", "{ x = 1; { } }", "{{(set x 1) {}}}");
    row("declarations", "int x; global string s = \"a\"; GLOBAL bool b; real r = -2.5;",
        "{(decl int x) (decl global string s \"a\") (decl global bool b) "
        "(decl real r (- real:2.5))}");
    // The token behind the type word decides: with "(" it is a call to something named int, with a
    // name it is a declaration.
    row("type word as a called name", "int(x);", "{(call int x)}");
    row("assignment to an existing local", "l_05 = !l_06;", "{(set l#5 (! l#6))}");
    row("comments between statements", "a(); // b();\n/* c(); */ d();", "{(call a) (call d)}");
}

void TestSnippetParser::readsStatements()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, statements);
    QCOMPARE(statementsOf(source), statements);
}

void TestSnippetParser::refusesStatements_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("error");

    const auto row = [](const char* name, const char* source, const char* error) {
        QTest::newRow(name) << QByteArray(source) << QByteArray(error);
    };
    row("call as a value", "x = f(1);", "line 1:6: expected ';' before '('");
    row("return with a value", "return 5;", "line 1:8: expected ';' before '5'");
    row("call without ')'", "f(1", "line 1:4: expected ')' at end of input");
    row("statement without ';'", "x = 1", "line 1:6: expected ';' at end of input");
    row("if without '('", "if a) x = 1;", "line 1:4: expected '(' before 'a'");
    // Type words are matched in exact case, unlike if or while, so Int is read as a plain name,
    // and a second name behind it is an error.
    row("type word in another case", "Int x;", "line 1:1: unexpected 'Int'");
    row("switch", "SWITCH (x) { }", "line 1:1: 'SWITCH' is not supported");
    row("goto", "goto L_0001;", "line 1:1: 'goto' is not supported");
    row("for", "\n  For (;;) {}", "line 2:3: 'For' is not supported");
    row("do", "do { } while (x);", "line 1:1: 'do' is not supported");
    row("assignment to a literal", "true = 1;", "line 1:1: can only assign to a variable");
    row("existing variable name", "int p_05;",
        "line 1:5: 'p_05' is reserved for existing variables");
    row("global without a type", "global 5;",
        "line 1:8: expected a type (bool byte int long real string)");
    row("declaration without a name", "global int 5;", "line 1:12: expected a variable name");
    row("open block", "{ x = 1;", "line 1:1: missing '}'");
    row("open body", "if (a) {\n  x = 1;\n", "line 1:8: missing '}'");
    row("expression statement", "x + 1;", "line 1:1: unexpected 'x'");
    row("comparison is no assignment", "l_05 == 1;", "line 1:1: unexpected 'l_05'");
    row("number", "5;", "line 1:1: unexpected '5'");
    row("else without if", "else x = 1;", "line 1:1: unexpected 'else'");
    row("end inside an if", "if (a)", "line 1:7: unexpected end of input");
    row("index too large as a target", "g_10000 = 1;",
        "line 1:1: variable index too large: g_10000");
}

void TestSnippetParser::refusesStatements()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, error);
    QCOMPARE(failure([&] { parserOf(source.toStdString()).parseStatementsToEnd(); }), error);
}

void TestSnippetParser::readsTopLevel_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("items");

    const auto row = [](const char* name, const char* source, const char* items) {
        QTest::newRow(name) << QByteArray(source) << QByteArray(items);
    };
    row("empty", "", "");
    row("globals", "int x; global string s; GLOBAL real r;",
        "global int x | global string s | global real r");
    row("functions", "f() { } g(in: int a, out: string b, inout: real c) { return; }",
        "f() {} | g(in int a, out string b, inout real c) {(return)}");
    // Statements written between the LINEs belong to the screen's own body and keep their order
    // there.
    row("screen", R"(SCREEN s() {
    settitle("x");
    ;
    LINE("a", "b") { x = 1; }
    y = 2;
    LINE("c", "") { }
})",
        "SCREEN s {(call settitle \"x\") (set y 2)} LINE(a, b) {(set x 1)} LINE(c, ) {}");
    row("keywords in any case",
        "screen s() { line(\"a\", \"b\") { } } Menu m() { Item(1, \"x\") { } }",
        "SCREEN s {} LINE(a, b) {} | MENU m {} ITEM(1, x) {}");
    // A declaration written in the MENU is kept; INIT blocks append in order.
    row("menu", R"(MENU m() {
    int k;
    INIT { a(); }
    ITEM(010, "F1") { b(); }
    ;
    ITEM(0x0A, "F10") { }
    INIT { c(); }
    ITEM(20, "S10") { }
})",
        "MENU m {(decl int k) (call a) (call c)} ITEM(8, F1) {(call b)} ITEM(10, F10) {} "
        "ITEM(20, S10) {}");
    // The range is checked where the ITEM is added; a key past int stays out of it.
    row("item keys out of range",
        "MENU m() { ITEM(0, \"a\") { } ITEM(08, \"b\") { } "
        "ITEM(99999999999999999999, \"c\") { } }",
        "MENU m {} ITEM(0, a) {} ITEM(0, b) {} ITEM(2147483647, c) {}");
}

void TestSnippetParser::readsTopLevel()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, items);
    // Item keys are compared as the parser stored them: 010 is octal and gives 8, 08 stops at the
    // 8, which is no octal digit, and gives 0, and the long run of nines ends up as 2147483647.
    QCOMPARE(topLevelOf(source), items);
}

void TestSnippetParser::refusesTopLevel_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("error");

    const auto row = [](const char* name, const char* source, const char* error) {
        QTest::newRow(name) << QByteArray(source) << QByteArray(error);
    };
    row("initialised global", "int x = 0;",
        "line 1:7: a global gets its value in code (assign it in a function or INIT)");
    row("two globals in one", "int a, b;", "line 1:6: expected ';' before ','");
    row("global without a type", "global x;",
        "line 1:1: expected a type (bool byte int long real string)");
    row("parameter without mode", "f(int a) { }", "line 1:3: expected in:, out: or inout:");
    // The mode words are matched in small letters only, although SCREEN, MENU and ITEM are
    // accepted in any case.
    row("mode in capitals", "f(IN: int a) { }", "line 1:3: expected in:, out: or inout:");
    row("mode without ':'", "f(in int a) { }", "line 1:6: expected ':' before 'int'");
    row("parameter type", "f(in: Int a) { }",
        "line 1:7: expected a type (bool byte int long real string)");
    row("parameter without name", "f(in: int) { }", "line 1:10: expected a name");
    row("comma before ')'", "f(in: int a,) { }", "line 1:13: expected in:, out: or inout:");
    row("statement at top level", "x = 1;",
        "line 1:1: expected global, SCREEN, MENU or a function definition");
    row("return at top level", "\n  return;",
        "line 2:3: expected global, SCREEN, MENU or a function definition");
    row("function without body", "f() x = 1;", "line 1:5: expected '{' before 'x'");
    row("open function body", "f() {", "line 1:5: missing '}'");
    row("screen without name", "SCREEN () { }", "line 1:8: expected a name");
    row("line with one text", "SCREEN s() {\n  LINE(\"a\") { }\n}",
        "line 2:11: expected ',' before ')'");
    row("line with a number", "SCREEN s() { LINE(1, \"b\") { } }",
        "line 1:19: expected a \"string\"");
    // An unclosed SCREEN or MENU is reported at its keyword and with its name, whereas a function
    // or an ITEM is reported at its opening brace.
    row("open screen", "\nSCREEN s() {\n  x = 1;\n", "line 2:1: missing '}' of SCREEN s");
    row("open menu", "MENU m() {\n  INIT { }\n", "line 1:1: missing '}' of MENU m");
    row("code in a menu", "MENU m() {\n  int k;\n  x = 1;\n}",
        "line 1:1: MENU code belongs in INIT { } or ITEM(...) { }");
    row("item key as a string", "MENU m() { ITEM(\"a\", \"b\") { } }",
        "line 1:17: expected the item key number (1-20)");
    row("item key as a name", "MENU m() { ITEM(k, \"b\") { } }",
        "line 1:17: expected the item key number (1-20)");
    row("item label as a number", "MENU m() { ITEM(1, 2) { } }",
        "line 1:20: expected a \"string\"");
    row("open item", "MENU m() { ITEM(1, \"a\") {", "line 1:25: missing '}'");
}

void TestSnippetParser::refusesTopLevel()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, error);
    QCOMPARE(failure([&] { parserOf(source.toStdString()).parseTopLevel(); }), error);
}

void TestSnippetParser::nodesKeepTheirPlace()
{
    SnippetStmtList statements
        = parserOf("  x = a\n\t+ -b;\nif (c)\n{\n  f(1);\n}\n").parseStatementsToEnd();
    QCOMPARE(statements.size(), std::size_t(2));
    const SnippetStmt& assignment = *statements[0];
    QCOMPARE(assignment.line, 1);
    QCOMPARE(assignment.column, 3);
    QCOMPARE(assignment.target->column, 3);
    // Operators carry the place of their own token.
    QCOMPARE(assignment.value->line, 2);
    QCOMPARE(assignment.value->column, 2);
    QCOMPARE(assignment.value->right->column, 4);
    QCOMPARE(assignment.value->right->left->column, 5);
    const SnippetStmt& condition = *statements[1];
    QCOMPARE(condition.line, 3);
    QCOMPARE(condition.column, 1);
    QCOMPARE(condition.body.at(0)->line, 5);
    QCOMPARE(condition.body.at(0)->column, 3);

    const std::vector<SnippetItem> items
        = parserOf("int g;\nMENU m()\n{\n    ITEM(1, \"a\") { }\n}\n").parseTopLevel();
    QCOMPARE(items.size(), std::size_t(2));
    QCOMPARE(items[1].line, 2);
    QCOMPARE(items[1].column, 1);
    QCOMPARE(items[1].blockItems.at(0).line, 4);
    QCOMPARE(items[1].blockItems.at(0).column, 5);
}

void TestSnippetParser::knowsTypeWordsAndExistingNames()
{
    // A result of 0 means no type word. "ulong" and "integer" only contain a type word, "Int"
    // differs in case, and the empty word must be refused as well.
    const std::vector<std::pair<const char*, std::uint8_t>> words = {
        { "bool", ValueType::Bool },
        { "byte", ValueType::Byte },
        { "int", ValueType::Int },
        { "long", ValueType::Long },
        { "real", ValueType::Real },
        { "string", ValueType::String },
        { "ulong", 0 },
        { "Int", 0 },
        { "integer", 0 },
        { "", 0 },
    };
    for (const auto& [word, type] : words)
        QCOMPARE(SnippetParser::typeFromWord(word), type);

    QCOMPARE(typeName(ValueType::Bool), std::string("bool"));
    QCOMPARE(typeName(ValueType::Object), std::string("object"));
    QCOMPARE(typeName(0), std::string("unknown"));
    QCOMPARE(typeName(42), std::string("unknown"));

    // A name counts as existing when g_, l_ or p_ is followed by one or more hex digits, in either
    // case, and nothing else.
    for (const char* name : { "g_0", "l_ff", "p_05", "g_0000ABCD" })
        QVERIFY2(isExistingVariableName(name), name);
    // Number conversions such as strtol() accept a sign, so p_-1 would get through a check that
    // relied on them; the digits themselves have to be looked at.
    for (const char* name : { "g_", "g_1x", "G_01", "x_01", "g01", "g__1", "p_-1" })
        QVERIFY2(!isExistingVariableName(name), name);
}

void TestSnippetParser::refusesDeepNesting_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<int>("form");
    QTest::addColumn<QByteArray>("error");

    // Both limits come from the parser, but the messages below spell out 256 and 1024, so changing
    // a constant means changing its text here too.
    const int limit = SnippetParser::kMaxNesting;
    // A second limit is needed because x + x + x opens no parenthesis, yet each operator adds one
    // node to the depth of the tree. The last row keeps to 200 prefixes and one parenthesis, below
    // the first limit, so that only this one can refuse it.
    const int chain = SnippetParser::kMaxExpressionDepth;
    const QByteArray tooDeep = "nested too deeply (more than 256 levels)";
    const QByteArray tooLong = "expression too deep (more than 1024 operators nested)";
    const auto at = [](int column, const QByteArray& message) {
        return "line 1:" + QByteArray::number(column) + ": " + message;
    };
    // form 0: one expression; 1: statements.
    QTest::newRow("parentheses at the limit")
        << repeated("(", limit) + "x" + repeated(")", limit) << 0 << QByteArray("no error");
    // A parser recursing through all 100000 would run out of the 1 MB stack; with the limit it
    // stops at the 257th parenthesis, in column 257.
    QTest::newRow("parentheses") << repeated("(", 100000) + "x" << 0 << at(limit + 1, tooDeep);
    QTest::newRow("prefixes") << repeated("-", 100000) + "x" << 0 << at(limit + 1, tooDeep);
    QTest::newRow("blocks") << repeated("{", 100000) << 1 << at(limit + 1, tooDeep);
    // Every if's body is the next if, which starts 7 columns further on.
    QTest::newRow("ifs") << repeated("if (a) ", 100000) + "x = 1;" << 1
                         << at(7 * (limit + 1) + 1, tooDeep);
    QTest::newRow("blocks at the limit")
        << repeated("{", limit) + repeated("}", limit) << 1 << QByteArray("no error");
    // The k-th "+" stands in column 4k - 1 and makes the tree k + 1 nodes deep.
    QTest::newRow("operator chain at the limit")
        << "x" + repeated(" + x", chain - 1) << 0 << QByteArray("no error");
    // The tree may be 1024 nodes deep, and the 1024th + would make it 1025: 4 * 1024 - 1 is column
    // 4095.
    QTest::newRow("operator chain")
        << "x" + repeated(" + x", 100000) << 0 << at(4 * chain - 1, tooLong);
    // The chain in parentheses is 901 nodes deep; prefixes wrap it from the innermost one, in
    // column 200, outwards, and the one in column 77 makes it 1025.
    QTest::newRow("prefixes over a chain")
        << repeated("-", 200) + "(x" + repeated(" * x", 900) + ")" << 0 << at(77, tooLong);
}

void TestSnippetParser::refusesDeepNesting()
{
    QFETCH(QByteArray, source);
    QFETCH(int, form);
    QFETCH(QByteArray, error);

    // Crafted text must not exhaust the stack of the GUI thread that parses it, nor of the code
    // that walks or frees the tree later.
    QByteArray actual;
    // The parsed tree is dropped inside the lambda, so its destruction runs on the small stack as
    // well. QFETCH and QCOMPARE stay on the test's own thread, and actual is read only after the
    // worker has ended.
    onSmallStack([&] {
        actual = failure([&] {
            SnippetParser parser = parserOf(source.toStdString());
            if (form == 0)
                parser.parseExpressionOnly();
            else
                parser.parseStatementsToEnd();
        });
    });
    QCOMPARE(actual, error);
}

void TestSnippetParser::readsReconstructedExpressionsBack()
{
    // The reconstruction places the fewest parentheses its precedence needs; the parser must
    // group that text back into the tree the stack code had.
    const std::vector<std::pair<const char*, const char*>> operands = {
        { "a", "a" },         { "g_01", "g#1" },
        { "l_0A", "l#10" },   { "1", "1" },
        { "0x0001", "1h" },   { "2.5", "real:2.5" },
        { "TRUE", "true" },   { "\"x + y\"", "\"x + y\"" },
        { "\"(\"", "\"(\"" },
    };
    const std::vector<std::uint8_t> operations = {
        AluOp::Add,  AluOp::Sub, AluOp::Mul,  AluOp::Div, AluOp::Lt,  AluOp::Gt,
        AluOp::Le,   AluOp::Ge,  AluOp::Eq,   AluOp::Ne,  AluOp::And, AluOp::Or,
        AluOp::BAnd, AluOp::BOr, AluOp::BXor, AluOp::Neg, AluOp::Not,
    };
    // With a fixed seed the sequence of std::mt19937 is the same on every platform, and plain %
    // keeps it so, where the standard distributions may differ between libraries. A failing round
    // therefore fails again in the next run.
    std::mt19937 random(96);
    for (int round = 0; round < 3000; ++round) {
        // Two stacks kept in step: texts holds the source text as the reconstruction builds it,
        // trees the expected describe() form. An entry of one stands for the same expression as
        // the entry at that index in the other.
        std::vector<SourceExpression> texts;
        std::vector<QByteArray> trees;
        const int steps = 1 + int(random() % 30);
        // The loop has no end condition of its own: once steps is used up no operand is pushed any
        // more, and binary operators shrink the stacks until one entry is left. With a, b and c on
        // the stack, * leaves a and (* b c), then - leaves (- a (* b c)).
        for (int step = 0;; ++step) {
            const bool finishing = step >= steps;
            if (finishing && texts.size() == 1)
                break;
            // The first pass always pushes, so from then on the stacks are never empty and back()
            // is valid. Four operands wait at most.
            if (texts.empty() || (!finishing && texts.size() < 4 && random() % 2 == 0)) {
                const auto& [text, tree] = operands[random() % operands.size()];
                texts.push_back(SourceExpression::operand(text));
                trees.emplace_back(tree);
                continue;
            }
            const std::uint8_t sub = operations[random() % operations.size()];
            const std::string name = aluOperatorName(sub);
            if (sub == AluOp::Neg || sub == AluOp::Not) {
                trees.back() = QByteArray(sub == AluOp::Neg ? "(- " : "(! ") + trees.back() + ')';
            } else if (texts.size() >= 2) {
                // The right operand lies on top, as it was pushed last; taking the two in the
                // other order would turn a - b into b - a.
                const QByteArray right = trees.back();
                trees.pop_back();
                trees.back() = QByteArray("(") + operatorSymbol(name) + ' ' + trees.back() + ' '
                    + right + ')';
            } else {
                // A binary operator drawn with one entry on the stack is skipped, and the step
                // counts as used. This can't happen while finishing, as the loop has ended by
                // then.
                continue;
            }
            // Applied after the tree is updated, since texts.size() above must still tell the
            // number of operands before the operation.
            SourceExpression::apply(texts, sub);
        }
        const std::string text = texts.back().text();
        QByteArray parsed;
        try {
            parsed = describe(*parserOf(text).parseExpressionOnly());
        } catch (const IpoCompileError& e) {
            parsed = e.what();
        }
        QVERIFY2(parsed == trees.back(), text.c_str());
    }
}

void TestSnippetParser::readsReconstructedLiteralsBack()
{
    // Every constant the reconstruction writes as a literal reads back as the same value, also
    // the reals it writes with all their digits and the strings it escapes.
    const std::string text = "a\nb\rc\td\"e\\f \xC3\xB6 \\q";
    // The order of the entries fixes the constant indexes: 0 is the string, 1 to 6 are these
    // reals, 7 is the Int and 8 the Bool.
    const std::vector<double> reals = { 1.0, 0.1, 0.1 + 0.2, 1e20, 1.5e-7, 123456.789 };
    IpoProgram program;
    program.constants.entries.push_back(StackEntry(ValueType::String, text));
    for (const double real : reals)
        program.constants.entries.push_back(StackEntry(ValueType::Real, real));
    program.constants.entries.push_back(StackEntry(ValueType::Int, -1));
    program.constants.entries.push_back(StackEntry(ValueType::Bool, true));
    const IpoDumper dumper(program, {});
    const auto literal = [&](std::size_t index) {
        return parserOf(dumper.constantLiteral(static_cast<std::uint16_t>(index)))
            .parseExpressionOnly();
    };

    const auto check = [&] {
        QCOMPARE(literal(0)->kind, int(SnippetExpr::StringLiteral));
        QCOMPARE(literal(0)->text, text);
        for (std::size_t i = 0; i < reals.size(); ++i) {
            const std::unique_ptr<SnippetExpr> real = literal(i + 1);
            QCOMPARE(real->kind, int(SnippetExpr::RealLiteral));
            QCOMPARE(real->realValue, reals[i]);
        }
        // The Int -1 comes back as 0xFFFF, 65535: the same sixteen bits as an unsigned hex
        // literal, whereas a written -1 would parse as a minus applied to 1.
        QCOMPARE(describe(*literal(reals.size() + 1)), QByteArray("65535h"));
        QCOMPARE(describe(*literal(reals.size() + 2)), QByteArray("true"));
    };
    check();
    const CommaDecimalLocale locale;
    if (!locale.active())
        QSKIP("no comma-decimal locale installed");
    // literal() calls the dumper and the parser again here, so both directions run under the comma
    // locale: a real written as 0,1 would no longer read as one number.
    check();
}

void TestSnippetParser::readsTheReconstructedSource_data()
{
    QTest::addColumn<QByteArray>("program");

    // Each shared statement fixture is wrapped into a function, so a fixture added there is also
    // read back here without a change in this table.
    for (const testsupport::StatementFixture& fixture : testsupport::statementFixtures()) {
        QTest::newRow(fixture.name)
            << testsupport::functionFixture(fixture.code, fixture.parameters);
    }
    QTest::newRow("every block kind") << QByteArray(testsupport::kReconstructionDocument);
}

void TestSnippetParser::readsTheReconstructedSource()
{
    QFETCH(QByteArray, program);

    // The program text is assembled to bytes and then turned back into source, so what is parsed
    // below is the reconstruction's own output and not the fixture.
    const ReconstructedIpo source
        = reconstructIpo(IpoTextAssembler::toBytes(program.toStdString()));
    QVERIFY2(source.fault.isEmpty(), qPrintable(source.fault));
    const QStringList lines = testsupport::textLines(source.text);
    // Gotos and the forms of scopes without a name in the language stand for code that only
    // the reconstruction can write; each is one statement on a line of its own, left out below.
    static const QRegularExpression unspeakable(
        QStringLiteral("\\bgoto\\b|\\b(scope|ref)_[0-9a-f]{2}\\["));
    static const QRegularExpression label(QStringLiteral("^\\s*L_[0-9A-F]{4}:$"));
    // Holders are skipped below: their lines contain LINE, ITEM or STATE blocks, which the map
    // lists as block starts of their own.
    static const QRegularExpression holder(QStringLiteral("^(SCREEN|MENU|STATEMACHINE) "));

    std::set<int> statementLines;
    // Lines in the map count from 1, while the list of lines counts from 0, hence the - 1 at each
    // lookup.
    for (const LineMapEntry& e : source.map) {
        if (e.kind == LineMapEntry::kStatement)
            statementLines.insert(int(e.line));
    }
    int bodies = 0;
    for (const LineMapEntry& header : source.map) {
        const QString& headerLine = lines.at(int(header.line) - 1);
        // Functions, and the LINEs, ITEMs and STATEs inside their holders.
        if (header.kind != LineMapEntry::kBlockStart || headerLine.contains(holder))
            continue;
        // Start and end of a block share its block value. Blocks can lie inside a holder, so the
        // next end marker in the map need not belong to this header.
        const auto close = std::find_if(source.map.begin(), source.map.end(), [&](const auto& e) {
            return e.kind == LineMapEntry::kBlockEnd && e.block == header.block;
        });
        QVERIFY(close != source.map.end());
        // The body between the braces; label lines mark jump targets and stand for no code.
        const int first = int(header.line) + 2;
        std::string body;
        for (int line = first; line < int(close->line); ++line) {
            const QString& text = lines.at(line - 1);
            if (!text.contains(label) && !text.contains(unspeakable))
                body += text.toStdString();
            body += '\n';
        }
        SnippetStmtList statements;
        try {
            statements = parserOf(body).parseStatementsToEnd();
        } catch (const IpoCompileError& e) {
            // The body ends with a line feed, so an error at its end maps to the line of the
            // closing brace, which the list still holds.
            const int line = first + e.line() - 1;
            QFAIL(qPrintable(
                QStringLiteral("%1, line %2 \"%3\": %4")
                    .arg(headerLine)
                    .arg(line)
                    .arg(lines.at(line - 1).trimmed(), QString::fromStdString(e.message()))));
        }
        // Every statement starts on a line the map ties to code.
        std::set<int> parsedLines;
        collectLines(statements, parsedLines);
        // The check runs one way: a parsed statement must be in the map, but a map line that was
        // left out above is not missed.
        for (const int line : parsedLines)
            QVERIFY2(statementLines.count(first + line - 1),
                     qPrintable(lines.at(first + line - 2)));
        ++bodies;
    }
    // Without any body the loops would check nothing and the test would pass.
    QVERIFY(bodies > 0);
}

QTEST_GUILESS_MAIN(TestSnippetParser)
#include "tst_snippetparser.moc"
