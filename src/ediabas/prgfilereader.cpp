#include "ediabas/prgfilereader.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {
constexpr char kScramble = static_cast<char>(0xF7);
constexpr qint64 kTableDirectoryPointer = 132;
constexpr qint64 kJobDirectoryPointer = 136;
constexpr qint64 kInfoPointer = 144;
constexpr qint64 kChunkSize = 64 * 1024;

void unscramble(QByteArray& bytes)
{
    char* data = bytes.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        data[i] = static_cast<char>(data[i] ^ kScramble);
}

// Reads forward from a file position in large chunks; cells are far too small and too many to
// fetch one by one.
class ChunkCursor
{
public:
    ChunkCursor(QFile& file, qint64 position)
        : m_file(file)
        , m_next(position)
    {
    }

    // Bytes still unread in the current chunk; loads the next chunk when it is used up.
    // Empty only at the end of the file.
    bool fill()
    {
        if (m_pos < m_chunk.size())
            return true;
        if (!m_file.seek(m_next))
            return false;
        m_chunk = m_file.read(kChunkSize);
        m_pos = 0;
        m_next += m_chunk.size();
        return !m_chunk.isEmpty();
    }
    const char* data() const { return m_chunk.constData() + m_pos; }
    qsizetype available() const { return m_chunk.size() - m_pos; }
    void advance(qsizetype n) { m_pos += n; }

private:
    QFile& m_file;
    qint64 m_next;
    QByteArray m_chunk;
    qsizetype m_pos = 0;
};

// Appends one cell unscrambled and reports whether its terminator was found. Bytes past the
// cell limit are skipped, not carried into the next cell, so the columns stay aligned.
bool readCell(ChunkCursor& cursor, QByteArray& out)
{
    qsizetype kept = 0;
    while (cursor.fill()) {
        const char* start = cursor.data();
        const qsizetype available = cursor.available();
        const void* end = std::memchr(start, static_cast<unsigned char>(kScramble),
                                      static_cast<size_t>(available));
        const qsizetype length = end ? static_cast<const char*>(end) - start : available;
        const qsizetype take = std::min(length, PrgFileReader::kMaxCellBytes - kept);
        const qsizetype before = out.size();
        out.append(start, take);
        char* appended = out.data() + before;
        for (qsizetype i = 0; i < take; ++i)
            appended[i] = static_cast<char>(appended[i] ^ kScramble);
        kept += take;
        if (end) {
            cursor.advance(length + 1);
            return true;
        }
        cursor.advance(length);
    }
    return false;
}
} // namespace

PrgFileReader::PrgFileReader(const QString& path)
    : m_file(path)
{
    m_open = !path.isEmpty() && m_file.open(QIODevice::ReadOnly);
    m_size = m_open ? m_file.size() : 0;
}

bool PrgFileReader::readInt32(qint64 position, bool scrambled, qint32& value)
{
    if (!m_open || position < 0 || position + 4 > m_size || !m_file.seek(position))
        return false;
    QByteArray bytes = m_file.read(4);
    if (bytes.size() != 4)
        return false;
    if (scrambled)
        unscramble(bytes);
    value = qFromLittleEndian<qint32>(bytes.constData());
    return true;
}

bool PrgFileReader::readPointer(qint64 headerOffset, qint64& position)
{
    qint32 value = 0;
    if (!readInt32(headerOffset, false, value) || value < 0 || value >= m_size)
        return false;
    position = value;
    return true;
}

QList<QByteArray> PrgFileReader::readDirectory(qint64 headerOffset, bool scrambledCount,
                                               int entrySize)
{
    qint64 position = 0;
    qint32 count = 0;
    if (!readPointer(headerOffset, position) || !readInt32(position, scrambledCount, count)
        || count <= 0)
        return {};
    const qint64 fitting = (m_size - position - 4) / entrySize;
    const qint64 entries = std::min<qint64>(count, fitting);
    if (entries <= 0 || !m_file.seek(position + 4))
        return {};
    QByteArray bytes = m_file.read(entries * entrySize);
    unscramble(bytes);
    QList<QByteArray> list;
    list.reserve(bytes.size() / entrySize);
    for (qsizetype offset = 0; offset + entrySize <= bytes.size(); offset += entrySize)
        list.append(bytes.mid(offset, entrySize));
    return list;
}

