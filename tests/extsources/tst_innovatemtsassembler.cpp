/*
 * Feeds byte sequences to InnovateMTSAssembler and checks which byte completes a packet and what
 * the packet then holds. The assembler keeps its state from one byte to the next, so several tests
 * feed one instance repeatedly to show what an earlier packet leaves behind. Damaged and oversized
 * input is followed by a good packet, which has to be reported as usual. Most expected values come
 * from joining two 7-bit halves: the bytes 01 23 are 1 * 128 + 35 = 163.
 */
#include "extsources/innovatemtsassembler.h"

#include <QTest>

#include <cstring>
#include <memory>

namespace {

using State = InnovateMTSAssembler::State;

// What a reported packet should hold. The defaults describe a packet without a lambda word, legacy
// value or reply, so a row names only the fields it fills; a replyType of 0 also skips the payload
// check.
struct Expected
{
    int afrMultiplier = -1;
    float legacyValue = -1.0f;
    QList<QList<int>> channels; // legacy, function, value
    int replyType = 0;
    int replyLength = 0;
};

// Feeds the bytes; returns the positions (byte indexes) at which a packet was reported.
QList<int> feedAll(InnovateMTSAssembler& assembler, const QByteArray& bytes)
{
    // Returning positions instead of a count lets a test show that a packet was reported exactly
    // on its last byte, neither early nor twice.
    QList<int> reported;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (assembler.feed(static_cast<uint8_t>(bytes[i])))
            reported << int(i);
    }
    return reported;
}

QList<QList<int>> channelsOf(const InnovateMTSPacket& packet)
{
    QList<QList<int>> channels;
    for (int i = 0; i < packet.channelCount; ++i) {
        const InnovateMTSChannel& c = packet.channels[size_t(i)];
        channels << QList<int>{ c.legacy, c.function, c.value };
    }
    return channels;
}

QByteArray words(int count, const QByteArray& word)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += word;
    return bytes;
}

// A header for two words, followed by 163 (01 23) and 308 (02 34). Several tests use it as the
// good packet that must still get through, since it is reported even as the first packet after a
// start.
const QByteArray kAuxPacket = QByteArray::fromHex("B2820123 0234");
// This form has no B2 header and opens with the lambda word 81 13 itself. The value 71 and the
// extra word 0B 7F follow, then five auxiliary words from 128 to 640 in steps of 128.
const QByteArray kLegacyPacket = QByteArray::fromHex("81130047 0B7F0100 02000300 04000500");
// The 511 comes from the extra word: the low three bits of 0B are 3, and 3 * 128 + 127 = 511. The
// result is about 2.498.
const float kLegacyValue = 511.0f * 1.0f * 5.0f / 1023.0f;

} // namespace

// Has to stand at global scope, outside the unnamed namespace, for Expected to be usable as a
// table column.
Q_DECLARE_METATYPE(Expected)

class TestInnovateMTSAssembler : public QObject
{
    Q_OBJECT
private slots:
    void reportsPackets_data();
    void reportsPackets();
    void legacyHeaderIsTakenOnlyAfterAByteWithBit7Clear_data();
    void legacyHeaderIsTakenOnlyAfterAByteWithBit7Clear();
    void malformedLengthsAreDroppedAndTheNextPacketIsReported_data();
    void malformedLengthsAreDroppedAndTheNextPacketIsReported();
    void oversizedPacketsWriteNothingPastTheArrays();
    void feedingBlocksReportsEveryPacketInOrder();
};

