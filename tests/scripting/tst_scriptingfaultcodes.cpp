/*
 * Checks how ScriptingService reads and clears fault codes, from the ECU name passed in to the
 * JSON answer. A call runs through EdiabasGateway and a job runner to a test library, which
 * replies as the JSON description below says, counts the jobs and remembers the last arguments.
 * The tests compare those counts with the answers to see which jobs really ran. The library and
 * the work folder last for the whole run, while init gives each test and data row a new runner,
 * which cleanup detaches from the gateway before destroying it.
 */
#include "jobs/ediabasapi.h"
#include "jobs/ediabaserrors.h"
#include "jobs/ediabasgateway.h"
#include "jobs/ediabasrefusals.h"
#include "jobs/ediabassessionguard.h"
#include "jobs/jobmetatypes.h"
#include "jobs/jobqueue.h"
#include "jobs/jobscheduler.h"
#include "scripting/scriptingservice.h"
#include "support/logcollector.h"
#include "support/runnerthreadharness.h"
#include "support/standinlibrary.h"
#include "support/tempworkdir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <memory>

using testsupport::LogCollector;
using testsupport::RunnerThreadHarness;
using testsupport::StandinLibrary;
using testsupport::TempWorkDir;

namespace {

// One ECU per behaviour of the fault jobs; a job an ECU lacks fails with EDIABAS's
// "job not found".
const QByteArray kDescription = R"json({
  "unknownJob": { "code": 144, "text": "SYS-0008: JOB NOT FOUND" },
  "ecus": {
    "FSOK": { "jobs": {
      "FS_LESEN_DETAIL": { "sets": [
        [ { "name": "F_ORT_NR", "format": "text", "value": "0x2A1B" },
          { "name": "F_ORT_TEXT", "format": "text", "value": "Lambdasonde" },
          { "name": "F_HFK", "format": "integer", "value": 3 },
          { "name": "F_READY", "format": "text", "value": "ja" },
          { "name": "F_VORHANDEN", "format": "text", "value": "1" },
          { "name": "F_UW_KM", "format": "long", "value": 123456 } ],
        [ { "name": "JOB_STATUS", "format": "text", "value": "OKAY" } ],
        [ { "name": "f_ort_nr", "format": "text", "value": "lower" } ] ] },
      "FS_LESEN": { "sets": [[ { "name": "F_ORT_NR", "format": "text", "value": "0x1" } ]] },
      "FS_LOESCHEN": { "sets": [[ { "name": "JOB_STATUS", "format": "text", "value": "OKAY" } ]] }
    } },
    "TWO": { "jobs": {
      "FS_LESEN_DETAIL": { "sets": [
        [ { "name": "F_ORT_NR", "format": "text", "value": "1" },
          { "name": "F_ORT_TEXT", "format": "text", "value": "a" } ],
        [],
        [ { "name": "F_ORT_NR", "format": "text", "value": "2" },
          { "name": "F_ORT_TEXT", "format": "text", "value": "b" } ] ] }
    } },
    "NODETAIL": { "jobs": {
      "FS_LESEN": { "sets": [[ { "name": "F_ORT_NR", "format": "text", "value": "0x10" } ]] },
      "FS_LOESCHEN": { "error": { "code": 19, "text": "NO RESPONSE" } }
    } },
    "BOTHFAIL": { "jobs": {
      "FS_LESEN_DETAIL": { "error": { "code": 19, "text": "DETAIL FAILED" } },
      "FS_LESEN": { "error": { "code": 12, "text": "PLAIN FAILED" } }
    } },
    "NACK": { "jobs": {
      "FS_LESEN_DETAIL": { "sets": [[ { "name": "JOB_STATUS", "format": "text",
                                        "value": "ERROR_ECU_NACK" } ]] },
      "FS_LESEN": { "sets": [[ { "name": "F_ORT_NR", "format": "text", "value": "0x5" },
                               { "name": "JOB_STATUS", "format": "text", "value": "OKAY" } ]] },
      "FS_LOESCHEN": { "sets": [[ { "name": "JOB_STATUS", "format": "text",
                                    "value": "ERROR_ECU_CONDITIONS_NOT_CORRECT" } ]] }
    } },
    "NACKBOTH": { "jobs": {
      "FS_LESEN_DETAIL": { "sets": [[ { "name": "JOB_STATUS", "format": "text",
                                        "value": "ERROR_ECU_NACK" } ]] },
      "FS_LESEN": { "sets": [[ { "name": "Job_Status", "format": "text",
                                 "value": "ERROR_NO_RESPONSE" } ]] }
    } },
    "CLEARLOWER": { "jobs": {
      "FS_LOESCHEN": { "sets": [[ { "name": "job_status", "format": "text", "value": "okay" } ]] }
    } }
  }
})json";

