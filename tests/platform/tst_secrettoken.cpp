/*
 * Checks the generation of random hexadecimal tokens and the comparison of a presented token with
 * the expected one. Generated tokens are tested for form and for repeats, while the comparison
 * runs through a table of pairs that differ in one respect each.
 */
#include "platform/secrettoken.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

class TestSecretToken : public QObject
{
    Q_OBJECT
private slots:
    void generatesDistinctHex();
    void equalsOnlyTheSameText_data();
    void equalsOnlyTheSameText();
};

void TestSecretToken::generatesDistinctHex()
{
    // The argument of generateHex counts bytes, and each byte gives two digits, so 16 becomes 32
    // lowercase characters.
    const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString token = SecretToken::generateHex(16);
        QVERIFY2(hex.match(token).hasMatch(), qPrintable(token));
        seen.insert(token);
    }
    // A set drops duplicates, so one repeated token would leave 49 entries.
    QCOMPARE(seen.size(), 50);
}

void TestSecretToken::equalsOnlyTheSameText_data()
{
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("presented");
    QTest::addColumn<bool>("equal");
    QTest::newRow("same") << "00ff"
                          << "00ff" << true;
    QTest::newRow("last digit differs") << "00ff"
                                        << "00fe" << false;
    // This row and the next differ in length in either direction, so comparing just the shared
    // part would wrongly accept them.
    QTest::newRow("prefix") << "00ff"
                            << "00f" << false;
    QTest::newRow("longer") << "00ff"
                            << "00ff0" << false;
    QTest::newRow("case matters") << "00ff"
                                  << "00FF" << false;
    QTest::newRow("nothing presented") << "00ff"
                                       << "" << false;
    // A store that lost its secret must not let an empty guess in.
    QTest::newRow("empty secret matches nothing") << ""
                                                  << "" << false;
}

void TestSecretToken::equalsOnlyTheSameText()
{
    QFETCH(QString, expected);
    QFETCH(QString, presented);
    QFETCH(bool, equal);
    QCOMPARE(SecretToken::equals(expected, presented), equal);
}

QTEST_GUILESS_MAIN(TestSecretToken)
#include "tst_secrettoken.moc"
