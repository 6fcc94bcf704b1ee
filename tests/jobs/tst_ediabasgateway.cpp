/*
 * Drives the static EdiabasGateway calls on both of their routes: handed to a job runner set with
 * setRunner(), or run directly on the calling thread when no runner is there. StandinSession plays
 * the jobs in kDescription and counts what reaches it, so the tests can tell a refused or dropped
 * call from one that ran. Typical tests start a RunnerThreadHarness, keep its runner busy or lend
 * it out, make a call, and then check both the reply and those counts. The gateway's runner, the
 * script interrupt flag, the counts and kovra.ini outlive a single test, which is why init() and
 * cleanup() reset them.
 */
#include "jobs/ediabasapi.h"
#include "jobs/ediabaserrors.h"
#include "jobs/ediabasgateway.h"
#include "jobs/ediabasrefusals.h"
#include "jobs/ediabassessionguard.h"
#include "jobs/jobqueue.h"
#include "jobs/jobscheduler.h"
#include "jobs/qrunnerthread.h"
#include "jsscripting/scriptinterrupt.h"
#include "support/logcollector.h"
#include "support/runnerthreadharness.h"
#include "support/standinsession.h"

#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

using testsupport::LogCollector;
using testsupport::RunnerThreadHarness;
using testsupport::StandinSession;

namespace {

// The second set of THREE is empty on purpose: it must still get a key of its own. SLOW is busy
// for 3000 ms, longer than the 2500 ms limit it is tested against, and SLOWA and FASTB return
// different WHO texts so that mixed-up results show.
const QByteArray kDescription = R"json({
  "ecus": { "MOTOR": { "jobs": {
    "THREE": { "sets": [
      [ { "name": "A", "format": "integer", "value": 5 } ], [],
      [ { "name": "C", "format": "text", "value": "c" } ] ] },
    "E19": { "error": { "code": 19, "text": "IFH-0009: NO RESPONSE FROM CONTROLUNIT" } },
    "SLOW": { "busyMs": 3000, "sets": [[ { "name": "WHO", "format": "text", "value": "slow" } ]] },
    "SLOWA": { "busyMs": 400, "sets": [[ { "name": "WHO", "format": "text", "value": "a" } ]] },
    "FASTB": { "sets": [[ { "name": "WHO", "format": "text", "value": "b" } ]] },
    "STUCK": { "stuck": true }
  } } }
})json";

const QString kMotor = QStringLiteral("MOTOR");

// QCOMPARE wants the same type on both sides, and the refusal sentences are char strings.
QString text(const char* sentence)
{
    return QString::fromLatin1(sentence);
}

// Sorting keeps the comparison independent of the order in which the container hands out its keys.
QList<int> sortedKeys(const ResultList& sets)
{
    QList<int> keys = sets.keys();
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Key 1 is the job's first own set, since key 0 comes before it. A missing set or entry yields an
// empty text, so a failed job shows up as a failed comparison.
QString whoOf(const EdiabasGateway::JobReply& reply)
{
    return reply.results.value(1).value(0).text;
}

} // namespace

class TestEdiabasGateway : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void callTimeoutIsReadOnEveryCall();
    void nonPositiveCallTimeoutMeansTheDefault_data();
    void nonPositiveCallTimeoutMeansTheDefault();
    void runJobOnTheRunnerGivesStateCodeAndSets_data();
    void runJobOnTheRunnerGivesStateCodeAndSets();
    void lentRunnerRefusesAtOnceWithoutQueuing();
    void noAnswerWithinTheTimeoutDropsTheCall();
    void jobOnTheRunnerGetsAtLeastASecond();
    void callerGivingUpLeavesTheRunningCallToFinish();
    void stoppedScriptStopsWaitingAndItsCallIsDropped();
    void setConfigAndStateRunOnTheRunner();
    void destroyedRunnerLeavesTheGatewayDirect();
    void callsNeverReachADestroyedRunner_data();
    void callsNeverReachADestroyedRunner();
    void directCallsAreSerialised();
    void directCallWaitsForABorrower_data();
    void directCallWaitsForABorrower();
    void directStateAndConfig();

