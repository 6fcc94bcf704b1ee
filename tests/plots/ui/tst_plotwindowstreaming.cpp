/*
 * Checks what a plot window hands to its streaming client and when it offers streaming at all. A
 * finished job goes from handleJobResultMainThread through the window's streaming dialog to a
 * recording client, so the test can compare whole records. Records pass only while that client
 * reports itself authenticated, and after each readyToStream signal the next job is preceded by a
 * meta record. The second test stores relay host and token before it opens a window and removes
 * both afterwards.
 */
#include "jobs/cjob.h"
#include "jobs/jobmetatypes.h"
#include "liveviews/datareceiver.h"
#include "phonelink/phonelinksettings.h"
#include "phonelink/streamingclient.h"
#include "phonelink/ui/streamingdialog.h"
#include "platform/credentialstore.h"
#include "plots/ui/plotwindow.h"
#include "shell/appsettings.h"
#include "support/jobresultbuilder.h"
#include "support/plotwindowfixture.h"

#include <QAction>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

namespace {

using testsupport::jobResult;

// A virtual job: the records name its key, which is the virtual name.
CJob streamedJob()
{
    CJob job("MSD80", "STATUS_MESSWERTE");
    job.virtualName = "MOTOR_WERTE";
    // The order of the two results fixes the numbers in the meta record: STAT_RPM_WERT becomes
    // "n":1 and STAT_TEMP_WERT "n":2.
    job.addResult(jobResult("STAT_RPM_WERT", CJobResult::FormatReal, "800", 800.0));
    job.addResult(jobResult("STAT_TEMP_WERT", CJobResult::FormatInteger, "42", 42.0));
    return job;
}

JobPtr finished(qint64 endTime)
{
    // Only the end time differs from the job the window was opened with. It comes from the test's
    // fixed clock, whereas the streamed timestamps are checked against the system clock.
    CJob job = streamedJob();
    job.endTime = endTime;
    return JobPtr::create(std::move(job));
}

class RecordingClient : public StreamingClient
{
public:
    bool isAuthenticated() const override { return authenticated; }
    // One list entry per call, so received.size() counts the records and an index picks one of
    // them.
    void send(const QByteArray& bytes) override { received.append(bytes); }

    // Starts as false, so the first job of the streaming test meets a client that may not receive
    // yet.
    bool authenticated = false;
    QList<QByteArray> received;
};

} // namespace

// What a plot window streams: records go out only through the streaming dialog, which hands
// them to an authenticated client alone.
class TestPlotWindowStreaming : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup() { m_windows.closeAll(); }

    void sendsMetaBeforeValues();
    void offersStreamingOnlyWithARelay_data();
    void offersStreamingOnlyWithARelay();

private:
    testsupport::PlotWindowFixture m_windows;
    // Fixed base in milliseconds; the jobs finish 1 to 4 ms after it, so no two share an end time.
    qint64 m_now = 1'700'000'000'000;
};

void TestPlotWindowStreaming::initTestCase()
{
    registerJobMetaTypes();
    QString error;
    QVERIFY2(m_windows.makeWorkDir(&error), qPrintable(error));
}

