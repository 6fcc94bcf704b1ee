/*
 * Tests how AdxReplyAssembler puts a reply together from the pieces in which serial bytes arrive,
 * with or without an echo of the request in front. Each table row gives the echo, the packet
 * length and the chunks to feed in order, and the single test compares state, received bytes and
 * packet.
 */
#include "adx/adxreplyassembler.h"

#include <QTest>

using State = AdxReplyAssembler::State;
// Lets the nested enum be stored in a test data column.
Q_DECLARE_METATYPE(AdxReplyAssembler::State)

class TestAdxReplyAssembler : public QObject
{
    Q_OBJECT
private slots:
    void assemblesPackets_data();
    void assemblesPackets();
};

void TestAdxReplyAssembler::assemblesPackets_data()
{
    QTest::addColumn<QByteArray>("echo");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<State>("state");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QByteArray>("packet");

    const auto hex = [](const char* text) { return QByteArray::fromHex(text); };
    QTest::newRow("no echo") << QByteArray() << 3 << QList{ hex("0102"), hex("03") }
                             << State::Complete << hex("010203") << hex("010203");
    // The second read finishes the echo with bb and already brings the first packet byte, 01.
    QTest::newRow("echo split over reads")
        << hex("aabb") << 2 << QList{ hex("aa"), hex("bb01"), hex("02") } << State::Complete
        << hex("0102") << hex("0102");
    // The first byte 01 differs from the echo's aa, so everything read belongs to the packet.
    QTest::newRow("adapter without echo") << hex("aabb") << 3 << QList{ hex("010203") }
                                          << State::Complete << hex("010203") << hex("010203");
    // Two of three echo bytes match, so it is still undecided whether they are echo, and they
    // remain visible in both results.
    QTest::newRow("waiting for the echo") << hex("aabbcc") << 2 << QList{ hex("aabb") }
                                          << State::AwaitingEcho << hex("aabb") << hex("aabb");
    QTest::newRow("short reply") << hex("aa") << 4 << QList{ hex("aa01"), hex("02") }
                                 << State::Collecting << hex("0102") << hex("0102");
    // The received bytes keep all three, while the packet is cut to the expected two.
    QTest::newRow("extra bytes in the last read")
        << QByteArray() << 2 << QList{ hex("010203") } << State::Complete << hex("010203")
        << hex("0102");
    // Here the surplus byte comes in a later read and is dropped altogether, unlike the row above.
    QTest::newRow("nothing taken once complete")
        << QByteArray() << 2 << QList{ hex("0102"), hex("03") } << State::Complete << hex("0102")
        << hex("0102");
    // With no echo and no length the assembler is complete before anything is fed.
    QTest::newRow("empty packet") << QByteArray() << 0 << QList<QByteArray>{} << State::Complete
                                  << QByteArray() << QByteArray();
    // The echo still has to be consumed first, and it does not count as received.
    QTest::newRow("echo and an empty packet")
        << hex("aa") << 0 << QList{ hex("aa") } << State::Complete << QByteArray() << QByteArray();
}

void TestAdxReplyAssembler::assemblesPackets()
{
    QFETCH(QByteArray, echo);
    QFETCH(int, expected);
    QFETCH(QList<QByteArray>, chunks);

    AdxReplyAssembler assembler(echo, expected);
    for (const QByteArray& chunk : chunks)
        assembler.feed(chunk);
    QTEST(assembler.state(), "state");
    QTEST(assembler.received(), "received");
    QTEST(assembler.packet(), "packet");
}

QTEST_GUILESS_MAIN(TestAdxReplyAssembler)
#include "tst_adxreplyassembler.moc"