private:
    // Replaces the whole file, so a test that still needs waitbusy must write it again. A failed
    // check in here leaves just this helper; the calling test goes on.
    void writeIni(const QByteArray& content);
    // Returns once every call queued before it has been run or dropped.
    void passQueue(QRunnerThread* runner);

    // Shared by all tests of the class, so its counts run on until resetStats().
    std::unique_ptr<StandinSession> m_lib;
};

void TestEdiabasGateway::initTestCase()
{
    m_lib = std::make_unique<StandinSession>(kDescription);
    // When this check fails, Qt Test skips the test functions, so they may rely on a valid m_lib.
    QVERIFY2(m_lib->isValid(), qPrintable(m_lib->error()));
}

void TestEdiabasGateway::init()
{
    // Poll EDIABAS while busy, so a slow job really holds the runner.
    writeIni("[serial]\nwaitbusy=true\n");
    // Tests compare absolute counts, such as one job in total, so they must start from zero.
    m_lib->resetStats();
    EdiabasGateway::setRunner(nullptr);
}

void TestEdiabasGateway::cleanup()
{
    EdiabasGateway::setRunner(nullptr);
    // Runs after a failed check too. A test that returned early may have left the address of its
    // own local flag registered for this thread.
    registerScriptInterruptFlag(nullptr);
    JobScheduler::destroyInstance();
    JobQueue::destroy();
    apiEnd();
}

void TestEdiabasGateway::writeIni(const QByteArray& content)
{
    QVERIFY(!m_lib->work().writeFile(QStringLiteral("kovra.ini"), content).isEmpty());
}

void TestEdiabasGateway::passQueue(QRunnerThread* runner)
{
    // Queues an empty call behind the others and waits for its turn. The 20 s leave room for a
    // SLOW job of 3 s that still holds the runner.
    QString error;
    QVERIFY2(runner->callOnRunner([](CRunner&) {}, 20000, &error), qPrintable(error));
}

void TestEdiabasGateway::callTimeoutIsReadOnEveryCall()
{
    // The file written by init() has no [scripting] section, so this is the default.
    QCOMPARE(EdiabasGateway::callTimeoutMs(), 30000);
    writeIni("[scripting]\ncallTimeoutMs=2500\n");
    QCOMPARE(EdiabasGateway::callTimeoutMs(), 2500);
    // Each file differs in size: the settings layer may take a rewrite within one clock tick
    // for the file it has cached.
    writeIni("[scripting]\ncallTimeoutMs=12345\n");
    QCOMPARE(EdiabasGateway::callTimeoutMs(), 12345);
    // A value that is no number also gives the default. The three values have 4, 5 and 6
    // characters, which is what makes the file sizes differ; keep that when changing them.
    writeIni("[scripting]\ncallTimeoutMs=later!\n");
    QCOMPARE(EdiabasGateway::callTimeoutMs(), 30000);
}

void TestEdiabasGateway::nonPositiveCallTimeoutMeansTheDefault_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::newRow("zero") << QByteArray("[scripting]\ncallTimeoutMs=0\n");
    QTest::newRow("negative") << QByteArray("[scripting]\ncallTimeoutMs=-250\n");
}

void TestEdiabasGateway::nonPositiveCallTimeoutMeansTheDefault()
{
    // Such a value used to abandon every call before the runner could take it.
    QFETCH(QByteArray, ini);
    writeIni(ini);
    QCOMPARE(EdiabasGateway::callTimeoutMs(), 30000);
    // A real job shows that the wait itself uses the default too, not just the getter.
    RunnerThreadHarness h;
    EdiabasGateway::setRunner(h.runner());
    h.start();
    const EdiabasGateway::JobReply reply
        = EdiabasGateway::runJob(kMotor, QStringLiteral("THREE"), QString());
    QVERIFY2(reply.answered, qPrintable(reply.errorText));
    QCOMPARE(reply.state, 1);
}

void TestEdiabasGateway::runJobOnTheRunnerGivesStateCodeAndSets_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<QList<int>>("keys");
    // Three sets give the keys 1 to 3 next to key 0; the empty second set keeps key 2.
    QTest::newRow("ready") << "THREE" << 1 << 0 << QString() << QList<int>{ 0, 1, 2, 3 };
    // A refused call also has state 3, but with answered false and code 0. Callers must therefore
    // look at answered before they read the state as EDIABAS's own.
    QTest::newRow("EDIABAS error is an answer, not a refusal")
        << "E19" << 3 << 19
        << ediabasErrorMessage(19, QStringLiteral("IFH-0009: NO RESPONSE FROM CONTROLUNIT"))
        << QList<int>{};
}

