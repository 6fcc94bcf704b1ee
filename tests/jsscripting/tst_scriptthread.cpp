#include "jobs/ediabasgateway.h"
#include "jobs/ediabasrefusals.h"
#include "jobs/jobmetatypes.h"
#include "jobs/jobqueue.h"
#include "jobs/jobscheduler.h"
#include "jsscripting/scriptinterrupt.h"
#include "jsscripting/scriptrunner.h"
#include "jsscripting/scriptthread.h"
#include "support/logcollector.h"
#include "support/runnerthreadharness.h"
#include "support/scriptrunlog.h"
#include "support/standinsession.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <thread>

using testsupport::LogCollector;
using testsupport::RunnerThreadHarness;
using testsupport::ScriptRunLog;
using testsupport::StandinSession;

namespace {

// J answers with one set holding A = 1, which is why the tests expect an answer ending in the line
// "  A=1". STUCK is the job used wherever a script has to be caught waiting inside a call.
const QByteArray kDescription = R"json({
  "ecus": { "MOTOR": { "jobs": {
    "J": { "sets": [[ { "name": "A", "format": "integer", "value": 1 } ]] },
    "STUCK": { "stuck": true }
  } } }
})json";

// The answer of a stopped call is compared by its end only, so whatever the gateway puts before
// this text may change freely.
const QString kStoppedAnswerEnd
    = QStringLiteral("ERROR: ") + QLatin1String(EdiabasRefusals::kScriptStopped);

// The fields not set here keep the defaults of ScriptRunRequest.
ScriptRunRequest requestFor(const QString& ecu, const QVariantMap& params = {})
{
    ScriptRunRequest request;
    request.ecu = ecu;
    request.params = params;
    return request;
}

// A thread that acts once, at the moment its first run has been taken off the queue.
class TakeHookThread : public ScriptThread
{
public:
    // Must be set before the thread is started, because the member has no lock of its own.
    std::function<void(ScriptThread&)> onFirstTake;

protected:
    void runTaken(const QueuedScriptRun&) override
    {
        // The exchange empties the member before the hook is called, so a second run finds no hook
        // and passes straight through.
        if (auto hook = std::exchange(onFirstTake, {}))
            hook(*this);
    }
};

// A ScriptThread's results, collected on the test thread.
class ThreadResults : public QObject
{
public:
    // Passing this object as the context makes signals emitted on another thread arrive as queued
    // calls on the thread that created it. They are delivered only while that thread processes
    // events, as the QTRY macros do.
    explicit ThreadResults(ScriptThread* thread)
    {
        connect(thread, &ScriptThread::scriptFinished, this,
                [this](const QString& text) { finished << text; });
        connect(thread, &ScriptThread::scriptError, this,
                [this](const QString& text) { errors << text; });
    }
    // Both lists need no lock, since the queued connections let only the collecting thread touch
    // them.
    QStringList finished;
    QStringList errors;
};

} // namespace

// Qt Test calls init() and cleanup() around each data row as well as each plain test, so run ids,
// script globals and the log do not carry over from one row to the next.
class TestScriptThread : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void runsInQueueOrderWithoutOverlap();
    void topLevelDefinitionsStayOnTheirThreadOnly();
    void resultTextOfTheLastValue_data();
    void resultTextOfTheLastValue();
    void emptyScriptCompletesAndIsAnnounced();
    void consoleLineOfTheArguments_data();
    void consoleLineOfTheArguments();
    void failuresEndTheRunAndTheNextRunWorks_data();
    void failuresEndTheRunAndTheNextRunWorks();
    void scriptsSeeTheirGlobals_data();
    void scriptsSeeTheirGlobals();
    void outputOverTheBudgetIsCutInTheRunOnly();

    void anInterruptWhileIdleLeavesTheNextRunAlone();
    void anEndlessLoopIsInterruptedAndTheThreadGoesOn();
    void interruptAtTheMomentARunIsTakenFailsIt_data();
    void interruptAtTheMomentARunIsTakenFailsIt();
    void aScriptWaitingForEdiabasIsStoppedAndItsRunnerGoes();
    void anInterruptReachesOnlyItsOwnThread();
    void asyncJobAnswersOnTheEngineThreadAfterItsRun();

