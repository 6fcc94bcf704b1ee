/*
 * Parses one adapter line into a frame, checking the length first and the digits after, so that
 * the fixed offsets stay inside the line. A single bad character rejects the whole line.
 */
#include "extsources/canframe.h"

#include <charconv>

namespace {

constexpr char kStandardFrame = 't';
constexpr qsizetype kIdDigits = 3;
constexpr qsizetype kTimestampDigits = 4;
constexpr qsizetype kDataAt = 1 + kIdDigits + 1;

// -1 unless all count characters from at are hex digits.
int hexNumber(QByteArrayView line, qsizetype at, qsizetype count)
{
    const char* const begin = line.data() + at;
    unsigned value = 0;
    const std::from_chars_result read = std::from_chars(begin, begin + count, value, 16);
    // Conversion stops at the first character that is no hex digit, so the end position is checked
    // too: "1G" reads 1 but gives -1.
    return read.ec == std::errc() && read.ptr == begin + count ? int(value) : -1;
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
    // For "t1A0210200064" the length digit is 2, so 5 + 4 + 4 = 13 characters must be there: id
    // 0x1A0, data 10 and 20, time stamp 0x64 = 100.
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