void TestEdiabasGateway::runJobOnTheRunnerGivesStateCodeAndSets()
{
    QFETCH(QString, job);
    QFETCH(int, state);
    QFETCH(int, code);
    QFETCH(QString, errorText);
    QFETCH(QList<int>, keys);

    RunnerThreadHarness h;
    EdiabasGateway::setRunner(h.runner());
    // True before the runner's loop has started: it tells that a runner is set, not that it is
    // serving calls.
    QVERIFY(EdiabasGateway::isAvailable());
    h.start();

    const EdiabasGateway::JobReply reply = EdiabasGateway::runJob(kMotor, job, QStringLiteral("7"));
    QVERIFY(reply.answered);
    QCOMPARE(reply.state, state);
    QCOMPARE(reply.code, code);
    QCOMPARE(reply.errorText, errorText);
    QCOMPARE(sortedKeys(reply.results), keys);
    QCOMPARE(m_lib->lastArgument("parameters"), QStringLiteral("7"));
    // The runner's own session served it; this thread opened none.
    QCOMPARE(m_lib->stat("init"), 1);
    bool open = false;
    // callOnRunner() returns true once the call has run, so the flag can be read right after it.
    QVERIFY(h.runner()->callOnRunner([&open](CRunner& r) { open = r.isSessionOpen(); }, 5000));
    QVERIFY(open);
}

void TestEdiabasGateway::lentRunnerRefusesAtOnceWithoutQueuing()
{
    // A refusal that queued would wait out this limit.
    writeIni("[scripting]\ncallTimeoutMs=600000\n");
    RunnerThreadHarness h;
    EdiabasGateway::setRunner(h.runner());
    h.start();
    // Returns true once the runner has given up EDIABAS; from then on gateway calls must be turned
    // away.
    QVERIFY(h.runner()->lendEdiabas(3000));
    // Cleared after the lend, so the zero counts at the end speak for the refused calls alone.
    m_lib->resetStats();

    const EdiabasGateway::JobReply reply
        = EdiabasGateway::runJob(kMotor, QStringLiteral("THREE"), QString());
    QVERIFY(!reply.answered);
    QCOMPARE(reply.state, 3);
    // No EDIABAS error happened, so there is no code to report.
    QCOMPARE(reply.code, 0);
    QVERIFY(reply.results.isEmpty());
    QCOMPARE(reply.errorText, text(EdiabasRefusals::kInUse));

    QString error;
    QVERIFY(!EdiabasGateway::setConfig(QStringLiteral("ApiTrace"), QStringLiteral("1"), &error));
    QCOMPARE(error, text(EdiabasRefusals::kInUse));
    const EdiabasGateway::JobReply state = EdiabasGateway::state();
    QVERIFY(!state.answered);
    QCOMPARE(state.state, 3);
    QCOMPARE(state.errorText, text(EdiabasRefusals::kInUse));

    // The replies alone could not show this: zero counts prove that none of the three calls
    // reached the session.
    QCOMPARE(m_lib->stat("job"), 0);
    QCOMPARE(m_lib->stat("setConfig"), 0);
    QCOMPARE(m_lib->stat("state"), 0);
    h.runner()->returnEdiabas();
}

void TestEdiabasGateway::noAnswerWithinTheTimeoutDropsTheCall()
{
    // The limit must stay below SLOW's 3000 ms. The call starts shortly after the job and gives up
    // after 2.5 s, with about half a second left before the runner is free again.
    writeIni("[serial]\nwaitbusy=true\n[scripting]\ncallTimeoutMs=2500\n");
    RunnerThreadHarness h;
    EdiabasGateway::setRunner(h.runner());
    h.start();
    h.runner()->executeOneShot(CJob("MOTOR", "SLOW"), 1, QStringLiteral("r"));
    // Wait until SLOW has really reached EDIABAS; before that the runner might still be free to
    // take the next call.
    QTRY_COMPARE_WITH_TIMEOUT(m_lib->stat("job"), 1, 5000);

    const EdiabasGateway::JobReply reply
        = EdiabasGateway::runJob(kMotor, QStringLiteral("THREE"), QString());
    QVERIFY(!reply.answered);
    QCOMPARE(reply.state, 3);
    QCOMPARE(reply.errorText, QStringLiteral("No answer from the job runner within 2.5 s."));

    // First SLOW must end, then the queue must be passed. Without both steps the given-up call
    // could still be waiting in the queue, and a count of 1 would prove nothing.
    QTRY_COMPARE_WITH_TIMEOUT(h.oneShots.size(), 1, 10000);
    passQueue(h.runner());
    // The given-up call was dropped unrun.
    QCOMPARE(m_lib->stat("job"), 1);
}

