/*
 * Lets the reference SDK's client talk to a transport in this process and checks the report that
 * the client hands back. The client and two tools are set up once in initTestCase(); the
 * dispatcher is rebuilt for each data row, and the transport by the test itself, which knows the
 * token. startTransport() has to come before runClient(), which takes the URL from the running
 * transport. The transport is built on the dispatcher and that on the registry, so they are torn
 * down in reverse order.
 */
#include "scripting/mcpdispatcher.h"
#include "scripting/mcphttptransport.h"
#include "scripting/mcptoolregistry.h"

#include "support/mcpsdkclient.h"
#include "support/testjson.h"

#include <QJsonArray>
#include <QTest>

#include <memory>

using testsupport::McpSdkClient;
using testsupport::parseJsonObject;

// The MCP server's transport against the reference SDK's client, run through node as an AI
// client would run it.

class TestMcpSdkClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void clientListsAndCallsTools_data();
    void clientListsAndCallsTools();
    void clientNeedsTheToken();

private:
    bool startTransport(const QString& token);
    McpSdkClient::Run runClient(const QString& token, const QString& tool,
                                const QByteArray& arguments);

    std::unique_ptr<McpSdkClient> m_client;
    // Filled once and shared by all rows. Declared before the dispatcher and the transport, so it
    // is destroyed after them.
    McpToolRegistry m_registry;
    std::unique_ptr<McpDispatcher> m_dispatcher;
    std::unique_ptr<McpHttpTransport> m_transport;
};

void TestMcpSdkClient::initTestCase()
{
    m_client = std::make_unique<McpSdkClient>();
    // A failure here makes Qt Test skip the test functions, so they can rely on a usable client.
    if (!m_client->isValid())
        QFAIL(qPrintable(m_client->error()));

    // Registered out of name order: the client must see them sorted.
    m_registry.registerTool(McpTool{
        "kovra_read_fixed", "Answers a fixed object.",
        objectSchema({ { "ecu", stringProperty("ECU name") } }, QJsonArray{ "ecu" }),
        McpToolSafety::Read, [](const QJsonObject& arguments) {
            // Echoes the argument to show that it reached the handler. The values are strings that
            // look like numbers and must arrive as strings.
            return QJsonObject{ { "ok", true },
                                { "result",
                                  QJsonObject{ { "ecu", arguments.value("ecu") },
                                               { "values", QJsonArray{ "1.5", "2" } } } } };
        } });
    // Fails by returning "ok": false; the client must see that as isError with the whole object
    // still attached.
    m_registry.registerTool(
        McpTool{ "kovra_clear_faults", "Fails as a refused clear does.", objectSchema({}),
                 McpToolSafety::Dangerous, [](const QJsonObject&) {
                     return parseJsonObject(R"({"ok":false,"error":{"code":"NOT_CONNECTED",
                                       "message":"no interface"}})");
                 } });
}

void TestMcpSdkClient::init()
{
    m_dispatcher = std::make_unique<McpDispatcher>(m_registry);
}

// The transport goes first because it was given the dispatcher by reference. It may still be null
// if a test ended early, which reset() accepts.
void TestMcpSdkClient::cleanup()
{
    m_transport.reset();
    m_dispatcher.reset();
}

// An empty token starts the server without one, which the default loopback address allows.
bool TestMcpSdkClient::startTransport(const QString& token)
{
    McpHttpTransportConfig config;
    config.port = 0;
    config.bearerToken = token;
    m_transport = std::make_unique<McpHttpTransport>(*m_dispatcher, config);
    return m_transport->start();
}

// The token is passed separately instead of being taken from the transport, so a test can run the
// client without the one the server wants.
McpSdkClient::Run TestMcpSdkClient::runClient(const QString& token, const QString& tool,
                                              const QByteArray& arguments)
{
    return m_client->run(m_transport->url(), token, tool, arguments);
}