private:
    // Returns the run id, the key under which the log files the completed text, the failure text
    // and the recorded run.
    qint64 start(const QString& code, const ScriptRunRequest& request = {})
    {
        return m_scripts->runScript(code, request);
    }

    // The log is handed a raw pointer to the script runner and is declared after it, so implicit
    // destruction also takes the log first, as cleanup() does.
    std::unique_ptr<StandinSession> m_standin;
    std::unique_ptr<RunnerThreadHarness> m_runner;
    std::unique_ptr<ScriptRunner> m_scripts;
    std::unique_ptr<ScriptRunLog> m_log;
};

void TestScriptThread::initTestCase()
{
    registerJobMetaTypes();
    m_standin
        = std::make_unique<StandinSession>(kDescription, "[scripting]\ncallTimeoutMs=30000\n");
    // A failure here makes Qt Test skip all the test functions, so none of them has to check the
    // session again.
    QVERIFY2(m_standin->isValid(), qPrintable(m_standin->error()));
}

// The gateway is given its runner before any ScriptRunner exists, so no script can make a job call
// while the gateway still lacks one.
void TestScriptThread::init()
{
    m_runner = std::make_unique<RunnerThreadHarness>();
    EdiabasGateway::setRunner(m_runner->runner());
    m_runner->start();
    // The session outlives the single test, so its counters have to start again: the test with the
    // stuck job waits for a job count of exactly 1.
    m_standin->resetStats();
    m_scripts = std::make_unique<ScriptRunner>();
    m_log = std::make_unique<ScriptRunLog>(m_scripts.get());
}

// Takes things down from the users to what they use: first the log and the scripts, then work left
// in the global pool, then the runner. The gateway's pointer is cleared before the runner is
// destroyed, so it never points at a dead object.
void TestScriptThread::cleanup()
{
    // A test may already have reset the log and the scripts itself; resetting an empty unique_ptr
    // does nothing.
    m_log.reset();
    m_scripts.reset();
    QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
    EdiabasGateway::setRunner(nullptr);
    m_runner.reset();
    JobScheduler::destroyInstance();
    JobQueue::destroy();
}

void TestScriptThread::runsInQueueOrderWithoutOverlap()
{
    // Both scripts are queued before anything is waited for, and the first one also calls a job,
    // so a second run starting too early would show up in the event list.
    const qint64 first = start(QStringLiteral("console.log('one');"
                                              "jobRunner.runJob('MOTOR', 'J', 0);"
                                              "'first'"));
    const qint64 second = start(QStringLiteral("console.log('two'); 'second'"));
    // The ids can be compared with fixed numbers because init() made a new ScriptRunner, whose
    // first run gets 1.
    QCOMPARE(first, 1);
    QCOMPARE(second, 2);
    QVERIFY(m_log->waitForRun(second));

    QStringList events = m_log->events;
    // The log also notes when the thread becomes ready. These entries are taken out because only
    // the order of the run events matters here.
    events.removeAll(QStringLiteral("ready"));
    // "started 2" after "finished 1" is the proof that the runs do not overlap, and "job J" shows
    // that the call's answer is announced while its run is still going.
    QCOMPARE(events,
             (QStringList{ "started 1", "console one", "job J", "completed first", "finished 1",
                           "started 2", "console two", "completed second", "finished 2" }));
    QCOMPARE(m_log->run(first).output, QStringLiteral("one"));
    QCOMPARE(m_log->run(second).output, QStringLiteral("two"));
    QVERIFY(m_log->run(first).durationMs >= 0);
    QVERIFY(m_log->run(first).started.isValid());
    QVERIFY(m_log->run(first).started <= m_log->run(second).started);
}

