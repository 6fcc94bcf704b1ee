/*
 * Publishes jobs into a ring and checks what a WebSocketServer delivers to clients connected over
 * loopback: order, losses, coalescing for slow clients, which frame forms are built, and who gets
 * a one-shot answer. init() gives each test a new ring and a server that reads from it. Ring jobs
 * reach the clients through drainRingBuffer(), run by the server while events are processed or
 * called directly when a test needs a tick at a known point. One-shot requests take another path:
 * from the client through the server to the runner thread, and back over the queued signal
 * connected in wireRunner().
 */
#include "datalog/jobresultlistprocessor.h"
#include "diagnostics/statsregistry.h"
#include "jobs/jobmetatypes.h"
#include "jobs/jobresultring.h"
#include "phonelink/websocketserver.h"
#include "support/logcollector.h"
#include "support/runnerthreadharness.h"
#include "support/standinsession.h"
#include "support/wsserverrig.h"
#include "support/wstestclient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using testsupport::LogCollector;
using testsupport::RunnerThreadHarness;
using testsupport::WsTestClient;

namespace {

const QString kSecret = QStringLiteral("00112233445566778899aabbccddeeff");

// Data for the one-shot tests: job A gives one real and one text result, job B fails with code 19.
// The ring tests make their own jobs and do not depend on it.
const QByteArray kDescription = R"json({
  "ecus": { "MOTOR": { "jobs": {
    "A": { "sets": [[ { "name": "STAT_TEMP_WERT", "format": "real", "value": 87.5 },
                      { "name": "STAT_TEXT", "format": "text", "value": "OK" } ]] },
    "B": { "error": { "code": 19, "text": "IFH-0009: NO RESPONSE FROM CONTROLUNIT" } }
  } } }
})json";

// The text is in E notation with six decimals, so 87.5 becomes "8.750000E+01". The display name is
// left empty on purpose: eachFrameFormIsBuiltOncePerJob checks how the server fills it.
CJobResult real(const char* name, double value)
{
    CJobResult r;
    r.name = name;
    r.format = CJobResult::FormatReal;
    r.formatName = "real";
    r.realValue = value;
    r.text = QString::number(value, 'E');
    return r;
}

JobPtr motorJob(double temperature)
{
    auto job = JobPtr::create("D_MOTOR", "STATUS");
    job->addResult(real("STAT_TEMP_WERT", temperature));
    return job;
}

// Returns -1 when there is no metric of that name, so a missing metric cannot pass for a count of
// zero.
qint64 metricCount(const QString& name)
{
    for (const kovra::MetricSnapshot& s : kovra::StatsRegistry::instance().snapshot()) {
        if (s.name == name)
            return s.count;
    }
    return -1;
}

// A run of one job, numbered, with a padding result that makes its frame about 2 kB.
JobPtr paddedJob(int run)
{
    auto job = JobPtr::create("D_MOTOR", "STATUS");
    // RUN has to be the first result, because runOf() looks at that one only.
    job->addResult(real("RUN", run));
    CJobResult padding;
    padding.name = "STAT_PADDING";
    padding.format = CJobResult::FormatText;
    padding.text = QString(2000, QLatin1Char('p'));
    job->addResult(padding);
    return job;
}

// Works on browser frames, since phone frames have "rows" and no "results". Run 12 travels as
// "1.200000E+01", which has to be read as a double before it is turned back into 12.
int runOf(const QJsonObject& frame)
{
    return int(
        frame.value("results").toArray().first().toObject().value("value").toString().toDouble());
}

