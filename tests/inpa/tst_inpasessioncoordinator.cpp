#include "inpa/inparealsession.h"
#include "inpa/inpasessioncoordinator.h"
#include "inpaengine/src/runtime/inpa_frame.h"
#include "inpaengine/src/runtime/inpa_instance.h"
#include "jobs/ediabasapi.h"
#include "jobs/ediabassessionguard.h"
#include "jobs/ediabasuserlock.h"
#include "jobs/jobmetatypes.h"
#include "jobs/jobqueue.h"
#include "jobs/qrunnerthread.h"
#include "support/inpascriptfile.h"
#include "support/logcollector.h"
#include "support/ringrecorder.h"
#include "support/runnerthreadharness.h"
#include "support/standinsession.h"
#include "support/testfiles.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using testsupport::LogCollector;
using testsupport::RingRecorder;
using testsupport::RunnerThreadHarness;
using testsupport::StandinSession;
using Status = QRunnerThread::Status;

namespace {

// Upper limit for waits that are expected to succeed. They return as soon as their condition
// holds, so a large value costs time only in a failing test.
constexpr int kWaitMs = 10000;

// HUNG blocks until a break reaches it. HUNG_DEAF ignores the break and is freed only by its 2500
// ms limit, which has to stay above the stop waits set in threadThatWillNotEndKeepsEdiabas() and
// below kWaitMs.
const QByteArray kDescription = R"json({
  "ecus": { "D_MOTOR": { "jobs": {
    "STATUS_LESEN": { "sets": [[ { "name": "RPM", "format": "integer", "value": 800 } ]] },
    "HUNG": { "stuck": true, "blockWhileBusy": true },
    "HUNG_DEAF": { "stuck": true, "ignoreBreak": true, "blockWhileBusy": true,
                   "blockLimitMs": 2500 }
  } } }
})json";

QString call(const QString& function, const QStringList& texts = {})
{
    return testsupport::inpaSysCall(function, texts);
}

// The one string global declared here is index 0, the variable that reading() passes by reference
// for its result.
QString script(const QString& body)
{
    return QStringLiteral(".global string|.function 0 \"inpainit\"|") + body;
}

// The title comes back in the frame snapshots, so a distinct title for each script lets
// waitForTitle() tell which one has run.
QString titled(const QString& title)
{
    return script(call(QStringLiteral("INPAapiInit"))
                  + call(QStringLiteral("settitle"), { title }));
}

// Sends the job and reads its answer, where a hung job holds the script.
QString reading(const QString& job)
{
    return script(call(QStringLiteral("INPAapiInit"))
                  + call(QStringLiteral("INPAapiJob"), { "D_MOTOR", job, "", "" })
                  + QStringLiteral("frame|pushref global 0|load const \"RPM\"|pushimm int 1|"
                                   "load const \"\"|call sys INPAapiResultText|"));
}

// Jumps to itself without a system call, so it ends only when it is stopped from outside.
const QString kEndless = script(QStringLiteral("loop:|jmp loop|"));

// The main window's hooks over the harness's runner: a borrow with EdiabasSessionGuard, given
// back when released. Made before the coordinator, which calls them as it goes.
struct BorrowHooks
{
    explicit BorrowHooks(QRunnerThread* runner, int timeoutMs = kWaitMs)
        : runner(runner)
        , timeoutMs(timeoutMs)
    {
    }
    void attach(InpaSessionCoordinator& coordinator)
    {
        // The returned value decides the start: on false, startScript() refuses and returns false
        // itself. The count goes up before the outcome is known, so a refused borrow counts too.
        coordinator.beforeStart = [this] {
            ++borrows;
            // The old guard has to go first. Assignment alone would construct the new guard while
            // the old one still existed, and the new borrow would compete with it.
            guard.reset();
            guard = std::make_unique<EdiabasSessionGuard>(runner, timeoutMs);
            return guard->ok();
        };
        coordinator.afterRelease = [this] {
            ++releases;
            // Read before the guard goes, while EDIABAS is still borrowed, so 0 proves that the
            // engine had closed its session by then. -1 means that the test gave no way to count.
            openSessionsAtRelease = openSessions ? openSessions() : -1;
            guard.reset();
        };
    }