void TestScriptThread::topLevelDefinitionsStayOnTheirThreadOnly()
{
    QVERIFY(
        m_log->waitForRun(start(QStringLiteral("var n = 5; function twice(x) { return 2 * x }"))));
    // With n = 5 from the run before, twice(6) is 12, and half of it is 6. Any other text would
    // mean that a definition was lost between the runs.
    const qint64 next = start(QStringLiteral("twice(n + 1) / 2"));
    QVERIFY(m_log->waitForRun(next));
    QCOMPARE(m_log->completedText.value(next), QStringLiteral("6"));

    // The second runner is created while the first still holds n and twice, so the check covers
    // two engines alive at the same time.
    ScriptRunner other;
    ScriptRunLog otherLog(&other);
    // typeof on an unknown name gives "undefined" instead of throwing, so the script completes and
    // its text can be compared.
    const qint64 elsewhere = other.runScriptCode(QStringLiteral("typeof n + ' ' + typeof twice"));
    QVERIFY(otherLog.waitForRun(elsewhere));
    QCOMPARE(otherLog.completedText.value(elsewhere), QStringLiteral("undefined undefined"));
}

// The two expected columns differ only for values without a JSON form: a function and undefined
// are announced as "undefined" but recorded as an empty text.
void TestScriptThread::resultTextOfTheLastValue_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("completed");
    QTest::addColumn<QString>("resultJson");
    QTest::newRow("object as compact JSON") << "({a: 1, b: [2]})"
                                            << R"({"a":1,"b":[2]})"
                                            << R"({"a":1,"b":[2]})";
    QTest::newRow("array") << "[1, 'x', null]"
                           << R"([1,"x",null])"
                           << R"([1,"x",null])";
    QTest::newRow("function") << "(function () { return 1 })"
                              << "undefined"
                              << "";
    QTest::newRow("undefined") << "var unused = 1"
                               << "undefined"
                               << "";
    // Unlike undefined, null has a JSON form, so it is recorded as a text and not as an empty one.
    QTest::newRow("null") << "null"
                          << "null"
                          << "null";
    QTest::newRow("number") << "1.5 * 4"
                            << "6"
                            << "6";
    // Strings are passed on without quotes or escapes, so the recorded result is not JSON in this
    // case in spite of its field name.
    QTest::newRow("string unchanged") << "'a \"b\"'"
                                      << R"(a "b")"
                                      << R"(a "b")";
    // The error arises while the value is turned into text, after the script itself has ended. It
    // therefore becomes the result, and the run still counts as ok.
    QTest::newRow("the serialiser's error for a cyclic object")
        << "var c = {}; c.self = c; c"
        << "TypeError: Cannot convert circular structure to JSON"
        << "TypeError: Cannot convert circular structure to JSON";
}

void TestScriptThread::resultTextOfTheLastValue()
{
    QFETCH(QString, code);
    const qint64 id = start(code);
    QVERIFY(m_log->waitForRun(id));
    // QTEST compares with the column of that name in the current row, so these two columns need no
    // QFETCH.
    QTEST(m_log->completedText.value(id), "completed");
    QVERIFY(!m_log->failedText.contains(id));
    const ScriptRun run = m_log->run(id);
    QTEST(run.resultJson, "resultJson");
    QVERIFY(run.ok);
    QCOMPARE(run.source, code);
}

// An empty script used to be dropped without a word: a recorded run never left the runner's
// pending set, and a caller waiting for its end waited out its whole time limit.
void TestScriptThread::emptyScriptCompletesAndIsAnnounced()
{
    ScriptRunRequest request;
    request.record = true;
    const qint64 empty = start(QString(), request);
    // The wait is for this second run and not for the empty one. If the empty run went
    // unannounced, the comparison of events would fail at once instead of a wait running out.
    const qint64 next = start(QStringLiteral("'after'"));
    QVERIFY(m_log->waitForRun(next));
    QStringList events = m_log->events;
    events.removeAll(QStringLiteral("ready"));
    // An empty program has the value undefined, so the announced text is "undefined" while the
    // recorded result stays empty.
    QCOMPARE(events.mid(0, 3), (QStringList{ "started 1", "completed undefined", "finished 1" }));
    QCOMPARE(m_log->run(empty).resultJson, QString());
    QVERIFY(m_log->run(empty).ok);
    QCOMPARE(m_log->completedText.value(next), QStringLiteral("after"));
}

