/*
 * Checks the helpers that build job results from a number or a text. scientific() must give the
 * same characters as the %E of QString::asprintf, so expected texts are computed and not typed in.
 * real() and text() must fill in the value of their own format and leave the other's at zero.
 */
#include "extsources/extsourceresults.h"

#include <QTest>

#include <limits>

class TestExtSourceResults : public QObject
{
    Q_OBJECT
private slots:
    void scientificPrintsLikePercentE_data();
    void scientificPrintsLikePercentE();
    void resultsCarryOnlyTheirFormatsValue();
};

void TestExtSourceResults::scientificPrintsLikePercentE_data()
{
    QTest::addColumn<double>("value");
    QTest::newRow("zero") << 0.0;
    // Compares equal to 0.0, so just the printed text can show a difference between the two rows.
    QTest::newRow("negative zero") << -0.0;
    QTest::newRow("boost") << 23 / 22.73;
    QTest::newRow("negative") << -760.4;
    // Six decimals turn 9.9999996 into 10.000000, so the mantissa must go back to 1.000000 and the
    // exponent up to +01.
    QTest::newRow("rounds up into the next decade") << 9.9999996;
    QTest::newRow("half way") << 1.0000005;
    QTest::newRow("large") << 123456789.0;
    QTest::newRow("three-digit exponent") << 1e-300;
    // The smallest positive double, with a single significant bit left.
    QTest::newRow("tiny denormal") << 5e-324;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
    QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity();
}

void TestExtSourceResults::scientificPrintsLikePercentE()
{
    QFETCH(double, value);
    QCOMPARE(ExtSourceResults::scientific(value), QString::asprintf("%E", value));
}

void TestExtSourceResults::resultsCarryOnlyTheirFormatsValue()
{
    const CJobResult real = ExtSourceResults::real("AFR", "AFR", 14.65);
    QCOMPARE(real.formatName, std::string("real"));
    QCOMPARE(real.format, int32_t(CJobResult::FormatReal));
    QCOMPARE(real.realValue, 14.65);
    QCOMPARE(real.text, QStringLiteral("1.465000E+01"));
    QCOMPARE(real.longValue, 0);

    const CJobResult text = ExtSourceResults::text("rawdata", "rawdata", QStringLiteral("0a"));
    QCOMPARE(text.formatName, std::string("string"));
    QCOMPARE(text.format, int32_t(CJobResult::FormatText));
    QCOMPARE(text.text, QStringLiteral("0a"));
    QCOMPARE(text.realValue, 0.0);
}

QTEST_GUILESS_MAIN(TestExtSourceResults)
#include "tst_extsourceresults.moc"
