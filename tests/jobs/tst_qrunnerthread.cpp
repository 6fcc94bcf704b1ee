/*
 * Runs a QRunnerThread against a scripted EDIABAS session and checks what comes out of it: ring
 * entries, one-shot answers, status changes, log lines, metrics and the session's own call counts.
 * Queued jobs are picked in turn, executed and published to the ring, which the cases drain
 * through a cursor; one-shots bypass both queue and ring. Lending takes EDIABAS away from the
 * runner until it has been returned as often as it was lent. Queue, scheduler, ring and settings
 * are process-wide, so init gives each case a fresh cursor and cleanup removes what the case left
 * behind.
 */
#include "diagnostics/statsregistry.h"
#include "jobs/ediabasapi.h"
#include "jobs/ediabasrefusals.h"
#include "jobs/externalsourceregistry.h"
#include "jobs/jobqueue.h"
#include "jobs/jobresultring.h"
#include "jobs/jobscheduler.h"
#include "jobs/qrunnerthread.h"
#include "shell/appsettings.h"
#include "support/logcollector.h"
#include "support/runnerthreadharness.h"
#include "support/standinsession.h"

#include <QDateTime>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

using testsupport::LogCollector;
using testsupport::RunnerThreadHarness;
using testsupport::StandinSession;
using Status = QRunnerThread::Status;

namespace {

// The scripted ECU. A gives one result and B fails with error 19. SLOW and FINISHING complete
// after 1500 and 600 ms, STUCK does not end by itself, and BROKEN ends without completing. Several
// cases rely on these times, for instance on SLOW outlasting a 300 ms wait.
const QByteArray kDescription = R"json({
  "ecus": { "MOTOR": { "jobs": {
    "A": { "sets": [[ { "name": "WA", "format": "real", "value": 1.5 } ]] },
    "B": { "error": { "code": 19, "text": "IFH-0009: NO RESPONSE FROM CONTROLUNIT" } },
    "SLOW": { "busyMs": 1500, "sets": [[ { "name": "WS", "format": "text", "value": "done" } ]] },
    "FINISHING": { "busyMs": 600, "sets": [[ { "name": "WS", "format": "text", "value": "done" } ]] },
    "STUCK": { "stuck": true },
    "BROKEN": { "state": 2 }
  } } }
})json";

const QString kExternal = QStringLiteral("EXTSRC");
// Has to match the name under which the runner records its metric, otherwise metricCount finds
// nothing and returns -1.
const QString kJobMetric = QStringLiteral("Runner: EDIABAS job");

// One read from the ring. Holding the JobPtr keeps the job alive even after the ring has reused
// its slot.
struct RingEntry
{
    JobPtr job;
    int tag = 0;
};

// Returns -1 for a metric that does not exist, so a comparison with 0 also requires that the
// metric is there.
qint64 metricCount(const QString& name)
{
    for (const kovra::MetricSnapshot& s : kovra::StatsRegistry::instance().snapshot()) {
        if (s.name == name)
            return s.count;
    }
    return -1;
}

QString jobNameOf(const RingEntry& e)
{
    return QString::fromStdString(e.job->jobName);
}

} // namespace

class TestQRunnerThread : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void queuedJobsAlternateIntoTheRing_data();
    void queuedJobsAlternateIntoTheRing();
    void externalSourceJobsNeverRun();
    void jobWithoutNamesIsNeitherRunNorPublished();
    void blankJobAloneLetsTheLoopIdle();
    void queueChangesReachTheRunningLoop();
    void unfinishedJobsArePublishedAsFailures_data();
    void unfinishedJobsArePublishedAsFailures();
    void stopDuringAJobPublishesItThenEnds();
    void stopBreaksOffAJobStuckInEdiabas();
    void oneShotsAreAnsweredButNotPublished();
    void dueScheduledJobIsOnlyLogged_data();
    void dueScheduledJobIsOnlyLogged();

    void lendWhileIdleRefusesCallsUntilReturned_data();
    void lendWhileIdleRefusesCallsUntilReturned();
    void lendDuringALongJobTimesOutAndReleasesLater();
    void runnerStaysLentUntilTheLastReturn();
    void simultaneousLendersAreAllConfirmed();
    void unmatchedReturnIsIgnored();
    void callsMadeOnTheRunnerThreadAreRefused();
    void queuedCallFailsWhenTheSessionIsHandedOver();
    void stopWhileLentEndsTheLoop();

