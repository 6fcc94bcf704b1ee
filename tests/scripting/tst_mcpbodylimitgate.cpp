#include "scripting/mcpbodylimitgate.h"

#include "support/countingmcpserver.h"
#include "support/rawhttpclient.h"
#include "support/testjson.h"
#include "support/timerlatenessprobe.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>

#include <unistd.h>

using testsupport::CountingMcpServer;
using testsupport::parseJson;
using testsupport::RawHttpClient;
using testsupport::RawHttpResponse;
using testsupport::TimerLatenessProbe;

// The gate in front of the MCP transport's HTTP server: requests that would make the server
// buffer without bound are answered, or cut off, before they are read whole. Every request here
// comes without the token the server asks for, as from any local program.
namespace {

const QByteArray
    kCall(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"count"}})");
const QByteArray kChunkedHead("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                              "Transfer-Encoding: chunked\r\n\r\n");
constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kLateTickMs = 500;

// This process's resident memory.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

QByteArray chunk(const QByteArray& data)
{
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

} // namespace

class TestMcpBodyLimitGate : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void endlessChunkedBodyIsAnsweredBeforeItIsBuffered();
    void framingTheServerCannotTrustIsRefused_data();
    void framingTheServerCannotTrustIsRefused();
    void chunkedBodyWithinTheLimitIsServed();
    void unfinishedRequestIsCutOff_data();
    void unfinishedRequestIsCutOff();

private:
    bool startTransport(int requestTimeoutMs = 10000);

    std::unique_ptr<CountingMcpServer> m_server;
};

void TestMcpBodyLimitGate::init()
{
    m_server = std::make_unique<CountingMcpServer>();
}

void TestMcpBodyLimitGate::cleanup()
{
    m_server.reset();
}

bool TestMcpBodyLimitGate::startTransport(int requestTimeoutMs)
{
    McpHttpTransportConfig config;
    config.port = 0;
    config.bearerToken = QStringLiteral("t0k3n");
    config.requestTimeoutMs = requestTimeoutMs;
    return m_server->start(config);
}

void TestMcpBodyLimitGate::endlessChunkedBodyIsAnsweredBeforeItIsBuffered()
{
    QVERIFY(startTransport());
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(client.waitForConnected(5000));
    QByteArray answer;
    connect(&client, &QTcpSocket::readyRead, this, [&] { answer += client.readAll(); });
    const qint64 before = residentBytes();
    const QByteArray piece = chunk(QByteArray(64 * 1024, ' '));

    // Used to be buffered whole (3.27 GB for 1.5 GB sent) before the 401 came. Nothing past the
    // first 1.5 MiB is sent until the answer is there, so the server read no more than that.
    qint64 sent = client.write(kChunkedHead);
    while (sent < 3 * kMiB / 2)
        sent += client.write(piece);
    QTRY_VERIFY_WITH_TIMEOUT(answer.contains("\r\n\r\n"), 10000);
    QVERIFY2(answer.startsWith("HTTP/1.1 413 "), answer.constData());

    // The rest of a 100 MB body, written as fast as the connection takes it: the server drops
    // it and closes the connection well before the end.
    QSignalSpy written(&client, &QTcpSocket::bytesWritten);
    while (sent < 100 * kMiB && client.state() == QAbstractSocket::ConnectedState) {
        if (client.bytesToWrite() > 4 * piece.size()) {
            written.clear();
            written.wait(1000);
            continue;
        }
        sent += client.write(piece);
    }
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, 10000);
    QVERIFY2(sent < 100 * kMiB, qPrintable(QString::number(sent)));
    const qint64 grown = residentBytes() - before;
    QVERIFY2(grown < 20 * kMiB, qPrintable(QString::number(grown)));
    QCOMPARE(m_server->calls(), 0);
}