    QRunnerThread* runner;
    // Read at every borrow, so a test can change it between two starts.
    int timeoutMs;
    std::unique_ptr<EdiabasSessionGuard> guard;
    std::function<int()> openSessions;
    int borrows = 0;
    int releases = 0;
    int openSessionsAtRelease = -1;
};

// What a coordinator emitted, in order.
struct Seen
{
    // With the coordinator as context object the lambdas run in its thread, which is the test's
    // own, so the lists need no lock.
    explicit Seen(InpaSessionCoordinator& c)
    {
        QObject::connect(&c, &InpaSessionCoordinator::scriptStarted, &c,
                         [this] { events << QStringLiteral("started"); });
        QObject::connect(&c, &InpaSessionCoordinator::scriptFinished, &c,
                         [this] { events << QStringLiteral("finished"); });
        QObject::connect(&c, &InpaSessionCoordinator::statusMessage, &c,
                         [this](const QString& m) { events << QStringLiteral("status ") + m; });
        QObject::connect(&c, &InpaSessionCoordinator::jobIssued, &c,
                         [this](const QString& j) { events << QStringLiteral("job ") + j; });
        QObject::connect(&c, &InpaSessionCoordinator::frameSnapshot, &c,
                         [this](const Inpa::InpaFrame& f) { frames << f; });
    }
    // Counts from the creation of this object, so an event that was already recorded satisfies the
    // wait at once. The text must match in full, with its prefix, as in "job D_MOTOR HUNG".
    bool waitFor(const QString& event, int count = 1)
    {
        return QTest::qWaitFor([&] { return events.count(event) >= count; }, kWaitMs);
    }
    // Looks at the newest frame only; a title that a later frame has replaced no longer matches.
    bool waitForTitle(const QString& title)
    {
        return QTest::qWaitFor([&] { return !frames.isEmpty() && frames.last().title == title; },
                               kWaitMs);
    }
    QString dump() const { return events.join(QStringLiteral(" | ")); }

    QStringList events;
    QList<Inpa::InpaFrame> frames;
};

} // namespace

// The coordinator over the real runner thread, the job runner's lending and the stand-in.
class TestInpaSessionCoordinator : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstRealStartBorrowsAndCloseGivesBackAfterTheSessionEnds();
    void simulatorRunsNeverBorrow();
    void simulatorEngineClosingLeavesTheRealEnginesSession();
    void replacedScriptHasNoEndAndAPromptStopNeedsNoWatchdog();
    void wedgedScriptIsBrokenByTheWatchdog();
    void realStartIsRefusedWhileAnotherToolHoldsEdiabas();
    void threadThatWillNotEndKeepsEdiabas();
    void demoStartScriptShowsTheStandinEngineInRealMode();

private:
    QString writeScript(const QString& name, const QString& source) const;

    // Made anew for each test, since the tests compare its counters with absolute numbers, such as
    // init 1 or end 0.
    std::unique_ptr<StandinSession> m_lib;
};

void TestInpaSessionCoordinator::initTestCase()
{
    // Qt can queue a signal between threads only if its argument types are registered, so this
    // comes before the first runner starts.
    registerJobMetaTypes();
}

void TestInpaSessionCoordinator::init()
{
    m_lib = std::make_unique<StandinSession>(kDescription);
    QVERIFY2(m_lib->isValid(), qPrintable(m_lib->error()));
}

void TestInpaSessionCoordinator::cleanup()
{
    testsupport::resetInpaRealSession();
    QVERIFY(!EdiabasUserLock::instance().isLocked());
    m_lib.reset();
    JobQueue::destroy();
}

QString TestInpaSessionCoordinator::writeScript(const QString& name, const QString& source) const
{
    return testsupport::writeInpaScript(m_lib->work().filePath(name), source);
}

