/*
 * Checks that GlobalJobReceiver keeps one job per key, the latest one stored, and emits
 * jobsChanged on each store and remove call, even when the list stays as it was.
 */
#include "jobs/globaljobreceiver.h"
#include "jobs/jobmetatypes.h"

#include <QSignalSpy>
#include <QTest>

class TestGlobalJobReceiver : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerJobMetaTypes(); }
    void receiverKeepsLastJobPerKey();
    void receiverRemoveOfUnknownStillSignals();
};

void TestGlobalJobReceiver::receiverKeepsLastJobPerKey()
{
    GlobalJobReceiver r;
    QSignalSpy spy(&r, &GlobalJobReceiver::jobsChanged);
    CJob first("MSV70", "IDENT");
    first.argument = "1";
    // Same job name but another ECU: the key leaves out the ECU, so this job replaces the first
    // one.
    CJob second("DME", "IDENT");
    second.argument = "2";
    r.storeJob(first);
    r.storeJob(second);
    QCOMPARE(spy.count(), 2);
    const QList<CJob> jobs = r.jobs();
    QCOMPARE(jobs.size(), 1);
    QCOMPARE(jobs.first().ecu, std::string("DME"));
}

void TestGlobalJobReceiver::receiverRemoveOfUnknownStillSignals()
{
    GlobalJobReceiver r;
    r.storeJob(CJob("MSV70", "IDENT"));
    // Created after storeJob, so it counts only the signals of the removals.
    QSignalSpy spy(&r, &GlobalJobReceiver::jobsChanged);
    r.removeJob(CJob("MSV70", "OTHER"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(r.jobs().size(), 1);
    r.removeJob(CJob("MSV70", "IDENT"));
    QVERIFY(r.jobs().isEmpty());
}

QTEST_GUILESS_MAIN(TestGlobalJobReceiver)
#include "tst_globaljobreceiver.moc"
