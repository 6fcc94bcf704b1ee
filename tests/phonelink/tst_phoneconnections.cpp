/*
 * Checks the life of a connection that the WebSocket server opens to a phone: connecting, waiting
 * for pairing, connected, and then its end with a reason. A test builds the rig with makeRig,
 * calls connectToPhone, and pairs by letting the fake phone send a hello with the shared secret;
 * connectAndPair bundles these steps where pairing is not the point. Results are read from spies
 * on the server's signals and from the frames the phone received. The server lives on the test
 * thread, so network events reach it only while a wait runs the event loop.
 */
#include "jobs/jobmetatypes.h"
#include "phonelink/websocketserver.h"
#include "support/fakephone.h"
#include "support/logcollector.h"
#include "support/wsserverrig.h"
#include "support/wstestclient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QUdpSocket>

#include <memory>

using testsupport::FakePhone;
using testsupport::WsServerRig;

namespace {

// The rig's server and the phones' hellos must use the same value, or pairing would not succeed.
const QString kSecret = QStringLiteral("00112233445566778899aabbccddeeff");
const QString kConnecting = QStringLiteral("connecting");
const QString kWaiting = QStringLiteral("connected, waiting for pairing");
const QString kConnected = QStringLiteral("connected");

// Builds the argument list that a spy records for phoneConnectionChanged, so that a whole emission
// can be compared at once. A bare quint16 would be promoted to an int inside the QVariant;
// fromValue keeps its type.
QVariantList change(const QString& ip, quint16 port, const QString& state)
{
    return { ip, QVariant::fromValue(port), state };
}

// Takes the third argument of each recorded emission, oldest first. Comparing the full list also
// catches a state that is reported twice or out of order.
QStringList statesOf(const QSignalSpy& spy)
{
    QStringList states;
    for (const QVariantList& args : spy)
        states << args.at(2).toString();
    return states;
}

QStringList linesOf(const QSignalSpy& spy)
{
    QStringList lines;
    for (const QVariantList& args : spy)
        lines << args.first().toString();
    return lines;
}

} // namespace

// Outgoing connections from the server on the test thread to fake phones on loopback.
class TestPhoneConnections : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this once, before the first init(), so the registration holds for the whole
    // run.
    void initTestCase() { registerJobMetaTypes(); }
    void init();
    void cleanup();

    void connectionIsServedOnlyOncePaired();
    void phoneThatNeverPairsIsDropped();
    void handshakeThatNeverCompletesTimesOut();
    void firstOfErrorAndDisconnectWins();
    void phoneClosingGivesItsReason();
    void testsGoToPairedPhonesEachWithItsSequence();
    void disconnectAbortsWhileOpening();
    void ipv6PhoneIsReached();
    void reportCoversEveryConnectionAndKnownPhone();
    void connectToAllSkipsConnectedPhones();

private:
    // The defaults of 60 s lie far beyond the 5 s waits used here, so neither limit ends a
    // connection by accident. A test about a limit passes a small value for that one only.
    void makeRig(int connectTimeoutMs = 60000, int pairingTimeoutMs = 60000);
    WebSocketServer& server() { return m_rig->server(); }
    // Connects to the phone and pairs; its frames up to the job list are taken.
    bool connectAndPair(FakePhone& phone, int index);

    // Declared before the rig, so that the rig is also destroyed first when the members go in
    // reverse order.
    std::unique_ptr<testsupport::LogCollector> m_log;
    std::unique_ptr<WsServerRig> m_rig;
};

void TestPhoneConnections::init()
{
    m_log = std::make_unique<testsupport::LogCollector>(QStringLiteral("websocket"));
}

void TestPhoneConnections::cleanup()
{
    // The server goes first, while the collector is still there to take what it logs on its way
    // down.
    m_rig.reset();
    m_log.reset();
}

