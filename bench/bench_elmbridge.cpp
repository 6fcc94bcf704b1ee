/*
 * Times how long a chunk of requests needs to reach an echoing peer and come back, first through
 * ElmSerialBridge from a TCP client, then written straight to the pty. One pty pair serves both
 * runs: a helper thread echoes on the master side, while the bridge and later the direct loop open
 * the slave by its path. The runs must not overlap, since two readers on the slave would split the
 * echoed bytes between them. The difference of the two medians is the added latency, and the
 * program returns 1 if either run gave no sample.
 */
#include "benchsupport.h"

#include "elm/elmserialbridge.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QSemaphore>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Added latency of the ELM327 bridge per chunk: TCP on loopback -> bridge -> pty -> echoing
// "adapter" -> pty -> bridge -> TCP, beside the same echo over the pty alone.
namespace {

constexpr int kRounds = 2000;
const QByteArray kChunk("ATRV\r0100\r010C\r0D\r"); // a few typical requests in one chunk

struct Pty
{
    int master = -1;
    // A slave descriptor that nobody reads from. It keeps the slave side open between the two
    // runs; on Linux the master reports a hangup once the last slave descriptor is closed.
    int holder = -1;
    QByteArray slavePath;
};

bool openPty(Pty& pty)
{
    pty.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0)
        return false;
    // ptsname returns a pointer to a static buffer, so the path is copied at once.
    pty.slavePath = ptsname(pty.master);
    pty.holder = ::open(pty.slavePath.constData(), O_RDWR | O_NOCTTY);
    if (pty.holder < 0)
        return false;
    // Raw mode is needed for a byte-exact echo. In the default mode the terminal would turn each
    // \r into \n, hold input back until a line is complete, and echo the adapter's bytes to it,
    // which it would then send again.
    termios tio{};
    tcgetattr(pty.holder, &tio);
    cfmakeraw(&tio);
    tcsetattr(pty.holder, TCSANOW, &tio);
    return true;
}

// The adapter: sends back whatever it receives.
void echo(int master, const std::atomic_bool& stop)
{
    char buffer[4096];
    // The poll gives up after 20 ms, so a set stop flag is noticed soon even when no data comes.
    while (!stop) {
        pollfd pfd{ master, POLLIN, 0 };
        if (::poll(&pfd, 1, 20) <= 0 || !(pfd.revents & POLLIN))
            continue;
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0 && ::write(master, buffer, size_t(n)) != n)
            return;
    }
}