private:
    void queue(const char* ecu, const char* job);
    void drain();

    std::unique_ptr<StandinSession> m_lib;
    // Registered anew for each case. A new cursor starts at the current publication, so entries
    // that earlier cases left in the process-wide ring are not seen.
    JobResultRing::Cursor* m_reader = nullptr;
    QList<RingEntry> m_ring;
    // Remembers that the case added a stats listener, so that cleanup can remove it even when the
    // case failed half-way.
    bool m_listening = false;
};

void TestQRunnerThread::initTestCase()
{
    // Poll EDIABAS while busy, so that a slow job really takes its time on the runner.
    m_lib = std::make_unique<StandinSession>(kDescription, "[serial]\nwaitbusy=true\n");
    QVERIFY2(m_lib->isValid(), qPrintable(m_lib->error()));
}

void TestQRunnerThread::init()
{
    // One session serves all cases, so its counters have to start from zero each time.
    m_lib->resetStats();
    m_reader = JobResultRing::instance()->registerReader();
    m_ring.clear();
}

void TestQRunnerThread::cleanup()
{
    if (m_listening)
        kovra::StatsRegistry::instance().removeListener();
    m_listening = false;
    ExternalSourceRegistry::instance()->unregisterName(kExternal);
    // One data row switches waitbusy off, while the other cases count on the runner waiting for a
    // busy job.
    AppSettings::instance()->setValue(QStringLiteral("serial"), QStringLiteral("waitbusy"), true);
    // The case's local harness has been destroyed by now. Scheduler and queue must not go while a
    // runner loop can still reach them.
    JobScheduler::destroyInstance();
    JobQueue::destroy();
    // Whatever a failed test left open must not carry over.
    apiEnd();
}

void TestQRunnerThread::queue(const char* ecu, const char* job)
{
    CJob j(ecu, job);
    // On failure QVERIFY returns from this helper only: the failure is recorded, but the calling
    // case goes on.
    QVERIFY(JobQueue::instance()->addJob(j));
}

void TestQRunnerThread::drain()
{
    JobPtr job;
    int tag = 0;
    // Entries are appended and m_ring is cleared only in init, so calling this repeatedly from a
    // polling condition loses nothing.
    while (JobResultRing::instance()->tryRead(m_reader, job, tag))
        m_ring.append({ job, tag });
}

void TestQRunnerThread::queuedJobsAlternateIntoTheRing_data()
{
    QTest::addColumn<bool>("listened");
    QTest::newRow("metrics window open") << true;
    QTest::newRow("nobody listens") << false;
}

void TestQRunnerThread::queuedJobsAlternateIntoTheRing()
{
    QFETCH(bool, listened);
    if (listened)
        kovra::StatsRegistry::instance().addListener();
    m_listening = listened;
    LogCollector log(QStringLiteral("qrunnerthread"), log4cplus::INFO_LOG_LEVEL);
    queue("MOTOR", "A");
    queue("MOTOR", "B");

    RunnerThreadHarness h;
    h.start();
    // The comma expression drains on each poll before it looks at the size. Without that the size
    // would never grow and the wait would time out.
    QTRY_VERIFY_WITH_TIMEOUT((drain(), m_ring.size() >= 6), 10000);
    QVERIFY(h.stop());
    // Fetches what was published between the last poll and the end of the loop. Only with the loop
    // stopped do the ring entries and the session's counts below belong together.
    drain();

    for (int i = 0; i < m_ring.size(); ++i) {
        const RingEntry& e = m_ring[i];
        QCOMPARE(e.job->ecu, std::string("MOTOR"));
        if (i > 0)
            QVERIFY2(jobNameOf(e) != jobNameOf(m_ring[i - 1]), "round robin must alternate");
        // The tag is what runJob returned: B fails with EDIABAS error 19 and is published anyway.
        QCOMPARE(e.tag, jobNameOf(e) == QLatin1String("A") ? 0 : 19);
        if (e.tag == 0)
            QCOMPARE(e.job->resultCount(), 1);
    }
    QVERIFY(
        log.contains(QStringLiteral("EDIABAS Error: 19,IFH-0009: NO RESPONSE FROM CONTROLUNIT")));
    // Each execution has given exactly one ring entry, the failed ones included.
    QCOMPARE(m_lib->stat("job"), m_ring.size());
    // Without a listener the metric exists but stays at 0. The listened row runs first, so this
    // also shows that its counts do not carry over.
    QCOMPARE(metricCount(kJobMetric), listened ? qint64(m_ring.size()) : qint64(0));
}

