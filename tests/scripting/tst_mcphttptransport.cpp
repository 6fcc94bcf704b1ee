/*
 * Talks to an MCP server over real sockets with raw HTTP requests and checks the status, headers
 * and body of the answers and how often the counted tool ran. Tests fill a McpHttpTransportConfig,
 * start the server through startTransport() and only then connect, since the port is mostly picked
 * by the system and read back with boundPort(). One-off requests go through exchange(), which
 * opens a connection of its own; tests about keep-alive, framing or closing hold a RawHttpClient
 * themselves. init() and cleanup() give each data row a fresh server, so the compared counts start
 * at zero.
 */
#include "support/countingmcpserver.h"
#include "support/rawhttpclient.h"
#include "support/testjson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include <memory>

using testsupport::CountingMcpServer;
using testsupport::parseJson;
using testsupport::RawHttpClient;
using testsupport::RawHttpResponse;

namespace {

// Answered without running the counted tool, so rows that send it expect 0 calls and can compare
// the whole answer.
const QByteArray kPing(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
const QByteArray kPingAnswer(R"({"jsonrpc":"2.0","id":1,"result":{}})");
// Runs the counted tool. Refused requests mostly carry it, so that a dispatch that slipped through
// would show in calls().
const QByteArray
    kCall(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"count"}})");

} // namespace

// Qt Test calls init() before and cleanup() after each data row; a slot ending in _data fills the
// table for the slot of the same name without that ending.
class TestMcpHttpTransport : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void endpointAnswers_data();
    void endpointAnswers();
    void unparsableBodiesAnswerParseError_data();
    void unparsableBodiesAnswerParseError();
    void healthAnswersEveryMethodWithoutToken_data();
    void healthAnswersEveryMethodWithoutToken();
    void endpointAtHealthPathIsNeverDispatched();
    void oversizedBodyIsRefusedUndispatched_data();
    void oversizedBodyIsRefusedUndispatched();
    void connectionServesOneRequestAfterAnother();
    void connectionCloseEndsTheConnectionAfterTheAnswer_data();
    void connectionCloseEndsTheConnectionAfterTheAnswer();
    void otherAddressThanLoopbackNeedsAToken();
    void takenPortFailsToStart();
    void urlShowsBoundPortAndBracketsIPv6();
    void stopClosesTheSocketAndStartIsIdempotent();

private:
    bool startTransport(McpHttpTransportConfig config);
    RawHttpResponse exchange(const QByteArray& request, bool headOnly = false);

    // Set from init() until cleanup(), which is the only time the helpers above may be used.
    std::unique_ptr<CountingMcpServer> m_server;
};

void TestMcpHttpTransport::init()
{
    m_server = std::make_unique<CountingMcpServer>();
}

// Also runs when a QVERIFY or QCOMPARE has left the test early, so a failed row does not keep its
// socket.
void TestMcpHttpTransport::cleanup()
{
    m_server.reset();
}

// False means that the server did not start, which two tests expect. The config is taken by value,
// so a caller can change its own copy and start again, as otherAddressThanLoopbackNeedsAToken()
// does.
bool TestMcpHttpTransport::startTransport(McpHttpTransportConfig config)
{
    return m_server->start(std::move(config));
}

// The connection lasts for this one request. QVERIFY cannot be used in a function that returns a
// value, so a failed connect gives a default response and is left to the status check in the
// caller.
RawHttpResponse TestMcpHttpTransport::exchange(const QByteArray& request, bool headOnly)
{
    RawHttpClient client;
    if (!client.connectTo(m_server->transport().boundPort()))
        return {};
    return client.exchange(request, headOnly);
}