// A WebSocket client that, once paired, reads nothing until asked: its receive buffer is kept
// small, so the server's unsent bytes grow as they would for a page whose tab has frozen.
// Plain sockets, so that no event loop of its own reads for it.
class StalledClient
{
public:
    ~StalledClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Connects, does the WebSocket upgrade by hand and returns once the frame with "connected" set
    // has come. The server must live on the calling thread, because the waits run its events. On
    // failure it returns false and error() names the step. Call it once per object, as m_fd holds
    // a single socket.
    bool open(quint16 port, const QString& secret)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The receive buffer has to be shrunk before connect(), because the window that TCP offers
        // the server is settled from the handshake on.
        const int small = 4096;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // This blocking call returns although the server shares the thread: the kernel completes
        // the TCP handshake for a listening socket by itself.
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return fail("connect failed");
        const QByteArray request = "GET /?secret=" + secret.toLatin1()
            + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        if (::send(m_fd, request.constData(), size_t(request.size()), 0) != request.size())
            return fail("handshake not sent");
        // The server answers on this thread: its events run while the answer is awaited.
        const bool answered = QTest::qWaitFor(
            [this] {
                receive();
                return m_buffer.contains("\r\n\r\n");
            },
            5000);
        if (!answered || !m_buffer.startsWith("HTTP/1.1 101"))
            return fail("no upgrade: " + QString::fromLatin1(m_buffer.left(80)));
        // Cuts off the HTTP reply and its closing blank line, 4 bytes. What follows may already be
        // the start of the first frame and must stay in the buffer.
        m_buffer.remove(0, m_buffer.indexOf("\r\n\r\n") + 4);
        const bool connected = QTest::qWaitFor(
            [this] {
                // readFrames() hands its frames out once, so whatever arrives together with the
                // pairing frame is dropped here and not seen by the test.
                for (const QJsonObject& frame : readFrames()) {
                    if (frame.value("connected").toBool())
                        return true;
                }
                return false;
            },
            5000);
        return connected || fail("not paired");
    }

    // The text frames that have come in full since the last call.
    QList<QJsonObject> readFrames()
    {
        // Emptying the socket reopens the TCP window, and only then can bytes held back by the
        // server follow. One call therefore gets just what has arrived so far, and a long backlog
        // takes many.
        receive();
        QList<QJsonObject> frames;
        for (;;) {
            // Two bytes are the shortest frame header. An incomplete frame stays in the buffer
            // untouched until a later call finds the rest.
            if (m_buffer.size() < 2)
                break;
            const auto* bytes = reinterpret_cast<const uchar*>(m_buffer.constData());
            qsizetype header = 2;
            // The low seven bits give lengths up to 125; 126 means that the next two bytes hold
            // the length, 127 the next eight, high byte first. A padded job uses the two-byte
            // form: 2,100 arrives as 0x08 0x34, which is 8 * 256 + 52. Server frames are not
            // masked, so the payload follows the header directly.
            quint64 length = bytes[1] & 0x7f;
            if (length == 126) {
                header = 4;
                if (m_buffer.size() < header)
                    break;
                length = (quint64(bytes[2]) << 8) | bytes[3];
            } else if (length == 127) {
                header = 10;
                if (m_buffer.size() < header)
                    break;
                length = 0;
                for (int i = 2; i < 10; ++i)
                    length = (length << 8) | bytes[i];
            }
            // Subtracting the header from the buffer size, which is known to cover it, avoids a
            // sum that a huge length could overflow.
            if (quint64(m_buffer.size() - header) < length)
                break;
            // The payload is copied and the opcode read before remove(), because "bytes" points
            // into m_buffer.
            const QByteArray payload = m_buffer.mid(header, qsizetype(length));
            const int opcode = bytes[0] & 0x0f;
            m_buffer.remove(0, header + qsizetype(length));
            // Opcode 1 is a text frame. Other opcodes are consumed without a reply, so a ping gets
            // no pong.
            if (opcode == 1)
                frames << QJsonDocument::fromJson(payload).object();
        }
        return frames;
    }

    QString error() const { return m_error; }

private:
    // Always returns false, so a caller can record the reason and leave in one statement.
    bool fail(const QString& error)
    {
        m_error = error;
        return false;
    }

    // MSG_DONTWAIT keeps recv() from blocking the thread that the server needs as well. Nothing
    // waiting, a closed connection and an error all end the loop alike, so a caller notices
    // trouble only by frames that do not come.
    void receive()
    {
        char chunk[65536];
        for (;;) {
            const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (got <= 0)
                return;
            m_buffer.append(chunk, qsizetype(got));
        }
    }

    int m_fd = -1;
    QByteArray m_buffer;
    QString m_error;
};

// Frames that carry a job (the time frame and replies do not).
QList<QJsonObject> jobFrames(const QList<QJsonObject>& frames)
{
    QList<QJsonObject> jobs;
    for (const QJsonObject& frame : frames) {
        // A one-shot answer has a jobname too; its "ack" key is what keeps it out.
        if (frame.contains(QLatin1String("jobname")) && !frame.contains(QLatin1String("ack")))
            jobs << frame;
    }
    return jobs;
}

} // namespace

