/*
 * Checks the functions that read and set the description in the leading line comment of a script,
 * quote text as a JavaScript string literal, and generate a script that runs one job. Each _data()
 * function lists inputs with the exact text expected, and QTest calls the function it belongs to
 * once per row. The generator brings the other parts together: its output opens with a description
 * line and passes its values as quoted literals.
 */
#include "jsscripting/scriptsourcetext.h"

#include <QTest>

namespace {

// The byte-order mark as a character, written by its code point because it is invisible in an
// editor.
const QString kMark = QString(QChar(0xFEFF));

} // namespace

class TestScriptSourceText : public QObject
{
    Q_OBJECT
private slots:
    void descriptionIsTheFirstLineComment_data();
    void descriptionIsTheFirstLineComment();
    void withDescriptionLineSetsTheFirstLine_data();
    void withDescriptionLineSetsTheFirstLine();

    void jsStringLiteralEscapesWhatWouldEndOrBreakTheString_data();
    void jsStringLiteralEscapesWhatWouldEndOrBreakTheString();

    void jobScriptCallsExecJob_data();
    void jobScriptCallsExecJob();
};

void TestScriptSourceText::descriptionIsTheFirstLineComment_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("description");
    QTest::newRow("three slashes") << "/// Reads the faults\ncode();"
                                   << "Reads the faults";
    QTest::newRow("indented comment") << "  // Reads the faults"
                                      << "Reads the faults";
    QTest::newRow("empty comment") << "// \ncode();"
                                   << "";
    // Only the very first line counts, so a comment below an interpreter line is not a
    // description.
    QTest::newRow("interpreter line") << "#!x\n// not first"
                                      << "";
    // The carriage return belongs to the line end and must not stay in the description.
    QTest::newRow("CR LF line end") << "// Old\r\ncode();"
                                    << "Old";
    QTest::newRow("after a byte-order mark") << kMark + "// Marked\n"
                                             << "Marked";
    QTest::newRow("code first") << "code(); // later"
                                << "";
    QTest::newRow("empty text") << ""
                                << "";
}

void TestScriptSourceText::descriptionIsTheFirstLineComment()
{
    QFETCH(QString, text);
    QFETCH(QString, description);
    QCOMPARE(scriptDescription(text), description);
}

void TestScriptSourceText::withDescriptionLineSetsTheFirstLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("expected");
    // A first line that is no comment is never overwritten; the new line goes in front, even of an
    // interpreter line.
    QTest::newRow("no comment line: goes in front") << "#!x\ncode();"
                                                    << "New"
                                                    << "// New\n#!x\ncode();";
    // The mark must stay the first character of the text, and the replaced line keeps its own kind
    // of line end.
    QTest::newRow("mark, comment and CR LF kept") << kMark + "// Old\r\ncode();"
                                                  << "New" << kMark + "// New\r\ncode();";
    // The whole line is rewritten in the plain form, so the indentation and the third slash are
    // lost.
    QTest::newRow("comment line replaced") << "  /// Old\ncode();"
                                           << "New"
                                           << "// New\ncode();";
    // Replacing a line without a line feed adds none, whereas the insertion into an empty text in
    // the last row does.
    QTest::newRow("comment without line feed") << "// Old"
                                               << "New"
                                               << "// New";
    // CR and LF each become a space and the ends are trimmed, which leaves two spaces between the
    // words. An unchanged line break would push "lines" out of the comment and into the code.
    QTest::newRow("made one line") << "code();"
                                   << " two\r\nlines "
                                   << "// two  lines\ncode();";
    // An empty description means no change; it does not remove the comment that is there.
    QTest::newRow("empty description") << "// Old\ncode();"
                                       << ""
                                       << "// Old\ncode();";
    QTest::newRow("blank description") << "code();"
                                       << " \r\n "
                                       << "code();";
    QTest::newRow("empty text") << ""
                                << "New"
                                << "// New\n";
}

void TestScriptSourceText::withDescriptionLineSetsTheFirstLine()
{
    QFETCH(QString, text);
    QFETCH(QString, description);
    QFETCH(QString, expected);
    QCOMPARE(withDescriptionLine(text, description), expected);
}