// A row is one request to a fresh server: the configured token (empty: none), the raw request,
// then what must come back. With status 200 an empty body column leaves the body unchecked; with
// another status it demands an empty body.
void TestMcpHttpTransport::endpointAnswers_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body"); // JSON compared as documents; empty: no body
    QTest::addColumn<int>("calls");

    const auto post = [](const QByteArray& body, const QList<QByteArray>& headers = {}) {
        return RawHttpClient::request("POST", "/mcp", body, headers);
    };
    const QByteArray unauthorized(R"({"error":"unauthorized"})");
    const QByteArray forbidden(R"({"error":"forbidden origin"})");
    // The id is null because an empty batch or a bare number has none to echo; the "no method" row
    // gets its id 1 back.
    const QByteArray invalid(
        R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})");

    // Other methods on the endpoint used to answer 404, which streamable HTTP clients take for
    // a missing endpoint; a server without an event stream answers 405.
    for (const char* method : { "GET", "PUT", "DELETE" })
        QTest::addRow("%s on the endpoint", method)
            << QString() << RawHttpClient::request(method, "/mcp") << 405 << QByteArray() << 0;
    // The whole path has to match: neither a longer name nor a segment below the endpoint reaches
    // it.
    QTest::newRow("other path") << QString() << RawHttpClient::request("POST", "/mcpx", kCall)
                                << 404 << QByteArray() << 0;
    QTest::newRow("endpoint below")
        << QString() << RawHttpClient::request("POST", "/mcp/x", kCall) << 404 << QByteArray() << 0;
    // The query takes no part in matching the path, so this is the same endpoint as /mcp.
    QTest::newRow("query string") << QString() << RawHttpClient::request("POST", "/mcp?x=1", kPing)
                                  << 200 << kPingAnswer << 0;

    const QString t = QStringLiteral("t");
    QTest::newRow("token: lower-case scheme")
        << t << post(kCall, { "Authorization: bearer t" }) << 401 << unauthorized << 0;
    QTest::newRow("token: two blanks")
        << t << post(kCall, { "Authorization: Bearer  t" }) << 401 << unauthorized << 0;
    // Begins with the right token, so comparing only a prefix would let it in.
    QTest::newRow("token: longer")
        << t << post(kCall, { "Authorization: Bearer tt" }) << 401 << unauthorized << 0;
    QTest::newRow("token: more after it")
        << t << post(kCall, { "Authorization: Bearer t x" }) << 401 << unauthorized << 0;
    QTest::newRow("token: none") << t << post(kCall) << 401 << unauthorized << 0;
    QTest::newRow("token: right") << t << post(kPing, { "Authorization: Bearer t" }) << 200
                                  << kPingAnswer << 0;
    QTest::newRow("token: header name in lower case")
        << t << post(kPing, { "authorization: Bearer t" }) << 200 << kPingAnswer << 0;
    // Accepted, unlike a blank before the token: Qt hands the server header values trimmed and
    // gives no raw header to compare.
    QTest::newRow("token: trailing blank")
        << t << post(kPing, { "Authorization: Bearer t " }) << 200 << kPingAnswer << 0;
    QTest::newRow("no token: no header") << QString() << post(kCall) << 200 << QByteArray() << 1;

    // Without an id there is nothing to answer, hence 202 and no body.
    QTest::newRow("notification")
        << QString() << post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})") << 202
        << QByteArray() << 0;
    // The call in this batch has no id, which makes it a notification: the tool does not run, and
    // the answer array holds the ping's answer alone.
    QTest::newRow("batch of request and notification")
        << QString() << post("[" + kPing + R"(,{"method":"tools/call","params":{"name":"count"}}])")
        << 200 << "[" + kPingAnswer + "]" << 0;
    // Nothing in the batch wants an answer, so it ends like a single notification, not with an
    // empty array.
    QTest::newRow("batch of notifications")
        << QString() << post(R"([{"method":"a"},{"method":"b"}])") << 202 << QByteArray() << 0;
    // Both elements have id 2; the repeated id does not keep the second from running.
    QTest::newRow("batch of two calls")
        << QString() << post("[" + kCall + "," + kCall + "]") << 200 << QByteArray() << 2;
    // Refused as a whole: one error object with status 400, not an array.
    QTest::newRow("empty batch") << QString() << post("[]") << 400 << invalid << 0;
    // Joins n copies of kCall into an array; calls(2) gives the same body as the row above.
    const auto calls = [](int n) {
        QByteArrayList list;
        for (int i = 0; i < n; ++i)
            list << kCall;
        return "[" + list.join(',') + "]";
    };
    // 32 is the largest batch that is served. One more and the whole batch is refused, so the
    // count is 0 there, not 32.
    QTest::newRow("batch of 32 calls") << QString() << post(calls(32)) << 200 << QByteArray() << 32;
    // A 1 MiB body holds thousands; each used to run, holding up the server until the last.
    QTest::newRow("batch of 33 calls")
        << QString() << post(calls(33)) << 400
        << QByteArray(R"j({"jsonrpc":"2.0","id":null,"error":{"code":-32600,
               "message":"Batch too large (at most 32 calls)"}})j")
        << 0;
    // A batch that is not empty is judged element by element: the status stays 200 and each number
    // gets an error of its own.
    QTest::newRow("batch of numbers")
        << QString() << post("[1,2]") << 200 << "[" + invalid + "," + invalid + "]" << 0;
    // The missing "jsonrpc" is not what fails here: the next row lacks it too and gets as far as
    // having its params checked.
    QTest::newRow("no method")
        << QString() << post(R"({"id":1})") << 200
        << QByteArray(
               R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"Invalid Request"}})")
        << 0;
    // The line break inside the raw string falls between two members, where JSON allows white
    // space, and both sides are parsed before they are compared.
    QTest::newRow("call with params not an object")
        << QString() << post(R"({"id":3,"method":"tools/call","params":5})") << 200
        << QByteArray(R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,
               "message":"Invalid params: \"params\" must be an object"}})")
        << 0;

    QTest::newRow("origin: foreign")
        << QString() << post(kCall, { "Origin: http://evil.example" }) << 403 << forbidden << 0;
    // Browsers send the word null for origins they do not disclose, such as sandboxed frames; it
    // counts as foreign, unlike a request without the header.
    QTest::newRow("origin: null") << QString() << post(kCall, { "Origin: null" }) << 403
                                  << forbidden << 0;
    // The host merely starts with a loopback address, so the host has to be compared as a whole.
    // The upper-case name shows that the header is found in any case.
    QTest::newRow("origin: loopback-looking name")
        << QString() << post(kCall, { "ORIGIN: http://127.0.0.1.evil.example" }) << 403 << forbidden
        << 0;
    // A plain GET gets 405; 403 here means that the origin is checked before the method.
    QTest::newRow("origin: foreign on GET")
        << QString() << RawHttpClient::request("GET", "/mcp", {}, { "Origin: http://evil.example" })
        << 403 << forbidden << 0;
    // The token is the right one, and still does not make up for a foreign origin.
    QTest::newRow("origin: foreign before token check")
        << t << post(kCall, { "Origin: http://evil.example", "Authorization: Bearer t" }) << 403
        << forbidden << 0;
    // Loopback origins pass with a port of their own, and in the next row also with https and a
    // bracketed address.
    QTest::newRow("origin: localhost")
        << QString() << post(kPing, { "Origin: http://localhost:5173" }) << 200 << kPingAnswer << 0;
    QTest::newRow("origin: IPv6 loopback")
        << QString() << post(kPing, { "Origin: https://[::1]:8443" }) << 200 << kPingAnswer << 0;
}

