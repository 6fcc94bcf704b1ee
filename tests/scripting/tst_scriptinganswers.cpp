/*
 * Checks how EDIABAS job replies, state replies and job results become the JSON answers and texts
 * handed to scripts. The helpers at the top build replies and result sets in memory, and the tests
 * pass them straight to the functions under test, so no job has to run. A table-driven test takes
 * its rows from the slot of the same name ending in _data, which Qt Test calls first. The tests
 * share one temporary work folder, whose kovra.ini has to be in place before the first
 * hidden-result check.
 */
#include "jobs/ediabaserrors.h"
#include "scripting/jobstatus.h"
#include "scripting/scriptinganswers.h"
#include "scripting/sessionqueryhelpers.h"
#include "support/tempworkdir.h"

#include <QDateTime>
#include <QJsonArray>
#include <QTest>

#include <memory>

using testsupport::TempWorkDir;

namespace {

// Other members, such as the number and the unit, keep their defaults. A test that needs them sets
// them on the returned object, as the STAT_WERT case does.
CJobResult result(const char* name, const char* format, const QString& text)
{
    CJobResult r;
    r.name = name;
    r.formatName = format;
    r.text = text;
    return r;
}

// The result sets stay empty here; a test that needs sets inserts them by number afterwards.
EdiabasGateway::JobReply reply(int state, int code, const QString& text)
{
    EdiabasGateway::JobReply r;
    r.answered = true;
    r.state = state;
    r.code = code;
    r.errorText = text;
    return r;
}

// Gives the minimum shape the status lookup walks: an object with a "sets" array. The job name is
// fixed because the expected statuses do not depend on it.
QJsonObject jobResultWith(const QJsonArray& sets)
{
    return QJsonObject{ { QStringLiteral("jobName"), QStringLiteral("J") },
                        { QStringLiteral("sets"), sets } };
}

// Results keep the order in which they are passed, which matters to the tests that look for the
// first status.
QJsonObject set(int number, const QJsonArray& results)
{
    return QJsonObject{ { QStringLiteral("setNumber"), number },
                        { QStringLiteral("results"), results } };
}

// Takes a QJsonValue rather than a QString so that a row can also supply a number, as the
// JOB_STATUS row with the value 5 does.
QJsonObject named(const QString& name, const QJsonValue& value)
{
    return QJsonObject{ { QStringLiteral("name"), name }, { QStringLiteral("value"), value } };
}

} // namespace

class TestScriptingAnswers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void namesEveryApiState_data();
    void namesEveryApiState();
    void readyJobAnswersEverySetInAscendingOrderAsText();
    void jobNotEndingReadyAnswersTheEdiabasErrorForm_data();
    void jobNotEndingReadyAnswersTheEdiabasErrorForm();
    void apiStateAnswerReportsTheErrorStateBesideItsResult_data();
    void apiStateAnswerReportsTheErrorStateBesideItsResult();
    void stateCheckedResultKeepsTheResultInEitherForm_data();
    void stateCheckedResultKeepsTheResultInEitherForm();
    void jobStatusIsTheFirstStatusResultInSetOrder_data();
    void jobStatusIsTheFirstStatusResultInSetOrder();
    void timestampsAreLocalTimeAndZeroIsEmpty();
    void technicalResultNames_data();
    void technicalResultNames();

private:
    // Kept until the test object goes, because technicalResultNames runs last and still depends on
    // the pattern in kovra.ini.
    std::unique_ptr<TempWorkDir> m_work;
};

void TestScriptingAnswers::initTestCase()
{
    m_work = std::make_unique<TempWorkDir>();
    // A failed check here leaves initTestCase early, and Qt Test then skips the test functions, so
    // none of them runs without the hidden pattern.
    QVERIFY(m_work->isValid());
    // Read once, at the first hidden-result check.
    QVERIFY(!m_work->writeFile(QStringLiteral("kovra.ini"), "[results]\nhiddenPatterns=^STAT_ROH\n")
                 .isEmpty());
}

void TestScriptingAnswers::namesEveryApiState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << "APIBUSY";
    QTest::newRow("1") << 1 << "APIREADY";
    QTest::newRow("2") << 2 << "APIBREAK";
    QTest::newRow("3") << 3 << "APIERROR";
    // A state outside 0 to 3 gets "UNKNOWN_" and its signed decimal number, so 7 gives UNKNOWN_7
    // and -1 gives UNKNOWN_-1.
    QTest::newRow("7") << 7 << "UNKNOWN_7";
    QTest::newRow("-1") << -1 << "UNKNOWN_-1";
}

