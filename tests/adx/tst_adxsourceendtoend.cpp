#include "adx/adxinterfaceline.h"
#include "adx/adxlibrary.h"
#include "adx/adxsourcemanager.h"
#include "customjobs/customexpressionseditor.h"
#include "jobs/jobmetatypes.h"
#include "jobs/jobqueue.h"
#include "jobservices/jobviews.h"
#include "shell/appsettings.h"
#include "support/adxdemo.h"
#include "support/fakeserialdevice.h"
#include "support/logcollector.h"
#include "support/ptypair.h"
#include "support/ringrecorder.h"
#include "support/runnerthreadharness.h"
#include "support/standinsession.h"
#include "support/testfiles.h"

#include <QDir>
#include <QPointer>
#include <QSerialPort>
#include <QTest>
#include <QWidget>

#include <memory>

using testsupport::FakeSerialDevice;
using testsupport::LogCollector;
using testsupport::PtyPair;
using testsupport::RingRecorder;
using testsupport::RunnerThreadHarness;
using Status = QRunnerThread::Status;
using namespace testsupport::adxdemo;

namespace {

// The one ordinary job for the runner. Its entries in the ring show when the runner is working
// and, by their absence, when the line is lent.
const QByteArray kDescription = R"json({
  "ecus": { "MOTOR": { "jobs": {
    "A": { "busyMs": 20, "sets": [[ { "name": "WA", "format": "real", "value": 1.5 } ]] }
  } } }
})json";

// Adds a fifth result to the demo job: with RPM at 2000 it yields 1000, which shows that the job
// hook ran before publication.
const QByteArray kExpressions = R"(<x><customexpression><ecu>ADX_DEMO</ecu><job>MONITOR</job>
  <result><resultname>RPM_HALF</resultname><expression>RPM / 2</expression></result>
</customexpression></x>)";

// Counts the entries of one ECU from index from onward; a start at or past the end gives 0.
int countFrom(const QList<RingRecorder::Entry>& entries, qsizetype from, const char* ecu)
{
    int n = 0;
    for (qsizetype i = from; i < entries.size(); ++i)
        n += entries[i].job->ecu == ecu ? 1 : 0;
    return n;
}

// Gives -1 when the ECU has no entry, so callers compare with >= 0 before using it as an index.
qsizetype firstOf(const QList<RingRecorder::Entry>& entries, const char* ecu, qsizetype from = 0)
{
    for (qsizetype i = from; i < entries.size(); ++i) {
        if (entries[i].job->ecu == ecu)
            return i;
    }
    return -1;
}

} // namespace

// The ADX source borrowing the line from the real runner thread over the stand-in, the port
// opened as the program opens it (on a pty), and the job started through a view's Run lease.
class TestAdxSourceEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void leaseRunsTheAdxJobWhileTheRunnerWaits();
    void portAndHandOverSayWhyTheyFail();

private:
    std::unique_ptr<testsupport::StandinSession> m_session;
    std::unique_ptr<PtyPair> m_pty;
    std::unique_ptr<FakeSerialDevice> m_device;
};

void TestAdxSourceEndToEnd::initTestCase()
{
    registerJobMetaTypes();
    m_session = std::make_unique<testsupport::StandinSession>(kDescription);
    QVERIFY2(m_session->isValid(), qPrintable(m_session->error()));
    m_pty = std::make_unique<PtyPair>();
    QVERIFY2(m_pty->isValid(), qPrintable(m_pty->error()));
    m_device = std::make_unique<FakeSerialDevice>(*m_pty);
    m_device->addRule(kWake, kAck);
    m_device->addRule(kRequestBlock, kBlock);
    // openPort() takes its port name from this setting, which leads it to the pty instead of real
    // hardware.
    QVERIFY(AppSettings::instance()->setValue("serial", "port", m_pty->slavePath()));
    const QByteArray demo = testsupport::adxdemo::definition();
    QVERIFY(!m_session->work().writeFile("config/adx/demo.adx", demo).isEmpty());
    QVERIFY(!m_session->work().writeFile("config/customexpressions.xml", kExpressions).isEmpty());
    // Every view becomes a bare QWidget, so the lease can be tested without real graph views.
    // JobViews is a singleton, so cleanupTestCase() takes the factory out again.
    JobViews::instance()->setViewFactories(
        [](const CJob&, JobViews::Kind, const JobKey&) { return new QWidget; }, {});
}

void TestAdxSourceEndToEnd::cleanupTestCase()
{
    JobViews::instance()->setViewFactories({}, {});
    m_device.reset();
    m_pty.reset();
}

