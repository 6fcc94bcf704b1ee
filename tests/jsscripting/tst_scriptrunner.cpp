/*
 * Runs ScriptRunner with engine threads and an SQLite store on disk to check run ids, early
 * queueing, the order of storing and announcing, and teardown with work pending. Scripts execute
 * on another thread, so a ScriptRunLog is attached to the runner before a run is queued and the
 * test then waits on that log. Row counts are read through a separate SqliteFile connection, which
 * keeps them independent of the store being checked. A store is declared ahead of the runner that
 * uses it, so it outlives the runner.
 */
#include "jsscripting/scriptrunner.h"
#include "jsscripting/scriptrunstore.h"
#include "jsscripting/scriptthread.h"
#include "support/logcollector.h"
#include "support/scriptrunlog.h"
#include "support/sqlitefile.h"
#include "support/tempworkdir.h"

#include <QPointer>
#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <memory>

using testsupport::LogCollector;
using testsupport::ScriptRunLog;
using testsupport::SqliteFile;
using testsupport::TempWorkDir;

namespace {

// Relative, so both the store and SqliteFile open it against the current directory. The row counts
// below hold only if each test starts without a file from the previous one.
const QString kStorePath = QStringLiteral("data/script_runs.db");

ScriptRunRequest recorded(const QString& scriptId = QStringLiteral("MOTOR/probe.js"))
{
    ScriptRunRequest request;
    request.scriptId = scriptId;
    request.scriptName = QStringLiteral("probe");
    request.ecu = QStringLiteral("MOTOR");
    // Asks for a row in the store. The unrecorded case goes through runScriptCode() instead, which
    // takes no request.
    request.record = true;
    return request;
}

// Blocks its engine thread once, as a native call that ignores the interrupt would.
class StuckThread : public ScriptThread
{
public:
    // Released by the engine thread on entering runTaken(), which tells the test that the run has
    // been taken.
    QSemaphore inside;
    // Starts at zero, so the engine thread blocks on it until the test releases it once.
    QSemaphore release;

protected:
    // The queued script is never evaluated; the run consists of the wait alone. The semaphores are
    // members, so the thread object has to stay alive for as long as the wait lasts.
    void runTaken(const QueuedScriptRun&) override
    {
        inside.release();
        release.acquire();
    }
};

} // namespace

class TestScriptRunner : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void runIdsCountPerRunner();
    void aRunQueuedBeforeTheThreadIsReadyRunsOnceItIs();
    void recordedRunsAreStoredBeforeTheyAreAnnounced_data();
    void recordedRunsAreStoredBeforeTheyAreAnnounced();
    void aFailedInsertIsAnnouncedWithoutARowAndWarned();
    void destroyingTheRunnerDropsTheRunningAndQueuedRuns();
    void aThreadStuckInNativeCodeIsLeftBehindAndDeletedOnceItEnds();

private:
    // Opens a connection of its own on each call, so it counts what has been committed to the
    // file. A row still inside an open transaction of the store would not show.
    qint64 storedRows()
    {
        SqliteFile own(kStorePath);
        return own.scalar(QStringLiteral("SELECT count(*) FROM script_runs")).toLongLong();
    }

    std::unique_ptr<TempWorkDir> m_work;
    std::unique_ptr<LogCollector> m_log;
};

void TestScriptRunner::init()
{
    m_work = std::make_unique<TempWorkDir>();
    // A failure returns from init() before m_log exists; QTest then skips the test function, so no
    // test dereferences the null pointer.
    QVERIFY(m_work->isValid());
    m_log = std::make_unique<LogCollector>(QStringLiteral("scripting"));
}

void TestScriptRunner::cleanup()
{
    m_log.reset();
    m_work.reset();
}

void TestScriptRunner::runIdsCountPerRunner()
{
    ScriptRunner first;
    ScriptRunLog firstLog(&first);
    QCOMPARE(first.runScriptCode(QStringLiteral("1")), 1);
    QCOMPARE(first.runScriptCode(QStringLiteral("2")), 2);

    ScriptRunner second;
    ScriptRunLog secondLog(&second);
    // Starts at 1 again although the first runner has already handed out 2, so an id identifies a
    // run only together with its runner.
    QCOMPARE(second.runScriptCode(QStringLiteral("'again'")), 1);
    QVERIFY(firstLog.waitForRun(2));
    QVERIFY(secondLog.waitForRun(1));
    QCOMPARE(firstLog.completedText.value(2), QStringLiteral("2"));
    QCOMPARE(secondLog.completedText.value(1), QStringLiteral("again"));
}

