/*
 * Turns the Markdown subset of chat answers into HTML with inline styles. markdownToHtml splits
 * the text into lines and hands each run to one of three renderers: fenced code, a table or a
 * single paragraph line. Each renderer escapes the raw text before adding its own tags, so markup
 * inside an answer is shown as text. The finished pieces are then joined, with <br> only where no
 * block already breaks the line.
 */
#include "aichat/chatmarkdown.h"

#include <QList>
#include <QRegularExpression>
#include <QStringList>

namespace ChatMarkdown {

namespace {

// Exclusive bound on the trimmed length: a line of 79 between two table lines joins the table, one
// of 80 does not.
constexpr int kShortLineLength = 80;

const QString kPre = QStringLiteral(
    "<pre style=\"background:#1e1e1e; border:1px solid #3c3c3c; padding:6px; border-radius:4px; "
    "overflow-x:auto; font-family:monospace; font-size:10pt;\">%1</pre>");
// %1 appears twice, for the opening and the closing tag, so one value fills both.
const QString kCell = QStringLiteral(
    "<%1 style=\"border:1px solid #3c3c3c; padding:4px 8px; background:%2; text-align:%3;\">"
    "%4</%1>");
const QString kListItem
    = QStringLiteral("<span style=\"margin-left:12px; display:block;\">%1</span>");

// The lazy match ends at the nearest closing pair, so "**a** and **b**" gives two bold parts and
// not one long one.
QString bold(QString text)
{
    static const QRegularExpression pattern(QStringLiteral("\\*\\*(.+?)\\*\\*"));
    return text.replace(pattern, QStringLiteral("<b>\\1</b>"));
}

// The look-behind and look-ahead accept only a star with no star next to it, so an unpaired "**"
// left over from bold is not taken for italics.
QString italic(QString text)
{
    static const QRegularExpression pattern(
        QStringLiteral("(?<!\\*)\\*(?!\\*)(.+?)(?<!\\*)\\*(?!\\*)"));
    return text.replace(pattern, QStringLiteral("<i>\\1</i>"));
}

QString code(QString text)
{
    static const QRegularExpression pattern(QStringLiteral("`([^`]+?)`"));
    return text.replace(pattern,
                        QStringLiteral("<code style=\"background:#2d2d30; padding:1px 4px; "
                                       "border-radius:3px; font-family:monospace;\">\\1</code>"));
}

// Serves for both opening and closing fences. Indentation is allowed, and anything after the
// backticks, such as a language name, still counts as a fence.
bool isFence(const QString& line)
{
    return line.trimmed().startsWith(QLatin1String("```"));
}

// Table lines, and one short line between two of them, which joins the table.
QList<bool> tableMarks(const QStringList& lines)
{
    QList<bool> marked;
    marked.reserve(lines.size());
    for (const QString& line : lines)
        marked.append(line.trimmed().startsWith(QLatin1Char('|')));
    // The first and last line have a neighbour on one side only and are left out; with fewer than
    // three lines the loop does not run. A gap of two lines is never bridged, because neither of
    // them has a marked line on both sides.
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        if (!marked[i] && marked[i - 1] && marked[i + 1]
            && lines[i].trimmed().size() < kShortLineLength)
            marked[i] = true;
    }
    return marked;
}

// Empty when the row holds no cell with content: the separator row and rows of empty cells.
QString tableRow(const QString& row, bool header)
{
    // Matches cells such as "---" or ":--:", the alignment row under a Markdown header.
    static const QRegularExpression separatorCell(QStringLiteral("^[\\s\\-:]+$"));
    QString text = row.trimmed();
    if (!text.startsWith(QLatin1Char('|')))
        text.prepend(QLatin1Char('|'));
    if (!text.endsWith(QLatin1Char('|')))
        text.append(QLatin1Char('|'));
    // With the outer bars in place, cutting one character from each end leaves just the cells: "a
    // | b" becomes "|a | b|" and splits into "a " and " b". Without the cut the split would add an
    // empty cell at both ends.
    const QStringList cells = text.mid(1, text.size() - 2).split(QLatin1Char('|'));

    bool hasContent = false;
    for (const QString& cell : cells) {
        const QString trimmed = cell.trimmed();
        if (!trimmed.isEmpty() && !separatorCell.match(trimmed).hasMatch()) {
            hasContent = true;
            break;
        }
    }
    if (!hasContent)
        return {};

    const QString tag = header ? QStringLiteral("th") : QStringLiteral("td");
    const QString background = header ? QStringLiteral("#2d2d30") : QStringLiteral("#1e1e1e");
    const QString align = header ? QStringLiteral("center") : QStringLiteral("left");
    QString html = QStringLiteral("<tr>");
    // escaped has to run innermost, or the tags from bold and code would be escaped too. The
    // single arg call keeps a "%2" in a cell from being replaced.
    for (const QString& cell : cells)
        html += kCell.arg(tag, background, align, code(bold(escaped(cell.trimmed()))));
    return html + QStringLiteral("</tr>");
}

// The first row with content becomes the header. "|A|B|", "|---|---|", "|1|2|" gives a th row,
// nothing for the separator, then a td row.
QString table(const QStringList& lines)
{
    QString html = QStringLiteral("<table style=\"border-collapse:collapse; margin:6px 0; "
                                  "width:100%;\">");
    bool headerWritten = false;
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        // A line that joined the table through tableMarks may have no bar, for example a blank
        // one; it yields no row.
        if (!trimmed.contains(QLatin1Char('|')))
            continue;
        const QString row = tableRow(trimmed, !headerWritten);
        if (row.isEmpty())
            continue;
        headerWritten = true;
        html += row;
    }
    return html + QStringLiteral("</table>");
}