void TestEdiabasGateway::jobOnTheRunnerGetsAtLeastASecond()
{
    // 1500 ms less the 1000 ms margin would leave 500 ms; the job gets 1000 ms and still answers.
    writeIni("[scripting]\ncallTimeoutMs=1500\n");
    RunnerThreadHarness h;
    EdiabasGateway::setRunner(h.runner());
    h.start();
    const EdiabasGateway::JobReply reply
        = EdiabasGateway::runJob(kMotor, QStringLiteral("STUCK"), QString());
    QVERIFY2(reply.answered, qPrintable(reply.errorText));
    // A stopped job is still an answer: state 2, neither ready (1) nor an EDIABAS error (3). The
    // "1 s" in the text is the raised limit of 1000 ms, which still ends before the caller's 1500
    // ms.
    QCOMPARE(reply.state, 2);
    QVERIFY2(reply.errorText.startsWith(
                 QStringLiteral("The job was still busy after 1 s and was stopped. ")),
             qPrintable(reply.errorText));
    // The stuck job was ended by exactly one break sent to EDIABAS.
    QCOMPARE(m_lib->stat("break"), 1);
}

void TestEdiabasGateway::callerGivingUpLeavesTheRunningCallToFinish()
{
    RunnerThreadHarness h;
    h.start();
    // The call goes on after its caller has given up, so whatever it touches must not live on the
    // caller's stack. The lambda holds its own shared_ptr, which keeps this alive until the call
    // is done.
    struct Shared
    {
        QSemaphore proceed;
        QSemaphore started;
        std::atomic_bool finished{ false };
        QList<int> data{ 1, 2, 3 };
    };
    auto shared = std::make_shared<Shared>();
    QString error;
    const bool ok = h.runner()->callOnRunner(
        [shared](CRunner&) {
            shared->started.release();
            shared->proceed.acquire();
            shared->data.append(4); // touches what the caller no longer waits for
            shared->finished = true;
        },
        300, &error);
    QVERIFY(!ok);
    QCOMPARE(error, QStringLiteral("No answer from the job runner within 0.3 s."));
    // Shows that the call had begun and was not dropped from the queue. It cannot have finished,
    // because proceed has not been released yet.
    QVERIFY(shared->started.tryAcquire(1, 5000));
    QVERIFY(!shared->finished.load());

    // After shared.reset() the runner's copy of the call is the last owner. Once the queue has
    // been passed, an expired pointer shows that the call ended and was destroyed along with its
    // data.
    std::weak_ptr<Shared> watch = shared;
    shared->proceed.release();
    shared.reset();
    passQueue(h.runner());
    QVERIFY(watch.expired());
}

void TestEdiabasGateway::stoppedScriptStopsWaitingAndItsCallIsDropped()
{
    RunnerThreadHarness h;
    EdiabasGateway::setRunner(h.runner());
    h.start();
    // Keeps the runner busy for 3 s, so the script's call has to wait in the queue.
    h.runner()->executeOneShot(CJob("MOTOR", "SLOW"), 1, QStringLiteral("r"));
    QTRY_COMPARE_WITH_TIMEOUT(m_lib->stat("job"), 1, 5000);

    std::atomic_bool interrupt{ false };
    std::atomic_bool calling{ false };
    bool otherThreadSaw = true;
    EdiabasGateway::JobReply reply;
    std::unique_ptr<QThread> script(QThread::create([&] {
        // The flag must be registered inside the script's thread, because it is looked up per
        // thread.
        registerScriptInterruptFlag(&interrupt);
        // Set just before the call, so the interrupt may arrive shortly before the wait or during
        // it; both must end in the same refusal.
        calling = true;
        reply = EdiabasGateway::runJob(kMotor, QStringLiteral("THREE"), QString());
        registerScriptInterruptFlag(nullptr);
    }));
    script->start();
    QTRY_VERIFY_WITH_TIMEOUT(calling.load(), 5000);
    interrupt = true;
    // The flag belongs to the script's thread only.
    otherThreadSaw = currentScriptInterrupted();
    // The call limit is the default 30 s here, so an end within 5 s comes from the interrupt.
    // After this join the reply may be read without a lock.
    QVERIFY(script->wait(5000));
    QVERIFY(!otherThreadSaw);
    QVERIFY(!reply.answered);
    QCOMPARE(reply.errorText, text(EdiabasRefusals::kScriptStopped));

    // As with a timed-out call, the queue must be passed before the job count proves that THREE
    // was dropped.
    QTRY_COMPARE_WITH_TIMEOUT(h.oneShots.size(), 1, 10000);
    passQueue(h.runner());
    QCOMPARE(m_lib->stat("job"), 1);
}