void TestScriptRunner::aRunQueuedBeforeTheThreadIsReadyRunsOnceItIs()
{
    ScriptRunner runner;
    ScriptRunLog log(&runner);
    const qint64 id = runner.runScriptCode(QStringLiteral("'early'"));
    // Nothing of the thread has been delivered yet: the run went into the queue of a thread
    // that may still be building its engine.
    QVERIFY(log.events.isEmpty());
    QVERIFY(log.waitForRun(id));
    // The id is 1 because this is the runner's first run, hence the fixed texts. The result comes
    // before the end of the run, and "ready" before both.
    QCOMPARE(log.events, (QStringList{ "ready", "started 1", "completed early", "finished 1" }));
}

// A row needs both a store and a request to record; the second and third rows each take one of the
// two away.
void TestScriptRunner::recordedRunsAreStoredBeforeTheyAreAnnounced_data()
{
    QTest::addColumn<bool>("withStore");
    QTest::addColumn<bool>("record");
    QTest::addColumn<bool>("stored");
    QTest::newRow("recorded, with a store") << true << true << true;
    QTest::newRow("not recorded, with a store") << true << false << false;
    QTest::newRow("recorded, without a store") << false << true << false;
}

void TestScriptRunner::recordedRunsAreStoredBeforeTheyAreAnnounced()
{
    QFETCH(bool, withStore);
    QFETCH(bool, record);
    QFETCH(bool, stored);
    const LogCollector& log = *m_log;
    // Opened even when the runner does not get it, because storedRows() needs the table to exist
    // to count zero rows.
    ScriptRunStore store(kStorePath, 500);
    QVERIFY2(store.isOpen(), qPrintable(store.lastError()));
    ScriptRunner runner;
    if (withStore)
        runner.setRunStore(&store);
    ScriptRunLog runs(&runner);

    // Differs from any real count, so a handler that never ran cannot pass for zero rows.
    qint64 rowsWhenAnnounced = -1;
    // Counts inside the signal handler. A count taken after the wait could not tell a row stored
    // before the announcement from one stored just after it.
    connect(&runner, &ScriptRunner::runFinished, this, [&] { rowsWhenAnnounced = storedRows(); });
    // Gives console output and a result that can be checked separately. The parentheses make the
    // braces an object literal; without them they would be a block.
    const QString code = QStringLiteral("console.log('hi'); ({v: 1})");
    const qint64 id = record ? runner.runScript(code, recorded()) : runner.runScriptCode(code);
    QVERIFY(runs.waitForRun(id));

    const ScriptRun run = runs.run(id);
    QCOMPARE(rowsWhenAnnounced, stored ? 1 : 0);
    QCOMPARE(storedRows(), stored ? 1 : 0);
    QVERIFY(!log.contains(QStringLiteral("could not store")));
    if (!stored) {
        // This is the row id, zero when nothing was stored; the id used for the wait is the
        // runner's own count.
        QCOMPARE(run.id, 0);
        return;
    }
    QVERIFY(run.id > 0);
    ScriptRun row;
    QVERIFY(store.findRun(run.id, &row));
    QCOMPARE(row.scriptId, QStringLiteral("MOTOR/probe.js"));
    QCOMPARE(row.ecu, QStringLiteral("MOTOR"));
    QCOMPARE(row.output, QStringLiteral("hi"));
    QCOMPARE(row.resultJson, QStringLiteral(R"({"v":1})"));
    QCOMPARE(row.source, code);
    QVERIFY(row.ok);
}

