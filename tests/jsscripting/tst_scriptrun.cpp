/*
 * Checks the way from a finished script evaluation to the record kept of it. ScriptOutputBuffer
 * collects output lines up to a budget. judgeScriptRun decides success, reason and kind from the
 * failure flag, the error text, the result and the requested kind. makeScriptRun puts the request,
 * the judgement and the output lines into a ScriptRun, and its tests show those rules carried
 * over. The last test covers what a ScriptRun needs to pass through Qt's meta-type system.
 */
#include "jsscripting/scriptoutputbuffer.h"
#include "jsscripting/scriptrun.h"
#include "jsscripting/scriptrunoutcome.h"

#include <QJsonObject>
#include <QMetaType>
#include <QTest>

namespace {

const QString kJobOk = QStringLiteral(
    R"({"ok":true,"result":{"jobName":"J","sets":[{"setNumber":1,"results":[{"name":"A","value":"1"}]}]}})");

QString jobWithStatus(const QString& status)
{
    // The status sits in the second set under a lower-case name, so finding it takes a search
    // through the sets that ignores case. The text goes in unescaped and must hold no quotes or
    // backslashes.
    return QStringLiteral(R"({"ok":true,"result":{"jobName":"J","sets":[)"
                          R"({"setNumber":0,"results":[{"name":"VARIANTE","value":"M"}]},)"
                          R"({"setNumber":1,"results":[{"name":"job_status","value":"%1"}]}]}})")
        .arg(status);
}

} // namespace

class TestScriptRun : public QObject
{
    Q_OBJECT
private slots:
    void aLineThatDoesNotFitBecomesTheMarkerAndEndsTheCapture();
    void aLineThatFillsTheBudgetExactlyIsKept();
    void clearStartsAFreshBudget();

    void judgesARunByItsFailureAndItsEnvelope_data();
    void judgesARunByItsFailureAndItsEnvelope();
    void errorTextTakesTheMessageThenTheCode_data();
    void errorTextTakesTheMessageThenTheCode();

    void makeScriptRunFillsTheRecordFromTheRequestAndTheEvaluation();
    void makeScriptRunNormalisesUndefinedAndBuildsArgumentsFromParams_data();
    void makeScriptRunNormalisesUndefinedAndBuildsArgumentsFromParams();
    void scriptRunIsRegisteredUnderItsName();
};

void TestScriptRun::aLineThatDoesNotFitBecomesTheMarkerAndEndsTheCapture()
{
    // A line costs two per character plus one, so even an empty line costs 1.
    ScriptOutputBuffer buffer;
    QCOMPARE(buffer.limit, 1048576);
    // 600,000 characters cost 1,200,001.
    buffer.append(QString(600000, QLatin1Char('x')));
    // 5 characters would cost 11 and fit the untouched budget, but once a line has been refused
    // nothing more is taken, and the marker stays last.
    buffer.append(QStringLiteral("later"));
    buffer.append(QString());
    QCOMPARE(buffer.lines, QStringList{ QStringLiteral("[output truncated]") });
    QCOMPARE(buffer.used, 0);
    QVERIFY(buffer.truncated);
}

void TestScriptRun::aLineThatFillsTheBudgetExactlyIsKept()
{
    ScriptOutputBuffer buffer;
    buffer.append(QStringLiteral("abc")); // 7
    // 7 + 2 * 524284 + 1 = 1048576
    const QString filling(524284, QLatin1Char('y'));
    // A total equal to the limit still fits; only going over it cuts the output off.
    buffer.append(filling);
    QCOMPARE(buffer.used, 1048576);
    QVERIFY(!buffer.truncated);
    // The empty line costs 1 and there is nothing left, so it becomes the marker. The z after it
    // adds no second one.
    buffer.append(QString());
    buffer.append(QStringLiteral("z"));
    QCOMPARE(buffer.lines, (QStringList{ "abc", filling, "[output truncated]" }));
    QCOMPARE(buffer.used, 1048576);
}

void TestScriptRun::clearStartsAFreshBudget()
{
    ScriptOutputBuffer buffer;
    buffer.limit = 10;
    buffer.append(QStringLiteral("1234")); // 9
    buffer.append(QStringLiteral("5")); // would be 12
    QVERIFY(buffer.truncated);
    // Resetting the count alone would not do: the truncated state blocks later lines, and the old
    // lines would stay.
    buffer.clear();
    QVERIFY(buffer.lines.isEmpty());
    QCOMPARE(buffer.used, 0);
    QVERIFY(!buffer.truncated);
    buffer.append(QStringLiteral("1234"));
    QCOMPARE(buffer.lines, QStringList{ "1234" });
    QCOMPARE(buffer.used, 9);
}