void TestEdiabasGateway::setConfigAndStateRunOnTheRunner()
{
    RunnerThreadHarness h;
    EdiabasGateway::setRunner(h.runner());
    h.start();
    // Values go to the runner's session, which its first job opens.
    QCOMPARE(EdiabasGateway::runJob(kMotor, QStringLiteral("THREE"), QString()).state, 1);

    // A marker: setConfig() writes the error text when the call itself is refused, so it must
    // survive both a value taken and a value EDIABAS rejects.
    QString error = QStringLiteral("untouched");
    QVERIFY(EdiabasGateway::setConfig(QStringLiteral("ApiTrace"), QStringLiteral("3"), &error));
    QCOMPARE(m_lib->lastArgument("setConfigName"), QStringLiteral("ApiTrace"));
    QCOMPARE(m_lib->lastArgument("setConfigValue"), QStringLiteral("3"));
    // EDIABAS refusing a value is no refusal of the call.
    QVERIFY(!EdiabasGateway::setConfig(QStringLiteral("ApiTrace"), QString(300, QLatin1Char('x')),
                                       &error));
    QCOMPARE(error, QStringLiteral("untouched"));

    // Leaves the session in an error state, which state() must then report with the same code and
    // message as the failed job.
    QCOMPARE(EdiabasGateway::runJob(kMotor, QStringLiteral("E19"), QString()).state, 3);
    const EdiabasGateway::JobReply state = EdiabasGateway::state();
    QVERIFY(state.answered);
    QCOMPARE(state.state, 3);
    QCOMPARE(state.code, 19);
    QCOMPARE(state.errorText,
             ediabasErrorMessage(19, QStringLiteral("IFH-0009: NO RESPONSE FROM CONTROLUNIT")));

    // The next good job replaces that state, so no old error text may linger.
    QCOMPARE(EdiabasGateway::runJob(kMotor, QStringLiteral("THREE"), QString()).state, 1);
    const EdiabasGateway::JobReply ready = EdiabasGateway::state();
    QVERIFY(ready.answered);
    QCOMPARE(ready.state, 1);
    QVERIFY(ready.errorText.isEmpty());
}

void TestEdiabasGateway::destroyedRunnerLeavesTheGatewayDirect()
{
    {
        // The runner dies with this scope, without setRunner(nullptr), so its destruction alone
        // must take it out of the gateway.
        RunnerThreadHarness h;
        EdiabasGateway::setRunner(h.runner());
        QVERIFY(EdiabasGateway::isAvailable());
    }
    QVERIFY(!EdiabasGateway::isAvailable());
    // The runner used to hold the session; on the direct route the test opens one itself.
    QVERIFY(apiInit());
    const EdiabasGateway::JobReply reply
        = EdiabasGateway::runJob(kMotor, QStringLiteral("THREE"), QString());
    QVERIFY(reply.answered);
    QCOMPARE(reply.state, 1);
    QCOMPARE(sortedKeys(reply.results), (QList<int>{ 0, 1, 2, 3 }));
}

void TestEdiabasGateway::callsNeverReachADestroyedRunner_data()
{
    QTest::addColumn<bool>("ownerOrder");
    QTest::addColumn<int>("rounds");
    // Each round ends with a runner deleted under a calling thread, and more rounds give a race
    // more chances to show. The first order is the one an owner follows; the second deletes with
    // no stop and no clearing.
    QTest::newRow("owner stops, clears and deletes") << true << 200;
    QTest::newRow("deleted while a call waits inside") << false << 20;
}

