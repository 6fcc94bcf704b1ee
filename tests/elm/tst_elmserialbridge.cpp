/*
 * Drives an ElmSerialBridge from both ends: a loopback TCP client on one side and a pty standing
 * in for the adapter's COM port on the other. init() makes the pty, startBridge() opens the bridge
 * on a free TCP port and connectClient() attaches a socket, in that order. Bytes written at one
 * end are read back at the other, while state, counters, signals and log lines show how the bridge
 * took them. The port factory reads m_portPath at every open, so a test unplugs or plugs in the
 * adapter by changing that path. Bridge and test share one thread, so nothing moves unless a wait
 * runs the event loop.
 */
#include "elm/elmserialbridge.h"

#include "support/logcollector.h"
#include "support/ptypair.h"

#include <QHostAddress>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using testsupport::LogCollector;
using testsupport::PtyPair;
using State = ElmSerialBridge::State;

namespace {

// An upper bound, not a delay: the event-loop waits return as soon as their condition holds, so a
// generous value costs time only when something fails.
constexpr int kWaitMs = 5000;

// Reads from a client socket until count bytes arrived; the bridge shares this thread, so the
// wait keeps handling events.
QByteArray readClient(QTcpSocket& socket, int count)
{
    QByteArray bytes;
    // A short result shows in the caller's comparison.
    static_cast<void>(QTest::qWaitFor(
        [&] {
            // Appends, because TCP may hand over one reply in several pieces; the predicate is
            // tried again as events are handled.
            bytes += socket.readAll();
            // Surplus bytes also end the wait and are returned with the rest, so the caller's
            // comparison fails on them.
            return bytes.size() >= count;
        },
        kWaitMs));
    return bytes;
}

} // namespace

class TestElmSerialBridge : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void printableBytesRendersForLogs_data();
    void printableBytesRendersForLogs();
    void startAndStopAreIdempotent();
    void takenTcpPortFailsToStart();
    void missingFactoryWaitsWithoutRetrying();
    void clientBytesWaitForThePortAndOverflowIsDropped();
    void relaysBothWaysOnceThePortIsOpen();
    void secondClientReplacesTheFirst();
    void adapterOutputWithoutClientIsDropped();
    void lostPortDropsClientAndRetries();
    void timeoutErrorIsNotAFailure();
    void stopWhileThePortIsLostLeavesNothingRunning();

private:
    // Starts a bridge whose port factory opens m_portPath, listening on a free loopback port.
    void startBridge();
    std::unique_ptr<QTcpSocket> connectClient();

    std::unique_ptr<PtyPair> m_pty;
    std::unique_ptr<QTemporaryDir> m_dir;
    // Looked up by the factory at each open, so a new value takes effect at the next reopen
    // attempt without restarting the bridge.
    QString m_portPath;
    std::unique_ptr<ElmSerialBridge> m_bridge;
};

// Runs before every test function and every data row. A failed check here keeps the test function
// from running, and m_portPath is set afresh, so a path swapped by an earlier test does not carry
// over.
void TestElmSerialBridge::init()
{
    m_pty = std::make_unique<PtyPair>();
    QVERIFY2(m_pty->isValid(), qPrintable(m_pty->error()));
    m_dir = std::make_unique<QTemporaryDir>();
    m_portPath = m_pty->slavePath();
}

void TestElmSerialBridge::cleanup()
{
    // The bridge goes first, as it may still hold the slave side of the pty open.
    m_bridge.reset();
    m_pty.reset();
    m_dir.reset();
}

// A failing QVERIFY in here leaves just this helper; the calling test is marked as failed but
// carries on with its next line.
void TestElmSerialBridge::startBridge()
{
    // The lambda captures this and builds the real factory anew on each call. Binding m_portPath
    // once would break the tests that swap the path while the bridge runs.
    m_bridge = std::make_unique<ElmSerialBridge>([this](QObject* parent) {
        return ElmSerialBridge::serialPortFactory(m_portPath, 115200)(parent);
    });
    // Port 0 lets the system pick a free port, which serverPort() then reports, so test runs side
    // by side do not collide.
    m_bridge->setTcpPort(0);
    // Short, so that retry tests see several attempts quickly. lostPortDropsClientAndRetries()
    // expects this number in its log text, so change both together.
    m_bridge->setReopenIntervalMs(50);
    QVERIFY(m_bridge->start());
    QVERIFY(m_bridge->serverPort() != 0);
}