void TestMcpBodyLimitGate::framingTheServerCannotTrustIsRefused_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    const QByteArray head("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    // Used to trust the first length while the server read the second: 621 MB buffered.
    QTest::newRow("two lengths") << head + "Content-Length: 10\r\nContent-Length: 999999999\r\n\r\n"
            + QByteArray(300000, 'x')
                                 << 400 << "More than one Content-Length header";
    QTest::newRow("length and chunks")
        << head + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk(kCall) << 400
        << "Both Transfer-Encoding and Content-Length";
    QTest::newRow("another coding") << head + "Transfer-Encoding: gzip\r\n\r\n" + kCall << 400
                                    << "Unsupported Transfer-Encoding";
    QTest::newRow("chunked twice") << head + "Transfer-Encoding: chunked, chunked\r\n\r\n"
            + "0\r\n\r\n" << 400 << "Unsupported Transfer-Encoding";
    QTest::newRow("length that is no number")
        << head + "Content-Length: 12abc\r\n\r\n" + kCall << 400 << "Invalid Content-Length";
    QTest::newRow("chunk size that is no number")
        << kChunkedHead + "zz\r\n" + kCall << 400 << "Invalid chunk size";
    // The HTTP server would lose the connection's next request.
    QTest::newRow("trailer") << kChunkedHead + chunk(kCall) + "0\r\nX-Trailer: 1\r\n\r\n"
                             << 400 << "Trailers are not supported";
    QByteArray tiny;
    while (tiny.size() <= 2 * kMiB)
        tiny += "1;" + QByteArray(8000, 'e') + "\r\n{\r\n";
    QTest::newRow("tiny chunks, long extensions")
        << kChunkedHead + tiny << 413 << "Request body too large";
    QTest::newRow("one chunk over the limit")
        << kChunkedHead + "100001\r\n" + kCall << 413 << "Request body too large";
    QTest::newRow("head line over 8 KiB") << head + "X-Pad: " + QByteArray(8 * 1024, 'a')
            + "\r\n\r\n" << 431 << "Request head line too large";
    // No line end at all: the head that never ends, answered at once.
    QTest::newRow("line that never ends")
        << head + "X-Pad: " + QByteArray(64 * 1024, 'a') << 431 << "Request head line too large";
    QByteArray lines;
    while (lines.size() <= 16 * 1024)
        lines += "X-A: b\r\n";
    QTest::newRow("head over 16 KiB") << head + lines + "\r\n" << 431 << "Request head too large";
}

void TestMcpBodyLimitGate::framingTheServerCannotTrustIsRefused()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(QString, message);
    QVERIFY(startTransport());
    RawHttpClient client;
    QVERIFY(client.connectTo(m_server->port()));
    const RawHttpResponse response = client.exchange(request);
    QCOMPARE(response.status, status);
    QCOMPARE(response.header("Connection"), QByteArray("close"));
    QCOMPARE(parseJson(response.body)["error"]["message"].toString(), message);
    QVERIFY(client.waitForClose());
    QCOMPARE(m_server->calls(), 0);
}

void TestMcpBodyLimitGate::chunkedBodyWithinTheLimitIsServed()
{
    QVERIFY(startTransport());
    RawHttpClient client;
    QVERIFY(client.connectTo(m_server->port()));
    const QByteArray head("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer t0k3n\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n");
    // Sizes in either case and an extension: the framing the gate follows.
    const QByteArray body = head + QByteArray::number(10, 16).toUpper() + ";name=v\r\n"
        + kCall.left(10) + "\r\n" + chunk(kCall.mid(10)) + "0\r\n\r\n";
    const RawHttpResponse first = client.exchange(body);
    QCOMPARE(first.status, 200);
    QCOMPARE(m_server->calls(), 1);
    // The gate kept its place: the next request on the connection is judged afresh.
    QCOMPARE(client.exchange(body).status, 200);
    QCOMPARE(m_server->calls(), 2);
}

void TestMcpBodyLimitGate::unfinishedRequestIsCutOff_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("trickle"); // sent every 50 ms, never ending the request
    const QByteArray head("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    QTest::newRow("head") << head << QByteArray("X-A: b\r\n");
    QTest::newRow("body of known length") << head + "Content-Length: 1000000\r\n\r\n"
                                          << QByteArray("{}{}{}{}");
    QTest::newRow("chunked body") << kChunkedHead << chunk("{}");
}

void TestMcpBodyLimitGate::unfinishedRequestIsCutOff()
{
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, trickle);
    constexpr int kRequestTimeoutMs = 600;
    QVERIFY(startTransport(kRequestTimeoutMs));
    RawHttpClient client;
    QVERIFY(client.connectTo(m_server->port()));
    const TimerLatenessProbe probe;
    client.send(start);
    QTimer drip;
    connect(&drip, &QTimer::timeout, this, [&] { client.send(trickle); });
    drip.start(50);
    QVERIFY(client.waitForClose());
    QCOMPARE(client.exchange({}).status, 0); // cut off, not answered
    QVERIFY2(probe.maxLatenessMs() < kLateTickMs,
             qPrintable(QString::number(probe.maxLatenessMs())));
    QCOMPARE(m_server->calls(), 0);
}

QTEST_GUILESS_MAIN(TestMcpBodyLimitGate)
#include "tst_mcpbodylimitgate.moc"
