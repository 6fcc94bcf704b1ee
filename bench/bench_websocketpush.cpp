#include "benchsupport.h"
#include "jobs/jobmetatypes.h"
#include "jobs/jobqueue.h"
#include "jobs/jobresultring.h"
#include "jobservices/jobservice.h"
#include "liveviews/ringreader.h"
#include "phonelink/phonelinksettings.h"
#include "phonelink/websocketserver.h"
#include "phonelink/wsjobframes.h"
#include "phonelink/wsprotocol.h"
#include "platform/credentialstore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

// Delivery of pushed jobs to 20 paired WebSocket clients on loopback: 20-result jobs published
// into the real job-result ring at 50 per second for 10 s, each carrying its publish time from
// a steady clock, which every client compares with its receipt. Beside it, the baseline: a bare
// QWebSocketServer sending a prebuilt frame of the same size to 20 clients at the same rate.
// Also the server's cost of framing and sending one job at 1, 5 and 20 clients, and a sustained
// load: 5,000 jobs/s for 10 s to 5 reading clients and one that reads nothing, beside a reader
// of the same ring that takes at most 10 jobs per 2 ms tick. The server runs on the main
// thread's event loop, the clients on a thread of their own.
namespace {

constexpr int kClients = 20;
constexpr int kResults = 20;
constexpr int kRatePerSecond = 50;
constexpr int kRunMs = 10000;
constexpr int kFramingJobs = 500;
constexpr int kSustainedRate = 5000;
constexpr int kSustainedClients = 5;
constexpr int kBoundedDrainJobs = 10;
const QString kSecret = QStringLiteral("0123456789abcdef0123456789abcdef");
const char kStampName[] = "BENCH_PUBLISHED_NS";
// Fixed width, so the baseline patches its prebuilt frame in place.
constexpr int kStampDigits = 19;

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString stampText(qint64 ns)
{
    return QStringLiteral("%1").arg(ns, kStampDigits, 10, QLatin1Char('0'));
}

JobPtr benchJob(qint64 stamp)
{
    auto job = JobPtr::create("D_MOTOR", "STATUS_MESSWERTBLOCK_LESEN");
    CJobResult first;
    first.name = kStampName;
    first.format = CJobResult::FormatText;
    first.text = stampText(stamp);
    job->addResult(first);
    for (int i = 1; i < kResults; ++i) {
        CJobResult r;
        r.name = "STAT_MESSWERT_" + std::to_string(i) + "_WERT";
        r.format = CJobResult::FormatReal;
        r.formatName = "real";
        r.realValue = 12.5 * i;
        r.text = QString::number(r.realValue, 'E');
        r.unit = "degC";
        job->addResult(r);
    }
    return job;
}

// The clients; lives on its own thread. Records publish-to-receipt of every stamped frame.
class ClientPool : public QObject
{
public:
    void connectTo(const QUrl& url, int count)
    {
        for (int i = 0; i < count; ++i) {
            auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
            connect(socket, &QWebSocket::textMessageReceived, this, &ClientPool::onFrame);
            connect(socket, &QWebSocket::connected, this, [this] { ++m_connected; });
            socket->open(url);
            m_sockets << socket;
        }
    }
    void closeAll()
    {
        for (QWebSocket* socket : std::as_const(m_sockets)) {
            socket->abort();
            socket->deleteLater();
        }
        m_sockets.clear();
        m_connected = 0;
    }
    std::vector<double> takeLatencies()
    {
        QMutexLocker lock(&m_mutex);
        return std::exchange(m_latencyMs, {});
    }
    int connected() const { return m_connected.load(); }
    int received() const { return m_received.load(); }

private:
    void onFrame(const QString& text)
    {
        const qint64 now = steadyNs();
        // The jobs that carry no stamp are only counted: parsing them would make this thread,
        // not the server, the limit of the sustained runs.
        if (text.contains(m_unstamped)) {
            ++m_received;
            return;
        }
        const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
        const QJsonArray results = frame.value(QLatin1String("results")).toArray();
        if (results.isEmpty())
            return;
        const qint64 stamp
            = results.first().toObject().value(QLatin1String("value")).toString().toLongLong();
        ++m_received;
        if (stamp == 0)
            return; // a framing-cost job
        QMutexLocker lock(&m_mutex);
        m_latencyMs.push_back(double(now - stamp) / 1e6);
    }