void TestInnovateMTSAssembler::reportsPackets_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // The first such packet after a start is swallowed: the row is fed twice.
    QTest::addColumn<bool>("firstSwallowed");
    QTest::addColumn<Expected>("expected");

    // The multiplier sits in the first lambda word: the lowest bit of 43 and the byte 13 give 128
    // + 19 = 147.
    QTest::newRow("one lambda sub-packet")
        << QByteArray::fromHex("B2824313 0047") << true << Expected{ 147, -1.0f, { { 0, 0, 71 } } };
    QTest::newRow("two auxiliary words")
        << kAuxPacket << false << Expected{ -1, -1.0f, { { 0, 9, 163 }, { 0, 9, 308 } } };
    QTest::newRow("lambda then auxiliary")
        << QByteArray::fromHex("B2834313 00470123") << false
        << Expected{ 147, -1.0f, { { 0, 0, 71 }, { 0, 9, 163 } } };
    // The second lambda word, 47 11, would give a multiplier of 145, so the expected 147 shows
    // that the first one is kept. Its value is 5 * 128 + 16 = 656.
    QTest::newRow("two lambdas, the multiplier of the first")
        << QByteArray::fromHex("B2844313 00474711 0510") << true
        << Expected{ 147, -1.0f, { { 0, 0, 71 }, { 0, 1, 656 } } };
    QTest::newRow("legacy packet") << kLegacyPacket << true
                                   << Expected{ 147,
                                                kLegacyValue,
                                                { { 1, 0, 71 },
                                                  { 1, 9, 128 },
                                                  { 1, 9, 256 },
                                                  { 1, 9, 384 },
                                                  { 1, 9, 512 },
                                                  { 1, 9, 640 } } };
    QTest::newRow("chain packet with a legacy-form lambda")
        << QByteArray::fromHex("B2848113 00470B7F 0100") << false
        << Expected{ 147, kLegacyValue, { { 1, 0, 71 }, { 1, 9, 128 } } };
    QTest::newRow("chain packet ending in the extra word")
        << QByteArray::fromHex("B2838113 00470B7F") << false
        << Expected{ 147, kLegacyValue, { { 1, 0, 71 } } };
    // The code 01 4E joins to CE. Four words are 8 bytes, and the code takes two of them, which
    // leaves a payload of 6.
    QTest::newRow("reply") << QByteArray::fromHex("A284014E 010203040506") << false
                           << Expected{ -1, -1.0f, {}, 0xCE, 6 };
    // The byte 82 has bit 7 set where an auxiliary word should begin, so the first packet is given
    // up. Its 163 must not show among the channels of the packet that follows.
    QTest::newRow("abort at a stray high byte, then resynchronised")
        << QByteArray::fromHex("B2840123 8234") + kAuxPacket << false
        << Expected{ -1, -1.0f, { { 0, 9, 163 }, { 0, 9, 308 } } };
    QTest::newRow("second header byte without bit 7") << QByteArray::fromHex("B202")
            + kAuxPacket << false << Expected{ -1, -1.0f, { { 0, 9, 163 }, { 0, 9, 308 } } };
}

void TestInnovateMTSAssembler::reportsPackets()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, firstSwallowed);
    QFETCH(Expected, expected);
    InnovateMTSAssembler assembler;
    const int last = int(bytes.size()) - 1;
    // A row marked as swallowed must report nothing on the first pass. The same assembler then
    // gets the same bytes again, so the second pass depends on the state left by the first.
    if (firstSwallowed)
        QCOMPARE(feedAll(assembler, bytes), QList<int>{});
    // One report, at the last byte: this also proves that damaged bytes at the front of a row were
    // not reported as a packet.
    QCOMPARE(feedAll(assembler, bytes), QList<int>{ last });
    const InnovateMTSPacket& packet = assembler.packet();
    QCOMPARE(int(packet.afrMultiplier), expected.afrMultiplier);
    QCOMPARE(packet.legacyValue, expected.legacyValue);
    QCOMPARE(channelsOf(packet), expected.channels);
    QCOMPARE(int(packet.replyType), expected.replyType);
    if (expected.replyType != 0) {
        QCOMPARE(int(packet.replyLength), expected.replyLength);
        // The payload is the end of the fed bytes, so the row does not have to repeat it.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(packet.reply.data()), packet.replyLength),
                 bytes.right(expected.replyLength));
    }
    QCOMPARE(assembler.state(), State::Hunting);
    // Every channel the packet did not fill is marked so.
    for (int i = packet.channelCount; i < InnovateMTSPacket::kChannelCapacity; ++i)
        QCOMPARE(packet.channels[size_t(i)].function, InnovateMTSChannel::kUnfilledFunction);
}

