/*
 * Checks how the JSON text of a script run is turned into forms for display and export: a result
 * table, the job call behind it, CSV, indented JSON, a duration and an HTML page. Many replies are
 * built by jobReply. resultTableFromRun and jobCallFromRun judge a reply separately, so one may
 * give a job call yet no table. A table that was read can then go on to resultTableToCsv.
 */
#include "jsscripting/scriptresulttable.h"
#include "jsscripting/scriptresulttext.h"

#include <QTest>

using namespace ScriptResults;

namespace {

// A job reply as the scripting service answers it, with the given "sets" member text.
QString jobReply(const QString& okValue, const QString& sets)
{
    // Both arguments are raw JSON, so a row can pass true or a quoted string as the ok value.
    // Empty sets text leaves the member out altogether, while [] gives an empty array; the rows
    // rely on that difference. The two-argument arg() replaces both places in one pass, so a
    // percent sign within the sets text is left alone.
    return QStringLiteral(R"({"ok":%1,"result":{"jobName":"STATUS","ecu":"DME","params":"1;2"%2}})")
        .arg(okValue, sets.isEmpty() ? QString() : QStringLiteral(",\"sets\":") + sets);
}

} // namespace

class TestScriptResults : public QObject
{
    Q_OBJECT
private slots:
    void readsTheTableOfAJobReply_data();
    void readsTheTableOfAJobReply();
    void readsTheJobCallOfAJobReply_data();
    void readsTheJobCallOfAJobReply();
    void quotesCsvFieldsOnlyWhereNeeded_data();
    void quotesCsvFieldsOnlyWhereNeeded();
    void writesTheTableAsCsvRowsEndedByLineFeeds();
    void formatsDurations_data();
    void formatsDurations();
    void prettyJsonIndentsDocumentsAndKeepsOtherText_data();
    void prettyJsonIndentsDocumentsAndKeepsOtherText();
    void htmlPageEscapesTheTitleButNotTheBody();
};

void TestScriptResults::readsTheTableOfAJobReply_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QList<QStringList>>("rows");

    // One row comes out per result, not per set, and the set number is repeated on each. C has no
    // unit member and gets an empty cell, so its row still has four cells.
    QTest::newRow("two sets") << jobReply(
        "true",
        R"([{"setNumber":0,"results":[{"name":"A","value":"1","unit":"V"}]},)"
        R"({"setNumber":1,"results":[{"name":"B","value":"x","unit":""},{"name":"C","value":"y"}]}])")
                              << true
                              << QList<QStringList>{ { "0", "A", "1", "V" },
                                                     { "1", "B", "x", "" },
                                                     { "1", "C", "y", "" } };
    QTest::newRow("ok false still has a table")
        << jobReply("false", R"([{"setNumber":2,"results":[{"name":"E","value":"v","unit":"u"}]}])")
        << true << QList<QStringList>{ { "2", "E", "v", "u" } };
    // A missing set number reads as 0. The value has to be a string, so the number 5 leaves the
    // cell empty.
    QTest::newRow("no setNumber, number value")
        << jobReply("true", R"([{"results":[{"name":"N","value":5,"unit":"rpm"}]}])") << true
        << QList<QStringList>{ { "0", "N", "", "rpm" } };
    // 1.5 is no whole number and falls back to 0; the 7 in place of a set is skipped without
    // spoiling the table.
    QTest::newRow("fractional setNumber, non-object set")
        << jobReply("true", R"([{"setNumber":1.5,"results":[{"name":"F"}]},7])") << true
        << QList<QStringList>{ { "0", "F", "", "" } };
    QTest::newRow("empty sets") << jobReply("true", "[]") << true << QList<QStringList>{};
    QTest::newRow("ok a string") << jobReply("\"yes\"", "[]") << false << QList<QStringList>{};
    QTest::newRow("no sets") << jobReply("true", QString()) << false << QList<QStringList>{};
    QTest::newRow("sets an object") << jobReply("true", "{}") << false << QList<QStringList>{};
    QTest::newRow("not json") << QStringLiteral("{oops") << false << QList<QStringList>{};
    QTest::newRow("array") << QStringLiteral("[1,2]") << false << QList<QStringList>{};
}

void TestScriptResults::readsTheTableOfAJobReply()
{
    QFETCH(QString, json);
    QFETCH(bool, valid);
    QFETCH(QList<QStringList>, rows);
    const ResultTable table = resultTableFromRun(json);
    QCOMPARE(table.valid, valid);
    // A refused reply must leave header and rows empty, not just clear the valid flag.
    const QStringList header
        = valid ? QStringList{ "Set", "Name", "Value", "Unit" } : QStringList();
    QCOMPARE(table.header, header);
    QCOMPARE(table.rows, rows);
}