void TestMcpSdkClient::clientListsAndCallsTools_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QByteArray>("arguments");
    QTest::addColumn<QByteArray>("structured");
    QTest::addColumn<bool>("isError");
    QTest::newRow("read tool")
        << "kovra_read_fixed" << QByteArray(R"({"ecu":"MOTOR"})")
        << QByteArray(R"({"ok":true,"result":{"ecu":"MOTOR","values":["1.5","2"]}})") << false;
    QTest::newRow("failing tool") << "kovra_clear_faults" << QByteArray("{}")
                                  << QByteArray(R"({"ok":false,"error":{"code":"NOT_CONNECTED",
                                                   "message":"no interface"}})")
                                  << true;
}

void TestMcpSdkClient::clientListsAndCallsTools()
{
    QFETCH(QString, tool);
    QFETCH(QByteArray, arguments);
    QFETCH(QByteArray, structured);
    QFETCH(bool, isError);
    QVERIFY(startTransport(QString()));

    const McpSdkClient::Run run = runClient(QString(), tool, arguments);
    // The client's output serves as the failure message, since the cause lies in another process.
    QVERIFY2(run.exitCode == 0, run.output.constData());
    // The stream GET after the handshake got 405, which the client takes as "no stream".
    QVERIFY2(run.report.value("errors").toArray().isEmpty(), run.output.constData());

    QCOMPARE(run.report["serverInfo"]["name"].toString(), QStringLiteral("kovra"));
    QVERIFY(run.report["instructions"].toString().startsWith(
        "Kovr0 is a BMW EDIABAS diagnostics application."));

    const QJsonArray tools = run.report.value("tools").toArray();
    QCOMPARE(tools.size(), 2);
    QCOMPARE(tools.at(0)["name"].toString(), QStringLiteral("kovra_clear_faults"));
    // The hints follow from McpToolSafety: Dangerous gives destructive and not read-only, Read
    // gives read-only.
    QCOMPARE(tools.at(0)["annotations"]["destructiveHint"], QJsonValue(true));
    QCOMPARE(tools.at(0)["annotations"]["readOnlyHint"], QJsonValue(false));
    QCOMPARE(tools.at(1)["name"].toString(), QStringLiteral("kovra_read_fixed"));
    QCOMPARE(tools.at(1)["annotations"]["readOnlyHint"], QJsonValue(true));
    QCOMPARE(tools.at(1)["inputSchema"]["required"], QJsonValue(QJsonArray{ "ecu" }));

    const QJsonObject call = run.report.value("call").toObject();
    QCOMPARE(call.value("structuredContent").toObject(), parseJsonObject(structured));
    QCOMPARE(call.value("isError"), QJsonValue(isError));
    // The result arrives twice, as an object and as JSON text in the first content element. The
    // text is parsed, so its formatting does not matter.
    QCOMPARE(parseJsonObject(call["content"][0]["text"].toString().toUtf8()),
             parseJsonObject(structured));
}

// Runs the client twice against the same server, with the token and without it, so only the token
// can explain the different outcome.
void TestMcpSdkClient::clientNeedsTheToken()
{
    QVERIFY(startTransport(QStringLiteral("k3y-9f2c")));

    const McpSdkClient::Run allowed
        = runClient(QStringLiteral("k3y-9f2c"), "kovra_read_fixed", R"({"ecu":"EGS"})");
    QVERIFY2(allowed.exitCode == 0, allowed.output.constData());
    QCOMPARE(allowed.report["call"]["structuredContent"]["result"]["ecu"].toString(),
             QStringLiteral("EGS"));

    const McpSdkClient::Run refused = runClient(QString(), "kovra_read_fixed", R"({"ecu":"EGS"})");
    QVERIFY2(refused.exitCode == 1, refused.output.constData());
    QVERIFY2(refused.report.value("failureCode").toInt() == 401, refused.output.constData());
    // isNull() is true for a JSON null but not for a missing key, so the report must hold "tools"
    // as null: the client never got a list.
    QVERIFY(refused.report.value("tools").isNull());
}

QTEST_GUILESS_MAIN(TestMcpSdkClient)
#include "tst_mcpsdkclient.moc"