void TestScriptSourceText::jsStringLiteralEscapesWhatWouldEndOrBreakTheString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("literal");
    // Without the C++ escapes, the input is a backslash and a quote. Each gets a backslash in
    // front, so two characters become four, six with the enclosing quotes.
    QTest::newRow("backslash and quote") << "\\\""
                                         << "\"\\\\\\\"\"";
    QTest::newRow("line ends and tab") << "a\tb\r\nc"
                                       << "\"a\\tb\\r\\nc\"";
    // JavaScript counts both characters as line terminators, and before ES2019 they were not
    // allowed unescaped inside a string literal.
    QTest::newRow("line and paragraph separators")
        << QString(QChar(0x2028)) + QChar(0x2029) << "\"\\u2028\\u2029\"";
    // The apostrophe cannot end a literal in double quotes, and JavaScript, unlike JSON, accepts a
    // raw control character such as 0x01.
    QTest::newRow("other characters unchanged")
        << QStringLiteral("ä'\x01") << QStringLiteral("\"ä'\x01\"");
    QTest::newRow("empty") << ""
                           << "\"\"";
}

void TestScriptSourceText::jsStringLiteralEscapesWhatWouldEndOrBreakTheString()
{
    QFETCH(QString, text);
    QFETCH(QString, literal);
    QCOMPARE(jsStringLiteral(text), literal);
}

void TestScriptSourceText::jobScriptCallsExecJob_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("ecu");
    QTest::addColumn<QString>("job");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("source");
    // Without an ECU the script names the global ECU unquoted, so the value is taken from the run
    // and not fixed in the text. Empty arguments leave out the third parameter altogether.
    QTest::newRow("no ECU: the run's global")
        << "Read faults"
        << ""
        << "FS_LESEN"
        << ""
        << "// Read faults\nscripting.execJob(ECU, \"FS_LESEN\");\n";
    // A given ECU is put in upper case and written as a literal, which ties the script to it.
    QTest::newRow("ECU normalised, arguments")
        << "Read faults"
        << "dme"
        << "FS_LESEN"
        << "1;2"
        << "// Read faults\nscripting.execJob(\"DME\", \"FS_LESEN\", \"1;2\");\n";
    // The description falls back to the job and its arguments, joined by a space, so the first
    // line is still a useful comment.
    QTest::newRow("empty description: job and arguments")
        << ""
        << "DME"
        << "STATUS"
        << "a;b"
        << "// STATUS a;b\nscripting.execJob(\"DME\", \"STATUS\", \"a;b\");\n";
    // A blank description counts as empty, and with no arguments no trailing space follows the
    // job.
    QTest::newRow("empty description: job alone")
        << " "
        << ""
        << "IDENT"
        << ""
        << "// IDENT\nscripting.execJob(ECU, \"IDENT\");\n";
    // "1 2" is not accepted as an ECU name, so it is dropped in favour of the global instead of
    // being quoted into the call.
    QTest::newRow("invalid ECU: the run's global") << "x"
                                                   << "1 2"
                                                   << "IDENT"
                                                   << ""
                                                   << "// x\nscripting.execJob(ECU, \"IDENT\");\n";
    // A line break in any field would end the comment or split the call.
    QTest::newRow("fields made one line, quotes escaped")
        << "two\nlines"
        << ""
        << "J\r\n"
        << "say \"hi\"\n"
        << "// two lines\nscripting.execJob(ECU, \"J\", \"say \\\"hi\\\"\");\n";
}

void TestScriptSourceText::jobScriptCallsExecJob()
{
    QFETCH(QString, description);
    QFETCH(QString, ecu);
    QFETCH(QString, job);
    QFETCH(QString, arguments);
    QFETCH(QString, source);
    // The fields are filled by position, so their order here must match the declaration of the
    // struct. Comparing the entire source also fixes its spacing and the final line feed.
    QCOMPARE(buildJobScriptSource({ description, ecu, job, arguments }), source);
}

QTEST_GUILESS_MAIN(TestScriptSourceText)
#include "tst_scriptsourcetext.moc"