void TestScriptResults::readsTheJobCallOfAJobReply_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QStringList>("call"); // ecu, job, params

    QTest::newRow("job envelope") << jobReply("true", "[]") << true
                                  << QStringList{ "DME", "STATUS", "1;2" };
    // No sets here: the table reader would refuse this reply, but the call can still be read.
    QTest::newRow("failed job envelope")
        << jobReply("false", QString()) << true << QStringList{ "DME", "STATUS", "1;2" };
    QTest::newRow("no job name") << QStringLiteral(R"({"ok":true,"result":{}})") << false
                                 << QStringList{ "", "", "" };
    // The result names a job, yet without ok it is not taken as a reply and all three texts stay
    // empty.
    QTest::newRow("ok missing") << QStringLiteral(
        R"({"result":{"jobName":"J","ecu":"E","params":""}})")
                                << false << QStringList{ "", "", "" };
    QTest::newRow("bare number") << QStringLiteral("42") << false << QStringList{ "", "", "" };
}

void TestScriptResults::readsTheJobCallOfAJobReply()
{
    QFETCH(QString, json);
    QFETCH(bool, valid);
    QFETCH(QStringList, call);
    const ScriptJobCall read = jobCallFromRun(json);
    QCOMPARE(read.valid, valid);
    // The extra parentheses keep the commas in the braces from being read as macro arguments.
    QCOMPARE((QStringList{ read.ecu, read.jobName, read.params }), call);
}

void TestScriptResults::quotesCsvFieldsOnlyWhereNeeded_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain") << "x"
                           << "x";
    QTest::newRow("separator") << "12;5"
                               << "\"12;5\"";
    QTest::newRow("quote") << "a\"b"
                           << "\"a\"\"b\"";
    QTest::newRow("line feed") << "a\nb"
                               << "\"a\nb\"";
    QTest::newRow("carriage return") << "a\rb"
                                     << "\"a\rb\"";
    // Quoting depends on the separator passed in, here a semicolon; with a comma as separator, b,c
    // is quoted further down.
    QTest::newRow("comma is no separator here") << "1,5"
                                                << "1,5";
    QTest::newRow("empty") << ""
                           << "";
}

void TestScriptResults::quotesCsvFieldsOnlyWhereNeeded()
{
    QFETCH(QString, field);
    QFETCH(QString, written);
    QCOMPARE(csvField(field, u';'), written);
}

void TestScriptResults::writesTheTableAsCsvRowsEndedByLineFeeds()
{
    // The backslashes are JSON escapes inside a raw string, so the value read is say "hi". In CSV
    // each quote is then doubled and the field enclosed.
    const ResultTable table = resultTableFromRun(
        jobReply("true",
                 R"([{"setNumber":1,"results":[{"name":"U","value":"12;5","unit":"V"},)"
                 R"({"name":"T","value":"say \"hi\"","unit":""}]}])"));
    QCOMPARE(resultTableToCsv(table, u';'),
             QStringLiteral("Set;Name;Value;Unit\n1;U;\"12;5\";V\n1;T;\"say \"\"hi\"\"\";\n"));

    QString out = QStringLiteral("lead\n");
    appendCsvRow(out, { "a", "b,c" }, u',');
    QCOMPARE(out, QStringLiteral("lead\na,\"b,c\"\n"));
}

void TestScriptResults::formatsDurations_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << qint64(0) << "0 ms";
    QTest::newRow("999") << qint64(999) << "999 ms";
    QTest::newRow("1000") << qint64(1000) << "1.0 s";
    QTest::newRow("1500") << qint64(1500) << "1.5 s";
    // Minutes are not split off: 61234 ms is 61.234 s, shown with one decimal.
    QTest::newRow("61234") << qint64(61234) << "61.2 s";
}

void TestScriptResults::formatsDurations()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(formatDuration(ms), text);
}

void TestScriptResults::prettyJsonIndentsDocumentsAndKeepsOtherText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("object") << "{\"a\":1}"
                            << "{\n    \"a\": 1\n}\n";
    QTest::newRow("array") << "[1]"
                           << "[\n    1\n]\n";
    // Valid JSON, but a bare value is not laid out anew as objects and arrays are; it comes back
    // as given, without an added line feed.
    QTest::newRow("number") << "42"
                            << "42";
    QTest::newRow("string") << "\"s\""
                            << "\"s\"";
    QTest::newRow("broken") << "{\"a\":"
                            << "{\"a\":";
}

void TestScriptResults::prettyJsonIndentsDocumentsAndKeepsOtherText()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(prettyJson(text), shown);
}

void TestScriptResults::htmlPageEscapesTheTitleButNotTheBody()
{
    // The body goes in as markup, so whoever builds it has to escape the values it holds.
    QCOMPARE(htmlPage("<x> & \"y\"", "<b>y</b>"),
             QStringLiteral("<!DOCTYPE html>\n<meta charset=\"utf-8\">\n"
                            "<title>&lt;x&gt; &amp; &quot;y&quot;</title>\n<b>y</b>\n"));
}

QTEST_APPLESS_MAIN(TestScriptResults)
#include "tst_scriptresults.moc"