QList<QByteArray> PrgFileReader::tableDirectory()
{
    return readDirectory(kTableDirectoryPointer, true, kTableEntrySize);
}

QList<QByteArray> PrgFileReader::jobDirectory()
{
    // The job count is stored plain, unlike the table count.
    return readDirectory(kJobDirectoryPointer, false, kJobEntrySize);
}

QByteArray PrgFileReader::infoBlock()
{
    qint64 position = 0;
    qint32 length = 0;
    // A pointer of -1 (no info block) fails the range check like any other bad pointer.
    if (!readPointer(kInfoPointer, position) || !readInt32(position, false, length) || length <= 0
        || !m_file.seek(position + 4))
        return {};
    QByteArray bytes = m_file.read(std::min<qint64>(length, m_size - position - 4));
    unscramble(bytes);
    return bytes;
}

QByteArray PrgFileReader::infoFirstLine()
{
    qint64 position = 0;
    qint32 length = 0;
    if (!readPointer(kInfoPointer, position) || !readInt32(position, false, length) || length <= 0)
        return {};
    ChunkCursor cursor(m_file, position + 4);
    QByteArray line;
    qint64 remaining = std::min<qint64>(length, m_size - position - 4);
    while (remaining > 0 && cursor.fill()) {
        const qsizetype available
            = static_cast<qsizetype>(std::min<qint64>(cursor.available(), remaining));
        const char* start = cursor.data();
        const void* lf = std::memchr(start, 0xFD, static_cast<size_t>(available));
        const qsizetype take = lf ? static_cast<const char*>(lf) - start + 1 : available;
        line.append(start, take);
        cursor.advance(take);
        remaining -= take;
        if (lf)
            break;
    }
    unscramble(line);
    return line;
}

bool PrgFileReader::readTableText(const QByteArray& entry, QByteArray& text, qint32& rowCount,
                                  qint32& columnCount)
{
    if (!m_open || entry.size() < kTableEntrySize)
        return false;
    const qint32 cellPosition = entryInt(entry, 64);
    columnCount = entryInt(entry, 72);
    rowCount = entryInt(entry, 76);
    if (cellPosition < 0 || cellPosition >= m_size || columnCount < 0 || rowCount < 0)
        return false;
    // Every cell takes at least its terminator, so counts that need more bytes than the file
    // holds after the cells' start are garbage. Rows without columns take no bytes at all, and
    // each would still cost a line of text: a garbled count of them is refused as well.
    const qint64 left = m_size - cellPosition;
    const qint64 cells = (static_cast<qint64>(rowCount) + 1) * columnCount;
    if (cells > left || rowCount > left || (columnCount == 0 && rowCount > 0))
        return false;

    text.clear();
    text.reserve(static_cast<qsizetype>(std::min<qint64>(m_size - cellPosition, 16 * 1024 * 1024)));
    ChunkCursor cursor(m_file, cellPosition);
    for (qint64 line = 0; line <= rowCount; ++line) {
        for (qint32 column = 0; column < columnCount; ++column) {
            if (!readCell(cursor, text))
                return false;
            text += '\t';
        }
        if (columnCount > 0)
            text.chop(1);
        text += '\n';
    }
    return true;
}

QString PrgFileReader::entryName(const QByteArray& entry)
{
    const QByteArray name = entry.left(64);
    const qsizetype nul = name.indexOf('\0');
    return QString::fromLatin1(nul < 0 ? name : name.left(nul));
}

qint32 PrgFileReader::entryInt(const QByteArray& entry, int offset)
{
    if (offset < 0 || offset + 4 > entry.size())
        return 0;
    return qFromLittleEndian<qint32>(entry.constData() + offset);
}