void TestPlotWindowStreaming::sendsMetaBeforeValues()
{
    PlotWindow* w = m_windows.openWithTable(streamedJob(), m_now);
    QVERIFY(w);
    w->onStreamingTriggered();
    StreamingDialog* dialog = w->streamingDialog();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->isWindow());
    // The dialog takes ownership of the client. The plain pointer is read before the move, because
    // owned is empty afterwards, and it stays valid only as long as the dialog keeps this client.
    auto owned = std::make_unique<RecordingClient>();
    RecordingClient* client = owned.get();
    dialog->setClient(std::move(owned));

    // The client is not authenticated yet: nothing reaches it, and this one job raises the dropped
    // count to 2.
    w->handleJobResultMainThread(finished(m_now + 1));
    QVERIFY(client->received.isEmpty());
    QCOMPARE(dialog->droppedCount(), 2);

    // The relay announces an authenticated peer.
    client->authenticated = true;
    emit dialog->readyToStream();
    // The two clock readings enclose both calls, so the timestamp inside a record must lie between
    // them, whatever the end time of the job says.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    w->handleJobResultMainThread(finished(m_now + 2));
    w->handleJobResultMainThread(finished(m_now + 3));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    // Two jobs give three records: meta, values, values. The meta record is not repeated while the
    // same peer stays.
    QCOMPARE(client->received.size(), 3);
    // Compared byte for byte, so another key order, a blank or a lost line end fails too.
    // STAT_RPM_WERT gets a readable display name although the job sets none; STAT_TEMP_WERT keeps
    // its result name.
    QCOMPARE(client->received[0],
             QByteArray(R"({"_type":"meta","columns":[)"
                        R"({"displayname":"Engine speed","ecu":"MSD80","job":"MOTOR_WERTE",)"
                        R"("n":1,"resultname":"STAT_RPM_WERT","virtualname":"MOTOR_WERTE"},)"
                        R"({"displayname":"STAT_TEMP_WERT","ecu":"MSD80","job":"MOTOR_WERTE",)"
                        R"("n":2,"resultname":"STAT_TEMP_WERT","virtualname":"MOTOR_WERTE"}]})"
                        "\n"));
    const QByteArray values = client->received[1];
    QVERIFY(values.endsWith('\n'));
    // The value 42.0 is written as 42, without a decimal point.
    QVERIFY2(values.contains(R"({"name":"STAT_TEMP_WERT","value":42})"), values.constData());
    QVERIFY(values.startsWith(R"({"timestamp":)"));
    const QJsonObject record = QJsonDocument::fromJson(values).object();
    QVERIFY(record.value("timestamp").toInteger() >= before);
    QVERIFY(record.value("timestamp").toInteger() <= after);
    const QJsonArray list = record.value("values").toArray();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0].toObject().value("name").toString(), QStringLiteral("STAT_RPM_WERT"));
    QCOMPARE(list[0].toObject().value("value").toDouble(), 800.0);
    QVERIFY(client->received[2].startsWith(R"({"timestamp":)"));

    // Each new peer gets a meta record before its first values.
    emit dialog->readyToStream();
    w->handleJobResultMainThread(finished(m_now + 4));
    // The one job adds two records, meta at index 3 and values at index 4.
    QCOMPARE(client->received.size(), 5);
    QVERIFY(client->received[3].startsWith(R"({"_type":"meta")"));
    QVERIFY(client->received[4].startsWith(R"({"timestamp":)"));

    // The same dialog comes back on the next use.
    w->onStreamingTriggered();
    QCOMPARE(w->streamingDialog(), dialog);
}

void TestPlotWindowStreaming::offersStreamingOnlyWithARelay_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("offered");
    // A null host means that the setting is absent, which is different from a host that was stored
    // as blank.
    QTest::newRow("nothing configured") << QString() << QString() << false;
    QTest::newRow("token and default host") << QString() << "K0vr0-Rel1" << true;
    QTest::newRow("token and own host") << "127.0.0.1"
                                        << "K0vr0-Rel1" << true;
    // A stored host of one blank counts as no host, so the default host does not step in and
    // streaming is not offered.
    QTest::newRow("token but host cleared") << " "
                                            << "K0vr0-Rel1" << false;
    QTest::newRow("token of the wrong length") << QString() << "short" << false;
}

void TestPlotWindowStreaming::offersStreamingOnlyWithARelay()
{
    QFETCH(QString, host);
    QFETCH(QString, token);
    QFETCH(bool, offered);
    const QString group = QString::fromLatin1(PhoneLinkSettings::kStreamingGroup);
    const QString hostKey = QString::fromLatin1(PhoneLinkSettings::kRelayHostKey);
    const QString tokenName = QString::fromLatin1(PhoneLinkSettings::kRelayTokenName);
    // isNull rather than isEmpty: only the null host of the data table removes the key, any other
    // text is stored as it is.
    if (host.isNull())
        QVERIFY(AppSettings::instance()->remove(group, hostKey));
    else
        QVERIFY(AppSettings::instance()->setValue(group, hostKey, host));
    QVERIFY(m_windows.credentials()->write(tokenName, token));

    // Host and token must be in place by now, because the action is read straight after the window
    // opens.
    PlotWindow* w = m_windows.open(streamedJob(), JobKey(), false);
    QCOMPARE(w->streamingAction()->isEnabled(), offered);
    QCOMPARE(w->streamingAction()->isVisible(), offered);
    // cleanup() only closes windows, so the stored token and host have to be taken back here.
    QVERIFY(m_windows.credentials()->remove(tokenName));
    QVERIFY(AppSettings::instance()->remove(group, hostKey));
}

QTEST_MAIN(TestPlotWindowStreaming)
#include "tst_plotwindowstreaming.moc"