// Gives null when either wait fails, so callers check the pointer before they use the socket.
std::unique_ptr<QTcpSocket> TestElmSerialBridge::connectClient()
{
    auto socket = std::make_unique<QTcpSocket>();
    QSignalSpy connected(m_bridge.get(), &ElmSerialBridge::clientConnected);
    socket->connectToHost(QHostAddress::LocalHost, m_bridge->serverPort());
    // The two waits cover the two ends. waitForConnected() blocks until the system has completed
    // the connection, without running the event loop; the spy's wait then runs it, so the bridge
    // can accept the socket. Callers can therefore check the bridge's state straight away.
    if (!socket->waitForConnected(kWaitMs) || !connected.wait(kWaitMs))
        return {};
    return socket;
}

void TestElmSerialBridge::printableBytesRendersForLogs_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("text");
    QTest::newRow("command") << QByteArray("ATZ\r") << 200 << "ATZ<CR>";
    // The explicit length keeps the zero byte; without it the array would end after the first
    // character.
    QTest::newRow("prompt and zero") << QByteArray("\x3E\x00", 2) << 200 << "><00>";
    QTest::newRow("line feed, escape, high byte")
        << QByteArray("a\n\x1b\x8f") << 200 << "a<LF><1B><8F>";
    QTest::newRow("empty") << QByteArray() << 200 << "";
    QTest::newRow("cut") << QByteArray("ABCDEF") << 3 << "ABC...";
    // The limit counts rendered characters, and reaching it adds the dots even when no input is
    // left: "ABC" with limit 3 gives "ABC...".
    QTest::newRow("limit reached at last byte") << QByteArray("ABC") << 3 << "ABC...";
    // Tokens are not split. After "A" the text has one character, below 3, so "<CR>" is added
    // whole and makes it five; the limit then stops "B".
    QTest::newRow("token crosses limit") << QByteArray("A\rB") << 3 << "A<CR>...";
}

void TestElmSerialBridge::printableBytesRendersForLogs()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, limit);
    QFETCH(QString, text);
    QCOMPARE(ElmSerialBridge::printableBytes(bytes, limit), text);
}

void TestElmSerialBridge::startAndStopAreIdempotent()
{
    LogCollector log(QStringLiteral("elmbridge"));
    startBridge();
    QSignalSpy states(m_bridge.get(), &ElmSerialBridge::stateChanged);
    const quint16 port = m_bridge->serverPort();
    // A second start() on a running bridge reports success and keeps its port. The collector has
    // been there since before the first start, so a count of one covers both calls.
    QVERIFY(m_bridge->start());
    QCOMPARE(m_bridge->serverPort(), port);
    QCOMPARE(log.count(QStringLiteral("ELM327 bridge listening on 127.0.0.1:")), 1);
    QTRY_COMPARE(m_bridge->state(), State::Ready);

    m_bridge->stop();
    QCOMPARE(m_bridge->state(), State::Stopped);
    QCOMPARE(m_bridge->serverPort(), quint16(0));
    log.clear();
    // Taken after the first stop(), so the comparison shows what the second one adds.
    const qsizetype signalsBefore = states.size();
    m_bridge->stop();
    QCOMPARE(states.size(), signalsBefore);
    QVERIFY2(log.lines().isEmpty(), qPrintable(log.messages().join('\n')));

    // The port is free again once stopped.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, port));
}

void TestElmSerialBridge::takenTcpPortFailsToStart()
{
    QTcpServer taken;
    // Occupies the port first, so that the bridge's own attempt to listen on the same address must
    // fail.
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    LogCollector log(QStringLiteral("elmbridge"));
    ElmSerialBridge bridge(ElmSerialBridge::serialPortFactory(m_portPath, 115200));
    bridge.setTcpPort(taken.serverPort());
    QSignalSpy states(&bridge, &ElmSerialBridge::stateChanged);

    QVERIFY(!bridge.start());
    const QString prefix
        = QStringLiteral("Cannot listen on 127.0.0.1:%1: ").arg(taken.serverPort());
    QVERIFY2(bridge.lastError().startsWith(prefix), qPrintable(bridge.lastError()));
    // The reason after the prefix comes from the system and varies, so the check asks just that
    // there is one.
    QVERIFY(bridge.lastError().size() > prefix.size());
    QVERIFY(log.contains(prefix, log4cplus::ERROR_LOG_LEVEL));
    QCOMPARE(bridge.state(), State::Stopped);
    QCOMPARE(bridge.serverPort(), quint16(0));
    // Nothing keeps running: no open of the COM port follows.
    QTest::qWait(100);
    // The spy was attached before start(), so it would also have caught a state that was entered
    // and left again.
    QVERIFY(states.isEmpty());
    QVERIFY(!log.contains(QStringLiteral("COM port")));
}