void TestScriptRunner::aFailedInsertIsAnnouncedWithoutARowAndWarned()
{
    const LogCollector& log = *m_log;
    ScriptRunStore store(kStorePath, 500);
    QVERIFY2(store.isOpen(), qPrintable(store.lastError()));
    {
        // The trigger needs the table, which the store has created by now. The scope closes this
        // connection before the runner writes.
        SqliteFile own(kStorePath);
        QVERIFY2(own.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON script_runs "
                                         "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END")),
                 qPrintable(own.lastError()));
    }
    ScriptRunner runner;
    runner.setRunStore(&store);
    ScriptRunLog runs(&runner);
    const qint64 id = runner.runScript(QStringLiteral("'kept'"), recorded());
    QVERIFY(runs.waitForRun(id));

    // The failed insert costs the run its row id but not its result, which still reaches the
    // listener.
    QCOMPARE(runs.run(id).id, 0);
    QCOMPARE(runs.run(id).resultJson, QStringLiteral("kept"));
    QVERIFY2(store.lastError().contains(QStringLiteral("refused by the test")),
             qPrintable(store.lastError()));
    QVERIFY2(
        log.contains(QStringLiteral("ScriptRunner: could not store the run: ") + store.lastError(),
                     log4cplus::WARN_LOG_LEVEL),
        qPrintable(log.messages(log4cplus::WARN_LOG_LEVEL).join('\n')));
    QCOMPARE(storedRows(), 0);
}

void TestScriptRunner::destroyingTheRunnerDropsTheRunningAndQueuedRuns()
{
    ScriptRunStore store(kStorePath, 500);
    QVERIFY2(store.isOpen(), qPrintable(store.lastError()));
    auto runner = std::make_unique<ScriptRunner>();
    runner->setRunStore(&store);
    ScriptRunLog runs(runner.get());
    // Counted on the engine thread itself, so that nothing posted and then discarded hides a
    // run that did start.
    std::atomic_int threadStarts{ 0 };
    // The thread is found as a child object of the runner. The connection has to be in place
    // before the first run is queued, or its start could be missed.
    connect(
        runner->findChild<ScriptThread*>(), &ScriptThread::runStarted, this,
        [&](qlonglong) { ++threadStarts; }, Qt::DirectConnection);

    // The endless loop keeps the engine busy, so the two runs after it stay in the queue.
    runner->runScript(QStringLiteral("console.log('looping'); while (true) {}"), recorded());
    runner->runScript(QStringLiteral("'second'"), recorded());
    runner->runScript(QStringLiteral("'third'"), recorded());
    // Proves that the first run is under way. Without this wait the runner could be destroyed
    // before the start, and the count below would be 0 instead of 1.
    QVERIFY(runs.waitForConsole(QStringLiteral("looping")));
    runner.reset();
    // Delivers what is still posted to objects of this thread, so a late announcement would reach
    // the log before the checks.
    QCoreApplication::sendPostedEvents();

    QCOMPARE(threadStarts.load(), 1);
    QVERIFY(runs.finished.isEmpty());
    QVERIFY(runs.completedText.isEmpty());
    QVERIFY(runs.failedText.isEmpty());
    QCOMPARE(storedRows(), 0);
}

// The stop is cooperative: native code that ignores the interrupt keeps its thread alive, and
// the runner's destructor must not wait for it without end.
void TestScriptRunner::aThreadStuckInNativeCodeIsLeftBehindAndDeletedOnceItEnds()
{
    auto* stuck = new StuckThread;
    // Turns null when the thread object is deleted, so the deletion can be observed without
    // touching freed memory.
    const QPointer<ScriptThread> thread = stuck;
    const LogCollector& log = *m_log;
    auto runner = std::make_unique<ScriptRunner>(stuck);
    // Keeps the test short, and the warning checked below quotes this value.
    runner->setStopWaitMs(100);
    ScriptRunLog runs(runner.get());
    runner->runScriptCode(QStringLiteral("'never announced'"));
    // The runner may be destroyed only once the engine thread is blocked; earlier, the thread
    // could still stop in time and no warning would come.
    QVERIFY(stuck->inside.tryAcquire(1, 30000));
    runner.reset();

    QVERIFY(log.contains(QStringLiteral("did not stop within 100 ms"), log4cplus::WARN_LOG_LEVEL));
    QVERIFY(thread);
    QVERIFY(thread->isRunning());

    // The native code returns: the interrupted run ends, and the thread with it.
    stuck->release.release();
    // The macro processes events while it polls, so a deletion that depends on this thread's event
    // loop can take place.
    QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 30000);
    QVERIFY(log.contains(QStringLiteral("ScriptThread shutting down")));
    QVERIFY(runs.finished.isEmpty());
}

QTEST_GUILESS_MAIN(TestScriptRunner)
#include "tst_scriptrunner.moc"
