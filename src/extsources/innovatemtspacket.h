#pragma once

#include <QMetaType>

#include <array>
#include <cstdint>

// One channel of an MTS packet: a lambda controller's reading or an auxiliary input.
struct InnovateMTSChannel
{
    static constexpr uint8_t kAuxiliaryFunction = 9;
    static constexpr uint8_t kUnfilledFunction = 10;

    uint8_t legacy = 0; // 1 for a legacy-form lambda channel and up to five auxiliary ones after it
    uint8_t function = kUnfilledFunction; // 0 to 7 for lambda (the device's function code)
    uint16_t value = 0; // 13-bit raw value
};

// One assembled Innovate MTS packet, copied whole into every signal: a data packet of channels,
// or a reply (replyType not 0) to a query.
struct InnovateMTSPacket
{
    static constexpr int kChannelCapacity = 64;
    static constexpr int kReplyCapacity = 256;

    int64_t previousTime = 0; // ms since the epoch of the previous packet; 0 before the first
    int64_t interval = 0; // ms since the previous packet; 0 for the first
    int16_t afrMultiplier = -1; // of the first lambda sub-packet; -1 when the packet has none
    float legacyValue = -1.0f; // from the extra word after a legacy-form lambda sub-packet
    int32_t channelCount = 0;
    std::array<InnovateMTSChannel, kChannelCapacity> channels{};
    uint16_t replyLength = 0;
    uint8_t replyType = 0; // a data packet carries whatever reply bytes were last assembled
    std::array<uint8_t, kReplyCapacity> reply{};
};

Q_DECLARE_METATYPE(InnovateMTSPacket)
