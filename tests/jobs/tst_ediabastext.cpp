#include "jobs/ediabastext.h"

#include <QtTest>

class TestEdiabasText : public QObject
{
    Q_OBJECT
private slots:
    void decodesByEncoding_data();
    void decodesByEncoding();
    void windows1252MapsEveryHighByte();
    void nullOrEmptyGivesEmptyText();
};

void TestEdiabasText::decodesByEncoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("ascii") << QByteArray("STATUS OK") << QStringLiteral("STATUS OK");
    QTest::newRow("utf-8 a-umlaut") << QByteArray::fromHex("48C3A4") << QStringLiteral("H\u00e4");
    QTest::newRow("1252 a-umlaut") << QByteArray::fromHex("48E4") << QStringLiteral("H\u00e4");
    QTest::newRow("euro alone") << QByteArray::fromHex("80") << QStringLiteral("\u20ac");
    QTest::newRow("undefined 81") << QByteArray::fromHex("81") << QString(QChar(0x81));
    QTest::newRow("truncated utf-8") << QByteArray::fromHex("48C3") << QStringLiteral("H\u00c3");
    QTest::newRow("utf-8 euro") << QByteArray::fromHex("E282AC") << QStringLiteral("\u20ac");
    QTest::newRow("mixed invalid")
        << QByteArray::fromHex("C3A4E4") << QStringLiteral("\u00c3\u00a4\u00e4");
    QTest::newRow("embedded zero stays")
        << QByteArray("A\0B", 3) << QString(QStringLiteral("A")) + QChar(0) + QStringLiteral("B");
}

void TestEdiabasText::decodesByEncoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(decodeEdiabasText(bytes.constData(), bytes.size()), text);
}

void TestEdiabasText::windows1252MapsEveryHighByte()
{
    const char16_t expected[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<char>(i);
    const QString text = fromWindows1252(all.constData(), all.size());
    QCOMPARE(text.size(), 256);
    for (int i = 0; i < 256; ++i) {
        const char16_t want = (i >= 0x80 && i <= 0x9F) ? expected[i - 0x80] : char16_t(i);
        QVERIFY2(text.at(i).unicode() == want, qPrintable(QStringLiteral("byte %1").arg(i, 2, 16)));
    }
}

void TestEdiabasText::nullOrEmptyGivesEmptyText()
{
    QVERIFY(decodeEdiabasText(nullptr, 5).isEmpty());
    QVERIFY(decodeEdiabasText("abc", 0).isEmpty());
    QVERIFY(fromWindows1252(nullptr, 3).isEmpty());
}

QTEST_GUILESS_MAIN(TestEdiabasText)
#include "tst_ediabastext.moc"
