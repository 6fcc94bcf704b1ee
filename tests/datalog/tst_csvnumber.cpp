/*
 * Runs parseCsvNumber over a table of texts and checks the number, the success flag and the call
 * without a flag.
 */
#include "datalog/csvnumber.h"

#include <QTest>

// Numbers as CSV files and typed bounds carry them: C notation, a decimal comma, digit groups.
class TestCsvNumber : public QObject
{
    Q_OBJECT
private slots:
    void readsNumbers_data();
    void readsNumbers();
};

void TestCsvNumber::readsNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("ok");
    QTest::newRow("C notation") << "10.5" << 10.5 << true;
    QTest::newRow("exponent, padded") << " -1.5E+02 " << -150.0 << true;
    QTest::newRow("decimal comma") << "10,5" << 10.5 << true;
    QTest::newRow("space groups") << "1 234,5" << 1234.5 << true;
    QTest::newRow("no-break space groups")
        << QString::fromUtf8("1\u00a0234\u202f567,25") << 1234567.25 << true;
    // With a point present, commas are dropped as group signs: 1.234,5 becomes 1.2345.
    QTest::newRow("point wins over commas") << "1.234,5" << 1.2345 << true;
    QTest::newRow("comma groups") << "1,234.5" << 1234.5 << true;
    // Without a point, one comma is the decimal sign; two leave no reading, and the result is 0.
    QTest::newRow("two commas") << "1,2,3" << 0.0 << false;
    QTest::newRow("text") << "abc" << 0.0 << false;
    QTest::newRow("empty") << "" << 0.0 << false;
}

void TestCsvNumber::readsNumbers()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    QFETCH(bool, ok);
    // Starts as the opposite of the expected flag, so a call that leaves it untouched fails.
    bool read = !ok;
    QCOMPARE(parseCsvNumber(text, &read), value);
    QCOMPARE(read, ok);
    QCOMPARE(parseCsvNumber(text), value);
}

QTEST_MAIN(TestCsvNumber)
#include "tst_csvnumber.moc"
