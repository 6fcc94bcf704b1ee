/*
 * Checks JobService, which hands out leases on jobs and keeps a job in the JobQueue as long as a
 * Run lease holds it; Observe leases are only listed. Leases with the same key share one entry,
 * and startJob() and stopJob() add and drop a holder of the service's own on top of that. Calls
 * from the main thread reach the queue at once, while those from another thread wait for the main
 * event loop. Every test gets a fresh queue and service, and most watch the queue's statusChanged
 * signal or its count.
 */
#include "jobs/jobmetatypes.h"
#include "jobs/jobqueue.h"
#include "jobservices/jobservice.h"
#include "support/logcollector.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>
#include <thread>

namespace {

// A virtual name, when given, takes the place of the job name in the key, so two jobs with the
// same name but different virtual names are separate entries.
CJob job(const char* ecu, const char* name, const char* argument = "", const char* virt = "")
{
    CJob j(ecu, name);
    j.argument = argument;
    j.virtualName = virt;
    return j;
}

// statusChanged carries the event first and the job second, which jobAt() relies on too. Check the
// spy's count before calling either, since the index is not tested here.
JobQueue::Event eventAt(const QSignalSpy& spy, int i)
{
    return spy.at(i).at(0).value<JobQueue::Event>();
}

CJob jobAt(const QSignalSpy& spy, int i)
{
    return spy.at(i).at(1).value<CJob>();
}

// The result points into the caller's list, so that list must stay alive and unchanged while the
// pointer is used. A key that is not listed gives nullptr.
const JobServiceRow* rowFor(const QList<JobServiceRow>& rows, const JobKey& key)
{
    for (const JobServiceRow& row : rows) {
        if (row.key == key)
            return &row;
    }
    return nullptr;
}

// The requestor ends up in the holder text, as in "headless:phone1". The owner is separate and is
// what stopJobIf() passes to its check.
JobStartParams params(const QString& prg, const QString& jobName, const QString& arg = {},
                      const QString& virt = {}, const QString& requestor = {},
                      const QString& owner = {})
{
    return JobStartParams{ prg, jobName, arg, virt, requestor, owner };
}

} // namespace

// QTest::addColumn and QFETCH keep values in QVariants, so the type has to be known to the
// meta-type system.
Q_DECLARE_METATYPE(JobStartParams)

class TestJobService : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before the first test. The spies store the event and the job as QVariants, so
    // their types must be registered before a spy is created.
    void initTestCase() { registerJobMetaTypes(); }
    void init();
    void cleanup();

    void runLeasesQueueTheJobOnce();
    void observeLeaseQueuesNothingButIsListed();
    void runAfterObserveQueuesTheObserversJob();
    void foreignQueuedJobIsNotTakenOver();
    void setArgumentRequeuesOnlyOnChange();
    void setArgumentRefusedForObserveAndEmptyLeases();
    void moveAssignReleasesTargetsOldLease();
    void workerThreadLeaseQueuesOnGuiLoop();
    void workerAcquireAndReleaseLeaveQueueUntouched();
    void namelessJobGivesEmptyLease();
    void virtualNameAloneIsAName();
    void rowsListQueuedJobsNobodyHolds();
    void releaseAfterQueueDestroyedIsHarmless();
    void destroyedServiceUnqueuesAndLeavesLeasesInert();

    void startRefusesSameJobAgain_data();
    void startRefusesSameJobAgain();
    void startJobWithoutNameFails();
    void startedJobsAreHeldAndSignalled();
    void stopFindsStartedJob_data();
    void stopFindsStartedJob();
    void stopLeavesViewLeaseQueued();
    void remoteStopAsksAboutTheOwner_data();
    void remoteStopAsksAboutTheOwner();
    void concurrentStartsGiveOneStartedJob();

private:
    // The service works on this queue through a plain pointer. Declared first, the queue is also
    // destroyed last if the members go without cleanup().
    std::unique_ptr<JobQueue> m_queue;
    std::unique_ptr<JobService> m_service;
};

// Runs before every test function and again before each data row, so no row sees jobs left by the
// one before.
void TestJobService::init()
{
    m_queue = std::make_unique<JobQueue>();
    m_service = std::make_unique<JobService>(m_queue.get());
}

