#pragma once

#include <QByteArray>

#include <cstdint>

// Assembles PLX frames (0x80, 5-byte sensor records, 0x40) from blocks cut anywhere in the
// stream. Record bytes are 6-bit, so neither marker occurs inside a well-formed frame.
class PLXFrameAssembler
{
public:
    enum class State { WaitingForStart, InFrame };

    static constexpr char kStartByte = char(0x80);
    static constexpr char kEndByte = char(0x40);
    // A frame that grows past this without an end byte is noise (a wrong baud rate): dropped.
    static constexpr int kMaxFrameBytes = 4096;

    // Consumes a block. True when a frame completed in it; the last one is then completedFrame().
    // A frame begun after it stays pending for the next block.
    bool feed(const QByteArray& block);

    const QByteArray& completedFrame() const { return m_completed; }
    const QByteArray& pendingFrame() const { return m_frame; }
    State state() const { return m_state; }
    uint64_t droppedFrames() const { return m_droppedFrames; }

private:
    void onWaitingForStart(char byte);
    void onInFrame(char byte);

    State m_state = State::WaitingForStart;
    QByteArray m_frame;
    QByteArray m_completed;
    bool m_completedInBlock = false;
    uint64_t m_droppedFrames = 0;
};