// One coordinator runs a simulator script, then two real ones, then closes. The borrow count goes
// 0, 1, 1, and the single release comes with the close, not between scripts.
void TestInpaSessionCoordinator::firstRealStartBorrowsAndCloseGivesBackAfterTheSessionEnds()
{
    RunnerThreadHarness h;
    h.start();
    BorrowHooks hooks(h.runner());
    auto coordinator = std::make_unique<InpaSessionCoordinator>();
    hooks.attach(*coordinator);
    hooks.openSessions = [this] { return m_lib->stat("openSessions"); };
    Seen seen(*coordinator);

    coordinator->setSimulation(true, QString());
    QVERIFY(coordinator->startScript(writeScript("SIM.IPO", titled("sim"))));
    QVERIFY(seen.waitForTitle("sim"));
    QCOMPARE(hooks.borrows, 0);

    coordinator->setSimulation(false, QString());
    QVERIFY(coordinator->startScript(writeScript("REAL.IPO", titled("real"))));
    QCOMPARE(hooks.borrows, 1);
    // The runner reports its status from its own thread, so the value is polled instead of read
    // once.
    QTRY_VERIFY_WITH_TIMEOUT(h.statuses.contains(Status::Lent), kWaitMs);
    QVERIFY2(seen.waitForTitle("real"), qPrintable(seen.dump()));
    QCOMPARE(m_lib->stat("openSessions"), 1); // the INPA engine's own

    QVERIFY(coordinator->startScript(writeScript("AGAIN.IPO", titled("again"))));
    QVERIFY(seen.waitForTitle("again"));
    QCOMPARE(hooks.borrows, 1);
    QCOMPARE(m_lib->stat("init"), 1); // the second script reused the session

    coordinator.reset();
    QCOMPARE(hooks.releases, 1);
    // The INPA engine had ended its session when the job runner got EDIABAS back.
    QCOMPARE(hooks.openSessionsAtRelease, 0);
    QTRY_COMPARE_WITH_TIMEOUT(h.statuses.last(), Status::Running, kWaitMs);
}

// With nothing borrowed, closing must not call afterRelease either, so both counts stay 0.
void TestInpaSessionCoordinator::simulatorRunsNeverBorrow()
{
    RunnerThreadHarness h;
    h.start();
    BorrowHooks hooks(h.runner());
    auto coordinator = std::make_unique<InpaSessionCoordinator>();
    hooks.attach(*coordinator);
    Seen seen(*coordinator);
    coordinator->setSimulation(true, QString());
    for (const char* title : { "one", "two" }) {
        QVERIFY(coordinator->startScript(
            writeScript(QStringLiteral("%1.IPO").arg(title), titled(QLatin1String(title)))));
        QVERIFY(seen.waitForTitle(QLatin1String(title)));
    }
    coordinator.reset();
    QCOMPARE(hooks.borrows, 0);
    QCOMPARE(hooks.releases, 0);
    QVERIFY(!h.statuses.contains(Status::Lent));
}

void TestInpaSessionCoordinator::simulatorEngineClosingLeavesTheRealEnginesSession()
{
    // Every runner thread's end closed the one INPA session, also one that had never run a
    // script on it, under the engine that still had.
    InpaSessionCoordinator real;
    Seen realSeen(real);
    // No hooks are set on either coordinator in this test; without beforeStart a real start goes
    // ahead unasked.
    QVERIFY(real.startScript(writeScript("REAL.IPO", titled("real"))));
    QVERIFY(realSeen.waitForTitle("real"));
    {
        // The inner scope destroys the simulator engine, and so ends its part, before the session
        // is checked.
        InpaSessionCoordinator simulator;
        simulator.setSimulation(true, QString());
        Seen seen(simulator);
        QVERIFY(simulator.startScript(writeScript("SIM.IPO", titled("sim"))));
        QVERIFY(seen.waitForTitle("sim"));
    }
    QCOMPARE(m_lib->stat("end"), 0);
    QVERIFY(InpaRealSession::instance().sessionOpen.load());
}

