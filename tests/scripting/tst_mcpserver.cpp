#include "prgwriter/prgfilewriter.h"
#include "scripting/mcpserver.h"
#include "scripting/mcptoolregistry.h"
#include "scripting/scriptingservice.h"
#include "support/gatewayrunner.h"
#include "support/logcollector.h"
#include "support/mcpsdkclient.h"
#include "support/qtmessagecapture.h"
#include "support/rawhttpclient.h"
#include "support/standinlibrary.h"
#include "support/tempworkdir.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>
#include <QUrl>

#include <memory>

using testsupport::GatewayRunner;
using testsupport::LogCollector;
using testsupport::McpSdkClient;
using testsupport::QtMessageCapture;
using testsupport::RawHttpClient;
using testsupport::RawHttpResponse;
using testsupport::StandinLibrary;
using testsupport::TempWorkDir;

// The MCP server object: its start and stop rules, and the whole road from the reference
// SDK's client through the eighteen tools to a .prg fixture and the stand-in EDIABAS.
namespace {

const QByteArray kDescription = R"json({ "ecus": { "MOTOR": { "jobs": {
  "STATUS_DREHZAHL": { "sets": [
    [ { "name": "N_WERT", "format": "real", "value": 812.5 } ],
    [ { "name": "JOB_STATUS", "format": "text", "value": "OKAY" } ] ] }
} } } })json";

McpServerConfig config(quint16 port, const QString& token = QString(),
                       const QString& host = QStringLiteral("127.0.0.1"))
{
    McpServerConfig c;
    c.enabled = true;
    c.bindHost = host;
    c.httpPort = port;
    c.bearerToken = token;
    c.endpointPath = QStringLiteral("/mcp");
    return c;
}

// Call it only while the server runs. A stopped server's url() is the text "(not running)", for
// which QUrl reports port -1, and the cast would turn that into 65535.
quint16 portOf(const McpServer& server)
{
    return static_cast<quint16>(QUrl(server.url()).port());
}

// Builds the bytes of a POST with a JSON-RPC tools/call, but sends nothing. Callers pass them to
// send(), which lets a script run on while the test does other things, and fetch the answer later
// with exchange({}).
QByteArray runScript(const char* code, int id)
{
    const QJsonObject call{ { "jsonrpc", "2.0" },
                            { "id", id },
                            { "method", "tools/call" },
                            { "params",
                              QJsonObject{ { "name", "kovra_run_script" },
                                           { "arguments", QJsonObject{ { "code", code } } } } } };
    return RawHttpClient::request("POST", "/mcp", QJsonDocument(call).toJson());
}

} // namespace

class TestMcpServer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void disabledServerStartsNothingAndSaysNothing();
    void serverOnPortZeroServesThereUntilStopped();
    void takenPortFailsAfterTheTransportsWarning();
    void bindHostMustBeANumericAddress_data();
    void bindHostMustBeANumericAddress();
    void standardClientUsesTheTools_data();
    void standardClientUsesTheTools();
    void standardClientNeedsTheToken();
    void overlappingScriptsAnswerEachAtItsOwnEnd();
    void deletingTheServerEndsARunningScript();

private:
    // Members are destroyed in reverse order, so the runner goes first, then the library, and the
    // working folder last.
    std::unique_ptr<TempWorkDir> m_work;
    std::unique_ptr<StandinLibrary> m_lib;
    // Set by standardClientUsesTheTools() alone and dropped again in cleanup().
    std::unique_ptr<GatewayRunner> m_runner;
};

void TestMcpServer::initTestCase()
{
    m_work = std::make_unique<TempWorkDir>();
    QVERIFY(m_work->isValid());
    // The relative path relies on TempWorkDir having made its folder the current directory; the
    // write below names the same place through filePath().
    QVERIFY(QDir().mkpath("ecu"));
    PrgFileWriter prg;
    prg.addJob(PrgJobInfo{ QStringLiteral("IDENT"), {}, {}, {} });
    // Added second, which is why the list test expects a count of 2 and finds this name at
    // jobs[1].
    prg.addJob(PrgJobInfo{ QStringLiteral("STATUS_DREHZAHL"), {}, {}, {} });
    QString error;
    QVERIFY2(prg.write(m_work->filePath("ecu/MOTOR.prg"), &error), qPrintable(error));
    QVERIFY(testsupport::useEcuFolder(m_work->filePath("ecu")));

    m_lib = std::make_unique<StandinLibrary>();
    QVERIFY2(m_lib->isValid(), qPrintable(m_lib->error()));
    // Bound once for the class; the description set below then serves each job call that reaches
    // the library.
    QVERIFY(m_lib->bind());
    QVERIFY(m_lib->useDescription(kDescription));
}

