/*
 * Checks the conversion between Windows-1252 bytes and QString in both directions, including
 * characters that have no byte.
 */
#include "platform/windows1252.h"

#include <QTest>

class TestWindows1252 : public QObject
{
    Q_OBJECT
private slots:
    void encodesBackEveryByte();
    void refusesCharactersOutsideTheCodePage();
};

void TestWindows1252::encodesBackEveryByte()
{
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<char>(i);
    QByteArray back;
    QVERIFY(toWindows1252(fromWindows1252(all.constData(), all.size()), &back));
    QCOMPARE(back, all);
}

void TestWindows1252::refusesCharactersOutsideTheCodePage()
{
    QByteArray out("kept");
    qsizetype at = -1;
    // U+0100 follows "ab", so the reported index is 2 and the output keeps its earlier content.
    QVERIFY(!toWindows1252(QStringLiteral("ab\u0100"), &out, &at));
    QCOMPARE(at, 2);
    QCOMPARE(out, QByteArray("kept"));
    QVERIFY(!toWindows1252(QString(QChar(0xD83D)), &out));
    QCOMPARE(windows1252Byte(QChar(0x20AC)), 0x80);
    // 0x81 has no assigned character and maps to itself.
    QCOMPARE(windows1252Byte(QChar(0x0081)), 0x81);
}

QTEST_GUILESS_MAIN(TestWindows1252)
#include "tst_windows1252.moc"