void TestQRunnerThread::externalSourceJobsNeverRun()
{
    ExternalSourceRegistry::instance()->registerName(kExternal,
                                                     ExternalSourceRegistry::QueueDriven);
    LogCollector log(QStringLiteral("qrunnerthread"), log4cplus::DEBUG_LOG_LEVEL);
    queue("EXTSRC", "LAMBDA");

    RunnerThreadHarness h;
    h.start();
    // An external-only queue counts as empty: the runner idles in its waits.
    QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("Waiting for jobs...")) >= 2, 5000);
    // Two waiting messages mean that the loop has come round again with the external job still
    // queued, so an empty ring is not just a matter of looking too early.
    drain();
    QVERIFY(m_ring.isEmpty());
    QCOMPARE(m_lib->stat("job"), 0);

    // Beside a runnable job the external one is still picked in turn, and skipped.
    queue("MOTOR", "A");
    // Waiting for four entries lets the round robin come past the external job several times.
    QTRY_VERIFY_WITH_TIMEOUT((drain(), m_ring.size() >= 4), 10000);
    QVERIFY(h.stop());
    drain();
    for (const RingEntry& e : std::as_const(m_ring))
        QCOMPARE(jobNameOf(e), QStringLiteral("A"));
    QCOMPARE(m_lib->stat("job"), m_ring.size());
}

void TestQRunnerThread::jobWithoutNamesIsNeitherRunNorPublished()
{
    // A key emptied between picking and copying used to run an empty EDIABAS job and publish it.
    LogCollector log(QStringLiteral("qrunnerthread"), log4cplus::DEBUG_LOG_LEVEL);
    queue("MOTOR", "A");
    // addJob accepts a job without ECU and job name, so it is left to the runner to skip it.
    CJob empty;
    QVERIFY(JobQueue::instance()->addJob(empty));

    RunnerThreadHarness h;
    h.start();
    QTRY_VERIFY_WITH_TIMEOUT((drain(), m_ring.size() >= 4), 10000);
    QVERIFY(h.stop());
    drain();
    for (const RingEntry& e : std::as_const(m_ring))
        QCOMPARE(jobNameOf(e), QStringLiteral("A"));
    QCOMPARE(m_lib->stat("job"), m_ring.size());
    QVERIFY(log.contains(QStringLiteral("names no ECU, job or telegram - skipped")));
}

void TestQRunnerThread::blankJobAloneLetsTheLoopIdle()
{
    // A queued job with only a virtual name counted as runnable and was skipped on every pass:
    // the loop never waited and spun at full CPU.
    LogCollector log(QStringLiteral("qrunnerthread"), log4cplus::DEBUG_LOG_LEVEL);
    CJob blank;
    blank.virtualName = "MY_VIEW";
    QVERIFY(JobQueue::instance()->addJob(blank));
    QCOMPARE(JobQueue::instance()->hasRunnableJobs(), 0);

    RunnerThreadHarness h;
    h.start();
    QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("Waiting for jobs...")) >= 2, 2000);
    QVERIFY(h.stop());
    // A few skips are tolerated. A loop that did not wait would log one on each pass and soon
    // exceed this.
    QVERIFY(log.count(QStringLiteral("- skipped")) <= 2);
    drain();
    QVERIFY(m_ring.isEmpty());
    QCOMPARE(m_lib->stat("job"), 0);
}

void TestQRunnerThread::queueChangesReachTheRunningLoop()
{
    // The slot was queued to the runner's own thread, which runs the loop and handles no events:
    // every change left an event with a job copy there until shutdown, and no wake-up came.
    ExternalSourceRegistry::instance()->registerName(kExternal,
                                                     ExternalSourceRegistry::QueueDriven);
    LogCollector log(QStringLiteral("qrunnerthread"), log4cplus::DEBUG_LOG_LEVEL);
    RunnerThreadHarness h;
    h.start();
    // The loop must be running before the queue changes, since a change made earlier would not
    // show whether it reaches a running loop.
    QTRY_COMPARE_WITH_TIMEOUT(h.statuses, QList<Status>{ Status::Running }, 5000);
    constexpr int kChanges = 100;
    for (int i = 0; i < kChanges; ++i) {
        // The ECU is registered as external, so the loop executes none of these jobs and only the
        // test adds and removes them.
        CJob job("EXTSRC", "LAMBDA_" + std::to_string(i));
        QVERIFY(JobQueue::instance()->addJob(job));
        JobQueue::instance()->removeJob(job);
    }
    // Compared without polling: each change must have been handled by the time addJob or removeJob
    // returns.
    QCOMPARE(log.count(QStringLiteral("onJobQueueStatusChanged: event:1, jobsCount:1")), kChanges);
    QCOMPARE(log.count(QStringLiteral("onJobQueueStatusChanged: event:0, jobsCount:0")), kChanges);
    // There are 200 changes but 100 wake-ups, so only one change of each pair wakes the loop.
    QCOMPARE(log.count(QStringLiteral("onJobQueueStatusChanged: wake up time")), kChanges);
    // The message for the end of the loop must still be missing, which shows that the changes were
    // handled before stop() and not during shutdown.
    QVERIFY(!log.contains(QStringLiteral("<run()")));
    QVERIFY(h.stop());
}

