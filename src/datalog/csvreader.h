#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <vector>

// Indexes the lines of one CSV file once and then reads any of them by its index without reading
// the file from its start again. A line ends at an LF outside double quotes, so a quoted cell may
// hold line breaks. Offsets are 64-bit: logs of any size read right. Not thread-safe: one owner
// thread.
class CSVReader
{
public:
    CSVReader();
    ~CSVReader();
    CSVReader(const CSVReader&) = delete;
    CSVReader& operator=(const CSVReader&) = delete;

    // Opens the file read-only (a running logger may still be writing it) and indexes its lines;
    // true when it could be opened, also when it holds no line.
    bool load(const QString& path);
    // The first line, read from a file opened anew; empty when there is none.
    QString headerLine() const;
    // Data row index (the header is not counted); empty at or past the end, and for a line too
    // long to be a row.
    QString row(int index);
    // The same line's bytes without its line end, as the file holds them; valid until the next
    // read.
    QByteArrayView rowBytes(int index);
    // Lines indexed, the header included.
    int lineCount() const { return int(m_lineEnds.size()); }
    QString path() const { return m_path; }
    // How often row had to reposition the file since load: reading rows in order never does.
    int seekCount() const { return m_seeks; }

    // UTF-8 where the bytes are valid UTF-8, else Latin-1 (the logger writes Latin-1).
    static QString decode(QByteArrayView bytes);

private:
    // A line's bytes without its LF and a CR before it.
    static QByteArrayView withoutLineEnd(QByteArrayView line);

    QString m_path;
    QFile m_file;
    // Entry i: the offset where the line after line i begins; the last is the end of the data.
    std::vector<qint64> m_lineEnds;
    qint64 m_position = -1; // where the next read starts; -1 when unknown
    int m_seeks = 0;
    QByteArray m_line;
};
