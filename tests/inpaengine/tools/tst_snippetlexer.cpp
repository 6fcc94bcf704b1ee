/*
 * Checks how the snippet lexer cuts source text into tokens and how it refuses text it can't read.
 * Table rows hold a source and the expected outcome as plain text: cutsTokens() compares a
 * rendering of the token list, refusesBadText() the text of the thrown error. The helpers in the
 * unnamed namespace make both renderings, so a token row covers kind, decoded text and position at
 * once. One more test builds IpoCompileError directly, because the error rows rest on its "line
 * L:C: message" form.
 */
#include "inpaengine/src/ipo/ipo_compile_error.h"
#include "inpaengine/src/tools/snippet_lexer.h"

#include <QTest>

#include <string>

using namespace Inpa;

namespace {

// Only these three control characters are spelled out; a backslash is not doubled. A decoded line
// feed and the two bytes backslash and n therefore print alike, which matters when a new escape
// row is written.
QByteArray visible(const std::string& text)
{
    QByteArray shown;
    for (const char c : text) {
        if (c == '\n')
            shown += "\\n";
        else if (c == '\r')
            shown += "\\r";
        else if (c == '\t')
            shown += "\\t";
        else
            shown += c;
    }
    return shown;
}

// "kind(text)@line:column" for every token, the end token as "end@line:column".
QByteArray describeTokens(const std::string& source)
{
    // Indexed by token.kind, so the order must follow the enumerators' values, with End first. A
    // kind added behind the last one needs a word here too, or the lookup runs past the array.
    static const char* const kinds[] = { "end", "name", "int", "real", "string", "punct" };
    QByteArrayList parts;
    for (const SnippetToken& token : SnippetLexer(source).tokenize()) {
        QByteArray part = kinds[token.kind];
        if (token.kind != SnippetToken::End)
            part += '(' + visible(token.text) + ')';
        part += '@' + QByteArray::number(token.line) + ':' + QByteArray::number(token.column);
        parts << part;
    }
    return parts.join(' ');
}

// Gives the text "no error" when the lexer accepts the source, so a row that should fail shows
// that in the comparison. Only IpoCompileError is caught; another exception would leave the test
// function.
QByteArray lexError(const std::string& source)
{
    try {
        SnippetLexer(source).tokenize();
    } catch (const IpoCompileError& e) {
        return e.what();
    }
    return "no error";
}

} // namespace

class TestSnippetLexer : public QObject
{
    Q_OBJECT
private slots:
    void cutsTokens_data();
    void cutsTokens();
    void refusesBadText_data();
    void refusesBadText();
    void compileErrorNamesItsPlace();
};

void TestSnippetLexer::cutsTokens_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("tokens");

    const auto row = [](const char* name, const QByteArray& source, const char* tokens) {
        QTest::newRow(name) << source << QByteArray(tokens);
    };
    row("empty", "", "end@1:1");
    // Five blank bytes fill columns 1 to 5, so the end stands in column 6.
    row("blanks only", " \t\r\v\f", "end@1:6");
    row("end behind a final line feed", "a\n", "name(a)@1:1 end@2:1");
    row("names", "_a1 IF b_", "name(_a1)@1:1 name(IF)@1:5 name(b_)@1:8 end@1:10");
    row("hex", "0x1F 0XaB", "int(0x1F)@1:1 int(0XaB)@1:6 end@1:10");
    row("hex stops at a letter", "0x1G", "int(0x1)@1:1 name(G)@1:4 end@1:5");
    row("point first", ".5", "real(.5)@1:1 end@1:3");
    row("point last", "1.", "real(1.)@1:1 end@1:3");
    row("second point starts a number", "1.2.3", "real(1.2)@1:1 real(.3)@1:4 end@1:6");
    row("exponent", "1e5 2E-3 4.5e+6", "real(1e5)@1:1 real(2E-3)@1:5 real(4.5e+6)@1:10 end@1:16");
    // A sign behind the e is enough to make the exponent part of the number, even without digits.
    // With nothing behind it, as in the next row, the e is cut off as a name.
    row("exponent sign at the end", "1e+", "real(1e+)@1:1 end@1:4");
    row("e at the very end", "1e", "int(1)@1:1 name(e)@1:2 end@1:3");
    row("letters after a number", "12ab", "int(12)@1:1 name(ab)@1:3 end@1:5");
    row("leading zero", "010", "int(010)@1:1 end@1:4");
    row("lone point is punctuation only before a digit", "x=.5",
        "name(x)@1:1 punct(=)@1:2 real(.5)@1:3 end@1:5");
    row("two-character operators", "==!=<=>=&&||",
        "punct(==)@1:1 punct(!=)@1:3 punct(<=)@1:5 punct(>=)@1:7 punct(&&)@1:9 "
        "punct(||)@1:11 end@1:13");
    row("one-character operators", "(),;=<>+-*/!&|^{}:",
        "punct(()@1:1 punct())@1:2 punct(,)@1:3 punct(;)@1:4 punct(=)@1:5 punct(<)@1:6 "
        "punct(>)@1:7 punct(+)@1:8 punct(-)@1:9 punct(*)@1:10 punct(/)@1:11 punct(!)@1:12 "
        "punct(&)@1:13 punct(|)@1:14 punct(^)@1:15 punct({)@1:16 punct(})@1:17 "
        "punct(:)@1:18 end@1:19");
    row("split operators",
        "= = ! =", "punct(=)@1:1 punct(=)@1:3 punct(!)@1:5 punct(=)@1:7 end@1:8");
    // The token text is the decoded string, but the end column counts source bytes: 18 from quote
    // to quote, so the end is at 19.
    row("escapes", R"("a\"b\\c\nd\re\tf")", "string(a\"b\\c\\nd\\re\\tf)@1:1 end@1:19");
    row("unknown escape keeps both bytes", R"("\q")", "string(\\q)@1:1 end@1:5");
    row("backslash before a quote that then closes", R"("\\" x)",
        "string(\\)@1:1 name(x)@1:6 end@1:7");
    row("UTF-8 passes unchanged", "\"\xC3\xA4\xE2\x82\xAC\"",
        "string(\xC3\xA4\xE2\x82\xAC)@1:1 end@1:8");
    row("line comment", "a // b ( \"\nc", "name(a)@1:1 name(c)@2:1 end@2:2");
    row("line comment at the end", "a //", "name(a)@1:1 end@1:5");
    row("block comment across lines", "a /* x\n y */ b", "name(a)@1:1 name(b)@2:7 end@2:8");
    row("block comments do not nest", "/* a /* b */ c */",
        "name(c)@1:14 punct(*)@1:16 punct(/)@1:17 end@1:18");
    row("tab is one column", "\ta\tb", "name(a)@1:2 name(b)@1:4 end@1:5");
    row("columns count bytes", "\"\xC3\xA4\" x", "string(\xC3\xA4)@1:1 name(x)@1:6 end@1:7");
    row("division", "a/b", "name(a)@1:1 punct(/)@1:2 name(b)@1:3 end@1:4");
}

