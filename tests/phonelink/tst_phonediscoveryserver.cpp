/*
 * Drives the server's phone discovery with real UDP datagrams on loopback: beacons that make a
 * phone known, scans that the server answers, and queries it sends out along with their replies.
 * makeRig gives the server a clock that the test moves by hand and a listener port chosen
 * beforehand. A test then sends from a UdpPhone, waits until the server has logged the datagram,
 * and checks signals, log lines and the list of known phones. Server and phone share the test
 * thread, so the waits must keep the event loop running.
 */
#include "phonelink/websocketserver.h"
#include "support/logcollector.h"
#include "support/wsserverrig.h"

#include <QHostInfo>
#include <QJsonDocument>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <memory>

using testsupport::WsServerRig;

namespace {

const QString kSecret = QStringLiteral("00112233445566778899aabbccddeeff");

QJsonObject json(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).object();
}

// A phone's UDP socket on 127.0.0.1.
struct UdpPhone
{
    QUdpSocket socket;

    // Port 0 lets the system choose; port() reads the choice back, and the expected log lines need
    // it.
    UdpPhone() { socket.bind(QHostAddress::LocalHost, 0); }
    quint16 port() const { return socket.localPort(); }
    void send(const QByteArray& data, quint16 to)
    {
        socket.writeDatagram(data, QHostAddress::LocalHost, to);
    }
    // The next datagram, or a null one after the wait. Runs the test thread's events, so that
    // a server on it reads its own datagrams meanwhile.
    QNetworkDatagram receive()
    {
        if (!QTest::qWaitFor([this] { return socket.hasPendingDatagrams(); }, 5000))
            return {};
        return socket.receiveDatagram();
    }
};

// Asks the system for an unused port. The probe closes on return, which frees the port for the
// listener.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

} // namespace

// The server's discovery over real loopback UDP, the server on the test thread with a stand-in
// clock and LAN.
class TestPhoneDiscoveryServer : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void beacons_data();
    void beacons();
    void phonesAreRefreshedAndForgottenAfterAMinute();
    void knownPhonesAreBounded();
    void scanIsAnsweredOnlyWhileListening();
    void queriesAndReplies();
    void emptyTargetGoesToEveryBroadcastAndTheGroup();
    void listenerStartsOnceAndFollowsTheWish();

private:
    // Without the listener for tests that only send queries or that start the listener themselves
    // at a chosen moment.
    void makeRig(bool withListener = true);
    // Waits until the listener has read count datagrams in all.
    bool waitForDatagrams(int count);

    std::unique_ptr<testsupport::LogCollector> m_log;
    std::unique_ptr<WsServerRig> m_rig;
    // The current time in milliseconds, shared with the server's clock. A test writes through the
    // pointer, and the server sees the new time at its next reading.
    std::shared_ptr<qint64> m_nowMs;
    quint16 m_listenerPort = 0;
};

void TestPhoneDiscoveryServer::init()
{
    m_log = std::make_unique<testsupport::LogCollector>(QStringLiteral("websocket"));
    // Each test starts from the same fixed instant, whatever the last one did to the clock.
    m_nowMs = std::make_shared<qint64>(1'700'000'000'000);
}

void TestPhoneDiscoveryServer::cleanup()
{
    // The rig is torn down before the collector, so that the server's last messages still have
    // somewhere to go.
    m_rig.reset();
    m_log.reset();
}

void TestPhoneDiscoveryServer::makeRig(bool withListener)
{
    m_listenerPort = freeUdpPort();
    // Local copies, because naming the members in the lambda would capture this. The copied
    // pointer also keeps the time alive for as long as the clock exists.
    const auto now = m_nowMs;
    const quint16 listenerPort = m_listenerPort;
    m_rig = std::make_unique<WsServerRig>(kSecret, nullptr, [now, listenerPort](auto& setup) {
        setup.clock = [now] { return QDateTime::fromMSecsSinceEpoch(*now); };
        setup.discoveryPort = listenerPort;
    });
    QVERIFY(m_rig->port() != 0);
    if (withListener) {
        m_rig->server().startDiscoveryListener(m_listenerPort);
        // Confirms that the listener really got the port, since the tests send to m_listenerPort
        // without asking again.
        QCOMPARE(m_rig->server().discoveryPort(), m_listenerPort);
    }
}

