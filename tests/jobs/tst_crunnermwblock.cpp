#include "jobs/crunner.h"
#include "jobs/ediabasapi.h"
#include "jobs/jobmetatypes.h"
#include "jobs/jobqueue.h"
#include "jobs/qrunnerthread.h"
#include "support/logcollector.h"
#include "support/runnerthreadharness.h"
#include "support/standinsession.h"

#include <QTest>

#include <memory>

using testsupport::LogCollector;
using testsupport::RunnerThreadHarness;
using testsupport::StandinSession;

namespace {

// The lower-case job exists so that the library accepts it; that leaves the runner's own
// comparison of names as the thing under test.
const QByteArray kDescription = R"json({
  "ecus": {
    "MOTOR": { "jobs": {
      "STATUS_MESSWERTBLOCK_LESEN": { "sets": [[ { "name": "STAT_N_WERT", "format": "real", "value": 800 } ]] },
      "STATUS_BLOCK_LESEN": { "sets": [[ { "name": "STAT_T_WERT", "format": "real", "value": 90 } ]] },
      "status_block_lesen": { "sets": [[ { "name": "STAT_T_WERT", "format": "real", "value": 90 } ]] }
    } }
  }
})json";

// These three are pieces of the runner's log lines and have to match its wording exactly,
// including the run numbers.
constexpr char kNewArgument[] = "new argument, define runs 1-3";
constexpr char kReadOnly[] = "run 4, read-only from now";
constexpr char kChanged[] = "argument changed again before read-only";

CJob blockJob(const char* job, const char* argument, const char* virtualName = "")
{
    CJob j("MOTOR", job);
    j.argument = argument;
    j.virtualName = virtualName;
    return j;
}

// The argument of each EDIABAS run, in order, from the runner's own run lines.
QStringList sentArguments(const LogCollector& log)
{
    QStringList sent;
    // The marker ends with the opening quote. From "with argument:'3;IDREH'" the rest is
    // "3;IDREH'", and chopping one character removes the closing quote.
    const QString marker = QStringLiteral("with argument:'");
    for (const testsupport::CapturedLine& line : log.lines()) {
        const qsizetype at = line.message.indexOf(marker);
        if (line.message.startsWith(QLatin1String("run apijob:")) && at >= 0) {
            QString argument = line.message.mid(at + marker.size());
            argument.chop(1);
            sent.append(argument);
        }
    }
    return sent;
}

} // namespace

class TestCRunnerMWBlock : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void definesThreeTimesThenSendsTheReadOnlyForm();
    void alternatingArgumentsWarnOnceAndNeverGoReadOnly();
    void settingOffNeverRewrites();
    void keysByEcuAndVirtualNameAndComparesJobNamesExactly();
    void simulatedJobsAreRewrittenToo();
    void queueChangeMakesTheNextRunDefineAgain();

private:
    QStringList runTimes(CRunner& runner, CJob job, int times);

    std::unique_ptr<StandinSession> m_lib;
};

void TestCRunnerMWBlock::initTestCase()
{
    registerJobMetaTypes();
    m_lib = std::make_unique<StandinSession>(kDescription);
    QVERIFY2(m_lib->isValid(), qPrintable(m_lib->error()));
}

void TestCRunnerMWBlock::init()
{
    // An empty settings file leaves clear_mw_block at its default, which is on.
    QVERIFY(!m_lib->work().writeFile(QStringLiteral("kovra.ini"), {}).isEmpty());
    m_lib->resetStats();
}

void TestCRunnerMWBlock::cleanup()
{
    apiEnd();
}

// Runs a fresh copy of the queued job each time, as the runner loop does, and returns what the
// library received.
QStringList TestCRunnerMWBlock::runTimes(CRunner& runner, CJob job, int times)
{
    QStringList sent;
    for (int i = 0; i < times; ++i) {
        // runJob changes the argument inside the job it is given. Passing the same object again
        // would feed "2;..." back in as if it were a new argument.
        CJob copy = job;
        runner.runJob(copy);
        sent.append(m_lib->lastArgument("parameters"));
    }
    return sent;
}

void TestCRunnerMWBlock::definesThreeTimesThenSendsTheReadOnlyForm()
{
    LogCollector log(QStringLiteral("runner"));
    CRunner runner;
    // Six runs show both the change at the fourth and that the read-only form then stays.
    const QStringList sent
        = runTimes(runner, blockJob("STATUS_MESSWERTBLOCK_LESEN", "3;IDREH;ITEMP"), 6);
    QCOMPARE(sent,
             QStringList({ "3;IDREH;ITEMP", "3;IDREH;ITEMP", "3;IDREH;ITEMP", "2;IDREH;ITEMP",
                           "2;IDREH;ITEMP", "2;IDREH;ITEMP" }));
    QCOMPARE(log.count(kNewArgument, log4cplus::INFO_LOG_LEVEL), 1);
    QCOMPARE(log.count(kReadOnly, log4cplus::INFO_LOG_LEVEL), 1);
    QVERIFY(log.contains(QStringLiteral("clear_mw_block: MOTOR/STATUS_MESSWERTBLOCK_LESEN run 4, "
                                        "read-only from now: 2;IDREH;ITEMP")));
    QCOMPARE(log.count(QStringLiteral("clear_mw_block"), log4cplus::WARN_LOG_LEVEL), 0);
}

