/*
 * Builds a ZIP archive in memory, front to back: local header, entry data, central directory with
 * one record, end record. The checksum, the sizes and the choice between deflate and stored are
 * settled in an Entry before a byte is written, because both headers repeat them. The put helpers
 * append little-endian fields, so the order of the calls is the file layout.
 */
#include "diagnostics/logzipwriter.h"

#include <QtEndian>

#include <array>

namespace {

// Each slot holds the effect of eight shift steps on one byte value. For n = 128, seven shifts
// bring c to 1 and the eighth gives 0xEDB88320.
const std::array<uint32_t, 256>& crcTable()
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

void put16(QByteArray& out, uint16_t value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray& out, uint32_t value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

struct Entry
{
    QByteArray name;
    uint16_t method = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint32_t crc = 0;
    uint32_t compressedSize = 0;
    uint32_t size = 0;
};

constexpr uint16_t kVersion = 20;
// General-purpose flag bit 11: the entry name is UTF-8.
constexpr uint16_t kUtf8Name = 0x0800;

// method, time, date, CRC-32, sizes, name length and an empty extra field: shared by both headers.
void putEntryFields(QByteArray& out, const Entry& entry)
{
    put16(out, entry.method);
    put16(out, entry.time);
    put16(out, entry.date);
    put32(out, entry.crc);
    put32(out, entry.compressedSize);
    put32(out, entry.size);
    // Counts UTF-8 bytes, not characters, and must match the name appended after the header.
    put16(out, uint16_t(entry.name.size()));
    put16(out, 0);
}

} // namespace

uint32_t zipCrc32(const QByteArray& data)
{
    const std::array<uint32_t, 256>& table = crcTable();
    // Starting and ending with inverted bits makes the CRC of empty data 0.
    uint32_t c = 0xFFFFFFFFu;
    for (const char byte : data)
        c = table[(c ^ uint8_t(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

QByteArray LogZipWriter(const QString& fileName, const QByteArray& data, const QDateTime& modified)
{
    Entry entry;
    entry.name = fileName.toUtf8();
    entry.crc = zipCrc32(data);
    entry.size = uint32_t(data.size());

    QByteArray stored = data;
    entry.method = 0;
    if (!data.isEmpty()) {
        // qCompress gives a 4-byte length, the 2-byte zlib header, the raw deflate stream and
        // a 4-byte Adler-32: the archive wants the stream alone.
        const QByteArray compressed = qCompress(data, 9);
        if (compressed.size() > 10) {
            // Drops 6 bytes in front and 4 behind: a 110-byte result leaves a stream of 100.
            // Results of 10 bytes or fewer hold no stream, so the data stays stored.
            const QByteArray stream = compressed.mid(6, compressed.size() - 10);
            if (!stream.isEmpty() && stream.size() < data.size()) {
                stored = stream;
                entry.method = 8;
            }
        }
    }
    entry.compressedSize = uint32_t(stored.size());

    const QDate day = modified.date();
    const QTime clock = modified.time();
    const QDate dosDay = day.year() < 1980 ? QDate(1980, 1, 1) : day;
    // DOS dates start at 1980 and times count in steps of two seconds. 2024-03-15 becomes (44 <<
    // 9) | (3 << 5) | 15 = 22639, and a time ending in 31 seconds reads back as 30.
    entry.date = uint16_t(((dosDay.year() - 1980) << 9) | (dosDay.month() << 5) | dosDay.day());
    entry.time = uint16_t((clock.hour() << 11) | (clock.minute() << 5) | (clock.second() / 2));

    QByteArray out;
    // 30, 46 and 22 are the fixed sizes of the three records, and the name is written twice.
    out.reserve(30 + 46 + 22 + 2 * entry.name.size() + stored.size());
    put32(out, 0x04034b50);
    put16(out, kVersion);
    put16(out, kUtf8Name);
    putEntryFields(out, entry);
    out.append(entry.name);
    out.append(stored);

    // With a 5-byte name and 100 stored bytes the directory starts at 30 + 5 + 100 = 135 and is 46
    // + 5 = 51 bytes long.
    const uint32_t directoryOffset = uint32_t(out.size());
    put32(out, 0x02014b50);
    put16(out, kVersion); // made by
    put16(out, kVersion); // needed
    put16(out, kUtf8Name);
    putEntryFields(out, entry);
    put16(out, 0); // comment length
    put16(out, 0); // disk number start
    put16(out, 0); // internal attributes
    put32(out, 0); // external attributes
    put32(out, 0); // local header offset
    out.append(entry.name);
    const uint32_t directorySize = uint32_t(out.size()) - directoryOffset;

    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, 1);
    put16(out, 1);
    put32(out, directorySize);
    put32(out, directoryOffset);
    put16(out, 0);
    return out;
}