void TestPhoneConnections::makeRig(int connectTimeoutMs, int pairingTimeoutMs)
{
    // The limits are copied into the lambda, which changes the rig's setup before the server is
    // used.
    m_rig = std::make_unique<WsServerRig>(kSecret, nullptr, [=](auto& setup) {
        setup.phoneConnectTimeoutMs = connectTimeoutMs;
        setup.pairingTimeoutMs = pairingTimeoutMs;
    });
    QVERIFY(m_rig->port() != 0);
}

// Opens one connection and takes it to the paired state. The index is the zero-based place among
// this phone's connections, so index 1 waits for two connections and needs the first to have been
// made already. It returns a bool because a QVERIFY in here would leave only this helper; the
// caller's QVERIFY ends the test itself.
bool TestPhoneConnections::connectAndPair(FakePhone& phone, int index)
{
    // A new spy for each call: the waiting state of an earlier connection must not satisfy the
    // wait below.
    QSignalSpy states(&server(), &WebSocketServer::phoneConnectionChanged);
    server().connectToPhone(QStringLiteral("127.0.0.1"), phone.port());
    if (!phone.waitForConnections(index + 1)
        || !QTest::qWaitFor([&] { return statesOf(states).contains(kWaiting); }, 5000))
        return false;
    phone.sendHello(index, kSecret);
    // The two frames are the socket id and the job list, which the server sends once the hello is
    // accepted.
    return phone.waitForFrames(index, 2);
}

// Follows one connection from the first call to normal service. Frames arrive in order, so the
// position of a frame also shows what was not sent before it.
void TestPhoneConnections::connectionIsServedOnlyOncePaired()
{
    makeRig();
    // This job runs before there is a phone; it should turn up later in the job list.
    QVERIFY(
        m_rig->service().startJob(JobStartParams{ "D_MOTOR", "STATUS", {}, {}, "A", {} }, nullptr));
    FakePhone phone;
    QVERIFY(phone.listen());
    const quint16 port = phone.port();
    QSignalSpy states(&server(), &WebSocketServer::phoneConnectionChanged);
    QSignalSpy lines(&server(), &WebSocketServer::phoneLog);
    QSignalSpy counts(&server(), &WebSocketServer::clientCountChanged);

    server().connectToPhone(QStringLiteral("127.0.0.1"), port);
    // The first attempt is still opening here, and that already counts as connected: the repeat
    // leaves only a log message, so there is still one phoneLog line.
    server().connectToPhone(QStringLiteral("127.0.0.1"), port);
    QVERIFY(m_log->hasMessage(QStringLiteral("Already connected to phone 127.0.0.1:%1").arg(port)));
    QCOMPARE(lines.count(), 1);
    QCOMPARE(lines.first().first().toString(),
             QStringLiteral("Connecting to ws://127.0.0.1:%1/ws ...").arg(port));
    QVERIFY(phone.waitForConnections(1));
    QCOMPARE(phone.requestPath(0), QStringLiteral("/ws"));
    QTRY_COMPARE(statesOf(states), QStringList({ kConnecting, kWaiting }));
    QCOMPARE(states.first(), change(QStringLiteral("127.0.0.1"), port, kConnecting));

    // Unpaired: no socket id, no job list, no push, no queue events; a command is refused.
    server().onJobFinished(QSharedPointer<CJob>::create(), 0);
    // A second job begins while the phone is unpaired. Nothing is pushed for it, but the list sent
    // after pairing holds both jobs.
    QVERIFY(
        m_rig->service().startJob(JobStartParams{ "D_MOTOR", "IDENT", {}, {}, "A", {} }, nullptr));
    phone.send(0, QStringLiteral(R"({"cmd":"ping","requestId":"early"})"));
    QVERIFY(phone.waitForFrames(0, 1));
    // The refusal is frame 0. Had the finished job or the new one been pushed to the phone, that
    // frame would stand here instead.
    QCOMPARE(phone.frames(0).first().value("code").toString(), QStringLiteral("PAIRING_REQUIRED"));
    server().sendPhoneTest();
    QCOMPARE(lines.last().first().toString(), QStringLiteral("Test not sent: no connected phone"));

    phone.sendHello(0, kSecret);
    // Frame 0 is the earlier refusal, frame 1 the socket id and frame 2 the job list.
    QVERIFY(phone.waitForFrames(0, 3));
    QCOMPARE(phone.frames(0).at(1), QJsonObject({ { "connected", true }, { "socketId", 1 } }));
    QCOMPARE(phone.frames(0).at(2).value("event").toString(), QStringLiteral("jobList"));
    QCOMPARE(phone.frames(0).at(2).value("jobs").toArray().size(), 2);
    // The complete history: the refused repeat and the refused command added no state of their
    // own.
    QCOMPARE(statesOf(states), QStringList({ kConnecting, kWaiting, kConnected }));
    QCOMPARE(lines.last().first().toString(),
             QStringLiteral("127.0.0.1:%1 connected, socketId=1").arg(port));
    QCOMPARE(counts.last().first().toInt(), 1);
    QCOMPARE(server().clientCount(), 1);

    // Now a client like any other.
    phone.send(0, QStringLiteral(R"({"cmd":"ping","requestId":"late"})"));
    QVERIFY(phone.waitForFrames(0, 4));
    QCOMPARE(phone.frames(0).at(3), QJsonObject({ { "pong", true }, { "requestId", "late" } }));
}

