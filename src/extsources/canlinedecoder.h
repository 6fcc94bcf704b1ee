#pragma once

#include "extsources/canframe.h"

#include <QByteArray>

#include <log4cplus/logger.h>

#include <cstdint>
#include <functional>

// Splits the CAN adapter's text stream into lines and hands every well-formed frame to the sink,
// in order; any other line is dropped and counted. Text not yet ended is kept across feeds, up to
// kMaxPendingBytes. Used by one thread at a time.
class CANLineDecoder
{
public:
    using FrameSink = std::function<void(const CANFrame&)>;

    static constexpr qsizetype kMaxPendingBytes = 64 * 1024;

    explicit CANLineDecoder(FrameSink sink);

    void feed(const QByteArray& bytes);
    void reset();

    uint64_t droppedLines() const { return m_droppedLines; }
    // Lines that outgrew the bound; their text up to the next line end is discarded.
    uint64_t overflows() const { return m_overflows; }
    qsizetype pendingBytes() const { return m_line.size(); }

private:
    enum class State { InLine, DiscardingLine };

    // Each returns the position after what it consumed.
    const char* collectLine(const char* at, const char* end);
    const char* discardLine(const char* at, const char* end);
    void endLine(QByteArrayView line);
    void overflow();

    FrameSink m_sink;
    log4cplus::Logger m_logger;
    State m_state = State::InLine;
    QByteArray m_line;
    uint64_t m_droppedLines = 0;
    uint64_t m_overflows = 0;
    bool m_dropLogged = false;
};
