/*
 * Splits a tab-separated table into m_records, the three editable fields, and m_lines, the file's
 * order, where a line holds either its raw text or an index into m_records. write walks m_lines
 * and joins both again, so an edit touches nothing but its own field.
 */
#include "translation/jobtexttable.h"

#include <QFile>
#include <QTextStream>

namespace {
constexpr qsizetype kRecordFields = 3;
}

QStringList JobTextTable::fields(const QString& line)
{
    return line.split(QLatin1Char('\t'), Qt::KeepEmptyParts);
}

bool JobTextTable::read(const QString& path, QString* error)
{
    m_lines.clear();
    m_records.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    QString line;
    while (in.readLineInto(&line)) {
        const QStringList parts = fields(line);
        if (parts.size() < kRecordFields) {
            m_lines.append({ line, -1, {} });
            continue;
        }
        // The size before the append below is the index the new record gets, so this line must
        // come first.
        m_lines.append({ {}, m_records.size(), parts.mid(kRecordFields) });
        m_records.append({ parts.at(0), parts.at(1), parts.at(2) });
    }
    return true;
}

void JobTextTable::setTranslation(qsizetype record, const QString& translation)
{
    if (record >= 0 && record < m_records.size())
        m_records[record].translation = translation;
}

WholeFile::Status JobTextTable::write(const QString& path, QString* error) const
{
    QString text;
    for (const Line& line : m_lines) {
        if (line.record < 0) {
            text += line.text;
        } else {
            const Record& record = m_records.at(line.record);
            text += QStringList{ record.key, record.type, record.translation }.join(
                QLatin1Char('\t'));
            for (const QString& field : line.rest)
                text += QLatin1Char('\t') + field;
        }
        // Each line gets an LF, also a last line that had none when it was read.
        text += QLatin1Char('\n');
    }
    return WholeFile::replaceText(path, text.toUtf8(), error);
}