void TestScriptingAnswers::namesEveryApiState()
{
    QFETCH(int, state);
    QFETCH(QString, name);
    QCOMPARE(apiStateName(state), name);
}

void TestScriptingAnswers::readyJobAnswersEverySetInAscendingOrderAsText()
{
    EdiabasGateway::JobReply r = reply(1, 0, QString());
    // Inserted out of order: the hash would hand them out in a per-process order.
    for (int number : { 12, 2, 0, 10, 1 })
        r.results.insert(number, {});
    // Replaces the empty list already inserted for set 0, as the later line does for set 2. Sets
    // 1, 10 and 12 stay empty on purpose.
    r.results[0] = { result("VARIANTE", "text", QStringLiteral("MSV70")) };
    CJobResult real = result("STAT_WERT", "real", QStringLiteral("87.5"));
    // The answer is still expected to carry the text "87.5" and not this number, so both forms are
    // filled in.
    real.realValue = 87.5;
    real.unit = "°C";
    r.results[2] = { real, result("STAT_TEXT", "text", QStringLiteral("läuft")) };

    const QJsonObject answer = execJobAnswer(QStringLiteral("motor.prg"), QStringLiteral("IDENT"),
                                             QStringLiteral("1;2"), r);
    // Comparing against a QJsonValue checks type and value together: a missing "ok" or the text
    // "true" fails here.
    QCOMPARE(answer.value("ok"), QJsonValue(true));
    const QJsonObject res = answer.value("result").toObject();
    QCOMPARE(res.value("ecu").toString(), QStringLiteral("motor.prg"));
    QCOMPARE(res.value("jobName").toString(), QStringLiteral("IDENT"));
    QCOMPARE(res.value("params").toString(), QStringLiteral("1;2"));
    QCOMPARE(res.value("apiState"), QJsonValue(1));
    QCOMPARE(res.value("apiStateName").toString(), QStringLiteral("APIREADY"));
    // The error fields belong to the form for jobs that did not end ready, so the key must be
    // absent here and not merely 0.
    QVERIFY(!res.contains("apiErrorCode"));

    const QJsonArray sets = res.value("sets").toArray();
    // Empty sets count too: three of the five hold no results.
    QCOMPARE(res.value("setCount"), QJsonValue(5));
    QList<int> numbers;
    for (const QJsonValue& s : sets)
        numbers << s.toObject().value("setNumber").toInt();
    // The order is numeric. Sorted as text, the same numbers would come out as 0, 1, 10, 12, 2.
    QCOMPARE(numbers, (QList<int>{ 0, 1, 2, 10, 12 }));
    QCOMPARE(sets.at(1).toObject().value("results").toArray().size(), 0);

    // Position 2 is also set number 2, because sets 0 and 1 come before it and no number is
    // skipped until 10.
    const QJsonArray results = sets.at(2).toObject().value("results").toArray();
    QCOMPARE(results.size(), 2);
    // Comparing the whole object also catches a member too many, such as a separate number beside
    // the text value.
    QCOMPARE(results.at(0).toObject(),
             (QJsonObject{ { "name", "STAT_WERT" },
                           { "value", "87.5" },
                           { "type", "real" },
                           { "unit", QStringLiteral("°C") } }));
    QCOMPARE(results.at(1).toObject().value("value").toString(), QStringLiteral("läuft"));
}

void TestScriptingAnswers::jobNotEndingReadyAnswersTheEdiabasErrorForm_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stateName");
    // The reply already carries the finished message, so the answer has to pass it on as it is and
    // not format it a second time.
    QTest::newRow("error") << 3 << 19 << ediabasErrorMessage(19, QStringLiteral("NO RESPONSE"))
                           << "APIERROR";
    QTest::newRow("state EDIABAS never names") << 7 << 0 << "odd"
                                               << "UNKNOWN_7";
    // The text ends in a blank, which must survive unchanged in both the error message and
    // apiErrorText.
    QTest::newRow("broken off") << 2 << 0 << "The job was still busy after 1 s and was stopped. "
                                << "APIBREAK";
    // With code 0 and no text, the state alone decides: a job that is still busy gets the error
    // form as well.
    QTest::newRow("still busy") << 0 << 0 << ""
                                << "APIBUSY";
}