// Qt Test calls this after each test function and each data row, also when a failed check has
// returned early, so a runner does not live on into the next row.
void TestMcpServer::cleanup()
{
    m_runner.reset();
}

// Being switched off is no error: start() returns false, yet the capture must stay empty at all
// message levels, not just for warnings.
void TestMcpServer::disabledServerStartsNothingAndSaysNothing()
{
    McpServerConfig disabled = config(0);
    disabled.enabled = false;
    // Created before the server, so that output from its constructor is caught too.
    const QtMessageCapture messages;
    McpServer server(disabled);
    QVERIFY(!server.start());
    QVERIFY(!server.isRunning());
    QCOMPARE(server.url(), QStringLiteral("(not running)"));
    QCOMPARE(messages.messages(), QStringList());
}

// Both start() and stop() may be repeated. The second start returns true and keeps the port, and
// the second stop leaves the server stopped with its tools still registered.
void TestMcpServer::serverOnPortZeroServesThereUntilStopped()
{
    McpServer server(config(0));
    // The tools are there before the first start and stay through start and stop.
    QCOMPARE(server.registry().list().size(), 18);
    QVERIFY(server.start());
    QVERIFY(server.isRunning());
    const quint16 port = portOf(server);
    // The url has to show the port the system assigned, not the configured 0.
    QVERIFY(port != 0);
    QCOMPARE(server.url(), QStringLiteral("http://127.0.0.1:%1/mcp").arg(port));

    // A second start opens nothing new: the same transport keeps serving.
    QVERIFY(server.start());
    QCOMPARE(portOf(server), port);
    RawHttpClient client;
    QVERIFY(client.connectTo(port));
    QCOMPARE(client.exchange(RawHttpClient::request("GET", "/health")).body, QByteArray("ok"));

    server.stop();
    QVERIFY(!server.isRunning());
    QCOMPARE(server.url(), QStringLiteral("(not running)"));
    server.stop();
    QCOMPARE(server.registry().list().size(), 18);
    // A new client is used because the first one was connected before the stop; only a fresh
    // connection attempt shows that nothing listens on the port any more.
    RawHttpClient refused;
    QVERIFY(!refused.connectTo(port));
}

// Makes listen() fail by holding the port with another socket, then checks that the failure is
// reported by both layers and leaves the server stopped.
void TestMcpServer::takenPortFailsAfterTheTransportsWarning()
{
    QTcpServer taken;
    // Port 0 finds a free port here as well; it stays occupied as long as this object lives, which
    // is until the end of the test.
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    const QtMessageCapture messages;
    McpServer server(config(taken.serverPort()));
    QVERIFY(!server.start());
    QVERIFY(!server.isRunning());
    QCOMPARE(server.url(), QStringLiteral("(not running)"));
    const QStringList warnings = messages.messages(QtWarningMsg);
    // The transport warns first and gives the reason, then the server adds its general line. The
    // order matters, since first() and last() are compared below.
    QCOMPARE(warnings.size(), 2);
    QVERIFY2(warnings.first().startsWith("[McpHttpTransport] TCP listen failed"),
             qPrintable(warnings.first()));
    QCOMPARE(warnings.last(), QStringLiteral("[McpServer] HTTP transport failed to start"));
    // The reason the shell shows, as the transport gave it.
    QCOMPARE(QStringLiteral("[McpHttpTransport] ") + server.errorString(), warnings.first());
}

