/*
 * Feeds ExtCSVReader messages of different lengths and checks that one of exactly 21 bytes becomes
 * a job in the ring, while the other lengths publish nothing. The job takes its name from
 * setJobName() and carries the message as a single hex string. RingRecorder is the receiving end
 * from which the test takes the published entry.
 */
#include "extsources/extcsvreader.h"
#include "jobs/cjob.h"
#include "support/ringrecorder.h"

#include <QRegularExpression>
#include <QTest>

using testsupport::RingRecorder;

class TestExtCSVReader : public QObject
{
    Q_OBJECT
private slots:
    void onlyMessagesOfTwentyOneBytesArePublished_data();
    void onlyMessagesOfTwentyOneBytesArePublished();
};

void TestExtCSVReader::onlyMessagesOfTwentyOneBytesArePublished_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("published");
    QTest::newRow("20 bytes") << 20 << false;
    QTest::newRow("21 bytes") << 21 << true;
    QTest::newRow("22 bytes") << 22 << false;
    QTest::newRow("empty") << 0 << false;
}

void TestExtCSVReader::onlyMessagesOfTwentyOneBytesArePublished()
{
    QFETCH(int, size);
    QFETCH(bool, published);
    RingRecorder ring;
    ExtCSVReader reader;
    reader.setJobName(QStringLiteral("CSVLINE"));
    QByteArray message;
    for (int i = 0; i < size; ++i)
        message.append(char(0xA0 + i)); // upper nibbles that print as letters
    reader.onDataRead(message);
    // The count comes first: a rejected message leaves no entry for last() to return.
    QCOMPARE(ring.take(), published ? 1 : 0);
    if (!published)
        return;
    const RingRecorder::Entry entry = ring.last();
    QCOMPARE(entry.tag, 0);
    QCOMPARE(entry.job->jobName, std::string("CSVLINE"));
    QVERIFY(entry.job->ecu.empty());
    // The test passes no time in, so just the sign can be checked.
    QVERIFY(entry.job->endTime > 0);
    QCOMPARE(entry.job->resultCount(), 1);
    const CJobResult result = entry.job->resultAt(0);
    QCOMPARE(result.name, std::string("RAWDATA_AS_HEX"));
    QCOMPARE(result.displayName, std::string("RAWDATA_AS_HEX"));
    QCOMPARE(result.formatName, std::string("string"));
    QCOMPARE(int(result.format), 6);
    // Two digits for each of the 21 bytes, from a0 for the first to b4 for the last.
    QCOMPARE(result.text.size(), 42);
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{42}$")).match(result.text).hasMatch());
    QVERIFY(result.text.startsWith(QStringLiteral("a0a1a2")));
}

QTEST_GUILESS_MAIN(TestExtCSVReader)
#include "tst_extcsvreader.moc"
