/*
 * Checks the conversion of a JSON value to an optional qint64. Each row supplies the JSON text of
 * one member, which is parsed as part of a small object and then converted. The result must be
 * empty for non-numbers and for numbers outside the qint64 range.
 */
#include "platform/jsonnumbers.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <limits>

class TestJsonNumbers : public QObject
{
    Q_OBJECT
private slots:
    void convertsOnlyWhatFits_data();
    void convertsOnlyWhatFits();
};

void TestJsonNumbers::convertsOnlyWhatFits_data()
{
    QTest::addColumn<QByteArray>("json"); // the value of member "v"
    QTest::addColumn<bool>("present");
    QTest::addColumn<qint64>("number");
    QTest::newRow("whole") << QByteArray("1767225600000") << true << qint64(1767225600000);
    QTest::newRow("fraction truncated") << QByteArray("12.9") << true << qint64(12);
    QTest::newRow("negative fraction") << QByteArray("-12.9") << true << qint64(-12);
    // As a double this would round up to 2^63 and look the same as the rejected "2^63" row, so the
    // conversion cannot go through double here.
    QTest::newRow("largest integer kept exactly")
        << QByteArray("9223372036854775807") << true << std::numeric_limits<qint64>::max();
    // This is 2^53 + 1, which a double would round to 9007199254740992.
    QTest::newRow("beyond 2^53 kept exactly")
        << QByteArray("9007199254740993") << true << qint64(9007199254740993);
    QTest::newRow("2^63") << QByteArray("9223372036854775808") << false << qint64(0);
    QTest::newRow("huge") << QByteArray("1e300") << false << qint64(0);
    QTest::newRow("huge negative") << QByteArray("-1e300") << false << qint64(0);
    QTest::newRow("text") << QByteArray("\"12\"") << false << qint64(0);
    QTest::newRow("null") << QByteArray("null") << false << qint64(0);
}

void TestJsonNumbers::convertsOnlyWhatFits()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, present);
    QFETCH(qint64, number);
    const QJsonObject object = QJsonDocument::fromJson("{\"v\": " + json + "}").object();
    QVERIFY(object.contains(QLatin1String("v")));
    const std::optional<qint64> read = JsonNumbers::toInt64(object.value(QLatin1String("v")));
    QCOMPARE(read.has_value(), present);
    // Rows without a result carry 0 as a filler that is not compared.
    if (present)
        QCOMPARE(*read, number);
}

QTEST_GUILESS_MAIN(TestJsonNumbers)
#include "tst_jsonnumbers.moc"