void TestAdxSourceEndToEnd::leaseRunsTheAdxJobWhileTheRunnerWaits()
{
    LogCollector log("adx");
    RingRecorder ring;
    RunnerThreadHarness harness;
    harness.start();
    CJob motor("MOTOR", "A");
    JobQueue::instance()->addJob(motor);
    // The macro evaluates the whole expression on each try: take() first fetches new entries, then
    // the search looks at them. The runner must be seen working before it is asked to lend, or the
    // later silence would prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT((ring.take(), firstOf(ring.entries(), "MOTOR") >= 0), 10000);

    auto manager = std::make_unique<AdxSourceManager>();
    // Installed before start(), so the source thread finds its way to the runner's line from its
    // first job on.
    AdxInterfaceLine::install(manager->source(), harness.runner());
    auto expressions = std::make_shared<CustomExpressionsEditor>();
    expressions->loadConfig();
    // The lambda owns a share of the editor, which therefore lives as long as the hook that calls
    // it.
    manager->jobHook = [expressions](CJob& job) { expressions->evaluate(job); };
    manager->start();

    const QList<AdxLibraryEntry> library = loadAdxLibrary(adxLibraryDir());
    QCOMPARE(library.size(), 1);
    // QPointer turns null if the view is destroyed elsewhere, so the delete below can never hit a
    // dead widget.
    QPointer<QWidget> view = JobViews::instance()->open(makeAdxJob(library[0], library[0].jobs[0]),
                                                        JobViews::Graphs, JobLeaseMode::Run);
    QVERIFY(view);

    QTRY_VERIFY_WITH_TIMEOUT(harness.statuses.contains(Status::Lent), 10000);
    QTRY_VERIFY_WITH_TIMEOUT((ring.take(), countFrom(ring.entries(), 0, "ADX_DEMO") >= 3), 10000);
    QVERIFY(log.contains("ADX session open, period 50 ms"));
    // A snapshot, so the indexes found in it stay valid for the checks that follow.
    const QList<RingRecorder::Entry> lent = ring.entries();
    const qsizetype firstAdx = firstOf(lent, "ADX_DEMO");
    // The runner handed the line over between two jobs and runs none while the session lasts.
    QCOMPARE(countFrom(lent, firstAdx, "MOTOR"), 0);
    const RingRecorder::Entry& adx = lent[firstAdx];
    QCOMPARE(adx.tag, 0);
    QCOMPARE(adx.job->jobName, std::string("MONITOR"));
    QCOMPARE(adx.job->results.size(), size_t(5)); // four readings and the expression
    QCOMPARE(adx.job->results[0].realValue, 2000.0);
    QCOMPARE(adx.job->results[4].name, std::string("RPM_HALF"));
    QCOMPARE(adx.job->results[4].realValue, 1000.0);

    // Polling goes on until the view is deleted, so request bytes may still arrive after this.
    // That is why the check below asks only how the received data ends.
    m_device->clearReceived();
    delete view.data(); // the lease goes with the view
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("ADX session closed, port given back"), 10000);
    QVERIFY(m_device->received().endsWith(kQuiet));
    QVERIFY(manager->source().registeredJobs().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(harness.statuses.last(), Status::Running, 10000);
    // Only MOTOR entries beyond this index count, since those from before the loan would satisfy
    // the check at once.
    const qsizetype before = ring.entries().size();
    QTRY_VERIFY_WITH_TIMEOUT((ring.take(), countFrom(ring.entries(), before, "MOTOR") > 0), 10000);

    // The source borrows from this runner, so the manager goes while the runner still exists.
    manager.reset();
    JobQueue::instance()->removeJob(motor);
    QVERIFY(harness.stop());
}

void TestAdxSourceEndToEnd::portAndHandOverSayWhyTheyFail()
{
    QString error;
    {
        // The inner block closes the port before the setting is changed and other names are tried.
        auto port = AdxInterfaceLine::openPort(&error);
        QVERIFY2(port, qPrintable(error));
        auto* serial = qobject_cast<QSerialPort*>(port.get());
        QVERIFY(serial);
        QCOMPARE(serial->baudRate(), 9600);
        QCOMPARE(serial->dataBits(), QSerialPort::Data8);
        QCOMPARE(serial->stopBits(), QSerialPort::OneStop);
        QCOMPARE(serial->flowControl(), QSerialPort::NoFlowControl);
        // Read from the device's end of the pty, which shows that the rate reached the line and
        // not just the QSerialPort object.
        QCOMPARE(m_device->lineSettings().baudRate, 9600);
    }

    // A blank name counts as no port set, so the message points to the settings and no open is
    // attempted under that name.
    QVERIFY(AppSettings::instance()->setValue("serial", "port", " "));
    QVERIFY(!AdxInterfaceLine::openPort(&error));
    QCOMPARE(error, QString("no serial port set (Settings > serial port)"));
    const QString missing = m_session->work().filePath("no-such-port");
    QVERIFY(AppSettings::instance()->setValue("serial", "port", missing));
    QVERIFY(!AdxInterfaceLine::openPort(&error));
    // "cannot open " has 12 characters and ": " has 2, so a text longer than the name plus 14 must
    // also carry the reason.
    QVERIFY2(error.startsWith("cannot open " + missing + ": ")
                 && error.size() > missing.size() + 14,
             qPrintable(error));
    // Put back because the setting is shared by the whole process.
    QVERIFY(AppSettings::instance()->setValue("serial", "port", m_pty->slavePath()));

    RunnerThreadHarness idle; // never started, so it never lends
    QVERIFY(!AdxInterfaceLine::borrowFromRunner(idle.runner(), 100, &error));
    QCOMPARE(error, QString("the job runner did not hand over the port (still in a job?)"));
}

// The views are widgets and need a QApplication, which the guiless main does not create.
QTEST_MAIN(TestAdxSourceEndToEnd)
#include "tst_adxsourceendtoend.moc"
