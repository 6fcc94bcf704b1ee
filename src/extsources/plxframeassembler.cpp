/*
 * Splits a byte stream into frames with a two-state machine whose state and partial frame carry
 * over from one block to the next.
 */
#include "extsources/plxframeassembler.h"

bool PLXFrameAssembler::feed(const QByteArray& block)
{
    m_completedInBlock = false;
    for (const char byte : block) {
        if (m_state == State::InFrame)
            onInFrame(byte);
        else
            onWaitingForStart(byte);
    }
    return m_completedInBlock;
}

void PLXFrameAssembler::onWaitingForStart(char byte)
{
    // Anything before a start byte, a stray end byte included, is ignored.
    if (byte != kStartByte)
        return;
    m_frame.clear();
    m_frame.append(byte);
    m_state = State::InFrame;
}

void PLXFrameAssembler::onInFrame(char byte)
{
    // A start byte inside a frame begins a new one; the bytes gathered so far are discarded
    // without being counted as dropped.
    if (byte == kStartByte) {
        m_frame.clear();
        m_frame.append(byte);
        return;
    }
    m_frame.append(byte);
    if (byte == kEndByte) {
        // After the swap m_frame holds the previous completed frame, hence the clear.
        m_completed.swap(m_frame);
        m_frame.clear();
        m_completedInBlock = true;
        m_state = State::WaitingForStart;
        return;
    }
    if (m_frame.size() > kMaxFrameBytes) {
        ++m_droppedFrames;
        m_frame.clear();
        m_state = State::WaitingForStart;
    }
}
