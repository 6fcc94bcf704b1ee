/*
 * Checks the path from raw serial reads to CAN frames in two layers: CANFrame::parse() on one
 * line, and CANLineDecoder, which cuts a byte stream into lines and hands good frames to a
 * callback. Decoded collects those frames, so a test feeds reads and then compares identifiers and
 * the decoder's counters. The decoder keeps an unfinished line between reads, counts the lines it
 * drops, and after an overflow skips input up to the next line end.
 */
#include "extsources/canframe.h"
#include "extsources/canlinedecoder.h"
#include "support/logcollector.h"

#include <QTest>

#include <log4cplus/initializer.h>

namespace {

// The decoder's callback captures this, so an object must stay where it was built. The list is
// declared first and therefore exists before the decoder and is destroyed after it.
struct Decoded
{
    QList<CANFrame> frames;
    CANLineDecoder decoder{ [this](const CANFrame& frame) { frames.append(frame); } };

    void feed(const QList<QByteArray>& reads)
    {
        for (const QByteArray& read : reads)
            decoder.feed(read);
    }
    QList<int> ids() const
    {
        QList<int> out;
        for (const CANFrame& frame : frames)
            out.append(frame.id);
        return out;
    }
};

QByteArray bytesOf(const CANFrame& frame)
{
    // Takes dlc bytes and not the whole data array, so that what lies behind them does not count
    // in a comparison.
    return QByteArray(reinterpret_cast<const char*>(frame.data.data()), frame.dlc);
}

} // namespace

class TestCANLineDecoder : public QObject
{
    Q_OBJECT
private slots:
    void parsesStandardFramesWithTimeStamps_data();
    void parsesStandardFramesWithTimeStamps();
    void dropsLinesThatAreNoStandardFrame_data();
    void dropsLinesThatAreNoStandardFrame();
    void assemblesFramesAcrossReads_data();
    void assemblesFramesAcrossReads();
    void overlongLineIsDiscardedUpToItsEnd();

private:
    // Logging is set up by a member so that it lives from before the first test function until
    // after the last.
    log4cplus::Initializer m_logInit;
};

void TestCANLineDecoder::parsesStandardFramesWithTimeStamps_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("timestamp");
    QTest::newRow("wheel speeds") << QByteArray("t0CE810002000300040000010") << 0x0CE
                                  << QByteArray::fromHex("1000200030004000") << 0x0010;
    QTest::newRow("lower-case hex")
        << QByteArray("t1a0234f1ffff") << 0x1A0 << QByteArray::fromHex("34f1") << 0xFFFF;
    // 0x7FF is the highest identifier that fits into the 11 bits of a standard frame.
    QTest::newRow("no data bytes") << QByteArray("t7FF01234") << 0x7FF << QByteArray() << 0x1234;
}

void TestCANLineDecoder::parsesStandardFramesWithTimeStamps()
{
    QFETCH(QByteArray, line);
    QFETCH(int, id);
    QFETCH(QByteArray, data);
    QFETCH(int, timestamp);
    const std::optional<CANFrame> frame = CANFrame::parse(line);
    QVERIFY(frame);
    QCOMPARE(frame->id, id);
    QCOMPARE(frame->dlc, int(data.size()));
    QCOMPARE(bytesOf(*frame), data);
    QCOMPARE(int(frame->timestamp), timestamp);
}

void TestCANLineDecoder::dropsLinesThatAreNoStandardFrame_data()
{
    // These used to parse as identifier 0 and time stamp 0, publish a sample and count as a wrap.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("drops");
    QTest::newRow("bare carriage return") << QByteArray("") << 1;
    QTest::newRow("bell") << QByteArray("\a") << 2; // the bell ends a line of its own
    QTest::newRow("extended frame") << QByteArray("T000000CE81000200030004000") << 1;
    QTest::newRow("remote frame") << QByteArray("r0CE00010") << 1;
    QTest::newRow("length 9") << QByteArray("t0CE9100020003000400050000010") << 1;
    QTest::newRow("length not a digit") << QByteArray("t0CEx0010") << 1;
    // Length 2 asks for four data digits and the time stamp for four more, but seven digits follow
    // the length here and nine in the next row.
    QTest::newRow("one data digit short") << QByteArray("t0CE21000010") << 1;
    QTest::newRow("one data digit over") << QByteArray("t0CE2100000010") << 1;
    QTest::newRow("time stamp missing") << QByteArray("t0CE21000") << 1;
    QTest::newRow("not hex in data") << QByteArray("t0CE2G0000010") << 1;
    QTest::newRow("not hex in identifier") << QByteArray("t0XE00010") << 1;
    QTest::newRow("not hex in time stamp") << QByteArray("t0CE0001Z") << 1;
}