void TestInpaSessionCoordinator::replacedScriptHasNoEndAndAPromptStopNeedsNoWatchdog()
{
    LogCollector log(QStringLiteral("inpaengine"));
    InpaSessionCoordinator coordinator;
    coordinator.setSimulation(true, QString());
    coordinator.stopScript(); // before any start: nothing at all
    coordinator.sendFKey(1);
    QVERIFY2(log.lines().isEmpty(), qPrintable(log.messages().join('\n')));

    Seen seen(coordinator);
    QVERIFY(coordinator.startScript(writeScript("LOOP.IPO", kEndless)));
    // The loop must be running before it is replaced, otherwise the second start would not have to
    // stop anything.
    QVERIFY(seen.waitFor("status INPA running"));
    QVERIFY(coordinator.startScript(writeScript("NEXT.IPO", titled("next"))));
    QVERIFY(seen.waitForTitle("next"));
    // Both starts are reported, but the replaced script gives no end; a listener sees "finished"
    // only when no script follows.
    QCOMPARE(seen.events.count("started"), 2);
    QCOMPARE(seen.events.count("finished"), 0);
    QVERIFY(coordinator.isRunning());

    coordinator.stopScript();
    QVERIFY(seen.waitFor("finished"));
    QVERIFY(!coordinator.isRunning());
    // Past the watchdog's time: it found the script ended.
    QTest::qWait(InpaSessionCoordinator::kStopWatchdogMs + 200);
    QVERIFY(!log.contains("stop watchdog"));
    QCOMPARE(seen.events.count("finished"), 1);
}

void TestInpaSessionCoordinator::wedgedScriptIsBrokenByTheWatchdog()
{
    LogCollector log(QStringLiteral("inpaengine"));
    RunnerThreadHarness h;
    h.start();
    BorrowHooks hooks(h.runner());
    InpaSessionCoordinator coordinator;
    hooks.attach(coordinator);
    Seen seen(coordinator);
    QVERIFY(coordinator.startScript(writeScript("HUNG.IPO", reading("HUNG"))));
    // The stop has to come after the job was issued, so that it meets a script held by the library
    // and not one that could still stop by itself.
    QVERIFY2(seen.waitFor("job D_MOTOR HUNG"), qPrintable(seen.dump()));

    // wait() counts only signals that arrive while it runs, so the end has to come later through
    // the event loop and not from within stopScript().
    QSignalSpy finished(&coordinator, &InpaSessionCoordinator::scriptFinished);
    coordinator.stopScript();
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(log.count("stop watchdog: script still running, escalating with apiBreak()"), 1);
    QCOMPARE(m_lib->stat("break"), 1);
}

void TestInpaSessionCoordinator::realStartIsRefusedWhileAnotherToolHoldsEdiabas()
{
    // The second engine drove the one session beside the first, although its borrow had failed.
    RunnerThreadHarness h;
    h.start();
    BorrowHooks firstHooks(h.runner());
    // Refused however long it waits, so the wait stays short; the borrows that must succeed
    // get the generous limit, which a loaded machine used to miss at 300 ms.
    BorrowHooks secondHooks(h.runner(), 300);
    auto first = std::make_unique<InpaSessionCoordinator>();
    firstHooks.attach(*first);
    InpaSessionCoordinator second;
    secondHooks.attach(second);
    Seen seen(second);

    QVERIFY(first->startScript(writeScript("FIRST.IPO", titled("first"))));
    QVERIFY(!second.startScript(writeScript("SECOND.IPO", titled("second"))));
    // Comparing the whole list also proves that no "started" was emitted for the refused script.
    QCOMPARE(seen.events,
             QStringList({ "status INPA: EDIABAS is busy (another tool holds it); not started" }));
    QVERIFY(!second.isRunning());

    first.reset();
    QCOMPARE(firstHooks.releases, 1);
    secondHooks.timeoutMs = kWaitMs;
    QVERIFY(second.startScript(writeScript("SECOND.IPO", titled("second"))));
    QVERIFY2(seen.waitForTitle("second"), qPrintable(seen.dump()));
    // One refused attempt and one granted.
    QCOMPARE(secondHooks.borrows, 2);
}

