/*
 * Checks how raw EDIABAS bytes become a QString. decodeEdiabasText reads the whole run as UTF-8
 * when it is valid UTF-8 and otherwise as Windows-1252, while fromWindows1252 maps one byte to one
 * character without looking at its neighbours. The _data methods fill tables, and Qt Test calls
 * the method of the same name without the suffix once per row.
 */
#include "jobs/ediabastext.h"

#include <QTest>

class TestEdiabasText : public QObject
{
    Q_OBJECT
private slots:
    void decodesByEncoding_data();
    void decodesByEncoding();
    void windows1252MapsHighBytes_data();
    void windows1252MapsHighBytes();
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
    // C3 opens a two-byte UTF-8 sequence that never ends, so the whole run falls back to
    // Windows-1252: 48 gives H and C3 gives U+00C3.
    QTest::newRow("truncated utf-8") << QByteArray::fromHex("48C3") << QStringLiteral("H\u00c3");
    QTest::newRow("utf-8 euro") << QByteArray::fromHex("E282AC") << QStringLiteral("\u20ac");
    // C3 A4 alone would decode to one a-umlaut, but the trailing E4 spoils the run. The fallback
    // covers all three bytes, so the encodings are not mixed within one text.
    QTest::newRow("mixed invalid")
        << QByteArray::fromHex("C3A4E4") << QStringLiteral("\u00c3\u00a4\u00e4");
    // The explicit length 3 keeps the zero byte; without it QByteArray would stop at the zero and
    // hold only "A".
    QTest::newRow("embedded zero stays")
        << QByteArray("A\0B", 3) << QString(QStringLiteral("A")) + QChar(0) + QStringLiteral("B");
}

void TestEdiabasText::decodesByEncoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(decodeEdiabasText(bytes.constData(), bytes.size()), text);
}

void TestEdiabasText::windows1252MapsHighBytes_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("character");
    QTest::newRow("0x80 euro") << 0x80 << QStringLiteral("€");
    QTest::newRow("0x84 low double quote") << 0x84 << QStringLiteral("„");
    QTest::newRow("0x8A S caron") << 0x8A << QStringLiteral("Š");
    QTest::newRow("0x96 en dash") << 0x96 << QStringLiteral("–");
    QTest::newRow("0x99 trade mark") << 0x99 << QStringLiteral("™");
    QTest::newRow("0x9F Y diaeresis") << 0x9F << QStringLiteral("Ÿ");
    QTest::newRow("0xA0 no-break space") << 0xA0 << QStringLiteral("\u00a0");
    QTest::newRow("0xDF sharp s") << 0xDF << QStringLiteral("ß");
    QTest::newRow("0xE4 a umlaut") << 0xE4 << QStringLiteral("ä");
    QTest::newRow("0xFF y diaeresis") << 0xFF << QStringLiteral("ÿ");
    // The five bytes the code page leaves undefined keep their own code point.
    for (const int undefined : { 0x81, 0x8D, 0x8F, 0x90, 0x9D })
        QTest::addRow("0x%X undefined", undefined) << undefined << QString(QChar(undefined));
}

void TestEdiabasText::windows1252MapsHighBytes()
{
    QFETCH(int, byte);
    QFETCH(QString, character);
    // The plain letters on both sides show that the byte gives exactly one character and swallows
    // nothing around it.
    const char bytes[] = { 'A', static_cast<char>(byte), 'z' };
    QCOMPARE(fromWindows1252(bytes, 3), QStringLiteral("A") + character + QStringLiteral("z"));
}

void TestEdiabasText::nullOrEmptyGivesEmptyText()
{
    // A null pointer must win over a length above zero, and a zero length must win over a valid
    // pointer.
    QVERIFY(decodeEdiabasText(nullptr, 5).isEmpty());
    QVERIFY(decodeEdiabasText("abc", 0).isEmpty());
    QVERIFY(fromWindows1252(nullptr, 3).isEmpty());
}

QTEST_GUILESS_MAIN(TestEdiabasText)
#include "tst_ediabastext.moc"
