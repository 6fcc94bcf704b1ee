/*
 * Checks the duration and row count texts of the job list against tables of inputs and expected
 * results. The default locale is fixed for the whole run, because both the formatter's result and
 * the expected size text depend on it.
 */
#include "jobdb/joblisttexts.h"

#include <QLocale>
#include <QTest>

class TestJobListTexts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void formatsDurations_data();
    void formatsDurations();
    void formatsRowCounts_data();
    void formatsRowCounts();
};

void TestJobListTexts::initTestCase()
{
    // Needed for the literal 12,345 below; another default locale could group digits differently.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestJobListTexts::cleanupTestCase()
{
    QLocale::setDefault(QLocale::system());
}

void TestJobListTexts::formatsDurations_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("negative") << qint64(-5) << "0ms";
    QTest::newRow("zero") << qint64(0) << "0ms";
    QTest::newRow("999") << qint64(999) << "999ms";
    QTest::newRow("1000") << qint64(1000) << "1s";
    // Leftover milliseconds are cut, not rounded up to a minute.
    QTest::newRow("59999") << qint64(59999) << "59s";
    QTest::newRow("60000") << qint64(60000) << "1m 0s";
    QTest::newRow("hour less 1 ms") << qint64(3599999) << "59m 59s";
    // Once a larger unit appears, the smaller ones stay even at zero. Hours are the largest unit,
    // so 25 hours do not become a day.
    QTest::newRow("hour") << qint64(3600000) << "1h 0m 0s";
    QTest::newRow("25 h 1 min 1 s") << qint64((25 * 3600 + 61) * 1000LL) << "25h 1m 1s";
}

void TestJobListTexts::formatsDurations()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(formatDuration(ms), text);
}

void TestJobListTexts::formatsRowCounts_data()
{
    QTest::addColumn<qint64>("rows");
    QTest::addColumn<int>("bytesPerRow");
    QTest::addColumn<QString>("count");
    QTest::addColumn<qint64>("estimate"); // -1: no size part
    QTest::newRow("no rows") << qint64(0) << 100 << "" << qint64(-1);
    QTest::newRow("negative rows") << qint64(-3) << 100 << "" << qint64(-1);
    QTest::newRow("one row, no sample") << qint64(1) << -1 << "1 row" << qint64(-1);
    // The estimates fit 40 extra bytes per row: 2 * (0 + 40) = 80. Zero bytes is a valid sample,
    // while -1 leaves the size out.
    QTest::newRow("empty values") << qint64(2) << 0 << "2 rows" << qint64(80);
    QTest::newRow("no factor at 1000") << qint64(10) << 1000 << "10 rows" << qint64(10400);
    // Above 1000 bytes a factor of 1.4 joins in: 100 * 2040 * 1.4 = 285600.
    QTest::newRow("factor above 1000") << qint64(100) << 2000 << "100 rows" << qint64(285600);
    // 10 * 1041 * 1.4 is 14574 on paper, but the floating-point product can land just below it,
    // and truncation then gives 14573.
    QTest::newRow("truncated, not rounded") << qint64(10) << 1001 << "10 rows" << qint64(14573);
    QTest::newRow("group separator") << qint64(12345) << -1 << "12,345 rows" << qint64(-1);
}

void TestJobListTexts::formatsRowCounts()
{
    QFETCH(qint64, rows);
    QFETCH(int, bytesPerRow);
    QFETCH(QString, count);
    QFETCH(qint64, estimate);
    const QString expected = estimate < 0
        ? count
        : count + " / ~" + QLocale().formattedDataSize(estimate, 2, QLocale::DataSizeIecFormat);
    QCOMPARE(formatRowCount(rows, bytesPerRow), expected);
}

QTEST_GUILESS_MAIN(TestJobListTexts)
#include "tst_joblisttexts.moc"