// Tries bullet, then number, then heading. A bullet needs a space after its mark, so a line
// starting with "**bold**" is not taken for one. List numbers are kept as written, not counted
// anew.
QString paragraph(const QString& line)
{
    static const QRegularExpression bullet(QStringLiteral("^\\s*[\\-\\*•]\\s+(.+)$"));
    static const QRegularExpression numbered(QStringLiteral("^\\s*(\\d+)\\.\\s+(.+)$"));

    if (const auto match = bullet.match(line); match.hasMatch())
        return kListItem.arg(QStringLiteral("• ") + code(bold(escaped(match.captured(1)))));
    if (const auto match = numbered.match(line); match.hasMatch())
        return kListItem.arg(match.captured(1) + QStringLiteral(". ")
                             + code(bold(escaped(match.captured(2)))));

    // Escaping leaves #, * and backticks alone, so the heading test and the inline passes below
    // still find their marks.
    QString html = escaped(line);
    struct Heading
    {
        const char* prefix;
        int points;
    };
    // Each prefix ends in a space, so "## " cannot match a line starting with "### ", and four
    // hashes match none. The mark must be at the very start of the line.
    for (const Heading& heading :
         { Heading{ "### ", 14 }, Heading{ "## ", 15 }, Heading{ "# ", 16 } }) {
        const QLatin1String prefix(heading.prefix);
        if (html.startsWith(prefix)) {
            // The size is filled in first and the text last, so a marker such as "%1" in the
            // heading itself is left alone.
            html = QStringLiteral("<span style=\"font-size:%1pt; font-weight:bold;\">%2</span>")
                       .arg(heading.points)
                       .arg(html.mid(prefix.size()));
            break;
        }
    }
    return code(italic(bold(html)));
}

// Looks at finished entries, not at the answer's own text: a typed "<table" has already become
// "&lt;table" and cannot match.
bool opensBlock(const QString& entry)
{
    return entry.startsWith(QLatin1String("<table")) || entry.startsWith(QLatin1String("<pre"))
        || entry.startsWith(QLatin1String("<div"));
}

bool closesBlock(const QString& entry)
{
    return entry.endsWith(QLatin1String("</table>")) || entry.endsWith(QLatin1String("</pre>"))
        || entry.endsWith(QLatin1String("</div>"));
}

} // namespace

QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

QString markdownToHtml(const QString& text)
{
    QString source = text;
    // Done before the split, so that these breaks make real lines; left in place they would be
    // escaped and shown as text.
    for (const char* lineBreak : { "<br>", "<br/>", "<br />" })
        source.replace(QLatin1String(lineBreak), QStringLiteral("\n"));
    const QStringList lines = source.split(QLatin1Char('\n'));
    const QList<bool> marked = tableMarks(lines);

    QStringList entries;
    qsizetype i = 0;
    while (i < lines.size()) {
        if (isFence(lines[i])) {
            qsizetype end = i + 1;
            while (end < lines.size() && !isFence(lines[end]))
                ++end;
            entries << kPre.arg(escaped(lines.mid(i + 1, end - i - 1).join(QLatin1Char('\n'))));
            i = end + 1;
        } else if (marked[i]) {
            // The current line is marked, so end moves at least one step and the outer loop always
            // advances.
            qsizetype end = i;
            while (end < lines.size() && marked[end])
                ++end;
            entries << table(lines.mid(i, end - i));
            i = end;
        } else {
            entries << paragraph(lines[i]);
            ++i;
        }
    }

    QString html;
    for (qsizetype e = 0; e < entries.size(); ++e) {
        // No break goes before a block or after one. A blank line is an empty entry of its own, so
        // "a", "", "b" gives a<br><br>b and keeps the gap.
        if (e > 0 && !opensBlock(entries[e]) && !closesBlock(entries[e - 1]))
            html += QStringLiteral("<br>");
        html += entries[e];
    }
    return html;
}

} // namespace ChatMarkdown
