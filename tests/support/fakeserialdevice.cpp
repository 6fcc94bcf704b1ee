/*
 * Simulates a device on the master end of a pty with one thread that polls, reads, sends what is
 * due and streams. Callers only change shared state: rules, queued bytes and the stream pattern
 * sit behind one mutex, while the streaming and quit flags are atomics. Input goes into a full log
 * and into a second buffer that rules consume, and a matching rule queues its reply with a due
 * time. The same queue serves send(), so replies and unprompted bytes leave by one path.
 */
#include "support/fakeserialdevice.h"

#include "support/ptypair.h"

#include <QMutexLocker>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Longest sleep of the device thread when the pty is quiet. It bounds how late a queued send, a
// new stream or the quit flag is noticed.
constexpr int kPollMs = 2;

int baudFromSpeed(speed_t speed)
{
    // The termios speeds are symbolic codes, not portable numbers, so each one is mapped by name.
    // A speed not listed gives -1.
    switch (speed) {
    case B1200:
        return 1200;
    case B2400:
        return 2400;
    case B4800:
        return 4800;
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    case B230400:
        return 230400;
    case B460800:
        return 460800;
    case B921600:
        return 921600;
    default:
        return -1;
    }
}

int dataBitsFrom(tcflag_t cflag)
{
    switch (cflag & CSIZE) {
    case CS5:
        return 5;
    case CS6:
        return 6;
    case CS7:
        return 7;
    default:
        return 8;
    }
}

char parityFrom(tcflag_t cflag)
{
    if (!(cflag & PARENB))
        return 'N';
    // With CMSPAR set, PARODD selects mark or space instead of odd or even, so this must be tested
    // before the plain parities.
    if (cflag & CMSPAR)
        return (cflag & PARODD) ? 'M' : 'S';
    return (cflag & PARODD) ? 'O' : 'E';
}

} // namespace

FakeSerialDevice::FakeSerialDevice(PtyPair& pty)
    : m_pty(pty)
    , m_fd(pty.masterFd())
{
    // Without a usable master descriptor no thread starts, which is why the destructor checks
    // joinable().
    if (m_fd >= 0)
        m_thread = std::thread([this] { run(); });
}

FakeSerialDevice::~FakeSerialDevice()
{
    m_quit.store(true);
    if (m_thread.joinable())
        m_thread.join();
}

void FakeSerialDevice::addRule(const QByteArray& request, const QByteArray& reply, int delayMs)
{
    QMutexLocker lock(&m_mutex);
    m_rules.append({ request, reply, delayMs });
}

void FakeSerialDevice::send(const QByteArray& bytes, int delayMs)
{
    QMutexLocker lock(&m_mutex);
    // The delay counts from this call. The device thread does the writing, so the caller never
    // blocks on a full pty.
    m_pending.append({ nowMs() + delayMs, bytes });
}

void FakeSerialDevice::startStreaming(const QByteArray& pattern)
{
    {
        QMutexLocker lock(&m_mutex);
        m_pattern = pattern;
        m_patternOffset = 0;
    }
    // Set only after the pattern and offset are in place. An empty pattern stops a running stream.
    m_streaming.store(!pattern.isEmpty());
}

void FakeSerialDevice::stopStreaming()
{
    // Takes no lock, because stream() holds the mutex while it writes. A write already begun may
    // still finish after this returns.
    m_streaming.store(false);
}

QByteArray FakeSerialDevice::received() const
{
    QMutexLocker lock(&m_mutex);
    return m_received;
}

void FakeSerialDevice::clearReceived()
{
    QMutexLocker lock(&m_mutex);
    m_received.clear();
    // Also forgets a half-received request, so a rule cannot match across the clear.
    m_unanswered.clear();
}

LineSettings FakeSerialDevice::lineSettings() const
{
    // Returned with valid false and the default values when the slave cannot be opened or queried.
    LineSettings settings;
    // The kernel keeps the slave's settings apart from the master's.
    const int fd
        = ::open(m_pty.slavePath().toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return settings;
    termios tio{};
    if (::tcgetattr(fd, &tio) == 0) {
        settings.valid = true;
        settings.baudRate = baudFromSpeed(cfgetospeed(&tio));
        settings.dataBits = dataBitsFrom(tio.c_cflag);
        settings.parity = parityFrom(tio.c_cflag);
        settings.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
        settings.hardwareFlow = (tio.c_cflag & CRTSCTS) != 0;
    }
    ::close(fd);
    return settings;
}

int64_t FakeSerialDevice::nowMs()
{
    using namespace std::chrono;
    // The steady clock keeps the delays right when the system time is changed.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void FakeSerialDevice::run()
{
    while (!m_quit.load()) {
        // POLLOUT is asked for only while streaming. A pty with room is nearly always writable, so
        // otherwise poll would return at once and the thread would spin.
        pollfd pfd{ m_fd, short(POLLIN | (m_streaming.load() ? POLLOUT : 0)), 0 };
        ::poll(&pfd, 1, kPollMs);
        takeInput();
        sendDue();
        if (m_streaming.load())
            stream();
    }
}

void FakeSerialDevice::takeInput()
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0)
            return;
        QMutexLocker lock(&m_mutex);
        m_received.append(buffer, n);
        m_unanswered.append(buffer, n);
        // One read can complete several requests, so the search starts again from the first rule
        // after each match, until no rule fits.
        for (bool matched = true; matched;) {
            matched = false;
            for (const Rule& rule : std::as_const(m_rules)) {
                const qsizetype at = m_unanswered.indexOf(rule.request);
                if (at < 0)
                    continue;
                // Drops the request and everything before it. With the request "AB" and "xAByz"
                // waiting, at is 1, three bytes go and "yz" stays for the next search.
                m_unanswered.remove(0, at + rule.request.size());
                m_pending.append({ nowMs() + rule.delayMs, rule.reply });
                matched = true;
                break;
            }
        }
    }
}

void FakeSerialDevice::sendDue()
{
    // Due entries are collected under the lock and written after it is released, so a slow write
    // does not hold up callers. Those due in the same pass go out in the order they were queued.
    QList<QByteArray> due;
    {
        QMutexLocker lock(&m_mutex);
        const int64_t now = nowMs();
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (it->dueMs <= now) {
                due.append(it->bytes);
                it = m_pending.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const QByteArray& bytes : due)
        m_pty.write(bytes);
}

void FakeSerialDevice::stream()
{
    QMutexLocker lock(&m_mutex);
    // Writes until the pty is full; the next poll wakes when the port has read some.
    while (m_streaming.load() && !m_pattern.isEmpty()) {
        const ssize_t n = ::write(m_fd, m_pattern.constData() + m_patternOffset,
                                  size_t(m_pattern.size() - m_patternOffset));
        if (n <= 0)
            return;
        m_streamed.fetch_add(uint64_t(n));
        // A short write resumes in mid-pattern. With 10 bytes and offset 7, writing 2 gives 9, and
        // writing all 3 wraps to 0.
        m_patternOffset = (m_patternOffset + n) % m_pattern.size();
    }
}

} // namespace testsupport
