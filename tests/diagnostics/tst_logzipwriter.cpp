/*
 * Builds small zip archives in memory from one named log and takes them apart again byte by byte.
 * Each archive test hands a name, the content and a time to LogZipWriter; parse turns the result
 * into a Parsed, with the local header's fields and two flags telling whether the directory and
 * end records agree with it. Deflated data goes through inflateRaw, so Qt's own inflater proves
 * the stream, and then the unzip tool does where one is installed.
 */
#include "diagnostics/logzipwriter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

struct Parsed
{
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint32_t crc = 0;
    uint32_t compressedSize = 0;
    uint32_t size = 0;
    QByteArray name;
    QByteArray data;
    // Both flags start false, so an archive that parse gives up on early fails each test that
    // checks them.
    bool directoryAgrees = false;
    bool endAgrees = false;
};

uint16_t at16(const QByteArray& bytes, qsizetype offset)
{
    return qFromLittleEndian<uint16_t>(bytes.constData() + offset);
}

uint32_t at32(const QByteArray& bytes, qsizetype offset)
{
    return qFromLittleEndian<uint32_t>(bytes.constData() + offset);
}

// Reads the three records back field by field, as an unzip tool would.
Parsed parse(const QByteArray& zip)
{
    Parsed p;
    if (zip.size() < 30 || at32(zip, 0) != 0x04034b50 || at16(zip, 4) != 20)
        return p;
    p.flags = at16(zip, 6);
    p.method = at16(zip, 8);
    p.time = at16(zip, 10);
    p.date = at16(zip, 12);
    p.crc = at32(zip, 14);
    p.compressedSize = at32(zip, 18);
    p.size = at32(zip, 22);
    const uint16_t nameLength = at16(zip, 26);
    // With an extra field the data would not start right after the name, and the offsets below
    // would be wrong.
    if (at16(zip, 28) != 0)
        return p;
    p.name = zip.mid(30, nameLength);
    p.data = zip.mid(30 + nameLength, p.compressedSize);
    const qsizetype directory = 30 + nameLength + p.compressedSize;
    // A directory record has one more version field than the local header, so the shared fields
    // sit two bytes later: method at 10 instead of 8.
    p.directoryAgrees = at32(zip, directory) == 0x02014b50 && at16(zip, directory + 4) == 20
        && at16(zip, directory + 6) == 20 && at16(zip, directory + 8) == p.flags
        && zip.mid(directory + 10, 16) == zip.mid(8, 16) && at16(zip, directory + 28) == nameLength
        && at16(zip, directory + 30) == 0 && at16(zip, directory + 32) == 0
        && at32(zip, directory + 38) == 0 && at32(zip, directory + 42) == 0
        && zip.mid(directory + 46, nameLength) == p.name;
    const qsizetype end = directory + 46 + nameLength;
    // The end record is 22 bytes with no comment, so the size check also rules out stray bytes
    // after it. The directory's size and start must match what was walked above.
    p.endAgrees = zip.size() == end + 22 && at32(zip, end) == 0x06054b50 && at16(zip, end + 8) == 1
        && at16(zip, end + 10) == 1 && at32(zip, end + 12) == uint32_t(46 + nameLength)
        && at32(zip, end + 16) == uint32_t(directory) && at16(zip, end + 20) == 0;
    return p;
}