// The expected line is checked in two places, the live console signal and the output stored with
// the run.
void TestScriptThread::consoleLineOfTheArguments_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("line");
    QTest::newRow("values") << "console.log(1, 'a', null, undefined)"
                            << "1 a null undefined";
    QTest::newRow("print") << "print(1, 'a', null, undefined)"
                           << "1 a null undefined";
    // A call without arguments still prints a line, an empty one. The test tells this from no
    // output at all by requiring a list with one entry.
    QTest::newRow("nothing") << "console.log()"
                             << "";
    // Console text is indented, whereas the same object as a script's last value comes out as
    // compact JSON.
    QTest::newRow("object indented by two") << "console.log({a: 1, b: [2]})"
                                            << "{\n  \"a\": 1,\n  \"b\": [\n    2\n  ]\n}";
    // Where a result would show the serialiser's error, the console falls back to the object's
    // plain string form.
    QTest::newRow("cyclic object through String") << "var c = {}; c.self = c; console.log('c:', c)"
                                                  << "c: [object Object]";
    QTest::newRow("boolean and string") << "console.log(true, 'x y')"
                                        << "true x y";
}

void TestScriptThread::consoleLineOfTheArguments()
{
    QFETCH(QString, code);
    QFETCH(QString, line);
    const qint64 id = start(code);
    QVERIFY(m_log->waitForRun(id));
    QCOMPARE(m_log->console, QStringList{ line });
    QCOMPARE(m_log->run(id).output, line);
    QVERIFY(m_log->run(id).ok);
}

void TestScriptThread::failuresEndTheRunAndTheNextRunWorks_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("error");
    // Two line breaks come before the throw, so the reported line counts from 1 and is 3.
    QTest::newRow("error thrown on line 3") << "var a = 1;\nvar b = 2;\nthrow new Error('boom');"
                                            << "Script error at line 3: Error: boom";
    QTest::newRow("no console.warn")
        << "console.warn('x')"
        << "Script error at line 1: TypeError: Property 'warn' of object [object Object] is not "
           "a function";
    QTest::newRow("thrown string") << "console.log('before');\nthrow 'x'"
                                   << "Script error: x";
    // The part after the line number is the script engine's own wording, so a change of engine may
    // require new texts here.
    QTest::newRow("syntax error")
        << "var = ;"
        << "Script error at line 1: SyntaxError: Expected token `identifier'";
}

void TestScriptThread::failuresEndTheRunAndTheNextRunWorks()
{
    QFETCH(QString, code);
    QFETCH(QString, error);
    const qint64 failing = start(code);
    // Queued behind the failing script before that has run, so its result shows that the thread
    // survived the error and went on with its queue.
    const qint64 next = start(QStringLiteral("1 + 1"));
    QVERIFY(m_log->waitForRun(next));

    QCOMPARE(m_log->failedText.value(failing), error);
    QVERIFY(!m_log->completedText.contains(failing));
    const ScriptRun run = m_log->run(failing);
    QVERIFY(!run.ok);
    // The failure signal and the recorded reason must carry the same text, and a failed run stores
    // no result.
    QCOMPARE(run.reason, error);
    QCOMPARE(run.resultJson, QString());
    QCOMPARE(m_log->completedText.value(next), QStringLiteral("2"));
}

