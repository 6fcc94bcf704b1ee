/*
 * Finds, reads and changes keys in INI text held as a list of lines. The find functions return an
 * index, the value functions read the line at that index, and the setters replace a line if the
 * key exists and otherwise insert or append one. Edits change only the lines concerned, so split,
 * edit and join leave the rest of the text, comments included, as it was.
 */
#include "ediabas/inilines.h"

#include <QRegularExpression>

namespace {

// Compiled once, on the first call. The name needs at least one character, so "[]" does not match,
// and the trailing \s* absorbs a CR.
const QRegularExpression& listedHeaderExpression()
{
    static const QRegularExpression s_expression = [] {
        QRegularExpression re(QStringLiteral(R"(^\s*\[(.+)\]\s*$)"));
        re.optimize();
        return re;
    }();
    return s_expression;
}

QString keyLine(const QString& key, const QString& value)
{
    return key + QLatin1Char('=') + value;
}

} // namespace

QStringList IniLines::split(const QString& text)
{
    // "a\r\nb\r\n" becomes "a\r", "b\r" and an empty last entry. That entry stands for the final
    // LF, and join() needs it to restore the text.
    return text.split(QLatin1Char('\n'));
}

QString IniLines::join(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n'));
}

bool IniLines::isBlankOrComment(const QString& line)
{
    const QString trimmed = line.trimmed();
    return trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';'))
        || trimmed.startsWith(QLatin1Char('#'));
}

bool IniLines::isSectionStart(const QString& line)
{
    for (const QChar c : line) {
        if (!c.isSpace())
            return c == QLatin1Char('[');
    }
    return false;
}

QString IniLines::listedSectionName(const QString& line)
{
    const QRegularExpressionMatch match = listedHeaderExpression().match(line);
    return match.hasMatch() ? match.captured(1) : QString();
}

QStringList IniLines::sectionNames(const QStringList& lines)
{
    QStringList names;
    for (const QString& line : lines) {
        const QString name = listedSectionName(line);
        // Tests for null because that is how listedSectionName() marks a line that is no header.
        // Repeated names stay in the list.
        if (!name.isNull())
            names.append(name);
    }
    return names;
}

int IniLines::findSectionHeader(const QStringList& lines, const QString& section)
{
    // The whole trimmed line must equal this, so blanks inside the brackets count and a header
    // with a comment behind it is not found. Of several equal headers the first wins.
    const QString wanted = QLatin1Char('[') + section.toLower() + QLatin1Char(']');
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).trimmed().toLower() == wanted)
            return i;
    }
    return -1;
}

bool IniLines::isKeyLine(const QString& line, const QString& key)
{
    if (isBlankOrComment(line))
        return false;
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    // Covers both a line without "=" (-1) and one with nothing before it (0).
    if (equals <= 0)
        return false;
    return line.left(equals).trimmed().compare(key, Qt::CaseInsensitive) == 0;
}

int IniLines::findKeyInSection(const QStringList& lines, const QString& section, const QString& key)
{
    const int header = findSectionHeader(lines, section);
    if (header < 0)
        return -1;
    for (int i = header + 1; i < lines.size(); ++i) {
        // The search ends with the first section of that name; a key in a later section with the
        // same name is not found.
        if (isSectionStart(lines.at(i)))
            return -1;
        if (isKeyLine(lines.at(i), key))
            return i;
    }
    return -1;
}

int IniLines::findKeyBeforeFirstSection(const QStringList& lines, const QString& key)
{
    for (int i = 0; i < lines.size(); ++i) {
        if (isSectionStart(lines.at(i)))
            return -1;
        if (isKeyLine(lines.at(i), key))
            return i;
    }
    return -1;
}

QString IniLines::lineValue(const QString& line)
{
    // Only the first "=" separates, so "Port = a=b" yields "a=b". Without any "=" the index is -1
    // and the whole line comes back, so pass key lines only.
    return line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
}

QString IniLines::valueInSection(const QStringList& lines, const QString& section,
                                 const QString& key)
{
    const int index = findKeyInSection(lines, section, key);
    return index < 0 ? QString() : lineValue(lines.at(index));
}

QString IniLines::valueBeforeFirstSection(const QStringList& lines, const QString& key)
{
    const int index = findKeyBeforeFirstSection(lines, key);
    return index < 0 ? QString() : lineValue(lines.at(index));
}

void IniLines::setKeyInSection(QStringList& lines, const QString& section, const QString& key,
                               const QString& value, bool crLf)
{
    const QString line = keyLine(key, value);
    // The whole line is replaced, including the key's old spelling and spacing: "port = 1" becomes
    // "Port=2" when the caller passes "Port".
    if (const int index = findKeyInSection(lines, section, key); index >= 0) {
        replaceLine(lines, index, line);
        return;
    }
    if (const int header = findSectionHeader(lines, section); header >= 0) {
        // Directly below the header the key is sure to belong to this section, wherever the
        // section ends.
        insertLine(lines, header + 1, line, crLf);
        return;
    }
    QStringList added;
    // Separates the new section by an empty line unless the last line is already blank, as it is
    // when the text ends in LF.
    if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
        added.append(QString());
    added << QLatin1Char('[') + section + QLatin1Char(']') << line;
    appendLines(lines, added, crLf);
}

void IniLines::setKeyBeforeFirstSection(QStringList& lines, const QString& key,
                                        const QString& value, bool crLf)
{
    const QString line = keyLine(key, value);
    if (const int index = findKeyBeforeFirstSection(lines, key); index >= 0) {
        replaceLine(lines, index, line);
        return;
    }
    for (int i = 0; i < lines.size(); ++i) {
        if (isSectionStart(lines.at(i))) {
            // Placed just before the first header; any later and the key would belong to a
            // section.
            insertLine(lines, i, line, crLf);
            return;
        }
    }
    appendLines(lines, { line }, crLf);
}

void IniLines::replaceLine(QStringList& lines, int index, const QString& text)
{
    // The line's own ending decides here, not a crLf flag, so files with mixed line ends keep
    // them.
    const bool hadCr = lines.at(index).endsWith(QLatin1Char('\r'));
    lines[index] = hadCr ? text + QLatin1Char('\r') : text;
}

void IniLines::insertLine(QStringList& lines, int index, const QString& text, bool crLf)
{
    // Happens when a section header is the last line. appendLines() then gives the header the CR
    // it lacks.
    if (index >= lines.size()) {
        appendLines(lines, { text }, crLf);
        return;
    }
    lines.insert(index, crLf ? text + QLatin1Char('\r') : text);
}

// The last line has no LF of its own; once lines follow it, it gets the file's line end.
void IniLines::appendLines(QStringList& lines, const QStringList& added, bool crLf)
{
    if (crLf && !lines.isEmpty() && !lines.last().endsWith(QLatin1Char('\r')))
        lines.last().append(QLatin1Char('\r'));
    for (qsizetype i = 0; i < added.size(); ++i) {
        // The last added line ends the text without an LF, so it gets no CR: with crLf, "[B]" and
        // "y=2" are stored as "[B]\r" and "y=2".
        const bool terminated = crLf && i + 1 < added.size();
        lines.append(terminated ? added.at(i) + QLatin1Char('\r') : added.at(i));
    }
}