void TestInnovateMTSAssembler::legacyHeaderIsTakenOnlyAfterAByteWithBit7Clear_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<bool>("taken");
    QTest::newRow("fresh") << QByteArray() << true;
    QTest::newRow("after a byte with bit 7 clear") << QByteArray::fromHex("05") << true;
    QTest::newRow("after a byte with bit 7 set") << QByteArray::fromHex("82") << false;
    QTest::newRow("after a packet ending in an auxiliary word") << kAuxPacket << true;
    // This row and the next end in 47 and 06, both with bit 7 clear, and yet the header is to be
    // refused. The last raw byte alone therefore does not decide the outcome.
    QTest::newRow("after a packet ending in a lambda word")
        << QByteArray::fromHex("B2824313 0047") << false;
    QTest::newRow("after a reply") << QByteArray::fromHex("A284014E 010203040506") << false;
}

void TestInnovateMTSAssembler::legacyHeaderIsTakenOnlyAfterAByteWithBit7Clear()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, taken);
    InnovateMTSAssembler assembler;
    feedAll(assembler, before);
    // The bytes before must leave the assembler between packets; otherwise 81 would be judged as
    // part of a packet and not as a possible header.
    QCOMPARE(assembler.state(), State::Hunting);
    assembler.feed(0x81);
    // Taking 81 as a legacy header means treating it as the first half of lambda word 0, so the
    // assembler then waits for the low half.
    QCOMPARE(assembler.state() == State::LambdaWord0Low, taken);
}

void TestInnovateMTSAssembler::malformedLengthsAreDroppedAndTheNextPacketIsReported_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("data header of no words") << QByteArray::fromHex("B280");
    QTest::newRow("reply header of no words") << QByteArray::fromHex("A280");
    // One word covers the code and leaves no payload, which counts as damaged as well.
    QTest::newRow("reply of its code alone") << QByteArray::fromHex("A281014E");
    // A lambda needs two words, but the header announces one. The next row has the same shortage
    // after a valid auxiliary word.
    QTest::newRow("length ends inside lambda word 0") << QByteArray::fromHex("B2814313");
    QTest::newRow("length ends after lambda word 0") << QByteArray::fromHex("B2820123 4313");
    // A legacy-form lambda needs a third word for the extra value, and the header announces two.
    QTest::newRow("length ends where the extra word belongs")
        << QByteArray::fromHex("B2828113 0047");
}

void TestInnovateMTSAssembler::malformedLengthsAreDroppedAndTheNextPacketIsReported()
{
    // The counts of bytes still to come used to wrap round below zero here, and the assembler
    // took the next 65535 bytes as one packet.
    QFETCH(QByteArray, bytes);
    InnovateMTSAssembler assembler;
    QCOMPARE(feedAll(assembler, bytes), QList<int>{});
    // Each row counts as exactly one damaged packet, however many of its bytes are dropped.
    QCOMPARE(assembler.damagedPackets(), uint64_t(1));
    QCOMPARE(feedAll(assembler, kAuxPacket), QList<int>{ int(kAuxPacket.size()) - 1 });
    QCOMPARE(assembler.packet().channelCount, 2);
    QCOMPARE(assembler.packet().channels[1].value, uint16_t(308));
}