void TestScriptThread::scriptsSeeTheirGlobals_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("ecu");
    QTest::addColumn<QVariantMap>("params");
    QTest::addColumn<QString>("result");
    // The lower-case ecu is an object, the same one as jobRunner, while the upper-case ECU is the
    // name given with the request.
    QTest::newRow("ecu is the job runner") << "ecu === jobRunner"
                                           << "" << QVariantMap() << "true";
    // Without an ECU the global still exists as an empty string, so the script's text ends right
    // after the colon.
    QTest::newRow("no ECU") << "typeof ECU + ':' + ECU"
                            << "" << QVariantMap() << "string:";
    QTest::newRow("the ECU") << "ECU"
                             << "MOTOR" << QVariantMap() << "MOTOR";
    // The multiplication binds before the concatenation: 21 * 2 is 42, which gives "x/42".
    QTest::newRow("parameters") << "PARAMS.a + '/' + PARAMS.n * 2"
                                << "" << QVariantMap{ { "a", QStringLiteral("x") }, { "n", 21 } }
                                << "x/42";
    QTest::newRow("no parameters") << "JSON.stringify(PARAMS)"
                                   << "" << QVariantMap() << "{}";
    QTest::newRow("thread object out of reach") << "typeof _scriptThread"
                                                << "" << QVariantMap() << "undefined";
    QTest::newRow("scripting service") << "scripting.execJob('MOTOR', 'J').result.sets.length > 0"
                                       << "" << QVariantMap() << "true";
}

void TestScriptThread::scriptsSeeTheirGlobals()
{
    QFETCH(QString, code);
    QFETCH(QString, ecu);
    QFETCH(QVariantMap, params);
    // A run before replaces ECU and PARAMS, so nothing of it may show through.
    QVERIFY(m_log->waitForRun(
        start(QStringLiteral("1"), requestFor(QStringLiteral("OTHER"), { { "a", 1 } }))));
    // A value left over from the run before would show as "string:OTHER" in the row without an ECU
    // and as {"a":1} in the row without parameters.
    const qint64 id = start(code, requestFor(ecu, params));
    QVERIFY(m_log->waitForRun(id));
    QTEST(m_log->completedText.value(id), "result");
}

void TestScriptThread::outputOverTheBudgetIsCutInTheRunOnly()
{
    // Each line costs 600,001 of the 1,048,576: the second no longer fits.
    const qint64 id = start(QStringLiteral("var s = 'x'.repeat(300000);"
                                           "for (var i = 0; i < 3; ++i) console.log(s);"
                                           "console.log('last')"));
    QVERIFY(m_log->waitForRun(id));
    const QString line(300000, QLatin1Char('x'));
    // The live console gets all four lines in full; the budget applies only to what is stored with
    // the run.
    QCOMPARE(m_log->console, (QStringList{ line, line, line, "last" }));
    // The second line would bring the total to 1,200,002. Once a line has been refused, the later
    // ones are left out too: 'last' is missing although 448,575 would still be free for it.
    QCOMPARE(m_log->run(id).output, line + QStringLiteral("\n[output truncated]"));

    // The budget is per run.
    const qint64 next = start(QStringLiteral("console.log('fresh')"));
    QVERIFY(m_log->waitForRun(next));
    QCOMPARE(m_log->run(next).output, QStringLiteral("fresh"));
}

void TestScriptThread::anInterruptWhileIdleLeavesTheNextRunAlone()
{
    // Being ready means the thread is idle, so the interrupt below cannot hit a run. Without this
    // wait it might arrive while the thread is still starting.
    QVERIFY(m_log->waitForReady());
    m_scripts->interruptScript();
    // The loop gives a leftover interrupt time to strike in plain script code, and the job call
    // checks that the gateway does not refuse it as stopped either.
    const qint64 id = start(QStringLiteral("var n = 0; for (var i = 0; i < 100000; ++i) n += i;"
                                           "jobRunner.runJob('MOTOR', 'J', 0)"));
    QVERIFY(m_log->waitForRun(id));
    QVERIFY2(m_log->run(id).ok, qPrintable(m_log->run(id).reason));
    QVERIFY2(m_log->completedText.value(id).endsWith(QStringLiteral("\n  A=1")),
             qPrintable(m_log->completedText.value(id)));
}

