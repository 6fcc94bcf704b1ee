/*
 * Runs a relay client over a real loopback socket and checks its handshake, its line splitting and
 * its state changes. Each test starts with a fresh relay and a disconnected client that already
 * holds the token. It attaches signal spies, connects, writes the relay's scripted answer and then
 * lets the event loop run until the client reacts. The spies have to exist before the connection
 * starts, since the first state change is made inside the connect call. Expected bytes are counted
 * from the token's length, because the relay records one continuous stream.
 */
#include "phonelink/myapptcpclient.h"
#include "support/loopbackrelay.h"
#include "support/testnet.h"

#include <QSignalSpy>
#include <QTest>

#include <chrono>

using namespace std::chrono_literals;
using State = MyAppTcpClient::State;

namespace {

const QByteArray kToken = "K0vr0-Rel1";

// Each spy entry is the argument list of one emission, so the result keeps the order of emission
// and any repeats.
QList<State> statesOf(const QSignalSpy& spy)
{
    QList<State> states;
    for (const QList<QVariant>& args : spy)
        states << args.at(0).value<State>();
    return states;
}

QList<QByteArray> linesOf(const QSignalSpy& spy)
{
    QList<QByteArray> lines;
    for (const QList<QVariant>& args : spy)
        lines << args.at(0).toByteArray();
    return lines;
}

} // namespace

// The relay client against a loopback relay that records what it gets and answers as scripted.
class TestMyAppTcpClient : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs init and cleanup around each test function, and around each row where a _data
    // slot supplies rows, so no state carries over from one row to the next.
    void init();
    void cleanup();

    void sendsTheTokenAloneFirst();
    void takesTheClientIdAndLines_data();
    void takesTheClientIdAndLines();
    void refusesAnIdThatIsNoId_data();
    void refusesAnIdThatIsNoId();
    void sendingBeforeTheIdWritesNothing();
    void connectsOnlyFromDisconnected();
    void relayClosingEndsDisconnected();

private:
    // Connects the client and waits for the token at the relay.
    bool connectToRelay();

    std::unique_ptr<testsupport::LoopbackRelay> m_relay;
    std::unique_ptr<MyAppTcpClient> m_client;
};

void TestMyAppTcpClient::init()
{
    m_relay = std::make_unique<testsupport::LoopbackRelay>();
    // A failed check here makes Qt Test skip the test body, so the tests can use the port
    // unchecked.
    QVERIFY(m_relay->port() != 0);
    m_client = std::make_unique<MyAppTcpClient>();
    m_client->setToken(kToken);
}

void TestMyAppTcpClient::cleanup()
{
    // The client goes first, while its peer still exists. This also runs after a failed test.
    m_client.reset();
    m_relay.reset();
}

// Returns false if either wait times out. The token's arrival at the relay does not by itself show
// which state the client is in, so the state is polled as well. Spies that should see the
// Connecting state must be made before this call.
bool TestMyAppTcpClient::connectToRelay()
{
    m_client->connectToServer(QStringLiteral("127.0.0.1"), m_relay->port());
    return m_relay->waitForReceived(kToken.size())
        && QTest::qWaitFor([this] { return m_client->state() == State::Authenticating; });
}

void TestMyAppTcpClient::sendsTheTokenAloneFirst()
{
    QSignalSpy states(m_client.get(), &MyAppTcpClient::stateChanged);
    QSignalSpy connected(m_client.get(), &MyAppTcpClient::connected);
    QVERIFY(connectToRelay());
    QCOMPARE(connected.count(), 1);
    QVERIFY(m_relay->write("abc123\n"));
    QTRY_COMPARE(m_client->state(), State::Authenticated);
    // Nothing follows the bare token until the client is given data.
    QCOMPARE(m_relay->received(), kToken);
    m_client->sendData("{\"a\":1}\n");
    // The JSON line is 8 bytes with its line feed, so the relay should hold 10 + 8 = 18 bytes in
    // total.
    QVERIFY(m_relay->waitForReceived(kToken.size() + 8));
    QCOMPARE(m_relay->received(), kToken + "{\"a\":1}\n");
    QCOMPARE(statesOf(states),
             (QList<State>{ State::Connecting, State::Authenticating, State::Authenticated }));
}

