/*
 * Tests JobTool through its widgets: a click starts a run that reads a memory block in steps, one
 * job per step, logs each job and writes the DATEN bytes as hex text to a file. StandinSession
 * answers the jobs from a JSON description and counts the calls. RunnerThreadHarness supplies a
 * job runner whose session the tool borrows for the run and then hands back. The user lock, the
 * job queue and the API session are shared by the whole process, so cleanup checks or ends them
 * after each test.
 */
#include "jobs/ediabasapi.h"
#include "jobs/ediabasuserlock.h"
#include "jobs/jobqueue.h"
#include "jobs/qrunnerthread.h"
#include "jobservices/ediabasutils2.h"
#include "jobservices/ui/jobtool.h"
#include "support/runnerthreadharness.h"
#include "support/standinsession.h"
#include "support/testfiles.h"
#include "support/testtoolhost.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

#include <memory>

using testsupport::RunnerThreadHarness;
using testsupport::StandinSession;
using Status = QRunnerThread::Status;

namespace {

// Every read answers its length in bytes counting 00, 01, ...; the last is 8 bytes long.
const QByteArray kMemory = R"({ "ecus": {
 "MSV70": { "jobs": { "SPEICHER_LESEN": {
  "sets": [[ { "name": "DATEN", "format": "binary", "length": 254 } ]],
  "arguments": { "LAR;0x0003F8;8": { "sets": [[ { "name": "DATEN", "format": "binary", "length": 8 } ]] } }
 } } },
 "MOTOR": { "jobs": { "A": { "sets": [[ { "name": "WA", "format": "real", "value": 1.5 } ]] } } }
} })";

// A longer answer, one without DATEN and one that fails.
const QByteArray kMixed = R"({ "ecus": {
 "MSV70": { "jobs": { "SPEICHER_LESEN": {
  "sets": [[ { "name": "DATEN", "format": "binary", "length": 254 } ]],
  "arguments": {
   "LAR;0x0000FE;254": { "sets": [[ { "name": "DATEN", "format": "binary", "length": 300 } ]] },
   "LAR;0x0001FC;254": { "sets": [[ { "name": "OTHER", "format": "text", "value": "x" } ]] },
   "LAR;0x0002FA;254": { "error": { "code": 19, "text": "IFH-0009: NO RESPONSE" } },
   "LAR;0x0003F8;8": { "sets": [[ { "name": "DATEN", "format": "binary", "length": 8 } ]] }
  } } } }
} })";

// Every read stays busy for 50 ms.
const QByteArray kSlow = R"({ "ecus": {
 "MSV70": { "jobs": { "SPEICHER_LESEN": { "busyMs": 50,
  "sets": [[ { "name": "DATEN", "format": "binary", "length": 254 } ]] } } }
} })";

// Two hex digits per byte, so counting(254) is 508 characters long. Values wrap after FF:
// counting(300) continues with 00 and ends at 2B, since 299 - 256 = 43.
QByteArray counting(int length)
{
    QByteArray bytes;
    for (int i = 0; i < length; ++i)
        bytes.append(char(i & 0xFF));
    return bytes.toHex().toUpper();
}

// Finds the tool's controls by object name, so renaming one in the form leaves a null pointer
// here. The pointers belong to the tool and must not be used once it is gone.
struct Widgets
{
    explicit Widgets(JobTool& tool)
        : start(tool.findChild<QPushButton*>(QStringLiteral("pushButton")))
        , simulate(tool.findChild<QCheckBox*>(QStringLiteral("checkBox")))
        , log(tool.findChild<QTextEdit*>(QStringLiteral("textEdit")))
        , prefix(tool.findChild<QLineEdit*>(QStringLiteral("logFilePrefix")))
        , amount(tool.findChild<QLineEdit*>(QStringLiteral("arg3LineEdit")))
        , total(tool.findChild<QLineEdit*>(QStringLiteral("totalDataLengthEdit")))
    {
    }
    QStringList lines() const { return log->toPlainText().split(QLatin1Char('\n')); }
    // A run ends by logging this line, so the tests wait for it before they read the result file.
    bool closed() const { return lines().contains(QStringLiteral("file closed")); }