void TestJobService::cleanup()
{
    // The service goes first because its destructor takes its jobs out of the queue.
    m_service.reset();
    m_queue.reset();
}

void TestJobService::runLeasesQueueTheJobOnce()
{
    testsupport::LogCollector log(QStringLiteral("JobService"));
    QSignalSpy spy(m_queue.get(), &JobQueue::statusChanged);

    JobLease first
        = m_service->acquire(job("MOTOR", "STATUS_RPM"), "view:Graphs", JobLeaseMode::Run);
    // The second lease has the same key, so it joins the holders and adds nothing to the queue.
    // That is why the spy sees a single JobAdded.
    JobLease second
        = m_service->acquire(job("MOTOR", "STATUS_RPM"), "logging:1", JobLeaseMode::Run);
    QVERIFY(first.isValid() && second.isValid());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(eventAt(spy, 0), JobQueue::JobAdded);
    QCOMPARE(log.count("queued STATUS_RPM.MOTOR"), 1);

    const auto rows = m_service->rows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().holders, QStringList({ "view:Graphs", "logging:1" }));
    QVERIFY(rows.first().inQueue);

    first.release();
    QVERIFY(!first.isValid());
    // Releasing an empty lease must do nothing. If it counted, it would use up the hold of
    // "logging:1" and the queue would drop to 0 here.
    first.release();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(m_queue->count(), 1);

    second.release();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(eventAt(spy, 1), JobQueue::JobRemoved);
    QCOMPARE(log.count("unqueued STATUS_RPM.MOTOR"), 1);
    QVERIFY(m_service->rows().isEmpty());
}

void TestJobService::observeLeaseQueuesNothingButIsListed()
{
    QSignalSpy spy(m_queue.get(), &JobQueue::statusChanged);
    {
        // The lease lives only in this block. Its destructor gives up the hold, so the row is gone
        // after the brace without a call to release().
        JobLease lease
            = m_service->acquire(job("MOTOR", "STATUS_RPM"), "view:Graphs", JobLeaseMode::Observe);
        QVERIFY(lease.isValid());
        QCOMPARE(lease.mode(), JobLeaseMode::Observe);
        QCOMPARE(m_queue->count(), 0);
        const auto rows = m_service->rows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().holders, QStringList{ "view:Graphs" });
        QVERIFY(!rows.first().inQueue);
    }
    QVERIFY(m_service->rows().isEmpty());
    QCOMPARE(spy.count(), 0);
}

// The argument is not part of the key, so both leases share one entry, and that entry keeps the
// job of whoever came first. The queue therefore gets "first" although the runner asked for
// "second". Once the runner leaves, the job leaves the queue, but the observer keeps the row.
void TestJobService::runAfterObserveQueuesTheObserversJob()
{
    JobLease observer = m_service->acquire(job("MOTOR", "STATUS_RPM", "first"), "view:Graphs",
                                           JobLeaseMode::Observe);
    JobLease runner
        = m_service->acquire(job("MOTOR", "STATUS_RPM", "second"), "headless", JobLeaseMode::Run);
    const QList<CJob> queued = m_queue->jobs();
    QCOMPARE(queued.size(), 1);
    QCOMPARE(queued.first().argument, std::string("first"));

    runner.release();
    QCOMPARE(m_queue->count(), 0);
    QCOMPARE(m_service->rows().size(), 1);
}

void TestJobService::foreignQueuedJobIsNotTakenOver()
{
    testsupport::LogCollector log(QStringLiteral("JobService"));
    CJob foreign = job("MOTOR", "STATUS_RPM", "theirs");
    // This job enters the queue directly, so the service did not put it there and must not remove
    // or replace it.
    QVERIFY(m_queue->addJob(foreign));
    QSignalSpy spy(m_queue.get(), &JobQueue::statusChanged);

    JobLease lease
        = m_service->acquire(job("MOTOR", "STATUS_RPM", "ours"), "view:Graphs", JobLeaseMode::Run);
    QVERIFY(log.contains("already in JobQueue, not taken over: STATUS_RPM.MOTOR"));
    const auto rows = m_service->rows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().holders, QStringList{ "view:Graphs" });
    QVERIFY(rows.first().inQueue);

    // The lease accepts the new argument and returns true, yet the queued job keeps "theirs".
    // Neither this call nor the release may cause a queue signal.
    QVERIFY(lease.setArgument("changed"));
    lease.release();
    QCOMPARE(spy.count(), 0);
    QCOMPARE(m_queue->jobs().value(0).argument, std::string("theirs"));
}