// Takes the job names as one text, so a case can show whether the fallback was tried:
// "FS_LESEN_DETAIL and FS_LESEN" or just "FS_LESEN".
QString tried(const QString& jobs, const QString& message)
{
    return QStringLiteral("Could not read fault codes (tried %1): %2").arg(jobs, message);
}

} // namespace

class TestScriptingFaultCodes : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void readsTheDetailedJobByDefaultIntoFaultEntries();
    void setsWithCodeAndTextGiveOneEntryEach();
    void readFallsBackOrReportsTheLastFailure_data();
    void readFallsBackOrReportsTheLastFailure();
    void clearIsReportedOnlyWhenTheEcuCleared_data();
    void clearIsReportedOnlyWhenTheEcuCleared();
    void faultJobsRefuseAnEcuThatIsNoPlainName();
    void lentEdiabasFailsTheReadWithTheLendText();

private:
    std::unique_ptr<TempWorkDir> m_work;
    // Members are destroyed in reverse order, so the library goes before the work folder and after
    // a runner that might still be there.
    std::unique_ptr<StandinLibrary> m_lib;
    std::unique_ptr<RunnerThreadHarness> m_runner;
};

void TestScriptingFaultCodes::initTestCase()
{
    // Qt has to know a type before a queued signal can carry it between threads, so this comes
    // before the first runner starts.
    registerJobMetaTypes();
    m_work = std::make_unique<TempWorkDir>();
    QVERIFY(m_work->isValid());
    m_lib = std::make_unique<StandinLibrary>();
    QVERIFY2(m_lib->isValid(), qPrintable(m_lib->error()));
    QVERIFY(m_lib->bind());
    // One description serves the whole run; the tests choose a behaviour by the ECU name they
    // pass.
    QVERIFY(m_lib->useDescription(kDescription));
}

void TestScriptingFaultCodes::init()
{
    m_runner = std::make_unique<RunnerThreadHarness>();
    // The gateway learns of the runner before it starts, and a runner made for an earlier test is
    // gone by now.
    EdiabasGateway::setRunner(m_runner->runner());
    m_runner->start();
    // Done last, so that stat("job") counts from zero for this row and the tests can compare it
    // with exact numbers.
    m_lib->resetStats();
}

void TestScriptingFaultCodes::cleanup()
{
    // Qt Test also calls this after a failed check. The gateway has to let go of the runner first,
    // or it would keep a pointer to an object the next line destroys.
    EdiabasGateway::setRunner(nullptr);
    m_runner.reset();
    JobScheduler::destroyInstance();
    JobQueue::destroy();
    apiEnd();
}

void TestScriptingFaultCodes::readsTheDetailedJobByDefaultIntoFaultEntries()
{
    ScriptingService service;
    // The second argument is left out to check that the detailed read is the default.
    const QJsonObject answer = service.readFaultCodes(QStringLiteral("FSOK"));
    QVERIFY2(answer.value("ok").toBool(), QJsonDocument(answer).toJson().constData());
    // One job means that the successful detailed read did not also start FS_LESEN, which FSOK has
    // as well.
    QCOMPARE(m_lib->stat("job"), 1);
    QCOMPARE(m_lib->lastArgument("job"), QStringLiteral("FS_LESEN_DETAIL"));
    QCOMPARE(m_lib->lastArgument("parameters"), QString());

    // Five known names become members of their own: F_ORT_NR gives "code", F_ORT_TEXT
    // "description", F_HFK "frequency", F_READY "readyStatus" and F_VORHANDEN "present". Other
    // results go under "environment" by their own names. Values are texts even where the job gave
    // a number, so 3 is expected as "3".
    const QJsonArray faults{
        QJsonObject{ { "code", "0x2A1B" },
                     { "description", "Lambdasonde" },
                     { "frequency", "3" },
                     { "readyStatus", "ja" },
                     { "present", "1" },
                     { "environment", QJsonObject{ { "F_UW_KM", "123456" } } } },
        // A set with only a status is an entry too.
        QJsonObject{ { "environment", QJsonObject{ { "JOB_STATUS", "OKAY" } } } },
        // Only the exact name is the fault code.
        QJsonObject{ { "environment", QJsonObject{ { "f_ort_nr", "lower" } } } },
    };
    QCOMPARE(answer.value("result").toObject(),
             (QJsonObject{ { "ecu", "FSOK" },
                           { "jobUsed", "FS_LESEN_DETAIL" },
                           { "faultCount", 3 },
                           { "faults", faults } }));
}

