/*
 * Runs small scripts through ScriptRunCall, directly or by way of ScriptingService, and checks the
 * JSON answer that comes back: result text, console lines, errors and timing. The calls block, so
 * a test reads a finished answer and needs no signal handling of its own, apart from the one that
 * starts a script on a ScriptRunner. Where the limit or the stop flag matters, the test builds the
 * ScriptRunCall itself and reads the log to see what became of the engine thread. The tests share
 * the service and one temporary folder, which initTestCase has to create first.
 */
#include "jsscripting/scriptinterrupt.h"
#include "jsscripting/scriptrunner.h"
#include "scripting/scriptingservice.h"
#include "scripting/scriptruncall.h"
#include "support/gatewayrunner.h"
#include "support/logcollector.h"
#include "support/standinlibrary.h"
#include "support/tempworkdir.h"
#include "support/testfiles.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <memory>

using testsupport::LogCollector;
using testsupport::TempWorkDir;

namespace {

// A member of a member of an answer.
QJsonValue at(const QJsonObject& answer, const char* outer, const char* inner)
{
    // A missing member gives an empty object and then an undefined value, so an error answer makes
    // the comparison fail and does not crash the test.
    return answer.value(QLatin1String(outer)).toObject().value(QLatin1String(inner));
}

} // namespace

// runScript and runScriptFile: one run on a runner of its own, waited for in a local loop.
class TestScriptRunCall : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void completedRunAnswersItsResultText_data();
    void completedRunAnswersItsResultText();
    void consoleOutputBeforeAThrowStaysBesideTheError();
    void asyncCallbackDueAtTheEndRunsBeforeTheAnswer();
    void endlessLoopEndsAtTheLimitAndTheRunnerGoes();
    void stoppingTheCallingScriptEndsTheWait();
    void aScriptRunsAScriptThroughTheService();
    void runScriptFileReadsUtf8AndKnowsMissingFiles();

private:
    std::unique_ptr<TempWorkDir> m_work;
    ScriptingService m_service;
};

void TestScriptRunCall::initTestCase()
{
    m_work = std::make_unique<TempWorkDir>();
    // A failure here makes Qt Test skip the test functions, so none of them meets an unusable
    // folder.
    QVERIFY(m_work->isValid());
}

void TestScriptRunCall::completedRunAnswersItsResultText_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("returnValue");
    QTest::addColumn<QStringList>("console");
    QTest::newRow("sum") << "1+1"
                         << "2" << QStringList{};
    // An empty text used to be dropped by the engine thread, so the call waited the whole limit.
    QTest::newRow("empty code") << ""
                                << "undefined" << QStringList{};
    // The parentheses make the braces an object literal; without them they would open a block. The
    // two console arguments are joined by a blank into one entry, "a 1".
    QTest::newRow("object as compact JSON") << "console.log('a', 1); ({ n: 1, s: 'x' })"
                                            << R"({"n":1,"s":"x"})" << QStringList{ "a 1" };
}

void TestScriptRunCall::completedRunAnswersItsResultText()
{
    QFETCH(QString, code);
    QFETCH(QString, returnValue);
    QFETCH(QStringList, console);
    const QJsonObject answer = m_service.runScript(code);
    QCOMPARE(answer.value("ok"), QJsonValue(true));
    const QJsonObject result = answer.value("result").toObject();
    QCOMPARE(result.value("returnValue").toString(), returnValue);
    QCOMPARE(result.value("consoleOutput").toArray(), QJsonArray::fromStringList(console));
    QCOMPARE(result.value("errors").toArray(), QJsonArray());
    QCOMPARE(result.value("timedOut"), QJsonValue(false));
    // Checked before toInt(), which gives 0 for a missing or non-numeric member and would pass the
    // next line unnoticed.
    QVERIFY(result.value("executionTimeMs").isDouble());
    QVERIFY(result.value("executionTimeMs").toInt() < ScriptRunCall::kLimitMs);
}

void TestScriptRunCall::consoleOutputBeforeAThrowStaysBesideTheError()
{
    const QJsonObject result
        = m_service.runScript("console.log('before');\nthrow new Error('boom');")["result"]
              .toObject();
    QCOMPARE(result.value("consoleOutput").toArray(), QJsonArray{ "before" });
    QCOMPARE(result.value("errors").toArray(), QJsonArray{ "Script error at line 2: Error: boom" });
    // A missing returnValue and an empty one both pass here, because each compares equal to a null
    // QString.
    QCOMPARE(result.value("returnValue").toString(), QString());
    QCOMPARE(result.value("timedOut"), QJsonValue(false));
}

void TestScriptRunCall::asyncCallbackDueAtTheEndRunsBeforeTheAnswer()
{
    testsupport::StandinLibrary lib;
    QVERIFY2(lib.isValid(), qPrintable(lib.error()));
    QVERIFY(lib.bind());
    QVERIFY(lib.useDescription(R"({ "ecus": { "MOTOR": { "jobs": {
        "J": { "sets": [[ { "name": "A", "format": "integer", "value": 1 } ]] } } } } })"));
    {
        // In an inner block so that the runner is gone before the library it works with.
        const testsupport::GatewayRunner runner;
        // Used to be answered before the engine thread delivered the job's answer, so the
        // callback never ran. The job takes milliseconds; the script outlasts it by far.
        const QJsonObject result
            = m_service
                  .runScript("jobRunner.runJobAsync('MOTOR', 'J', 0, '', function (e, answer) {\n"
                             "  console.log('callback ' + answer.split('\\n')[0]);\n"
                             "});\n"
                             "var t = Date.now(); while (Date.now() - t < 1500) {}\n"
                             "'end'")["result"]
                  .toObject();
        QCOMPARE(result.value("returnValue").toString(), QStringLiteral("end"));
        // The callback logs the first line of the job's answer, the text before the first line
        // break: "ECU: MOTOR".
        QCOMPARE(result.value("consoleOutput").toArray(), QJsonArray{ "callback ECU: MOTOR" });
        QCOMPARE(result.value("errors").toArray(), QJsonArray());
        // Waits for work left in the global pool while the runner and the library still exist.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
    }
}