void TestJobService::setArgumentRequeuesOnlyOnChange()
{
    testsupport::LogCollector log(QStringLiteral("JobService"));
    JobLease lease
        = m_service->acquire(job("MOTOR", "STATUS_RPM", "1"), "view:Graphs", JobLeaseMode::Run);
    JobLease observer = m_service->acquire(job("MOTOR", "STATUS_RPM"), "view:LineStripUnified",
                                           JobLeaseMode::Observe);
    // Created after the leases, so the JobAdded from acquire() is not among the counted signals.
    QSignalSpy spy(m_queue.get(), &JobQueue::statusChanged);

    // An unchanged argument succeeds without touching the queue, which spares the job a needless
    // removal and return.
    QVERIFY(lease.setArgument("1"));
    QCOMPARE(spy.count(), 0);
    QVERIFY(!log.contains("argument of"));

    // A change is a removal followed by an addition, so it gives two signals: the first carries
    // the old argument "1", and the queue then holds "2".
    QVERIFY(lease.setArgument("2"));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(eventAt(spy, 0), JobQueue::JobRemoved);
    QCOMPARE(jobAt(spy, 0).argument, std::string("1"));
    QCOMPARE(eventAt(spy, 1), JobQueue::JobAdded);
    QCOMPARE(m_queue->jobs().value(0).argument, std::string("2"));
    QVERIFY(log.contains("argument of STATUS_RPM.MOTOR set to '2'", log4cplus::INFO_LOG_LEVEL));

    // The argument is shared by every holder of the key.
    const auto rows = m_service->rows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().job.argument, std::string("2"));
}

// Three leases may not change an argument: one that only observes, one that never held a job, and
// a Run lease already released. All get false.
void TestJobService::setArgumentRefusedForObserveAndEmptyLeases()
{
    JobLease observer
        = m_service->acquire(job("MOTOR", "STATUS_RPM"), "view:Graphs", JobLeaseMode::Observe);
    QVERIFY(!observer.setArgument("x"));
    JobLease empty;
    QVERIFY(!empty.isValid());
    QVERIFY(!empty.setArgument("x"));
    JobLease released = m_service->acquire(job("MOTOR", "STATUS_RPM"), "a", JobLeaseMode::Run);
    released.release();
    QVERIFY(!released.setArgument("x"));
}

void TestJobService::moveAssignReleasesTargetsOldLease()
{
    JobLease target = m_service->acquire(job("MOTOR", "JOB_A"), "a", JobLeaseMode::Run);
    JobLease source = m_service->acquire(job("MOTOR", "JOB_B"), "b", JobLeaseMode::Run);
    QCOMPARE(m_queue->count(), 2);

    // The target gives up JOB_A before it takes over JOB_B, so the queue goes from 2 jobs to 1.
    // Without that release JOB_A would stay queued with nobody left to remove it.
    target = std::move(source);
    QVERIFY(!source.isValid());
    QCOMPARE(target.key(), JobKey::forJob(job("MOTOR", "JOB_B")));
    QCOMPARE(m_queue->count(), 1);
    QCOMPARE(m_queue->jobs().value(0).jobName, std::string("JOB_B"));

    {
        // Moving passes the hold on without a release, so the count stays 1 inside the block. It
        // falls to 0 when the new owner is destroyed at the brace.
        JobLease moved(std::move(target));
        QVERIFY(!target.isValid());
        QCOMPARE(m_queue->count(), 1);
    }
    QCOMPARE(m_queue->count(), 0);
}

