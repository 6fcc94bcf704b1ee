/*
 * Checks that EDIABAS has one user at a time when it is borrowed through EdiabasSessionGuard. A
 * guard holds the process-wide EdiabasUserLock and, when given a runner, an open lend from it;
 * ok() tells whether it got them within its time-out, and its destructor gives back what it holds.
 * The tests take guards without a runner, from a running one, from one that cannot confirm, from
 * two threads at once, and across the runner's destruction. Much of the evidence is the runner's
 * status sequence and the log text, so rewording those log messages breaks tests here.
 */
#include "jobs/ediabasapi.h"
#include "jobs/ediabassessionguard.h"
#include "jobs/ediabasuserlock.h"
#include "jobs/qrunnerthread.h"
#include "support/logcollector.h"
#include "support/runnerthreadharness.h"
#include "support/standinsession.h"

#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>

using testsupport::LogCollector;
using testsupport::RunnerThreadHarness;
using testsupport::StandinSession;
using Status = QRunnerThread::Status;

namespace {

// BORROWED stays busy for 60 ms, which gives a second borrower time to collide with the first.
const QByteArray kDescription = R"json({
  "ecus": { "MOTOR": { "jobs": {
    "A": { "sets": [[ { "name": "WA", "format": "real", "value": 1.5 } ]] },
    "BORROWED": { "busyMs": 60, "sets": [[ { "name": "X", "format": "text", "value": "x" } ]] }
  } } }
})json";

// What one borrower thread saw; compared on the test thread after the join.
struct BorrowerLog
{
    // Counts attempts, and okGuards the successful ones; when both equal the number of rounds, no
    // attempt was skipped or timed out.
    int guards = 0;
    int okGuards = 0;
    int jobsReady = 0;
    // The highest number of sessions seen open at once; 2 would mean the runner or another
    // borrower still had one.
    int maxOpenSessions = 0;
};

} // namespace

class TestEdiabasSessionGuard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void guardWithoutRunnerMayUseEdiabasAlone();
    void guardBorrowsTheSessionForItsLifetime();
    void failedGuardReturnsNothing();
    void twoBorrowersNeverDriveEdiabasAtOnce();
    void secondBorrowerWaitsForTheFirstOrFails();
    void guardOutlivingItsRunnerReleasesOnlyTheUserLock();
    void lenderWaitingWhenTheRunnerGoesFails();
    void userLockIgnoresAnUnmatchedRelease();

private:
    std::unique_ptr<StandinSession> m_lib;
};

void TestEdiabasSessionGuard::initTestCase()
{
    m_lib = std::make_unique<StandinSession>(kDescription, "[serial]\nwaitbusy=true\n");
    QVERIFY2(m_lib->isValid(), qPrintable(m_lib->error()));
}

void TestEdiabasSessionGuard::cleanup()
{
    // The lock is shared by the whole process, so a hold left behind by one test would make the
    // guards of the next one time out.
    QVERIFY(!EdiabasUserLock::instance().isLocked());
    apiEnd();
}

void TestEdiabasSessionGuard::guardWithoutRunnerMayUseEdiabasAlone()
{
    LogCollector log(QStringLiteral("ediabas.handoff"), log4cplus::INFO_LOG_LEVEL);
    {
        // There is nothing to borrow without a runner, but the user lock is taken all the same.
        EdiabasSessionGuard guard(nullptr, 1000);
        QVERIFY(guard.ok());
        QVERIFY(EdiabasUserLock::instance().isLocked());
        // A second user without a runner is held apart as well.
        EdiabasSessionGuard second(nullptr, 50);
        // Both guards are on one thread: a second hold is refused even to the thread that has the
        // first.
        QVERIFY(!second.ok());
    }
    QVERIFY(!EdiabasUserLock::instance().isLocked());
    // No lend was made, so none may be reported as returned.
    QVERIFY(!log.contains(QStringLiteral("returned to runner")));
}

void TestEdiabasSessionGuard::guardBorrowsTheSessionForItsLifetime()
{
    LogCollector log(QStringLiteral("ediabas.handoff"), log4cplus::INFO_LOG_LEVEL);
    RunnerThreadHarness h;
    h.start();
    {
        EdiabasSessionGuard guard(h.runner(), 3000);
        QVERIFY(guard.ok());
        QVERIFY(h.runner()->isEdiabasLent());
        QVERIFY(log.contains(QStringLiteral("EDIABAS session handed off from runner")));
        // The statuses arrive with a delay, so the test waits for them. The whole list is
        // compared, which also catches an extra change.
        QTRY_COMPARE_WITH_TIMEOUT(h.statuses, (QList<Status>{ Status::Running, Status::Lent }),
                                  5000);
    }
    QVERIFY(!h.runner()->isEdiabasLent());
    // Exactly one return for one lend, made by the destructor at the end of the scope.
    QCOMPARE(log.count(QStringLiteral("EDIABAS session returned to runner")), 1);
    QTRY_COMPARE_WITH_TIMEOUT(
        h.statuses, (QList<Status>{ Status::Running, Status::Lent, Status::Running }), 5000);
}