void TestInnovateMTSAssembler::oversizedPacketsWriteNothingPastTheArrays()
{
    // The assembler between two guard areas: a write past its arrays lands in its own later
    // members or in the guard after it.
    struct Guarded
    {
        unsigned char before[256];
        InnovateMTSAssembler assembler;
        unsigned char after[1024];
    };
    auto guarded = std::make_unique<Guarded>();
    // Only the two guards get the pattern. Both are compared byte by byte at the end, after the
    // oversized packets and a good one have gone through.
    std::memset(guarded->before, 0x5A, sizeof guarded->before);
    std::memset(guarded->after, 0x5A, sizeof guarded->after);
    InnovateMTSAssembler& assembler = guarded->assembler;

    // A normal reply comes first, so that reply bytes with known content exist for the oversized
    // data packet to leave alone.
    const QByteArray reply = QByteArray::fromHex("A284014E 111213141516");
    QCOMPARE(feedAll(assembler, reply).size(), 1);

    // 255 words: B3 FF declares the most a header can.
    const QByteArray bigData
        = QByteArray::fromHex("B3FF") + words(255, QByteArray::fromHex("0123"));
    // The packet is not reported, although channelCount shows that the array was filled up to its
    // capacity: the surplus words are dropped and the whole packet counts as damaged.
    QCOMPARE(feedAll(assembler, bigData), QList<int>{});
    QCOMPARE(assembler.damagedPackets(), uint64_t(1));
    QCOMPARE(assembler.packet().channelCount, InnovateMTSPacket::kChannelCapacity);
    // The reply bytes sit right after the channels and are untouched.
    QCOMPARE(int(assembler.packet().replyLength), 6);
    QCOMPARE(assembler.packet().reply[0], uint8_t(0x11));

    // A reply of 255 words: a code and 508 payload bytes.
    const QByteArray bigReply
        = QByteArray::fromHex("A3FF014E") + words(254, QByteArray::fromHex("4142"));
    QCOMPARE(feedAll(assembler, bigReply), QList<int>{});
    QCOMPARE(assembler.damagedPackets(), uint64_t(2));
    // Of the 508 payload bytes only as many as the array holds are kept, and replyLength stops at
    // that number.
    QCOMPARE(int(assembler.packet().replyLength), InnovateMTSPacket::kReplyCapacity);

    QCOMPARE(feedAll(assembler, kAuxPacket).size(), 1);
    QCOMPARE(assembler.packet().channelCount, 2);
    // The entries the dropped packet filled read as unfilled again.
    for (int i = 2; i < InnovateMTSPacket::kChannelCapacity; ++i)
        QCOMPARE(assembler.packet().channels[size_t(i)].function,
                 InnovateMTSChannel::kUnfilledFunction);
    for (const unsigned char byte : guarded->before)
        QCOMPARE(int(byte), 0x5A);
    for (const unsigned char byte : guarded->after)
        QCOMPARE(int(byte), 0x5A);
}

void TestInnovateMTSAssembler::feedingBlocksReportsEveryPacketInOrder()
{
    InnovateMTSAssembler assembler;
    // Four packets joined without gaps: two auxiliary words, a lambda with an auxiliary word, a
    // reply with two payload bytes, and two auxiliary words starting with 1 * 128 + 5 = 133.
    const QByteArray stream = kAuxPacket + QByteArray::fromHex("B2834313 00470123")
        + QByteArray::fromHex("A282014E 6162") + QByteArray::fromHex("B2820105 0206");
    QList<QList<int>> seen;
    assembler.feed(stream, [&seen](const InnovateMTSPacket& packet) {
        // The values are taken out during the callback, so nothing depends on what the packet
        // holds afterwards. The -1 marks a packet without channels, as the reply is.
        seen << QList<int>{ packet.replyType, packet.channelCount,
                            packet.channelCount > 0 ? packet.channels[0].value : -1 };
    });
    // The last entry has reply type 0 again, so the type of the reply before it must not carry
    // over into a data packet.
    const QList<QList<int>> expected{ { 0, 2, 163 }, { 0, 2, 71 }, { 0xCE, 0, -1 }, { 0, 2, 133 } };
    QCOMPARE(seen, expected);
}

QTEST_GUILESS_MAIN(TestInnovateMTSAssembler)
#include "tst_innovatemtsassembler.moc"
