#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Collects the bytes of one listen packet as the port hands them over. An adapter on a K-line
// hears what it sends, so the echo of the last command is taken off the front first, when it is
// there; then bytes are gathered until the packet's length is reached.
class AdxReplyAssembler
{
public:
    enum class State { AwaitingEcho, Collecting, Complete };

    // An empty echo is not awaited. expected is header plus body length.
    AdxReplyAssembler(const QByteArray& echo, qsizetype expected);

    // Bytes that arrive once the packet is complete are not taken.
    void feed(QByteArrayView bytes);

    State state() const { return m_state; }
    bool isComplete() const { return m_state == State::Complete; }
    // Everything taken, without the echo once it was found; it may run past the packet.
    const QByteArray& received() const { return m_received; }
    // The first expected bytes of what was received.
    QByteArray packet() const { return m_received.left(m_expected); }

private:
    void advance();
    bool onAwaitingEcho();
    bool onCollecting();

    const QByteArray m_echo;
    const qsizetype m_expected;
    State m_state;
    QByteArray m_received;
};
