/*
 * Drives a WebSocketServer through real loopback connections and compares what comes back: command
 * replies, phone events, time frames, pairing, limits and the end of its thread. QtTest runs
 * init() before and cleanup() after each test or data row, so queue, job service, secret store and
 * server are fresh every time. A test builds its setup from baseSetup(), mostly through
 * makeServer(), which leaves the port in m_port, and paired() then connects there. Outside the two
 * worker thread tests the server lives on the test's own thread, so it can answer only while a
 * wait such as waitForFrames() or sync() lets events run.
 */
#include "jobs/jobmetatypes.h"
#include "jobs/jobqueue.h"
#include "jobservices/jobservice.h"
#include "phonelink/phonelinksettings.h"
#include "phonelink/websocketserver.h"
#include "platform/credentialstore.h"
#include "support/logcollector.h"
#include "support/wstestclient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <memory>
#include <vector>

using testsupport::WsTestClient;

namespace {

// Has the form firstStartMakesAndKeepsASecret() demands of a generated secret: 32 lower-case hex
// digits.
const QString kSecret = QStringLiteral("00112233445566778899aabbccddeeff");
// The server's clock stands still at this moment, so time frames and round-trip times can be
// compared exactly. It is local time, and the time frame is expected to show the same digits with
// no offset.
const QDateTime kNow(QDate(2026, 1, 5), QTime(12, 34, 56));

// Comparing parsed objects makes key order and white space irrelevant, so the expected replies
// below may be broken over several lines. Text that is not a JSON object gives an empty object
// rather than an error.
QJsonObject json(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Keeps the order, so comparing the result with takeFrames() checks the number and sequence of the
// frames as well as their content.
QList<QJsonObject> jsonList(const QStringList& texts)
{
    QList<QJsonObject> list;
    for (const QString& text : texts)
        list.append(json(text));
    return list;
}

// Gives one compact line per frame for failure messages, because QVERIFY2 prints only the text it
// is handed.
QString framesText(const QList<QJsonObject>& frames)
{
    QStringList lines;
    for (const QJsonObject& frame : frames)
        lines << QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
    return lines.join(QLatin1Char('\n'));
}

// Two neighbouring ports on 127.0.0.1, the first held; the second held too when asked.
struct HeldPorts
{
    QTcpServer first;
    QTcpServer second;
    // The port held by first; second, when asked for, holds port + 1.
    quint16 port = 0;

    // On true the ports stay taken for as long as this object lives, so the caller keeps it in
    // scope while the server tries to start.
    bool hold(bool both)
    {
        // The system picks the first port, and its neighbour may belong to another program, hence
        // several attempts with a new pick each time.
        for (int attempt = 0; attempt < 20; ++attempt) {
            // After a round in which second could not listen, first is still listening, and a
            // QTcpServer refuses a new listen() until it is closed.
            first.close();
            // 65535 has no next port: 65535 + 1 does not fit a quint16 and would become 0, which
            // means any free port.
            if (!first.listen(QHostAddress::LocalHost, 0) || first.serverPort() == 65535)
                continue;
            port = first.serverPort();
            if (!both)
                return true;
            if (second.listen(QHostAddress::LocalHost, port + 1))
                return true;
        }
        return false;
    }
};

} // namespace

// The server with real clients on loopback, the real job service and queue, and an in-memory
// credential store that holds a known pairing secret.
class TestWebSocketServer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerJobMetaTypes(); }
    void init();
    void cleanup();

    void socketIdsAreNeverGivenTwice();
    void stopClosesEveryConnectionQuietly();
    void portTakenRetriesNextPort_data();
    void portTakenRetriesNextPort();
    void startWhileListeningIsIgnored();
    void unusableBindAddressKeepsServerStopped();
    void answersCommands_data();
    void answersCommands();
    void scriptJobsCannotBeStoppedRemotely();
    void onlyTheStartingConnectionStopsItsJob();
    void phoneHelloMakesAPhone();
    void phoneFramesAreLoggedAndTestRepliesTimed();
    void queueEventsReachPhonesOnly();
    void timeFrameReachesPairedClientsEachTick();
    void eachWayPairs_data();
    void eachWayPairs();
    void unpairedClientGetsOnlyPairingErrors();
    void unpairedClientIsClosedAfterTimeout();
    void unpairedConnectionsAreBounded();
    void foreignOriginNeverConnects();
    void oversizedMessageClosesOnlyThatConnection();
    void renewedSecretUnpairsEveryone();
    void firstStartMakesAndKeepsASecret();
    void serverOnItsThreadEndsWithIt();
    void stuckServerThreadIsLeftToProcessExit();

private:
    std::unique_ptr<WebSocketServer> makeServer(WebSocketServer::Setup setup = {});
    WebSocketServer::Setup baseSetup() const;
    std::unique_ptr<WsTestClient> paired();

    // The server holds plain pointers to the queue, service and store, and the service one to the
    // queue. Members are destroyed in reverse order of declaration, so users go before what they
    // use, just as in cleanup().
    std::unique_ptr<JobQueue> m_queue;
    std::unique_ptr<JobService> m_service;
    std::unique_ptr<CredentialStore> m_store;
    std::unique_ptr<WebSocketServer> m_server;
    // Set by makeServer(), and 0 when that server is not listening. A test that restarts its
    // server must set it again before it calls paired().
    quint16 m_port = 0;
};