void TestEdiabasGateway::callsNeverReachADestroyedRunner()
{
    // A call copied the runner pointer and let go of the lock before using it, and the owner
    // deleted the runner without waiting: a thread still calling at exit used freed memory.
    QFETCH(bool, ownerOrder);
    QFETCH(int, rounds);
    const QString stopped = text(EdiabasRefusals::kRunnerStopped);
    // The posting line is logged at debug level, and it is how the loop below knows that a call
    // has reached the runner.
    LogCollector log(QStringLiteral("qrunnerthread"), log4cplus::DEBUG_LOG_LEVEL);
    const QString posting = QStringLiteral("callOnRunner(): posting a call");
    std::atomic_bool done{ false };
    std::atomic_bool finished{ false };
    std::atomic_int faults{ 0 };
    QStringList unexpected; // written by the caller only, read after the join
    std::thread caller([&] {
        while (!done.load()) {
            // Called without pause, so that calls keep crossing the moments when a runner is set,
            // stopped and destroyed.
            const EdiabasGateway::JobReply reply = EdiabasGateway::state();
            // On the runner, refused because it stops, or directly on this thread once it is
            // gone: every other reply is a fault.
            if (!reply.answered && reply.errorText != stopped && ++faults <= 10)
                unexpected << reply.errorText;
        }
        // Set after the last gateway call; once it is true, join() returns without a long wait.
        finished = true;
    });
    // Also on a failed check. A caller stuck in a freed runner is left unjoined, which aborts
    // the test at once instead of hanging it.
    auto joinCaller = qScopeGuard([&] {
        // The guard is declared after the thread, so it runs before the thread's destructor, which
        // would end the program if the thread were still joinable.
        done = true;
        const QDeadlineTimer limit(10000);
        while (!finished.load() && !limit.hasExpired())
            QThread::yieldCurrentThread();
        if (finished.load())
            caller.join();
    });
    for (int round = 0; round < rounds && faults.load() == 0; ++round) {
        RunnerThreadHarness h;
        if (ownerOrder)
            h.start();
        // The last runner is gone, so calls that post now post onto this one; with its loop
        // not running, the first one waits inside it.
        const int posted = log.count(posting);
        EdiabasGateway::setRunner(h.runner());
        // Spun rather than polled in event-loop steps, so that many rounds stay quick.
        const QDeadlineTimer limit(5000);
        // There is one caller, so a third posting means that two calls have already come back and
        // traffic is flowing. With the loop not running the first call does not return, so one
        // posting is all there can be.
        while (log.count(posting) < posted + (ownerOrder ? 3 : 1) && !limit.hasExpired())
            QThread::yieldCurrentThread();
        QVERIFY(!limit.hasExpired());
        if (ownerOrder) {
            // The owner's order: stop the loop, take the runner out of the gateway, then delete
            // it.
            QVERIFY(h.stop());
            QVERIFY(EdiabasGateway::setRunner(nullptr));
        }
        // In the other order a call is still waiting inside the runner at this point and must be
        // released with the stop refusal.
        h.destroyRunner();
        QVERIFY(!EdiabasGateway::isAvailable());
    }
    // Dismissed because the thread is joined right below, and a second join would throw. The join
    // must come before unexpected is read, as that list has no lock.
    joinCaller.dismiss();
    done = true;
    caller.join();
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(QLatin1Char('\n'))));
}

void TestEdiabasGateway::directCallsAreSerialised()
{
    // Without a runner two threads used to drive the one session at once: the second job
    // replaced the first, whose caller then read the other job's results.
    QVERIFY(apiInit());
    StandinSession* lib = m_lib.get();
    EdiabasGateway::JobReply first;
    EdiabasGateway::JobReply second;
    std::unique_ptr<QThread> slow(QThread::create(
        [&] { first = EdiabasGateway::runJob(kMotor, QStringLiteral("SLOWA"), QString()); }));
    std::unique_ptr<QThread> fast(QThread::create([&] {
        // Hold FASTB back until SLOWA has reached EDIABAS, so that it arrives while the 400 ms job
        // is still busy.
        while (lib->stat("job") < 1)
            QThread::msleep(1);
        second = EdiabasGateway::runJob(kMotor, QStringLiteral("FASTB"), QString());
    }));
    slow->start();
    fast->start();
    QVERIFY(slow->wait(20000));
    QVERIFY(fast->wait(20000));
    QCOMPARE(first.state, 1);
    // Each caller must get its own job's text; overlapping jobs would give the first one "b" or a
    // failure.
    QCOMPARE(whoOf(first), QStringLiteral("a"));
    QCOMPARE(second.state, 1);
    QCOMPARE(whoOf(second), QStringLiteral("b"));
    // Both jobs ran, so the second was delayed and not refused.
    QCOMPARE(m_lib->stat("job"), 2);
}

