#include "jobs/jobmetatypes.h"
#include "jobs/jobresultring.h"
#include "support/headlesschromium.h"
#include "support/runnerthreadharness.h"
#include "support/standinsession.h"
#include "support/wsserverrig.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

namespace {
const QString kSecret = QStringLiteral("0123456789abcdef0123456789abcdef");

// What the job-control page runs once.
const QByteArray kDescription = R"json({
  "ecus": { "MOTOR": { "jobs": {
    "IDENT": { "sets": [[ { "name": "ID_BMW_NR", "format": "text", "value": "7 123 456" } ]] }
  } } }
})json";

JobPtr realJob(const char* job, const char* result, double value, const char* unit)
{
    auto pushed = JobPtr::create("D_MOTOR", job);
    CJobResult r;
    r.name = result;
    r.format = CJobResult::FormatReal;
    r.formatName = "real";
    r.realValue = value;
    r.text = QString::number(value);
    r.unit = unit;
    pushed->addResult(r);
    return pushed;
}

} // namespace

// The program's pages in a real browser: Debian's headless Chromium, driven through
// playwright-core by node, against the server with a known secret, a job published every 100 ms
// (two jobs in turn) and the runner on the stand-in EDIABAS for jobs run once. A missing
// browser, node or driver is a failure, not a skip.
class TestWebPagesBrowser : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerJobMetaTypes(); }
    void pagesShowThePushedJobs();
};

void TestWebPagesBrowser::pagesShowThePushedJobs()
{
    testsupport::HeadlessChromium chromium;
    QVERIFY2(chromium.isValid(), qPrintable(chromium.error()));
    const QDir source(qEnvironmentVariable("KOVR0_SOURCE_DIR"));

    testsupport::StandinSession lib(kDescription);
    QVERIFY2(lib.isValid(), qPrintable(lib.error()));
    JobResultRing ring;
    testsupport::WsServerRig rig(kSecret, &ring);
    QVERIFY(rig.port() != 0);
    testsupport::RunnerThreadHarness harness;
    rig.server().setRunnerThread(harness.runner());
    connect(harness.runner(), &QRunnerThread::oneShotFinished, &rig.server(),
            &WebSocketServer::onOneShotFinished, Qt::QueuedConnection);
    harness.start();
    // Started by no client: the job-control page lists it and shows its values, but may not
    // stop it.
    QVERIFY(rig.service().startJob({ "D_MOTOR", "STATUS_LIVE", {}, {}, "script", {} }, nullptr));

    QTimer publisher;
    int run = 0;
    // In turn, as the bar chart shows only the last job.
    connect(&publisher, &QTimer::timeout, this, [&ring, &run] {
        if (run++ % 2 == 0)
            ring.publish(
                realJob("STATUS_MESSWERTBLOCK_LESEN", "STAT_MOTORTEMPERATUR_WERT", 87.5, "degC"),
                0);
        else
            ring.publish(realJob("STATUS_LIVE", "STAT_DREHZAHL_WERT", 800 + 10 * (run % 50), "rpm"),
                         0);
    });
    publisher.start(100);

    const QHash<QString, QJsonObject> seen = chromium.run(
        QStringLiteral("pages.mjs"),
        { source.filePath(QStringLiteral("www")), QString::number(rig.port()), kSecret });
    QVERIFY2(!seen.isEmpty(), qPrintable(chromium.error()));
    for (const QJsonObject& page : std::as_const(seen)) {
        QVERIFY2(!page.contains("failed"), qPrintable(QJsonDocument(page).toJson()));
        QVERIFY2(page.value("errors").toArray().isEmpty(),
                 qPrintable(QJsonDocument(page).toJson()));
    }
    QCOMPARE(seen.size(), 6);

    const QJsonArray cells = seen.value("webview").value("cells").toArray();
    QCOMPARE(cells.size(), 6);
    QCOMPARE(cells.at(0).toString(), QStringLiteral("D_MOTOR"));
    QCOMPARE(cells.at(1).toString(), QStringLiteral("STATUS_MESSWERTBLOCK_LESEN"));
    QCOMPARE(cells.at(2).toString(), QStringLiteral("STAT_MOTORTEMPERATUR_WERT"));
    QCOMPARE(cells.at(4).toString(), QStringLiteral("87.5"));
    QCOMPARE(cells.at(5).toString(), QStringLiteral("degC"));

    QCOMPARE(seen.value("bargraph").value("value").toString(), QStringLiteral("87.5 degC"));
    QVERIFY(seen.value("bargraph").value("width").toDouble() > 0);
    QVERIFY(seen.value("barchart").value("height").toDouble() > 0);
    // A long name ran past the chart's bottom edge and was cut there.
    QVERIFY(seen.value("barchart").value("labelInside").toBool());
    QCOMPARE(seen.value("barchart").value("labelTip").toString(),
             QStringLiteral("STAT_MOTORTEMPERATUR_WERT [degC]"));

    const QJsonObject control = seen.value("jobcontrol");
    QCOMPARE(control.value("listed").toArray().at(1).toString(), QStringLiteral("STATUS_LIVE"));
    const QJsonArray values = control.value("values").toArray();
    QVERIFY(values.at(0).toString() != values.at(1).toString());
    QVERIFY(values.at(0).toString().toDouble() >= 800);
    QCOMPARE(control.value("started").toString(),
             QStringLiteral("Started D_GETRIEBE STATUS_LESEN"));
    const QJsonArray startedRow = control.value("startedRow").toArray();
    QCOMPARE(startedRow.at(3).toString(), QStringLiteral("1"));
    QCOMPARE(startedRow.at(4).toString(), QStringLiteral("jobcontrol"));
    QCOMPARE(control.value("stopped").toString(),
             QStringLiteral("Stopped D_GETRIEBE STATUS_LESEN"));
    QVERIFY(control.value("refused").toString().contains("only Kovr0 stops it"));
    QCOMPARE(control.value("onceTitle").toString(), QStringLiteral("MOTOR · IDENT: OK"));
    bool sawIdent = false;
    for (const QJsonValue& row : control.value("onceRows").toArray())
        sawIdent |= row.toArray().at(0).toString() == QLatin1String("ID_BMW_NR")
            && row.toArray().at(2).toString() == QLatin1String("7 123 456");
    QVERIFY(sawIdent);
    // What the page started it also stopped; the job it was refused runs on.
    const QList<CJob> running = rig.service().listStartedJobs();
    QCOMPARE(running.size(), 1);
    QCOMPARE(running.first().jobName, std::string("STATUS_LIVE"));

    const QJsonObject unpairedControl = seen.value("jobcontrol-unpaired");
    QVERIFY(unpairedControl.value("pairingShown").toBool());
    QVERIFY(!unpairedControl.value("controlShown").toBool());
    QVERIFY(unpairedControl.value("label").toString().contains("Settings"));

    QVERIFY(seen.value("unpaired").value("pairingShown").toBool());
    QCOMPARE(seen.value("unpaired").value("rows").toInt(-1), 0);
}

QTEST_GUILESS_MAIN(TestWebPagesBrowser)
#include "tst_webpagesbrowser.moc"