// The server's push of finished jobs from a real job-result ring to paired clients on loopback,
// and its one-shot jobs on the real runner thread over the stand-in EDIABAS.
class TestWsJobPush : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void eachTickTakesEveryWaitingJob();
    void ringLosesNothingAtAnyRate();
    void clientThatStopsReadingIsCoalesced();
    void longTickAloneCoalescesNoReader();
    void lappedReaderCountsItsLosses();
    void eachFrameFormIsBuiltOncePerJob();
    void browserPagesOnlyGetNoPhoneFrame();
    void withoutClientsNothingIsFramed();

    void runOnceAnswersTheAskingClientOnly();
    void failingRunOnceNamesItsError();
    void secondRequestWithTheSameIdReplacesTheFirst();
    void answerForAClosedClientIsDropped();

private:
    std::unique_ptr<WsTestClient> paired(bool phone = false);
    // Empty when one of them did not pair.
    std::vector<std::unique_ptr<WsTestClient>> pairedClients(int count);
    void restartWithUnsentLimit(qint64 bytes);
    void wireRunner(RunnerThreadHarness& harness);

    std::unique_ptr<testsupport::StandinSession> m_lib;
    // The server reads the ring through a plain pointer, so the ring is declared before the rig
    // and outlives it. m_server and m_port are taken from the rig and have to be set again
    // whenever it is replaced.
    std::unique_ptr<JobResultRing> m_ring;
    std::unique_ptr<testsupport::WsServerRig> m_rig;
    WebSocketServer* m_server = nullptr;
    quint16 m_port = 0;
};

void TestWsJobPush::initTestCase()
{
    // The one-shot signal crosses threads over a queued connection, and Qt has to know the
    // argument types to copy them into the event.
    registerJobMetaTypes();
    m_lib = std::make_unique<testsupport::StandinSession>(kDescription);
    QVERIFY2(m_lib->isValid(), qPrintable(m_lib->error()));
}

void TestWsJobPush::init()
{
    m_ring = std::make_unique<JobResultRing>();
    m_rig = std::make_unique<testsupport::WsServerRig>(kSecret, m_ring.get());
    m_server = &m_rig->server();
    m_port = m_rig->port();
    // Port 0 means there is nothing to connect to. A failure in init() makes Qt Test skip the test
    // function itself.
    QVERIFY(m_port != 0);
}

// The rig goes first, because its server still points to the ring.
void TestWsJobPush::cleanup()
{
    m_rig.reset();
    m_ring.reset();
}

// Returns a client whose pairing frame is already taken, so tests count only what comes
// afterwards. A phone also sends its hello, from which the server knows to send it rows, and has
// the reply taken away too. The result is null when a step fails, so check it before use.
std::unique_ptr<WsTestClient> TestWsJobPush::paired(bool phone)
{
    auto client = std::make_unique<WsTestClient>();
    if (!client->open(m_port, kSecret) || !client->waitForFrames(1))
        return nullptr;
    client->takeFrames();
    if (phone) {
        client->send(QStringLiteral(R"({"type":"kovra-hello","name":"Pixel"})"));
        if (!client->sync())
            return nullptr;
        client->takeFrames(); // the job list
    }
    return client;
}

std::vector<std::unique_ptr<WsTestClient>> TestWsJobPush::pairedClients(int count)
{
    std::vector<std::unique_ptr<WsTestClient>> clients;
    for (int i = 0; i < count; ++i) {
        clients.push_back(paired());
        if (!clients.back())
            return {};
    }
    return clients;
}

// Call this before pairing clients or wiring a runner: both belong to the server that is destroyed
// here. The old rig goes before the new one is built, so two servers never read the same ring side
// by side.
void TestWsJobPush::restartWithUnsentLimit(qint64 bytes)
{
    m_rig.reset();
    m_rig = std::make_unique<testsupport::WsServerRig>(
        kSecret, m_ring.get(),
        [bytes](WebSocketServer::Setup& setup) { setup.maxUnsentBytes = bytes; });
    m_server = &m_rig->server();
    m_port = m_rig->port();
}