void TestPhoneConnections::phoneThatNeverPairsIsDropped()
{
    // Only the pairing limit is short. The connect limit stays at 60 s, so the error below can
    // come from pairing alone.
    makeRig(60000, 50);
    FakePhone phone;
    QVERIFY(phone.listen());
    QSignalSpy states(&server(), &WebSocketServer::phoneConnectionChanged);
    QSignalSpy lines(&server(), &WebSocketServer::phoneLog);
    server().connectToPhone(QStringLiteral("127.0.0.1"), phone.port());
    QVERIFY(phone.waitForConnections(1));
    QTRY_COMPARE(statesOf(states), QStringList({ kConnecting, kWaiting, "error" }));
    QCOMPARE(lines.last().first().toString(),
             QStringLiteral("127.0.0.1:%1 error (pairing time-out)").arg(phone.port()));
    QVERIFY(phone.waitForClosed(0));
    // The phone is dropped without having been sent a frame, not even a refusal.
    QVERIFY(phone.frames(0).isEmpty());
    QCOMPARE(server().clientCount(), 0);
}

void TestPhoneConnections::handshakeThatNeverCompletesTimesOut()
{
    // Here the connect limit is the short one, since the connection never gets as far as pairing.
    makeRig(50);
    QTcpServer silent; // accepts the TCP connection, never answers the handshake
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    QSignalSpy states(&server(), &WebSocketServer::phoneConnectionChanged);
    QSignalSpy lines(&server(), &WebSocketServer::phoneLog);
    server().connectToPhone(QStringLiteral("127.0.0.1"), silent.serverPort());
    QTRY_COMPARE(statesOf(states), QStringList({ kConnecting, "error" }));
    // The 5 s belongs to the expected wording; the limit in this rig is 50 ms.
    QCOMPARE(lines.last().first().toString(),
             QStringLiteral("127.0.0.1:%1 error (connect timeout 5 s)").arg(silent.serverPort()));

    // Forgotten: the next try opens a fresh connection.
    server().connectToPhone(QStringLiteral("127.0.0.1"), silent.serverPort());
    // A second pair of states shows that the failed attempt left no entry behind, which would have
    // refused the call as already connected.
    QTRY_COMPARE(statesOf(states), QStringList({ kConnecting, "error", kConnecting, "error" }));
}