// Runs before each data row too, so a job left running by one row cannot change the replies of the
// next.
void TestWebSocketServer::init()
{
    m_queue = std::make_unique<JobQueue>();
    m_service = std::make_unique<JobService>(m_queue.get());
    m_store = CredentialStore::inMemory();
    // The secret has to be stored before a server starts, since a server that finds none makes its
    // own and paired() would then offer the wrong one.
    QVERIFY(m_store->write(QString::fromLatin1(PhoneLinkSettings::kPairingSecretName), kSecret));
}

// The order matters: the server goes first because it points to the other three, then the service,
// which points to the queue.
void TestWebSocketServer::cleanup()
{
    m_server.reset();
    m_service.reset();
    m_queue.reset();
    m_store.reset();
}

// Lends the fixture's objects to the server as plain pointers; ownership stays with the test
// class. Tests that need another interval or timeout change a copy of this.
WebSocketServer::Setup TestWebSocketServer::baseSetup() const
{
    WebSocketServer::Setup setup;
    setup.queue = m_queue.get();
    setup.jobService = m_service.get();
    setup.credentials = m_store.get();
    setup.clock = [] { return kNow; };
    // With a minute between time frames, none should slip into the exact frame lists most tests
    // compare. Tests about time frames lower it to 10 or 20 ms.
    setup.timeIntervalMs = 60000;
    return setup;
}

// Starts on port 0, so the system picks a free port and test runs do not collide. The server is
// returned even if it could not listen; m_port is then 0.
std::unique_ptr<WebSocketServer> TestWebSocketServer::makeServer(WebSocketServer::Setup setup)
{
    // A setup without a queue counts as not given and is replaced as a whole. A test that changes
    // one field must therefore start from baseSetup(), or its change is lost.
    if (!setup.queue)
        setup = baseSetup();
    auto server = std::make_unique<WebSocketServer>(setup);
    server->setBindAddress(QStringLiteral("127.0.0.1"));
    server->start(0);
    m_port = server->listeningPort();
    return server;
}

// Connects with the right secret, waits for the greeting that carries the socket id and drops it,
// so the test's next takeFrames() begins with its own replies. Needs m_port from makeServer().
// Returns null on failure, so callers check the pointer before using it.
std::unique_ptr<WsTestClient> TestWebSocketServer::paired()
{
    auto client = std::make_unique<WsTestClient>();
    if (!client->open(m_port, kSecret) || !client->waitForFrames(1))
        return nullptr;
    client->takeFrames();
    return client;
}

// The numbering belongs to the server object and goes on over a stop and start: after ids 1 and 2
// the third client gets 3, although the first two connections are gone.
void TestWebSocketServer::socketIdsAreNeverGivenTwice()
{
    m_server = makeServer();
    QVERIFY(m_port != 0);
    WsTestClient first;
    WsTestClient second;
    QVERIFY(first.open(m_port, kSecret) && first.waitForFrames(1));
    QVERIFY(second.open(m_port, kSecret) && second.waitForFrames(1));
    QCOMPARE(first.takeFrames(), jsonList({ R"({"connected":true,"socketId":1})" }));
    QCOMPARE(second.takeFrames(), jsonList({ R"({"connected":true,"socketId":2})" }));

    m_server->stop();
    m_server->start(0);
    // Starting on port 0 again may give a different port from the first time.
    m_port = m_server->listeningPort();
    WsTestClient third;
    QVERIFY(third.open(m_port, kSecret) && third.waitForFrames(1));
    QCOMPARE(third.takeFrames(), jsonList({ R"({"connected":true,"socketId":3})" }));
}

void TestWebSocketServer::stopClosesEveryConnectionQuietly()
{
    m_server = makeServer();
    auto phone = paired();
    auto browser = paired();
    auto other = paired();
    QVERIFY(phone && browser && other);
    // One client becomes a phone because the server reports phones separately. The sync() makes
    // sure the hello has been handled before the spies exist; otherwise its "connected" report
    // would be counted below.
    phone->send(QStringLiteral(R"({"type":"kovra-hello","name":"Pixel"})"));
    QVERIFY(phone->sync());
    phone->takeFrames();

    QSignalSpy counts(m_server.get(), &WebSocketServer::clientCountChanged);
    QSignalSpy phoneStates(m_server.get(), &WebSocketServer::phoneConnectionChanged);
    m_server->stop();
    for (WsTestClient* client : { phone.get(), browser.get(), other.get() })
        QVERIFY(client->waitForClosed());
    // Sending with nobody connected must reach no one; the frame lists checked at the end would
    // show this text.
    m_server->sendText(QStringLiteral("after stop"));
    QTest::qWait(50); // a late disconnect of a closed connection would arrive meanwhile
    // Their disconnects must not reach the server once it has stopped: one report of 0, and
    // no word of the phone going.
    QCOMPARE(counts.count(), 1);
    // Three clients go in one step: a single report of 0, not 2, 1 and 0 in turn.
    QCOMPARE(counts.first().first().toInt(), 0);
    QVERIFY(phoneStates.isEmpty());
    for (WsTestClient* client : { phone.get(), browser.get(), other.get() })
        QVERIFY(client->takeFrames().isEmpty());
}

void TestWebSocketServer::portTakenRetriesNextPort_data()
{
    QTest::addColumn<bool>("bothTaken");
    QTest::newRow("port taken") << false;
    QTest::newRow("port and next taken") << true;
}