// The signal is emitted for work done on the runner thread, while the server and its sockets
// belong to this one, so the connection has to be queued. It also means that an answer is sent
// only while this thread processes events.
void TestWsJobPush::wireRunner(RunnerThreadHarness& harness)
{
    m_server->setRunnerThread(harness.runner());
    connect(harness.runner(), &QRunnerThread::oneShotFinished, m_server,
            &WebSocketServer::onOneShotFinished, Qt::QueuedConnection);
}

void TestWsJobPush::eachTickTakesEveryWaitingJob()
{
    LogCollector log(QStringLiteral("websocket"), log4cplus::DEBUG_LOG_LEVEL);
    for (int i = 0; i < 25; ++i)
        m_ring->publish(motorJob(i), 0);
    // Called straight, so the drain timer gets no turn in between.
    for (int tick = 0; tick < 2; ++tick)
        m_server->drainRingBuffer();
    QStringList lines;
    for (const testsupport::CapturedLine& line : log.lines()) {
        if (line.message.startsWith(QLatin1String("drainRingBuffer")))
            lines << line.message;
    }
    QCOMPARE(lines, QStringList{ "drainRingBuffer consumed 25 jobs" });
}

void TestWsJobPush::ringLosesNothingAtAnyRate()
{
    const auto clients = pairedClients(5);
    QVERIFY(!clients.empty());
    // Three ticks of 3,000 jobs each, more than the ring holds in all: a drain that took a
    // fixed few per tick used to fall behind and lose what the ring overwrote.
    constexpr int kBursts = 3;
    constexpr int kPerBurst = 3000;
    // If all 9,000 jobs fitted into the ring, nothing could be overwritten and a drain that falls
    // behind would go unnoticed.
    static_assert(quint64(kBursts * kPerBurst) > JobResultRing::kCapacity);
    int published = 0;
    for (int burst = 0; burst < kBursts; ++burst) {
        for (int i = 0; i < kPerBurst; ++i)
            m_ring->publish(motorJob(published++), 0);
        m_server->drainRingBuffer();
    }
    QCOMPARE(m_server->lostJobs(), quint64(0));
    QCOMPARE(m_ring->totalLost(), quint64(0));
    for (const auto& client : clients) {
        QVERIFY(client->waitForFrames(published, 30000));
        const QList<QJsonObject> frames = jobFrames(client->takeFrames());
        QCOMPARE(frames.size(), published);
        // Checks order as well as number: frame 42 has to carry "4.200000E+01".
        for (int i = 0; i < published; ++i) {
            const QJsonObject result = frames.at(i).value("results").toArray().first().toObject();
            QCOMPARE(result.value("value").toString(), QString::number(double(i), 'E'));
        }
    }
    QCOMPARE(m_server->pushStats().coalescedFrames, quint64(0));
}

void TestWsJobPush::clientThatStopsReadingIsCoalesced()
{
    // The stalled client is sent about 8 MB in all, 4,000 runs of 2 kB, against this limit of 256
    // KiB.
    restartWithUnsentLimit(256 * 1024);
    LogCollector log(QStringLiteral("websocket"));

    StalledClient stalled;
    QVERIFY2(stalled.open(m_port, kSecret), qPrintable(stalled.error()));
    const auto readers = pairedClients(3);
    QVERIFY(!readers.empty());
    // Runs of one job, about 2 kB each, in bursts the readers take in their stride, until the
    // stalled client has far more waiting than its limit and the kernel's buffers hold.
    constexpr int kRuns = 4000;
    constexpr int kPerBurst = 10;
    // The inner loop advances "run", so after a burst it equals the number of jobs published and
    // thus the frames each reader must have. Waiting for them runs the events that drain the ring
    // and keeps the readers from building up a backlog of their own.
    for (int run = 0; run < kRuns;) {
        for (int i = 0; i < kPerBurst; ++i, ++run)
            m_ring->publish(paddedJob(run), 0);
        for (const auto& reader : readers)
            QVERIFY(reader->waitForFrames(run, 10000));
    }
    for (const auto& reader : readers) {
        const QList<QJsonObject> frames = jobFrames(reader->takeFrames());
        QCOMPARE(frames.size(), kRuns);
        QCOMPARE(runOf(frames.last()), kRuns - 1);
    }
    // Taken while the stalled client has not resumed reading. Nothing more is published after
    // this, so the value can be compared with the missing runs below.
    const quint64 coalesced = m_server->pushStats().coalescedFrames;
    QVERIFY(coalesced > 0);
    // One warning covers the whole stall, not one for each frame left out.
    QCOMPARE(log.count(QStringLiteral("bytes unsent"), log4cplus::WARN_LOG_LEVEL), 1);

    // Reading again, it gets what was sent before it fell behind, then the latest run.
    QList<int> runs;
    // The reads are repeated inside the wait, because the server needs turns of the event loop
    // between them to send what it still holds.
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (const QJsonObject& frame : stalled.readFrames()) {
                if (frame.contains(QLatin1String("jobname")))
                    runs << runOf(frame);
            }
            return !runs.isEmpty() && runs.last() == kRuns - 1;
        },
        30000));
    // Coalescing may leave runs out but must not change their order.
    QVERIFY(std::is_sorted(runs.begin(), runs.end()));
    // Each coalesced frame stands for exactly one missing run: if 3,000 of the 4,000 arrive, the
    // counter has to read 1,000.
    QCOMPARE(quint64(kRuns - runs.size()), coalesced);
    QVERIFY(log.contains(QStringLiteral("caught up"), log4cplus::INFO_LOG_LEVEL));
}