void TestScriptThread::anEndlessLoopIsInterruptedAndTheThreadGoesOn()
{
    const LogCollector log(QStringLiteral("scripting"));
    // The line is printed just before the loop, so seeing it tells the test that the run has
    // begun. An interrupt sent earlier could find the thread idle and would then leave the loop
    // running.
    const qint64 loop = start(QStringLiteral("console.log('looping'); while (true) {}"));
    const qint64 next = start(QStringLiteral("'next'"));
    QVERIFY(m_log->waitForConsole(QStringLiteral("looping")));
    m_scripts->interruptScript();
    QVERIFY(m_log->waitForRun(next));

    QVERIFY(!m_log->run(loop).ok);
    // Only the beginning is compared, because the rest of the message depends on where in the loop
    // the interrupt struck.
    QVERIFY2(m_log->failedText.value(loop).startsWith(QStringLiteral("Script error at line ")),
             qPrintable(m_log->failedText.value(loop)));
    // Output printed before the interrupt stays with the failed run.
    QCOMPARE(m_log->run(loop).output, QStringLiteral("looping"));
    QCOMPARE(m_log->completedText.value(next), QStringLiteral("next"));
    QVERIFY(log.contains(QStringLiteral("Interrupting running script"), log4cplus::WARN_LOG_LEVEL));
}

void TestScriptThread::interruptAtTheMomentARunIsTakenFailsIt_data()
{
    QTest::addColumn<bool>("stopSequence");
    QTest::newRow("interrupt") << false;
    QTest::newRow("stop sequence") << true;
}

// The interrupt state used to be reset after the run had left the queue, outside the lock, so an
// interrupt that fell in between was erased: the script ran on and a stop waited for ever.
void TestScriptThread::interruptAtTheMomentARunIsTakenFailsIt()
{
    QFETCH(bool, stopSequence);
    // A bare thread is used because the hook has to sit in an override of runTaken(). The results
    // object is declared after it and so is destroyed first.
    TakeHookThread thread;
    ThreadResults results(&thread);
    thread.onFirstTake = [stopSequence](ScriptThread& taken) {
        // The interrupt comes from a second thread and join() holds the hook until it has been
        // made. It therefore always falls after the run was taken and before the hook returns,
        // with no timing involved. Joining also keeps the captured references valid.
        std::thread other([&] {
            // In a stop, the request to end the thread comes before the interrupt, so the flag is
            // already set when the interrupted run fails.
            if (stopSequence)
                taken.requestInterruption();
            taken.interruptScript();
        });
        other.join();
    };
    thread.start();
    thread.enqueue({ QStringLiteral("while (true) {}"), {} });
    // The endless loop cannot finish by itself, so an error can only come from the interrupt. Had
    // the interrupt been lost, this wait would run out.
    QTRY_COMPARE_WITH_TIMEOUT(results.errors.size(), 1, 30000);
    QVERIFY(results.finished.isEmpty());

    if (stopSequence) {
        // The loop ends after the failed run: nothing further is taken.
        thread.enqueue({ QStringLiteral("'never'"), {} });
        QVERIFY(thread.wait(30000));
        // With the thread gone, results it had emitted may still be waiting as queued calls.
        // Without delivering them, the list would be empty even if the script had run.
        QCoreApplication::sendPostedEvents();
        QVERIFY(results.finished.isEmpty());
        return;
    }
    // A plain interrupt fails one run only. The hook has been used up by then, so this run is
    // taken without another interrupt.
    thread.enqueue({ QStringLiteral("'again'"), {} });
    QTRY_COMPARE_WITH_TIMEOUT(results.finished, QStringList{ "again" }, 30000);
}