void TestQRunnerThread::unfinishedJobsArePublishedAsFailures_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<bool>("waitbusy");
    QTest::addColumn<bool>("stop");
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<int>("breaks");
    const QString busy = QStringLiteral("The job was still busy when it was stopped.");
    // A stuck job has to be broken off explicitly, hence one break.
    QTest::newRow("stuck job, runner stopped")
        << "STUCK" << true << true << int(CRunner::CodeJobStillBusy) << busy << 1;
    // With waitbusy off the runner does not wait for the 1500 ms job to end. It is reported as
    // still busy, and no break is sent.
    QTest::newRow("busy job, waitbusy off")
        << "SLOW" << false << false << int(CRunner::CodeJobStillBusy) << busy << 0;
    QTest::newRow("broken job") << "BROKEN" << true << false << int(CRunner::CodeJobBrokenOff)
                                << "The job was broken off." << 0;
}

void TestQRunnerThread::unfinishedJobsArePublishedAsFailures()
{
    // Jobs that ended busy or broken used to be published with tag 0, no results and no text.
    QFETCH(QString, job);
    QFETCH(bool, waitbusy);
    QFETCH(bool, stop);
    QFETCH(int, tag);
    QFETCH(QString, errorText);
    QFETCH(int, breaks);
    // Set before the harness starts, so that the runner already finds the value when it takes the
    // job.
    AppSettings::instance()->setValue(QStringLiteral("serial"), QStringLiteral("waitbusy"),
                                      waitbusy);
    queue("MOTOR", job.toLatin1().constData());
    RunnerThreadHarness h;
    h.start();
    if (stop) {
        // The session has received the job once this count is 1, so the stop meets a running job
        // and not an idle loop.
        QTRY_COMPARE_WITH_TIMEOUT(m_lib->stat("job"), 1, 5000);
        h.runner()->stop();
    }
    QTRY_VERIFY_WITH_TIMEOUT((drain(), !m_ring.isEmpty()), 10000);
    QVERIFY(h.stop());
    // The job stays queued, so the rows without an early stop can publish it more than once. The
    // first entry is enough to judge.
    const RingEntry& first = m_ring.first();
    QCOMPARE(jobNameOf(first), job);
    QCOMPARE(first.tag, tag);
    QCOMPARE(QString::fromStdString(first.job->errorText), errorText);
    QCOMPARE(first.job->resultCount(), 0);
    QCOMPARE(m_lib->stat("break"), breaks);
}

void TestQRunnerThread::stopDuringAJobPublishesItThenEnds()
{
    LogCollector log(QStringLiteral("qrunnerthread"), log4cplus::INFO_LOG_LEVEL);
    queue("MOTOR", "FINISHING");
    RunnerThreadHarness h;
    h.start();
    QTRY_COMPARE_WITH_TIMEOUT(m_lib->stat("job"), 1, 5000);

    // The job is running, with at most 600 ms to go. It may finish and is published, and then the
    // loop ends instead of picking the still queued job again, so the ring holds one entry.
    h.runner()->stop();
    QVERIFY(h.waitForLoopEnd(10000));
    drain();
    QCOMPARE(m_ring.size(), 1);
    QCOMPARE(m_ring[0].tag, 0);
    // Completed, not broken off: the results are there.
    QCOMPARE(m_ring[0].job->resultCount(), 1);
    QCOMPARE(m_ring[0].job->resultAt(0).text, QStringLiteral("done"));
    QCOMPARE(m_lib->stat("break"), 0);
    QCOMPARE(log.count(QStringLiteral("calling runner.stop"), log4cplus::INFO_LOG_LEVEL), 1);
    QVERIFY(log.contains(QStringLiteral("<run()"), log4cplus::INFO_LOG_LEVEL));

    // After the loop, posted calls are refused with the closing text.
    QString error;
    // The lambda refers to this local, so a refused call must neither run now nor be kept for
    // later.
    bool ran = false;
    QVERIFY(!h.runner()->callOnRunner([&ran](CRunner&) { ran = true; }, 1000, &error));
    QVERIFY(!ran);
    QCOMPARE(error, QString::fromLatin1(EdiabasRefusals::kRunnerStopped));
}