void TestEdiabasSessionGuard::failedGuardReturnsNothing()
{
    LogCollector handoff(QStringLiteral("ediabas.handoff"), log4cplus::INFO_LOG_LEVEL);
    LogCollector runnerLog(QStringLiteral("qrunnerthread"), log4cplus::INFO_LOG_LEVEL);
    RunnerThreadHarness h; // its loop never starts, so nobody confirms
    {
        EdiabasSessionGuard guard(h.runner(), 100);
        QVERIFY(!guard.ok());
        // A failed attempt takes back its own lend and lock at once, while the guard object still
        // exists; otherwise the runner would stay lent to nobody.
        QVERIFY(!h.runner()->isEdiabasLent());
        QVERIFY(!EdiabasUserLock::instance().isLocked());
    }
    QVERIFY(handoff.contains(
        QStringLiteral("runner did not release EDIABAS within timeout; NOT taking the session"),
        log4cplus::WARN_LOG_LEVEL));
    QVERIFY(!handoff.contains(QStringLiteral("returned to runner")));
    // The destructor of a failed guard must not return the lend a second time; the runner would
    // log that as a return without an open lend.
    QVERIFY(!runnerLog.contains(QStringLiteral("without an open lend")));
}

void TestEdiabasSessionGuard::twoBorrowersNeverDriveEdiabasAtOnce()
{
    RunnerThreadHarness h;
    QRunnerThread* runner = h.runner();
    h.start();
    // The runner holds a session of its own before the borrowers come.
    runner->executeOneShot(CJob("MOTOR", "A"), 1, QStringLiteral("r"));
    // Once this job has finished the runner has a session open, so a borrower that counts 1 proves
    // that the runner closed its own.
    QTRY_COMPARE_WITH_TIMEOUT(h.oneShots.size(), 1, 5000);

    constexpr int kRounds = 4;
    std::atomic_int inside{ 0 };
    std::atomic_int maxInside{ 0 };
    BorrowerLog logs[2];
    auto borrower = [&](BorrowerLog& seen) {
        for (int round = 0; round < kRounds; ++round) {
            EdiabasSessionGuard guard(runner, 10000);
            ++seen.guards;
            if (!guard.ok())
                continue;
            ++seen.okGuards;
            const int now = ++inside;
            // Keeps the highest value without a lock. A failed exchange reloads expected, and the
            // loop ends when the stored value is no longer smaller. One borrower inside stores 1;
            // an overlap would store 2 for good.
            int expected = maxInside.load();
            while (now > expected && !maxInside.compare_exchange_weak(expected, now)) { }
            // The borrower's own session, as INPA or the module scan drive it.
            if (apiInit()) {
                // Sampled after opening and again after the job, so a session that someone else
                // opens in between is noticed too.
                seen.maxOpenSessions = std::max(seen.maxOpenSessions, m_lib->stat("openSessions"));
                apiJob("MOTOR", "BORROWED", "", "");
                int state = apiState();
                while (state == kApiBusy) {
                    QThread::msleep(1);
                    state = apiState();
                }
                if (state == kApiReady)
                    ++seen.jobsReady;
                seen.maxOpenSessions = std::max(seen.maxOpenSessions, m_lib->stat("openSessions"));
                // Must come before the guard ends, because the next borrower or the runner may
                // open a session right after that.
                apiEnd();
            }
            // Lowered while the guard is still held, since the guard is destroyed at the end of
            // the round. The next borrower can therefore not be counted together with this one.
            --inside;
        }
    };
    // QThread::create() copies its arguments; std::ref makes the thread fill the log that is
    // checked below.
    std::unique_ptr<QThread> first(QThread::create(borrower, std::ref(logs[0])));
    std::unique_ptr<QThread> second(QThread::create(borrower, std::ref(logs[1])));
    first->start();
    second->start();
    // The logs are plain ints, so both threads must have ended before they are read.
    QVERIFY(first->wait(60000));
    QVERIFY(second->wait(60000));

    QCOMPARE(maxInside.load(), 1);
    for (const BorrowerLog& seen : logs) {
        QCOMPARE(seen.guards, kRounds);
        QCOMPARE(seen.okGuards, kRounds);
        QCOMPARE(seen.jobsReady, kRounds);
        // The runner gave its session up, and no other borrower had one open.
        QCOMPARE(seen.maxOpenSessions, 1);
    }
    QVERIFY(!runner->isEdiabasLent());
    QTRY_VERIFY_WITH_TIMEOUT(!h.statuses.isEmpty() && h.statuses.last() == Status::Running, 5000);
}

