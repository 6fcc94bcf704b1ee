#include "extsources/canlinedecoder.h"

#include "diagnostics/logformat.h"

#include <utility>

namespace {

constexpr char kLoggerName[] = "can";
constexpr char kCarriageReturn = '\r';
// The adapter answers a refused command with a bell and no carriage return; ending the line
// there keeps the frame that follows it.
constexpr char kBell = '\a';

const char* lineEnd(const char* at, const char* end)
{
    while (at != end && *at != kCarriageReturn && *at != kBell)
        ++at;
    return at;
}

} // namespace

CANLineDecoder::CANLineDecoder(FrameSink sink)
    : m_sink(std::move(sink))
    , m_logger(log4cplus::Logger::getInstance(kLoggerName))
{
}

void CANLineDecoder::feed(const QByteArray& bytes)
{
    const char* at = bytes.constData();
    const char* const end = at + bytes.size();
    while (at != end)
        at = m_state == State::InLine ? collectLine(at, end) : discardLine(at, end);
}

void CANLineDecoder::reset()
{
    m_state = State::InLine;
    m_line.clear();
}

const char* CANLineDecoder::collectLine(const char* at, const char* end)
{
    const char* const stop = lineEnd(at, end);
    if (stop == end) {
        if (m_line.size() + (end - at) > kMaxPendingBytes) {
            overflow();
            return end;
        }
        m_line.append(at, end - at);
        return end;
    }
    if (m_line.isEmpty()) {
        // The common case: the whole line came in this read, so it is parsed in place.
        endLine(QByteArrayView(at, stop - at));
    } else {
        m_line.append(at, stop - at);
        endLine(m_line);
        m_line.clear();
    }
    return stop + 1;
}

const char* CANLineDecoder::discardLine(const char* at, const char* end)
{
    const char* const stop = lineEnd(at, end);
    if (stop == end)
        return end;
    m_state = State::InLine;
    return stop + 1;
}

void CANLineDecoder::endLine(QByteArrayView line)
{
    KLOG_DEBUG(m_logger, "usb recv:%S", line.toByteArray());
    if (const std::optional<CANFrame> frame = CANFrame::parse(line)) {
        KLOG_DEBUG(m_logger, "frame ts:%d", frame->timestamp);
        m_sink(*frame);
        return;
    }
    ++m_droppedLines;
    // Empty lines are the adapter's answers to commands; anything else is worth one warning.
    if (!line.isEmpty() && !std::exchange(m_dropLogged, true))
        KLOG_WARN(m_logger,
                  "canadapter: dropping a line that is no standard data frame: '%S'; "
                  "further ones are only counted",
                  line.toByteArray());
}

void CANLineDecoder::overflow()
{
    if (m_overflows++ == 0)
        KLOG_WARN(m_logger,
                  "canadapter: no line end within %d bytes (wrong baud rate?); discarding up to "
                  "the next line end, further overflows are only counted",
                  kMaxPendingBytes);
    m_line.clear();
    m_line.squeeze();
    m_state = State::DiscardingLine;
}