// With port 50000 held the server must end up on 50001; with 50001 held as well it must give up
// and report port 0. The server is built by hand because makeServer() starts on port 0, which
// never meets a taken port.
void TestWebSocketServer::portTakenRetriesNextPort()
{
    QFETCH(bool, bothTaken);
    HeldPorts held;
    QVERIFY(held.hold(bothTaken));
    // Made before start(), as the lines looked for are written during that call.
    testsupport::LogCollector log(QStringLiteral("websocket"));
    auto server = std::make_unique<WebSocketServer>(baseSetup());
    server->setBindAddress(QStringLiteral("127.0.0.1"));
    server->start(held.port);

    const QString retry
        = QStringLiteral("WebSocket server FAILED on port %1, error=").arg(held.port);
    QVERIFY2(log.contains(retry, log4cplus::WARN_LOG_LEVEL), qPrintable(log.messages().join('\n')));
    QVERIFY(log.contains(QStringLiteral(" — trying %1").arg(held.port + 1)));
    if (bothTaken) {
        QVERIFY(log.contains(QStringLiteral("WebSocket server FAILED on both ports: "),
                             log4cplus::ERROR_LOG_LEVEL));
        QCOMPARE(server->listeningPort(), quint16(0));
    } else {
        // QCOMPARE wants the same type on both sides, and held.port + 1 is an int.
        QCOMPARE(server->listeningPort(), quint16(held.port + 1));
        QVERIFY(log.contains(
            QStringLiteral("WebSocket server listening on port %1").arg(held.port + 1)));
    }
}

void TestWebSocketServer::startWhileListeningIsIgnored()
{
    m_server = makeServer();
    const quint16 port = m_port;
    testsupport::LogCollector log(QStringLiteral("websocket"));
    // If this were carried out, port 0 would let the system choose anew, so an unchanged port
    // below shows that the first listener was kept.
    m_server->start(0);
    QVERIFY(log.contains(
        QStringLiteral("WebSocketServer::start() called while already listening — ignoring"),
        log4cplus::WARN_LOG_LEVEL));
    QCOMPARE(m_server->listeningPort(), port);
}

void TestWebSocketServer::unusableBindAddressKeepsServerStopped()
{
    testsupport::LogCollector log(QStringLiteral("websocket"));
    WebSocketServer server(baseSetup());
    // 300 is beyond the 255 an IPv4 part can hold, so the text cannot be read as an address.
    server.setBindAddress(QStringLiteral("192.168.1.300"));
    server.start(0);
    // Listening on every address instead would widen what the setting meant to narrow.
    QCOMPARE(server.listeningPort(), quint16(0));
    QVERIFY(log.contains(QStringLiteral("'192.168.1.300' is not an IP address"),
                         log4cplus::ERROR_LOG_LEVEL));
}

// A row lists the frames one paired client sends and the replies it must get, in order. Each row
// has a new server, so the client's socket id is 1 throughout and may be written into the frames.
void TestWebSocketServer::answersCommands_data()
{
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<QStringList>("replies");

    const QString unknown = QStringLiteral(
        R"({"error":true,"code":"UNKNOWN_COMMAND","message":"Unrecognized or invalid message"})");
    // The command name is accepted in upper case here and in lower case in the next row.
    QTest::newRow("ping") << QStringList{ R"({"cmd":"PING","requestId":"r1"})" }
                          << QStringList{ R"({"pong":true,"requestId":"r1"})" };
    // A request id is echoed when it is a string. The number 7 is left out of the reply, but the
    // command itself is still answered.
    QTest::newRow("numeric request id is not echoed")
        << QStringList{ R"({"cmd":"ping","requestId":7})" } << QStringList{ R"({"pong":true})" };
    // In turn: no JSON, an array instead of an object, an unknown command, a start without a job
    // name, and a program name with path characters. All get the same reply, and the request ids
    // of the third and fourth are not echoed.
    QTest::newRow("malformed frames")
        << QStringList{ "not json", "[]", R"({"cmd":"reboot","requestId":"r"})",
                        R"({"cmd":"startjob","prg":"D_MOTOR","requestId":"r"})",
                        R"({"cmd":"startjob","prg":"../x","job":"J"})" }
        << QStringList{ unknown, unknown, unknown, unknown, unknown };
    // The same program and job cannot be started twice, even by the connection that owns it. The
    // request ids a and b tie each reply to its frame.
    QTest::newRow("start twice")
        << QStringList{ R"({"cmd":"startjob","prg":"D_MOTOR","job":"STATUS","requestId":"a"})",
                        R"({"cmd":"startjob","prg":"D_MOTOR","job":"STATUS","requestId":"b"})" }
        << QStringList{ R"({"ack":"startJob","requestId":"a","prg":"D_MOTOR","job":"STATUS"})",
                        R"({"error":true,"code":"START_FAILED","message":"job already started",
                            "requestId":"b"})" };
    QTest::newRow("stop a job never started")
        << QStringList{ R"({"cmd":"stopjob","prg":"D_MOTOR","job":"STATUS"})" }
        << QStringList{ R"({"error":true,"code":"STOP_FAILED",
                            "message":"job not started by a script or the phone"})" };
    // The list uses other key names than the start command: arg comes back as argument and virtual
    // as virtualName.
    QTest::newRow("list jobs")
        << QStringList{ R"({"cmd":"startjob","prg":"D_MOTOR","job":"STATUS","arg":"1",
                            "virtual":"V","requestorId":"A"})",
                        R"({"cmd":"listjobs","requestId":"l"})" }
        << QStringList{ R"({"ack":"startJob","prg":"D_MOTOR","job":"STATUS"})",
                        R"({"ack":"listJobs","requestId":"l","count":1,"jobs":[{"prg":"D_MOTOR",
                            "job":"STATUS","virtualName":"V","argument":"1",
                            "requestorId":"A"}]})" };
    // The right to stop comes from the connection, not from requestorId: the job is started with A
    // and stopped with B, and that succeeds.
    QTest::newRow("own job, whatever the marker")
        << QStringList{ R"({"cmd":"startjob","prg":"D_MOTOR","job":"STATUS","requestorId":"A"})",
                        R"({"cmd":"stopjob","prg":"D_MOTOR","job":"STATUS","requestorId":"B"})" }
        << QStringList{ R"({"ack":"startJob","prg":"D_MOTOR","job":"STATUS"})",
                        R"({"ack":"stopJob","prg":"D_MOTOR","job":"STATUS"})" };
    // The client's id is 1, so both 2 and -1 are refused. The id is checked before the runner:
    // there is no runner here either, yet the error is about the id.
    QTest::newRow("run once with another socket id")
        << QStringList{ R"({"cmd":"runjobonce","prg":"D_MOTOR","job":"J","socketId":2,
                            "requestId":"o"})",
                        R"({"cmd":"runjobonce","prg":"D_MOTOR","job":"J","socketId":-1})" }
        << QStringList{ R"({"error":true,"code":"INVALID_SOCKET_ID",
                            "message":"Socket ID mismatch or not assigned","requestId":"o"})",
                        R"({"error":true,"code":"INVALID_SOCKET_ID",
                            "message":"Socket ID mismatch or not assigned"})" };
    // With the matching id 1 the request gets as far as the runner check, which fails because no
    // test here gives the server a runner thread.
    QTest::newRow("run once without a runner")
        << QStringList{ R"({"cmd":"runjobonce","prg":"D_MOTOR","job":"J","socketId":1})" }
        << QStringList{ R"({"error":true,"code":"RUNNER_NOT_READY",
                            "message":"Runner thread not available"})" };
}