void TestJobService::workerThreadLeaseQueuesOnGuiLoop()
{
    // Declared outside the thread so that the hold outlives it. The main thread reads it only
    // after wait() has returned.
    JobLease lease;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        lease = m_service->acquire(job("MOTOR", "STATUS_RPM"), "headless:phone", JobLeaseMode::Run);
    }));
    worker->start();
    QVERIFY(worker->wait(5000));
    QVERIFY(lease.isValid());
    // The lease is valid at once, but the job is not queued yet: wait() blocks this thread without
    // running its event loop. QTRY_COMPARE then runs the loop and the job appears.
    QCOMPARE(m_queue->count(), 0);
    QTRY_COMPARE(m_queue->count(), 1);
    QCOMPARE(m_service->rows().value(0).holders, QStringList{ "headless:phone" });
}

void TestJobService::workerAcquireAndReleaseLeaveQueueUntouched()
{
    QSignalSpy spy(m_queue.get(), &JobQueue::statusChanged);
    std::unique_ptr<QThread> worker(QThread::create([&] {
        JobLease lease
            = m_service->acquire(job("MOTOR", "STATUS_RPM"), "logging:7", JobLeaseMode::Run);
        // Both calls finish before the main event loop has had a turn, so by then no holder is
        // left.
        lease.release();
    }));
    worker->start();
    QVERIFY(worker->wait(5000));
    // Delivers what the worker posted to the service right now, so the zero counts below do not
    // merely mean that the events were still waiting.
    QCoreApplication::sendPostedEvents(m_service.get());
    QCOMPARE(spy.count(), 0);
    QCOMPARE(m_queue->count(), 0);
    QVERIFY(m_service->rows().isEmpty());
}

void TestJobService::namelessJobGivesEmptyLease()
{
    testsupport::LogCollector log(QStringLiteral("JobService"));
    // A default CJob has neither a job name nor a virtual name, so there is nothing to build a key
    // from. The caller gets an empty lease and the log a warning.
    JobLease lease = m_service->acquire(CJob(), "view:Graphs", JobLeaseMode::Run);
    QVERIFY(!lease.isValid());
    QVERIFY(
        log.contains("acquire: job without a name, holder=view:Graphs", log4cplus::WARN_LOG_LEVEL));
    QCOMPARE(m_queue->count(), 0);
    QVERIFY(m_service->rows().isEmpty());
}

// The job name is empty here, and the virtual name alone fills the job part of the key.
void TestJobService::virtualNameAloneIsAName()
{
    JobLease lease
        = m_service->acquire(job("MOTOR", "", "", "Boost"), "view:Graphs", JobLeaseMode::Run);
    QVERIFY(lease.isValid());
    QCOMPARE(lease.key().job, QStringLiteral("Boost"));
    QCOMPARE(m_queue->count(), 1);
}

// Jobs put into the queue by others are listed as well, with "queue" as their holder. The key has
// the ECU in upper case, so "motor" is found as MOTOR.
void TestJobService::rowsListQueuedJobsNobodyHolds()
{
    QVERIFY(m_service->rows().isEmpty());
    CJob a = job("ADX_1", "BOOST");
    CJob b = job("motor", "STATUS_RPM");
    m_queue->addJob(a);
    m_queue->addJob(b);
    const auto rows = m_service->rows();
    QCOMPARE(rows.size(), 2);
    const JobServiceRow* row = rowFor(rows, JobKey::forJob(b));
    QVERIFY(row);
    QCOMPARE(row->key.prg, QStringLiteral("MOTOR"));
    QCOMPARE(row->holders, QStringList{ "queue" });
    QVERIFY(row->inQueue);
}

void TestJobService::releaseAfterQueueDestroyedIsHarmless()
{
    JobLease lease
        = m_service->acquire(job("MOTOR", "STATUS_RPM"), "view:Graphs", JobLeaseMode::Run);
    QCOMPARE(m_queue->count(), 1);
    // Used to touch the deleted queue: shutdown destroys the queue before the views go.
    m_queue.reset();
    lease.release();
    // Even without a queue, new leases are valid and listed, so late callers need no special case.
    // The single row is OTHER, since STATUS_RPM was released just before.
    JobLease later = m_service->acquire(job("MOTOR", "OTHER"), "view:Graphs", JobLeaseMode::Run);
    QVERIFY(later.isValid());
    QCOMPARE(m_service->rows().size(), 1);
}