void TestElmSerialBridge::missingFactoryWaitsWithoutRetrying()
{
    LogCollector log(QStringLiteral("elmbridge"));
    int calls = 0;
    // A factory that returns null means there is no port to open, which differs from a port that
    // fails to open: the bridge asks once and then stays in WaitingForSerial.
    ElmSerialBridge bridge([&calls](QObject*) -> QIODevice* {
        ++calls;
        return nullptr;
    });
    bridge.setTcpPort(0);
    bridge.setReopenIntervalMs(10);
    QSignalSpy failed(&bridge, &ElmSerialBridge::serialFailed);
    QVERIFY(bridge.start());
    QTRY_COMPARE(calls, 1);
    QCOMPARE(bridge.lastError(), QStringLiteral("No COM port configured"));
    QVERIFY(log.contains(QStringLiteral("No COM port configured"), log4cplus::ERROR_LOG_LEVEL));
    QCOMPARE(bridge.state(), State::WaitingForSerial);
    // Ten times the reopen interval, so a running retry timer would have called the factory again
    // by now.
    QTest::qWait(100);
    QCOMPARE(calls, 1);
    // This case is told through lastError() and the log, not through the signal.
    QVERIFY(failed.isEmpty());
}

void TestElmSerialBridge::clientBytesWaitForThePortAndOverflowIsDropped()
{
    LogCollector log(QStringLiteral("elmbridge"));
    const QString realPort = m_portPath;
    // Nothing exists at this path in the new temporary directory, so each open fails until the
    // real path is put back below.
    m_portPath = m_dir->filePath(QStringLiteral("ttyELM"));
    startBridge();
    QSignalSpy failed(m_bridge.get(), &ElmSerialBridge::serialFailed);
    QVERIFY(failed.wait(kWaitMs));
    QCOMPARE(m_bridge->state(), State::WaitingForSerial);
    QVERIFY2(m_bridge->lastError().startsWith(QStringLiteral("Cannot open "))
                 && m_bridge->lastError().contains(QStringLiteral("ttyELM: ")),
             qPrintable(m_bridge->lastError()));

    auto client = connectClient();
    QVERIFY(client);
    QVERIFY(log.contains(QStringLiteral(" (COM port not open yet)"), log4cplus::INFO_LOG_LEVEL));
    // A client may be attached while waiting; the state follows the COM port.
    QCOMPARE(m_bridge->state(), State::WaitingForSerial);

    QByteArray payload;
    // Fills the buffer exactly to its limit. The repeating alphabet makes lost or swapped bytes
    // show in the final comparison.
    for (int i = 0; i < ElmSerialBridge::kDefaultMaxPendingBytes; ++i)
        payload += char('A' + i % 26);
    // Two writes, so the bytes may reach the bridge in separate reads, which it has to append in
    // order.
    client->write(payload.left(1000));
    client->write(payload.mid(1000));
    QTRY_COMPARE(m_bridge->pendingBytes(), qsizetype(payload.size()));
    // One byte over the limit: the newcomer is dropped and the buffered bytes stay, so
    // pendingBytes() does not move.
    client->write("!");
    QTRY_VERIFY(log.contains(QStringLiteral("COM port not open: dropping 1 bytes from the client"),
                             log4cplus::WARN_LOG_LEVEL));
    QCOMPARE(m_bridge->pendingBytes(), qsizetype(payload.size()));
    QCOMPARE(m_pty->readAvailable(), QByteArray());

    QSignalSpy opened(m_bridge.get(), &ElmSerialBridge::serialOpened);
    // The next retry opens the real pty through the factory, and the buffer is flushed to it.
    m_portPath = realPort;
    QVERIFY(opened.wait(kWaitMs));
    // Asks for one byte more than should come, so that a stray one, such as the dropped "!", would
    // spoil the comparison.
    QCOMPARE(m_pty->readExactly(payload.size() + 1, 500), payload);
    QCOMPARE(m_bridge->toElmBytes(), qint64(payload.size()));
    QCOMPARE(m_bridge->pendingBytes(), qsizetype(0));
    QCOMPARE(m_bridge->state(), State::ClientConnected);
    // A successful open clears the text left by the failed attempts.
    QCOMPARE(m_bridge->lastError(), QString());
}