void TestWebSocketServer::answersCommands()
{
    QFETCH(QStringList, frames);
    QFETCH(QStringList, replies);
    m_server = makeServer();
    auto client = paired();
    QVERIFY(client);
    for (const QString& frame : frames)
        client->send(frame);
    // Waits until the server has dealt with the frames sent before, so a surplus reply would also
    // be in the list compared next.
    QVERIFY(client->sync());
    const QList<QJsonObject> got = client->takeFrames();
    QVERIFY2(got == jsonList(replies), qPrintable(framesText(got)));
}

void TestWebSocketServer::scriptJobsCannotBeStoppedRemotely()
{
    m_server = makeServer();
    // Started directly at the service, so no connection owns it, which is the case a script's job
    // is in.
    QVERIFY(m_service->startJob(JobStartParams{ "D_MOTOR", "STATUS", {}, {}, "script-7", {} },
                                nullptr));
    auto client = paired();
    QVERIFY(client);
    // Used to go through for a client that sent no marker or copied the script's.
    client->send(QStringLiteral(R"({"cmd":"stopjob","prg":"D_MOTOR","job":"STATUS"})"));
    client->send(QStringLiteral(
        R"({"cmd":"stopjob","prg":"D_MOTOR","job":"STATUS","requestorId":"script-7"})"));
    QVERIFY(client->sync());
    const QJsonObject refused = json(R"({"error":true,"code":"STOP_FAILED",
        "message":"job was not started over WebSocket: only Kovr0 stops it"})");
    QCOMPARE(client->takeFrames(), QList<QJsonObject>({ refused, refused }));
    // The refusal alone would not show that the job was left running, so the service is asked as
    // well.
    QCOMPARE(m_service->listStartedJobs().size(), 1);
}

void TestWebSocketServer::onlyTheStartingConnectionStopsItsJob()
{
    m_server = makeServer();
    auto a = paired();
    auto b = paired();
    QVERIFY(a && b);
    a->send(QStringLiteral(
        R"({"cmd":"startjob","prg":"D_MOTOR","job":"STATUS","requestorId":"page-a"})"));
    QVERIFY(a->sync());
    a->takeFrames();

    // Everything B can learn about the job, the marker included, is not enough.
    b->send(QStringLiteral(R"({"cmd":"listjobs"})"));
    QVERIFY(b->waitForFrames(1));
    const QJsonObject listed = b->takeFrames().first().value("jobs").toArray().first().toObject();
    QCOMPARE(listed.value("requestorId").toString(), QStringLiteral("page-a"));
    // The same request is sent twice, as b1 while A is connected and as b2 after it has gone, so
    // A's presence is the only thing that differs.
    QJsonObject stop{ { "cmd", "stopjob" },
                      { "prg", listed.value("prg") },
                      { "job", listed.value("job") },
                      { "requestorId", listed.value("requestorId") },
                      { "requestId", "b1" } };
    b->send(stop);
    QVERIFY(b->waitForFrames(1));
    QCOMPARE(b->takeFrames().first(), json(R"({"error":true,"code":"STOP_FAILED",
        "message":"job was started by another client","requestId":"b1"})"));
    QCOMPARE(m_service->listStartedJobs().size(), 1);
    QCOMPARE(m_queue->count(), 1);

    // Once A has gone, the job it left running is anyone's to stop.
    a->socket().close();
    // B may try again only when the server has noticed that A left; until its count falls from 2
    // to 1, A still owns the job.
    QTRY_COMPARE(m_server->clientCount(), 1);
    stop.insert("requestId", "b2");
    b->send(stop);
    QVERIFY(b->waitForFrames(1));
    QCOMPARE(b->takeFrames().first(),
             json(R"({"ack":"stopJob","requestId":"b2","prg":"D_MOTOR","job":"STATUS"})"));
    QCOMPARE(m_queue->count(), 0);
}