void TestWsJobPush::longTickAloneCoalescesNoReader()
{
    // The 80 kB published below are five times this limit, so the server has to get bytes out to
    // the socket while it is still inside drainRingBuffer().
    restartWithUnsentLimit(16 * 1024);
    auto reader = paired();
    QVERIFY(reader);
    // 80 kB in one tick, in which the event loop never flushes: the frames used to pile up
    // unsent and the reading client was taken for a stalled one.
    constexpr int kRuns = 40;
    for (int run = 0; run < kRuns; ++run)
        m_ring->publish(paddedJob(run), 0);
    m_server->drainRingBuffer();
    QVERIFY(reader->waitForFrames(kRuns));
    QCOMPARE(jobFrames(reader->takeFrames()).size(), kRuns);
    QCOMPARE(m_server->pushStats().coalescedFrames, quint64(0));
}

void TestWsJobPush::lappedReaderCountsItsLosses()
{
    // The registry is shared by the whole process, so this call is paired with removeListener() at
    // the end.
    kovra::StatsRegistry::instance().addListener();
    LogCollector log(QStringLiteral("websocket"));
    // Fills the ring and goes "beyond" jobs further before the reader gets a turn, so the oldest
    // unread jobs are overwritten. The first lap starts with nothing unread, hence exactly 7
    // losses for lap(7).
    const auto lap = [this](int beyond) {
        for (quint64 i = 0; i < JobResultRing::kCapacity + quint64(beyond); ++i)
            m_ring->publish(motorJob(1.0), 0);
        m_server->drainRingBuffer();
    };
    lap(7);
    QCOMPARE(m_server->lostJobs(), quint64(7));
    lap(3);
    // The count is a running total, so the second lap adds to the 7, and the metric has to show
    // the same sum.
    const quint64 lost = m_server->lostJobs();
    QVERIFY(lost > 7);
    QCOMPARE(metricCount(QStringLiteral("Ring > Phone: lost jobs")), qint64(lost));
    kovra::StatsRegistry::instance().removeListener();
    // Logged once; the rest only counted.
    QCOMPARE(
        log.count(QStringLiteral("fell behind the job-result ring"), log4cplus::WARN_LOG_LEVEL), 1);
}

void TestWsJobPush::eachFrameFormIsBuiltOncePerJob()
{
    auto browser = paired();
    auto phone = paired(true);
    QVERIFY(browser && phone);
    // The test keeps a pointer to the very job it publishes, so a change made to it by the server
    // would be seen here.
    JobPtr shared = motorJob(12.5);
    m_ring->publish(shared, 0);
    QVERIFY(browser->waitForFrames(1));
    QVERIFY(phone->waitForFrames(1));

    const QList<QJsonObject> pages = jobFrames(browser->takeFrames());
    QCOMPARE(pages.size(), 1);
    QVERIFY(pages.first().contains("results"));
    QVERIFY(!pages.first().contains("rows"));
    const QJsonObject result = pages.first().value("results").toArray().first().toObject();
    QCOMPARE(result.value("value").toString(), shared->results[0].text);
    // Translated on the server's copy: an empty display name becomes the result's name.
    QCOMPARE(result.value("displayName").toString(), QStringLiteral("STAT_TEMP_WERT"));
    // The published job is shared, so filling in the display name must not write to it.
    QVERIFY(shared->results[0].displayName.empty());

    const QList<QJsonObject> phones = jobFrames(phone->takeFrames());
    QCOMPARE(phones.size(), 1);
    const QJsonObject row = phones.first().value("rows").toArray().first().toObject();
    // The browser got the raw "1.250000E+01" for this same result; the phone form shows it with
    // three decimals.
    QCOMPARE(row.value("value").toString(), QStringLiteral("12.500"));
    QCOMPARE(row.value("real").toDouble(), 12.5);

    const WebSocketServer::PushStats stats = m_server->pushStats();
    QCOMPARE(stats.jobsFramed, quint64(1));
    QCOMPARE(stats.browserFrames, quint64(1));
    QCOMPARE(stats.phoneFrames, quint64(1));
}