// Counts log lines, because a refused datagram raises no signal to wait for. The count runs from
// the start of the test, so a second datagram is awaited with 2. The server works on this thread,
// so its handling can be checked straight after the wait.
bool TestPhoneDiscoveryServer::waitForDatagrams(int count)
{
    return QTest::qWaitFor(
        [&] { return m_log->count(QStringLiteral("Discovery datagram from ")) >= count; }, 5000);
}

void TestPhoneDiscoveryServer::beacons_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<int>("port"); // 0: refused
    QTest::addColumn<QString>("debugLine");
    const QString refused = QStringLiteral("Discovery: empty ip or port");
    QTest::newRow("usable") << QByteArray(R"({"type":"kovra-beacon","ip":"10.0.0.5","port":18080})")
                            << 18080 << QString();
    // 70000 is accepted as 4464, its low 16 bits, while 65536 further down leaves 0 and is
    // refused.
    QTest::newRow("70000") << QByteArray(R"({"type":"kovra-beacon","ip":"10.0.0.5","port":70000})")
                           << 4464 << QString();
    QTest::newRow("port 0") << QByteArray(R"({"type":"kovra-beacon","ip":"10.0.0.5","port":0})")
                            << 0 << refused;
    QTest::newRow("no port") << QByteArray(R"({"type":"kovra-beacon","ip":"10.0.0.5"})") << 0
                             << refused;
    QTest::newRow("65536") << QByteArray(R"({"type":"kovra-beacon","ip":"10.0.0.5","port":65536})")
                           << 0 << refused;
    QTest::newRow("1e30") << QByteArray(R"({"type":"kovra-beacon","ip":"10.0.0.5","port":1e30})")
                          << 0 << refused;
    QTest::newRow("no ip") << QByteArray(R"({"type":"kovra-beacon","port":18080})") << 0 << refused;
    QTest::newRow("not JSON") << QByteArray("kovra-beacon") << 0
                              << QStringLiteral("Discovery: invalid JSON");
    // Address and port would be usable here, so the type alone causes the refusal.
    QTest::newRow("wrong type") << QByteArray(R"({"type":"kovra-hello","ip":"1.2.3.4","port":1})")
                                << 0 << QStringLiteral("Discovery: wrong type='kovra-hello'");
}

void TestPhoneDiscoveryServer::beacons()
{
    QFETCH(QByteArray, datagram);
    QFETCH(int, port);
    QFETCH(QString, debugLine);
    makeRig();
    QSignalSpy discovered(&m_rig->server(), &WebSocketServer::phoneDiscovered);
    QSignalSpy lines(&m_rig->server(), &WebSocketServer::phoneLog);
    UdpPhone phone;
    phone.send(datagram, m_listenerPort);
    // The wait has to come first: without it, a signal count of 0 could just mean that the
    // datagram had not been read yet.
    QVERIFY(waitForDatagrams(1));

    if (port == 0) {
        // On failure the collected messages are printed, which shows the reason the server gave
        // instead.
        QVERIFY2(m_log->hasMessage(debugLine), qPrintable(m_log->messages().join('\n')));
        QCOMPARE(discovered.count(), 0);
        QVERIFY(lines.isEmpty());
        QVERIFY(m_rig->server().knownPhoneList().isEmpty());
        return;
    }
    // Kept under the sender: the claimed address is only shown.
    QCOMPARE(lines.count(), 1);
    QCOMPARE(lines.first().first().toString(),
             QStringLiteral("Beacon from 127.0.0.1: ip=10.0.0.5 port=%1").arg(port));
    QCOMPARE(discovered.count(), 1);
    QCOMPARE(discovered.first(),
             QVariantList({ QStringLiteral("127.0.0.1"), QVariant::fromValue(quint16(port)) }));
    QVERIFY(m_log->hasMessage(
        QStringLiteral("New phone discovered: 127.0.0.1:%1 (total=1)").arg(port)));
    QCOMPARE(m_rig->server().knownPhoneList().size(), 1);
    // The time of the sighting comes from the test's clock and not from the system's.
    QCOMPARE(m_rig->server().knownPhoneList().first().lastSeenMs, *m_nowMs);
}