void TestInpaSessionCoordinator::threadThatWillNotEndKeepsEdiabas()
{
    // The runner thread used to be terminated here; now it is left to end by itself, and
    // EDIABAS was handed back to the job runner while it might still be inside a library call.
    LogCollector log(QStringLiteral("inpaengine"));
    RunnerThreadHarness h;
    h.start();
    BorrowHooks hooks(h.runner());
    auto coordinator = std::make_unique<InpaSessionCoordinator>();
    // Even one after the other these waits take 400 ms, far less than the 2500 ms for which
    // HUNG_DEAF blocks, so the close gives up while the job still holds the thread.
    coordinator->setStopWaits(200, 200);
    hooks.attach(*coordinator);
    Seen seen(*coordinator);
    QVERIFY(coordinator->startScript(writeScript("DEAF.IPO", reading("HUNG_DEAF"))));
    QVERIFY2(seen.waitFor("job D_MOTOR HUNG_DEAF"), qPrintable(seen.dump()));

    coordinator.reset();
    // The borrow outlives the coordinator: afterRelease was not called, and the guard in the hooks
    // still holds EDIABAS.
    QCOMPARE(hooks.releases, 0);
    QVERIFY(hooks.guard && hooks.guard->ok());
    QVERIFY(log.contains("did not end", log4cplus::WARN_LOG_LEVEL));
    // Has to be checked before the wait below; it shows that the thread was still running when the
    // coordinator was already gone.
    QVERIFY(!log.contains("run() finished"));

    // Freed by the library's limit, the thread ends on its own and closes its session.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("run() finished"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_lib->stat("openSessions"), 0, kWaitMs);
    // With the coordinator gone nobody else will call for the release, so the test gives EDIABAS
    // back itself, after the session count has reached 0.
    hooks.guard.reset();
    QTRY_COMPARE_WITH_TIMEOUT(h.statuses.last(), Status::Running, kWaitMs);
}

void TestInpaSessionCoordinator::demoStartScriptShowsTheStandinEngineInRealMode()
{
    const QString demo = qEnvironmentVariable("KOVR0_DEMO_DIR");
    QVERIFY2(QFile::exists(demo + QStringLiteral("/standin.json")), "demo_data not built");
    const std::unique_ptr<Inpa::InpaInstance> instance = Inpa::InpaInstance::load(demo);
    QVERIFY(instance);
    QVERIFY(m_lib->useDescription(testsupport::readBytes(demo + QStringLiteral("/standin.json"))));
    // Live values depend on the stand-in's time: held still, the engine reads the same as here.
    QVERIFY(apiSetConfig("StandinTime", "120"));
    QVERIFY(apiInit());
    QCOMPARE(testsupport::runJobToEnd("MSD80", "STATUS_MESSWERTE"), kApiReady);
    double rpm = 0.0;
    QVERIFY(apiResultReal(&rpm, "STAT_MOTORDREHZAHL_WERT", 1));
    // Ends the test's own session before the coordinator starts and opens one for its engine.
    apiEnd();
    // Rules out a reading of 0, which an unset value in the frame could match in the comparison
    // below.
    QVERIFY(rpm > 500);

    RingRecorder ring;
    InpaSessionCoordinator coordinator;
    coordinator.inpaRoot = instance->root;
    Seen seen(coordinator);
    QVERIFY(coordinator.startScript(instance->startScriptPath()));
    QVERIFY2(
        QTest::qWaitFor(
            [&] { return !seen.frames.isEmpty() && seen.frames.last().analogItems.size() == 4; },
            kWaitMs),
        qPrintable(seen.dump()));
    // Copied, since the waits further down run the event loop and more frames can be added to the
    // list.
    const Inpa::InpaFrame frame = seen.frames.last();
    QCOMPARE(frame.title, QStringLiteral("Kovr0 Demo E90 335i"));
    QCOMPARE(frame.analogItems.first().value, rpm);

    QTRY_VERIFY_WITH_TIMEOUT(ring.take() >= 1, kWaitMs);
    const CJob& job = *ring.entries().first().job;
    QCOMPARE(QString::fromStdString(job.ecu), QStringLiteral("MSD80"));
    // The mode in the comment shows that the recorded job came from a real run and not from the
    // simulator.
    QCOMPARE(QString::fromStdString(job.comment), QStringLiteral("source=INPA; mode=Real"));
    QVERIFY(!job.results.empty());
}

// Creates the application object whose event loop the waits depend on. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestInpaSessionCoordinator)
#include "tst_inpasessioncoordinator.moc"