void TestScriptThread::aScriptWaitingForEdiabasIsStoppedAndItsRunnerGoes()
{
    const LogCollector log(QStringLiteral("scripting"));
    const qint64 id = start(QStringLiteral("var r = jobRunner.runJob('MOTOR', 'STUCK', 0);"
                                           "console.log('after the call'); r"));
    // The job runs on the runner thread, so the script waits in the gateway.
    QTRY_COMPARE_WITH_TIMEOUT(m_standin->stat("job"), 1, 30000);
    m_scripts->interruptScript();
    QVERIFY(m_log->waitForRun(id));

    const QString answer = m_log->jobAnswers.value(QStringLiteral("STUCK"));
    // The call itself is answered with the stop text, and the run ends as failed without reaching
    // the next statement.
    QVERIFY2(answer.endsWith(kStoppedAnswerEnd), qPrintable(answer));
    QVERIFY(!m_log->run(id).ok);
    QVERIFY(!m_log->console.contains(QStringLiteral("after the call")));

    // A second stuck call, left waiting: destroying the runner ends it and returns.
    const qint64 waiting = start(QStringLiteral("jobRunner.runJob('MOTOR', 'STUCK', 0)"));
    // This run never finishes in time to be waited for, so its start event is used as the sign to
    // go on.
    QTRY_VERIFY_WITH_TIMEOUT(m_log->events.contains(QStringLiteral("started %1").arg(waiting)),
                             30000);
    // The destructor has to end the waiting script itself, because nobody interrupts it here. The
    // log collector is still alive and hears what is logged during the shutdown.
    m_log.reset();
    m_scripts.reset();
    QVERIFY(!log.contains(QStringLiteral("did not stop")));
    QVERIFY(log.contains(QStringLiteral("ScriptThread shutting down")));
}

void TestScriptThread::anInterruptReachesOnlyItsOwnThread()
{
    const qint64 loop = start(QStringLiteral("console.log('looping'); while (true) {}"));
    QVERIFY(m_log->waitForConsole(QStringLiteral("looping")));
    m_scripts->interruptScript();
    QVERIFY(m_log->waitForRun(loop));
    QVERIFY(!m_log->run(loop).ok);

    // The first thread's flag stays set until its next run; another thread's calls go through.
    ScriptRunner other;
    ScriptRunLog otherLog(&other);
    // This call would be answered as stopped if the flag were shared by all script threads instead
    // of belonging to one.
    const qint64 call = other.runScriptCode(QStringLiteral("jobRunner.runJob('MOTOR', 'J', 0)"));
    QVERIFY(otherLog.waitForRun(call));
    QVERIFY2(otherLog.completedText.value(call).endsWith(QStringLiteral("\n  A=1")),
             qPrintable(otherLog.completedText.value(call)));
    // The test thread runs no script, so the flag of the interrupted thread must not be visible
    // from here.
    QVERIFY(!currentScriptInterrupted());
}

void TestScriptThread::asyncJobAnswersOnTheEngineThreadAfterItsRun()
{
    // Relies on the script thread being a child object of the runner.
    auto* engineThread = m_scripts->findChild<ScriptThread*>();
    QVERIFY(engineThread);
    QMutex mutex;
    QList<QThread*> consoleThreads;
    // A direct connection calls the lambda on the thread that emits, which is what gets recorded.
    // An automatic one would queue it to the test thread and record that instead. This is also why
    // the list needs the mutex.
    connect(
        engineThread, &ScriptThread::consoleOutput, this,
        [&](const QString&) {
            const QMutexLocker lock(&mutex);
            consoleThreads << QThread::currentThread();
        },
        Qt::DirectConnection);

    const qint64 id = start(QStringLiteral(
        "jobRunner.runJobAsync('MOTOR', 'J', 0, '', function (error, answer) {"
        "  console.log('callback', JSON.stringify(error), answer.split('\\n').pop());"
        "});"
        "'started'"));
    QVERIFY(m_log->waitForRun(id));
    QCOMPARE(m_log->completedText.value(id), QStringLiteral("started"));
    // The callback can come after the run has ended, so it needs a wait of its own. The empty
    // error is printed as two quotes, and the joining space plus the two that indent "  A=1" make
    // three.
    QVERIFY(m_log->waitForConsole(QStringLiteral("callback \"\"   A=1")));
    QVERIFY(m_log->events.contains(QStringLiteral("job J")));

    const QMutexLocker lock(&mutex);
    // The exact list shows both that the callback printed once and that it did so on the script
    // thread. For that thread, currentThread() returns the ScriptThread object itself.
    QCOMPARE(consoleThreads, QList<QThread*>{ engineThread });
}

// No widgets are used, so an application object without a GUI is enough; it still provides the
// event loop the queued signals need.
QTEST_GUILESS_MAIN(TestScriptThread)
#include "tst_scriptthread.moc"
