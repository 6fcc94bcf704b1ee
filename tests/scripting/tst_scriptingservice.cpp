/*
 * Tests the JSON answers of ScriptingService together with the EDIABAS calls it makes or must not
 * make. One StandinLibrary serves the whole run and plays back the jobs of kDescription, while
 * init() puts a new runner into EdiabasGateway for each test and data row. A test calls the
 * service, checks the returned object, then looks at the library's counters and last arguments
 * and, in places, at the log. The counters are shared, so they are reset again wherever
 * preparatory calls must not count. Most calls go through the runner; the last test takes it away
 * and works on its own thread.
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
#include <QMetaMethod>
#include <QTest>
#include <QThread>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <memory>

using testsupport::LogCollector;
using testsupport::RunnerThreadHarness;
using testsupport::StandinLibrary;
using testsupport::TempWorkDir;

namespace {

// Jobs the library plays back for the ECU MOTOR. The two sets of IDENT use between them the nine
// formats that its test accepts as a type. D is 4000000000, above the signed 32-bit maximum of
// 2147483647, so it shows whether a dword stays unsigned. SLOW is busy for 2000 ms and has to stay
// well above the 300 ms call timeout of the test that uses it.
const QByteArray kDescription = R"json({
  "ecus": { "MOTOR": { "jobs": {
    "IDENT": { "sets": [
      [ { "name": "ID_BMW_NR", "format": "text", "value": "7531234" },
        { "name": "STAT_WERT", "format": "real", "value": 87.5 },
        { "name": "N", "format": "integer", "value": -3 },
        { "name": "B", "format": "byte", "value": 200 },
        { "name": "W", "format": "word", "value": 60000 },
        { "name": "C", "format": "char", "value": 65 },
        { "name": "L", "format": "long", "value": -70000 },
        { "name": "D", "format": "dword", "value": 4000000000 } ],
      [ { "name": "RAW", "format": "binary", "hex": "0AFF" } ] ] },
    "ECHO": { "sets": [[ { "name": "R", "format": "text", "value": "ok" } ]] },
    "E19": { "error": { "code": 19, "text": "IFH-0009: NO RESPONSE FROM CONTROLUNIT" } },
    "SLOW": { "busyMs": 2000, "sets": [[ { "name": "R", "format": "text", "value": "late" } ]] }
  } } }
})json";

const QString kMotor = QStringLiteral("MOTOR");

QString text(const char* sentence)
{
    return QString::fromLatin1(sentence);
}

// The type name replaces %1, so badArgument("bool") ends in "(got bool)". The text is compared
// word for word with the answer and with the log line, so a new wording in the service has to be
// repeated here.
QString badArgument(const char* typeName)
{
    return QStringLiteral("the job argument must be one string, several arguments ';'-separated, "
                          "e.g. \"3;0x1609;0x15FF\" (got %1)")
        .arg(QLatin1String(typeName));
}

// A missing member gives an empty object, so a test that reads through it fails on a comparison
// instead of crashing.
QJsonObject errorOf(const QJsonObject& answer)
{
    return answer.value("error").toObject();
}

QJsonObject resultOf(const QJsonObject& answer)
{
    return answer.value("result").toObject();
}

// Checks a refusal as a whole: the error holds code and message and nothing else, and there is no
// result. It does not fit failed jobs, whose error also carries apiErrorCode and state. A failing
// check returns from this helper only; Qt Test marks the test as failed, but the caller runs on to
// its next statement.
void compareError(const QJsonObject& answer, const QString& code, const QString& message)
{
    QCOMPARE(answer.value("ok"), QJsonValue(false));
    // The outer parentheses are needed, because the preprocessor would otherwise split the macro's
    // arguments at the commas inside the braces.
    QCOMPARE(errorOf(answer), (QJsonObject{ { "code", code }, { "message", message } }));
    QVERIFY(!answer.contains("result"));
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with init() before and cleanup()
// after each one. A slot with a _data twin gets both around every row, so no row sees the runner
// or the counters of the row before.
class TestScriptingService : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void instanceIsOneObjectWhenTwoThreadsAskFirst();
    void publishesItsOperationsOncePerArityInOrder();

    void execJobAnswersEverySetWithValuesAsText();
    void execJobSendsTheArgumentAsOneString_data();
    void execJobSendsTheArgumentAsOneString();
    void execJobRefusesAnArgumentBeforeEdiabas_data();
    void execJobRefusesAnArgumentBeforeEdiabas();
    void execJobRefusesAnEcuThatIsNoPlainName_data();
    void execJobRefusesAnEcuThatIsNoPlainName();
    void failedJobAnswersTheEdiabasErrorWithItsCode();
    void lentEdiabasAnswersTheLendTextEverywhere();
    void jobOutlastingTheCallTimeoutAnswersNoAnswer();

    void apiStateBeforeTheRunnersFirstSessionIsReady();
    void apiStateFollowsTheLastJob();
    void setConfigRefusesNamesOffTheListBeforeEdiabas_data();
    void setConfigRefusesNamesOffTheListBeforeEdiabas();
    void setConfigSetsAnAllowedName_data();
    void setConfigSetsAnAllowedName();
    void apiInitAndEndLeaveTheRunnersSessionAlone();
    void apiInitAndEndWithoutARunnerUseEdiabasDirectly();

private:
    void writeIni(const QByteArray& content);
    void stopRunner();

    // Members are destroyed in reverse order: a runner still alive goes first, then the library,
    // then the work folder. Keep that order when adding a member that depends on one of them.
    std::unique_ptr<TempWorkDir> m_work;
    std::unique_ptr<StandinLibrary> m_lib;
    std::unique_ptr<RunnerThreadHarness> m_runner;
};

void TestScriptingService::initTestCase()
{
    // Done before init() starts the first runner thread, since queued calls between threads need
    // their argument types known to Qt's meta-type system.
    registerJobMetaTypes();
    m_work = std::make_unique<TempWorkDir>();
    QVERIFY(m_work->isValid());
    m_lib = std::make_unique<StandinLibrary>();
    QVERIFY2(m_lib->isValid(), qPrintable(m_lib->error()));
    QVERIFY(m_lib->bind());
    // Set once for the whole run; the tests reset the counters but do not load another
    // description.
    QVERIFY(m_lib->useDescription(kDescription));
}

void TestScriptingService::init()
{
    // Written anew for each test, so the 300 ms that jobOutlastingTheCallTimeoutAnswersNoAnswer()
    // stores does not reach the next one. With 30 s the other tests have ample time on a slow
    // machine.
    writeIni("[scripting]\ncallTimeoutMs=30000\n");
    m_runner = std::make_unique<RunnerThreadHarness>();
    // The gateway has to know the runner before a test calls the service, otherwise the call would
    // take the path without a runner.
    EdiabasGateway::setRunner(m_runner->runner());
    m_runner->start();
    // Comes last, so that what the set-up may have counted is not added to the test's own calls.
    m_lib->resetStats();
}

void TestScriptingService::cleanup()
{
    // Runs after a failed test as well. The runner is taken down before the scheduler and the
    // queue are destroyed. The apiEnd() at the end is the free function, not the service's method;
    // it covers a test that left at a failed check between its own apiInit() and apiEnd().
    stopRunner();
    JobScheduler::destroyInstance();
    JobQueue::destroy();
    apiEnd();
}

void TestScriptingService::writeIni(const QByteArray& content)
{
    // An empty answer from writeFile() counts as a failed write.
    QVERIFY(!m_work->writeFile(QStringLiteral("kovra.ini"), content).isEmpty());
}

void TestScriptingService::stopRunner()
{
    // The gateway lets go of the runner first; in the other order it would for a moment hold a
    // pointer to a destroyed object. Calling this twice does no harm, as reset() on an empty
    // unique_ptr does nothing: the test without a runner calls it, and cleanup() calls it again.
    EdiabasGateway::setRunner(nullptr);
    m_runner.reset();
}

// Has to be the first test that calls instance(). The creation line is counted in a log collected
// from here on, and an object made earlier would have written it before the collector existed.
void TestScriptingService::instanceIsOneObjectWhenTwoThreadsAskFirst()
{
    const LogCollector log(QStringLiteral("scripting.service"));
    // A gate for the two threads: each takes one off and spins until the count has gone from 2 to
    // 0, so neither asks before the other has arrived.
    std::atomic_int waiting{ 2 };
    ScriptingService* seen[2] = { nullptr, nullptr };
    std::unique_ptr<QThread> threads[2];
    for (int i = 0; i < 2; ++i) {
        // The index is captured by value because the loop goes on changing it. Each thread writes
        // only its own element of seen, and the test reads them after both waits, so the array
        // needs no lock.
        threads[i].reset(QThread::create([&waiting, &seen, i] {
            // Both ask in the same instant, neither having seen the object made.
            waiting.fetch_sub(1);
            while (waiting.load() > 0) { }
            seen[i] = ScriptingService::instance();
        }));
        threads[i]->start();
    }
    for (auto& t : threads)
        QVERIFY(t->wait(10000));
    QVERIFY(seen[0] != nullptr);
    QCOMPARE(seen[0], seen[1]);
    QCOMPARE(ScriptingService::instance(), seen[0]);
    // Without a parent no other QObject deletes the shared object along with itself.
    QVERIFY(seen[0]->parent() == nullptr);
    QCOMPARE(log.count(QStringLiteral("ScriptingService created"), log4cplus::INFO_LOG_LEVEL), 1);
}

// Compares the meta-object with the full list of signatures, order included. Adding, dropping or
// moving an operation, or changing how many arguments may be left out, means changing the list as
// well.
void TestScriptingService::publishesItsOperationsOncePerArityInOrder()
{
    const QMetaObject& meta = ScriptingService::staticMetaObject;
    QStringList signatures;
    // Starting at methodOffset() leaves out what is inherited from QObject.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod m = meta.method(i);
        // Method is the type of Q_INVOKABLE functions, so a signal or a slot in the service would
        // fail here.
        QCOMPARE(m.methodType(), QMetaMethod::Method);
        QCOMPARE(m.returnMetaType(), QMetaType::fromType<QJsonObject>());
        signatures << QString::fromLatin1(m.methodSignature());
    }
    // For a function with default arguments moc adds one entry per allowed number of arguments,
    // longest first. getSessionById therefore takes six lines, from six parameters down to
    // getSessionById(int).
    QCOMPARE(signatures,
             (QStringList{ "listJobs(QString)",
                           "getJobDef(QString,QString)",
                           "listTables(QString)",
                           "readTable(QString,QString)",
                           "searchTable(QString,QString,QString,int)",
                           "searchTable(QString,QString,QString)",
                           "getJobDescription(QString,QString)",
                           "getAllJobDescriptions(QString)",
                           "searchJobDescriptions(QString,QString,int)",
                           "searchJobDescriptions(QString,QString)",
                           "readEcuDescription(QString)",
                           "execJob(QString,QString,QVariant)",
                           "execJob(QString,QString)",
                           "readFaultCodes(QString,bool)",
                           "readFaultCodes(QString)",
                           "clearFaultCodes(QString)",
                           "getApiState()",
                           "setConfig(QString,QString)",
                           "apiInit()",
                           "apiEnd()",
                           "runScript(QString)",
                           "runScriptFile(QString)",
                           "getSession(QString,QString,QString,int)",
                           "getSession(QString,QString,QString)",
                           "getSession(QString,QString)",
                           "listSessions(QString,QString,int,QString,QString)",
                           "listSessions(QString,QString,int,QString)",
                           "listSessions(QString,QString,int)",
                           "listSessions(QString,QString)",
                           "getSessionById(int,QString,QString,int,QString,QString)",
                           "getSessionById(int,QString,QString,int,QString)",
                           "getSessionById(int,QString,QString,int)",
                           "getSessionById(int,QString,QString)",
                           "getSessionById(int,QString)",
                           "getSessionById(int)",
                           "getCustomJobs(QString)",
                           "getCustomJobs()",
                           "addCustomJob(QString,QString,QString,QString,QString)",
                           "deleteCustomJob(QString,QString,QString)",
                           "applyConfig(QJsonObject)" }));

    // Script callers find them through the meta-object, leaving trailing arguments out.
    ScriptingService service;
    QJsonObject answer;
    // The lookup needs the exact normalised signature. The form with two arguments is found
    // because it has an entry of its own, beside the one that takes a QVariant.
    const QMetaMethod shortest = meta.method(meta.indexOfMethod("execJob(QString,QString)"));
    // A direct connection runs the call on this thread, so answer is filled in when invoke()
    // returns.
    QVERIFY(shortest.invoke(&service, Qt::DirectConnection, Q_RETURN_ARG(QJsonObject, answer),
                            Q_ARG(QString, kMotor), Q_ARG(QString, QStringLiteral("ECHO"))));
    QCOMPARE(answer.value("ok"), QJsonValue(true));
    QCOMPARE(resultOf(answer).value("params").toString(), QString());
}

void TestScriptingService::execJobAnswersEverySetWithValuesAsText()
{
    const LogCollector log(QStringLiteral("scripting.service"));
    ScriptingService service;
    const QJsonObject answer = service.execJob(kMotor, QStringLiteral("IDENT"));
    QVERIFY2(answer.value("ok").toBool(), QJsonDocument(answer).toJson().constData());
    QCOMPARE(m_lib->lastArgument("parameters"), QString());

    const QJsonObject result = resultOf(answer);
    QCOMPARE(result.value("ecu").toString(), kMotor);
    QCOMPARE(result.value("jobName").toString(), QStringLiteral("IDENT"));
    QCOMPARE(result.value("params"), QJsonValue(QString()));
    QCOMPARE(result.value("apiState"), QJsonValue(1));
    QCOMPARE(result.value("apiStateName").toString(), QStringLiteral("APIREADY"));
    const QJsonArray sets = result.value("sets").toArray();
    QCOMPARE(result.value("setCount"), QJsonValue(sets.size()));
    // IDENT has two sets in kDescription, but three are expected: one more set comes with them,
    // and VARIANTE, checked below, is in neither of the two described. Numbering starts at 0, so
    // the sets are 0, 1 and 2.
    QCOMPARE(sets.size(), 3);

    const QStringList formats{ "char",  "byte", "integer", "word", "long",
                               "dword", "text", "binary",  "real" };
    // Gathers the results of all sets by name; if a name came twice, the later value would replace
    // the earlier one.
    QHash<QString, QString> values;
    for (int i = 0; i < sets.size(); ++i) {
        const QJsonObject set = sets.at(i).toObject();
        QCOMPARE(set.value("setNumber"), QJsonValue(i));
        for (const QJsonValue& v : set.value("results").toArray()) {
            const QJsonObject r = v.toObject();
            // Values have to be JSON strings whatever their format, numbers included; the type
            // member tells the caller how to read them.
            QVERIFY2(r.value("value").isString(), qPrintable(r.value("name").toString()));
            QVERIFY2(formats.contains(r.value("type").toString()),
                     qPrintable(r.value("type").toString()));
            QCOMPARE(r.value("unit"), QJsonValue(QString()));
            values.insert(r.value("name").toString(), r.value("value").toString());
        }
    }
    QCOMPARE(values.value("VARIANTE"), QStringLiteral("MOTOR"));
    QCOMPARE(values.value("STAT_WERT"), QStringLiteral("87.5"));
    QCOMPARE(values.value("D"), QStringLiteral("4000000000"));
    QCOMPARE(values.value("N"), QStringLiteral("-3"));
    // Binary results come out as pairs of hex digits with a blank between the bytes, so 0AFF
    // becomes 0A FF.
    QCOMPARE(values.value("RAW"), QStringLiteral("0A FF"));

    QCOMPARE(log.count(QStringLiteral("execJob ecu=MOTOR job=IDENT"), log4cplus::INFO_LOG_LEVEL),
             1);
    QCOMPARE(log.count(QStringLiteral("execJob succeeded. Sets=3")), 1);
}

void TestScriptingService::execJobSendsTheArgumentAsOneString_data()
{
    QTest::addColumn<QVariant>("argument");
    QTest::addColumn<QString>("params");
    QTest::newRow("several in one string")
        << QVariant(QStringLiteral("3;0x1609;0x15FF")) << "3;0x1609;0x15FF";
    QTest::newRow("integer") << QVariant(3) << "3";
    // A whole number held as a double must go out without a fraction, as a job would otherwise get
    // different text for 5 and 5.0.
    QTest::newRow("whole double") << QVariant(5.0) << "5";
    // Null stands for no argument and gives the same empty text as leaving the argument out.
    QTest::newRow("null") << QVariant::fromValue(nullptr) << "";
}

void TestScriptingService::execJobSendsTheArgumentAsOneString()
{
    QFETCH(QVariant, argument);
    QFETCH(QString, params);
    ScriptingService service;
    const QJsonObject answer = service.execJob(kMotor, QStringLiteral("ECHO"), argument);
    QCOMPARE(answer.value("ok"), QJsonValue(true));
    QCOMPARE(resultOf(answer).value("params").toString(), params);
    QCOMPARE(m_lib->lastArgument("parameters"), params);
    // Exactly one job since init() reset the counters: the semicolons stay inside the one string
    // and do not lead to several calls.
    QCOMPARE(m_lib->stat("job"), 1);
}

void TestScriptingService::execJobRefusesAnArgumentBeforeEdiabas_data()
{
    QTest::addColumn<QVariant>("argument");
    QTest::addColumn<QString>("message");
    // QVariant would turn a bool into text without complaint, so refusing it takes a check of the
    // type and not just of the conversion.
    QTest::newRow("bool") << QVariant(true) << badArgument("bool");
    QTest::newRow("list") << QVariant(QVariantList{ 3, 5 }) << badArgument("QVariantList");
    QTest::newRow("object") << QVariant(QVariantMap{ { "a", 1 } }) << badArgument("QVariantMap");
}

void TestScriptingService::execJobRefusesAnArgumentBeforeEdiabas()
{
    QFETCH(QVariant, argument);
    QFETCH(QString, message);
    const LogCollector log(QStringLiteral("scripting.service"));
    ScriptingService service;
    compareError(service.execJob(kMotor, QStringLiteral("ECHO"), argument), "BAD_ARGUMENT",
                 message);
    // A count of 0 proves that the refusal came before any job was started.
    QCOMPARE(m_lib->stat("job"), 0);
    QCOMPARE(log.count(QStringLiteral("execJob refused: ") + message, log4cplus::WARN_LOG_LEVEL),
             1);
}

// Apart from the empty name, each row has one character that rules it out: a slash, a back-slash,
// a drive colon or a line end. The folder rows matter because the name must not lead to a file
// elsewhere.
void TestScriptingService::execJobRefusesAnEcuThatIsNoPlainName_data()
{
    QTest::addColumn<QString>("ecu");
    QTest::newRow("empty") << "";
    QTest::newRow("parent folder") << "../x";
    QTest::newRow("sub-folder") << "a/b";
    QTest::newRow("back-slash") << "a\\b";
    QTest::newRow("drive") << "C:x";
    QTest::newRow("line end") << "MOTOR\nIDENT";
}

void TestScriptingService::execJobRefusesAnEcuThatIsNoPlainName()
{
    QFETCH(QString, ecu);
    ScriptingService service;
    compareError(service.execJob(ecu, QStringLiteral("ECHO")), "INVALID_ARGS",
                 "ecu must be a plain ECU name");
    QCOMPARE(m_lib->stat("job"), 0);

    // A name with its extension is plain, and reaches EDIABAS as given.
    const QJsonObject withExtension = service.execJob(QStringLiteral("MOTOR.prg"), "ECHO");
    QCOMPARE(resultOf(withExtension).value("ecu").toString(), QStringLiteral("MOTOR.prg"));
    QCOMPARE(m_lib->lastArgument("ecu"), QStringLiteral("MOTOR.prg"));
}

// A job that fails in EDIABAS still gets a result beside its error. It carries state 3 and the
// error text, but leaves out sets and setCount instead of sending them empty.
void TestScriptingService::failedJobAnswersTheEdiabasErrorWithItsCode()
{
    const LogCollector log(QStringLiteral("scripting.service"));
    ScriptingService service;
    const QJsonObject answer = service.execJob(kMotor, QStringLiteral("E19"));
    // The expected text is built by ediabasErrorMessage() from the code and the raw text in
    // kDescription, so this test does not fix how the two are put together.
    const QString message
        = ediabasErrorMessage(19, QStringLiteral("IFH-0009: NO RESPONSE FROM CONTROLUNIT"));
    QCOMPARE(answer.value("ok"), QJsonValue(false));
    QCOMPARE(errorOf(answer),
             (QJsonObject{ { "code", "EDIABAS_ERROR" },
                           { "message", message },
                           { "apiErrorCode", 19 },
                           { "state", "APIERROR" } }));
    const QJsonObject result = resultOf(answer);
    QCOMPARE(result.value("apiErrorText").toString(), message);
    QCOMPARE(result.value("apiState"), QJsonValue(3));
    QVERIFY(!result.contains("sets"));
    QVERIFY(!result.contains("setCount"));
    QCOMPARE(log.count(QStringLiteral("execJob failed. State=3 Code=19 Error=") + message,
                       log4cplus::ERROR_LOG_LEVEL),
             1);
}

void TestScriptingService::lentEdiabasAnswersTheLendTextEverywhere()
{
    // The guard holds the session until the test returns, and so lets go before cleanup() destroys
    // the runner it was given.
    const EdiabasSessionGuard borrower(m_runner->runner(), 5000);
    QVERIFY(borrower.ok());
    // Reset after the session has been borrowed, so the zeros at the end speak only of the
    // service's calls.
    m_lib->resetStats();
    ScriptingService service;
    const QString lent = text(EdiabasRefusals::kInUse);

    const QJsonObject job = service.execJob(kMotor, QStringLiteral("ECHO"));
    // The refusal looks like a failed job, state 3 included, but apiErrorCode is 0, as no job ran
    // that could have supplied a code.
    QCOMPARE(errorOf(job),
             (QJsonObject{ { "code", "EDIABAS_ERROR" },
                           { "message", lent },
                           { "apiErrorCode", 0 },
                           { "state", "APIERROR" } }));
    QCOMPARE(resultOf(job).value("apiState"), QJsonValue(3));

    compareError(service.setConfig(QStringLiteral("ApiTrace"), QStringLiteral("1")),
                 "RUNNER_UNAVAILABLE", lent);

    const QJsonObject state = service.getApiState();
    QCOMPARE(state.value("ok"), QJsonValue(false));
    // In getApiState() the error's code is a number, here 0 and 19 after a failed E19, whereas
    // execJob() and setConfig() give a word such as RUNNER_UNAVAILABLE.
    QCOMPARE(errorOf(state),
             (QJsonObject{ { "code", 0 }, { "message", lent }, { "state", "APIERROR" } }));
    QCOMPARE(resultOf(state).value("errorText").toString(), lent);

    QCOMPARE(m_lib->stat("job"), 0);
    QCOMPARE(m_lib->stat("setConfig"), 0);
}

void TestScriptingService::jobOutlastingTheCallTimeoutAnswersNoAnswer()
{
    // Replaces the 30 s from init() before the service is made. SLOW needs 2000 ms, so the wait
    // ends long before the job does, and the message states the limit in seconds: 300 ms becomes
    // 0.3 s.
    writeIni("[scripting]\ncallTimeoutMs=300\n");
    ScriptingService service;
    const QJsonObject answer = service.execJob(kMotor, QStringLiteral("SLOW"));
    QCOMPARE(errorOf(answer).value("code").toString(), QStringLiteral("EDIABAS_ERROR"));
    QCOMPARE(errorOf(answer).value("message").toString(),
             QStringLiteral("No answer from the job runner within 0.3 s."));
    QCOMPARE(errorOf(answer).value("apiErrorCode"), QJsonValue(0));
}

void TestScriptingService::apiStateBeforeTheRunnersFirstSessionIsReady()
{
    // Used to answer EDIABAS error 126 "NO OPEN SESSION" until the first job had run.
    ScriptingService service;
    // init() has just made a new runner and no job has run on it. The answer must be ready with
    // sessionOpen false, and an init count of 0 shows that EDIABAS was not opened to find that
    // out.
    const QJsonObject fresh = service.getApiState();
    QCOMPARE(fresh.value("ok"), QJsonValue(true));
    QCOMPARE(resultOf(fresh),
             (QJsonObject{ { "state", 1 },
                           { "stateName", "APIREADY" },
                           { "errorCode", 0 },
                           { "errorText", "" },
                           { "isReady", true },
                           { "sessionOpen", false } }));
    QCOMPARE(m_lib->stat("init"), 0);

    // The runner opens the session lazily, as before: the state call did not open it.
    QCOMPARE(service.execJob(kMotor, QStringLiteral("ECHO")).value("ok"), QJsonValue(true));
    QCOMPARE(resultOf(service.getApiState()).value("sessionOpen"), QJsonValue(true));
}

// The state call reports how the job before it ended: ready after ECHO, then error 19 after E19 on
// the same runner. After the failure ok is false, but the result is still filled in.
void TestScriptingService::apiStateFollowsTheLastJob()
{
    ScriptingService service;
    QCOMPARE(service.execJob(kMotor, QStringLiteral("ECHO")).value("ok"), QJsonValue(true));
    const QJsonObject ready = service.getApiState();
    QCOMPARE(ready.value("ok"), QJsonValue(true));
    QCOMPARE(resultOf(ready),
             (QJsonObject{ { "state", 1 },
                           { "stateName", "APIREADY" },
                           { "errorCode", 0 },
                           { "errorText", "" },
                           { "isReady", true },
                           { "sessionOpen", true } }));

    QCOMPARE(service.execJob(kMotor, QStringLiteral("E19")).value("ok"), QJsonValue(false));
    const QJsonObject failed = service.getApiState();
    const QString message
        = ediabasErrorMessage(19, QStringLiteral("IFH-0009: NO RESPONSE FROM CONTROLUNIT"));
    QCOMPARE(failed.value("ok"), QJsonValue(false));
    QCOMPARE(errorOf(failed),
             (QJsonObject{ { "code", 19 }, { "message", message }, { "state", "APIERROR" } }));
    QCOMPARE(resultOf(failed).value("isReady"), QJsonValue(false));
    QCOMPARE(resultOf(failed).value("errorCode"), QJsonValue(19));
}

void TestScriptingService::setConfigRefusesNamesOffTheListBeforeEdiabas_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("message");
    // The message quotes the key exactly as given, so ecupath stays in lower case and the key with
    // a leading blank keeps it.
    const auto refused = [](const char* key) {
        return QStringLiteral("configuration '%1' cannot be set from scripts or tools")
            .arg(QLatin1String(key));
    };
    // An empty key has a message of its own, as there is no name to quote.
    QTest::newRow("empty") << ""
                           << "key is required";
    QTest::newRow("ECU folder") << "EcuPath" << refused("EcuPath");
    QTest::newRow("ECU folder, any case") << "ecupath" << refused("ecupath");
    QTest::newRow("trace folder") << "TracePath" << refused("TracePath");
    QTest::newRow("simulation folder") << "SimulationPath" << refused("SimulationPath");
    QTest::newRow("connection") << "Interface" << refused("Interface");
    QTest::newRow("the stand-in's own switch") << "StandinConfig" << refused("StandinConfig");
    // ApiTrace is on the list, so the leading blank alone gets this key refused.
    QTest::newRow("not trimmed") << " ApiTrace" << refused(" ApiTrace");
}

void TestScriptingService::setConfigRefusesNamesOffTheListBeforeEdiabas()
{
    QFETCH(QString, key);
    QFETCH(QString, message);
    ScriptingService service;
    compareError(service.setConfig(key, QStringLiteral("/tmp/elsewhere")), "INVALID_ARGS", message);
    QCOMPARE(m_lib->stat("setConfig"), 0);
}

void TestScriptingService::setConfigSetsAnAllowedName_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("success");
    QTest::newRow("any case") << "apitrace"
                              << "1" << true;
    QTest::newRow("simulation switch") << "Simulation"
                                       << "0" << true;
    // This value passes the service, since the key is allowed, and is turned down by EDIABAS. That
    // is reported as success false inside an answer whose ok is still true.
    QTest::newRow("value EDIABAS refuses") << "IfhTrace" << QString(256, QLatin1Char('x')) << false;
}

void TestScriptingService::setConfigSetsAnAllowedName()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, success);
    ScriptingService service;
    // The runner's session opens with its first job.
    QCOMPARE(service.execJob(kMotor, QStringLiteral("ECHO")).value("ok"), QJsonValue(true));
    // Drops what the first job has counted, so the single setConfig call expected below is the
    // service's own.
    m_lib->resetStats();

    const QJsonObject answer = service.setConfig(key, value);
    QCOMPARE(answer.value("ok"), QJsonValue(true));
    QCOMPARE(resultOf(answer),
             (QJsonObject{ { "key", key }, { "value", value }, { "success", success } }));
    QCOMPARE(m_lib->stat("setConfig"), 1);
    // The name goes on in the caller's spelling: apitrace is accepted but not changed to ApiTrace.
    QCOMPARE(m_lib->lastArgument("setConfigName"), key);
}

// While the gateway has a runner, both calls report success with a skipped note and leave EDIABAS
// untouched. Ending the session here would take it away from the runner.
void TestScriptingService::apiInitAndEndLeaveTheRunnersSessionAlone()
{
    ScriptingService service;
    QCOMPARE(service.execJob(kMotor, QStringLiteral("ECHO")).value("ok"), QJsonValue(true));
    m_lib->resetStats();

    const QJsonObject skipped = QJsonObject{
        { "ok", true },
        { "result",
          QJsonObject{ { "success", true },
                       { "skipped", "the EDIABAS session is managed by Kovr0" } } },
    };
    QCOMPARE(service.apiInit(), skipped);
    QCOMPARE(service.apiEnd(), skipped);
    QCOMPARE(m_lib->stat("init"), 0);
    QCOMPARE(m_lib->stat("end"), 0);
    // The runner's session still answers.
    QCOMPARE(service.execJob(kMotor, QStringLiteral("ECHO")).value("ok"), QJsonValue(true));
    // Still 0 after another job, so the runner went on with the session it had and did not need to
    // open a new one.
    QCOMPARE(m_lib->stat("init"), 0);
}

// Without a runner the service calls EDIABAS on the calling thread. The order matters: apiInit()
// opens the session, execJob() uses it and apiEnd() closes it, each counted once by the library
// where it is checked.
void TestScriptingService::apiInitAndEndWithoutARunnerUseEdiabasDirectly()
{
    stopRunner();
    m_lib->resetStats();
    const LogCollector log(QStringLiteral("scripting.service"));
    ScriptingService service;

    const QJsonObject init = service.apiInit();
    QCOMPARE(init,
             (QJsonObject{ { "ok", true },
                           { "result", QJsonObject{ { "success", true }, { "apiState", 1 } } } }));
    QCOMPARE(m_lib->stat("init"), 1);
    QCOMPARE(log.count(QStringLiteral("apiInit returned 1"), log4cplus::DEBUG_LOG_LEVEL), 1);
    // This thread's session now runs jobs without a runner.
    QCOMPARE(service.execJob(kMotor, QStringLiteral("ECHO")).value("ok"), QJsonValue(true));

    const QJsonObject end = service.apiEnd();
    QCOMPARE(resultOf(end).value("success"), QJsonValue(true));
    QCOMPARE(m_lib->stat("end"), 1);
    QCOMPARE(log.count(QStringLiteral("apiEnd done"), log4cplus::DEBUG_LOG_LEVEL), 1);
}

// Starts the tests with a QCoreApplication, as no GUI is needed. The moc file is included below
// because the class with Q_OBJECT is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestScriptingService)
#include "tst_scriptingservice.moc"