void TestWebSocketServer::phoneHelloMakesAPhone()
{
    m_server = makeServer();
    // Started before the phone connects, so the list sent after the hello has an entry. Its
    // holder, headless:A, carries the marker A given here.
    QVERIFY(m_service->startJob(JobStartParams{ "D_MOTOR", "STATUS", {}, {}, "A", {} }, nullptr));
    QSignalSpy states(m_server.get(), &WebSocketServer::phoneConnectionChanged);
    QSignalSpy lines(m_server.get(), &WebSocketServer::phoneLog);
    auto phone = paired();
    QVERIFY(phone);
    // Read while the socket is open, as a closed socket no longer knows its local port and the
    // disconnect lines below are checked against it.
    const quint16 phonePort = phone->socket().localPort();

    phone->send(QStringLiteral(R"({"type":"kovra-hello","name":"Pixel"})"));
    QVERIFY(phone->waitForFrames(1));
    QCOMPARE(phone->takeFrames(), jsonList({ R"({"event":"jobList","jobs":[{"ecu":"D_MOTOR",
                                              "jobname":"STATUS","holders":["headless:A"]}]})" }));
    QCOMPARE(states.count(), 1);
    QCOMPARE(states.first(),
             QVariantList({ QStringLiteral("127.0.0.1"), QVariant::fromValue(phonePort),
                            QStringLiteral("connected (phone -> Kovra)") }));
    QVERIFY(
        lines.contains({ QStringLiteral("127.0.0.1:%1 phone 'Pixel' connected to Kovra, socketId=1")
                             .arg(phonePort) }));

    // A phone's second hello is read as a command, which it is not.
    phone->send(QStringLiteral(R"({"type":"kovra-hello","name":"Pixel"})"));
    QVERIFY(phone->waitForFrames(1));
    QCOMPARE(phone->takeFrames().first().value("code").toString(),
             QStringLiteral("UNKNOWN_COMMAND"));

    phone->socket().close();
    // The server learns of the close only when its events run, so the second report has to be
    // waited for.
    QTRY_COMPARE(states.count(), 2);
    QCOMPARE(states.last(),
             QVariantList({ QStringLiteral("127.0.0.1"), QVariant::fromValue(phonePort),
                            QStringLiteral("disconnected") }));
    QCOMPARE(lines.last().first().toString(),
             QStringLiteral("127.0.0.1:%1 disconnected").arg(phonePort));
}

void TestWebSocketServer::phoneFramesAreLoggedAndTestRepliesTimed()
{
    m_server = makeServer();
    auto phone = paired();
    QVERIFY(phone);
    phone->send(QStringLiteral(R"({"type":"kovra-hello","name":"Pixel"})"));
    QVERIFY(phone->sync());
    phone->takeFrames();
    // Address and port together name the phone in the log lines.
    const QString key = QStringLiteral("127.0.0.1:%1").arg(phone->socket().localPort());
    QSignalSpy lines(m_server.get(), &WebSocketServer::phoneLog);

    // The text around the padding is 42 characters long, so 258 more make 300, well past the 200
    // characters the log line keeps.
    const QString longPing = QStringLiteral(R"({"cmd":"ping","requestId":"long","pad":"%1"})")
                                 .arg(QString(258, QLatin1Char('x')));
    QCOMPARE(longPing.size(), 300);
    phone->send(longPing);
    // The server's clock stands at kNow, so a test sent 1000 ms before it gives a round trip of
    // exactly 1000 ms, however long the test really takes.
    const qint64 sent = kNow.toMSecsSinceEpoch() - 1000;
    phone->send(QStringLiteral(R"({"type":"kovra-test-reply","seq":3,"t":%1})").arg(sent));
    QVERIFY(phone->sync());
    // The test reply is consumed: only the long ping is answered.
    QCOMPARE(phone->takeFrames(), jsonList({ R"({"pong":true,"requestId":"long"})" }));
    QVERIFY(lines.contains({ key + QStringLiteral(" <- ") + longPing.left(200) }));
    QVERIFY(lines.contains({ key + QStringLiteral(": test reply seq=3 RTT=1000 ms") }));
}

void TestWebSocketServer::queueEventsReachPhonesOnly()
{
    m_server = makeServer();
    auto phone = paired();
    auto browser = paired();
    QVERIFY(phone && browser);
    phone->send(QStringLiteral(R"({"type":"kovra-hello","name":"Pixel"})"));
    QVERIFY(phone->sync());
    phone->takeFrames();

    CJob job("D_MOTOR", "STATUS");
    // The events must name the job by its virtual name, V_STATUS, not by STATUS.
    job.virtualName = "V_STATUS";
    QVERIFY(m_queue->addJob(job));
    QVERIFY(phone->waitForFrames(1));
    m_queue->removeJob(job);
    // The first event has not been taken yet, so two frames means that one and the removal.
    QVERIFY(phone->waitForFrames(2));
    // Syncing the browser too gives a wrongly sent event time to arrive before its empty list is
    // checked.
    QVERIFY(phone->sync() && browser->sync());
    QCOMPARE(phone->takeFrames(),
             jsonList({ R"({"event":"jobAdded","ecu":"D_MOTOR","jobname":"V_STATUS"})",
                        R"({"event":"jobRemoved","ecu":"D_MOTOR","jobname":"V_STATUS"})" }));
    QVERIFY(browser->takeFrames().isEmpty());
}