// Both sums stay below 65521, so each fits its 16-bit half. For the single byte 97, a and b both
// become 98 and the result is 0x00620062; empty data gives 1.
uint32_t adler32(const QByteArray& data)
{
    uint32_t a = 1;
    uint32_t b = 0;
    for (const char byte : data) {
        a = (a + uint8_t(byte)) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// qUncompress wants the length prefix and a zlib wrapper around the raw stream: the header
// 0x78 0xDA (deflate, 32 KiB window) and the Adler-32 of what it should give.
QByteArray inflateRaw(const QByteArray& stream, const QByteArray& expected)
{
    QByteArray wrapped(4, '\0');
    qToBigEndian<uint32_t>(uint32_t(expected.size()), wrapped.data());
    wrapped.append("\x78\xda", 2);
    wrapped.append(stream);
    QByteArray check(4, '\0');
    qToBigEndian<uint32_t>(adler32(expected), check.data());
    wrapped.append(check);
    // A stream that inflates to other bytes fails the checksum and gives an empty array, so
    // passing the expected text in cannot hide a bad stream.
    return qUncompress(wrapped);
}

} // namespace

class TestLogZipWriter : public QObject
{
    Q_OBJECT
private slots:
    void crcIsTheStandardOne();
    void emptyLogIsStoredWithZeroSizes();
    void textIsDeflatedAndUnzipAccepts();
    void randomBytesAreStored();
    void datesBefore1980KeepTheirTimeOfDay();
    void namesAreUtf8();
};

void TestLogZipWriter::crcIsTheStandardOne()
{
    QCOMPARE(zipCrc32("123456789"), 0xCBF43926u);
    QCOMPARE(zipCrc32(QByteArray()), 0u);
}

void TestLogZipWriter::emptyLogIsStoredWithZeroSizes()
{
    const QByteArray zip = LogZipWriter(QStringLiteral("a.log"), {}, QDateTime::currentDateTime());
    const Parsed p = parse(zip);
    QCOMPARE(p.method, uint16_t(0));
    QCOMPARE(p.crc, 0u);
    QCOMPARE(p.size, 0u);
    QCOMPARE(p.compressedSize, 0u);
    // End record, directory record and local header, plus the five-byte name held in two of them:
    // 108 bytes and no data.
    QCOMPARE(zip.size(), 22 + 46 + 30 + 2 * 5);
    QVERIFY(p.directoryAgrees);
    QVERIFY(p.endAgrees);
}

void TestLogZipWriter::textIsDeflatedAndUnzipAccepts()
{
    QByteArray text;
    while (text.size() < 4096)
        text += "2026-01-01 12:00:00 DEBUG adx: frame 0x12 0x34 received\n";
    text.truncate(4096);
    const QByteArray zip
        = LogZipWriter(QStringLiteral("adx.log"), text, QDateTime::currentDateTime());
    const Parsed p = parse(zip);
    QCOMPARE(p.method, uint16_t(8));
    QCOMPARE(p.size, 4096u);
    QVERIFY(p.compressedSize < 4096u);
    QCOMPARE(p.crc, zipCrc32(text));
    QVERIFY(p.directoryAgrees && p.endAgrees);
    // Inflates only as a raw stream: a zlib header or Adler-32 left in would break it.
    QCOMPARE(inflateRaw(p.data, text), text);

    // Skipping this late keeps the checks above running on machines without unzip.
    if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
        QSKIP("no unzip on this machine");
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("adx.zip")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(zip);
    file.close();
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), { QStringLiteral("-t"), file.fileName() });
    QVERIFY(unzip.waitForFinished(30000));
    QVERIFY2(unzip.exitCode() == 0, unzip.readAll().constData());
    QProcess extract;
    // With -p unzip writes the bare content to standard output, so it can be compared byte for
    // byte.
    extract.start(QStringLiteral("unzip"), { QStringLiteral("-p"), file.fileName() });
    QVERIFY(extract.waitForFinished(30000));
    QCOMPARE(extract.readAllStandardOutput(), text);
}

void TestLogZipWriter::randomBytesAreStored()
{
    QByteArray noise(4096, '\0');
    // The fixed seed gives the same noise on each run. Such bytes do not shrink when deflated, so
    // the writer has to fall back to method 0.
    QRandomGenerator generator(42);
    for (char& byte : noise)
        byte = char(generator.bounded(256));
    const Parsed p
        = parse(LogZipWriter(QStringLiteral("n.log"), noise, QDateTime::currentDateTime()));
    QCOMPARE(p.method, uint16_t(0));
    QCOMPARE(p.size, 4096u);
    QCOMPARE(p.compressedSize, 4096u);
    QCOMPARE(p.data, noise);
}

void TestLogZipWriter::datesBefore1980KeepTheirTimeOfDay()
{
    const QDateTime when(QDate(1975, 6, 1), QTime(14, 30, 10));
    const Parsed p = parse(LogZipWriter(QStringLiteral("old.log"), "x", when));
    // The year field counts from 1980, so 1975 is moved up to 1 January 1980, which is 33. The
    // time stays: 14:30:10 is 29637, its seconds kept in steps of two as 5.
    QCOMPARE(p.date, uint16_t((0 << 9) | (1 << 5) | 1));
    QCOMPARE(p.time, uint16_t((14 << 11) | (30 << 5) | 5));

    const Parsed later = parse(LogZipWriter(QStringLiteral("new.log"), "x",
                                            QDateTime(QDate(2026, 12, 27), QTime(9, 8, 7))));
    QCOMPARE(later.date, uint16_t(((2026 - 1980) << 9) | (12 << 5) | 27));
    QCOMPARE(later.time, uint16_t((9 << 11) | (8 << 5) | 3));
}

void TestLogZipWriter::namesAreUtf8()
{
    const QString name = QString::fromUtf8("Prüfung.log");
    const Parsed p = parse(LogZipWriter(name, "data", QDateTime::currentDateTime()));
    // Bit 11 marks the name as UTF-8. The length field counts bytes: these 11 characters take 12.
    QCOMPARE(p.flags, uint16_t(0x0800));
    QCOMPARE(p.name, name.toUtf8());
    QVERIFY(p.directoryAgrees && p.endAgrees);
}

QTEST_APPLESS_MAIN(TestLogZipWriter)
#include "tst_logzipwriter.moc"
