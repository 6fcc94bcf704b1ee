/*
 * Runs the WebSocket server against a client in a separate node process and compares what that
 * client prints with the replies expected. Each test starts its own server rig on this thread,
 * passes the port in a URL on the command line and waits for the process to end. The scripts
 * report JSON on standard output, which is parsed before it is compared, so key order and spacing
 * don't count. Two tests get their result as one object from runScenario; the first handles its
 * process itself, because it reads several lines.
 */
#include "jobs/jobmetatypes.h"
#include "support/testjson.h"
#include "support/wsserverrig.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using testsupport::jsonObject;

namespace {

// The rigs are started with this secret. A client that leaves it out of its URL counts as
// unpaired, which the last test relies on.
const QString kSecret = QStringLiteral("0123456789abcdef0123456789abcdef");

// Runs a scenario of wsscenarios.mjs to its end and returns its one line of output, parsed.
QJsonObject runScenario(const QStringList& arguments)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    // Failures come back as an empty object because QVERIFY can't be used in a function that
    // returns a value. The callers check isEmpty() instead.
    if (node.isEmpty()) {
        qWarning("node is not installed (scripts/install-deps.sh installs it)");
        return {};
    }
    QProcess client;
    const QString script = QDir(qEnvironmentVariable("KOVR0_SOURCE_DIR"))
                               .filePath(QStringLiteral("tests/phonelink/wsscenarios.mjs"));
    // Connected before start() so that no end of the process can be missed. A process that can't
    // be started emits no finished signal, so the wait then lasts the full 40 seconds.
    QSignalSpy finished(&client, &QProcess::finished);
    client.start(node, QStringList{ script } + arguments);
    // The server answers on this thread, so the wait must keep its events running.
    if (!finished.wait(40000) || client.exitStatus() != QProcess::NormalExit
        || client.exitCode() != 0) {
        // Reached after a timeout, a crash or a non-zero exit code. The exit code is tested last,
        // since it means something only after a normal exit.
        qWarning("%s", client.readAllStandardError().constData());
        return {};
    }
    // All of the output is parsed as one document, so a scenario must print a single JSON object
    // and nothing else.
    return jsonObject(client.readAllStandardOutput());
}

} // namespace

// The server against a standard client that nothing of this program wrote: the npm "ws"
// client, run by node. A missing node or client is a failure, not a skip.
class TestWsNodeClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerJobMetaTypes(); }
    void standardClientSpeaksTheProtocol();
    void copiedMarkerDoesNotStopAnotherClientsJob();
    void connectionsBeyondTheUnpairedBoundAreToldToComeBack();
};

void TestWsNodeClient::standardClientSpeaksTheProtocol()
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    QVERIFY2(!node.isEmpty(), "node is not installed (scripts/install-deps.sh installs it)");
    const QString clientDir = qEnvironmentVariable("KOVR0_WS_CLIENT_DIR");
    // An unset variable leaves clientDir empty, and the message then shows '' as the folder.
    QVERIFY2(QFile::exists(clientDir + QStringLiteral("/node_modules/ws/package.json")),
             qPrintable(QStringLiteral("no ws client in '%1': run scripts/install-node-clients.sh")
                            .arg(clientDir)));

    testsupport::WsServerRig rig(kSecret);
    QVERIFY(rig.port() != 0);

    QProcess client;
    // Error text must stay out of standard output, where each line is compared as a reply.
    client.setProcessChannelMode(QProcess::SeparateChannels);
    const QString script
        = QDir(qEnvironmentVariable("KOVR0_SOURCE_DIR")).filePath("tests/phonelink/wsclient.mjs");
    QSignalSpy finished(&client, &QProcess::finished);
    client.start(
        node,
        { script, QStringLiteral("ws://127.0.0.1:%1/?secret=%2").arg(rig.port()).arg(kSecret) });
    // The server answers on this thread, so the wait must keep its events running.
    QVERIFY(finished.wait(20000));
    const QString errors = QString::fromUtf8(client.readAllStandardError());
    QVERIFY2(client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0,
             qPrintable(errors));

    QStringList lines = QString::fromUtf8(client.readAllStandardOutput())
                            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // takeLast() removes the closing line while checking it, so only the replies are left for the
    // loop below. The test for an empty list must come first, as takeLast() needs an element.
    QVERIFY2(!lines.isEmpty() && lines.takeLast() == QStringLiteral("closed 1000"),
             qPrintable(lines.join('\n') + errors));
    // In the order the client receives them. The listing stands between start and stop, so it has
    // to show the one job. The line break inside its raw string is plain JSON white space.
    const QStringList expected{
        R"({"connected":true,"socketId":1})",
        R"({"pong":true,"requestId":"p1"})",
        R"({"ack":"startJob","requestId":"s1","prg":"D_MOTOR","job":"STATUS"})",
        R"({"ack":"listJobs","requestId":"l1","count":1,"jobs":[{"prg":"D_MOTOR","job":"STATUS",
            "virtualName":"","argument":"","requestorId":"node"}]})",
        R"({"ack":"stopJob","requestId":"t1","prg":"D_MOTOR","job":"STATUS"})",
        R"({"error":true,"code":"UNKNOWN_COMMAND","message":"Unrecognized or invalid message"})",
    };
    // Equal sizes keep expected.at(i) in range below.
    QCOMPARE(lines.size(), expected.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QVERIFY2(jsonObject(lines.at(i).toUtf8()) == jsonObject(expected.at(i).toUtf8()),
                 qPrintable(lines.at(i)));
    }
    QVERIFY(rig.service().listStartedJobs().isEmpty());
}

