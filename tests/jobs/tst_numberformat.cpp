/*
 * Tests reading a number format of width and precision and writing values with it. A text first
 * has to pass parse, which returns an empty optional for anything it does not accept, and only a
 * parsed format can be applied with formatFixed.
 */
#include "jobs/numberformat.h"

#include <QTest>

class TestNumberFormat : public QObject
{
    Q_OBJECT
private slots:
    void formatsWidthAndPrecision_data();
    void formatsWidthAndPrecision();
    void rejectsAnythingButNumbers_data();
    void rejectsAnythingButNumbers();
};

void TestNumberFormat::formatsWidthAndPrecision_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");

    // The width covers the whole text, so the three characters of 3.1 get two leading blanks.
    QTest::newRow("5.1") << "5.1" << 3.14159 << "  3.1";
    QTest::newRow(".2") << ".2" << 2.0 << "2.00";
    // A dot without digits means no decimals, so 2.6 is rounded to 3. Without a dot, as in the
    // next two rows, there are six.
    QTest::newRow("4.") << "4." << 2.6 << "   3";
    QTest::newRow("empty") << "" << 1.5 << "1.500000";
    // The text has nine characters; a width of 8 does not cut it.
    QTest::newRow("width only") << "8" << -1.0 << "-1.000000";
}

void TestNumberFormat::formatsWidthAndPrecision()
{
    QFETCH(QString, format);
    QFETCH(double, value);
    QFETCH(QString, expected);
    const auto f = NumberFormat::parse(format.toStdString());
    QVERIFY(f.has_value());
    QCOMPARE(f->formatFixed(value), expected);
}

void TestNumberFormat::rejectsAnythingButNumbers_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("conversion") << "5.1f";
    QTest::newRow("string directive") << "s%s%n";
    QTest::newRow("star") << "*.*";
    // Digits alone are not enough, since the width also has an upper limit.
    QTest::newRow("huge width") << "100000";
    QTest::newRow("two dots") << "1.2.3";
}

// A format from a data file once reached printf as it stood.
void TestNumberFormat::rejectsAnythingButNumbers()
{
    QFETCH(QString, format);
    QVERIFY(!NumberFormat::parse(format.toStdString()).has_value());
}

QTEST_GUILESS_MAIN(TestNumberFormat)
#include "tst_numberformat.moc"
