/*
 * Checks JobQueue, which holds jobs under a text key and hands the keys out in turn through
 * getNextJob. The queue remembers the last key it gave, and the next call continues from there in
 * the order of its hash. Adding and removing emit statusChanged only when the content changes.
 * Jobs of external sources stay in the queue but do not count as runnable; that depends on the
 * process-wide ExternalSourceRegistry instance.
 */
#include "jobs/externalsourceregistry.h"
#include "jobs/jobmetatypes.h"
#include "jobs/jobqueue.h"

#include <QSignalSpy>
#include <QTest>

class TestJobQueue : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerJobMetaTypes(); }
    void emptyQueueGivesEmptyKey();
    void roundRobinVisitsEveryJobOncePerRound();
    void removingReturnedJobRestartsAtFirst();
    void addAndRemoveAnnounceOnlyRealChanges();
    void plainAndVirtualJobsAreTwoEntries();
    void addClearsCallersResults();
    void externalJobsAreNotRunnable();
    void jobForUnknownKeyIsEmpty();
};

void TestJobQueue::emptyQueueGivesEmptyKey()
{
    JobQueue q;
    QVERIFY(q.getNextJob().isEmpty());
    QVERIFY(q.getNextJob().isEmpty());
}

void TestJobQueue::roundRobinVisitsEveryJobOncePerRound()
{
    JobQueue q;
    CJob only("MSV70", "A");
    q.addJob(only);
    // Keys are the job name, a dot and the ECU. With one job the round wraps onto itself, so the
    // same key comes back.
    QCOMPARE(q.getNextJob(), QStringLiteral("A.MSV70"));
    QCOMPARE(q.getNextJob(), QStringLiteral("A.MSV70"));

    CJob b("MSV70", "B"), c("MSV70", "C");
    q.addJob(b);
    q.addJob(c);
    QStringList first, second;
    for (int i = 0; i < 3; ++i)
        first << q.getNextJob();
    for (int i = 0; i < 3; ++i)
        second << q.getNextJob();
    // The hash order is not known in advance, so the test only asks that two rounds agree and,
    // after sorting, that each job came up once.
    QCOMPARE(first, second);
    QStringList sorted = first;
    sorted.sort();
    QCOMPARE(sorted, (QStringList{ "A.MSV70", "B.MSV70", "C.MSV70" }));
}

void TestJobQueue::removingReturnedJobRestartsAtFirst()
{
    JobQueue q;
    CJob a("MSV70", "A"), b("MSV70", "B"), c("MSV70", "C");
    q.addJob(a);
    q.addJob(b);
    q.addJob(c);
    // The round follows the hash's own order: the first call gives its first entry.
    const QString first = q.getNextJob();
    QCOMPARE(first, JobQueue::keyFor(q.jobs().first()));
    // This second call moves the cursor off the first entry, so the restart after the removal
    // differs from simply staying in place.
    const QString returned = q.getNextJob();
    CJob toRemove = q.jobForKey(returned);
    q.removeJob(toRemove);
    // The cursor names a removed job, so the round starts again at the first entry.
    QCOMPARE(q.getNextJob(), JobQueue::keyFor(q.jobs().first()));
}

void TestJobQueue::addAndRemoveAnnounceOnlyRealChanges()
{
    JobQueue q;
    QSignalSpy spy(&q, &JobQueue::statusChanged);
    CJob job("MSV70", "IDENT");
    QVERIFY(q.addJob(job));
    // A job whose key is already queued is refused, without a signal.
    QVERIFY(!q.addJob(job));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<JobQueue::Event>(), JobQueue::JobAdded);
    q.removeJob(job);
    // The second removal finds nothing and stays silent, which keeps the count at 2.
    q.removeJob(job);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).value<JobQueue::Event>(), JobQueue::JobRemoved);
    QCOMPARE(spy.at(1).at(1).value<CJob>().jobName, std::string("IDENT"));
}

void TestJobQueue::plainAndVirtualJobsAreTwoEntries()
{
    JobQueue q;
    CJob plain("MSV70", "STATUS_LESEN");
    CJob virt("MSV70", "STATUS_LESEN");
    // The virtual name is the only difference between the two jobs, so it must be part of the key;
    // otherwise the second add would be refused as a duplicate.
    virt.virtualName = "V_TEMP";
    QVERIFY(q.addJob(plain));
    QVERIFY(q.addJob(virt));
    QCOMPARE(q.count(), 2);
    const QString k1 = q.getNextJob();
    const QString k2 = q.getNextJob();
    QVERIFY(k1 != k2);
    // With two entries the third call wraps round to the first key.
    QCOMPARE(q.getNextJob(), k1);
}

void TestJobQueue::addClearsCallersResults()
{
    JobQueue q;
    CJob job("MSV70", "IDENT");
    // addJob changes the job passed in: its results are cleared in the caller's object, even when
    // the add is refused as a duplicate.
    job.addResult(CJobResult());
    QVERIFY(q.addJob(job));
    QCOMPARE(job.resultCount(), 0);
    job.addResult(CJobResult());
    QVERIFY(!q.addJob(job));
    QCOMPARE(job.resultCount(), 0);
}

void TestJobQueue::externalJobsAreNotRunnable()
{
    // This registration goes into the shared instance and is not undone, so PLX stays external for
    // the tests that follow in this process.
    ExternalSourceRegistry::instance()->registerName(QStringLiteral("PLX"), 0);
    JobQueue q;
    CJob ext("PLX", "READ");
    q.addJob(ext);
    QCOMPARE(q.hasRunnableJobs(), 0);
    QCOMPARE(q.count(), 1);
    CJob ecu("MSV70", "IDENT");
    q.addJob(ecu);
    // One external and one ECU job are queued, and only the ECU job counts.
    QCOMPARE(q.hasRunnableJobs(), 1);
}

void TestJobQueue::jobForUnknownKeyIsEmpty()
{
    JobQueue q;
    // An unknown key gives an empty job rather than an error, so callers must check the fields
    // before using it.
    const CJob job = q.jobForKey(QStringLiteral("NOPE.MSV70"));
    QVERIFY(job.ecu.empty());
    QVERIFY(job.jobName.empty());
    QVERIFY(!job.hasTelegram());
}

QTEST_GUILESS_MAIN(TestJobQueue)
#include "tst_jobqueue.moc"
