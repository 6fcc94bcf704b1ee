#include "extsources/canframe.h"

namespace {

constexpr char kStandardFrame = 't';
constexpr qsizetype kIdDigits = 3;
constexpr qsizetype kTimestampDigits = 4;
constexpr qsizetype kDataAt = 1 + kIdDigits + 1;

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// -1 unless all count characters from at are hex digits.
int hexNumber(QByteArrayView line, qsizetype at, qsizetype count)
{
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const int digit = hexDigit(line[i]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

} // namespace

std::optional<CANFrame> CANFrame::parse(QByteArrayView line)
{
    if (line.size() < kDataAt + kTimestampDigits || line[0] != kStandardFrame)
        return std::nullopt;
    const char length = line[kDataAt - 1];
    if (length < '0' || length > '0' + kMaxDataBytes)
        return std::nullopt;
    CANFrame frame;
    frame.dlc = length - '0';
    if (line.size() != kDataAt + 2 * frame.dlc + kTimestampDigits)
        return std::nullopt;
    frame.id = hexNumber(line, 1, kIdDigits);
    const int timestamp = hexNumber(line, line.size() - kTimestampDigits, kTimestampDigits);
    if (frame.id < 0 || timestamp < 0)
        return std::nullopt;
    frame.timestamp = uint16_t(timestamp);
    for (int i = 0; i < frame.dlc; ++i) {
        const int byte = hexNumber(line, kDataAt + 2 * i, 2);
        if (byte < 0)
            return std::nullopt;
        frame.data[size_t(i)] = uint8_t(byte);
    }
    return frame;
}