void TestSnippetLexer::cutsTokens()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, tokens);
    QCOMPARE(describeTokens(source.toStdString()), tokens);
}

void TestSnippetLexer::refusesBadText_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("error");

    const auto row = [](const char* name, const QByteArray& source, const char* error) {
        QTest::newRow(name) << source << QByteArray(error);
    };
    row("prefix only", "0x", "line 1:1: bad hex number");
    row("prefix before a letter", "x = 0xg", "line 1:5: bad hex number");
    row("member access", "a.b", "line 1:2: unexpected character '.'");
    row("percent on a later line", "x\n  %", "line 2:3: unexpected character '%'");
    row("bracket", "a[1]", "line 1:2: unexpected character '['");
    row("apostrophe", "'a'", "line 1:1: unexpected character '''");
    // The lexer works on bytes, so the message carries only the first byte of the two-byte letter.
    row("non-ASCII letter", "a \xC3\xA4", "line 1:3: unexpected character '\xC3'");
    row("high byte", "\x80", "line 1:1: unexpected character '\x80'");
    row("control byte", "a\x01", "line 1:2: unexpected character '\\x01'");
    // The length is passed because a QByteArray built from a C string would stop at the NUL and
    // hold only "a".
    row("NUL byte", QByteArray("a\0", 2), "line 1:2: unexpected character '\\x00'");
    // Unterminated strings and comments are reported where they open, not where the input ends.
    row("string to the end", "\"abc", "line 1:1: unterminated string");
    row("string to a line feed", "x = \"ab\ncd\"", "line 1:5: unterminated string");
    row("backslash at the end", "\"ab\\", "line 1:1: unterminated string");
    row("escaped line feed", "\"ab\\\n\"", "line 1:1: unterminated string");
    row("open comment", "a /* b", "line 1:3: unterminated comment");
    row("open comment after a closed one", "/* a */\n /* b *", "line 2:2: unterminated comment");
}

void TestSnippetLexer::refusesBadText()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, error);
    QCOMPARE(lexError(source.toStdString()), error);
}

void TestSnippetLexer::compileErrorNamesItsPlace()
{
    const IpoCompileError error("missing '}'", 3, 7);
    QCOMPARE(QByteArray(error.what()), QByteArray("line 3:7: missing '}'"));
    QCOMPARE(error.message(), std::string("missing '}'"));

    // A copy must keep place and text, since an exception object may be copied on its way to the
    // handler.
    const IpoCompileError copy = error;
    QCOMPARE(copy.line(), 3);
    QCOMPARE(copy.column(), 7);
    QCOMPARE(QByteArray(copy.what()), QByteArray(error.what()));

    try {
        // Caught through the base class, so the type has to stay derived from std::runtime_error.
        // With no place to name, 0:0 still appears in the text.
        throw IpoCompileError("no model is open", 0, 0);
    } catch (const std::runtime_error& e) {
        QCOMPARE(QByteArray(e.what()), QByteArray("line 0:0: no model is open"));
    }
}

QTEST_GUILESS_MAIN(TestSnippetLexer)
#include "tst_snippetlexer.moc"