void TestEdiabasGateway::directCallWaitsForABorrower_data()
{
    QTest::addColumn<bool>("interrupted");
    QTest::addColumn<QString>("reason");
    QTest::newRow("borrower keeps it past the limit") << false << text(EdiabasRefusals::kInUse);
    QTest::newRow("script stopped meanwhile") << true << text(EdiabasRefusals::kScriptStopped);
}

void TestEdiabasGateway::directCallWaitsForABorrower()
{
    QFETCH(bool, interrupted);
    QFETCH(QString, reason);
    // Each row leaves one way out of the wait: a flag that is set with a limit of ten minutes, or
    // a clear flag with a limit of 300 ms.
    writeIni(interrupted ? "[scripting]\ncallTimeoutMs=600000\n"
                         : "[scripting]\ncallTimeoutMs=300\n");
    std::atomic_bool flag{ interrupted };
    registerScriptInterruptFlag(&flag);
    {
        // Without a runner the guard takes just the user lock. It sits on the same thread as the
        // calls below, which are held off all the same.
        const EdiabasSessionGuard borrower(nullptr, 1000);
        QVERIFY(borrower.ok());
        const EdiabasGateway::JobReply reply
            = EdiabasGateway::runJob(kMotor, QStringLiteral("THREE"), QString());
        QVERIFY(!reply.answered);
        QCOMPARE(reply.state, 3);
        QCOMPARE(reply.errorText, reason);
        QString error;
        QVERIFY(
            !EdiabasGateway::setConfig(QStringLiteral("ApiTrace"), QStringLiteral("1"), &error));
        QCOMPARE(error, reason);
        QCOMPARE(EdiabasGateway::state().errorText, reason);
    }
    // Needed before the last job: with the flag still set, the interrupted row would be refused
    // again.
    registerScriptInterruptFlag(nullptr);
    QCOMPARE(m_lib->stat("job"), 0);
    QCOMPARE(m_lib->stat("setConfig"), 0);
    QCOMPARE(m_lib->stat("state"), 0);

    // Once the borrower is gone, the same call runs.
    QVERIFY(apiInit());
    QCOMPARE(EdiabasGateway::runJob(kMotor, QStringLiteral("THREE"), QString()).state, 1);
}

void TestEdiabasGateway::directStateAndConfig()
{
    QVERIFY(apiInit());
    // The same marker check as on the runner, so both routes treat the error argument alike.
    QString error = QStringLiteral("untouched");
    QVERIFY(EdiabasGateway::setConfig(QStringLiteral("ApiTrace"), QStringLiteral("2"), &error));
    QCOMPARE(m_lib->lastArgument("setConfigValue"), QStringLiteral("2"));
    QCOMPARE(error, QStringLiteral("untouched"));

    const EdiabasGateway::JobReply failed
        = EdiabasGateway::runJob(kMotor, QStringLiteral("E19"), QString());
    QVERIFY(failed.answered);
    QCOMPARE(failed.state, 3);
    QCOMPARE(failed.code, 19);
    QCOMPARE(failed.errorText,
             ediabasErrorMessage(19, QStringLiteral("IFH-0009: NO RESPONSE FROM CONTROLUNIT")));
    // state() reads back the session's last outcome and must match the failed job's reply, as it
    // does on the runner's route.
    const EdiabasGateway::JobReply state = EdiabasGateway::state();
    QVERIFY(state.answered);
    QCOMPARE(state.state, 3);
    QCOMPARE(state.code, 19);
    QCOMPARE(state.errorText, failed.errorText);
}

QTEST_GUILESS_MAIN(TestEdiabasGateway)
#include "tst_ediabasgateway.moc"