// Checks both halves of a failed answer: "error" for a caller that looks at failures, and
// "result", which still names the job and its state.
void TestScriptingAnswers::jobNotEndingReadyAnswersTheEdiabasErrorForm()
{
    QFETCH(int, state);
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(QString, stateName);

    EdiabasGateway::JobReply r = reply(state, code, text);
    // Whatever a non-ready reply carries, no sets are reported.
    r.results.insert(0, { result("VARIANTE", "text", QStringLiteral("X")) });
    // The null parameter text has to appear as an empty string under "params"; the member is not
    // dropped.
    const QJsonObject answer
        = execJobAnswer(QStringLiteral("MOTOR"), QStringLiteral("J"), QString(), r);
    QCOMPARE(answer.value("ok"), QJsonValue(false));
    // Here "code" is a fixed text and the EDIABAS number stands in "apiErrorCode". The state
    // answers tested below put the number into "code" itself.
    QCOMPARE(answer.value("error").toObject(),
             (QJsonObject{ { "code", "EDIABAS_ERROR" },
                           { "message", text },
                           { "apiErrorCode", code },
                           { "state", stateName } }));
    // The exact comparison proves that neither "sets" nor "setCount" is present, although the
    // reply above holds a set.
    QCOMPARE(answer.value("result").toObject(),
             (QJsonObject{ { "ecu", "MOTOR" },
                           { "jobName", "J" },
                           { "params", "" },
                           { "apiState", state },
                           { "apiStateName", stateName },
                           { "apiErrorCode", code },
                           { "apiErrorText", text } }));
}

void TestScriptingAnswers::apiStateAnswerReportsTheErrorStateBesideItsResult_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");
    QTest::newRow("ready") << 1 << 0 << "" << true << "";
    // Busy is no failure for a state query, unlike for a finished job: "ok" stays true while
    // "isReady" is false.
    QTest::newRow("busy") << 0 << 0 << "" << true << "";
    QTest::newRow("error with text")
        << 3 << 19 << "IFH-0009 (error 19)" << false << "IFH-0009 (error 19)";
    // The replacement sentence goes into the error message only; "errorText" in the result stays
    // empty, as the reply had it.
    QTest::newRow("error without text")
        << 3 << 134 << "" << false << "EDIABAS is in APIERROR state (no error text)";
    // Code 0 does not make this a success, since state 3 is what counts.
    QTest::newRow("call could not run")
        << 3 << 0 << "The job runner has stopped." << false << "The job runner has stopped.";
}

void TestScriptingAnswers::apiStateAnswerReportsTheErrorStateBesideItsResult()
{
    QFETCH(int, state);
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, message);

    const QJsonObject answer = apiStateAnswer(reply(state, code, text));
    QCOMPARE(answer.value("ok"), QJsonValue(ok));
    // Built from the row for successes and failures alike, because the result must look the same
    // whether or not an error stands beside it.
    const QJsonObject expected{ { "state", state },        { "stateName", apiStateName(state) },
                                { "errorCode", code },     { "errorText", text },
                                { "isReady", state == 1 }, { "sessionOpen", true } };
    QCOMPARE(answer.value("result").toObject(), expected);
    if (ok) {
        QVERIFY(!answer.contains("error"));
        return;
    }
    const QJsonObject error = answer.value("error").toObject();
    // An integer code here, not a text code.
    QVERIFY(error.value("code").isDouble());
    QCOMPARE(error.value("code").toInt(), code);
    QCOMPARE(error.value("message").toString(), message);
    QCOMPARE(error.value("state").toString(), QStringLiteral("APIERROR"));
}

void TestScriptingAnswers::stateCheckedResultKeepsTheResultInEitherForm_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("ready") << 1 << 0 << ""
                           << "";
    // Without a text the message comes from ediabasErrorMessage for code 12, not from the fixed
    // sentence that apiStateAnswer uses in the same case.
    QTest::newRow("error without text") << 3 << 12 << "" << ediabasErrorMessage(12, QString());
    QTest::newRow("state call refused") << 3 << 0 << "EDIABAS is in use by another tool."
                                        << "EDIABAS is in use by another tool.";
}

void TestScriptingAnswers::stateCheckedResultKeepsTheResultInEitherForm()
{
    QFETCH(int, state);
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(QString, message);

    // The result reports its own "success" as true, and that must stay as it is even when the
    // state check turns "ok" to false.
    const QJsonObject result{ { "key", "ApiTrace" }, { "success", true } };
    const QJsonObject answer = stateCheckedResult(result, reply(state, code, text));
    QCOMPARE(answer.value("result").toObject(), result);
    // An empty message in the row marks the case where no error is expected.
    if (message.isEmpty()) {
        // In the ready case the answer equals a plain okResult, so the state check leaves no trace
        // in it.
        QCOMPARE(answer, okResult(result));
        return;
    }
    QCOMPARE(answer.value("ok"), QJsonValue(false));
    QCOMPARE(answer.value("error").toObject(),
             (QJsonObject{ { "code", code }, { "message", message }, { "state", "APIERROR" } }));
}

