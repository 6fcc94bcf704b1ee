#include "scripting/mcpdispatcher.h"
#include "scripting/mcphttptransport.h"
#include "scripting/mcptoolregistry.h"

#include "support/testjson.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using testsupport::parseJsonObject;

// The MCP server's transport against the reference SDK's client, run through node as an AI
// client would run it.
namespace {

constexpr int kClientWaitMs = 60000;
const char* const kInstallHint = "run scripts/install-node-clients.sh (./test.sh does)";

struct ClientRun
{
    int exitCode = -1;
    QJsonObject report;
    QByteArray output; // for failure messages
};

} // namespace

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
    ClientRun runClient(const QString& token, const QString& tool, const QByteArray& arguments);

    QString m_node;
    QTemporaryDir m_clientDir;
    McpToolRegistry m_registry;
    std::unique_ptr<McpDispatcher> m_dispatcher;
    std::unique_ptr<McpHttpTransport> m_transport;
};

void TestMcpSdkClient::initTestCase()
{
    m_node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (m_node.isEmpty())
        QFAIL(qPrintable(QStringLiteral("node is not on the PATH: run scripts/install-deps.sh")));
    const QString sdk = qEnvironmentVariable("KOVR0_MCP_SDK_DIR");
    const QString modules = QDir(sdk).filePath(QStringLiteral("node_modules"));
    if (sdk.isEmpty()
        || !QFile::exists(modules + QStringLiteral("/@modelcontextprotocol/sdk/package.json")))
        QFAIL(qPrintable(QStringLiteral("no MCP SDK in \"%1\": %2").arg(sdk, kInstallHint)));

    // The script's imports resolve from its own folder: put it beside a link to the SDK.
    QVERIFY(m_clientDir.isValid());
    const QString script = qEnvironmentVariable("KOVR0_SOURCE_DIR")
        + QStringLiteral("/tests/data/mcp_sdk_client.mjs");
    QVERIFY2(QFile::copy(script, m_clientDir.filePath(QStringLiteral("client.mjs"))),
             qPrintable(script));
    QVERIFY(QFile::link(modules, m_clientDir.filePath(QStringLiteral("node_modules"))));

    // Registered out of name order: the client must see them sorted.
    m_registry.registerTool(McpTool{
        "kovra_read_fixed", "Answers a fixed object.",
        objectSchema({ { "ecu", stringProperty("ECU name") } }, QJsonArray{ "ecu" }),
        McpToolSafety::Read, [](const QJsonObject& arguments) {
            return QJsonObject{ { "ok", true },
                                { "result",
                                  QJsonObject{ { "ecu", arguments.value("ecu") },
                                               { "values", QJsonArray{ "1.5", "2" } } } } };
        } });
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

void TestMcpSdkClient::cleanup()
{
    m_transport.reset();
    m_dispatcher.reset();
}

bool TestMcpSdkClient::startTransport(const QString& token)
{
    McpHttpTransportConfig config;
    config.port = 0;
    config.bearerToken = token;
    m_transport = std::make_unique<McpHttpTransport>(*m_dispatcher, config);
    return m_transport->start();
}

ClientRun TestMcpSdkClient::runClient(const QString& token, const QString& tool,
                                      const QByteArray& arguments)
{
    ClientRun run;
    QProcess node;
    node.setWorkingDirectory(m_clientDir.path());
    node.setProgram(m_node);
    node.setArguments({ m_clientDir.filePath(QStringLiteral("client.mjs")), m_transport->url(),
                        token, tool, QString::fromUtf8(arguments) });
    // The server answers on this thread: wait on the signal, so the event loop keeps running.
    QSignalSpy finished(&node, &QProcess::finished);
    node.start();
    if (!finished.wait(kClientWaitMs)) {
        node.kill();
        static_cast<void>(finished.wait(kClientWaitMs));
        run.output = "client did not finish";
        return run;
    }
    run.exitCode = node.exitStatus() == QProcess::NormalExit ? node.exitCode() : -1;
    const QByteArray out = node.readAllStandardOutput();
    run.output = out + node.readAllStandardError();
    run.report = parseJsonObject(out.trimmed().split('\n').constLast()); // the report line
    return run;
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

    const ClientRun run = runClient(QString(), tool, arguments);
    QVERIFY2(run.exitCode == 0, run.output.constData());
    // The stream GET after the handshake got 405, which the client takes as "no stream".
    QVERIFY2(run.report.value("errors").toArray().isEmpty(), run.output.constData());

    QCOMPARE(run.report["serverInfo"]["name"].toString(), QStringLiteral("kovra"));
    QVERIFY(run.report["instructions"].toString().startsWith(
        "Kovr0 is a BMW EDIABAS diagnostics application."));

    const QJsonArray tools = run.report.value("tools").toArray();
    QCOMPARE(tools.size(), 2);
    QCOMPARE(tools.at(0)["name"].toString(), QStringLiteral("kovra_clear_faults"));
    QCOMPARE(tools.at(0)["annotations"]["destructiveHint"], QJsonValue(true));
    QCOMPARE(tools.at(0)["annotations"]["readOnlyHint"], QJsonValue(false));
    QCOMPARE(tools.at(1)["name"].toString(), QStringLiteral("kovra_read_fixed"));
    QCOMPARE(tools.at(1)["annotations"]["readOnlyHint"], QJsonValue(true));
    QCOMPARE(tools.at(1)["inputSchema"]["required"], QJsonValue(QJsonArray{ "ecu" }));

    const QJsonObject call = run.report.value("call").toObject();
    QCOMPARE(call.value("structuredContent").toObject(), parseJsonObject(structured));
    QCOMPARE(call.value("isError"), QJsonValue(isError));
    QCOMPARE(parseJsonObject(call["content"][0]["text"].toString().toUtf8()),
             parseJsonObject(structured));
}

void TestMcpSdkClient::clientNeedsTheToken()
{
    QVERIFY(startTransport(QStringLiteral("k3y-9f2c")));

    const ClientRun allowed
        = runClient(QStringLiteral("k3y-9f2c"), "kovra_read_fixed", R"({"ecu":"EGS"})");
    QVERIFY2(allowed.exitCode == 0, allowed.output.constData());
    QCOMPARE(allowed.report["call"]["structuredContent"]["result"]["ecu"].toString(),
             QStringLiteral("EGS"));

    const ClientRun refused = runClient(QString(), "kovra_read_fixed", R"({"ecu":"EGS"})");
    QVERIFY2(refused.exitCode == 1, refused.output.constData());
    QVERIFY2(refused.report.value("failureCode").toInt() == 401, refused.output.constData());
    QVERIFY(refused.report.value("tools").isNull());
}

QTEST_GUILESS_MAIN(TestMcpSdkClient)
#include "tst_mcpsdkclient.moc"