void TestScriptRunCall::endlessLoopEndsAtTheLimitAndTheRunnerGoes()
{
    const LogCollector log(QStringLiteral("scripting"));
    // Built directly to get a limit of 300 ms, which keeps the test short; the service calls in
    // this file pass no limit.
    const QJsonObject answer
        = ScriptRunCall(300, log4cplus::Logger::getInstance("scripting.service"))
              .run("while (true) {}");
    // Reaching the limit is not a failed call: ok stays true, and the timeout is told inside
    // result.
    QCOMPARE(answer.value("ok"), QJsonValue(true));
    const QJsonObject result = answer.value("result").toObject();
    QCOMPARE(result.value("timedOut"), QJsonValue(true));
    const int elapsed = result.value("executionTimeMs").toInt();
    // A precise timer keeps to the millisecond, give or take the one it rounds to.
    QVERIFY2(elapsed >= 299, qPrintable(QString::number(elapsed)));
    // The expected text is built from the reported time, so message and executionTimeMs have to
    // agree: with 301 in one, the other must say 301 too.
    QCOMPARE(result.value("errors").toArray(),
             QJsonArray{ QStringLiteral("Script aborted after %1 ms without finishing. Note there "
                                        "is no sleep/async in this context, so a wait loop can "
                                        "only spin.")
                             .arg(elapsed) });
    QCOMPARE(result.value("returnValue").toString(), QString());
    // The runner was interrupted and its engine thread has ended before the answer came.
    QVERIFY(log.contains(QStringLiteral("ScriptThread shutting down")));
    QVERIFY(!log.contains(QStringLiteral("did not stop within")));
}

void TestScriptRunCall::stoppingTheCallingScriptEndsTheWait()
{
    const LogCollector log(QStringLiteral("scripting"));
    std::atomic_bool callerStopped{ false };
    QJsonObject answer;
    // Stands for a script engine thread: its stop flag is what a stop of its script sets.
    std::unique_ptr<QThread> caller(QThread::create([&] {
        // Registered from inside the thread that makes the call, and before run() blocks it, so
        // the wait can notice the flag.
        registerScriptInterruptFlag(&callerStopped);
        answer = ScriptRunCall(ScriptRunCall::kLimitMs,
                               log4cplus::Logger::getInstance("scripting.service"))
                     .run("while (true) {}");
        // The flag is a local of the test, so no pointer to it is left registered when the thread
        // ends.
        registerScriptInterruptFlag(nullptr);
    }));
    caller->start();
    // Holds the stop back until the inner script has begun; a flag set earlier would not test the
    // end of a wait under way.
    QTRY_VERIFY(log.contains(QStringLiteral("Executing script")));
    callerStopped.store(true);
    // Once wait() has returned, the answer written by the thread can be read without a lock.
    QVERIFY(caller->wait(10000));

    const QJsonObject result = answer.value("result").toObject();
    QCOMPARE(result.value("errors").toArray(),
             QJsonArray{ "The script was stopped before its script run finished." });
    // Together with the time below the limit, this tells a stop by the caller from a run that
    // reached its limit.
    QCOMPARE(result.value("timedOut"), QJsonValue(false));
    QVERIFY(result.value("executionTimeMs").toInt() < ScriptRunCall::kLimitMs);
    QVERIFY(log.contains(QStringLiteral("Interrupting running script")));
}

void TestScriptRunCall::aScriptRunsAScriptThroughTheService()
{
    ScriptRunner runner;
    // Connected before the script starts, so its completion cannot be missed.
    QSignalSpy completed(&runner, &ScriptRunner::scriptCompleted);
    // The outer script's last expression is its result. The inner run gives "42" and one console
    // line "in", which join to "42/in"; join() works because the answer reaches the script as real
    // objects and arrays.
    runner.runScriptCode("var r = scripting.runScript('console.log(\"in\"); 40 + 2');\n"
                         "r.result.returnValue + '/' + r.result.consoleOutput.join()");
    QVERIFY(completed.wait(20000));
    QCOMPARE(completed.first().first().toString(), QStringLiteral("42/in"));
}

void TestScriptRunCall::runScriptFileReadsUtf8AndKnowsMissingFiles()
{
    // Ö and ä take two bytes each in UTF-8, so the text below matches only if the file is decoded
    // as UTF-8.
    const QString path = m_work->writeFile(QStringLiteral("scripts/umlaut.js"),
                                           QStringLiteral("'Öl ä ' + (2 * 3)").toUtf8());
    QVERIFY(!path.isEmpty());
    QCOMPARE(at(m_service.runScriptFile(path), "result", "returnValue").toString(),
             QStringLiteral("Öl ä 6"));

    const QString missing = m_work->filePath(QStringLiteral("scripts/missing.js"));
    // The whole answer is compared, so a further member, such as a result beside the error, would
    // fail the test.
    QCOMPARE(
        m_service.runScriptFile(missing),
        (QJsonObject{ { "ok", false },
                      { "error",
                        QJsonObject{ { "code", "FILE_NOT_FOUND" },
                                     { "message", "Cannot open script file: " + missing } } } }));
}

// Gives the tests a QCoreApplication without a GUI, which the event loops of the waits need.
QTEST_GUILESS_MAIN(TestScriptRunCall)
#include "tst_scriptruncall.moc"