// The column types must match the QFETCH types in the test. "rest" is what should still sit in the
// client's buffer after the last write.
void TestMyAppTcpClient::takesTheClientIdAndLines_data()
{
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::addColumn<bool>("quickQuietTime");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QByteArray>("rest");

    using Bytes = QList<QByteArray>;
    // The id used to be every byte of the first read, so these gave a cut or merged id.
    QTest::newRow("id line") << Bytes{ "abc123\n" } << false << "abc123" << Bytes{} << QByteArray();
    QTest::newRow("id and data line in one write")
        << Bytes{ "abc123\n{\"x\":1}\n" } << false << "abc123" << Bytes{ "{\"x\":1}" }
        << QByteArray();
    QTest::newRow("id split over two writes")
        << Bytes{ "abc", "123\n" } << false << "abc123" << Bytes{} << QByteArray();
    // With no line feed to end it, this id is accepted through the quiet time, so the row asks for
    // the short one.
    QTest::newRow("id without a line feed")
        << Bytes{ "abc123" } << true << "abc123" << Bytes{} << QByteArray();
    QTest::newRow("id padded with white space")
        << Bytes{ " abc123 \r\n" } << false << "abc123" << Bytes{} << QByteArray();
    // The "b" left over from the second write has to wait in the buffer and join the "c" of the
    // third, giving "bc".
    QTest::newRow("line split over writes")
        << Bytes{ "id\n", "a\nb", "c\n" } << false << "id" << Bytes{ "a", "bc" } << QByteArray();
    // White space is trimmed from the id, but data lines lose just their line feed.
    QTest::newRow("carriage return stays in the line")
        << Bytes{ "id\nx\r\n" } << false << "id" << Bytes{ "x\r" } << QByteArray();
    QTest::newRow("partial line waits")
        << Bytes{ "id\nab" } << false << "id" << Bytes{} << QByteArray("ab");
}

void TestMyAppTcpClient::takesTheClientIdAndLines()
{
    QFETCH(QList<QByteArray>, writes);
    QFETCH(bool, quickQuietTime);
    QFETCH(QString, id);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QByteArray, rest);

    // A quiet time that never passes here unless the row is about it.
    m_client->setIdQuietTime(quickQuietTime ? 20ms : 60s);
    QSignalSpy authenticated(m_client.get(), &MyAppTcpClient::authenticated);
    QSignalSpy received(m_client.get(), &MyAppTcpClient::dataReceived);
    QVERIFY(connectToRelay());

    // Each write is read on its own: the next goes out once the client has taken every byte.
    const QByteArray stream = writes.join();
    // Bytes of the stream that belong to the id, line feed included: 7 for "abc123\n" followed by
    // data, or the whole 6 for a bare "abc123".
    const qsizetype idLine = stream.contains('\n') ? stream.indexOf('\n') + 1 : stream.size();
    // Adds up the bytes the client has accounted for: those still buffered, the id once it is
    // accepted, and each delivered line plus its stripped line feed. For "id\n", "a\nb", "c\n" the
    // sums are 3, then 3 + 2 + 1 = 6, then 3 + 2 + 3 = 8, matching the bytes written so far. The
    // sum is the same before and after an id moves out of the buffer.
    const auto consumed = [&] {
        qsizetype bytes = m_client->bufferedBytes().size();
        if (!authenticated.isEmpty())
            bytes += idLine;
        for (const QByteArray& line : linesOf(received))
            bytes += line.size() + 1;
        return bytes;
    };
    qsizetype written = 0;
    for (const QByteArray& chunk : std::as_const(writes)) {
        QVERIFY(m_relay->write(chunk));
        written += chunk.size();
        QTRY_COMPARE(consumed(), written);
    }
    if (quickQuietTime)
        QVERIFY(authenticated.wait());
    QCOMPARE(authenticated.count(), 1);
    QCOMPARE(authenticated.at(0).at(0).toString(), id);
    QCOMPARE(m_client->clientId(), id);
    QCOMPARE(m_client->state(), State::Authenticated);
    QCOMPARE(linesOf(received), lines);
    QCOMPARE(m_client->bufferedBytes(), rest);
}

// The rows cover an id that is too long, with and without its line feed, and one that is empty
// once trimmed.
void TestMyAppTcpClient::refusesAnIdThatIsNoId_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("300 bytes without a line feed") << QByteArray(300, 'a');
    QTest::newRow("line feed after 300 bytes") << QByteArray(300, 'a') + "\n";
    QTest::newRow("blank id line") << QByteArray(" \r\n");
}

void TestMyAppTcpClient::refusesAnIdThatIsNoId()
{
    QFETCH(QByteArray, answer);
    // A long quiet time makes sure the refusal comes from the bytes themselves and not from the
    // timer running out.
    m_client->setIdQuietTime(60s);
    QSignalSpy errors(m_client.get(), &MyAppTcpClient::errorOccurred);
    QSignalSpy disconnected(m_client.get(), &MyAppTcpClient::disconnected);
    QSignalSpy authenticated(m_client.get(), &MyAppTcpClient::authenticated);
    QVERIFY(connectToRelay());
    // Has to be registered before the answer is written. The test also fails if this warning never
    // comes.
    QTest::ignoreMessage(QtWarningMsg, "Invalid client id from relay");
    QVERIFY(m_relay->write(answer));
    QTRY_COMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Invalid client id from relay"));
    // Checked without waiting, so the client must have signalled the disconnect by the time the
    // error is seen.
    QCOMPARE(disconnected.count(), 1);
    QCOMPARE(authenticated.count(), 0);
    QVERIFY(m_client->clientId().isEmpty());
    QVERIFY(m_client->bufferedBytes().isEmpty());
    // The relay learns of the closing through its own socket, which can take longer, so this is
    // polled.
    QTRY_VERIFY(!m_relay->isConnected());
}