void TestWebSocketServer::timeFrameReachesPairedClientsEachTick()
{
    WebSocketServer::Setup setup = baseSetup();
    setup.timeIntervalMs = 20;
    m_server = makeServer(setup);
    auto first = paired();
    auto second = paired();
    QVERIFY(first && second);
    // Connected without a secret, to show that time frames pass by a client that has not paired.
    WsTestClient unpaired;
    QVERIFY(unpaired.open(m_port));

    // Two frames each show that the timer repeats and does not fire just once.
    QVERIFY(first->waitForFrames(2) && second->waitForFrames(2));
    const QJsonObject tick = json(R"({"time":"2026-01-05T12:34:56"})");
    for (WsTestClient* client : { first.get(), second.get() }) {
        const QList<QJsonObject> frames = client->takeFrames();
        QVERIFY(std::all_of(frames.begin(), frames.end(),
                            [&](const QJsonObject& f) { return f == tick; }));
    }
    QVERIFY(unpaired.takeFrames().isEmpty());
}

// The rows also fix the order of the replies: a pair command is acknowledged before the greeting,
// and a hello that carries the secret gets the greeting first and then the job list, as it pairs
// and makes a phone in one step.
void TestWebSocketServer::eachWayPairs_data()
{
    QTest::addColumn<bool>("inAddress");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QStringList>("replies");
    QTest::newRow("secret in the address")
        << true << QString() << QStringList{ R"({"connected":true,"socketId":1})" };
    QTest::newRow("pair frame")
        << false << QStringLiteral(R"({"cmd":"pair","secret":"%1","requestId":"p"})").arg(kSecret)
        << QStringList{ R"({"ack":"pair","requestId":"p"})", R"({"connected":true,"socketId":1})" };
    QTest::newRow("hello with secret")
        << false
        << QStringLiteral(R"({"type":"kovra-hello","name":"Pixel","secret":"%1"})").arg(kSecret)
        << QStringList{ R"({"connected":true,"socketId":1})", R"({"event":"jobList","jobs":[]})" };
}

void TestWebSocketServer::eachWayPairs()
{
    QFETCH(bool, inAddress);
    QFETCH(QString, frame);
    QFETCH(QStringList, replies);
    m_server = makeServer();
    QSignalSpy counts(m_server.get(), &WebSocketServer::clientCountChanged);
    WsTestClient client;
    // An empty string stands for no secret in the address.
    QVERIFY(client.open(m_port, inAddress ? kSecret : QString()));
    if (!frame.isEmpty())
        client.send(frame);
    QVERIFY(client.waitForFrames(int(replies.size())));
    QVERIFY(client.sync()); // a paired connection's commands are answered
    QCOMPARE(client.takeFrames(), jsonList(replies));
    // A client is counted once, when it pairs; a hello that also makes it a phone must not count
    // it again.
    QCOMPARE(counts.count(), 1);
    QCOMPARE(counts.first().first().toInt(), 1);
}