void TestQRunnerThread::stopBreaksOffAJobStuckInEdiabas()
{
    LogCollector log(QStringLiteral("qrunnerthread"), log4cplus::INFO_LOG_LEVEL);
    queue("MOTOR", "STUCK");
    RunnerThreadHarness h;
    h.start();
    QTRY_COMPARE_WITH_TIMEOUT(m_lib->stat("job"), 1, 5000);
    h.runner()->stop();
    // Well within the owner's wait at shutdown; the job never ends by itself.
    QVERIFY(h.waitForLoopEnd(5000));
    QVERIFY(log.contains(QStringLiteral("calling runner.stop")));
    // The job is still queued, but the stop keeps the loop from starting it a second time.
    QCOMPARE(m_lib->stat("job"), 1);
    // The runner itself broke the job off (not a later end of its session) and published it
    // as a failure.
    QCOMPARE(m_lib->stat("break"), 1);
    QCOMPARE(m_lib->stat("end"), 0);
    drain();
    QCOMPARE(m_ring.size(), 1);
    QCOMPARE(m_ring[0].tag, int(CRunner::CodeJobStillBusy));
    QVERIFY(!m_ring[0].job->errorText.empty());
}

void TestQRunnerThread::oneShotsAreAnsweredButNotPublished()
{
    // With a listener present, the metric of 0 at the end shows that one-shots are not counted,
    // and not merely that nobody was listening.
    kovra::StatsRegistry::instance().addListener();
    m_listening = true;
    RunnerThreadHarness h;
    h.start();
    h.runner()->executeOneShot(CJob("MOTOR", "A"), 42, QStringLiteral("req-1"));
    h.runner()->executeOneShot(CJob("MOTOR", "B"), 43, QStringLiteral("req-2"));
    QTRY_COMPARE_WITH_TIMEOUT(h.oneShots.size(), 2, 5000);

    // Answers come in the order of the requests and bring the caller's socket and request ids back
    // unchanged. A failing job is answered as well, with its EDIABAS error as the result.
    const RunnerThreadHarness::OneShotAnswer& a = h.oneShots[0];
    QCOMPARE(a.socketId, qulonglong(42));
    QCOMPARE(a.requestId, QStringLiteral("req-1"));
    QCOMPARE(a.job->jobName, std::string("A"));
    QCOMPARE(a.result, 0);
    QCOMPARE(a.job->resultCount(), 1);
    const RunnerThreadHarness::OneShotAnswer& b = h.oneShots[1];
    QCOMPARE(b.socketId, qulonglong(43));
    QCOMPARE(b.requestId, QStringLiteral("req-2"));
    QCOMPARE(b.result, 19);
    QCOMPARE(b.job->errorText, std::string("IFH-0009: NO RESPONSE FROM CONTROLUNIT"));

    QVERIFY(h.stop());
    drain();
    QVERIFY(m_ring.isEmpty());
    QCOMPARE(metricCount(kJobMetric), qint64(0));
}

void TestQRunnerThread::dueScheduledJobIsOnlyLogged_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<qint64>("intervalMs");
    QTest::addColumn<int>("sink");
    QTest::addColumn<qulonglong>("socketId");
    QTest::addColumn<QString>("line");

    QTest::newRow("once into the ring")
        << int(JobScheduleOptions::Once) << qint64(0) << int(JobScheduleOptions::RingBuffer)
        << qulonglong(0)
        << "[scheduler] DUE (NOT executed) key='A.MOTOR' prg='MOTOR' job='A' mode=Once "
           "intervalMs=0 sink=RingBuffer socketId=0";
    QTest::newRow("interval to a phone")
        << int(JobScheduleOptions::Interval) << qint64(1000) << int(JobScheduleOptions::Callback)
        << qulonglong(77)
        << "[scheduler] DUE (NOT executed) key='A.MOTOR' prg='MOTOR' job='A' mode=Interval "
           "intervalMs=1000 sink=Callback socketId=77";
}

