#include "jobs/ediabasapi.h"
#include "jobs/ediabasrefusals.h"
#include "jobs/ediabassessionholder.h"
#include "jobs/ediabasuserlock.h"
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
using Status = QRunnerThread::Status;

namespace {

const QByteArray kDescription = R"json({
  "ecus": { "MOTOR": { "jobs": {
    "A": { "sets": [[ { "name": "WA", "format": "real", "value": 1.5 } ]] }
  } } }
})json";

} // namespace

// The holder through which a tool keeps the EDIABAS session across calls, over the real runner
// and the stand-in library.
class TestEdiabasSessionHolder : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void heldSessionStopsTheRunnerUntilReleased();
    void secondTakeWhileHeldKeepsTheOneBorrow();
    void runnerThatDoesNotLendLeavesNothingHeld();
    void holderWithoutRunnerTakesTheUserLockOnly();

private:
    std::unique_ptr<StandinSession> m_lib;
};

void TestEdiabasSessionHolder::initTestCase()
{
    m_lib = std::make_unique<StandinSession>(kDescription, "[serial]\nwaitbusy=true\n");
    QVERIFY2(m_lib->isValid(), qPrintable(m_lib->error()));
}

void TestEdiabasSessionHolder::cleanup()
{
    QVERIFY(!EdiabasUserLock::instance().isLocked());
    JobQueue::destroy();
    apiEnd();
}

void TestEdiabasSessionHolder::heldSessionStopsTheRunnerUntilReleased()
{
    RunnerThreadHarness h;
    QRunnerThread* runner = h.runner();
    CJob job("MOTOR", "A");
    QVERIFY(JobQueue::instance()->addJob(job));
    h.start();
    QTRY_VERIFY_WITH_TIMEOUT(m_lib->stat("job") > 0, 5000);

    EdiabasSessionHolder holder(runner);
    QVERIFY(holder.take());
    QVERIFY(holder.isHeld());
    QTRY_VERIFY_WITH_TIMEOUT(h.statuses.contains(Status::Lent), 5000);
    // The runner has closed its session and takes no work while the holder has it.
    QCOMPARE(m_lib->stat("openSessions"), 0);
    QString error;
    QVERIFY(!runner->callOnRunner([](CRunner&) {}, 1000, &error));
    QCOMPARE(error, QString::fromLatin1(EdiabasRefusals::kInUse));
    const int inits = m_lib->stat("init");
    const int jobs = m_lib->stat("job");

    holder.release();
    QVERIFY(!holder.isHeld());
    QVERIFY(!runner->isEdiabasLent());
    QTRY_COMPARE_WITH_TIMEOUT(h.statuses.last(), Status::Running, 5000);
    // Back to the queue's job, in a session of the runner's own.
    QTRY_VERIFY_WITH_TIMEOUT(m_lib->stat("job") > jobs, 5000);
    QCOMPARE(m_lib->stat("init"), inits + 1);
    holder.release(); // a release with nothing held changes nothing
    QVERIFY(!runner->isEdiabasLent());
}

void TestEdiabasSessionHolder::secondTakeWhileHeldKeepsTheOneBorrow()
{
    // A second take built a new guard beside the held one: it waited for the user lock the held
    // guard kept, failed, and the script then ran without the session.
    LogCollector log(QStringLiteral("ediabas.handoff"), log4cplus::INFO_LOG_LEVEL);
    RunnerThreadHarness h;
    h.start();
    EdiabasSessionHolder holder(h.runner());
    QVERIFY(holder.take());
    QVERIFY(holder.take());
    QVERIFY(holder.isHeld());
    QVERIFY(h.runner()->isEdiabasLent());
    QVERIFY(EdiabasUserLock::instance().isLocked());
    QCOMPARE(log.count(QStringLiteral("EDIABAS session handed off from runner")), 1);
    QVERIFY(!log.contains(QStringLiteral("NOT taking the session")));
    QVERIFY(!log.contains(QStringLiteral("returned to runner")));

    holder.release();
    QCOMPARE(log.count(QStringLiteral("EDIABAS session returned to runner")), 1);
    QVERIFY(!h.runner()->isEdiabasLent());
}

void TestEdiabasSessionHolder::runnerThatDoesNotLendLeavesNothingHeld()
{
    RunnerThreadHarness h; // its loop never starts, so nobody confirms the lend
    EdiabasSessionHolder holder(h.runner());
    QVERIFY(!holder.take(100));
    QVERIFY(!holder.isHeld());
    QVERIFY(!h.runner()->isEdiabasLent());
    QVERIFY(!EdiabasUserLock::instance().isLocked());

    // Once the runner has gone, the session is shutting down, not free to take.
    LogCollector log(QStringLiteral("ediabas.handoff"), log4cplus::INFO_LOG_LEVEL);
    h.destroyRunner();
    QVERIFY(!holder.take(100));
    QVERIFY(!EdiabasUserLock::instance().isLocked());
    QVERIFY(log.contains(QStringLiteral("the runner has gone; no EDIABAS session to take"),
                         log4cplus::WARN_LOG_LEVEL));
}

void TestEdiabasSessionHolder::holderWithoutRunnerTakesTheUserLockOnly()
{
    EdiabasSessionHolder holder(nullptr);
    QVERIFY(holder.take(100));
    QVERIFY(EdiabasUserLock::instance().isLocked());
    // Another user of EDIABAS is held apart meanwhile.
    EdiabasSessionHolder other(nullptr);
    QVERIFY(!other.take(50));
    holder.release();
    QVERIFY(!EdiabasUserLock::instance().isLocked());
}

QTEST_GUILESS_MAIN(TestEdiabasSessionHolder)
#include "tst_ediabassessionholder.moc"