// Takes its own copy because it sorts. With an even count it picks the upper of the two middle
// values: index 1000 of 2000 samples. An empty list gives 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Runs the bridge in its own thread with an event loop, while this thread drives a TCP client with
// blocking calls. Returns one time in microseconds per complete round trip, and an empty list if
// the bridge or the client's connection did not come up.
std::vector<double> bridgeRoundTrips(const Pty& pty)
{
    std::vector<double> samples;
    QThread thread;
    thread.setObjectName(QStringLiteral("ElmBridge"));
    auto* bridge = new ElmSerialBridge(
        ElmSerialBridge::serialPortFactory(QString::fromLocal8Bit(pty.slavePath), 115200));
    // Port 0 asks the system for a free port; the real number is read back after the start.
    bridge->setTcpPort(0);
    bridge->moveToThread(&thread);
    QSemaphore opened;
    // The direct connection releases the semaphore in the emitting thread, as this one blocks
    // without handling events. The semaphore keeps its count, so a signal that comes before
    // tryAcquire is not lost.
    QObject::connect(
        bridge, &ElmSerialBridge::serialOpened, bridge, [&opened] { opened.release(); },
        Qt::DirectConnection);
    // The bridge has no parent and is not deleted here by hand: Qt carries out this deferred
    // deletion while the thread finishes.
    QObject::connect(&thread, &QThread::finished, bridge, &QObject::deleteLater);
    thread.start();

    bool started = false;
    // Runs in the bridge's thread and waits for the result. The thread must already be started,
    // otherwise nothing would handle the call and this would block forever.
    QMetaObject::invokeMethod(bridge, &ElmSerialBridge::start, Qt::BlockingQueuedConnection,
                              &started);
    quint16 port = 0;
    QMetaObject::invokeMethod(
        bridge, [bridge] { return bridge->serverPort(); }, Qt::BlockingQueuedConnection, &port);
    if (!started || !opened.tryAcquire(1, 5000)) {
        std::fprintf(stderr, "bridge did not start or open %s\n", pty.slavePath.constData());
    } else {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, port);
        client.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (client.waitForConnected(5000)) {
            QThread::msleep(50); // let the bridge attach the client
            QElapsedTimer timer;
            for (int i = 0; i < kRounds; ++i) {
                timer.start();
                client.write(kChunk);
                client.flush();
                qint64 got = 0;
                // TCP may return the echo in pieces, so bytes are counted until all 18 of the
                // chunk are back. Two seconds without data end the wait.
                while (got < kChunk.size() && client.waitForReadyRead(2000))
                    got += client.readAll().size();
                // An incomplete round gives no sample and ends the series; the earlier samples
                // still count.
                if (got < kChunk.size())
                    break;
                samples.push_back(double(timer.nsecsElapsed()) / 1000.0);
            }
        }
    }
    // Has to come before quit: once the event loop has ended, a blocking queued call would never
    // return.
    QMetaObject::invokeMethod(bridge, &ElmSerialBridge::stop, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    return samples;
}

std::vector<double> ptyRoundTrips(const Pty& pty)
{
    std::vector<double> samples;
    const int fd = ::open(pty.slavePath.constData(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return samples;
    char buffer[4096];
    QElapsedTimer timer;
    for (int i = 0; i < kRounds; ++i) {
        timer.start();
        if (::write(fd, kChunk.constData(), size_t(kChunk.size())) != kChunk.size())
            break;
        qint64 got = 0;
        while (got < kChunk.size()) {
            pollfd pfd{ fd, POLLIN, 0 };
            // A timeout leaves only the inner loop; the short count then ends the series below, as
            // in the bridge run.
            if (::poll(&pfd, 1, 2000) <= 0)
                break;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got += n;
        }
        if (got < kChunk.size())
            break;
        samples.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    ::close(fd);
    return samples;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchsupport::DroppedLogs logs(log4cplus::WARN_LOG_LEVEL);
    Pty pty;
    if (!openPty(pty)) {
        std::fprintf(stderr, "cannot open a pseudo-terminal pair\n");
        return 1;
    }
    std::atomic_bool stop{ false };
    std::thread adapter(echo, pty.master, std::cref(stop));

    const std::vector<double> viaBridge = bridgeRoundTrips(pty);
    const std::vector<double> direct = ptyRoundTrips(pty);
    // The adapter must have ended before its descriptors are closed, or it could poll a closed or
    // reused number.
    stop = true;
    adapter.join();
    ::close(pty.holder);
    ::close(pty.master);

    const double bridgeUs = median(viaBridge);
    const double ptyUs = median(direct);
    std::printf("elmbridge round trip tcp->pty->tcp (%d-byte chunk, median of %zu): %.1f us\n",
                int(kChunk.size()), viaBridge.size(), bridgeUs);
    std::printf("pty round trip without the bridge (median of %zu): %.1f us\n", direct.size(),
                ptyUs);
    // With medians of 150 us through the bridge and 30 us without it, this prints 120 us and 5.0x.
    // Without direct samples the ratio is given as 0.
    std::printf("elmbridge added latency per chunk: %.1f us (target < 2000 us), ratio %.1fx\n",
                bridgeUs - ptyUs, ptyUs > 0 ? bridgeUs / ptyUs : 0.0);
    return viaBridge.empty() || direct.empty() ? 1 : 0;
}