void TestQRunnerThread::dueScheduledJobIsOnlyLogged()
{
    QFETCH(int, mode);
    QFETCH(qint64, intervalMs);
    QFETCH(int, sink);
    QFETCH(qulonglong, socketId);
    QFETCH(QString, line);

    LogCollector log(QStringLiteral("qrunnerthread"), log4cplus::INFO_LOG_LEVEL);
    // The job is scheduled 2 * intervalMs + 1 ms in the past. An interval of 1000 puts that 2001
    // ms back, so the first period ended 1001 ms ago; an interval of 0 puts it 1 ms back.
    JobScheduleOptions options;
    options.mode = mode;
    options.intervalMs = intervalMs;
    options.sink = sink;
    options.socketId = socketId;
    // Planned long enough ago to be due at once.
    JobScheduler::instance()->schedule(CJob("MOTOR", "A"), options,
                                       QDateTime::currentMSecsSinceEpoch() - 2 * intervalMs - 1);

    RunnerThreadHarness h;
    h.start();
    // The scheduler is looked at in a round that has work: a one-shot brings one.
    h.runner()->executeOneShot(CJob("MOTOR", "B"), 1, QStringLiteral("r"));
    QTRY_COMPARE_WITH_TIMEOUT(h.oneShots.size(), 1, 5000);
    // One line is enough for the interval row too: the missed periods give a single hand-out, and
    // the next is due only an interval later.
    QTRY_COMPARE_WITH_TIMEOUT(log.count(line, log4cplus::INFO_LOG_LEVEL), 1, 5000);
    QVERIFY(h.stop());
    drain();
    QVERIFY(m_ring.isEmpty());
    QCOMPARE(m_lib->stat("job"), 1); // the one-shot only
}

void TestQRunnerThread::lendWhileIdleRefusesCallsUntilReturned_data()
{
    QTest::addColumn<bool>("sessionOpen");
    QTest::addColumn<int>("ends");
    // The runner opens EDIABAS only when it has a job to run. In this row it has run none, so
    // there is no session to end.
    QTest::newRow("runner never opened EDIABAS") << false << 0;
    QTest::newRow("runner holds a session") << true << 1;
}

void TestQRunnerThread::lendWhileIdleRefusesCallsUntilReturned()
{
    QFETCH(bool, sessionOpen);
    QFETCH(int, ends);

    LogCollector log(QStringLiteral("qrunnerthread"), log4cplus::INFO_LOG_LEVEL);
    RunnerThreadHarness h;
    QRunnerThread* runner = h.runner();
    h.start();
    QTRY_COMPARE_WITH_TIMEOUT(h.statuses, QList<Status>{ Status::Running }, 5000);
    if (sessionOpen) {
        runner->executeOneShot(CJob("MOTOR", "A"), 1, QStringLiteral("r"));
        QTRY_COMPARE_WITH_TIMEOUT(h.oneShots.size(), 1, 5000);
    }
    // Drops the counts of the preparing one-shot, so that the checks below see only what the
    // lending causes.
    m_lib->resetStats();

    // True means the runner has confirmed the release, which is why the session counts can be
    // checked right after it without polling.
    QVERIFY(runner->lendEdiabas(3000));
    QVERIFY(runner->isEdiabasLent());
    // The runner gives up only a session it opened itself.
    QCOMPARE(m_lib->stat("end"), ends);
    QCOMPARE(m_lib->stat("openSessions"), 0);
    QTRY_COMPARE_WITH_TIMEOUT(h.statuses, (QList<Status>{ Status::Running, Status::Lent }), 5000);

    QString error;
    // Has to stay false after the refusal as well: a call turned away while EDIABAS is lent is not
    // made up for after the return.
    bool ran = false;
    QVERIFY(!runner->callOnRunner([&ran](CRunner&) { ran = true; }, 1000, &error));
    QVERIFY(!ran);
    QCOMPARE(error, QString::fromLatin1(EdiabasRefusals::kInUse));

    runner->returnEdiabas();
    QVERIFY(!runner->isEdiabasLent());
    QTRY_COMPARE_WITH_TIMEOUT(
        h.statuses, (QList<Status>{ Status::Running, Status::Lent, Status::Running }), 5000);
    QVERIFY(log.contains(QStringLiteral("run(): EDIABAS back, jobs run again")));

    // Calls are taken again, and run on the runner thread.
    QThread* ranOn = nullptr;
    QVERIFY2(runner->callOnRunner([&ranOn](CRunner&) { ranOn = QThread::currentThread(); }, 5000,
                                  &error),
             qPrintable(error));
    QCOMPARE(ranOn, h.runnerThread());
}

