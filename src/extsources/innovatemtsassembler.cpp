#include "extsources/innovatemtsassembler.h"

#include <algorithm>

namespace {

constexpr uint8_t kHighBit = 0x80;

bool isChainHeader(uint8_t byte)
{
    return (byte & 0xA2) == 0xA2;
}

bool isLegacyLambdaHigh(uint8_t byte)
{
    return (byte & 0xA2) == 0x80;
}

bool isLambdaHigh(uint8_t byte)
{
    return (byte & 0xE2) == 0x42 || isLegacyLambdaHigh(byte);
}

uint16_t wordValue(uint8_t high, uint8_t low)
{
    return uint16_t((high & 0x3F) << 7 | (low & 0x7F));
}

} // namespace

void InnovateMTSAssembler::reset()
{
    m_state = State::Hunting;
    m_legacyCountdown = 0;
    m_huntMemory = 0;
    m_legacyPacketsSeen = 0;
    m_lambdaEndPackets = 0;
    m_packet.reply.fill(0);
    m_skipThreshold = 2;
    m_overflow = false;
}

bool InnovateMTSAssembler::feed(uint8_t byte)
{
    switch (m_state) {
    case State::Hunting:
        return onHunting(byte);
    case State::SecondHeaderByte:
        return onSecondHeaderByte(byte);
    case State::ReplyPayload:
        return onReplyPayload(byte);
    case State::DataWords:
        return onDataWord(byte);
    case State::LambdaWord0Low:
        return onLambdaWord0Low(byte);
    case State::LambdaWord1High:
        return onLambdaWord1High(byte);
    case State::LambdaWord1Low:
        return onLambdaWord1Low(byte);
    case State::ExtraWordHigh:
        return onExtraWordHigh(byte);
    case State::ExtraWordLow:
        return onExtraWordLow(byte);
    case State::ReplyCodeHigh:
        return onReplyCodeHigh(byte);
    case State::ReplyCodeLow:
        return onReplyCodeLow(byte);
    }
    return abort();
}

void InnovateMTSAssembler::startPacket(uint8_t header, uint16_t remaining, bool legacy)
{
    // Values and legacy flags keep their old contents: channelCount says what is valid. Entries
    // past the last one touched still read as unfilled.
    for (int i = 0; i < m_touchedChannels; ++i)
        m_packet.channels[size_t(i)].function = InnovateMTSChannel::kUnfilledFunction;
    m_touchedChannels = 0;
    m_packet.legacyValue = -1.0f;
    m_packet.afrMultiplier = -1;
    m_packet.channelCount = 0;
    m_headerByte = header;
    m_remaining = remaining;
    m_legacy = legacy;
    m_legacyCountdown = legacy ? 6 : 0;
    m_overflow = false;
}

bool InnovateMTSAssembler::abort()
{
    // The fields collected so far stay until the next header.
    m_state = State::Hunting;
    m_legacyPacketsSeen = 0;
    m_lambdaEndPackets = 0;
    ++m_damagedPackets;
    return false;
}

InnovateMTSChannel& InnovateMTSAssembler::channelSlot()
{
    if (m_packet.channelCount < InnovateMTSPacket::kChannelCapacity) {
        m_touchedChannels = std::max(m_touchedChannels, m_packet.channelCount + 1);
        return m_packet.channels[size_t(m_packet.channelCount)];
    }
    m_overflow = true;
    return m_overflowSink;
}

void InnovateMTSAssembler::closeChannel()
{
    if (m_packet.channelCount < InnovateMTSPacket::kChannelCapacity)
        ++m_packet.channelCount;
}

bool InnovateMTSAssembler::onHunting(uint8_t byte)
{
    m_huntMemory = uint16_t(m_huntMemory << 8 | byte);
    m_packet.replyType = 0;
    if (isChainHeader(byte)) {
        // Bit 0 is bit 7 of the word count; the second header byte brings the rest.
        startPacket(byte, uint16_t((byte & 1) << 7), false);
        m_state = State::SecondHeaderByte;
    } else if (isLegacyLambdaHigh(byte) && !(m_huntMemory & 0x8000)) {
        // A legacy packet has no header: its first byte is the high byte of lambda word 0.
        startPacket(byte, 15, true);
        m_state = State::LambdaWord0Low;
    }
    return false;
}

bool InnovateMTSAssembler::onSecondHeaderByte(uint8_t byte)
{
    if (!(byte & kHighBit))
        return abort();
    m_packet.replyType = 0;
    m_remaining = uint16_t((m_remaining + (byte & 0x7F)) * 2);
    if (m_remaining == 0)
        return abort(); // a header of no words
    m_state = (m_headerByte & 0x10) ? State::DataWords : State::ReplyCodeHigh;
    return false;
}

bool InnovateMTSAssembler::onReplyPayload(uint8_t byte)
{
    --m_remaining;
    if (m_packet.replyLength < InnovateMTSPacket::kReplyCapacity)
        m_packet.reply[m_packet.replyLength++] = byte;
    else
        m_overflow = true;
    if (m_remaining != 0)
        return false;
    m_state = State::Hunting;
    return m_overflow ? abort() : true;
}