void TestElmSerialBridge::relaysBothWaysOnceThePortIsOpen()
{
    startBridge();
    QTRY_COMPARE(m_bridge->state(), State::Ready);
    auto client = connectClient();
    QVERIFY(client);
    QCOMPARE(m_bridge->state(), State::ClientConnected);
    QVERIFY(client->socketOption(QAbstractSocket::LowDelayOption).isValid());

    // Bytes pass unchanged, including a zero and high bytes.
    const QByteArray request("ATZ\r\x00\xff", 6);
    client->write(request);
    QCOMPARE(m_pty->readExactly(request.size(), kWaitMs), request);
    const QByteArray reply("\r\rELM327 v1.5\r\r>");
    QVERIFY(m_pty->write(reply));
    QCOMPARE(readClient(*client, reply.size()), reply);
    QCOMPARE(m_bridge->toElmBytes(), qint64(request.size()));
    QCOMPARE(m_bridge->fromElmBytes(), qint64(reply.size()));

    LogCollector log(QStringLiteral("elmbridge"));
    QSignalSpy gone(m_bridge.get(), &ElmSerialBridge::clientDisconnected);
    client->disconnectFromHost();
    QVERIFY(gone.wait(kWaitMs));
    QCOMPARE(m_bridge->state(), State::Ready);
    QVERIFY(log.contains(QStringLiteral("Client disconnected (%1 bytes to ELM, %2 bytes back)")
                             .arg(request.size())
                             .arg(reply.size()),
                         log4cplus::INFO_LOG_LEVEL));
}

void TestElmSerialBridge::secondClientReplacesTheFirst()
{
    startBridge();
    QTRY_COMPARE(m_bridge->state(), State::Ready);
    auto first = connectClient();
    QVERIFY(first);
    first->write("ATI\r");
    QCOMPARE(m_pty->readExactly(4, kWaitMs), QByteArray("ATI\r"));
    QVERIFY(m_pty->write(">"));
    // The first exchange is completed before the second client comes, so the first client's totals
    // stand at 4 and 1 when its summary is logged.
    QCOMPARE(readClient(*first, 1), QByteArray(">"));

    LogCollector log(QStringLiteral("elmbridge"));
    QSignalSpy firstGone(first.get(), &QTcpSocket::disconnected);
    auto second = connectClient();
    QVERIFY(second);
    // The disconnect may already have arrived while connectClient() ran the event loop. wait()
    // looks for a further signal, so it would then time out; hence the count is checked first.
    QVERIFY(firstGone.count() > 0 || firstGone.wait(kWaitMs));

    const QStringList info = log.messages(log4cplus::INFO_LOG_LEVEL);
    // Gives -1 when no line matches. The check below then fails for a missing line as well as for
    // the wrong order.
    const auto indexOf = [&info](const QString& start) {
        for (int i = 0; i < info.size(); ++i)
            if (info.at(i).contains(start))
                return i;
        return -1;
    };
    const int replaced = indexOf(QStringLiteral("New client replaces the current one"));
    const int dropped = indexOf(QStringLiteral("Client dropped (4 bytes to ELM, 1 bytes back)"));
    QVERIFY2(replaced >= 0 && dropped > replaced, qPrintable(info.join('\n')));
    // The byte counters belong to the current client and start again from zero when it is
    // replaced.
    QCOMPARE(m_bridge->toElmBytes(), qint64(0));
    QCOMPARE(m_bridge->fromElmBytes(), qint64(0));
    QCOMPARE(m_bridge->state(), State::ClientConnected);

    second->write("AT");
    QCOMPARE(m_pty->readExactly(2, kWaitMs), QByteArray("AT"));
    QCOMPARE(m_bridge->toElmBytes(), qint64(2));
}

void TestElmSerialBridge::adapterOutputWithoutClientIsDropped()
{
    // Output waiting in the port before it opens is discarded too.
    QVERIFY(m_pty->write("BOOT"));
    startBridge();
    QTRY_COMPARE(m_bridge->state(), State::Ready);
    // Waiting for the port's own signal shows that "STALE" arrived before a client exists.
    // Otherwise it could come in after connectClient() and be relayed.
    QSignalSpy portRead(m_bridge->findChild<QSerialPort*>(), &QIODevice::readyRead);
    QVERIFY(m_pty->write("STALE"));
    QVERIFY(portRead.wait(kWaitMs));
    // The bridge has to read the bytes and throw them away; left unread in the port, they would
    // reach the next client.
    QTRY_COMPARE(m_pty->bytesUnreadByPort(), 0);
    QCOMPARE(m_bridge->fromElmBytes(), qint64(0));

    auto client = connectClient();
    QVERIFY(client);
    QVERIFY(m_pty->write("FRESH"));
    // Any leftover of "BOOT" or "STALE" would come out first and fail this comparison.
    QCOMPARE(readClient(*client, 5), QByteArray("FRESH"));
    QCOMPARE(m_bridge->fromElmBytes(), qint64(5));
}