void TestScriptingFaultCodes::setsWithCodeAndTextGiveOneEntryEach()
{
    // Collects from here on, so it must exist before the service is called.
    const LogCollector log(QStringLiteral("scripting.service"));
    ScriptingService service;
    const QJsonObject result
        = service.readFaultCodes(QStringLiteral("TWO")).value("result").toObject();
    // The ECU sends three sets, but the middle one is empty and gives no entry.
    QCOMPARE(result.value("faultCount"), QJsonValue(2));
    // These sets hold nothing besides code and text, and the exact comparison shows that
    // "environment" is then left out and not added empty.
    QCOMPARE(result.value("faults").toArray(),
             (QJsonArray{ QJsonObject{ { "code", "1" }, { "description", "a" } },
                          QJsonObject{ { "code", "2" }, { "description", "b" } } }));
    // The caller did not ask for details; the logged 1 comes from the default argument.
    QCOMPARE(
        log.count(QStringLiteral("readFaultCodes ecu=TWO detailed=1"), log4cplus::INFO_LOG_LEVEL),
        1);
    QCOMPARE(log.count(QStringLiteral("readFaultCodes returned 2 fault entries")), 1);
}

void TestScriptingFaultCodes::readFallsBackOrReportsTheLastFailure_data()
{
    QTest::addColumn<QString>("ecu");
    QTest::addColumn<bool>("detailed");
    QTest::addColumn<QString>("jobUsed"); // empty when the read fails
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("jobsRun");

    // NODETAIL has no FS_LESEN_DETAIL, so the first job fails as not found and the second one
    // delivers the list: two jobs in all.
    QTest::newRow("no detailed job") << "NODETAIL" << true << "FS_LESEN"
                                     << "" << 2;
    // A refusal by the ECU used to count as read and was returned as the fault list.
    QTest::newRow("ECU refuses the detailed read") << "NACK" << true << "FS_LESEN"
                                                   << "" << 2;
    QTest::newRow("plain read only") << "FSOK" << false << "FS_LESEN"
                                     << "" << 1;
    // Both jobs fail with different codes, 19 and then 12, so the message shows which failure was
    // kept: the second.
    QTest::newRow("both fail: the last one's message")
        << "BOTHFAIL" << true << ""
        << tried("FS_LESEN_DETAIL and FS_LESEN", ediabasErrorMessage(12, "PLAIN FAILED")) << 2;
    // Same ECU without details: FS_LESEN is itself the first job, so nothing is left to try and
    // the message names it alone.
    QTest::newRow("plain read fails without a fallback")
        << "BOTHFAIL" << false << "" << tried("FS_LESEN", ediabasErrorMessage(12, "PLAIN FAILED"))
        << 1;
    // Both jobs run without an EDIABAS error, but their status is not okay, which counts as a
    // failure. The second status is named Job_Status, so the name matches in any letter case.
    QTest::newRow("ECU refuses both")
        << "NACKBOTH" << true << ""
        << tried("FS_LESEN_DETAIL and FS_LESEN", "JOB_STATUS = ERROR_NO_RESPONSE") << 2;
}

void TestScriptingFaultCodes::readFallsBackOrReportsTheLastFailure()
{
    QFETCH(QString, ecu);
    QFETCH(bool, detailed);
    QFETCH(QString, jobUsed);
    QFETCH(QString, message);
    QFETCH(int, jobsRun);

    const LogCollector log(QStringLiteral("scripting.service"));
    ScriptingService service;
    const QJsonObject answer = service.readFaultCodes(ecu, detailed);
    QCOMPARE(m_lib->stat("job"), jobsRun);
    // Holds for each row, because FS_LESEN is either the fallback or the one job that was asked
    // for.
    QCOMPARE(m_lib->lastArgument("job"), QStringLiteral("FS_LESEN"));
    // The fallback is logged once when two jobs ran and not at all when one did, hence one less
    // than the number of jobs.
    QCOMPARE(log.count(QStringLiteral("primary job failed, trying FS_LESEN")), jobsRun - 1);

    if (jobUsed.isEmpty()) {
        QCOMPARE(answer.value("ok"), QJsonValue(false));
        QCOMPARE(answer.value("error").toObject(),
                 (QJsonObject{ { "code", "FAULT_READ_FAILED" }, { "message", message } }));
        return;
    }
    QVERIFY2(answer.value("ok").toBool(), QJsonDocument(answer).toJson().constData());
    const QJsonObject result = answer.value("result").toObject();
    QCOMPARE(result.value("jobUsed").toString(), jobUsed);
    QCOMPARE(result.value("faultCount"), QJsonValue(1));
    // The count alone would not prove the fallback in the NACK row: its refused reply also has one
    // set and would give one entry, but without a code. The 0x5 from FS_LESEN makes the
    // difference.
    QVERIFY(!result.value("faults").toArray().at(0).toObject().value("code").toString().isEmpty());
}