    const QString m_unstamped = stampText(0);
    QList<QWebSocket*> m_sockets;
    std::atomic<int> m_connected{ 0 };
    std::atomic<int> m_received{ 0 };
    QMutex m_mutex;
    std::vector<double> m_latencyMs;
};

// Connects, asks for the upgrade with the secret, and from then on reads nothing: a page whose
// tab froze. Its read buffer holds one byte, so the kernel's buffers fill and stay full.
bool openStalled(QTcpSocket& socket, quint16 port, const QString& secret)
{
    socket.setReadBufferSize(1);
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return false;
    socket.write("GET /?secret=" + secret.toLatin1()
                 + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: "
                   "Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                   "Sec-WebSocket-Version: 13\r\n\r\n");
    return socket.flush();
}

bool spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

bool connectClients(ClientPool* pool, const QUrl& url, int total)
{
    const int more = total - pool->connected();
    QMetaObject::invokeMethod(pool, [pool, url, more] { pool->connectTo(url, more); });
    return spinUntil([&] { return pool->connected() >= total; }, 10000);
}

// Publishes at the rate for the run's length through `publish`, serving events in between.
void runAtRate(const std::function<void()>& publish)
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, publish);
    timer.start(1000 / kRatePerSecond);
    QElapsedTimer elapsed;
    elapsed.start();
    spinUntil([&] { return elapsed.elapsed() >= kRunMs; }, kRunMs + 1000);
    timer.stop();
    // Let the last frames arrive.
    QElapsedTimer tail;
    tail.start();
    spinUntil([&] { return tail.elapsed() >= 300; }, 1000);
}