void TestScriptRun::judgesARunByItsFailureAndItsEnvelope_data()
{
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("result");
    // kind is what was requested, outcomeKind what the judgement must give.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("outcomeKind");

    QTest::newRow("failed, no error text") << true << ""
                                           << ""
                                           << "" << false << "The script failed"
                                           << "free";
    // Failure comes first: the ok in the result does not count, and the job it describes does not
    // turn the kind into job.
    QTest::newRow("failed keeps its error over an ok envelope")
        << true << "Script error at line 3: Error: boom" << kJobOk << "" << false
        << "Script error at line 3: Error: boom"
        << "free";
    // The requested kind is lower-cased and holds even when the run failed.
    QTest::newRow("failed, requested kind JOB") << true << "x"
                                                << ""
                                                << "JOB" << false << "x"
                                                << "job";
    QTest::newRow("job without JOB_STATUS") << false << "" << kJobOk << "" << true << ""
                                            << "job";
    QTest::newRow("job with okay") << false << "" << jobWithStatus("okay") << "" << true << ""
                                   << "job";
    // The envelope says ok, but the status overrules it: the reply arrived while the job itself
    // reported an error.
    QTest::newRow("job with ERROR_ECU_NACK") << false << "" << jobWithStatus("ERROR_ECU_NACK") << ""
                                             << false << "JOB_STATUS = ERROR_ECU_NACK"
                                             << "job";
    // There is no jobName here, so the sets member is enough to make it a job.
    QTest::newRow("a non-string JOB_STATUS counts as none")
        << false << ""
        << R"({"ok":true,"result":{"sets":[{"results":[{"name":"JOB_STATUS","value":3}]}]}})"
        << "" << true << ""
        << "job";
    QTest::newRow("ok envelope of no job") << false << ""
                                           << R"({"ok":true,"result":{"x":1}})"
                                           << "" << true << ""
                                           << "free";
    QTest::newRow("error with a code only") << false << ""
                                            << R"({"ok":false,"error":{"code":"INVALID_ARGS"}})"
                                            << "" << false << "INVALID_ARGS"
                                            << "free";
    // An error object is searched for its texts; a plain string gives the fixed sentence, and its
    // x is not used.
    QTest::newRow("error as a plain string") << false << ""
                                             << R"({"ok":false,"error":"x"})"
                                             << "" << false << "The script reported an error"
                                             << "free";
    // jobName without sets also makes a job, even with ok false. The message is preferred to the
    // code.
    QTest::newRow("failed job envelope is a job")
        << false << ""
        << R"({"ok":false,"error":{"code":"EDIABAS_ERROR","message":"IFH-0009"},"result":{"jobName":"J"}})"
        << "" << false << "IFH-0009"
        << "job";
    // ok has to be a boolean to be judged. A string there does not make the run fail.
    QTest::newRow("ok is a string") << false << ""
                                    << R"({"ok":"yes"})"
                                    << "" << true << ""
                                    << "free";
    QTest::newRow("no ok") << false << ""
                           << "{}"
                           << "" << true << ""
                           << "free";
    QTest::newRow("a number") << false << ""
                              << "42"
                              << "" << true << ""
                              << "free";
    // A result that can't be read as JSON is no failure, and the requested kind stays.
    QTest::newRow("no JSON") << false << ""
                             << "not json"
                             << "job" << true << ""
                             << "job";
    QTest::newRow("empty result") << false << ""
                                  << ""
                                  << "" << true << ""
                                  << "free";
}

void TestScriptRun::judgesARunByItsFailureAndItsEnvelope()
{
    QFETCH(bool, failed);
    QFETCH(QString, error);
    QFETCH(QString, result);
    QFETCH(QString, kind);
    const ScriptRunOutcome outcome = judgeScriptRun(failed, error, result, kind);
    // QTEST compares with the named column of the current row, so the expected values need no
    // QFETCH.
    QTEST(outcome.ok, "ok");
    QTEST(outcome.reason, "reason");
    QTEST(outcome.kind, "outcomeKind");
}

void TestScriptRun::errorTextTakesTheMessageThenTheCode_data()
{
    QTest::addColumn<QJsonObject>("envelope");
    QTest::addColumn<QString>("text");
    using O = QJsonObject;
    QTest::newRow("message over code")
        << O{ { "error", O{ { "code", "C" }, { "message", "M" } } } } << "M";
    // An empty message counts as missing, so the code is used.
    QTest::newRow("empty message")
        << O{ { "error", O{ { "code", "C" }, { "message", "" } } } } << "C";
    QTest::newRow("numeric code") << O{ { "error", O{ { "code", 19 } } } }
                                  << "The script reported an error";
    QTest::newRow("no error") << O{} << "The script reported an error";
}

void TestScriptRun::errorTextTakesTheMessageThenTheCode()
{
    QFETCH(QJsonObject, envelope);
    QTEST(scriptErrorText(envelope), "text");
}