void TestMcpHttpTransport::endpointAnswers()
{
    QFETCH(QString, token);
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, calls);
    McpHttpTransportConfig config;
    // Port 0 lets the system pick a free port, so test programs running side by side do not
    // collide; exchange() asks the server which one it got.
    config.port = 0;
    config.bearerToken = token;
    QVERIFY(startTransport(config));

    const RawHttpResponse response = exchange(request);
    QCOMPARE(response.status, status);
    // HTTP wants a 405 to name the methods that the resource does accept.
    if (status == 405)
        QCOMPARE(response.header("Allow"), QByteArray("POST"));
    if (!body.isEmpty()) {
        QCOMPARE(response.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(parseJson(response.body), parseJson(body));
        // Parsing the answer and writing it back compactly must give the same bytes, so the server
        // sends no extra white space and keeps Qt's key order.
        QCOMPARE(response.body, parseJson(response.body).toJson(QJsonDocument::Compact));
    } else if (status != 200) {
        // A 200 without an expected body is the answer to a tool call, which the count below
        // covers.
        QCOMPARE(response.body, QByteArray());
    }
    QCOMPARE(m_server->calls(), calls);
}

// Two kinds of body share one answer: text that is not JSON (empty, broken) and valid JSON that is
// neither an object nor an array (number, string).
void TestMcpHttpTransport::unparsableBodiesAnswerParseError_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("number") << QByteArray("42");
    QTest::newRow("broken") << QByteArray("{");
    QTest::newRow("string") << QByteArray(R"("ping")");
}