void TestQRunnerThread::lendDuringALongJobTimesOutAndReleasesLater()
{
    LogCollector log(QStringLiteral("qrunnerthread"), log4cplus::INFO_LOG_LEVEL);
    queue("MOTOR", "SLOW");
    RunnerThreadHarness h;
    QRunnerThread* runner = h.runner();
    h.start();
    QTRY_COMPARE_WITH_TIMEOUT(m_lib->stat("job"), 1, 5000);
    CJob slow("MOTOR", "SLOW");
    // Taken off the queue while it runs. The running job is still finished and published but is
    // not picked again, so the ring ends up with one entry.
    JobQueue::instance()->removeJob(slow);

    // 300 ms is far less than the 1500 ms of the job, so the lender gives up. A lend that failed
    // does not count, and no return is owed for it.
    QVERIFY(!runner->lendEdiabas(300));
    QVERIFY(!runner->isEdiabasLent());
    QVERIFY(log.contains(QStringLiteral("releaseEdiabasAndWait() timed out"),
                         log4cplus::WARN_LOG_LEVEL));

    // The request stays: once the job is done the runner gives its session up all the same.
    QTRY_COMPARE_WITH_TIMEOUT(m_lib->stat("end"), 1, 5000);
    QVERIFY(log.contains(QStringLiteral("run(): releasing EDIABAS session")));
    drain();
    QCOMPARE(m_ring.size(), 1);
    QCOMPARE(m_ring[0].tag, 0);
    QVERIFY(h.stop());
    // Delivers signals still waiting for this thread, so that a late status change would show in
    // the comparison.
    QCoreApplication::processEvents();
    // Lent does not appear: the lender had given up by the time the runner released its session.
    QCOMPARE(h.statuses, QList<Status>{ Status::Running });
}

void TestQRunnerThread::runnerStaysLentUntilTheLastReturn()
{
    RunnerThreadHarness h;
    QRunnerThread* runner = h.runner();
    h.start();
    QVERIFY(runner->lendEdiabas(3000));
    QTRY_COMPARE_WITH_TIMEOUT(h.statuses, (QList<Status>{ Status::Running, Status::Lent }), 5000);
    QVERIFY(runner->lendEdiabas(3000)); // confirmed in the lent wait

    // Lends are counted: two are open before this return and one after it, so EDIABAS stays lent.
    // The next lend makes it two again, and the two returns at the end bring it to zero.
    runner->returnEdiabas();
    QVERIFY(runner->isEdiabasLent());
    // A further confirmation proves the runner went on waiting lent after the first return.
    QVERIFY(runner->lendEdiabas(3000));
    QCoreApplication::processEvents();
    QCOMPARE(h.statuses, (QList<Status>{ Status::Running, Status::Lent }));

    runner->returnEdiabas();
    runner->returnEdiabas();
    QVERIFY(!runner->isEdiabasLent());
    QTRY_COMPARE_WITH_TIMEOUT(
        h.statuses, (QList<Status>{ Status::Running, Status::Lent, Status::Running }), 5000);
}

void TestQRunnerThread::simultaneousLendersAreAllConfirmed()
{
    // A lender's drain of stale confirmations used to take the one meant for a lender asking at
    // the same moment, which then timed out although the runner had released EDIABAS.
    RunnerThreadHarness h;
    QRunnerThread* runner = h.runner();
    h.start();
    constexpr int kLenders = 4;
    constexpr int kRounds = 25;
    // The lender threads only count. The results are checked on the test thread after all of them
    // have ended.
    std::atomic_int confirmed{ 0 };
    std::atomic_int refused{ 0 };
    QList<QThread*> lenders;
    for (int i = 0; i < kLenders; ++i) {
        lenders.append(QThread::create([&] {
            for (int round = 0; round < kRounds; ++round) {
                if (runner->lendEdiabas(3000)) {
                    ++confirmed;
                    runner->returnEdiabas();
                } else {
                    ++refused;
                }
            }
        }));
        lenders.last()->start();
    }
    // Even if all 25 rounds ran into the 3000 ms timeout, a lender would need 75 s. 120 s
    // therefore leaves the verdict to the counters below.
    for (QThread* lender : std::as_const(lenders))
        QVERIFY(lender->wait(120000));
    qDeleteAll(lenders);
    QCOMPARE(refused.load(), 0);
    // 4 lenders with 25 rounds each make 100 confirmations.
    QCOMPARE(confirmed.load(), kLenders * kRounds);
    QVERIFY(!runner->isEdiabasLent());
    // How often the status switches depends on how the lends overlap, so only the final status can
    // be checked.
    QTRY_VERIFY_WITH_TIMEOUT(!h.statuses.isEmpty() && h.statuses.last() == Status::Running, 5000);
}

void TestQRunnerThread::unmatchedReturnIsIgnored()
{
    LogCollector log(QStringLiteral("qrunnerthread"), log4cplus::INFO_LOG_LEVEL);
    RunnerThreadHarness h;
    QRunnerThread* runner = h.runner();
    h.start();
    runner->returnEdiabas();
    QCOMPARE(log.count(QStringLiteral("returnEdiabas() without an open lend - ignored"),
                       log4cplus::WARN_LOG_LEVEL),
             1);
    QVERIFY(!runner->isEdiabasLent());

    // The count stayed at 0, so one lend still puts the runner into its lent state.
    QVERIFY(runner->lendEdiabas(3000));
    QTRY_COMPARE_WITH_TIMEOUT(h.statuses, (QList<Status>{ Status::Running, Status::Lent }), 5000);
    runner->returnEdiabas();
    QTRY_COMPARE_WITH_TIMEOUT(
        h.statuses, (QList<Status>{ Status::Running, Status::Lent, Status::Running }), 5000);
}