void printLatencies(const char* what, std::vector<double> ms, int expected)
{
    if (ms.empty()) {
        std::printf("%s: no frames received\n", what);
        return;
    }
    std::printf("%s: %zu of %d frames, p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", what, ms.size(),
                expected, benchsupport::percentile(ms, 0.50), benchsupport::percentile(ms, 0.99),
                *std::max_element(ms.begin(), ms.end()));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const benchsupport::BenchWork bench;
    if (!bench.enter())
        return 1;
    registerJobMetaTypes();

    JobQueue queue;
    JobService service(&queue);
    JobResultRing ring;
    const std::unique_ptr<CredentialStore> store = CredentialStore::inMemory();
    store->write(QString::fromLatin1(PhoneLinkSettings::kPairingSecretName), kSecret);
    WebSocketServer::Setup setup;
    setup.queue = &queue;
    setup.jobService = &service;
    setup.credentials = store.get();
    setup.ring = &ring;
    setup.timeIntervalMs = 3600000;
    WebSocketServer server(setup);
    server.setBindAddress(QStringLiteral("127.0.0.1"));
    server.start(0);
    if (server.listeningPort() == 0) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    const QUrl url(
        QStringLiteral("ws://127.0.0.1:%1/?secret=%2").arg(server.listeningPort()).arg(kSecret));

    QThread clientThread;
    clientThread.start();
    auto* pool = new ClientPool;
    pool->moveToThread(&clientThread);

    // Framing and sending per job, called straight as the drain calls it.
    for (const int clients : { 1, 5, kClients }) {
        if (!connectClients(pool, url, clients)) {
            std::fprintf(stderr, "clients did not connect\n");
            return 1;
        }
        const JobPtr job = benchJob(0);
        QElapsedTimer elapsed;
        elapsed.start();
        for (int i = 0; i < kFramingJobs; ++i)
            server.onJobFinished(job, 0);
        const double us = double(elapsed.nsecsElapsed()) / 1e3 / kFramingJobs;
        std::printf("framing and sending one %d-result job to %2d clients: %.1f us\n", kResults,
                    clients, us);
    }
    // Every framing-cost frame delivered before the run starts.
    spinUntil([&] { return pool->received() >= kFramingJobs * (1 + 5 + kClients); }, 20000);
    pool->takeLatencies();

    const int expected = kClients * kRatePerSecond * kRunMs / 1000;
    runAtRate([&ring] { ring.publish(benchJob(steadyNs()), 0); });
    const std::vector<double> pushed = pool->takeLatencies();

    // Baseline: the same clients on a bare server that sends a prebuilt frame of the same size.
    QMetaObject::invokeMethod(
        pool, [pool] { pool->closeAll(); }, Qt::BlockingQueuedConnection);
    server.stop();
    QWebSocketServer bare(QStringLiteral("bare"), QWebSocketServer::NonSecureMode);
    if (!bare.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "the baseline server did not start\n");
        return 1;
    }
    QList<QWebSocket*> bareClients;
    QObject::connect(&bare, &QWebSocketServer::newConnection, &bare, [&] {
        while (QWebSocket* socket = bare.nextPendingConnection())
            bareClients << socket;
    });
    if (!connectClients(pool, QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(bare.serverPort())),
                        kClients)
        || !spinUntil([&] { return bareClients.size() >= kClients; }, 10000)) {
        std::fprintf(stderr, "baseline clients did not connect\n");
        return 1;
    }
    const QString templateFrame
        = WsProtocol::toText(WsJobFrames::buildBrowserJobFrame(*benchJob(0), 0));
    const qsizetype stampAt = templateFrame.indexOf(stampText(0));
    runAtRate([&] {
        QString frame = templateFrame;
        frame.replace(stampAt, kStampDigits, stampText(steadyNs()));
        for (QWebSocket* socket : std::as_const(bareClients))
            socket->sendTextMessage(frame);
    });
    const std::vector<double> baseline = pool->takeLatencies();

    std::printf("job frame: %lld bytes\n", static_cast<long long>(templateFrame.toUtf8().size()));
    printLatencies("ring push to 20 clients, 50 jobs/s", pushed, expected);
    printLatencies("baseline: bare server, prebuilt frame", baseline, expected);
    std::printf("p99 %.3f ms beside the baseline's %.3f ms (target: under 20 ms)\n",
                pushed.empty() ? 0.0 : benchsupport::percentile(pushed, 0.99),
                baseline.empty() ? 0.0 : benchsupport::percentile(baseline, 0.99));

    // Sustained load on the server started again: every job must reach every reading client,
    // while the one that reads nothing is held to the latest run per job.
    QMetaObject::invokeMethod(
        pool, [pool] { pool->closeAll(); }, Qt::BlockingQueuedConnection);
    server.start(0);
    const quint16 port = server.listeningPort();
    if (!connectClients(pool,
                        QUrl(QStringLiteral("ws://127.0.0.1:%1/?secret=%2").arg(port).arg(kSecret)),
                        kSustainedClients)) {
        std::fprintf(stderr, "sustained clients did not connect\n");
        return 1;
    }
    QTcpSocket stalled;
    if (!openStalled(stalled, port, kSecret)
        || !spinUntil([&] { return server.clientCount() == kSustainedClients + 1; }, 10000)) {
        std::fprintf(stderr, "the stalled client did not pair\n");
        return 1;
    }
    RingReader bounded(ring, QStringLiteral("Bench bounded drain"),
                       log4cplus::Logger::getInstance("bench"));
    // At the rate asked for, then at twice it, where a bounded drain cannot keep up at all.
    for (const auto& [rate, runMs] :
         { std::pair{ kSustainedRate, kRunMs }, std::pair{ 2 * kSustainedRate, kRunMs / 4 } }) {
        quint64 boundedLost = 0;
        QTimer boundedTimer;
        boundedTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&boundedTimer, &QTimer::timeout, [&] {
            int taken = 0;
            boundedLost
                += bounded.drain([&](JobPtr&&, int) { return ++taken < kBoundedDrainJobs; }).lost;
        });
        boundedTimer.start(2);
        const int receivedBefore = pool->received();
        const quint64 lostBefore = server.lostJobs();
        const quint64 coalescedBefore = server.pushStats().coalescedFrames;
        const int jobs = rate / 1000 * runMs;
        std::atomic<bool> published{ false };
        // From a thread of its own, as the runner publishes: rate / 1000 jobs each millisecond.
        std::thread publisher([&ring, &published, rate, jobs] {
            const JobPtr job = benchJob(0);
            auto next = std::chrono::steady_clock::now();
            for (int i = 0; i < jobs; i += rate / 1000) {
                for (int k = 0; k < rate / 1000; ++k)
                    ring.publish(job, 0);
                next += std::chrono::milliseconds(1);
                std::this_thread::sleep_until(next);
            }
            published = true;
        });
        QElapsedTimer run;
        run.start();
        spinUntil([&] { return published.load(); }, runMs * 3);
        const double publishSeconds = double(run.elapsed()) / 1000.0;
        publisher.join();
        const int wanted = kSustainedClients * jobs;
        spinUntil([&] { return pool->received() - receivedBefore >= wanted; }, 60000);
        boundedTimer.stop();
        std::printf(
            "sustained %d jobs/s for %.1f s to %d reading clients and 1 that reads nothing: "
            "ring lost %llu of %d, reading clients got %d of %d frames, %llu frames of the "
            "stalled client coalesced\n",
            rate, publishSeconds, kSustainedClients,
            static_cast<unsigned long long>(server.lostJobs() - lostBefore), jobs,
            pool->received() - receivedBefore, wanted,
            static_cast<unsigned long long>(server.pushStats().coalescedFrames - coalescedBefore));
        std::printf("baseline: a reader of the same ring taking at most %d jobs per 2 ms tick "
                    "lost %llu of %d\n",
                    kBoundedDrainJobs, static_cast<unsigned long long>(boundedLost), jobs);
    }
    server.stop();

    QMetaObject::invokeMethod(
        pool, [pool] { pool->closeAll(); }, Qt::BlockingQueuedConnection);
    QObject::connect(&clientThread, &QThread::finished, pool, &QObject::deleteLater);
    clientThread.quit();
    clientThread.wait();
    return 0;
}