void TestWsJobPush::browserPagesOnlyGetNoPhoneFrame()
{
    auto first = paired();
    auto second = paired();
    QVERIFY(first && second);
    m_ring->publish(motorJob(1.0), 0);
    // The second job carries code 5 to show that the code given to publish() travels with its job
    // and brings an error key along.
    m_ring->publish(motorJob(2.0), 5);
    QVERIFY(first->waitForFrames(2));
    QVERIFY(second->waitForFrames(2));
    const QList<QJsonObject> frames = jobFrames(second->takeFrames());
    QCOMPARE(frames.size(), 2);
    QCOMPARE(frames.at(1).value("resultCode").toInt(), 5);
    QVERIFY(frames.at(1).contains("error"));

    const auto* processor = m_server->findChild<JobResultListProcessor*>();
    QVERIFY(processor);
    QCOMPARE(processor->count(), 0); // it made no rows: no phone frame was built
    // Two jobs for two pages give 2, not 4: a frame is built once per job, and both pages are sent
    // the same one.
    QCOMPARE(m_server->pushStats().browserFrames, quint64(2));
    QCOMPARE(m_server->pushStats().phoneFrames, quint64(0));
}

void TestWsJobPush::withoutClientsNothingIsFramed()
{
    m_ring->publish(motorJob(1.0), 0);
    m_server->drainRingBuffer();
    const WebSocketServer::PushStats stats = m_server->pushStats();
    QCOMPARE(stats.jobsFramed, quint64(0));
    QCOMPARE(stats.browserFrames + stats.phoneFrames, quint64(0));
    // The job is read and dropped: a client that comes later does not get it.
    auto late = paired();
    QVERIFY(late && late->sync());
    QVERIFY(jobFrames(late->takeFrames()).isEmpty());
}

void TestWsJobPush::runOnceAnswersTheAskingClientOnly()
{
    RunnerThreadHarness harness;
    wireRunner(harness);
    harness.start();
    auto asker = paired();
    auto other = paired();
    QVERIFY(asker && other);
    // This is the process-wide ring, not the m_ring that this server reads. The counter is
    // compared at the end to show that the one-shot job was not published there either.
    const quint64 published = JobResultRing::instance()->writeCounter();
    asker->send(QStringLiteral(
        R"({"cmd":"runjobonce","prg":"MOTOR","job":"A","socketId":1,"requestId":"r1"})"));
    // The acknowledgement comes first and the result second, both with the id of the request.
    QVERIFY(asker->waitForFrames(2));
    const QList<QJsonObject> frames = asker->takeFrames();
    QCOMPARE(frames.at(0),
             QJsonObject({ { "ack", "runJobOnce" },
                           { "requestId", "r1" },
                           { "prg", "MOTOR" },
                           { "job", "A" } }));
    const QJsonObject answer = frames.at(1);
    QCOMPARE(answer.value("ack").toString(), QStringLiteral("runJobOnceResult"));
    QCOMPARE(answer.value("requestId").toString(), QStringLiteral("r1"));
    QCOMPARE(answer.value("result").toInt(-1), 0);
    QCOMPARE(answer.value("resultName").toString(), QStringLiteral("OK"));
    const QJsonArray results = answer.value("results").toArray();
    QCOMPARE(answer.value("resultCount").toInt(), int(results.size()));
    QVERIFY(results.size() >= 2);
    // Job A describes two results, but the answer may hold more, so the temperature is looked up
    // by name and not by position.
    bool sawTemperature = false;
    for (const QJsonValue& value : results) {
        const QJsonObject r = value.toObject();
        if (r.value("name").toString() != QLatin1String("STAT_TEMP_WERT"))
            continue;
        sawTemperature = true;
        QCOMPARE(r.value("type").toString(), QStringLiteral("real"));
        QCOMPARE(r.value("typeInt").toInt(), 8);
    }
    QVERIFY(sawTemperature);

    // Never through the ring: the other client hears nothing of it, now or later.
    QVERIFY(other->sync());
    m_server->drainRingBuffer();
    QVERIFY(other->sync());
    QVERIFY(jobFrames(other->takeFrames()).isEmpty());
    QCOMPARE(JobResultRing::instance()->writeCounter(), published);
}

