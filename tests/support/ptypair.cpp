/*
 * Plays a serial device on the master side of a pseudo-terminal whose slave side is opened as a
 * port. Both descriptors are non-blocking, so the waiting is done in loops with a deadline. The
 * read loops and deliver() also run the calling thread's Qt events, so a port on that thread can
 * work; write() and waitUntilUnread() do not.
 */
#include "support/ptypair.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace testsupport {

namespace {
QString systemError(const char* call)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(call),
                                        QString::fromLocal8Bit(strerror(errno)));
}
} // namespace

PtyPair::PtyPair()
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0) {
        m_error = systemError("posix_openpt");
        return;
    }
    char name[128] = {};
    if (grantpt(master) != 0 || unlockpt(master) != 0
        || ptsname_r(master, name, sizeof name) != 0) {
        // The text is built before close(), which may overwrite errno.
        m_error = systemError("ptsname");
        ::close(master);
        return;
    }
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave < 0) {
        m_error = systemError("open slave");
        ::close(master);
        return;
    }
    // Raw on the slave, so no echo or line editing happens before the port under test sets
    // its own mode.
    termios tio{};
    if (tcgetattr(slave, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
    }
    // Set only after every required step succeeded, so a failed pair keeps -1 descriptors and an
    // empty path.
    m_masterFd = master;
    m_slaveFd = slave;
    m_slavePath = QString::fromLocal8Bit(name);
}

PtyPair::~PtyPair()
{
    closeMaster();
}

bool PtyPair::write(const QByteArray& bytes)
{
    qsizetype written = 0;
    QDeadlineTimer deadline(5000);
    while (m_masterFd >= 0 && written < bytes.size()) {
        // The kernel may take only part of the data: if 4000 of 5000 bytes go, the next call
        // starts at offset 4000.
        const ssize_t n
            = ::write(m_masterFd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n > 0) {
            written += n;
            continue;
        }
        // A full buffer (EAGAIN) or a signal (EINTR) is retried until the 5 seconds are up. A port
        // on this thread cannot drain the buffer meanwhile.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (deadline.hasExpired())
            return false;
        pollfd pfd{ m_masterFd, POLLOUT, 0 };
        ::poll(&pfd, 1, 10);
    }
    return written == bytes.size();
}

QByteArray PtyPair::readAvailable()
{
    QByteArray bytes;
    char buffer[4096];
    while (m_masterFd >= 0) {
        const ssize_t n = ::read(m_masterFd, buffer, sizeof buffer);
        // Ends on an empty buffer as well as on an error or end of file; the caller cannot tell
        // them apart.
        if (n <= 0)
            break;
        bytes.append(buffer, n);
    }
    return bytes;
}

template<typename Done> QByteArray PtyPair::readWhile(Done done, int timeoutMs)
{
    QByteArray bytes;
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        bytes += readAvailable();
        // Checked after a read, so even a timeout of 0 collects what is already there. On a
        // timeout the bytes so far are returned, and the caller has to check them.
        if (done(bytes) || deadline.hasExpired() || m_masterFd < 0)
            return bytes;
        // A thread without an event dispatcher only polls.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        pollfd pfd{ m_masterFd, POLLIN, 0 };
        ::poll(&pfd, 1, 5);
    }
}

QByteArray PtyPair::readExactly(int count, int timeoutMs)
{
    // May return more than count: if 6 bytes are waiting and count is 4, all 6 come back.
    return readWhile([count](const QByteArray& b) { return b.size() >= count; }, timeoutMs);
}

QByteArray PtyPair::readUntil(const QByteArray& marker, int timeoutMs)
{
    // The marker must be at the very end of what was read; with further bytes right behind it the
    // wait goes on.
    return readWhile([&marker](const QByteArray& b) { return b.endsWith(marker); }, timeoutMs);
}

int PtyPair::bytesUnreadByPort() const
{
    int count = 0;
    // Asks through the pair's own slave descriptor, which shares its input queue with the port's.
    if (m_slaveFd < 0 || ::ioctl(m_slaveFd, FIONREAD, &count) != 0)
        return -1;
    return count;
}

bool PtyPair::waitUntilUnread(int count, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (bytesUnreadByPort() < count) {
        if (deadline.hasExpired())
            return false;
        ::usleep(200);
    }
    return true;
}

bool PtyPair::deliver(const QByteArray& bytes, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Bytes reach the slave side with a delay. Without waiting for all of them first, the loop
    // below could see 0 unread and report success too early.
    if (!write(bytes) || !waitUntilUnread(int(bytes.size()), timeoutMs))
        return false;
    // Only the calling thread's events let the port read, so the count cannot drop before.
    while (bytesUnreadByPort() > 0) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void PtyPair::closeMaster()
{
    if (m_masterFd >= 0)
        ::close(m_masterFd);
    if (m_slaveFd >= 0)
        ::close(m_slaveFd);
    // Makes a second call harmless: the destructor after an explicit closeMaster() would otherwise
    // close a number that may belong to another file by then.
    m_masterFd = -1;
    m_slaveFd = -1;
}

} // namespace testsupport
