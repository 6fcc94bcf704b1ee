/*
 * Reads a tab-separated table line by line and writes each usable line as one PO entry behind a
 * fixed header entry. convert() collects the whole text in memory and hands it over in one write;
 * escape() prepares every field taken from the table.
 */
#include "ediabas/bivtopoconverter.h"

#include "platform/wholefile.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>

BivToPoConverter::BivToPoConverter(QObject* parent)
    : QObject(parent)
{
}

BivToPoConverter::~BivToPoConverter() = default;

QString BivToPoConverter::escape(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            // Three octal digits, padded with zeros: 0x01 becomes \001. A shorter \1 before the
            // digit 2 would read as \12.
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\%1").arg(c.unicode(), 3, 8, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

bool BivToPoConverter::convert(const QString& inputPath, const QString& outputPath)
{
    QString po;
    QTextStream out(&po);
    // The entry with an empty msgid is the PO header. Each field ends in a written-out \n inside
    // its quotes, then in a real line break.
    out << "msgid \"\"\n"
        << "msgstr \"\"\n";
    for (const char* field :
         { "MIME-Version: 1.0", "Project-Id-Version: ", "Content-Type: text/plain; charset=UTF-8",
           "Content-Transfer-Encoding: 8bit", "Plural-Forms: nplurals=2; plural=(n != 1);",
           "Language: de_DE", "X-Qt-Contexts: true" })
        out << '"' << field << "\\n\"\n";
    out << '\n';

    QFile input(inputPath);
    // Kept for the return value, where the write stands first in the && so that an unreadable
    // input does not skip it.
    const bool readable = input.open(QIODevice::ReadOnly | QIODevice::Text);
    if (readable) {
        QTextStream in(&input);
        in.setEncoding(QStringConverter::Utf8);
        while (!in.atEnd()) {
            const QString line = in.readLine();
            if (line.isEmpty())
                continue;
            const QStringList fields = line.split(QLatin1Char('\t'));
            // Lines with fewer than three columns are dropped; columns after the third are
            // ignored.
            if (fields.size() < 3)
                continue;
            QString translation = fields.at(2);
            // Runs before escape(), so double quotes in a translation end up as single quotes, not
            // as \".
            translation.replace(QLatin1Char('"'), QLatin1Char('\''));
            // The type becomes the Qt context; the bar after it separates the context from a
            // comment, which stays empty.
            out << "# \n"
                << "msgctxt \"" << escape(fields.at(1)) << "|\"\n"
                << "msgid \"" << escape(fields.at(0)) << "\"\n"
                << "msgstr \"" << escape(translation) << "\"\n\n";
        }
    }
    // The stream buffers, so po is complete only after this.
    out.flush();
    // Built whole first: a .po cut short by a full disk must not replace the old one.
    return WholeFile::writeText(outputPath, po.toUtf8()) && readable;
}