// A refused connection can raise both an error and a disconnect on its socket. The server must
// report the outcome once, by whichever comes first.
void TestPhoneConnections::firstOfErrorAndDisconnectWins()
{
    makeRig();
    quint16 closedPort = 0;
    {
        // The system picks a free port, and the probe closes at the end of the block. Nothing
        // listens there any more, so a connection to it is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    QSignalSpy states(&server(), &WebSocketServer::phoneConnectionChanged);
    QSignalSpy lines(&server(), &WebSocketServer::phoneLog);
    server().connectToPhone(QStringLiteral("127.0.0.1"), closedPort);
    QTRY_COMPARE(statesOf(states), QStringList({ kConnecting, "error" }));
    // A second refused connection: by its error, whatever the first still had to say has come.
    FakePhone later;
    QVERIFY(later.listen());
    // Waiting for this phone to pair runs the event loop, which would deliver a late disconnect of
    // the first socket. It would then show up as an extra state in the list below.
    QVERIFY(connectAndPair(later, 0));
    QCOMPARE(statesOf(states),
             QStringList({ kConnecting, "error", kConnecting, kWaiting, kConnected }));
    const QString prefix = QStringLiteral("127.0.0.1:%1 ").arg(closedPort);
    int dropLines = 0;
    for (const QString& line : linesOf(lines))
        dropLines += line.startsWith(prefix) ? 1 : 0;
    QCOMPARE(dropLines, 1);
}

void TestPhoneConnections::phoneClosingGivesItsReason()
{
    makeRig();
    FakePhone phone;
    QVERIFY(phone.listen());
    QVERIFY(connectAndPair(phone, 0));
    // These spies start after pairing, so the list below begins with the close.
    QSignalSpy states(&server(), &WebSocketServer::phoneConnectionChanged);
    QSignalSpy lines(&server(), &WebSocketServer::phoneLog);
    QSignalSpy counts(&server(), &WebSocketServer::clientCountChanged);
    // The reason given in the phone's close frame should appear in brackets in the server's log
    // line.
    phone.connection(0).close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("app paused"));
    QTRY_COMPARE(statesOf(states), QStringList({ "disconnected" }));
    QCOMPARE(lines.last().first().toString(),
             QStringLiteral("127.0.0.1:%1 disconnected (app paused)").arg(phone.port()));
    QCOMPARE(counts.last().first().toInt(), 0);

    // Closing our side: a close frame, not an abort.
    QVERIFY(connectAndPair(phone, 1));
    server().disconnectPhone(QStringLiteral("127.0.0.1"), phone.port());
    QVERIFY(phone.waitForClosed(1));
    QCOMPARE(phone.connection(1).closeCode(), QWebSocketProtocol::CloseCodeNormal);
    QCOMPARE(phone.connection(1).closeReason(), QStringLiteral("closed by Kovra"));
    // Only the last state is compared, since the spy has also recorded the second connection being
    // opened and paired.
    QTRY_COMPARE(statesOf(states).last(), QStringLiteral("disconnected"));

    // An address without a connection gives a log line and nothing else.
    server().disconnectPhone(QStringLiteral("10.9.9.9"), 5);
    QCOMPARE(lines.last().first().toString(), QStringLiteral("10.9.9.9:5 not connected"));
}