void TestMcpServer::bindHostMustBeANumericAddress_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("warning");
    // A name would be resolved to whatever address the resolver gives, loopback or not.
    QTest::newRow("localhost") << "localhost"
                               << "t0ken"
                               << "[McpServer] bindHost \"localhost\" is not a numeric IPv4 or "
                                  "IPv6 address; the server does not start";
    QTest::newRow("host name") << "kovr0-pc"
                               << ""
                               << "[McpServer] bindHost \"kovr0-pc\" is not a numeric IPv4 or "
                                  "IPv6 address; the server does not start";
    QTest::newRow("every address without a token")
        << "0.0.0.0"
        << ""
        << "[McpHttpTransport] refusing to serve on 0.0.0.0 without a bearer token: set a token "
           "to serve on any address other than 127.0.0.1";
}

void TestMcpServer::bindHostMustBeANumericAddress()
{
    QFETCH(QString, host);
    QFETCH(QString, token);
    QFETCH(QString, warning);
    const QtMessageCapture messages;
    McpServer server(config(0, token, host));
    QVERIFY(!server.start());
    QVERIFY(!server.isRunning());
    const QStringList warnings = messages.messages(QtWarningMsg);
    // Checked first because first() on an empty list is not allowed.
    QVERIFY(!warnings.isEmpty());
    QCOMPARE(warnings.first(), warning);
    // errorString() is the warning without its bracketed tag. indexOf("] ") finds the end of the
    // tag and + 2 steps over the bracket and the blank, so "[McpServer] bindHost ..." becomes
    // "bindHost ...".
    QCOMPARE(server.errorString(), warning.mid(warning.indexOf("] ") + 2));
    // An empty token would be contained in any text, so the search for a leaked token runs just
    // for rows that have one. It covers messages of all levels.
    if (!token.isEmpty()) {
        for (const QString& text : messages.messages())
            QVERIFY2(!text.contains(token), qPrintable(text));
    }
}

void TestMcpServer::standardClientUsesTheTools_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QByteArray>("arguments");
    QTest::newRow("list jobs of the fixture")
        << "kovra_list_jobs" << QByteArray(R"({"ecu":"MOTOR"})");
    QTest::newRow("run a job on the stand-in")
        << "kovra_run_job" << QByteArray(R"({"ecu":"MOTOR","job":"STATUS_DREHZAHL"})");
}

// Lets the client go through a session and checks its report from the outside in: exit code,
// errors, number of listed tools, then the content of the one call. The client's output is
// attached to the checks most in need of explanation when they fail.
void TestMcpServer::standardClientUsesTheTools()
{
    QFETCH(QString, tool);
    QFETCH(QByteArray, arguments);
    const McpSdkClient client;
    if (!client.isValid())
        QFAIL(qPrintable(client.error()));
    m_runner = std::make_unique<GatewayRunner>();

    McpServer server(config(0));
    QVERIFY(server.start());
    const McpSdkClient::Run run = client.run(server.url(), QString(), tool, arguments);
    QVERIFY2(run.exitCode == 0, run.output.constData());
    QVERIFY2(run.report.value("errors").toArray().isEmpty(), run.output.constData());
    QCOMPARE(run.report.value("tools").toArray().size(), 18);

    const QJsonObject call = run.report.value("call").toObject();
    // Compared as a QJsonValue so that a missing member, which is undefined, fails here; toBool()
    // would read it as false and pass.
    QCOMPARE(call.value("isError"), QJsonValue(false));
    const QJsonObject outcome = call.value("structuredContent").toObject();
    QVERIFY2(outcome.value("ok").toBool(), run.output.constData());
    const QJsonObject result = outcome.value("result").toObject();
    if (tool == "kovra_list_jobs") {
        QCOMPARE(result.value("count"), QJsonValue(2));
        QCOMPARE(result["jobs"][1]["name"].toString(), QStringLiteral("STATUS_DREHZAHL"));
    } else {
        const QJsonArray sets = result.value("sets").toArray();
        // Two is a lower bound, so N_WERT is searched for in the sets and not read at a set index.
        QVERIFY2(sets.size() >= 2, run.output.constData());
        bool found = false;
        for (const QJsonValue& set : sets) {
            for (const QJsonValue& value : set["results"].toArray())
                found = found || value["name"].toString() == "N_WERT";
        }
        QVERIFY2(found, run.output.constData());
        // Shows that the call went as far as the library and was not answered on the way.
        QCOMPARE(m_lib->lastArgument("job"), QStringLiteral("STATUS_DREHZAHL"));
    }
}

