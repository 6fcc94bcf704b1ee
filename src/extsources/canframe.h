#pragma once

#include <QByteArrayView>

#include <array>
#include <cstdint>
#include <optional>

// One standard data frame as the CAN adapter reports it with time stamps on: "t", three hex
// digits of identifier, one length digit, two hex digits per data byte and four of time stamp.
struct CANFrame
{
    static constexpr int kMaxDataBytes = 8;

    int id = 0;
    uint16_t timestamp = 0; // the adapter's millisecond counter
    int dlc = 0; // data bytes in data, the rest stay 0
    std::array<uint8_t, kMaxDataBytes> data{};

    // A line without its carriage return; nothing for any other shape of line.
    static std::optional<CANFrame> parse(QByteArrayView line);
};