bool InnovateMTSAssembler::onDataWord(uint8_t byte)
{
    --m_remaining;
    if (m_remaining & 1) {
        // A high byte: a lambda sub-packet begins, or an auxiliary word.
        m_headerByte = byte;
        if (isLambdaHigh(byte)) {
            m_state = State::LambdaWord0Low;
            return false;
        }
        return (byte & kHighBit) ? abort() : false;
    }
    if (byte & kHighBit)
        return abort();
    InnovateMTSChannel& channel = channelSlot();
    channel.value = wordValue(m_headerByte, byte);
    channel.legacy = m_legacyCountdown != 0 ? 1 : 0;
    if (m_legacyCountdown != 0)
        --m_legacyCountdown;
    channel.function = InnovateMTSChannel::kAuxiliaryFunction;
    closeChannel();
    return m_remaining == 0 ? endDataPacket() : false;
}

bool InnovateMTSAssembler::onLambdaWord0Low(uint8_t byte)
{
    --m_remaining;
    if ((byte & kHighBit) || m_remaining == 0)
        return abort(); // out of format, or the length ends inside the sub-packet
    InnovateMTSChannel& channel = channelSlot();
    channel.function = (m_headerByte >> 2) & 7;
    if (m_packet.afrMultiplier == -1)
        m_packet.afrMultiplier = int16_t((byte & 0x7F) | (m_headerByte & 1) << 7);
    m_legacyCountdown = isLegacyLambdaHigh(m_headerByte) ? 6 : 0;
    m_state = State::LambdaWord1High;
    return false;
}

bool InnovateMTSAssembler::takeInnerHighByte(uint8_t byte, State next)
{
    --m_remaining;
    if ((byte & kHighBit) || m_remaining == 0)
        return abort(); // the low byte that must follow is outside the packet
    m_headerByte = byte;
    m_state = next;
    return false;
}

bool InnovateMTSAssembler::onLambdaWord1High(uint8_t byte)
{
    return takeInnerHighByte(byte, State::LambdaWord1Low);
}

bool InnovateMTSAssembler::onLambdaWord1Low(uint8_t byte)
{
    --m_remaining;
    if (byte & kHighBit)
        return abort();
    InnovateMTSChannel& channel = channelSlot();
    channel.value = wordValue(m_headerByte, byte);
    if (m_legacy || m_legacyCountdown != 0) {
        if (m_remaining == 0)
            return abort(); // the extra word of the legacy form is missing
        channel.legacy = 1;
        if (m_legacyCountdown != 0)
            --m_legacyCountdown;
        closeChannel();
        m_state = State::ExtraWordHigh;
        return false;
    }
    channel.legacy = 0;
    closeChannel();
    if (m_remaining != 0) {
        m_state = State::DataWords;
        return false;
    }
    return endLambdaPacket();
}

bool InnovateMTSAssembler::onExtraWordHigh(uint8_t byte)
{
    return takeInnerHighByte(byte, State::ExtraWordLow);
}

bool InnovateMTSAssembler::onExtraWordLow(uint8_t byte)
{
    --m_remaining;
    if (byte & kHighBit)
        return abort();
    const float raw = float(((m_headerByte & 7) << 7) + (byte & 0x7F));
    const float scale = float((m_headerByte >> 3) & 7);
    m_packet.legacyValue = raw * scale * 5.0f / 1023.0f;
    // A chain packet may end right after the extra word; it ends as one ending in a data word.
    if (m_remaining == 0)
        return endDataPacket();
    m_state = State::DataWords;
    return false;
}

bool InnovateMTSAssembler::onReplyCodeHigh(uint8_t byte)
{
    --m_remaining;
    m_packet.replyType = uint8_t((byte & 1) << 7);
    m_state = State::ReplyCodeLow;
    return false;
}

bool InnovateMTSAssembler::onReplyCodeLow(uint8_t byte)
{
    m_packet.replyType = uint8_t(m_packet.replyType | (byte & 0x7F));
    --m_remaining;
    m_packet.replyLength = 0;
    if (m_remaining == 0)
        return abort(); // a reply of its code alone
    m_state = State::ReplyPayload;
    return false;
}

bool InnovateMTSAssembler::endDataPacket()
{
    m_huntMemory = 0;
    m_state = State::Hunting;
    if (m_overflow)
        return abort();
    // The first legacy packet after a start or a break may have begun mid-stream.
    if (m_legacy && m_legacyPacketsSeen == 0) {
        m_legacyPacketsSeen = 1;
        return false;
    }
    return true;
}

bool InnovateMTSAssembler::endLambdaPacket()
{
    m_state = State::Hunting;
    if (m_overflow)
        return abort();
    if (m_lambdaEndPackets < m_skipThreshold - 1) {
        ++m_lambdaEndPackets;
        return false;
    }
    return true;
}
