#include "aichat/chatentries.h"
#include "aichat/chatmarkdown.h"

#include <QJsonObject>
#include <QTest>
#include <QTime>

namespace {

const QString kPre = QStringLiteral(
    "<pre style=\"background:#1e1e1e; border:1px solid #3c3c3c; padding:6px; border-radius:4px; "
    "overflow-x:auto; font-family:monospace; font-size:10pt;\">");
const QString kTable
    = QStringLiteral("<table style=\"border-collapse:collapse; margin:6px 0; width:100%;\">");

QString th(const QString& text)
{
    return QStringLiteral("<th style=\"border:1px solid #3c3c3c; padding:4px 8px; "
                          "background:#2d2d30; text-align:center;\">%1</th>")
        .arg(text);
}

QString td(const QString& text)
{
    return QStringLiteral("<td style=\"border:1px solid #3c3c3c; padding:4px 8px; "
                          "background:#1e1e1e; text-align:left;\">%1</td>")
        .arg(text);
}

QString row(const QString& cells)
{
    return QStringLiteral("<tr>") + cells + QStringLiteral("</tr>");
}

QString item(const QString& text)
{
    return QStringLiteral("<span style=\"margin-left:12px; display:block;\">%1</span>").arg(text);
}

QString heading(int points, const QString& text)
{
    return QStringLiteral("<span style=\"font-size:%1pt; font-weight:bold;\">%2</span>")
        .arg(points)
        .arg(text);
}

QString code(const QString& text)
{
    return QStringLiteral("<code style=\"background:#2d2d30; padding:1px 4px; border-radius:3px; "
                          "font-family:monospace;\">%1</code>")
        .arg(text);
}

} // namespace

class TestChatTranscript : public QObject
{
    Q_OBJECT
private slots:
    void markdownBecomesViewHtml_data();
    void markdownBecomesViewHtml();
    void entryShowsRoleTimeAndBody_data();
    void entryShowsRoleTimeAndBody();
    void welcomePointsToTheMcpServerOrHowToEnableIt();
    void toolStepShowsEscapedCallAndCutResult();
};

void TestChatTranscript::markdownBecomesViewHtml_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("html");

    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("escaped") << "x < y & \"z\""
                             << "x &lt; y &amp; &quot;z&quot;";
    QTest::newRow("fourth level stays plain") << "#### x"
                                              << "#### x";
    QTest::newRow("no blank after the sign") << "#x"
                                             << "#x";
    QTest::newRow("indented heading") << " # x"
                                      << " # x";
    QTest::newRow("third level") << "### a" << heading(14, "a");
    QTest::newRow("second level") << "## a" << heading(15, "a");
    QTest::newRow("first level") << "# a" << heading(16, "a");
    QTest::newRow("two paragraph lines") << "a\nb"
                                         << "a<br>b";
    QTest::newRow("blank line between") << "a\n\nb"
                                        << "a<br><br>b";
    QTest::newRow("line break tags") << "a<br/>b<br />c<br>d"
                                     << "a<br>b<br>c<br>d";
    QTest::newRow("bold") << "**b**"
                          << "<b>b</b>";
    QTest::newRow("italic") << "*i*"
                            << "<i>i</i>";
    QTest::newRow("bold beside italic") << "**b** and *i*"
                                        << "<b>b</b> and <i>i</i>";
    QTest::newRow("code escaped, stars kept") << "run `a<b` *now*"
                                              << "run " + code("a&lt;b") + " <i>now</i>";
    QTest::newRow("dash bullet, single stars literal") << "- *x*" << item("• *x*");
    QTest::newRow("bullet sign") << "• a" << item("• a");
    QTest::newRow("star bullet with bold") << "* **b** `c`" << item("• <b>b</b> " + code("c"));
    QTest::newRow("numbered") << "3. a" << item("3. a");
    QTest::newRow("paragraph around a list") << "x\n- a\ny"
                                             << "x<br>" + item("• a") + "<br>y";

    QTest::newRow("closed fence, paragraph after")
        << "text\n```cpp\nint a<b;\n  indented\n```\nafter"
        << "text" + kPre + "int a&lt;b;\n  indented</pre>after";
    QTest::newRow("unclosed fence takes the rest")
        << "```\n**x**\n\n| a |" << kPre + "**x**\n\n| a |</pre>";

    const QString header = row(th("A") + th("B"));
    QTest::newRow("table with separator and two rows")
        << "| A | B |\n|---|:--:|\n| 1 | 2 |\n| 3 | 4 |"
        << kTable + header + row(td("1") + td("2")) + row(td("3") + td("4")) + "</table>";
    QTest::newRow("short row writes its own cells")
        << "| A | B |\n| 1 |" << kTable + header + row(td("1")) + "</table>";
    QTest::newRow("row without outer pipes") << "A | B\n|---|---|"
                                             << "A | B" + kTable + "</table>";
    QTest::newRow("empty cells kept in a row with content")
        << "| A | B |\n|  | 2 |" << kTable + header + row(td("") + td("2")) + "</table>";
    QTest::newRow("cells take bold and code, not italic")
        << "| **b** | *i* | `c` |"
        << kTable + row(th("<b>b</b>") + th("*i*") + th(code("c"))) + "</table>";
    QTest::newRow("one blank line joins the table")
        << "| A |\n\n| 1 |" << kTable + row(th("A")) + row(td("1")) + "</table>";
    QTest::newRow("two blank lines split it")
        << "| A |\n\n\n| 1 |"
        << kTable + row(th("A")) + "</table><br>" + kTable + row(th("1")) + "</table>";
    QTest::newRow("paragraph after a table")
        << "| A |\nafter" << kTable + row(th("A")) + "</table>after";
    QTest::newRow("long line between table lines splits it")
        << "| A |\n" + QString(80, 'x') + "\n| 1 |"
        << kTable + row(th("A")) + "</table>" + QString(80, 'x') + kTable + row(th("1"))
            + "</table>";
}