void TestJobService::destroyedServiceUnqueuesAndLeavesLeasesInert()
{
    JobLease lease
        = m_service->acquire(job("MOTOR", "STATUS_RPM"), "view:Graphs", JobLeaseMode::Run);
    // A started job is held by the service itself, so the destructor has two kinds of hold to
    // clear: the view's lease and its own. The queue goes from 2 to 0.
    QVERIFY(m_service->startJob(params("MOTOR", "STATUS_ECU"), nullptr));
    QCOMPARE(m_queue->count(), 2);
    m_service.reset();
    QCOMPARE(m_queue->count(), 0);
    // The lease outlives its service here, so it must notice that the service is gone before it
    // uses it.
    QVERIFY(!lease.setArgument("x"));
    lease.release();
    QVERIFY(!lease.isValid());
}

// The rows differ from the first start only in things the key leaves out: the case of the ECU, the
// argument and the requestor.
void TestJobService::startRefusesSameJobAgain_data()
{
    QTest::addColumn<JobStartParams>("second");
    QTest::newRow("ECU in other case") << params("motor", "STATUS_X");
    QTest::newRow("other argument") << params("MOTOR", "STATUS_X", "2");
    QTest::newRow("other client") << params("MOTOR", "STATUS_X", {}, {}, "phone2");
}

void TestJobService::startRefusesSameJobAgain()
{
    QFETCH(JobStartParams, second);
    QVERIFY(m_service->startJob(params("MOTOR", "STATUS_X", "1"), nullptr));
    QString error;
    QVERIFY(!m_service->startJob(second, &error));
    QCOMPARE(error, QStringLiteral("job already started"));
    // A refused start must leave the first one as it was: argument "1" stays, and no second queue
    // entry or holder appears. Without a requestor the holder is plain "headless".
    const QList<CJob> started = m_service->listStartedJobs();
    QCOMPARE(started.size(), 1);
    QCOMPARE(started.first().argument, std::string("1"));
    QCOMPARE(m_queue->count(), 1);
    QCOMPARE(m_service->rows().value(0).holders, QStringList{ "headless" });
}

void TestJobService::startJobWithoutNameFails()
{
    QString error;
    QVERIFY(!m_service->startJob(params("MOTOR", ""), &error));
    QCOMPARE(error, QStringLiteral("job has no name"));
    QVERIFY(m_service->listStartedJobs().isEmpty());
    // The error pointer is optional, also on the path that would write to it.
    QVERIFY(!m_service->startJob(params("MOTOR", ""), nullptr));
}

void TestJobService::startedJobsAreHeldAndSignalled()
{
    QSignalSpy started(m_service.get(), &JobService::jobStarted);
    QSignalSpy stopped(m_service.get(), &JobService::jobStopped);
    QVERIFY(m_service->listStartedJobs().isEmpty());

    // The service keeps the ECU as it was spelled, "motor", in the signal and in the list, while
    // the key ignores its case. That is why the stop below can ask for "MOTOR".
    QVERIFY(m_service->startJob(params("motor", "STATUS_X", "7", "Boost", "phone1"), nullptr));
    QVERIFY(m_service->startJob(params("MOTOR", "STATUS_Y"), nullptr));
    QCOMPARE(started.count(), 2);
    QCOMPARE(started.at(0), QVariantList({ "motor", "STATUS_X" }));

    const QList<CJob> jobs = m_service->listStartedJobs();
    QCOMPARE(jobs.size(), 2);
    // Key-text order: "Boost.MOTOR" before "STATUS_Y.MOTOR".
    QCOMPARE(jobs.at(0).ecu, std::string("motor"));
    QCOMPARE(jobs.at(0).jobName, std::string("STATUS_X"));
    QCOMPARE(jobs.at(0).argument, std::string("7"));
    QCOMPARE(jobs.at(0).virtualName, std::string("Boost"));
    QCOMPARE(jobs.at(0).requestorId, std::string("phone1"));
    QCOMPARE(jobs.at(0).displayName, std::string("Boost"));
    QCOMPARE(jobs.at(1).displayName, std::string("STATUS_Y"));

    QStringList holders;
    for (const JobServiceRow& row : m_service->rows())
        holders += row.holders;
    holders.sort();
    QCOMPARE(holders, QStringList({ "headless", "headless:phone1" }));
    QCOMPARE(m_queue->count(), 2);

    // The job is found by its virtual name, and the signal then carries MOTOR and Boost rather
    // than the motor and STATUS_X that jobStarted gave.
    QVERIFY(m_service->stopJob("MOTOR", "Boost", nullptr));
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(stopped.at(0), QVariantList({ "MOTOR", "Boost" }));
    QCOMPARE(m_queue->count(), 1);
}