void TestScriptingAnswers::jobStatusIsTheFirstStatusResultInSetOrder_data()
{
    QTest::addColumn<QJsonObject>("jobResult");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("no status") << jobResultWith({ set(1, { named("F_ORT_NR", "1") }) }) << QString()
                               << QString();
    QTest::newRow("okay") << jobResultWith({ set(1, { named("JOB_STATUS", "OKAY") }) }) << "OKAY"
                          << QString();
    // Both the name and the value match in any letter case, yet the status comes back as the ECU
    // spelled it: "Okay", not "OKAY".
    QTest::newRow("okay in any case")
        << jobResultWith({ set(1, { named("job_status", "Okay") }) }) << "Okay" << QString();
    // JOBSTATUS without the underscore is not a status name, so set 0 is passed over and the value
    // from set 1 is used.
    QTest::newRow("refusal") << jobResultWith(
        { set(0, { named("JOBSTATUS", "x") }),
          set(1, { named("F_ORT_NR", "1"), named("Job_Status", "ERROR_ECU_NACK") }) })
                             << "ERROR_ECU_NACK"
                             << "JOB_STATUS = ERROR_ECU_NACK";
    // A later OKAY does not cancel an earlier error: the search stops at ERROR_A in set 1.
    QTest::newRow("first one wins") << jobResultWith(
        { set(1, { named("JOB_STATUS", "ERROR_A") }), set(2, { named("JOB_STATUS", "OKAY") }) })
                                    << "ERROR_A"
                                    << "JOB_STATUS = ERROR_A";
    // The number 5 is not turned into the text "5"; the result is treated as if there were no
    // status, and so there is no refusal either.
    QTest::newRow("a value that is no string is no status")
        << jobResultWith({ set(1, { named("JOB_STATUS", 5) }) }) << QString() << QString();
    QTest::newRow("no sets") << QJsonObject{ { "jobName", "J" } } << QString() << QString();
}

void TestScriptingAnswers::jobStatusIsTheFirstStatusResultInSetOrder()
{
    QFETCH(QJsonObject, jobResult);
    QFETCH(QString, status);
    QFETCH(QString, refusal);
    QCOMPARE(jobStatusOfResult(jobResult), status);
    // An empty refusal covers two cases, a status of okay and no status at all. A caller that must
    // tell them apart needs jobStatusOfResult.
    QCOMPARE(jobStatusRefusal(jobResult), refusal);
}

void TestScriptingAnswers::timestampsAreLocalTimeAndZeroIsEmpty()
{
    // Building the time as local time and going through the epoch value keeps the expected text
    // the same in whatever time zone the test runs. The 45 milliseconds check the padding to three
    // digits.
    const QDateTime local(QDate(2026, 1, 5), QTime(7, 8, 9, 45), Qt::LocalTime);
    QCOMPARE(formatTimestampMs(local.toMSecsSinceEpoch()),
             QStringLiteral("2026-01-05 07:08:09.045"));
    QCOMPARE(formatTimestampMs(0), QString());
    // Negative values count as "no time" too, not as moments before 1970.
    QCOMPARE(formatTimestampMs(-1), QString());
}

void TestScriptingAnswers::technicalResultNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("technical");
    QTest::newRow("telegram") << "_TEL_ANTWORT" << true;
    QTest::newRow("unit partner") << "STAT_DREHZAHL_EINH" << true;
    QTest::newRow("info partner") << "STAT_DREHZAHL_INFO" << true;
    QTest::newRow("job message") << "JOB_MESSAGE" << true;
    // Hidden by ^STAT_ROH from the kovra.ini written in initTestCase. The pattern is anchored at
    // the start only, so the trailing WERT does not matter.
    QTest::newRow("user's hidden pattern") << "STAT_ROHWERT" << true;
    QTest::newRow("value") << "STAT_DREHZAHL_WERT" << false;
    // Unlike the JOB_STATUS lookup above, this check tells upper from lower case.
    QTest::newRow("case counts") << "job_message" << false;
    // _EINH stands in the middle here and marks a partner result only as an ending, so the name
    // remains an ordinary value.
    QTest::newRow("suffix only at the end") << "STAT_EINH_WERT" << false;
    QTest::newRow("job status") << "JOB_STATUS" << false;
}

void TestScriptingAnswers::technicalResultNames()
{
    QFETCH(QString, name);
    QFETCH(bool, technical);
    QCOMPARE(isTechnicalResultName(name), technical);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestScriptingAnswers)
#include "tst_scriptinganswers.moc"
