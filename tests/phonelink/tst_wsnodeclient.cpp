#include "jobs/jobmetatypes.h"
#include "support/wsserverrig.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {
const QString kSecret = QStringLiteral("0123456789abcdef0123456789abcdef");
}

// The server against a standard client that nothing of this program wrote: the npm "ws"
// client, run by node. A missing node or client is a failure, not a skip.
class TestWsNodeClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerJobMetaTypes(); }
    void standardClientSpeaksTheProtocol();
};

void TestWsNodeClient::standardClientSpeaksTheProtocol()
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    QVERIFY2(!node.isEmpty(), "node is not installed (scripts/install-deps.sh installs it)");
    const QString clientDir = qEnvironmentVariable("KOVR0_WS_CLIENT_DIR");
    QVERIFY2(QFile::exists(clientDir + QStringLiteral("/node_modules/ws/package.json")),
             qPrintable(QStringLiteral("no ws client in '%1': run scripts/install-node-clients.sh")
                            .arg(clientDir)));

    testsupport::WsServerRig rig(kSecret);
    QVERIFY(rig.port() != 0);

    QProcess client;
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
    QVERIFY2(!lines.isEmpty() && lines.takeLast() == QStringLiteral("closed 1000"),
             qPrintable(lines.join('\n') + errors));
    const QStringList expected{
        R"({"connected":true,"socketId":1})",
        R"({"pong":true,"requestId":"p1"})",
        R"({"ack":"startJob","requestId":"s1","prg":"D_MOTOR","job":"STATUS"})",
        R"({"ack":"listJobs","requestId":"l1","count":1,"jobs":[{"prg":"D_MOTOR","job":"STATUS",
            "virtualName":"","argument":"","requestorId":"node"}]})",
        R"({"ack":"stopJob","requestId":"t1","prg":"D_MOTOR","job":"STATUS"})",
        R"({"error":true,"code":"UNKNOWN_COMMAND","message":"Unrecognized or invalid message"})",
    };
    QCOMPARE(lines.size(), expected.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QVERIFY2(QJsonDocument::fromJson(lines.at(i).toUtf8()).object()
                     == QJsonDocument::fromJson(expected.at(i).toUtf8()).object(),
                 qPrintable(lines.at(i)));
    }
    QVERIFY(rig.service().listStartedJobs().isEmpty());
}

QTEST_GUILESS_MAIN(TestWsNodeClient)
#include "tst_wsnodeclient.moc"
