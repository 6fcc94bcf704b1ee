/*
 * Takes several strings out of one RowTexts block and checks that they stay valid, terminated and
 * independent when the block is replaced, destroyed or full.
 */
#include "datalog/rowtexts.h"

#include <QTest>

// Texts that share one block behave as strings of their own.
class TestRowTexts : public QObject
{
    Q_OBJECT
private slots:
    void textsAreStringsOfTheirOwn();
    void fullBlockGivesStringsOfTheirOwn();
};

void TestRowTexts::textsAreStringsOfTheirOwn()
{
    QString first;
    QString second;
    {
        // The inner scope destroys texts before the strings are compared, so they must keep their
        // memory alive themselves.
        RowTexts texts;
        texts.start(32);
        first = texts.take("1.500000E+00", 12);
        second = texts.take("-2.0E+03", 8);
        texts.start(32); // the next row: the first block lives on in its texts
        QCOMPARE(texts.take("x", 1), QStringLiteral("x"));
    }
    QCOMPARE(first, QStringLiteral("1.500000E+00"));
    QCOMPARE(second, QStringLiteral("-2.0E+03"));
    QCOMPARE(first.utf16()[first.size()], u'\0');
    QCOMPARE(second.toDouble(), -2000.0);

    // Growing or changing one string must not write into its neighbour in the block.
    QString copy = first;
    copy += QStringLiteral("!!");
    second.append(QStringLiteral(" V"));
    QCOMPARE(first, QStringLiteral("1.500000E+00"));
    QCOMPARE(copy, QStringLiteral("1.500000E+00!!"));
    QCOMPARE(second, QStringLiteral("-2.0E+03 V"));
    first.replace(0, 1, QStringLiteral("7"));
    QCOMPARE(first, QStringLiteral("7.500000E+00"));
    QCOMPARE(second, QStringLiteral("-2.0E+03 V"));
    second.clear();
    QCOMPARE(copy.left(1), QStringLiteral("1"));
}

void TestRowTexts::fullBlockGivesStringsOfTheirOwn()
{
    RowTexts texts;
    // Each text takes its length plus a terminator, so ab and cd fill all 6 places and ef needs
    // storage elsewhere.
    texts.start(6);
    const QString a = texts.take("ab", 2);
    const QString b = texts.take("cd", 2);
    const QString c = texts.take("ef", 2); // no room for it and its terminator
    QCOMPARE(a + b + c, QStringLiteral("abcdef"));
    QCOMPARE(c.utf16()[2], u'\0');
}

QTEST_GUILESS_MAIN(TestRowTexts)
#include "tst_rowtexts.moc"