void TestMcpHttpTransport::unparsableBodiesAnswerParseError()
{
    QFETCH(QByteArray, body);
    McpHttpTransportConfig config;
    config.port = 0;
    QVERIFY(startTransport(config));

    const RawHttpResponse response = exchange(RawHttpClient::request("POST", "/mcp", body));
    QCOMPARE(response.status, 400);
    const QJsonObject answer = parseJson(response.body).object();
    QCOMPARE(answer.value("jsonrpc"), QJsonValue("2.0"));
    // The id must be present and null; leaving the member out would fail.
    QVERIFY(answer.contains("id") && answer.value("id").isNull());
    QCOMPARE(answer["error"]["code"].toInt(), -32700);
    const QString message = answer["error"]["message"].toString();
    // "Parse error: " has 13 characters, so a longer message means that a reason follows. Its
    // wording is left open.
    QVERIFY2(message.startsWith("Parse error: ") && message.size() > 13, qPrintable(message));
}

void TestMcpHttpTransport::healthAnswersEveryMethodWithoutToken_data()
{
    QTest::addColumn<QByteArray>("method");
    for (const char* method :
         { "GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS", "PATCH", "CONNECT", "TRACE" })
        QTest::newRow(method) << QByteArray(method);
}

// The server has a token and the request a header that does not match it, so a 200 shows that the
// health path is answered regardless of either.
void TestMcpHttpTransport::healthAnswersEveryMethodWithoutToken()
{
    QFETCH(QByteArray, method);
    McpHttpTransportConfig config;
    config.port = 0;
    config.bearerToken = QStringLiteral("t");
    QVERIFY(startTransport(config));

    RawHttpClient client;
    QVERIFY(client.connectTo(m_server->transport().boundPort()));
    // The answer to a HEAD announces the length of a body that never comes, so the client has to
    // be told not to wait for those 2 bytes.
    const bool head = method == "HEAD";
    const RawHttpResponse response = client.exchange(
        RawHttpClient::request(method, "/health", {}, { "Authorization: x" }), head);
    QCOMPARE(response.status, 200);
    QCOMPARE(response.header("Content-Type"), QByteArray("text/plain"));
    QCOMPARE(response.header("Content-Length"), QByteArray("2"));
    QCOMPARE(response.body, head ? QByteArray() : QByteArray("ok"));
    // Framing held: the same connection answers the next request.
    QCOMPARE(client.exchange(RawHttpClient::request("GET", "/health")).body, QByteArray("ok"));
}

// When the endpoint is configured onto the health path, the server still starts and health wins,
// even for a POST that carries a call.
void TestMcpHttpTransport::endpointAtHealthPathIsNeverDispatched()
{
    McpHttpTransportConfig config;
    config.port = 0;
    config.endpointPath = QStringLiteral("/health");
    QVERIFY(startTransport(config));

    const RawHttpResponse response = exchange(RawHttpClient::request("POST", "/health", kCall));
    QCOMPARE(response.status, 200);
    QCOMPARE(response.body, QByteArray("ok"));
    QCOMPARE(m_server->calls(), 0);
}

void TestMcpHttpTransport::oversizedBodyIsRefusedUndispatched_data()
{
    QTest::addColumn<bool>("chunked");
    QTest::newRow("with Content-Length") << false;
    QTest::newRow("chunked") << true;
}

// Sends a normal call, then the oversized one on the same connection, then another call on a new
// one. The count goes 1, 1, 2: only the refused request leaves no trace.
void TestMcpHttpTransport::oversizedBodyIsRefusedUndispatched()
{
    QFETCH(bool, chunked);
    McpHttpTransportConfig config;
    config.port = 0;
    QVERIFY(startTransport(config));

    // A valid request padded with blanks to 2 MiB: only its size is wrong.
    QByteArray body = kCall;
    // JSON allows blanks after the value, so the body would still parse. Taking off the length of
    // kCall makes the total exactly 2097152 bytes.
    body.append(2 * 1024 * 1024 - body.size(), ' ');
    QByteArray request;
    if (chunked) {
        request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
        // Gives 32 chunks of 65536 bytes, each led by its size in hexadecimal, here 10000.
        for (qsizetype at = 0; at < body.size(); at += 65536) {
            const QByteArray chunk = body.mid(at, 65536);
            request += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
        }
        // A chunk of size 0 marks the end of the body.
        request += "0\r\n\r\n";
    } else {
        request = RawHttpClient::request("POST", "/mcp", body);
    }

    RawHttpClient client;
    QVERIFY(client.connectTo(m_server->transport().boundPort()));
    // A request before it on the same connection: the gate keeps track of where requests begin.
    QCOMPARE(client.exchange(RawHttpClient::request("POST", "/mcp", kCall)).status, 200);
    // With a Content-Length the answer comes before the body has been sent: nothing waits for
    // (or buffers) it.
    const qsizetype firstPart = chunked ? request.size() : request.indexOf("\r\n\r\n") + 4 + 1000;
    // With a Content-Length the first part ends 1000 bytes into the body: indexOf() finds the end
    // of the headers and 4 skips the blank line. A chunked request states no total up front, so it
    // is sent whole.
    const RawHttpResponse response = client.exchange(request.left(firstPart));
    QCOMPARE(response.status, 413);
    QCOMPARE(parseJson(response.body), parseJson(R"({"jsonrpc":"2.0","id":null,
                      "error":{"code":-32600,"message":"Request body too large"}})"));
    if (!chunked) {
        client.send(request.mid(firstPart));
        QVERIFY(client.waitForClose()); // once the refused body is read, the connection ends
    }
    QCOMPARE(m_server->calls(), 1);

    // A new connection shows that the refusal ended only the old one and the server goes on
    // serving.
    const RawHttpResponse next = exchange(RawHttpClient::request("POST", "/mcp", kCall));
    QCOMPARE(next.status, 200);
    QCOMPARE(m_server->calls(), 2);
}