void TestJobService::stopFindsStartedJob_data()
{
    QTest::addColumn<QList<JobStartParams>>("started");
    QTest::addColumn<QString>("prg");
    QTest::addColumn<QString>("jobName");
    QTest::addColumn<QString>("error"); // empty: stopped
    // The key() of the one job expected to be left. An empty value skips that check; the number of
    // jobs left is compared in either case.
    QTest::addColumn<QString>("remainingKey");

    const QList<JobStartParams> twoVirtual{ params("MOTOR", "STATUS_X", {}, "A"),
                                            params("MOTOR", "STATUS_X", {}, "B") };
    // Both jobs are named STATUS_X, so stopping by that name could hit either one. The call is
    // refused and both keep running.
    QTest::newRow("ambiguous job name")
        << twoVirtual << "MOTOR"
        << "STATUS_X"
        << "several started jobs are named STATUS_X: stop by virtual name" << QString();
    QTest::newRow("by virtual name") << twoVirtual << "MOTOR"
                                     << "B" << QString() << "A";
    QTest::newRow("ECU in other case")
        << QList<JobStartParams>{ params("MOTOR", "STATUS_X") } << "motor"
        << "STATUS_X" << QString() << QString();
    // Unlike the ECU, the job name is compared with its case, so "status_x" finds nothing.
    QTest::newRow("job name in other case")
        << QList<JobStartParams>{ params("MOTOR", "STATUS_X") } << "MOTOR"
        << "status_x"
        << "job not started by a script or the phone" << QString();
    QTest::newRow("other ECU") << QList<JobStartParams>{ params("MOTOR", "STATUS_X") } << "DME"
                               << "STATUS_X"
                               << "job not started by a script or the phone" << QString();
    // The started job has no virtual name, so a bare comparison of virtual names would match an
    // empty request. It has to be refused instead.
    QTest::newRow("empty job name")
        << QList<JobStartParams>{ params("MOTOR", "STATUS_X") } << "MOTOR"
        << ""
        << "job not started by a script or the phone" << QString();
    // "V1.MOTOR" comes before "X.MOTOR", yet the virtual-name match wins.
    QTest::newRow("virtual name beats job name")
        << QList<JobStartParams>{ params("MOTOR", "X", {}, "V1"), params("MOTOR", "Y", {}, "X") }
        << "MOTOR"
        << "X" << QString() << "V1";
}

void TestJobService::stopFindsStartedJob()
{
    QFETCH(QList<JobStartParams>, started);
    QFETCH(QString, prg);
    QFETCH(QString, jobName);
    QFETCH(QString, error);
    QFETCH(QString, remainingKey);

    for (const JobStartParams& p : started)
        QVERIFY(m_service->startJob(p, nullptr));
    // Created after the starts, so it counts only what the one stop below causes.
    QSignalSpy stopped(m_service.get(), &JobService::jobStopped);
    QString message;
    const bool ok = m_service->stopJob(prg, jobName, &message);
    // An empty expected error stands for success, so the next check also requires that a
    // successful stop leaves the message empty.
    QCOMPARE(ok, error.isEmpty());
    QCOMPARE(message, error);
    QCOMPARE(stopped.count(), ok ? 1 : 0);

    const QList<CJob> remaining = m_service->listStartedJobs();
    QCOMPARE(remaining.size(), started.size() - (ok ? 1 : 0));
    if (!remainingKey.isEmpty()) {
        QCOMPARE(remaining.size(), 1);
        QCOMPARE(remaining.first().key(), remainingKey);
    }
    // No view holds a lease here, so the queue must contain exactly the jobs that are still
    // started.
    QCOMPARE(m_queue->count(), remaining.size());
}

