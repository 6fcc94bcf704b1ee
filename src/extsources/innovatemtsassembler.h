#pragma once

#include "extsources/innovatemtspacket.h"

#include <QByteArray>

#include <cstdint>

// Finds Innovate MTS packets in a byte stream, one byte at a time: chain packets of lambda
// sub-packets and auxiliary words, query replies, and the older 16-byte legacy packets. Works on
// the fixed arrays of one packet and never allocates. A packet that breaks the format or does not
// fit the arrays is dropped and counted, and the next header resynchronises.
class InnovateMTSAssembler
{
public:
    enum class State : int32_t {
        Hunting = 0,
        SecondHeaderByte = 1,
        ReplyPayload = 2,
        DataWords = 3,
        LambdaWord0Low = 4,
        LambdaWord1High = 5,
        LambdaWord1Low = 6,
        ExtraWordHigh = 7,
        ExtraWordLow = 8,
        ReplyCodeHigh = 9,
        ReplyCodeLow = 10,
    };

    InnovateMTSAssembler() { reset(); }

    void reset();
    // True when the byte completes a packet to be reported; packet() then holds it.
    bool feed(uint8_t byte);
    // Feeds the bytes in order and calls onPacket(packet()) for every packet they complete.
    template<typename OnPacket> void feed(const QByteArray& bytes, OnPacket&& onPacket)
    {
        for (const char byte : bytes) {
            if (feed(static_cast<uint8_t>(byte)))
                onPacket(m_packet);
        }
    }

    // The packet fields as assembled so far (the two times are never set here).
    const InnovateMTSPacket& packet() const { return m_packet; }
    State state() const { return m_state; }
    // Packets broken off by a byte out of format, or dropped for a length the arrays or the
    // format cannot hold.
    uint64_t damagedPackets() const { return m_damagedPackets; }

private:
    bool onHunting(uint8_t byte);
    bool onSecondHeaderByte(uint8_t byte);
    bool onReplyPayload(uint8_t byte);
    bool onDataWord(uint8_t byte);
    bool onLambdaWord0Low(uint8_t byte);
    bool onLambdaWord1High(uint8_t byte);
    bool onLambdaWord1Low(uint8_t byte);
    bool onExtraWordHigh(uint8_t byte);
    bool onExtraWordLow(uint8_t byte);
    bool onReplyCodeHigh(uint8_t byte);
    bool onReplyCodeLow(uint8_t byte);

    // The high byte of a word inside a lambda sub-packet.
    bool takeInnerHighByte(uint8_t byte, State next);
    void startPacket(uint8_t header, uint16_t remaining, bool legacy);
    bool abort();
    bool endDataPacket();
    bool endLambdaPacket();
    // The entry of the channel being read; past the array a sink, and the packet is dropped.
    InnovateMTSChannel& channelSlot();
    void closeChannel();

    InnovateMTSPacket m_packet;
    InnovateMTSChannel m_overflowSink;
    int32_t m_touchedChannels = 0; // entries whose function may differ from unfilled
    State m_state = State::Hunting;
    uint16_t m_remaining = 0; // bytes of the current packet still to come
    uint8_t m_headerByte = 0; // the last high byte taken
    uint16_t m_huntMemory = 0; // the last two bytes seen while hunting, older in the high half
    bool m_legacy = false;
    uint8_t m_legacyCountdown = 0; // further channels still marked legacy
    uint8_t m_legacyPacketsSeen = 0;
    uint8_t m_lambdaEndPackets = 0;
    uint8_t m_skipThreshold = 2;
    bool m_overflow = false; // the packet holds more than the arrays: followed, not stored
    uint64_t m_damagedPackets = 0;
};
