/*
 * Writes CSV files into a temporary folder, loads them with CSVReader and compares the header, the
 * line count and the rows read back by index. Row 0 is the line after the header. Besides plain
 * rows, the tests cover quoted line breaks, the choice between UTF-8 and Latin-1, the number of
 * seeks, and offsets past 2 GiB.
 */
#include "datalog/csvreader.h"
#include "support/testfiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// The line index of a CSV file and reading its rows back by index.
class TestCsvReader : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test and each of its data rows, so none sees the log.csv of another.
    void init();

    void indexesRows_data();
    void indexesRows();
    void readsRowsInOrderWithoutSeeking();
    void decodesUtf8ElseLatin1_data();
    void decodesUtf8ElseLatin1();
    void missingFileDoesNotLoad();
    void readsRowsBeyondTwoGibibytes();

private:
    QString write(const QByteArray& bytes);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCsvReader::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// An empty path stands for a failed write. QVERIFY returns without a value, so it cannot be used
// in a method that returns a string.
QString TestCsvReader::write(const QByteArray& bytes)
{
    const QString path = m_dir->filePath(QStringLiteral("log.csv"));
    if (!testsupport::writeBytes(path, bytes))
        return QString();
    return path;
}

void TestCsvReader::indexesRows_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QStringList>("rows");
    const QStringList three{ "1;2", "3;4", "5;6" };
    QTest::newRow("LF") << QByteArray("time;a\n1;2\n3;4\n5;6\n") << "time;a" << three;
    QTest::newRow("no final LF") << QByteArray("time;a\n1;2\n3;4\n5;6") << "time;a" << three;
    QTest::newRow("CR LF") << QByteArray("time;a\r\n1;2\r\n3;4\r\n5;6\r\n") << "time;a" << three;
    QTest::newRow("empty file") << QByteArray() << QString() << QStringList();
    QTest::newRow("header only") << QByteArray("time;a\r\n") << "time;a" << QStringList();
    // A quoted heading or cell may hold line breaks; they used to split the row.
    QTest::newRow("LF in quotes") << QByteArray(
        "time;\"a\r\nb\"\r\n1;\"x\ny\"\r\n2;\"\"\"\n\"\r\n3;4\r\n")
                                  << "time;\"a\r\nb\""
                                  << QStringList{ "1;\"x\ny\"", "2;\"\"\"\n\"", "3;4" };
    // A quote in the middle of a cell is plain text. Were the one in ab"c taken as opening, the
    // line feed after it would not end the row.
    QTest::newRow("stray quote in a plain cell")
        << QByteArray("time;a\n1;ab\"c\n2;3\n") << "time;a" << QStringList{ "1;ab\"c", "2;3" };
}

void TestCsvReader::indexesRows()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, header);
    QFETCH(QStringList, rows);
    CSVReader reader;
    QVERIFY(reader.load(write(bytes)));
    // The header counts as a line, so three rows give 4; an empty file gives 0, not 1.
    QCOMPARE(reader.lineCount(), bytes.isEmpty() ? 0 : int(rows.size()) + 1);
    QCOMPARE(reader.headerLine(), header);
    QStringList read;
    for (int i = 0; i < rows.size(); ++i)
        read.append(reader.row(i));
    QCOMPARE(read, rows);
    QCOMPARE(reader.row(int(rows.size())), QString());
    QCOMPARE(reader.row(-1), QString());
}

void TestCsvReader::readsRowsInOrderWithoutSeeking()
{
    QByteArray bytes("time;a\r\n");
    for (int i = 0; i < 10; ++i)
        bytes += QByteArray::number(i) + ";x\r\n";
    CSVReader reader;
    QVERIFY(reader.load(write(bytes)));
    QCOMPARE(reader.row(5), QStringLiteral("5;x"));
    const int afterFirst = reader.seekCount();
    QCOMPARE(reader.row(6), QStringLiteral("6;x"));
    QCOMPARE(reader.row(7), QStringLiteral("7;x"));
    // Rows 6 and 7 follow on from where the read of row 5 ended. Going back to row 2 costs one
    // seek.
    QCOMPARE(reader.seekCount(), afterFirst);
    QCOMPARE(reader.row(2), QStringLiteral("2;x"));
    QCOMPARE(reader.seekCount(), afterFirst + 1);
}

// The byte b0 alone is not valid UTF-8, so that text is read as Latin-1. The literals are split
// before C because a hex escape would take in the C as a further digit.
void TestCsvReader::decodesUtf8ElseLatin1_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    const QString degrees = QString::fromUtf8("T [\u00b0C]");
    // The logger writes Latin-1: read as UTF-8 the degree sign used to be lost.
    QTest::newRow("Latin-1") << QByteArray("T [\xb0"
                                           "C]")
                             << degrees;
    QTest::newRow("UTF-8") << QByteArray("T [\xc2\xb0"
                                         "C]")
                           << degrees;
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xef\xbb\xbfT [\xc2\xb0"
                                                  "C]")
                                    << degrees;
    QTest::newRow("ASCII") << QByteArray("T [C]") << "T [C]";
}

void TestCsvReader::decodesUtf8ElseLatin1()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QByteArray row = bytes;
    // A byte order mark belongs at the start of the file, so the second line goes without it and
    // must decode to the same text.
    if (row.startsWith("\xef\xbb\xbf"))
        row.remove(0, 3);
    CSVReader reader;
    QVERIFY(reader.load(write(bytes + "\r\n" + row + "\r\n")));
    QCOMPARE(reader.headerLine(), text);
    QCOMPARE(reader.row(0), text);
}

void TestCsvReader::missingFileDoesNotLoad()
{
    CSVReader reader;
    QVERIFY(!reader.load(m_dir->filePath(QStringLiteral("none.csv"))));
    QCOMPARE(reader.lineCount(), 0);
    QCOMPARE(reader.row(0), QString());
}

void TestCsvReader::readsRowsBeyondTwoGibibytes()
{
    // 32-bit offsets wrapped past 2 GiB and read the wrong rows. A sparse file keeps it cheap.
    const QString path = m_dir->filePath(QStringLiteral("long.csv"));
    // Just past what a signed 32-bit offset can hold. Seeking there before writing leaves a hole
    // that reads as zeros.
    const qint64 gap = (qint64(1) << 31) + 4096;
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("time;a\r\n0;first\r\n") > 0);
        QVERIFY(file.seek(gap));
        QVERIFY(file.write("\r\n1;far\r\n2;farther\r\n") > 0);
    }
    struct stat info = {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    // st_blocks counts units of 512 bytes. More than 64 MiB in use means the hole was really
    // filled.
    if (qint64(info.st_blocks) * 512 > (qint64(64) << 20))
        QSKIP("the temporary folder keeps no sparse files");
    CSVReader reader;
    QVERIFY(reader.load(path));
    // Header, 0;first, the line of zeros, 1;far and 2;farther. The damaged line keeps its index,
    // so the rows after it are 2 and 3.
    QCOMPARE(reader.lineCount(), 5);
    QCOMPARE(reader.row(0), QStringLiteral("0;first"));
    // The zeros make one line of 2 GiB: damage, not a row to read into memory.
    QCOMPARE(reader.row(1), QString());
    QCOMPARE(reader.row(2), QStringLiteral("1;far"));
    QCOMPARE(reader.row(3), QStringLiteral("2;farther"));
    QCOMPARE(reader.row(0), QStringLiteral("0;first"));
}

QTEST_GUILESS_MAIN(TestCsvReader)
#include "tst_csvreader.moc"