// Runs the client twice against one server. With the token the session succeeds; without it the
// client must end with exit code 1 and report HTTP status 401.
void TestMcpServer::standardClientNeedsTheToken()
{
    const McpSdkClient client;
    if (!client.isValid())
        QFAIL(qPrintable(client.error()));
    const QString token = QStringLiteral("s3cr3t-token-4711");
    McpServer server(config(0, token));
    QVERIFY(server.start());
    QVERIFY(!server.url().contains(token));

    const McpSdkClient::Run allowed
        = client.run(server.url(), token, "kovra_list_jobs", R"({"ecu":"MOTOR"})");
    QVERIFY2(allowed.exitCode == 0, allowed.output.constData());
    QCOMPARE(allowed.report.value("tools").toArray().size(), 18);
    // A missing step in this chain yields an undefined value, which differs from true and so fails
    // the comparison.
    QCOMPARE(allowed.report["call"]["structuredContent"]["ok"], QJsonValue(true));

    const McpSdkClient::Run refused
        = client.run(server.url(), QString(), "kovra_list_jobs", R"({"ecu":"MOTOR"})");
    QVERIFY2(refused.exitCode == 1, refused.output.constData());
    QVERIFY2(refused.report.value("failureCode").toInt() == 401, refused.output.constData());
}

// Two scripts run at once on separate connections, and the first must be answered at the end of
// its own loop while the second goes on. The endless second one is left to the server's
// destructor.
void TestMcpServer::overlappingScriptsAnswerEachAtItsOwnEnd()
{
    const LogCollector log(QStringLiteral("scripting"));
    // Starts from an empty job list, so getCustomJobs('GO') counts 0 and the first script keeps
    // looping until the test adds a job.
    QVERIFY(!m_work->writeFile("config/customjobs.xml", "<customjobs/>\n").isEmpty());
    McpServer server(config(0));
    QVERIFY(server.start());
    RawHttpClient first;
    RawHttpClient second;
    QVERIFY(first.connectTo(portOf(server)) && second.connectTo(portOf(server)));
    // The first ends when the test says so, the second never.
    first.send(runScript("while (scripting.getCustomJobs('GO').result.count === 0) {} 'first'", 1));
    // The first script has to be running before the second is sent; otherwise the order in which
    // they overlap would be left to chance.
    QTRY_COMPARE(log.count("Executing script"), 1);
    second.send(runScript("while (true) {}", 2));
    QTRY_COMPARE(log.count("Executing script"), 2);

    // The first used to wait for the second, whose wait was nested on top of its own.
    QCOMPARE(ScriptingService::instance()->addCustomJob("GO", "J", "V", "", "")["ok"],
             QJsonValue(true));
    // With nothing to send, exchange() just reads the answer to the request sent earlier.
    const RawHttpResponse answer = first.exchange({});
    QCOMPARE(answer.status, 200);
    const QJsonObject result
        = QJsonDocument::fromJson(answer.body)["result"]["structuredContent"]["result"].toObject();
    QCOMPARE(result.value("returnValue").toString(), QStringLiteral("first"));
    // Shows that the added job ended the loop, not the script's time limit.
    QCOMPARE(result.value("timedOut"), QJsonValue(false));
    QCOMPARE(log.count("ScriptThread shutting down"), 1); // the second still runs
}

void TestMcpServer::deletingTheServerEndsARunningScript()
{
    const LogCollector log(QStringLiteral("scripting"));
    // Held by pointer so that the test chooses the moment of destruction.
    auto server = std::make_unique<McpServer>(config(0));
    QVERIFY(server->start());
    RawHttpClient client;
    QVERIFY(client.connectTo(portOf(*server)));
    client.send(runScript("while (true) {}", 1));
    // Without this wait the server could be deleted before there is a running script to interrupt.
    QTRY_VERIFY(log.contains("Executing script"));

    // The program's shutdown: the script does not hold it up to its 30 s limit.
    server.reset();
    // Plain checks without waiting: by the time reset() returns, the script must have been
    // interrupted and its thread shut down.
    QVERIFY(log.contains("Interrupting running script"));
    QVERIFY(log.contains("ScriptThread shutting down"));
    QVERIFY(client.waitForClose());
}

// A QCoreApplication is enough, as the tests need an event loop but no windows. The moc file is
// included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestMcpServer)
#include "tst_mcpserver.moc"
