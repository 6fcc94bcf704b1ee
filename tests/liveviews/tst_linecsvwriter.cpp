/*
 * Checks the CSV text that LineCsvWriter::write leaves on disk, and that a failing call keeps the
 * content of a file already there. The data function pairs a row rule with the complete expected
 * text, and the test writes three lines of unequal length into a temporary directory and compares
 * what readAll gets back.
 */
#include "liveviews/line.h"
#include "liveviews/linecsvwriter.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

void fill(Line& line, std::initializer_list<std::pair<float, float>> points)
{
    for (const auto& [x, y] : points)
        line.appendPoint(x, y, 0, 0, 0);
}

// A file that cannot be opened yields a null string, so it fails a comparison with non-empty text.
// Text mode turns "\r\n" into "\n", which keeps the expectations valid on Windows.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(file.readAll())
                                                            : QString();
}

} // namespace

class TestLineCsvWriter : public QObject
{
    Q_OBJECT
private slots:
    void rowsFollowTheRule_data();
    void rowsFollowTheRule();
    void failureLeavesAnExistingFileWhole();
};

void TestLineCsvWriter::rowsFollowTheRule_data()
{
    QTest::addColumn<LineCsvWriter::Rows>("rows");
    QTest::addColumn<QString>("expected");
    // Line a ends after three points, so the times 1.25 and 2.125 of b get no row. Line c has no
    // points: its cells stay empty and each row ends in a comma.
    QTest::newRow("first line") << LineCsvWriter::Rows::FirstLine
                                << QStringLiteral("time_s,a,b,c\n"
                                                  "0.000,1,10,\n"
                                                  "0.500,2,20,\n"
                                                  "1.000,3,30,\n");
    // Later rows take their time from the first line that reaches them.
    QTest::newRow("longest") << LineCsvWriter::Rows::Longest
                             << QStringLiteral("time_s,a,b,c\n"
                                               "0.000,1,10,\n"
                                               "0.500,2,20,\n"
                                               "1.000,3,30,\n"
                                               "1.250,,40,\n"
                                               "2.125,,50,\n");
}

void TestLineCsvWriter::rowsFollowTheRule()
{
    QFETCH(LineCsvWriter::Rows, rows);
    QFETCH(QString, expected);
    Line a;
    Line b;
    Line c;
    fill(a, { { 0, 1 }, { 0.5f, 2 }, { 1, 3 } });
    fill(b, { { 0, 10 }, { 0.5f, 20 }, { 1, 30 }, { 1.25f, 40 }, { 2.125f, 50 } });
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plot.csv"));
    QString error;
    QVERIFY(LineCsvWriter::write(path, { "a", "b", "c" }, { &a, &b, &c }, rows, &error));
    QCOMPARE(readAll(path), expected);
}

void TestLineCsvWriter::failureLeavesAnExistingFileWhole()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plot.csv"));
    {
        // The inner scope closes the file, flushing "kept\n" to disk before write runs on the same
        // path.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("kept\n");
    }
    QString error;
    // Empty name and line lists are the input that makes write fail here.
    QVERIFY(!LineCsvWriter::write(path, {}, {}, LineCsvWriter::Rows::Longest, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(readAll(path), QStringLiteral("kept\n"));
}

QTEST_MAIN(TestLineCsvWriter)
#include "tst_linecsvwriter.moc"
