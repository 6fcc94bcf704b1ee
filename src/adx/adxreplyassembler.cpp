/*
 * Gathers one reply from pieces of any size by moving forward through three states. The
 * constructor and feed() both call advance(), which repeats the handler of the current state until
 * it has to wait for more bytes.
 */
#include "adx/adxreplyassembler.h"

#include <algorithm>

AdxReplyAssembler::AdxReplyAssembler(const QByteArray& echo, qsizetype expected)
    : m_echo(echo)
    , m_expected(std::max<qsizetype>(0, expected))
    , m_state(echo.isEmpty() ? State::Collecting : State::AwaitingEcho)
{
    advance(); // a packet of no bytes is complete at once
}

void AdxReplyAssembler::feed(QByteArrayView bytes)
{
    if (m_state == State::Complete)
        return;
    m_received.append(bytes);
    advance();
}

void AdxReplyAssembler::advance()
{
    // One piece may finish several states: with a 4-byte echo and 6 expected bytes, a single feed
    // of 10 strips the echo and completes the packet.
    for (bool moved = true; moved;) {
        switch (m_state) {
        case State::AwaitingEcho:
            moved = onAwaitingEcho();
            break;
        case State::Collecting:
            moved = onCollecting();
            break;
        case State::Complete:
            moved = false;
            break;
        }
    }
}

bool AdxReplyAssembler::onAwaitingEcho()
{
    if (m_received.size() < m_echo.size())
        return false;
    // An adapter that does not echo sends the reply straight away: it stays whole.
    if (m_received.startsWith(m_echo))
        m_received.remove(0, m_echo.size());
    m_state = State::Collecting;
    return true;
}

bool AdxReplyAssembler::onCollecting()
{
    if (m_received.size() < m_expected)
        return false;
    m_state = State::Complete;
    return true;
}