void TestWsJobPush::failingRunOnceNamesItsError()
{
    RunnerThreadHarness harness;
    wireRunner(harness);
    harness.start();
    auto asker = paired();
    QVERIFY(asker);
    // The request has no id, so the answer must not have one either. Frame 0 is the
    // acknowledgement, which leaves the answer at index 1.
    asker->send(QStringLiteral(R"({"cmd":"runjobonce","prg":"MOTOR","job":"B","socketId":1})"));
    QVERIFY(asker->waitForFrames(2));
    const QJsonObject answer = asker->takeFrames().at(1);
    QCOMPARE(answer.value("result").toInt(), 19);
    QCOMPARE(answer.value("resultName").toString(), QStringLiteral("ERROR_19"));
    QVERIFY(!answer.contains("requestId"));
}

void TestWsJobPush::secondRequestWithTheSameIdReplacesTheFirst()
{
    // Not started yet: both requests wait in the runner's list until both are acknowledged.
    RunnerThreadHarness harness;
    wireRunner(harness);
    LogCollector log(QStringLiteral("websocket"));
    auto asker = paired();
    QVERIFY(asker);
    const QString request = QStringLiteral(
        R"({"cmd":"runjobonce","prg":"MOTOR","job":"A","socketId":1,"requestId":"same"})");
    // Both requests get the key "1:same", so the second takes over the pending entry of the first.
    // Both jobs still run: the one that finishes first uses up the entry and is answered, the
    // other finds none and leaves the warning expected below.
    asker->send(request);
    asker->send(request);
    QVERIFY(asker->waitForFrames(2));
    QCOMPARE(asker->takeFrames().size(), 2); // the two acknowledgements

    // Set up before the runner starts, so that no quick finish goes uncounted.
    QSignalSpy answered(harness.runner(), &QRunnerThread::oneShotFinished);
    harness.start();
    QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 2, 5000);
    QTRY_VERIFY(log.contains(QStringLiteral("OneShot finished but no pending entry for key=1:same"),
                             log4cplus::WARN_LOG_LEVEL));
    // A wrong second answer would have arrived by the end of this exchange, so the count of one
    // below is meaningful.
    QVERIFY(asker->sync());
    const QList<QJsonObject> frames = asker->takeFrames();
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames.first().value("ack").toString(), QStringLiteral("runJobOnceResult"));
}

void TestWsJobPush::answerForAClosedClientIsDropped()
{
    // The runner is started only after the client has gone, which makes sure that the job cannot
    // finish while the connection is still open.
    RunnerThreadHarness harness;
    wireRunner(harness);
    LogCollector log(QStringLiteral("websocket"));
    auto asker = paired();
    QVERIFY(asker);
    asker->send(QStringLiteral(
        R"({"cmd":"runjobonce","prg":"MOTOR","job":"A","socketId":1,"requestId":"gone"})"));
    QVERIFY(asker->waitForFrames(1));
    // The spy has to exist before the close. The changed client count shows that the server has
    // handled the disconnect, and only then may the job run.
    QSignalSpy counts(m_server, &WebSocketServer::clientCountChanged);
    asker->socket().close();
    QVERIFY(counts.wait());

    harness.start();
    // The entry went with the connection, so the answer finds none.
    QTRY_VERIFY_WITH_TIMEOUT(
        log.contains(QStringLiteral("OneShot finished but no pending entry for key=1:gone"),
                     log4cplus::WARN_LOG_LEVEL),
        5000);
}

QTEST_MAIN(TestWsJobPush)
#include "tst_wsjobpush.moc"
