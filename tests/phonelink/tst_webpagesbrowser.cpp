#include "jobs/jobmetatypes.h"
#include "jobs/jobresultring.h"
#include "support/wsserverrig.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

namespace {
const QString kSecret = QStringLiteral("0123456789abcdef0123456789abcdef");

// A Chromium from the environment, else the one on the PATH.
QString chromiumPath()
{
    const QString configured = qEnvironmentVariable("KOVR0_CHROMIUM");
    if (!configured.isEmpty())
        return configured;
    return QStandardPaths::findExecutable(QStringLiteral("chromium"));
}
} // namespace

// The program's pages in a real browser: Debian's headless Chromium, driven through
// playwright-core by node, against the server with a known secret and a job published every
// 100 ms. A missing browser, node or driver is a failure, not a skip.
class TestWebPagesBrowser : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerJobMetaTypes(); }
    void pagesShowThePushedJobs();
};

void TestWebPagesBrowser::pagesShowThePushedJobs()
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    QVERIFY2(!node.isEmpty(), "node is not installed (scripts/install-deps.sh installs it)");
    const QString chromium = chromiumPath();
    QVERIFY2(!chromium.isEmpty(), "no chromium on the PATH (scripts/install-deps.sh installs it)");
    const QString driverDir = qEnvironmentVariable("KOVR0_PLAYWRIGHT_DIR");
    QVERIFY2(
        QFile::exists(driverDir + QStringLiteral("/node_modules/playwright-core/package.json")),
        qPrintable(QStringLiteral("no playwright-core in '%1': run "
                                  "scripts/install-node-clients.sh")
                       .arg(driverDir)));
    const QDir source(qEnvironmentVariable("KOVR0_SOURCE_DIR"));

    JobResultRing ring;
    testsupport::WsServerRig rig(kSecret, &ring);
    QVERIFY(rig.port() != 0);

    QTimer publisher;
    connect(&publisher, &QTimer::timeout, this, [&ring] {
        auto job = JobPtr::create("D_MOTOR", "STATUS_MESSWERTBLOCK_LESEN");
        CJobResult temperature;
        temperature.name = "STAT_MOTORTEMPERATUR_WERT";
        temperature.format = CJobResult::FormatReal;
        temperature.formatName = "real";
        temperature.realValue = 87.5;
        temperature.text = QStringLiteral("87.5");
        temperature.unit = "degC";
        job->addResult(temperature);
        ring.publish(job, 0);
    });
    publisher.start(100);

    QProcess driver;
    QSignalSpy finished(&driver, &QProcess::finished);
    driver.start(node,
                 { source.filePath(QStringLiteral("tests/phonelink/pages.mjs")), chromium,
                   source.filePath(QStringLiteral("www")), QString::number(rig.port()), kSecret });
    // The server answers on this thread, so the wait keeps its events running.
    QVERIFY(finished.wait(120000));
    const QString errors = QString::fromUtf8(driver.readAllStandardError());
    QVERIFY2(driver.exitStatus() == QProcess::NormalExit && driver.exitCode() == 0,
             qPrintable(errors));

    QHash<QString, QJsonObject> seen;
    for (const QByteArray& line : driver.readAllStandardOutput().split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (!object.isEmpty())
            seen.insert(object.value("page").toString(), object);
    }
    for (const QJsonObject& page : std::as_const(seen)) {
        QVERIFY2(!page.contains("failed"), qPrintable(QJsonDocument(page).toJson()));
        QVERIFY2(page.value("errors").toArray().isEmpty(),
                 qPrintable(QJsonDocument(page).toJson()));
    }
    QCOMPARE(seen.size(), 4);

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

    QVERIFY(seen.value("unpaired").value("pairingShown").toBool());
    QCOMPARE(seen.value("unpaired").value("rows").toInt(-1), 0);
}

QTEST_GUILESS_MAIN(TestWebPagesBrowser)
#include "tst_webpagesbrowser.moc"