void TestPhoneDiscoveryServer::phonesAreRefreshedAndForgottenAfterAMinute()
{
    makeRig();
    QSignalSpy discovered(&m_rig->server(), &WebSocketServer::phoneDiscovered);
    UdpPhone phone;
    // Only the port varies. All beacons come from the same socket, so a new port is what makes a
    // new phone.
    const auto beacon = [&](int port) {
        phone.send(QStringLiteral(R"({"type":"kovra-beacon","ip":"10.0.0.5","port":%1})")
                       .arg(port)
                       .toUtf8(),
                   m_listenerPort);
    };
    const qint64 start = *m_nowMs;
    beacon(18080);
    QVERIFY(waitForDatagrams(1));
    *m_nowMs = start + 1;
    beacon(18080);
    QVERIFY(waitForDatagrams(2));
    // The same sender and port again: only the time of the sighting changes, and no second signal
    // is sent.
    QCOMPARE(discovered.count(), 1); // refreshed only
    beacon(18081);
    QVERIFY(waitForDatagrams(3));
    QCOMPARE(discovered.count(), 2);
    // A reference to the server's own list, read after the third datagram has been handled.
    const QList<KnownPhone>& known = m_rig->server().knownPhoneList();
    QCOMPARE(known.size(), 2);
    // The second beacon moved this from start to start + 1; the ageing steps below count from
    // there.
    QCOMPARE(known.at(0).lastSeenMs, start + 1);
    QCOMPARE(known.at(1).port, quint16(18081));

    // Ageing runs at the end of a batch, whatever the batch held.
    *m_nowMs = start + 1 + 60000;
    // Junk adds no phone but still sets off the ageing. Both phones were last seen at start + 1,
    // so they are now exactly 60000 ms old.
    phone.send("junk", m_listenerPort);
    QVERIFY(waitForDatagrams(4));
    QCOMPARE(m_rig->server().knownPhoneList().size(), 2); // exactly a minute old: kept
    *m_nowMs += 1;
    phone.send("junk", m_listenerPort);
    // At 60001 ms both are past the limit and go together.
    QVERIFY(waitForDatagrams(5));
    QVERIFY(m_rig->server().knownPhoneList().isEmpty());
}

void TestPhoneDiscoveryServer::knownPhonesAreBounded()
{
    makeRig();
    UdpPhone phone;
    // Two more than the list may hold, so exactly two have to be pushed out.
    const int sent = PhoneDiscovery::kMaxKnownPhones + 2;
    for (int i = 0; i < sent; ++i) {
        *m_nowMs += 1;
        phone.send(
            QStringLiteral(R"({"type":"kovra-beacon","ip":"x","port":%1})").arg(20000 + i).toUtf8(),
            m_listenerPort);
        // Each beacon is handled before the clock moves on, so every phone gets its own time and
        // it is clear which are the oldest.
        QVERIFY(waitForDatagrams(i + 1));
    }
    const QList<KnownPhone>& known = m_rig->server().knownPhoneList();
    // Ports 20000 and 20001 were seen first and are gone, so the list starts at 20002 and ends
    // with the last one sent.
    QCOMPARE(known.size(), PhoneDiscovery::kMaxKnownPhones);
    // The two seen first went.
    QCOMPARE(known.first().port, quint16(20002));
    QCOMPARE(known.last().port, quint16(20000 + sent - 1));
}

void TestPhoneDiscoveryServer::scanIsAnsweredOnlyWhileListening()
{
    makeRig(false);
    WebSocketServer& server = m_rig->server();
    QSignalSpy lines(&server, &WebSocketServer::phoneLog);
    UdpPhone phone;

    // The WebSocket server is down while the UDP listener runs. A scan is then read and logged but
    // gets no answer, as there is no port to offer.
    server.stop();
    server.startDiscoveryListener(m_listenerPort);
    phone.send(R"({"type":"kovra-find","queryId":7})", m_listenerPort);
    QVERIFY(waitForDatagrams(1));
    QCOMPARE(lines.last().first().toString(),
             QStringLiteral("Phone scan from 127.0.0.1:%1 ignored: WebSocket server not listening")
                 .arg(phone.port()));
    QVERIFY(!phone.socket.hasPendingDatagrams());
    // Stopped here so that start() begins without a listener, and the call after it opens a new
    // one on the known port.
    server.stopDiscoveryListener();

    server.start(0);
    // Starting with 0 picks a new port, so it is read back for the expected answers.
    const quint16 wsPort = server.listeningPort();
    QVERIFY(wsPort != 0);
    server.startDiscoveryListener(m_listenerPort);
    const QString host = QHostInfo::localHostName();
    // The id is a string this time and a number above; it has to come back in the same form.
    phone.send(R"({"type":"kovra-find","queryId":"scan-7"})", m_listenerPort);
    const QNetworkDatagram answer = phone.receive();
    // The answer leaves from the listener's own port, the one the phone wrote to.
    QCOMPARE(answer.senderPort(), int(m_listenerPort));
    QCOMPARE(json(answer.data()),
             QJsonObject({ { "type", "kovra-here" },
                           { "queryId", "scan-7" },
                           { "ip", "127.0.0.1" },
                           { "port", wsPort },
                           { "name", host } }));
    // The log line may appear after the phone already has the answer, hence the retrying compare.
    QTRY_COMPARE(lines.last().first().toString(),
                 QStringLiteral("Phone scan from 127.0.0.1:%1 -> answered (ws port %2)")
                     .arg(phone.port())
                     .arg(wsPort));

    phone.send(R"({"type":"kovra-find"})", m_listenerPort);
    // A scan without an id is answered too, and the answer then has no queryId key.
    QCOMPARE(json(phone.receive().data()),
             QJsonObject({ { "type", "kovra-here" },
                           { "ip", "127.0.0.1" },
                           { "port", wsPort },
                           { "name", host } }));
}

