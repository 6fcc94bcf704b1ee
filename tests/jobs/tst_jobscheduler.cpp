/*
 * Checks which scheduled jobs are handed out at a given time. The cases pass their own millisecond
 * values to schedule and takeDue, so nothing waits and real time plays no part. takeDue also
 * changes the scheduler, moving a repeating entry on and dropping a one-time entry, so the order
 * of calls within a case matters.
 */
#include "jobs/jobscheduler.h"

#include <QTest>

class TestJobScheduler : public QObject
{
    Q_OBJECT
private slots:
    void intervalEntryIsDueOncePerPeriodAndSkipsMissedOnes();
    void onceEntryIsHandedOutOnce();
    void zeroIntervalActsAsOnce();
    void sameJobReplacesOtherEcuAdds();
    void emptySchedulerHasNothingDue();
};

namespace {
JobScheduleOptions interval(int64_t ms)
{
    JobScheduleOptions o;
    o.mode = JobScheduleOptions::Interval;
    o.intervalMs = ms;
    return o;
}
} // namespace

void TestJobScheduler::intervalEntryIsDueOncePerPeriodAndSkipsMissedOnes()
{
    JobScheduler s;
    s.schedule(CJob("MSV70", "IDENT"), interval(2000), 0);
    QVERIFY(s.takeDue(1999).isEmpty());
    const auto due = s.takeDue(2000);
    QCOMPARE(due.size(), 1);
    QCOMPARE(due.first().key, QStringLiteral("IDENT.MSV70"));
    QVERIFY(s.takeDue(3999).isEmpty());
    QCOMPARE(s.takeDue(9000).size(), 1); // one hand-out, not a burst of the missed periods
    // The next due time counts from the hand-out at 9000, so it is 11000 and not 10000 as on the
    // old grid.
    QVERIFY(s.takeDue(10999).isEmpty());
    QCOMPARE(s.takeDue(11000).size(), 1);
}

void TestJobScheduler::onceEntryIsHandedOutOnce()
{
    JobScheduler s;
    s.schedule(CJob("MSV70", "IDENT"), JobScheduleOptions(), 500);
    QVERIFY(s.takeDue(499).isEmpty());
    QCOMPARE(s.takeDue(500).size(), 1);
    QVERIFY(s.takeDue(100000).isEmpty());
    QCOMPARE(s.count(), 0);
}

void TestJobScheduler::zeroIntervalActsAsOnce()
{
    JobScheduler s;
    s.schedule(CJob("MSV70", "IDENT"), interval(0), 100);
    // An interval of 0 would be due again at each call, so the entry is handed out just once.
    QCOMPARE(s.takeDue(100).size(), 1);
    QVERIFY(s.takeDue(200).isEmpty());
}

void TestJobScheduler::sameJobReplacesOtherEcuAdds()
{
    JobScheduler s;
    s.schedule(CJob("MSV70", "IDENT"), interval(1000), 0);
    s.schedule(CJob("MSV70", "IDENT"), interval(5000), 0);
    QCOMPARE(s.count(), 1);
    QVERIFY(s.takeDue(1000).isEmpty()); // the replacement's due time holds
    s.schedule(CJob("DME", "IDENT"), JobScheduleOptions(), 0);
    QCOMPARE(s.count(), 2);
    // At 5000 both are due: the replacement at 0 + 5000, and the one-time entry since 0.
    const auto due = s.takeDue(5000);
    QCOMPARE(due.size(), 2);
}

void TestJobScheduler::emptySchedulerHasNothingDue()
{
    JobScheduler s;
    QVERIFY(s.takeDue(0).isEmpty());
}

QTEST_GUILESS_MAIN(TestJobScheduler)
#include "tst_jobscheduler.moc"