void TestQRunnerThread::callsMadeOnTheRunnerThreadAreRefused()
{
    LogCollector log(QStringLiteral("qrunnerthread"), log4cplus::INFO_LOG_LEVEL);
    RunnerThreadHarness h;
    QRunnerThread* runner = h.runner();
    h.start();

    // lent and nestedOk start as true, the opposite of what is expected, so only calls that really
    // returned false let the case pass.
    bool lent = true;
    bool nestedRan = false;
    bool nestedOk = true;
    QString nestedError;
    QString error;
    QVERIFY2(runner->callOnRunner(
                 [&](CRunner&) {
                     // The runner would be waiting for itself here: while it executes this lambda
                     // its loop can neither confirm a lend nor take another call. Both requests
                     // therefore have to be refused.
                     lent = runner->lendEdiabas(100);
                     nestedOk = runner->callOnRunner([&](CRunner&) { nestedRan = true; }, 100,
                                                     &nestedError);
                 },
                 5000, &error),
             qPrintable(error));
    QVERIFY(!lent);
    QVERIFY(!runner->isEdiabasLent());
    QVERIFY(log.contains(QStringLiteral("lendEdiabas() called on the runner thread"),
                         log4cplus::ERROR_LOG_LEVEL));
    QVERIFY(!nestedOk);
    QVERIFY(!nestedRan);
    QCOMPARE(nestedError, QString::fromLatin1(EdiabasRefusals::kCallOnRunnerThread));
}

void TestQRunnerThread::queuedCallFailsWhenTheSessionIsHandedOver()
{
    // The 1500 ms of this job keep the runner busy while a call is queued behind it and a lend is
    // requested.
    queue("MOTOR", "SLOW");
    RunnerThreadHarness h;
    QRunnerThread* runner = h.runner();
    h.start();
    QTRY_COMPARE_WITH_TIMEOUT(m_lib->stat("job"), 1, 5000);

    // The stop predicate runs only once the call is queued, which tells the test when to lend.
    std::atomic_bool queued{ false };
    std::atomic_bool ran{ false };
    bool ok = true;
    QString error;
    std::unique_ptr<QThread> caller(QThread::create([&] {
        ok = runner->callOnRunner([&ran](CRunner&) { ran = true; }, 20000, &error,
                                  [&queued] {
                                      // Only the side effect matters here. Returning false keeps
                                      // the call waiting, while true would ask for it to be given
                                      // up.
                                      queued = true;
                                      return false;
                                  });
    }));
    caller->start();
    QTRY_VERIFY_WITH_TIMEOUT(queued.load(), 5000);
    // The lend goes ahead of the waiting call. When the job is done the runner hands EDIABAS over
    // and fails the call instead of leaving it queued until the return.
    QVERIFY(runner->lendEdiabas(10000));
    // ok and error are plain variables written by the caller thread, so they may be read only
    // after it has ended.
    QVERIFY(caller->wait(10000));
    QVERIFY(!ok);
    QVERIFY(!ran.load());
    QCOMPARE(error, QString::fromLatin1(EdiabasRefusals::kHandedOver));
    runner->returnEdiabas();
}

void TestQRunnerThread::stopWhileLentEndsTheLoop()
{
    LogCollector log(QStringLiteral("qrunnerthread"), log4cplus::INFO_LOG_LEVEL);
    RunnerThreadHarness h;
    QRunnerThread* runner = h.runner();
    h.start();
    QVERIFY(runner->lendEdiabas(3000));
    QTRY_COMPARE_WITH_TIMEOUT(h.statuses, (QList<Status>{ Status::Running, Status::Lent }), 5000);

    // The stop has to end the lent wait although nobody has returned EDIABAS. The runner reports
    // Running once more on its way out, hence the third status below.
    runner->stop();
    QVERIFY(h.waitForLoopEnd(5000));
    QCoreApplication::processEvents();
    QCOMPARE(h.statuses, (QList<Status>{ Status::Running, Status::Lent, Status::Running }));
    QVERIFY(log.contains(QStringLiteral("run(): EDIABAS back, jobs run again")));
    // The lend outlives the loop: the return is still owed after the end and closes it as usual.
    runner->returnEdiabas();
    QVERIFY(!runner->isEdiabasLent());
}

QTEST_GUILESS_MAIN(TestQRunnerThread)
#include "tst_qrunnerthread.moc"
