#pragma once

#include "platform/wholefile.h"

#include <QList>
#include <QString>
#include <QStringList>

// One job-text translation table (Key TAB Type TAB Translation per line), kept line for line:
// lines that are no record and the fields after the third come back unchanged when it is
// written. Any thread.
class JobTextTable
{
public:
    struct Record
    {
        QString key;
        QString type;
        QString translation;
    };

    // Reads UTF-8, LF or CR LF line ends. False with the file's error text when it cannot be
    // opened; the table is then empty.
    bool read(const QString& path, QString* error);
    // Replaces the whole file safely; on failure the old file stays whole.
    WholeFile::Status write(const QString& path, QString* error) const;

    const QList<Record>& records() const { return m_records; }
    void setTranslation(qsizetype record, const QString& translation);

    // A line split at TAB, empty fields kept; a record when it has three fields or more.
    static QStringList fields(const QString& line);

private:
    struct Line
    {
        QString text; // lines that are no record
        qsizetype record = -1;
        QStringList rest; // a record's fields after the third
    };

    QList<Line> m_lines;
    QList<Record> m_records;
};