void TestMyAppTcpClient::sendingBeforeTheIdWritesNothing()
{
    QSignalSpy errors(m_client.get(), &MyAppTcpClient::errorOccurred);
    QSignalSpy states(m_client.get(), &MyAppTcpClient::stateChanged);
    QVERIFY(connectToRelay());
    QTest::ignoreMessage(QtWarningMsg, "Cannot send data: not authenticated");
    m_client->sendData("early\n");
    // No event loop runs in between, so the error must be raised inside sendData itself.
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Not authenticated"));
    QCOMPARE(m_client->state(), State::Authenticating);

    // The next line the relay gets comes straight after the token.
    QVERIFY(m_relay->write("abc\n"));
    QTRY_COMPARE(m_client->state(), State::Authenticated);
    m_client->sendData("late\n");
    // "late\n" is 5 bytes. Had "early\n" been sent or queued, it would stand between the token and
    // this line and the comparison would fail.
    QVERIFY(m_relay->waitForReceived(kToken.size() + 5));
    QCOMPARE(m_relay->received(), kToken + "late\n");
    QCOMPARE(errors.count(), 1);
    QCOMPARE(statesOf(states),
             (QList<State>{ State::Connecting, State::Authenticating, State::Authenticated }));
}

void TestMyAppTcpClient::connectsOnlyFromDisconnected()
{
    QSignalSpy states(m_client.get(), &MyAppTcpClient::stateChanged);
    // Connects directly instead of through connectToRelay, because the second call has to come
    // while the client is still Connecting.
    m_client->connectToServer(QStringLiteral("127.0.0.1"), m_relay->port());
    QCOMPARE(m_client->state(), State::Connecting);
    QTest::ignoreMessage(QtWarningMsg, "Already connected or connecting");
    m_client->connectToServer(QStringLiteral("127.0.0.1"), m_relay->port());
    QVERIFY(m_relay->waitForReceived(kToken.size()));
    QVERIFY(m_relay->write("abc\n"));
    QTRY_COMPARE(m_client->state(), State::Authenticated);
    QTest::ignoreMessage(QtWarningMsg, "Already connected or connecting");
    m_client->connectToServer(QStringLiteral("127.0.0.1"), m_relay->port());
    // Neither repeated call opened another connection, and the state list below shows that they
    // changed no state either.
    QCOMPARE(m_relay->connectionCount(), 1);
    QCOMPARE(statesOf(states),
             (QList<State>{ State::Connecting, State::Authenticating, State::Authenticated }));

    // A refused attempt leaves the client in Error, where it does not start again.
    MyAppTcpClient refused;
    QSignalSpy refusedStates(&refused, &MyAppTcpClient::stateChanged);
    QSignalSpy errors(&refused, &MyAppTcpClient::errorOccurred);
    // Needs a port with no listener, so that the connection is refused. Zero is taken to mean that
    // none was found.
    const quint16 closed = testsupport::freeTcpPort();
    QVERIFY(closed != 0);
    refused.connectToServer(QStringLiteral("127.0.0.1"), closed);
    QTRY_COMPARE(refused.state(), State::Error);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Connection refused"));
    QTest::ignoreMessage(QtWarningMsg, "Already connected or connecting");
    refused.connectToServer(QStringLiteral("127.0.0.1"), closed);
    QCOMPARE(refused.state(), State::Error);
    // A second Connecting entry here would mean that the repeated call had started a new attempt.
    QCOMPARE(statesOf(refusedStates), (QList<State>{ State::Connecting, State::Error }));
}

void TestMyAppTcpClient::relayClosingEndsDisconnected()
{
    QSignalSpy disconnected(m_client.get(), &MyAppTcpClient::disconnected);
    QSignalSpy states(m_client.get(), &MyAppTcpClient::stateChanged);
    QVERIFY(connectToRelay());
    QVERIFY(m_relay->write("abc\npart"));
    // Seeing just "part" in the buffer shows that the id was taken and that an unfinished line is
    // pending when the relay closes.
    QTRY_COMPARE(m_client->bufferedBytes(), QByteArray("part"));
    m_relay->closeConnection();
    QVERIFY(disconnected.wait());
    QCOMPARE(disconnected.count(), 1);
    QCOMPARE(m_client->state(), State::Disconnected);
    // Closing clears both the id and the unfinished line, which is never completed. Unlike a
    // refused connection, it ends in Disconnected and not in Error.
    QVERIFY(m_client->clientId().isEmpty());
    QVERIFY(m_client->bufferedBytes().isEmpty());
    QCOMPARE(statesOf(states).last(), State::Disconnected);
}

// Supplies main() with the application object whose event loop the sockets and waits need. The moc
// include after it is required because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestMyAppTcpClient)
#include "tst_myapptcpclient.moc"