// Sends three queries, of which the second has a bad target, and then plays the phone's part to
// the third.
void TestPhoneDiscoveryServer::queriesAndReplies()
{
    makeRig(false);
    WebSocketServer& server = m_rig->server();
    QSignalSpy lines(&server, &WebSocketServer::phoneLog);
    QSignalSpy replied(&server, &WebSocketServer::phoneReplied);
    UdpPhone phone;

    server.queryPhones(QStringLiteral("127.0.0.1"), phone.port());
    const QNetworkDatagram query = phone.receive();
    // The rig's server is listening, so the query tells the phone its port and name.
    QCOMPARE(json(query.data()),
             QJsonObject({ { "type", "kovra-query" },
                           { "queryId", 1 },
                           { "wsPort", m_rig->port() },
                           { "name", QHostInfo::localHostName() } }));
    QCOMPARE(lines.last().first().toString(),
             QStringLiteral("Query #1 -> 127.0.0.1:%1 sent").arg(phone.port()));

    // Logged as given, and it still uses up its id.
    server.queryPhones(QStringLiteral(" not-ip"), phone.port());
    QCOMPARE(lines.last().first().toString(),
             QStringLiteral("Query: invalid target address ' not-ip'"));
    server.stop(); // drops the query socket; the next query makes a new one
    server.queryPhones(QStringLiteral("127.0.0.1"), phone.port());
    const QNetworkDatagram third = phone.receive();
    // Id 3 follows the failed attempt. The server is stopped, so wsPort and name are missing.
    QCOMPARE(json(third.data()), QJsonObject({ { "type", "kovra-query" }, { "queryId", 3 } }));
    // Three calls, two datagrams: the invalid target never reached the sending step.
    QCOMPARE(m_rig->sentDatagrams().size(), 2);

    // Replies must go to the socket that sent the query. It is a new one since stop(), so its port
    // is taken from the third query and not the first.
    const quint16 queryPort = quint16(third.senderPort());
    phone.send(R"({"type":"kovra-reply","queryId":3,"ip":"10.1.1.1","port":18080,"name":"Pixel"})",
               queryPort);
    QVERIFY(replied.wait(5000));
    // The sender's address comes first and is the one to use; the address the phone reported comes
    // last, for information.
    QCOMPARE(replied.first(),
             QVariantList({ QStringLiteral("127.0.0.1"), QVariant::fromValue(quint16(18080)),
                            QStringLiteral("Pixel"), QStringLiteral("10.1.1.1") }));
    QCOMPARE(lines.last().first().toString(),
             QStringLiteral("Reply to #3 from 127.0.0.1:%1 name='Pixel' reportedIp=10.1.1.1 "
                            "wsPort=18080")
                 .arg(phone.port()));
    // A reply makes the phone known just as a beacon does, again under the address it was sent
    // from.
    QCOMPARE(server.knownPhoneList().size(), 1);
    QCOMPARE(server.knownPhoneList().first().ip, QStringLiteral("127.0.0.1"));

    // A reply without a port is only logged; anything else is cut to 120 bytes.
    phone.send(R"({"type":"kovra-reply","ip":"10.1.1.1"})", queryPort);
    // 200 bytes in two halves: a cut at 120 leaves 100 a and 20 b, so a wrong length shows in the
    // text.
    const QByteArray junk = QByteArray(100, 'a') + QByteArray(100, 'b');
    phone.send(junk, queryPort);
    const QString ignored = QStringLiteral("Ignored datagram from 127.0.0.1:%1: %2")
                                .arg(phone.port())
                                .arg(QString::fromLatin1(junk.left(120)));
    // The junk was sent last, so once its line is there the reply without a port has been handled
    // as well.
    QTRY_COMPARE(lines.last().first().toString(), ignored);
    // Still the one signal from the complete reply.
    QCOMPARE(replied.count(), 1);
}