void TestJobService::stopLeavesViewLeaseQueued()
{
    JobLease view = m_service->acquire(job("MOTOR", "STATUS_X"), "view:Graphs", JobLeaseMode::Run);
    QVERIFY(m_service->startJob(params("MOTOR", "STATUS_X"), nullptr));
    QCOMPARE(m_service->rows().value(0).holders, QStringList({ "view:Graphs", "headless" }));
    // The view and the start share one entry. Stopping removes only the "headless" holder, so the
    // view's lease keeps the job queued.
    QVERIFY(m_service->stopJob("MOTOR", "STATUS_X", nullptr));
    QCOMPARE(m_queue->count(), 1);
    QCOMPARE(m_service->rows().value(0).holders, QStringList{ "view:Graphs" });
}

void TestJobService::remoteStopAsksAboutTheOwner_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("refusal"); // what the check answers for that owner
    QTest::newRow("allowed") << "websocket:1"
                             << "";
    QTest::newRow("refused") << "websocket:1"
                             << "job was started by another client";
    // A job without an owner is still put to the check, with an empty string. The service itself
    // makes no decision about it.
    QTest::newRow("job without owner") << ""
                                       << "only the program stops it";
}

void TestJobService::remoteStopAsksAboutTheOwner()
{
    QFETCH(QString, owner);
    QFETCH(QString, refusal);
    // The marker text is the client's to choose and plays no part.
    QVERIFY(m_service->startJob(params("MOTOR", "STATUS_X", {}, {}, "A", owner), nullptr));
    QSignalSpy signalled(m_service.get(), &JobService::jobStopped);
    QStringList asked;
    QString error;
    // The check gets the owner given at the start and answers with a refusal text; an empty answer
    // permits the stop. A refusal is passed on as the error, for example "job was started by
    // another client", and the job stays started and queued with no signal sent.
    const bool stopped = m_service->stopJobIf(
        "MOTOR", "STATUS_X",
        [&](const QString& seen) {
            asked << seen;
            return refusal;
        },
        &error);
    QCOMPARE(stopped, refusal.isEmpty());
    QCOMPARE(asked, QStringList{ owner });
    QCOMPARE(error, refusal);
    QCOMPARE(signalled.count(), stopped ? 1 : 0);
    QCOMPARE(m_service->listStartedJobs().size(), stopped ? 0 : 1);
    QCOMPARE(m_queue->count(), stopped ? 0 : 1);
    // Whatever the check said, the program itself may stop it.
    if (!stopped)
        QVERIFY(m_service->stopJob("MOTOR", "STATUS_X", &error));
}

// Two threads start the same job at once, and exactly one may win. The rounds repeat the race to
// give different timings a chance, and each has to end with an empty queue for the next one to
// begin cleanly.
void TestJobService::concurrentStartsGiveOneStartedJob()
{
    for (int round = 0; round < 20; ++round) {
        bool results[2] = { false, false };
        QString errors[2];
        // The threads write to separate array elements, which are read only after both joins.
        auto start = [this, &results, &errors](int i) {
            results[i] = m_service->startJob(params("MOTOR", "STATUS_X"), &errors[i]);
        };
        std::thread a(start, 0);
        std::thread b(start, 1);
        a.join();
        b.join();
        QCOMPARE(int(results[0]) + int(results[1]), 1);
        // Picks the loser's message: if thread 0 won, errors[1] is checked, otherwise errors[0].
        QCOMPARE(errors[results[0] ? 1 : 0], QStringLiteral("job already started"));
        QCOMPARE(m_service->listStartedJobs().size(), 1);
        // The start came from another thread, so the job is queued only once the event loop runs.
        QTRY_COMPARE(m_queue->count(), 1);
        QVERIFY(m_service->stopJob("MOTOR", "STATUS_X", nullptr));
        QTRY_COMPARE(m_queue->count(), 0);
        QCOMPARE(m_service->rows().size(), 0);
    }
}

// No widgets are used, but the posted calls and QTRY_COMPARE need an event loop, so a core
// application is enough.
QTEST_GUILESS_MAIN(TestJobService)
#include "tst_jobservice.moc"