    QPushButton* start;
    QCheckBox* simulate;
    QTextEdit* log;
    QLineEdit* prefix;
    QLineEdit* amount;
    QLineEdit* total;
};

} // namespace

class TestJobTool : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void readsTheBlockIntoOneHexDump();
    void cutsLongDataAndLogsEveryJob();
    void runBorrowsTheMainRunnersSession();
    void simulatedRunLeavesEdiabasAlone();
    void refusedRunsSendNothing_data();
    void refusedRunsSendNothing();
    void closingDuringARunGivesTheSessionBack();
    void directJobHandsBackItsSets();

private:
    std::unique_ptr<StandinSession> m_lib;
};

void TestJobTool::initTestCase()
{
    m_lib = std::make_unique<StandinSession>(kMemory, "[serial]\nwaitbusy=true\n");
    QVERIFY2(m_lib->isValid(), qPrintable(m_lib->error()));
}

// Some tests switch to another description, so the default is put back here. The counters start at
// zero, which lets tests compare absolute numbers such as 5 jobs.
void TestJobTool::init()
{
    QVERIFY(m_lib->useDescription(kMemory));
    m_lib->resetStats();
}

// A test that leaves the user lock held fails here, even if its own checks passed. Destroying the
// queue keeps its jobs away from the next test's runner.
void TestJobTool::cleanup()
{
    QVERIFY(!EdiabasUserLock::instance().isLocked());
    JobQueue::destroy();
    apiEnd();
}