void TestPhoneDiscoveryServer::emptyTargetGoesToEveryBroadcastAndTheGroup()
{
    makeRig(false);
    QSignalSpy lines(&m_rig->server(), &WebSocketServer::phoneLog);
    // An empty target stands for the whole LAN, here the interfaces that the rig supplies; the
    // datagrams are read back from the rig's record.
    m_rig->server().queryPhones(QString(), 9999);
    QStringList targets;
    for (const testsupport::SentDatagram& sent : m_rig->sentDatagrams()) {
        targets << QStringLiteral("%1:%2").arg(sent.to.toString()).arg(sent.port);
        // One call uses one id, however many targets it is sent to.
        QCOMPARE(json(sent.data).value("queryId").toInt(), 1);
    }
    QCOMPARE(targets,
             QStringList({ "255.255.255.255:9999", "10.0.0.255:9999", "224.0.0.251:9999" }));
    // One log line for each target, in the order of sending.
    QCOMPARE(lines.count(), 3);
    QCOMPARE(lines.at(2).first().toString(), QStringLiteral("Query #1 -> 224.0.0.251:9999 sent"));
}

void TestPhoneDiscoveryServer::listenerStartsOnceAndFollowsTheWish()
{
    makeRig();
    WebSocketServer& server = m_rig->server();
    QSignalSpy lines(&server, &WebSocketServer::phoneLog);
    // Starting the listener joins the group once. The join fails in this rig, yet the listener
    // stays up and serves broadcasts.
    QCOMPARE(m_rig->multicastJoins(), QList<QHostAddress>{ QHostAddress("224.0.0.251") });
    QVERIFY(m_log->hasMessage(QStringLiteral(
        "Failed to join multicast group 224.0.0.251, falling back to broadcast only")));

    // Asking for another port does not move a running listener: the old port stays, and the group
    // is not joined again.
    server.startDiscoveryListener(freeUdpPort());
    QVERIFY(m_log->hasMessage(QStringLiteral("Discovery listener already running")));
    QCOMPARE(server.discoveryPort(), m_listenerPort);
    QCOMPARE(m_rig->multicastJoins().size(), 1);

    // Withdrawing the wish stops a running listener at once; discoveryPort() then reads 0.
    server.setAnswerPhoneScans(false);
    QCOMPARE(server.discoveryPort(), quint16(0));
    QCOMPARE(lines.last().first().toString(), QStringLiteral("UDP listener stopped"));
    // While listening the wish starts the listener at once; the server's start does it later.
    server.setAnswerPhoneScans(true);
    QCOMPARE(server.discoveryPort(), m_listenerPort);
    // stop() also ends the listener but leaves the wish in place, so the next start() brings it
    // back on the same port.
    server.stop();
    QCOMPARE(server.discoveryPort(), quint16(0));
    server.start(0);
    QCOMPARE(server.discoveryPort(), m_listenerPort);

    // A port held exclusively by someone else.
    server.stopDiscoveryListener();
    QUdpSocket holder;
    // DontShareAddress keeps the port exclusive, so the server's bind to it has to fail.
    QVERIFY(holder.bind(QHostAddress::LocalHost, 0, QUdpSocket::DontShareAddress));
    server.startDiscoveryListener(holder.localPort());
    // A failed bind leaves no half-started listener: the port reads 0 as if none had been asked
    // for.
    QCOMPARE(server.discoveryPort(), quint16(0));
    // Only the start is compared, since the rest is the system's error text and differs between
    // platforms.
    QVERIFY(lines.last().first().toString().startsWith(
        QStringLiteral("UDP listener bind to %1 failed: ").arg(holder.localPort())));
}

QTEST_GUILESS_MAIN(TestPhoneDiscoveryServer)
#include "tst_phonediscoveryserver.moc"
