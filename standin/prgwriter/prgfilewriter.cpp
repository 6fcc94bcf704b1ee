/*
 * Collects jobs, tables and info lines in memory and turns them into one file image on demand. The
 * add calls only append to lists; toBytes() lays out header, job stubs, table cells, table
 * directory, job directory and info block in that order, and write() hands the result on. Offsets
 * that toBytes() works out itself are the file size just before the block they point at is
 * appended, so an append must not slip in between.
 */
#include "prgwriter/prgfilewriter.h"

#include "platform/wholefile.h"

#include <QtEndian>

namespace {
constexpr char kScramble = static_cast<char>(0xF7);
constexpr int kHeaderSize = 0x100;
constexpr int kTableDirectoryPointer = 132;
constexpr int kJobDirectoryPointer = 136;
constexpr int kInfoPointer = 144;
// What tools that read the info text check first; the job and table readers never look.
constexpr char kObjectMagic[] = "@EDIABAS OBJECT";

// XOR with a fixed byte undoes itself, so a reader recovers the bytes by the same step.
QByteArray scrambled(QByteArray bytes)
{
    for (char& c : bytes)
        c = static_cast<char>(c ^ kScramble);
    return bytes;
}

QByteArray int32Bytes(qint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian<qint32>(value, bytes.data());
    return bytes;
}

// A name field of the directories: Latin-1, NUL-padded, a 64-byte name without terminator.
QByteArray nameField(const QString& name)
{
    QByteArray bytes = name.toLatin1().left(64);
    // left(64) keeps this count from going negative: a 3-character name gets 61 NULs, a
    // 64-character one none.
    bytes.append(64 - bytes.size(), '\0');
    return bytes;
}

// Overwrites four bytes in place, so offset + 4 must lie within the file; the header exists before
// its pointers are set.
void putInt32(QByteArray& file, int offset, qint32 value)
{
    qToLittleEndian<qint32>(value, file.data() + offset);
}

QByteArray cellBytes(const QString& cell)
{
    QByteArray bytes = cell.toLatin1();
    // A NUL inside a cell would end it early and shift the cells after it, so such characters go
    // before the terminator is added.
    bytes.replace('\0', "");
    bytes.append('\0');
    return scrambled(bytes);
}
} // namespace

void PrgFileWriter::addJob(const PrgJobInfo& job)
{
    addJobEntry(job.name);
    m_infoLines << infoLinesFor(job);
}

void PrgFileWriter::addJobEntry(const QString& name, qint32 address)
{
    m_jobs.append({ name, address });
}

void PrgFileWriter::addTable(const QString& name, const QStringList& header,
                             const QList<QStringList>& rows)
{
    m_tables.append({ name, header, rows });
}

QStringList PrgFileWriter::infoLinesFor(const PrgJobInfo& job)
{
    QStringList lines{ QStringLiteral("JOBNAME:") + job.name };
    for (const QString& comment : job.comments)
        lines << QStringLiteral("JOBCOMMENT:") + comment;
    const auto commentLines = [](const char* keyword, const QString& comment) {
        QStringList out;
        // Splitting an empty comment would give one empty part and so a bare keyword line.
        if (comment.isEmpty())
            return out;
        for (const QString& part : comment.split(QLatin1Char('\n')))
            out << QLatin1String(keyword) + part;
        return out;
    };
    for (const PrgJobInfo::Item& arg : job.arguments) {
        lines << QStringLiteral("ARG:") + arg.name;
        if (!arg.type.isEmpty())
            lines << QStringLiteral("ARGTYPE:") + arg.type;
        lines << commentLines("ARGCOMMENT:", arg.comment);
    }
    for (const PrgJobInfo::Item& result : job.results) {
        lines << QStringLiteral("RESULT:") + result.name;
        if (!result.type.isEmpty())
            lines << QStringLiteral("RESULTTYPE:") + result.type;
        lines << commentLines("RESULTCOMMENT:", result.comment);
    }
    return lines;
}

QByteArray PrgFileWriter::toBytes() const
{
    QByteArray file(kHeaderSize, '\0');
    // The length leaves out the array's terminator and equals the 15 characters put in, so the
    // header keeps its 0x100 bytes.
    file.replace(0, int(sizeof kObjectMagic) - 1, kObjectMagic);

    // A four-byte stand-in for the code of every job that has no address of its own.
    QList<qint32> addresses;
    for (const JobEntry& job : m_jobs) {
        if (job.address >= 0) {
            addresses << job.address;
            continue;
        }
        addresses << static_cast<qint32>(file.size());
        file.append(4, '\0');
    }

    QList<qint32> cellPositions;
    for (const Table& table : m_tables) {
        cellPositions << static_cast<qint32>(file.size());
        const qsizetype columns = table.header.size();
        for (const QString& cell : table.header)
            file += cellBytes(cell);
        for (const QStringList& row : table.rows) {
            // Cells follow one another without row marks, so each row must fill exactly as many as
            // the header: with two columns, the row "x" becomes "x" and an empty cell.
            for (qsizetype c = 0; c < columns; ++c)
                file += cellBytes(c < row.size() ? row.at(c) : QString());
        }
    }

    putInt32(file, kTableDirectoryPointer, static_cast<qint32>(file.size()));
    // The table count is scrambled, unlike the job count and the info length further down.
    file += scrambled(int32Bytes(static_cast<qint32>(m_tables.size())));
    for (qsizetype i = 0; i < m_tables.size(); ++i) {
        const Table& table = m_tables.at(i);
        // An entry takes 80 bytes, the 64 of the name and four integers.
        QByteArray entry = nameField(table.name);
        entry += int32Bytes(cellPositions.at(i));
        entry += int32Bytes(0);
        entry += int32Bytes(static_cast<qint32>(table.header.size()));
        entry += int32Bytes(static_cast<qint32>(table.rows.size()));
        file += scrambled(entry);
    }

    putInt32(file, kJobDirectoryPointer, static_cast<qint32>(file.size()));
    file += int32Bytes(static_cast<qint32>(m_jobs.size()));
    for (qsizetype i = 0; i < m_jobs.size(); ++i)
        file += scrambled(nameField(m_jobs.at(i).name) + int32Bytes(addresses.at(i)));

    if (!m_hasInfo) {
        putInt32(file, kInfoPointer, -1);
        return file;
    }
    putInt32(file, kInfoPointer, static_cast<qint32>(file.size()));
    // Converted to Latin-1 before it is measured, so the stored length is in bytes, newlines
    // included.
    QByteArray info = m_description.toLatin1() + '\n';
    for (const QString& line : m_infoLines)
        info += line.toLatin1() + '\n';
    file += int32Bytes(static_cast<qint32>(info.size()));
    file += scrambled(info);
    return file;
}

bool PrgFileWriter::write(const QString& path, QString* error) const
{
    return WholeFile::write(path, toBytes(), error);
}