void TestChatTranscript::markdownBecomesViewHtml()
{
    QFETCH(QString, markdown);
    QFETCH(QString, html);
    QCOMPARE(ChatMarkdown::markdownToHtml(markdown), html);
}

void TestChatTranscript::entryShowsRoleTimeAndBody_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("body");

    QTest::newRow("user text stays literal") << "user"
                                             << "<b>x</b>\ny"
                                             << "#2196F3"
                                             << "You"
                                             << "&lt;b&gt;x&lt;/b&gt;<br>y";
    QTest::newRow("assistant text is Markdown") << "assistant"
                                                << "**b**\n- a"
                                                << "#4CAF50"
                                                << "AI"
                                                << "<b>b</b><br>" + item("• a");
    QTest::newRow("system") << "system"
                            << "Stopped."
                            << "#9E9E9E"
                            << "System"
                            << "Stopped.";
    QTest::newRow("error") << "error"
                           << "a & b"
                           << "#F44336"
                           << "Error"
                           << "a &amp; b";
    QTest::newRow("unknown role shows as error") << "tool"
                                                 << "x"
                                                 << "#F44336"
                                                 << "Error"
                                                 << "x";
}

void TestChatTranscript::entryShowsRoleTimeAndBody()
{
    QFETCH(QString, role);
    QFETCH(QString, text);
    QFETCH(QString, colour);
    QFETCH(QString, label);
    QFETCH(QString, body);
    const QString expected
        = QStringLiteral(
              "<div style=\"margin: 4px 0;\"><span style=\"color:%1; font-weight:bold;\">"
              "[09:05:07] %2:</span> <span style=\"white-space: pre-wrap;\">%3</span>"
              "</div>")
              .arg(colour, label, body);
    QCOMPARE(ChatEntries::entryHtml(role, text, QTime(9, 5, 7)), expected);
}

void TestChatTranscript::welcomePointsToTheMcpServerOrHowToEnableIt()
{
    const QString start = QStringLiteral(
        "<div style='color:#888; font-style:italic; font-size:10pt; margin-bottom:6px;'>Welcome "
        "to Kovr0 &amp; co AI chat. Ask about ECU data, jobs, fault codes, etc.<br>");
    QCOMPARE(ChatEntries::welcomeHtml("Kovr0 & co", {}),
             start
                 + "Tip: Kovr0 &amp; co can also expose an <b>MCP server</b> so external AI "
                   "clients (Claude Desktop, Cursor) can drive it using your own AI subscription "
                   "instead of an API key. Enable it in Tools → Settings → Service.</div>");
    QCOMPARE(ChatEntries::welcomeHtml("Kovr0 & co", "http://127.0.0.1:13721/mcp?a=1&b=2"),
             start
                 + "<b>MCP server</b> is also available at <code style='color:#4CAF50;'>"
                   "http://127.0.0.1:13721/mcp?a=1&amp;b=2</code> — connect Claude Desktop, "
                   "Cursor, or Claude Code to use your own AI subscription instead of an API key. "
                   "See <i>docs/MCP_CLIENT_SETUP.md</i> for setup.</div>");
}

void TestChatTranscript::toolStepShowsEscapedCallAndCutResult()
{
    const QString box = QStringLiteral(
        "<div style=\"margin: 2px 0; padding: 4px; background: #f5f5f5; border-left: 3px solid "
        "#FF9800;\"><span style=\"color:#FF9800; font-weight:bold;\">Tool: %1</span><span "
        "style=\"color:#666;\">(%2)</span><br><span style=\"color:#333; font-size: 9pt; "
        "white-space: pre-wrap;\">%3</span></div>");
    const QJsonObject args{ { "ecu", "<x>" } };
    // {"ok":true,"result":"…"} is 23 characters around the text: 500 in all stay whole, 501
    // lose their last one.
    const QJsonObject exact{ { "ok", true }, { "result", QString(477, 'a') } };
    QCOMPARE(
        ChatEntries::toolStepHtml("listJobs", args, exact),
        box.arg("listJobs", "{&quot;ecu&quot;:&quot;&lt;x&gt;&quot;}",
                "{&quot;ok&quot;:true,&quot;result&quot;:&quot;" + QString(477, 'a') + "&quot;}"));
    const QJsonObject longer{ { "ok", true }, { "result", QString(478, 'a') } };
    QCOMPARE(ChatEntries::toolStepHtml("a&b", {}, longer),
             box.arg("a&amp;b", "{}",
                     "{&quot;ok&quot;:true,&quot;result&quot;:&quot;" + QString(478, 'a')
                         + "&quot;..."));
}

QTEST_APPLESS_MAIN(TestChatTranscript)
#include "tst_chattranscript.moc"