// One client is kept for all four requests, so every answer has to end exactly where the next one
// starts, and a 405 must not end the connection.
void TestMcpHttpTransport::connectionServesOneRequestAfterAnother()
{
    McpHttpTransportConfig config;
    config.port = 0;
    QVERIFY(startTransport(config));
    RawHttpClient client;
    QVERIFY(client.connectTo(m_server->transport().boundPort()));
    // What a streamable HTTP client sends after the handshake: a GET for a stream, then calls.
    QCOMPARE(
        client.exchange(RawHttpClient::request("GET", "/mcp", {}, { "Accept: text/event-stream" }))
            .status,
        405);
    // i is also the expected total, since the GET before the loop ran nothing.
    for (int i = 1; i <= 3; ++i) {
        const RawHttpResponse response
            = client.exchange(RawHttpClient::request("POST", "/mcp", kCall));
        QCOMPARE(response.status, 200);
        QCOMPARE(parseJson(response.body)["result"]["isError"], QJsonValue(false));
        QCOMPARE(m_server->calls(), i);
    }
}

void TestMcpHttpTransport::connectionCloseEndsTheConnectionAfterTheAnswer_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("call") << RawHttpClient::request("POST", "/mcp", kCall, { "Connection: close" });
    // Connection holds a comma-separated list whose options ignore case, so "close" must be found
    // behind another option and with a capital letter.
    QTest::newRow("health, among other options")
        << RawHttpClient::request("GET", "/health", {}, { "Connection: foo, Close" });
    QTest::newRow("refused") << RawHttpClient::request("GET", "/mcp", {}, { "Connection: close" });
}

void TestMcpHttpTransport::connectionCloseEndsTheConnectionAfterTheAnswer()
{
    QFETCH(QByteArray, request);
    McpHttpTransportConfig config;
    config.port = 0;
    QVERIFY(startTransport(config));
    RawHttpClient client;
    QVERIFY(client.connectTo(m_server->transport().boundPort()));
    // Used to keep the connection open.
    const RawHttpResponse response = client.exchange(request);
    // Only asks that an answer came, because the rows differ in their status.
    QVERIFY(response.status != 0);
    QCOMPARE(response.header("Connection"), QByteArray("close"));
    QVERIFY(client.waitForClose());
}

