/*
 * Compares plotValueOf with QString::toFloat on the same text and demands the same float, bit for
 * bit. A fixed table covers odd spellings and range limits, one random test covers many magnitudes
 * and number formats, and another aims at texts where rounding to float is hardest. The random
 * generators have fixed seeds, so a failing text turns up again on the next run. Since toFloat
 * supplies the expected value, no result is written down here.
 */
#include "plots/plotvalue.h"

#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>

// The plot's reading of value texts against QString::toFloat, which it stands for.
class TestPlotValue : public QObject
{
    Q_OBJECT
private slots:
    void readsAsToFloatReads_data();
    void readsAsToFloatReads();
    void randomNumbersReadAsToFloatReads();
    void textsNextToAFloatMidpointReadAsToFloatReads();

private:
    // Compares the bytes, because == would treat 0 and -0 as equal and a NaN as different from
    // itself.
    static bool same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
};

void TestPlotValue::readsAsToFloatReads_data()
{
    QTest::addColumn<QString>("text");
    for (const char* text :
         { "850", "-3.5", "0", "-0", "0.000", "1.23456789", "3.4028235e38", "3.5e38", "1e40",
           "-1e40", "1e-30", "1e-46", "1.5E+03", "2e-3", "abc", "", " 12", "12 ", "+7", ".5", "5.",
           "1,5", "0x10", "inf", "nan", "1e", "--1", "123456789012345678901234567890",
           "0.1000000000000000055511151231257827",
           // around the digits and mantissas an exact double holds
           "9007199254740992", "9007199254740993", "-9007199254740993e-10", "1234567890123456789",
           "12345678901234567890", "18446744073709551617", "0.0000000000000000000001234",
           "000000000000000000000012.5", "1.5e22", "1.5e-23", "-", "1.e5", "1.5e+", "1.5e-",
           "\xd9\xa1\xd9\xa2" })
        QTest::newRow(text) << QString::fromUtf8(text);
}

void TestPlotValue::readsAsToFloatReads()
{
    QFETCH(QString, text);
    const float expected = text.toFloat();
    const float read = plotValueOf(text);
    // Two NaNs count as equal whatever their bits are.
    QVERIFY2(same(read, expected) || (std::isnan(read) && std::isnan(expected)),
             qPrintable(QStringLiteral("%1: %2, toFloat %3").arg(text).arg(read).arg(expected)));
}

void TestPlotValue::randomNumbersReadAsToFloatReads()
{
    QRandomGenerator random(150);
    const char* formats[] = { "%g", "%.3f", "%E", "%.17g", "%.0f", "%.9e" };
    for (int i = 0; i < 20000; ++i) {
        // The exponent runs from -35 up to 40, so some values pass the largest float, about
        // 3.4e38.
        const double magnitude = std::pow(10.0, random.generateDouble() * 75.0 - 35.0);
        const double value = (random.bounded(2) ? -1 : 1) * random.generateDouble() * magnitude;
        const QString text = QString::asprintf(formats[i % 6], value);
        QVERIFY2(same(plotValueOf(text), text.toFloat()), qPrintable(text));
    }
}

void TestPlotValue::textsNextToAFloatMidpointReadAsToFloatReads()
{
    // Decimals that lie within a few units of a double from the midpoint between two floats,
    // where a quotient off by one unit would round to the other float.
    QRandomGenerator random(151);
    const char* formats[] = { "%.15g", "%.16g", "%.14g", "%.12f", "%.9f" };
    for (int i = 0; i < 20000; ++i) {
        const double magnitude = std::pow(10.0, random.generateDouble() * 20.0 - 10.0);
        const float below = float(random.generateDouble() * magnitude);
        const float above = std::nextafter(below, std::numeric_limits<float>::infinity());
        // Neighbouring floats have 24-bit mantissas, so their midpoint needs one bit more and is
        // exact in a double.
        const double midpoint = (double(below) + double(above)) / 2;
        // The midpoint is a tie; the doubles on either side of it must round to different floats.
        for (const double value :
             { midpoint, std::nextafter(midpoint, 0.0), std::nextafter(midpoint, 1e300) }) {
            // Printing with limited digits shifts the value slightly, so the texts fall on both
            // sides of the midpoint as well as on it.
            const QString text = QString::asprintf(formats[i % 5], value);
            QVERIFY2(same(plotValueOf(text), text.toFloat()), qPrintable(text));
        }
    }
}

QTEST_GUILESS_MAIN(TestPlotValue)
#include "tst_plotvalue.moc"