void TestWsNodeClient::copiedMarkerDoesNotStopAnotherClientsJob()
{
    testsupport::WsServerRig rig(kSecret);
    QVERIFY(rig.port() != 0);
    const QJsonObject seen = runScenario(
        { QStringLiteral("owners"),
          QStringLiteral("ws://127.0.0.1:%1/?secret=%2").arg(rig.port()).arg(kSecret) });
    QVERIFY(!seen.isEmpty());
    QCOMPARE(seen.value("listed").toObject().value("requestorId").toString(),
             QStringLiteral("page-a"));
    // The refused stop must leave the job running: the count below is still 1, and the later stop,
    // r4, is the one that succeeds.
    QCOMPARE(seen.value("refused").toObject(), jsonObject(R"({"error":true,"code":"STOP_FAILED",
        "message":"job was started by another client","requestId":"r2"})"));
    QCOMPARE(seen.value("stillListed").toInt(), 1);
    QCOMPARE(seen.value("stopped").toObject(),
             jsonObject(R"({"ack":"stopJob","requestId":"r4","prg":"D_MOTOR","job":"STATUS"})"));
    QVERIFY(rig.service().listStartedJobs().isEmpty());
}

void TestWsNodeClient::connectionsBeyondTheUnpairedBoundAreToldToComeBack()
{
    // The shorter pairing time lets the waiting connections time out well within the 40 seconds
    // runScenario allows.
    testsupport::WsServerRig rig(
        kSecret, nullptr, [](WebSocketServer::Setup& setup) { setup.pairingTimeoutMs = 2000; });
    QVERIFY(rig.port() != 0);
    // This URL carries no secret, so all 20 connections stay unpaired.
    const QJsonObject seen = runScenario({ QStringLiteral("unpaired"),
                                           QStringLiteral("ws://127.0.0.1:%1/").arg(rig.port()),
                                           QStringLiteral("20") });
    QVERIFY(!seen.isEmpty());
    // Counts the closes by code and reason, so the order in which connections end doesn't matter.
    // A new key starts at 0 and the increment makes it 1.
    QMap<QString, int> closes;
    for (const QJsonValue& close : seen.value("closes").toArray()) {
        const QJsonObject c = close.toObject();
        closes[QStringLiteral("%1 %2")
                   .arg(c.value("code").toInt())
                   .arg(c.value("reason").toString())]++;
    }
    // Sixteen wait for their pairing time; the rest are told at once to try again later.
    QCOMPARE(closes,
             (QMap<QString, int>{ { "1008 Pairing timed out", 16 },
                                  { "1013 Too many connections waiting for pairing", 4 } }));
}

QTEST_GUILESS_MAIN(TestWsNodeClient)
#include "tst_wsnodeclient.moc"