// Uses one config twice: on all IPv4 addresses without a token the start must fail and bind
// nothing; on a single other address with a token it must serve.
void TestMcpHttpTransport::otherAddressThanLoopbackNeedsAToken()
{
    // Finds a free port by binding one and letting it go when the probe is destroyed. The number
    // must be known beforehand, because the check below binds the very port that the server was
    // given.
    const quint16 port = [] {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : quint16(0);
    }();
    QVERIFY(port != 0);
    McpHttpTransportConfig config;
    config.bindAddress = QHostAddress(QHostAddress::AnyIPv4);
    config.port = port;
    // Has to be registered before the start; the test fails if this exact warning does not appear.
    QTest::ignoreMessage(QtWarningMsg,
                         "[McpHttpTransport] refusing to serve on 0.0.0.0 without a "
                         "bearer token: set a token to serve on any address other "
                         "than 127.0.0.1");
    QVERIFY(!startTransport(config));
    QVERIFY(!m_server->transport().isRunning());
    QCOMPARE(m_server->transport().boundPort(), quint16(0));
    QTcpServer free; // nothing was left listening on the port
    QVERIFY(free.listen(QHostAddress::AnyIPv4, port));
    free.close();

    // Served with a token. Tests stay on loopback, so a second loopback address stands for the
    // other address.
    config.bindAddress = QHostAddress(QStringLiteral("127.0.0.2"));
    config.port = 0;
    config.bearerToken = QStringLiteral("s3cret");
    QVERIFY(startTransport(config));
    QVERIFY(!m_server->transport().url().contains("s3cret"));
    RawHttpClient client;
    // The server listens on this one address, so the client must be pointed at it instead of the
    // default.
    QVERIFY(client.connectTo(m_server->transport().boundPort(), config.bindAddress));
    QCOMPARE(client.exchange(RawHttpClient::request("POST", "/mcp", kCall)).status, 401);
    QCOMPARE(client
                 .exchange(RawHttpClient::request("POST", "/mcp", kCall,
                                                  { "Authorization: Bearer s3cret" }))
                 .status,
             200);
    QCOMPARE(m_server->calls(), 1);
}

// holder keeps its port until the end of the test, so the server's listen on the same address and
// port has to fail.
void TestMcpHttpTransport::takenPortFailsToStart()
{
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    McpHttpTransportConfig config;
    config.port = holder.serverPort();
    // The reason after the dash comes from the system and varies, so the pattern fixes only
    // address and port and asks for some text behind them.
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(
            QStringLiteral("^\\[McpHttpTransport\\] TCP listen failed on 127\\.0\\.0\\.1:%1 - .+")
                .arg(config.port)));
    QVERIFY(!startTransport(config));
    QVERIFY(!m_server->transport().isRunning());
    QCOMPARE(m_server->transport().boundPort(), quint16(0));
}

void TestMcpHttpTransport::urlShowsBoundPortAndBracketsIPv6()
{
    McpHttpTransportConfig ipv6;
    ipv6.bindAddress = QHostAddress(QHostAddress::LocalHostIPv6);
    ipv6.endpointPath = QStringLiteral("/rpc");
    // Never started, so url() can only use the config: no port was set, and 13721 is the default.
    // The brackets keep the address's colons apart from the one before the port.
    McpHttpTransport unstarted(m_server->dispatcher(), ipv6);
    QCOMPARE(unstarted.url(), QStringLiteral("http://[::1]:13721/rpc"));
    QCOMPARE(McpHttpTransport(m_server->dispatcher(), {}).url(),
             QStringLiteral("http://127.0.0.1:13721/mcp"));

    McpHttpTransportConfig config;
    config.port = 0;
    QVERIFY(startTransport(config));
    QVERIFY(m_server->transport().boundPort() != 0);
    // Once started, the URL shows the port that was bound, not the configured 0.
    QCOMPARE(m_server->transport().url(),
             QStringLiteral("http://127.0.0.1:%1/mcp").arg(m_server->transport().boundPort()));
}

void TestMcpHttpTransport::stopClosesTheSocketAndStartIsIdempotent()
{
    McpHttpTransportConfig config;
    config.port = 0;
    QVERIFY(startTransport(config));
    const quint16 port = m_server->transport().boundPort();
    // A second start reports success and keeps the port; binding again with port 0 would most
    // likely change it.
    QVERIFY(m_server->transport().start());
    QCOMPARE(m_server->transport().boundPort(), port);
    QCOMPARE(exchange(RawHttpClient::request("GET", "/health")).status, 200);

    // Connected but without a request sent, so stop() must also end connections that are idle.
    RawHttpClient open;
    QVERIFY(open.connectTo(port));
    m_server->transport().stop();
    QVERIFY(!m_server->transport().isRunning());
    QCOMPARE(m_server->transport().boundPort(), quint16(0));
    QVERIFY(open.waitForClose()); // connections go with the server
    QTcpServer again;
    // Succeeds only if stop() has given the port back.
    QVERIFY(again.listen(QHostAddress::LocalHost, port));
    m_server->transport().stop(); // nothing when stopped
}

// Sockets need an event loop but no window, so a QCoreApplication is enough. The include below is
// needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestMcpHttpTransport)
#include "tst_mcphttptransport.moc"