void TestCANLineDecoder::dropsLinesThatAreNoStandardFrame()
{
    QFETCH(QByteArray, line);
    QFETCH(int, drops);
    QVERIFY(!CANFrame::parse(line));
    Decoded decoded;
    // A good frame follows in the same read, which shows that a bad line costs just itself. In the
    // bell row the input starts with a bell and a carriage return, two line ends with nothing
    // before them, hence two drops.
    decoded.feed({ line + "\rt0AA00005\r" });
    QCOMPARE(decoded.ids(), QList<int>{ 0x0AA });
    QCOMPARE(decoded.decoder.droppedLines(), uint64_t(drops));
}

void TestCANLineDecoder::assemblesFramesAcrossReads_data()
{
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<qsizetype>("pending");
    QTest::newRow("two frames in one read") << QList<QByteArray>{ "t0AA00001\rt1A000002\r" }
                                            << QList<int>{ 0x0AA, 0x1A0 } << qsizetype(0);
    QTest::newRow("frame split over two reads")
        << QList<QByteArray>{ "t0AA0", "0001\r" } << QList<int>{ 0x0AA } << qsizetype(0);
    // The eight characters of t1A00000 stay pending; one time stamp digit and the carriage return
    // are still to come.
    QTest::newRow("frame waits for its carriage return")
        << QList<QByteArray>{ "t0AA00001\rt1A00000" } << QList<int>{ 0x0AA } << qsizetype(8);
    QTest::newRow("carriage return alone in a read")
        << QList<QByteArray>{ "t0AA00001", "\r" } << QList<int>{ 0x0AA } << qsizetype(0);
    // A refused command is answered with a bell and no line end.
    QTest::newRow("frame right after a bell")
        << QList<QByteArray>{ "\at0AA00001\r" } << QList<int>{ 0x0AA } << qsizetype(0);
}

void TestCANLineDecoder::assemblesFramesAcrossReads()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QList<int>, ids);
    QFETCH(qsizetype, pending);
    Decoded decoded;
    decoded.feed(reads);
    QCOMPARE(decoded.ids(), ids);
    QCOMPARE(decoded.decoder.pendingBytes(), pending);
}

void TestCANLineDecoder::overlongLineIsDiscardedUpToItsEnd()
{
    testsupport::LogCollector log(QStringLiteral("can"));
    Decoded decoded;
    const QByteArray noise(4096, 'x');
    const auto overflow = [&] {
        // Sends blocks until the total first exceeds the limit, so one call causes one overflow.
        for (qsizetype sent = 0; sent <= CANLineDecoder::kMaxPendingBytes; sent += noise.size())
            decoded.decoder.feed(noise);
    };
    overflow();
    QCOMPARE(decoded.decoder.overflows(), 1u);
    QCOMPARE(decoded.decoder.pendingBytes(), 0);
    // The discarded line goes on through the noise and xx and ends at the carriage return. The
    // frame behind it counts, and t1A0 is left as four pending bytes.
    decoded.feed({ noise, "xx\rt0AA00001\r", "t1A0" });
    QCOMPARE(decoded.ids(), QList<int>{ 0x0AA });
    QCOMPARE(decoded.decoder.pendingBytes(), 4);
    QCOMPARE(decoded.decoder.droppedLines(), 0u);

    decoded.decoder.reset();
    overflow();
    // The overflow count survives reset(), and the second overflow adds no second warning to the
    // log.
    QCOMPARE(decoded.decoder.overflows(), 2u);
    QCOMPARE(log.count(QStringLiteral("no line end within"), log4cplus::WARN_LOG_LEVEL), 1);
}

QTEST_GUILESS_MAIN(TestCANLineDecoder)
#include "tst_canlinedecoder.moc"