void TestCRunnerMWBlock::alternatingArgumentsWarnOnceAndNeverGoReadOnly()
{
    LogCollector log(QStringLiteral("runner"));
    CRunner runner;
    QStringList sent;
    // Eight runs in the order A, B, A, B: each change starts the count again, so neither argument
    // reaches its fourth run in a row. Only the first change is logged as a warning, which keeps
    // the log short for jobs that go on like this.
    for (int i = 0; i < 4; ++i) {
        sent += runTimes(runner, blockJob("STATUS_BLOCK_LESEN", "3;JA;ID;A"), 1);
        sent += runTimes(runner, blockJob("STATUS_BLOCK_LESEN", "3;JA;ID;B"), 1);
    }
    QVERIFY(!sent.join(QLatin1Char(',')).contains(QLatin1String("NEIN")));
    QCOMPARE(log.count(kChanged, log4cplus::WARN_LOG_LEVEL), 1);
    QCOMPARE(log.count(kNewArgument), 1);
    QCOMPARE(log.count(kReadOnly), 0);
}

void TestCRunnerMWBlock::settingOffNeverRewrites()
{
    // Has to be written before the runner is built, as the setting is read once in the
    // constructor.
    QVERIFY(!m_lib->work()
                 .writeFile(QStringLiteral("kovra.ini"), "[customjob]\nclear_mw_block=0\n")
                 .isEmpty());
    LogCollector log(QStringLiteral("runner"));
    CRunner runner;
    QVERIFY(!runner.settings().clearMWBlock);
    const QStringList sent = runTimes(runner, blockJob("STATUS_BLOCK_LESEN", "3;JA;ID;A"), 5);
    QCOMPARE(sent, QStringList(5, QStringLiteral("3;JA;ID;A")));
    QCOMPARE(log.count(QStringLiteral("clear_mw_block:")), 0);
}

void TestCRunnerMWBlock::keysByEcuAndVirtualNameAndComparesJobNamesExactly()
{
    CRunner runner;
    // Same ECU and same job, different virtual names and arguments. With a shared count the two
    // would look like one job with alternating arguments and would not become read-only.
    const CJob first = blockJob("STATUS_BLOCK_LESEN", "3;JA;ID;A", "VIRT_A");
    const CJob second = blockJob("STATUS_BLOCK_LESEN", "3;JA;ID;B", "VIRT_B");
    QStringList sentFirst;
    QStringList sentSecond;
    // Interleaved: each virtual job counts its own runs.
    for (int i = 0; i < 4; ++i) {
        sentFirst += runTimes(runner, first, 1);
        sentSecond += runTimes(runner, second, 1);
    }
    QCOMPARE(sentFirst.last(), QStringLiteral("3;NEIN;ID;A"));
    QCOMPARE(sentSecond.last(), QStringLiteral("3;NEIN;ID;B"));
    QCOMPARE(sentFirst.count(QStringLiteral("3;JA;ID;A")), 3);

    // Five runs are enough to pass the fourth, so an unchanged argument shows that the name did
    // not match.
    const QStringList lower = runTimes(runner, blockJob("status_block_lesen", "3;JA;ID;A"), 5);
    QCOMPARE(lower, QStringList(5, QStringLiteral("3;JA;ID;A")));
}

void TestCRunnerMWBlock::simulatedJobsAreRewrittenToo()
{
    LogCollector log(QStringLiteral("runner"));
    CRunner runner;
    runner.setSimulationMode(true);
    CJob job = blockJob("STATUS_MESSWERTBLOCK_LESEN", "3;X");
    QStringList sent;
    for (int i = 0; i < 4; ++i) {
        CJob copy = job;
        runner.runJob(copy);
        // Reads the argument from the job itself, since a simulated job does not reach the
        // library.
        sent.append(QString::fromStdString(copy.argument));
    }
    QCOMPARE(sent, QStringList({ "3;X", "3;X", "3;X", "2;X" }));
    QCOMPARE(log.count(kReadOnly), 1);
}

void TestCRunnerMWBlock::queueChangeMakesTheNextRunDefineAgain()
{
    LogCollector log(QStringLiteral("runner"));
    RunnerThreadHarness harness;
    CJob job = blockJob("STATUS_MESSWERTBLOCK_LESEN", "3;IDREH");
    QVERIFY(JobQueue::instance()->addJob(job));
    harness.start();
    QTRY_VERIFY_WITH_TIMEOUT(sentArguments(log).size() >= 5, 20000);
    // Takes just the first five, as the thread goes on running the job and may have logged more by
    // now.
    QCOMPARE(sentArguments(log).mid(0, 5),
             QStringList({ "3;IDREH", "3;IDREH", "3;IDREH", "2;IDREH", "2;IDREH" }));
    QCOMPARE(log.count(kNewArgument), 1);

    // The queue's events reach the runner through the runner thread's wiring.
    JobQueue::instance()->removeJob(job);
    // Marks where the log stood after the removal. The job is added again with the same argument,
    // so nothing but the queue's events can tell the runner to define the block anew.
    const qsizetype before = sentArguments(log).size();
    QVERIFY(JobQueue::instance()->addJob(job));
    // Runs already under way when the queue changed may still send either form, as the runner
    // sees the removal and the new job at its own pace; once the new job is seen the block is
    // defined three times again, then read-only. Wait for that sequence itself, not for a run
    // count: stale runs ahead of it would end a count-based wait before it is complete.
    const QString defineAgain = QStringLiteral("3;IDREH,3;IDREH,3;IDREH,2;IDREH");
    // Reads the log afresh on each call, which the repeated check below needs while the runner
    // thread is still writing.
    const auto sentSince = [&] { return sentArguments(log).mid(before).join(QLatin1Char(',')); };
    QTRY_VERIFY_WITH_TIMEOUT(sentSince().contains(defineAgain), 20000);
    QVERIFY(harness.stop());
    JobQueue::instance()->removeJob(job);
    // One definition for each time the job was added; more are allowed, because the runs around
    // the change are not fixed.
    QVERIFY(log.count(kNewArgument) >= 2);
}

QTEST_MAIN(TestCRunnerMWBlock)
#include "tst_crunnermwblock.moc"
