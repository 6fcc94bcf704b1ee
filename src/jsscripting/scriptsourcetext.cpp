/*
 * Reads and writes the description that a script carries as a "//" comment on its first line, and
 * generates the source of a script that runs one job. A leading byte order mark is set aside while
 * the first line is examined and put back in front afterwards. Generated scripts start with such a
 * description line too, so scriptDescription can read it back.
 */
#include "jsscripting/scriptsourcetext.h"

#include "jsscripting/scriptnames.h"

namespace {

constexpr QChar kByteOrderMark(0xFEFF);

// A line feed inside a description would end the "//" comment and turn the rest into code. Each
// character is replaced by itself, so CR LF inside the text becomes two blanks.
QString oneLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.trimmed();
}

QString firstLineOf(const QString& text)
{
    // Without a line feed indexOf gives -1, for which left() returns the whole text. Trimming also
    // drops the CR of a CR LF ending.
    return text.left(text.indexOf(QLatin1Char('\n'))).trimmed();
}

} // namespace

QString scriptDescription(const QString& text)
{
    const QString body = text.startsWith(kByteOrderMark) ? text.mid(1) : text;
    const QString firstLine = firstLineOf(body);
    if (!firstLine.startsWith(QLatin1String("//")))
        return {};
    // Skips extra slashes as well: "/// Reads faults" gives "Reads faults". A bare "//" gives an
    // empty text, the same as no description.
    qsizetype at = 2;
    while (at < firstLine.size() && firstLine.at(at) == QLatin1Char('/'))
        ++at;
    return firstLine.mid(at).trimmed();
}

QString withDescriptionLine(const QString& text, const QString& description)
{
    const QString line = oneLine(description);
    // An empty description leaves an existing comment line in place rather than removing it.
    if (line.isEmpty())
        return text;
    const QString newLine = QLatin1String("// ") + line;

    const bool hasMark = text.startsWith(kByteOrderMark);
    const QString body = hasMark ? text.mid(1) : text;
    QString result;
    // An existing first-line comment is replaced, whatever it says; otherwise the new line goes
    // above the code.
    if (firstLineOf(body).startsWith(QLatin1String("//"))) {
        const qsizetype lineFeed = body.indexOf(QLatin1Char('\n'));
        if (lineFeed < 0) {
            result = newLine;
        } else {
            // Keeps the line's own ending: in "// old" followed by CR LF, the line feed is at 7,
            // so the rest is taken from the CR at 6.
            const bool carriageReturn = lineFeed > 0 && body.at(lineFeed - 1) == QLatin1Char('\r');
            result = newLine + body.mid(carriageReturn ? lineFeed - 1 : lineFeed);
        }
    } else {
        result = newLine + QLatin1Char('\n') + body;
    }
    return hasMark ? kByteOrderMark + result : result;
}

QString jsStringLiteral(const QString& text)
{
    QString literal;
    literal.reserve(text.size() + 2);
    literal.append(QLatin1Char('"'));
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\t':
            literal.append(QLatin1String("\\t"));
            break;
        case '\n':
            literal.append(QLatin1String("\\n"));
            break;
        case '\r':
            literal.append(QLatin1String("\\r"));
            break;
        case '"':
            literal.append(QLatin1String("\\\""));
            break;
        case '\\':
            literal.append(QLatin1String("\\\\"));
            break;
        // U+2028 and U+2029 are line terminators in JavaScript, and older engines reject them
        // unescaped inside a string literal.
        case 0x2028:
            literal.append(QLatin1String("\\u2028"));
            break;
        case 0x2029:
            literal.append(QLatin1String("\\u2029"));
            break;
        default:
            literal.append(c);
        }
    }
    literal.append(QLatin1Char('"'));
    return literal;
}

QString buildJobScriptSource(const JobScriptSpec& spec)
{
    const QString job = oneLine(spec.job);
    const QString arguments = oneLine(spec.arguments);
    QString description = oneLine(spec.description);
    // Job "IDENT" with the arguments "1;2" is described as "IDENT 1;2".
    if (description.isEmpty())
        description = arguments.isEmpty() ? job : job + QLatin1Char(' ') + arguments;
    const QString ecu = normalizeEcuName(spec.ecu);

    QString source = QLatin1String("// ") + description + QLatin1Char('\n');
    source += QLatin1String("scripting.execJob(");
    // Without a valid ECU name the script passes its global ECU, unquoted, and so follows the ECU
    // chosen for each run. With " dme1 " and the job "IDENT" the line becomes
    // scripting.execJob("DME1", "IDENT");
    source += ecu.isEmpty() ? QStringLiteral("ECU") : jsStringLiteral(ecu);
    source += QLatin1String(", ") + jsStringLiteral(job);
    // Empty arguments are left out of the call instead of being passed as an empty string.
    if (!arguments.isEmpty())
        source += QLatin1String(", ") + jsStringLiteral(arguments);
    source += QLatin1String(");\n");
    return source;
}