void TestScriptingFaultCodes::clearIsReportedOnlyWhenTheEcuCleared_data()
{
    QTest::addColumn<QString>("ecu");
    QTest::addColumn<QString>("message"); // empty when cleared

    QTest::newRow("cleared") << "FSOK"
                             << "";
    // Here the ECU sends both the name and the value in lower case, "job_status" and "okay", and
    // this still counts as cleared.
    QTest::newRow("status okay in any case") << "CLEARLOWER"
                                             << "";
    // The EDIABAS error itself is the reason here, where the next row has a job that ran and a
    // status that refuses.
    QTest::newRow("job fails") << "NODETAIL"
                               << QStringLiteral("FS_LOESCHEN failed: ")
            + ediabasErrorMessage(19, "NO RESPONSE");
    // The ECU's refusal used to be reported as cleared.
    QTest::newRow("ECU refuses to clear")
        << "NACK"
        << "FS_LOESCHEN failed: JOB_STATUS = ERROR_ECU_CONDITIONS_NOT_CORRECT";
}

void TestScriptingFaultCodes::clearIsReportedOnlyWhenTheEcuCleared()
{
    QFETCH(QString, ecu);
    QFETCH(QString, message);

    ScriptingService service;
    const QJsonObject answer = service.clearFaultCodes(ecu);
    // Clearing has no fallback job, so one job runs whether it succeeds or not.
    QCOMPARE(m_lib->stat("job"), 1);
    QCOMPARE(m_lib->lastArgument("job"), QStringLiteral("FS_LOESCHEN"));
    QCOMPARE(m_lib->lastArgument("parameters"), QString());
    if (message.isEmpty()) {
        // Compares the complete answer, so a success must not carry the ECU's status or other
        // details.
        QCOMPARE(answer,
                 (QJsonObject{ { "ok", true },
                               { "result", QJsonObject{ { "ecu", ecu }, { "cleared", true } } } }));
        return;
    }
    QCOMPARE(answer,
             (QJsonObject{
                 { "ok", false },
                 { "error",
                   QJsonObject{ { "code", "FAULT_CLEAR_FAILED" }, { "message", message } } } }));
}

void TestScriptingFaultCodes::faultJobsRefuseAnEcuThatIsNoPlainName()
{
    ScriptingService service;
    const QJsonObject refused{ { "ok", false },
                               { "error",
                                 QJsonObject{ { "code", "INVALID_ARGS" },
                                              { "message", "ecu must be a plain ECU name" } } } };
    // The three names contain a parent folder, a slash and a drive-like colon. The first and last
    // end in FSOK, an ECU that exists here, so the refusal must come from the form of the name and
    // not from an unknown ECU.
    QCOMPARE(service.readFaultCodes(QStringLiteral("../FSOK")), refused);
    QCOMPARE(service.readFaultCodes(QStringLiteral("a/b"), false), refused);
    QCOMPARE(service.clearFaultCodes(QStringLiteral("C:FSOK")), refused);
    // The refusals must come before EDIABAS is used, so the library has seen no job at all.
    QCOMPARE(m_lib->stat("job"), 0);
}

void TestScriptingFaultCodes::lentEdiabasFailsTheReadWithTheLendText()
{
    // Holds the EDIABAS session until the end of the test, so both service calls below meet a
    // session that is lent out.
    const EdiabasSessionGuard borrower(m_runner->runner(), 5000);
    QVERIFY(borrower.ok());
    ScriptingService service;
    const QString lent = QString::fromLatin1(EdiabasRefusals::kInUse);
    // Both job names appear because a refusal counts as a failed detailed read like any other, so
    // the plain read is tried too and is refused with the same text.
    QCOMPARE(service.readFaultCodes(QStringLiteral("FSOK")).value("error").toObject(),
             (QJsonObject{ { "code", "FAULT_READ_FAILED" },
                           { "message", tried("FS_LESEN_DETAIL and FS_LESEN", lent) } }));
    // Clearing passes on the same lend text behind its own prefix, so the caller learns that
    // EDIABAS was in use and not that the ECU refused.
    QCOMPARE(service.clearFaultCodes(QStringLiteral("FSOK")).value("error").toObject(),
             (QJsonObject{ { "code", "FAULT_CLEAR_FAILED" },
                           { "message", QStringLiteral("FS_LOESCHEN failed: ") + lent } }));
}

QTEST_GUILESS_MAIN(TestScriptingFaultCodes)
#include "tst_scriptingfaultcodes.moc"