// Three wrong secrets close the connection: the one in the address, the pair command's and the
// second hello's. The four frames without a secret are answered with PAIRING_REQUIRED and do not
// use up a try, so there are seven replies in all.
void TestWebSocketServer::unpairedClientGetsOnlyPairingErrors()
{
    WebSocketServer::Setup setup = baseSetup();
    // At 10 ms a time frame would very likely fall due during the test, so one that reached this
    // client would spoil the exact list below.
    setup.timeIntervalMs = 10;
    m_server = makeServer(setup);
    QSignalSpy counts(m_server.get(), &WebSocketServer::clientCountChanged);
    testsupport::LogCollector log(QStringLiteral("websocket"));
    WsTestClient client;
    QVERIFY(client.open(m_port, QStringLiteral("wrong")));
    client.send(QStringLiteral(R"({"cmd":"ping","requestId":"r1"})"));
    client.send(QStringLiteral("not json"));
    client.send(QStringLiteral(R"({"type":"kovra-hello","name":"Pixel"})"));
    client.send(QStringLiteral(R"({"cmd":"startjob","prg":"D_MOTOR","job":"STATUS"})"));
    client.send(QStringLiteral(R"({"cmd":"pair","secret":"guess","requestId":"p1"})"));
    client.send(QStringLiteral(R"({"type":"kovra-hello","name":"Pixel","secret":"guess"})"));
    QVERIFY(client.waitForClosed());

    // Both texts lack the closing brace, so that a request id can be added before it.
    const QString required = QStringLiteral(
        R"({"error":true,"code":"PAIRING_REQUIRED","message":"Send the pairing secret first")");
    const QString failed = QStringLiteral(
        R"({"error":true,"code":"PAIRING_FAILED","message":"Wrong pairing secret")");
    const QList<QJsonObject> got = client.takeFrames();
    // The wrong secret of the address is the first of the three.
    QVERIFY2(got
                 == jsonList({ failed + "}", required + R"(,"requestId":"r1"})", required + "}",
                               required + "}", required + "}", failed + R"(,"requestId":"p1"})",
                               failed + "}" }),
             qPrintable(framesText(got)));
    QCOMPARE(client.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    // Clients that have not paired are not reported in the count.
    QVERIFY(counts.isEmpty());
    // The startjob frame was answered with an error and must also have had no effect.
    QCOMPARE(m_service->listStartedJobs().size(), 0);
    // Tried secrets must not be written to the log.
    QVERIFY(!log.contains(QStringLiteral("guess")));
}

void TestWebSocketServer::unpairedClientIsClosedAfterTimeout()
{
    WebSocketServer::Setup setup = baseSetup();
    setup.pairingTimeoutMs = 50;
    m_server = makeServer(setup);
    WsTestClient client;
    QVERIFY(client.open(m_port));
    auto pairedClient = paired(); // pairs in time, so stays
    QVERIFY(pairedClient);
    QVERIFY(client.waitForClosed());
    QCOMPARE(client.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    // Twice the pairing timeout, so a timer still running for the paired client would have closed
    // it before the sync().
    QTest::qWait(100);
    QVERIFY(pairedClient->sync());
}

// Sixteen connections may wait for the secret at once. Twenty are opened: four are refused,
// sixteen stay until the pairing timeout, and then their places can be taken again.
void TestWebSocketServer::unpairedConnectionsAreBounded()
{
    WebSocketServer::Setup setup = baseSetup();
    // Leaves time to open all twenty and question the sixteen before the first of them times out.
    setup.pairingTimeoutMs = 1500;
    // The test moves this clock by hand. It stands still while the four are refused, so their
    // refusals fall into one logging period and give one warning.
    qint64 steady = 0;
    setup.steadyMs = [&steady] { return steady; };
    m_server = makeServer(setup);
    testsupport::LogCollector log(QStringLiteral("websocket"));
    QSignalSpy counts(m_server.get(), &WebSocketServer::clientCountChanged);

    std::vector<std::unique_ptr<WsTestClient>> waiting;
    for (int i = 0; i < 20; ++i) {
        waiting.push_back(std::make_unique<WsTestClient>());
        // Those beyond the bound may be closed before the open has returned.
        const bool open = waiting.back()->open(m_port);
        // The first sixteen must open; a later one may already have been closed.
        QVERIFY(open || i >= 16);
    }
    const auto closed = [&] {
        return std::count_if(waiting.begin(), waiting.end(),
                             [](const auto& client) { return client->isClosed(); });
    };
    // The four beyond the bound go at once (their code, 1013, is checked with the node client:
    // Qt's own client reads it as a protocol error); the first sixteen still get answers.
    QTRY_COMPARE(closed(), qsizetype(4));
    for (int i = 0; i < 16; ++i) {
        QVERIFY(!waiting[i]->isClosed());
        waiting[i]->send(QStringLiteral(R"({"cmd":"ping"})"));
        QVERIFY(waiting[i]->waitForFrames(1));
        QCOMPARE(waiting[i]->takeFrames().first().value("code").toString(),
                 QStringLiteral("PAIRING_REQUIRED"));
    }
    QCOMPARE(log.count(QStringLiteral("connections already wait for the pairing secret"),
                       log4cplus::WARN_LOG_LEVEL),
             1);
    // A paired connection is not held back by the waiting ones.
    auto pairedClient = paired();
    QVERIFY(pairedClient);

    // A second later the next refusal is logged again, with the count since the last line.
    steady += 1000;
    WsTestClient late;
    QVERIFY(late.open(m_port));
    QVERIFY(late.waitForClosed());
    QVERIFY(log.contains(QStringLiteral("refused 1 connections"), log4cplus::WARN_LOG_LEVEL));

    // These never sent the secret, so the pairing timeout closes them with the policy code.
    for (int i = 0; i < 16; ++i) {
        QVERIFY(waiting[i]->waitForClosed());
        QCOMPARE(waiting[i]->closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    }
    // Their places are free again.
    WsTestClient next;
    QVERIFY(next.open(m_port));
    next.send(QStringLiteral(R"({"cmd":"pair","secret":"%1"})").arg(kSecret));
    // The acknowledgement and the greeting, which shows that the connection was let in.
    QVERIFY(next.waitForFrames(2));
    QVERIFY(pairedClient->sync());
    // One report for pairedClient and one for next; the refused and timed-out connections caused
    // none.
    QCOMPARE(counts.count(), 2);
}

// The origin decides before the secret does: the foreign page is turned away although it has the
// right one, while a page on localhost is let in, even from another port.
void TestWebSocketServer::foreignOriginNeverConnects()
{
    m_server = makeServer();
    WsTestClient evil(QStringLiteral("http://evil.example"));
    QVERIFY(!evil.open(m_port, kSecret, 2000));
    QVERIFY(evil.takeFrames().isEmpty());
    WsTestClient local(QStringLiteral("http://localhost:8080"));
    QVERIFY(local.open(m_port, kSecret));
    QVERIFY(local.waitForFrames(1));
}

void TestWebSocketServer::oversizedMessageClosesOnlyThatConnection()
{
    m_server = makeServer();
    auto big = paired();
    auto other = paired();
    QVERIFY(big && other);
    // 102400 bytes, which is over the limit; the ping below comes to 61482 bytes and is under it.
    big->send(QString(100 * 1024, QLatin1Char('x')));
    QVERIFY(big->waitForClosed());
    QCOMPARE(big->closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
    // The neighbour must still be answered after the other connection was closed for its size.
    QVERIFY(other->sync());
    // Just under the limit still goes through.
    other->send(QStringLiteral(R"({"cmd":"ping","requestId":"near","pad":"%1"})")
                    .arg(QString(60 * 1024, QLatin1Char('y'))));
    QVERIFY(other->waitForFrames(1));
    QCOMPARE(other->takeFrames(), jsonList({ R"({"pong":true,"requestId":"near"})" }));
}

void TestWebSocketServer::renewedSecretUnpairsEveryone()
{
    m_server = makeServer();
    auto client = paired();
    QVERIFY(client);
    // Replaces the stored secret and closes the clients that paired with the old one, so they have
    // to pair again.
    m_server->renewPairingSecret();
    QVERIFY(client->waitForClosed());
    QCOMPARE(client->closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);

    const QString renewed
        = m_store->read(QString::fromLatin1(PhoneLinkSettings::kPairingSecretName)).value;
    QCOMPARE(renewed.size(), 32);
    QVERIFY(renewed != kSecret);
    WsTestClient old;
    // A wrong secret in the address does not stop the connection from opening; the refusal comes
    // as its first frame.
    QVERIFY(old.open(m_port, kSecret) && old.waitForFrames(1));
    QCOMPARE(old.takeFrames().first().value("code").toString(), QStringLiteral("PAIRING_FAILED"));
    WsTestClient fresh;
    QVERIFY(fresh.open(m_port, renewed) && fresh.waitForFrames(1));
    QVERIFY(fresh.takeFrames().first().value("connected").toBool());
}

void TestWebSocketServer::firstStartMakesAndKeepsASecret()
{
    const QString name = QString::fromLatin1(PhoneLinkSettings::kPairingSecretName);
    // Takes away the secret init() stored, so the server finds none, as on a first start.
    QVERIFY(m_store->remove(name));
    testsupport::LogCollector log(QStringLiteral("websocket"));
    m_server = makeServer();
    const QString made = m_store->read(name).value;
    QCOMPARE(made.size(), 32);
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(made).hasMatch());
    // The collector was there before the server started, so a line that gave away the new secret
    // would be found.
    QVERIFY(!log.contains(made));
    // The second server shares nothing with the first but the store, so an unchanged secret shows
    // that it was read from there and not made again.
    m_server.reset();
    m_server = makeServer();
    QCOMPARE(m_store->read(name).value, made);
    WsTestClient client;
    QVERIFY(client.open(m_port, made) && client.waitForFrames(1));
}

void TestWebSocketServer::serverOnItsThreadEndsWithIt()
{
    // The pointer turns null when the server is deleted, which is how the test sees that it went
    // together with its thread.
    QPointer<WebSocketServer> server = new WebSocketServer(baseSetup());
    server->moveToWorkerThread();
    QPointer<QThread> thread = server->thread();
    // Also a condition for the call below: a blocking queued call to an object on the caller's own
    // thread would wait for itself for ever.
    QVERIFY(thread != QThread::currentThread());
    quint16 port = 0;
    // The server is started on its own thread, where its sockets must live. The call blocks until
    // that is done, so port is filled in before it is read.
    QMetaObject::invokeMethod(
        server,
        [s = server.data(), &port] {
            s->setBindAddress(QStringLiteral("127.0.0.1"));
            s->start(0);
            port = s->listeningPort();
        },
        Qt::BlockingQueuedConnection);
    QVERIFY(port != 0);
    WsTestClient client;
    QVERIFY(client.open(port, kSecret) && client.waitForFrames(1));

    // True means the thread ended within the 5000 ms; by then the server has been deleted and its
    // client disconnected.
    QVERIFY(server->stopAndEndThread(5000));
    QVERIFY(server.isNull());
    QVERIFY(client.waitForClosed());
}

void TestWebSocketServer::stuckServerThreadIsLeftToProcessExit()
{
    QPointer<WebSocketServer> server = new WebSocketServer(baseSetup());
    server->moveToWorkerThread();
    QPointer<QThread> thread = server->thread();
    QSemaphore entered;
    QSemaphore release;
    // Occupies the server's thread until release is given, so it cannot react to a request to end.
    // The call is queued, not blocking, so the test itself goes on.
    QMetaObject::invokeMethod(
        server,
        [&] {
            entered.release();
            release.acquire();
        },
        Qt::QueuedConnection);
    // Without this wait the stop request could reach the thread before the blocking call, and the
    // thread would end normally.
    QVERIFY(entered.tryAcquire(1, 5000));

    testsupport::LogCollector log(QStringLiteral("websocket"));
    // The thread used to be terminated here, which can leave a lock held by the dead thread.
    QVERIFY(!server->stopAndEndThread(100));
    QVERIFY(log.contains(
        QStringLiteral("WebSocketServer thread did not finish in 5s, leaving it to process exit"),
        log4cplus::WARN_LOG_LEVEL));
    // After the failed stop both server and thread must still exist, as the thread is still
    // running the server's code.
    QVERIFY(!server.isNull());
    QVERIFY(thread && thread->isRunning());

    // Lets the thread go on. It then carries out the end asked for earlier, and the test waits for
    // that because the blocked call uses semaphores that live in this function.
    release.release();
    QTRY_VERIFY(server.isNull());
    // The thread object may be deleted once it has finished, so a null pointer counts as ended
    // too.
    QTRY_VERIFY(thread.isNull() || thread->isFinished());
}

QTEST_MAIN(TestWebSocketServer)
#include "tst_websocketserver.moc"