void TestElmSerialBridge::lostPortDropsClientAndRetries()
{
    startBridge();
    QTRY_COMPARE(m_bridge->state(), State::Ready);
    auto client = connectClient();
    QVERIFY(client);

    LogCollector log(QStringLiteral("elmbridge"));
    QSignalSpy failed(m_bridge.get(), &ElmSerialBridge::serialFailed);
    QSignalSpy clientGone(client.get(), &QTcpSocket::disconnected);
    // Closing the master end hangs up the slave, which looks to the open port like an unplugged
    // adapter.
    m_pty->closeMaster();
    // The freed pty number may go to another test's new pty at once; the adapter stays unplugged.
    m_portPath = m_dir->filePath(QStringLiteral("unplugged"));

    QTRY_VERIFY_WITH_TIMEOUT(
        log.contains(QStringLiteral("COM port lost: "), log4cplus::WARN_LOG_LEVEL), kWaitMs);
    QVERIFY(clientGone.count() > 0 || clientGone.wait(kWaitMs));
    QTRY_COMPARE(m_bridge->state(), State::WaitingForSerial);
    // Several failed reopen attempts, but one warning for the whole run of them.
    QTRY_VERIFY_WITH_TIMEOUT(failed.size() >= 4, kWaitMs);
    QCOMPARE(log.count(QStringLiteral("COM port lost: "), log4cplus::WARN_LOG_LEVEL), 1);
    QCOMPARE(log.count(QStringLiteral(" - retrying every 50 ms"), log4cplus::WARN_LOG_LEVEL), 1);
    QVERIFY(failed.first().first().toString().startsWith(QStringLiteral("COM port lost: ")));
    QVERIFY(failed.last().first().toString().startsWith(QStringLiteral("Cannot open ")));
    // No events run between reading the two values, so another retry cannot slip in and change one
    // of them.
    QCOMPARE(m_bridge->lastError(), failed.last().first().toString());

    // The TCP side stays up: a new client is accepted while the port is missing.
    auto next = connectClient();
    QVERIFY(next);
    QCOMPARE(m_bridge->state(), State::WaitingForSerial);
}

void TestElmSerialBridge::timeoutErrorIsNotAFailure()
{
    startBridge();
    QTRY_COMPARE(m_bridge->state(), State::Ready);
    auto* port = m_bridge->findChild<QSerialPort*>();
    QVERIFY(port);
    LogCollector log(QStringLiteral("elmbridge"));
    QSignalSpy errors(port, &QSerialPort::errorOccurred);
    QSignalSpy failed(m_bridge.get(), &ElmSerialBridge::serialFailed);
    // With no data the blocking wait runs out, and QSerialPort reports that through errorOccurred,
    // the signal that also carries real failures. The bridge has to tell the two apart.
    QVERIFY(!port->waitForReadyRead(10));
    QVERIFY(errors.contains(QVariantList{ QVariant::fromValue(QSerialPort::TimeoutError) }));
    QTest::qWait(50);
    QVERIFY(failed.isEmpty());
    QCOMPARE(log.count(QString(), log4cplus::WARN_LOG_LEVEL), 0);
    QCOMPARE(m_bridge->state(), State::Ready);

    auto client = connectClient();
    QVERIFY(client);
    // Relaying a command shows that the port is still open and in use, which the state alone would
    // not prove.
    client->write("ATRV\r");
    QCOMPARE(m_pty->readExactly(5, kWaitMs), QByteArray("ATRV\r"));
}

void TestElmSerialBridge::stopWhileThePortIsLostLeavesNothingRunning()
{
    startBridge();
    QTRY_COMPARE(m_bridge->state(), State::Ready);
    QSignalSpy states(m_bridge.get(), &ElmSerialBridge::stateChanged);
    // An owner that stops the bridge right on the loss report, before the queued give-up step
    // ran: that step used to restart the reopen timer that stop had already deleted.
    connect(m_bridge.get(), &ElmSerialBridge::serialFailed, this, [this] { m_bridge->stop(); });
    m_pty->closeMaster();
    QTRY_COMPARE_WITH_TIMEOUT(m_bridge->state(), State::Stopped, kWaitMs);
    // Twice the 50 ms reopen interval, so a timer that had been started again would have fired by
    // now.
    QTest::qWait(100);
    QCOMPARE(m_bridge->state(), State::Stopped);
    QCOMPARE(m_bridge->serverPort(), quint16(0));
    // One change, from Ready to Stopped: WaitingForSerial is not reported on the way.
    QCOMPARE(states.size(), 1);
}

QTEST_GUILESS_MAIN(TestElmSerialBridge)
#include "tst_elmserialbridge.moc"