void TestPhoneConnections::testsGoToPairedPhonesEachWithItsSequence()
{
    makeRig();
    QSignalSpy lines(&server(), &WebSocketServer::phoneLog);
    // No phone is paired yet. The call must not use up a sequence number, which the list of 1, 2,
    // 3 proves further down.
    server().sendPhoneTest();
    QCOMPARE(lines.last().first().toString(), QStringLiteral("Test not sent: no connected phone"));

    std::vector<std::unique_ptr<FakePhone>> phones;
    for (int i = 0; i < 3; ++i) {
        // Each phone listens on its own port, so the three have different keys although they share
        // 127.0.0.1.
        phones.push_back(std::make_unique<FakePhone>());
        QVERIFY(phones.back()->listen());
        QVERIFY(connectAndPair(*phones.back(), 0));
    }
    server().sendPhoneTest();
    QList<int> seqs;
    for (const auto& phone : phones) {
        // Third frame of each phone: socket id, job list, then the test.
        QVERIFY(phone->waitForFrames(0, 3));
        const QJsonObject test = phone->frames(0).last();
        QCOMPARE(test.value("type").toString(), QStringLiteral("kovra-test"));
        QVERIFY(test.value("t").toDouble() > 0);
        seqs << test.value("seq").toInt();
    }
    // The order in which the phones are served is not part of the check, so the numbers are sorted
    // first.
    std::sort(seqs.begin(), seqs.end());
    QCOMPARE(seqs, QList<int>({ 1, 2, 3 })); // the empty call took none

    // One phone by its key, and its reply timed.
    const QString key = QStringLiteral("127.0.0.1:%1").arg(phones[1]->port());
    // With an address the test goes to that phone alone, and the numbering carries on: 1 to 3 are
    // used, so this is 4.
    server().sendPhoneTest(QStringLiteral("127.0.0.1"), phones[1]->port());
    QCOMPARE(lines.last().first().toString(), key + QStringLiteral(": test sent seq=4"));
    QVERIFY(phones[1]->waitForFrames(0, 4));
    const QJsonObject test = phones[1]->frames(0).last();
    // The phone sends back the t it was given. The cast to qint64 matters: arg() on a double
    // writes six digits, so a large t such as 1700000000123 would go out as 1.7e+12.
    phones[1]->send(0,
                    QStringLiteral(R"({"type":"kovra-test-reply","seq":4,"t":%1})")
                        .arg(qint64(test.value("t").toDouble())));
    QTRY_VERIFY(lines.last().first().toString().startsWith(
        key + QStringLiteral(": test reply seq=4 RTT=")));
    // The first phone still has its three frames, so the addressed test did not reach it.
    QCOMPARE(phones[0]->frames(0).size(), 3);
}

void TestPhoneConnections::disconnectAbortsWhileOpening()
{
    makeRig();
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    QSignalSpy states(&server(), &WebSocketServer::phoneConnectionChanged);
    server().connectToPhone(QStringLiteral("127.0.0.1"), silent.serverPort());
    // TCP is accepted but the handshake stays unanswered, which holds the connection in its
    // opening state.
    QVERIFY(silent.waitForNewConnection(5000));
    server().disconnectPhone(QStringLiteral("127.0.0.1"), silent.serverPort());
    // Compared without waiting: the disconnected state must be reported inside the call itself.
    QCOMPARE(statesOf(states), QStringList({ kConnecting, "disconnected" }));
    server().sendPhoneTest(QStringLiteral("127.0.0.1"), silent.serverPort());
    server().connectToPhone(QStringLiteral("127.0.0.1"), silent.serverPort());
    // Connecting at once shows that the aborted attempt no longer occupies this address and port.
    QCOMPARE(statesOf(states).last(), kConnecting);
}

void TestPhoneConnections::ipv6PhoneIsReached()
{
    makeRig();
    FakePhone phone;
    // Hosts without ::1 cannot run this test, so it is skipped there and not failed.
    if (!phone.listen(QHostAddress::LocalHostIPv6))
        QSKIP("no IPv6 loopback here");
    QSignalSpy states(&server(), &WebSocketServer::phoneConnectionChanged);
    QSignalSpy lines(&server(), &WebSocketServer::phoneLog);
    server().connectToPhone(QStringLiteral("::1"), phone.port());
    // The URL needs brackets around an IPv6 address, while the state signal below carries it bare.
    QCOMPARE(lines.first().first().toString(),
             QStringLiteral("Connecting to ws://[::1]:%1/ws ...").arg(phone.port()));
    QVERIFY(phone.waitForConnections(1));
    QTRY_COMPARE(statesOf(states).last(), kWaiting);
    phone.sendHello(0, kSecret);
    QTRY_COMPARE(statesOf(states).last(), kConnected);
    QCOMPARE(states.last(), change(QStringLiteral("::1"), phone.port(), kConnected));
}