// The default block is 1024 bytes, read 254 at a time: four full reads reach offset 4 * 254 = 1016
// = 0x3F8, and a fifth fetches the last 8. In hex that makes 2048 characters.
void TestJobTool::readsTheBlockIntoOneHexDump()
{
    JobTool tool;
    Widgets w(tool);
    QCOMPARE(tool.windowTitle(), QStringLiteral("Job Tool"));
    QTest::mouseClick(w.start, Qt::LeftButton);
    // No second run while this one goes.
    QVERIFY(!w.start->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(w.closed(), 10000);
    QVERIFY(w.start->isEnabled());
    const QByteArray dump = testsupport::readBytes(tool.resultFileName());
    QCOMPARE(dump.size(), 2048);
    QCOMPARE(dump, counting(254).repeated(4) + counting(8));
    QVERIFY(QFileInfo(tool.resultFileName()).fileName().startsWith(QLatin1String("JobTool_")));
    QCOMPARE(m_lib->stat("job"), 5);
    // The run opened its own session, as there is no runner to borrow from, and must have closed
    // it by now.
    QCOMPARE(m_lib->stat("openSessions"), 0);
}

// One run meets a good answer, one of 300 bytes where 254 were asked for, one without DATEN, one
// that fails, and a short last one. The run goes on through all five: the long answer is cut to
// 254 bytes so that it does not spill into the next step, and the two without data add nothing to
// the file.
void TestJobTool::cutsLongDataAndLogsEveryJob()
{
    QVERIFY(m_lib->useDescription(kMixed));
    JobTool tool;
    Widgets w(tool);
    QTest::mouseClick(w.start, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w.closed(), 10000);
    const QStringList lines = w.lines();
    // Each job logs a separator, its argument with the error text, and then its results. The error
    // part is empty when the job succeeds.
    QCOMPARE(lines.mid(0, 3),
             (QStringList{ "-----------------------------",
                           "finished job with arg: LAR;0x000000;254,err:",
                           "result:DATEN:" + counting(254) }));
    QVERIFY(lines.contains(QStringLiteral("result:OTHER:x")));
    // 0x0002FA is 762 = 3 * 254, the offset of the fourth read. Its failure is logged and does not
    // end the run.
    QVERIFY(!lines.filter(QStringLiteral("LAR;0x0002FA;254,err:IFH-0009: NO RESPONSE")).isEmpty());
    QCOMPARE(lines.filter(QStringLiteral("finished job with arg:")).size(), 5);
    QCOMPARE(lines.last(), QStringLiteral("file closed"));
    // 254 bytes, the 300 cut to 254, nothing, nothing, 8.
    QCOMPARE(testsupport::readBytes(tool.resultFileName()),
             counting(254) + counting(300).left(508) + counting(8));
}

void TestJobTool::runBorrowsTheMainRunnersSession()
{
    RunnerThreadHarness h;
    CJob job("MOTOR", "A");
    QVERIFY(JobQueue::instance()->addJob(job));
    h.start();
    // The runner must have run a job, and so hold a session, before the tool asks for it;
    // otherwise the init count taken below would not yet be settled.
    QTRY_VERIFY_WITH_TIMEOUT(m_lib->stat("job") > 0, 5000);
    testsupport::TestToolHost host(h.runner());
    JobTool tool(nullptr, &host);
    Widgets w(tool);
    const int inits = m_lib->stat("init");
    QTest::mouseClick(w.start, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w.closed(), 10000);
    // The harness records the status changes, so the passing Lent state can still be checked after
    // the run is over.
    QVERIFY(h.statuses.contains(Status::Lent));
    QCOMPARE(testsupport::readBytes(tool.resultFileName()).size(), 2048);
    // Back to its own job, in a fresh session: one for the tool, one for the runner again.
    const int jobs = m_lib->stat("job");
    QTRY_COMPARE_WITH_TIMEOUT(h.statuses.last(), Status::Running, 5000);
    // The baseline was read after the tool's run had ended, so any further job comes from the
    // runner working again.
    QTRY_VERIFY_WITH_TIMEOUT(m_lib->stat("job") > jobs, 5000);
    // Checked last, because the runner's new session is certain to exist only once it has run a
    // job.
    QCOMPARE(m_lib->stat("init"), inits + 2);
    QVERIFY(h.stop());
}

// The log looks like that of a real run, with five finished jobs, yet no job reaches the library
// and the runner never lends its session. Nothing is queued for the runner, so a counted job could
// come from the tool alone.
void TestJobTool::simulatedRunLeavesEdiabasAlone()
{
    RunnerThreadHarness h;
    h.start();
    testsupport::TestToolHost host(h.runner());
    JobTool tool(nullptr, &host);
    Widgets w(tool);
    w.simulate->setChecked(true);
    QTest::mouseClick(w.start, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w.closed(), 10000);
    QCOMPARE(w.lines().filter(QStringLiteral("finished job with arg:")).size(), 5);
    QCOMPARE(m_lib->stat("job"), 0);
    QVERIFY(!h.statuses.contains(Status::Lent));
    QVERIFY(h.stop());
}

// Three reasons to refuse a run: a step of 0, which would never advance through the block, a file
// that cannot be opened, and a session that is not available. The expected line is compared as a
// prefix, so a message may go on after it.
void TestJobTool::refusedRunsSendNothing_data()
{
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("lockHeld");
    QTest::addColumn<QString>("line");
    QTest::newRow("step 0") << "0"
                            << "JobTool_" << false
                            << "Amount to increment must be a positive number";
    QTest::newRow("missing folder")
        << "254"
        << "no/such/folder/JobTool_" << false << "cannot open no/such/folder/JobTool_";
    QTest::newRow("session not lent")
        << "254"
        << "JobTool_" << true
        << "Cannot start: the job runner did not release the EDIABAS session. Nothing was sent.";
}

void TestJobTool::refusedRunsSendNothing()
{
    QFETCH(QString, amount);
    QFETCH(QString, prefix);
    QFETCH(bool, lockHeld);
    QFETCH(QString, line);
    // The test holds the user lock itself, which keeps the tool from getting the session.
    // tryLock(0) does not wait, so a lock left over from elsewhere fails at once.
    if (lockHeld)
        QVERIFY(EdiabasUserLock::instance().tryLock(0));
    // Files of earlier tests may still be there, so the number before and after is compared
    // instead of expecting none.
    const int files = int(QDir().entryList({ QStringLiteral("JobTool_*") }).size());
    {
        // The inner block destroys the tool while the lock is still held, so the job and file
        // counts below are taken when it can no longer change them.
        JobTool tool(nullptr, nullptr, 0);
        Widgets w(tool);
        w.amount->setText(amount);
        w.prefix->setText(prefix);
        QTest::mouseClick(w.start, Qt::LeftButton);
        QTRY_VERIFY(!w.log->toPlainText().isEmpty());
        QVERIFY2(w.lines().first().startsWith(line), qPrintable(w.lines().first()));
        // After a refusal the button must come back, or the user could not correct the input and
        // try again.
        QTRY_VERIFY(w.start->isEnabled());
    }
    if (lockHeld)
        EdiabasUserLock::instance().unlock();
    QCOMPARE(m_lib->stat("job"), 0);
    QCOMPARE(int(QDir().entryList({ QStringLiteral("JobTool_*") }).size()), files);
}

void TestJobTool::closingDuringARunGivesTheSessionBack()
{
    QVERIFY(m_lib->useDescription(kSlow));
    RunnerThreadHarness h;
    h.start();
    testsupport::TestToolHost host(h.runner());
    auto tool = std::make_unique<JobTool>(nullptr, &host);
    Widgets w(*tool);
    // 254000 bytes in steps of 254 are 1000 reads, which at 50 ms each would take about 50 s. The
    // run is therefore certain to be under way when the tool is destroyed.
    w.total->setText(QStringLiteral("254000"));
    QTest::mouseClick(w.start, Qt::LeftButton);
    // A successful read logs three lines, so more than six means that two reads are done and a
    // third has been logged in part.
    QTRY_VERIFY_WITH_TIMEOUT(w.lines().size() > 6, 10000);
    // Destroying the tool has to stop the run and free the lock before it returns, as the lock is
    // checked below without waiting. From here on the pointers in w are dangling.
    tool.reset();
    // The queued reads were dropped, not run.
    QVERIFY(m_lib->stat("job") < 100);
    QVERIFY(!EdiabasUserLock::instance().isLocked());
    QTRY_COMPARE_WITH_TIMEOUT(h.statuses.last(), Status::Running, 5000);
    QVERIFY(h.stop());
}

// Uses EdiabasUtils2 without the tool or a runner, so the test opens the API session itself.
void TestJobTool::directJobHandsBackItsSets()
{
    QVERIFY(apiInit());
    EdiabasUtils2 direct;
    direct.setJob(QStringLiteral("MSV70"), QStringLiteral("SPEICHER_LESEN"),
                  QStringLiteral("LAR;0x0003F8;8"));
    QSignalSpy finished(&direct, &EdiabasUtils2::apiJobFinished);
    // The return value is 1 for the failing job further down as well, so success has to be read
    // from the sets that the signal carries, not from this number.
    QCOMPARE(direct.execApiJob(), 1);
    QCOMPARE(finished.count(), 1);
    const ResultList sets = finished.at(0).at(0).value<ResultList>();
    // The text form of a binary result, as the library gives it.
    QCOMPARE(sets.value(1).value(0).text, QStringLiteral("00 01 02 03 04 05 06 07"));
    // A failing job hands back no sets.
    direct.setJob(QStringLiteral("NOPE"), QStringLiteral("X"), QString());
    QCOMPARE(direct.execApiJob(), 1);
    QVERIFY(finished.at(1).at(0).value<ResultList>().isEmpty());

    QSignalSpy started(&direct, &EdiabasUtils2::started);
    QSignalSpy ready(&direct, &EdiabasUtils2::ready);
    // With a block time of 0 the call comes back without a long wait. Both signals are counted
    // right after it, so they must be emitted within the call and not through the event loop.
    direct.setBlockMs(0);
    direct.longRunningFunc();
    QCOMPARE(started.count(), 1);
    QCOMPARE(ready.count(), 1);
    apiEnd();
}

QTEST_MAIN(TestJobTool)
#include "tst_jobtool.moc"