void TestScriptRun::makeScriptRunFillsTheRecordFromTheRequestAndTheEvaluation()
{
    ScriptRunRequest request;
    request.scriptId = QStringLiteral("MOTOR/read.js");
    request.scriptName = QStringLiteral("read");
    request.ecu = QStringLiteral("MOTOR");
    // Written with a capital so that the job expected in the record shows the lower-casing.
    request.kind = QStringLiteral("Job");
    // Given text wins; built from the params below it would be a=1.
    request.args = QStringLiteral("shown as given");
    request.params = { { "a", 1 } };
    const QDateTime started = QDateTime::currentDateTime();

    // The evaluation did not fail and the reply says ok, so the status inside it is the sole
    // ground for a run that is not ok.
    const ScriptRun run
        = makeScriptRun(request, QStringLiteral("jobRunner.execJob('MOTOR','J')"), false, {},
                        jobWithStatus("ERROR_ECU_NACK"), { "one", "", "three" }, started, 42);
    QCOMPARE(run.id, 0);
    QCOMPARE(run.started, started);
    QCOMPARE(run.durationMs, 42);
    QCOMPARE(run.scriptId, request.scriptId);
    QCOMPARE(run.scriptName, request.scriptName);
    QCOMPARE(run.ecu, request.ecu);
    QCOMPARE(run.kind, QStringLiteral("job"));
    QVERIFY(!run.ok);
    QCOMPARE(run.reason, QStringLiteral("JOB_STATUS = ERROR_ECU_NACK"));
    QCOMPARE(run.args, request.args);
    // Lines are joined by line feeds and the empty one is kept, hence two feeds in a row.
    QCOMPARE(run.output, QStringLiteral("one\n\nthree"));
    QCOMPARE(run.resultJson, jobWithStatus("ERROR_ECU_NACK"));
    QCOMPARE(run.source, QStringLiteral("jobRunner.execJob('MOTOR','J')"));
}

void TestScriptRun::makeScriptRunNormalisesUndefinedAndBuildsArgumentsFromParams_data()
{
    QTest::addColumn<QString>("scriptName");
    QTest::addColumn<QVariantMap>("params");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("args");
    QTest::addColumn<QString>("resultJson");

    // b is put in first, but QVariantMap sorts by key, so the text is the same whatever the order
    // of insertion. The result undefined is no JSON value and is stored as empty text.
    QTest::newRow("undefined, unsaved, params in key order")
        << "" << QVariantMap{ { "b", 2 }, { "a", "x" } } << "undefined"
        << "(unsaved script)"
        << "a=x, b=2"
        << "";
    QTest::newRow("null stays") << "s" << QVariantMap{} << "null"
                                << "s"
                                << ""
                                << "null";
    QTest::newRow("Undefined in capitals stays")
        << "s" << QVariantMap{ { "k", true } } << "Undefined"
        << "s"
        << "k=true"
        << "Undefined";
}

void TestScriptRun::makeScriptRunNormalisesUndefinedAndBuildsArgumentsFromParams()
{
    QFETCH(QString, scriptName);
    QFETCH(QVariantMap, params);
    QFETCH(QString, result);
    ScriptRunRequest request;
    request.scriptName = scriptName;
    request.params = params;
    const ScriptRun run = makeScriptRun(request, QStringLiteral("1"), false, {}, result, {},
                                        QDateTime::currentDateTime(), 0);
    QTEST(run.scriptName, "name");
    QTEST(run.args, "args");
    QTEST(run.resultJson, "resultJson");
    QVERIFY(run.ok);
    QCOMPARE(run.kind, QStringLiteral("free"));
    QCOMPARE(run.output, QString());
}

void TestScriptRun::scriptRunIsRegisteredUnderItsName()
{
    // The lookup by name needs the registration first; fromType alone would work without it.
    registerScriptRunMetaType();
    const QMetaType type = QMetaType::fromName("ScriptRun");
    QVERIFY(type.isValid());
    QCOMPARE(type, QMetaType::fromType<ScriptRun>());

    // Travels by value through a variant, as queued signals carry it.
    ScriptRun run;
    run.reason = QStringLiteral("r");
    QCOMPARE(QVariant::fromValue(run).value<ScriptRun>().reason, QStringLiteral("r"));
    // A fresh record reads as a successful free run, so ok alone does not prove that anything ran;
    // the start time is invalid until it is set.
    const ScriptRun fresh;
    QCOMPARE(fresh.kind, QStringLiteral("free"));
    QVERIFY(fresh.ok);
    QVERIFY(!fresh.started.isValid());
}

QTEST_GUILESS_MAIN(TestScriptRun)
#include "tst_scriptrun.moc"