void TestPhoneConnections::reportCoversEveryConnectionAndKnownPhone()
{
    makeRig();
    // A phone that connected in by itself, and one the server opened that has not paired.
    testsupport::WsTestClient inbound;
    // This phone connects to the server, so its entry is expected under the port of its own end of
    // the socket.
    QVERIFY(inbound.open(m_rig->port(), kSecret));
    inbound.send(QStringLiteral(R"({"type":"kovra-hello","name":"Pixel"})"));
    QVERIFY(inbound.waitForFrames(2));
    FakePhone outgoing;
    QVERIFY(outgoing.listen());
    QSignalSpy states(&server(), &WebSocketServer::phoneConnectionChanged);
    server().connectToPhone(QStringLiteral("127.0.0.1"), outgoing.port());
    QTRY_COMPARE(statesOf(states).last(), kWaiting);
    // A known phone, by a beacon.
    QUdpSocket beaconer;
    QVERIFY(beaconer.bind(QHostAddress::LocalHost, 0));
    // Port 0 lets the system choose; the beacon below asks discoveryPort() for the result.
    server().startDiscoveryListener(0);
    QSignalSpy discovered(&server(), &WebSocketServer::phoneDiscovered);
    beaconer.writeDatagram(R"({"type":"kovra-beacon","ip":"10.0.0.5","port":18080})",
                           QHostAddress::LocalHost, server().discoveryPort());
    QVERIFY(discovered.wait(5000));

    // Both spies are emptied so that the counts below cover the report alone.
    states.clear();
    discovered.clear();
    server().reportPhoneConnections();
    // One state for each connection, incoming or outgoing. The order is left open, hence the
    // contains() checks.
    QCOMPARE(states.count(), 2);
    QVERIFY(states.contains(
        change(QStringLiteral("127.0.0.1"), inbound.socket().localPort(), kConnected)));
    QVERIFY(states.contains(change(QStringLiteral("127.0.0.1"), outgoing.port(), kWaiting)));
    QCOMPARE(discovered.count(), 1);
    QCOMPARE(discovered.first(),
             QVariantList({ QStringLiteral("127.0.0.1"), QVariant::fromValue(quint16(18080)) }));
}

void TestPhoneConnections::connectToAllSkipsConnectedPhones()
{
    makeRig();
    FakePhone phone;
    QVERIFY(phone.listen());
    QUdpSocket beaconer;
    QVERIFY(beaconer.bind(QHostAddress::LocalHost, 0));
    server().startDiscoveryListener(0);
    QSignalSpy discovered(&server(), &WebSocketServer::phoneDiscovered);
    // The claimed ip is elsewhere; the connection goes to the sender.
    beaconer.writeDatagram(QStringLiteral(R"({"type":"kovra-beacon","ip":"203.0.113.9","port":%1})")
                               .arg(phone.port())
                               .toUtf8(),
                           QHostAddress::LocalHost, server().discoveryPort());
    QVERIFY(discovered.wait(5000));
    server().connectToAllDiscoveredPhones();
    // The second call comes while the first connection is still opening and must not open another
    // one.
    server().connectToAllDiscoveredPhones();
    QVERIFY(phone.waitForConnections(1));
    phone.sendHello(0, kSecret);
    QVERIFY(phone.waitForFrames(0, 2));
    // Counted only after pairing, so that a second connection would have had time to arrive.
    QCOMPARE(phone.connectionCount(), 1);
}

// Runs with a QCoreApplication, which supplies the event loop without needing a display. The moc
// file has to be included after the class because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestPhoneConnections)
#include "tst_phoneconnections.moc"
