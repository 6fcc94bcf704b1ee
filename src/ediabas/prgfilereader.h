#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

// Reads the parts of one ECU description (SGBD) file that the program uses. Every count and
// position read from the file is checked against the file's size, so a truncated or garbled
// file gives short or empty results, never a read past its end. One object per call; not
// shared between threads.
class PrgFileReader
{
public:
    static constexpr int kTableEntrySize = 80;
    static constexpr int kJobEntrySize = 68;
    static constexpr int kMaxCellBytes = 1024;

    explicit PrgFileReader(const QString& path);

    bool isOpen() const { return m_open; }

    // The info block unscrambled; empty when the file has none.
    QByteArray infoBlock();
    // The info block's first line with its LF (or up to the block's end).
    QByteArray infoFirstLine();
    // Directory entries unscrambled; a walk ends with the last entry that fits in the file.
    QList<QByteArray> tableDirectory();
    QList<QByteArray> jobDirectory();

    // The cells of the table that entry describes, as header line and row lines (TAB between
    // cells, LF after each line). False when the counts cannot fit in the file or the cells
    // end before the last terminator.
    bool readTableText(const QByteArray& entry, QByteArray& text, qint32& rowCount,
                       qint32& columnCount);

    // Name of a directory entry: its first 64 bytes up to the first NUL, Latin-1.
    static QString entryName(const QByteArray& entry);
    // Little-endian int32 at offset of an unscrambled entry.
    static qint32 entryInt(const QByteArray& entry, int offset);

private:
    bool readInt32(qint64 position, bool scrambled, qint32& value);
    bool readPointer(qint64 headerOffset, qint64& position);
    QList<QByteArray> readDirectory(qint64 headerOffset, bool scrambledCount, int entrySize);

    QFile m_file;
    qint64 m_size = 0;
    bool m_open = false;
};
