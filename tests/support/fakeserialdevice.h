#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>

#include <atomic>
#include <cstdint>
#include <thread>

namespace testsupport {

class PtyPair;

// The line settings the port under test put on the slave side, as the kernel holds them. A Linux
// pty keeps 8 data bits and no parity whatever is asked for, so of those only the baud rate, the
// stop bits and the flow control tell what the port under test applied.
struct LineSettings
{
    bool valid = false;
    int baudRate = 0;
    int dataBits = 0;
    char parity = 'N'; // 'N', 'E', 'O', 'M' or 'S'
    int stopBits = 0;
    bool hardwareFlow = false;
};

// A serial device played on the master side of a PtyPair by a thread of its own: it records what
// the port under test sends, answers scripted rules and can stream a byte pattern without pause.
// Any thread may call it; the pair must outlive it.
class FakeSerialDevice
{
public:
    explicit FakeSerialDevice(PtyPair& pty);
    ~FakeSerialDevice();
    FakeSerialDevice(const FakeSerialDevice&) = delete;
    FakeSerialDevice& operator=(const FakeSerialDevice&) = delete;

    // When the bytes received since the last answered rule contain the request, the reply is
    // sent after delayMs. Rules are tried in the order they were added.
    void addRule(const QByteArray& request, const QByteArray& reply, int delayMs = 0);
    // Sends the bytes as one write, after the delay.
    void send(const QByteArray& bytes, int delayMs = 0);
    // Writes the pattern again and again, as fast as the port takes it, until stopStreaming();
    // the stream is always whole repetitions followed by one partial.
    void startStreaming(const QByteArray& pattern);
    void stopStreaming();
    uint64_t bytesStreamed() const { return m_streamed.load(); }

    QByteArray received() const;
    void clearReceived();
    LineSettings lineSettings() const;

private:
    struct Pending
    {
        int64_t dueMs = 0;
        QByteArray bytes;
    };
    struct Rule
    {
        QByteArray request;
        QByteArray reply;
        int delayMs = 0;
    };

    void run();
    void takeInput();
    void sendDue();
    void stream();
    static int64_t nowMs();

    PtyPair& m_pty;
    const int m_fd;
    mutable QMutex m_mutex;
    QByteArray m_received;
    QByteArray m_unanswered;
    QList<Rule> m_rules;
    QList<Pending> m_pending;
    QByteArray m_pattern; // device thread only while streaming
    qsizetype m_patternOffset = 0;
    std::atomic_bool m_streaming{ false };
    std::atomic<uint64_t> m_streamed{ 0 };
    std::atomic_bool m_quit{ false };
    std::thread m_thread;
};

} // namespace testsupport