void TestEdiabasSessionGuard::secondBorrowerWaitsForTheFirstOrFails()
{
    LogCollector handoff(QStringLiteral("ediabas.handoff"), log4cplus::INFO_LOG_LEVEL);
    LogCollector runnerLog(QStringLiteral("qrunnerthread"), log4cplus::INFO_LOG_LEVEL);
    RunnerThreadHarness h;
    QRunnerThread* runner = h.runner();
    h.start();
    auto firstGuard = std::make_unique<EdiabasSessionGuard>(runner, 3000);
    QVERIFY(firstGuard->ok());

    // Starts as true, so the thread must really store a failure for the check to pass.
    bool impatientOk = true;
    std::unique_ptr<QThread> impatient(
        QThread::create([&] { impatientOk = EdiabasSessionGuard(runner, 300).ok(); }));
    impatient->start();
    QVERIFY(impatient->wait(10000));
    QVERIFY(!impatientOk);
    QVERIFY(handoff.contains(QStringLiteral("NOT taking the session"), log4cplus::WARN_LOG_LEVEL));
    QVERIFY(runner->isEdiabasLent()); // the first borrower's lend only

    // The impatient borrower may have logged the same "2 lend(s) open" line; a leftover one would
    // end the wait below too early.
    runnerLog.clear();
    bool patientOk = false;
    std::unique_ptr<QThread> patient(
        QThread::create([&] { patientOk = EdiabasSessionGuard(runner, 10000).ok(); }));
    patient->start();
    // Its lend is counted before it waits for the first borrower.
    QTRY_VERIFY_WITH_TIMEOUT(runnerLog.contains(QStringLiteral("lendEdiabas(): 2 lend(s) open")),
                             5000);
    // Frees EDIABAS for the waiting borrower, whose lend is already open, so the number of lends
    // goes from 2 to 1 and not to 0.
    firstGuard.reset();
    QVERIFY(patient->wait(10000));
    QVERIFY(patientOk);
    // The patient guard was a temporary that ended with its statement, so its lend has been
    // returned by the time the thread is joined.
    QVERIFY(!runner->isEdiabasLent());
    // The runner stayed lent while the session passed from one borrower to the next.
    QTRY_COMPARE_WITH_TIMEOUT(
        h.statuses, (QList<Status>{ Status::Running, Status::Lent, Status::Running }), 5000);
}

void TestEdiabasSessionGuard::guardOutlivingItsRunnerReleasesOnlyTheUserLock()
{
    // The guard kept a raw pointer and returned the lend into the freed runner.
    LogCollector log(QStringLiteral("ediabas.handoff"), log4cplus::INFO_LOG_LEVEL);
    RunnerThreadHarness h;
    h.start();
    auto guard = std::make_unique<EdiabasSessionGuard>(h.runner(), 3000);
    QVERIFY(guard->ok());
    // The order matters: the runner is stopped and destroyed while the guard is still alive, so
    // the guard's destructor finds no runner to return to.
    QVERIFY(h.stop());
    h.destroyRunner();
    guard.reset();
    // The user lock does not belong to the runner and must still be released, or later users would
    // be locked out.
    QVERIFY(!EdiabasUserLock::instance().isLocked());
    QVERIFY(log.contains(QStringLiteral("the runner has gone")));
    QVERIFY(!log.contains(QStringLiteral("returned to runner")));
}

void TestEdiabasSessionGuard::lenderWaitingWhenTheRunnerGoesFails()
{
    // A lender still waiting for the confirmation waited on the freed runner's semaphore.
    RunnerThreadHarness h; // its loop never starts, so nobody confirms
    QRunnerThread* runner = h.runner();
    // Starts as true, so only a guard that reports failure can pass the check.
    std::atomic_bool ok{ true };
    std::unique_ptr<QThread> lender(
        QThread::create([&] { ok = EdiabasSessionGuard(runner, 60000).ok(); }));
    lender->start();
    // Its lend is counted before it waits for the confirmation.
    QTRY_VERIFY_WITH_TIMEOUT(runner->isEdiabasLent(), 5000);
    h.destroyRunner();
    // Well before the lender's own time-out.
    QVERIFY(lender->wait(10000));
    QVERIFY(!ok.load());
    QVERIFY(!EdiabasUserLock::instance().isLocked());
}

void TestEdiabasSessionGuard::userLockIgnoresAnUnmatchedRelease()
{
    LogCollector log(QStringLiteral("ediabas.handoff"), log4cplus::INFO_LOG_LEVEL);
    // A lock of its own, not the shared instance, so the stray release cannot disturb other users.
    EdiabasUserLock lock;
    lock.unlock();
    QVERIFY(log.contains(QStringLiteral("released without a hold - ignored"),
                         log4cplus::WARN_LOG_LEVEL));
    QVERIFY(lock.tryLock(0));
    // A stray release earlier must not let a second holder in.
    QVERIFY(!lock.tryLock(0));
    // A lock that counted the stray release would have a second place free here and let this hold
    // in.
    QVERIFY(!lock.tryLock(50));
    lock.unlock();
    // A matched release does free the lock again, so ignoring the stray one has not blocked it.
    QVERIFY(lock.tryLock(0));
    lock.unlock();
}

QTEST_GUILESS_MAIN(TestEdiabasSessionGuard)
#include "tst_ediabassessionguard.moc"
