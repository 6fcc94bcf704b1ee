#include "jobs/ediabasapi.h"
#include "jobs/ediabaserrors.h"
#include "jobs/ediabasgateway.h"
#include "jobs/ediabasrefusals.h"
#include "jobs/ediabassessionguard.h"
#include "jobs/jobmetatypes.h"
#include "jobs/jobqueue.h"
#include "jobs/jobscheduler.h"
#include "jsscripting/jobrunner.h"
#include "jsscripting/jobrunneranswers.h"
#include "support/logcollector.h"
#include "support/runnerthreadharness.h"
#include "support/standinlibrary.h"
#include "support/tempworkdir.h"

#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QMutex>
#include <QMutexLocker>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QVariantList>

#include <cstring>
#include <functional>
#include <memory>
#include <new>

#include <sanitizer/asan_interface.h>

using testsupport::LogCollector;
using testsupport::RunnerThreadHarness;
using testsupport::StandinLibrary;
using testsupport::TempWorkDir;

namespace {

const QByteArray kDescription = R"json({
  "ecus": { "MOTOR": { "jobs": {
    "J": { "sets": [[ { "name": "A", "format": "integer", "value": 1 } ]] },
    "TWO": { "sets": [
      [ { "name": "T", "format": "text", "value": "x" }, { "name": "R", "format": "real", "value": 87.5 } ],
      [ { "name": "B", "format": "byte", "value": 7 } ] ] },
    "E19": { "error": { "code": 19, "text": "IFH-0009: NO RESPONSE FROM CONTROLUNIT" } },
    "SLOW": { "busyMs": 400, "sets": [[ { "name": "R", "format": "text", "value": "late" } ]] }
  } } }
})json";

const QString kMotor = QStringLiteral("MOTOR");

QString refusalFor(const char* typeName)
{
    return QStringLiteral("the job argument must be one string, several arguments ';'-separated, "
                          "e.g. \"3;0x1609;0x15FF\" (got %1)")
        .arg(QLatin1String(typeName));
}

QString e19Message()
{
    return ediabasErrorMessage(19, QStringLiteral("IFH-0009: NO RESPONSE FROM CONTROLUNIT"));
}

CJobResult result(const char* name, const QString& text)
{
    CJobResult r;
    r.name = name;
    r.text = text;
    return r;
}

struct Completion
{
    QString jobName;
    QString result;
    QThread* thread = nullptr;
};

// Collects jobCompleted and callback calls from whatever thread makes them.
class Probe : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void record(const QString& error, const QString& answer)
    {
        const QMutexLocker lock(&m_mutex);
        m_calls.append({ error, answer, QThread::currentThread() });
    }
    void watch(JobRunner* runner)
    {
        connect(
            runner, &JobRunner::jobCompleted, this,
            [this](const QString& job, const QString& text) {
                const QMutexLocker lock(&m_mutex);
                m_completions.append({ job, text, QThread::currentThread() });
            },
            Qt::DirectConnection);
    }
    QList<Completion> calls() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    QList<Completion> completions() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_completions;
    }

private:
    mutable QMutex m_mutex;
    QList<Completion> m_calls; // jobName holds the callback's first argument
    QList<Completion> m_completions;
};

// A thread that runs an event loop and owns a script engine with a JobRunner as "jobRunner" and
// a Probe as "probe", as a script engine thread does. Everything on it is done through do_().
class EngineThread
{
public:
    EngineThread()
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
        on([this] {
            engine = new QJSEngine;
            probe = new Probe;
            QJSEngine::setObjectOwnership(probe, QJSEngine::CppOwnership);
            engine->globalObject().setProperty(QStringLiteral("probe"), engine->newQObject(probe));
            makeRunner();
        });
    }
    ~EngineThread()
    {
        on([this] {
            delete runner;
            delete probe;
            delete engine;
        });
        m_thread.quit();
        m_thread.wait();
    }

    // Runs fn on the thread and waits for it; earlier posted events there run first.
    void on(const std::function<void()>& fn)
    {
        QMetaObject::invokeMethod(&m_context, fn, Qt::BlockingQueuedConnection);
    }
    QJSValue evaluate(const QString& script)
    {
        QJSValue value;
        on([&] { value = engine->evaluate(script); });
        return value;
    }
    QThread* thread() { return &m_thread; }

    // On the thread: a new JobRunner, published and watched.
    void makeRunner(JobRunner* made = nullptr)
    {
        runner = made ? made : new JobRunner;
        QJSEngine::setObjectOwnership(runner, QJSEngine::CppOwnership);
        engine->globalObject().setProperty(QStringLiteral("jobRunner"), engine->newQObject(runner));
        probe->watch(runner);
    }

    QJSEngine* engine = nullptr;
    JobRunner* runner = nullptr;
    Probe* probe = nullptr;

private:
    QThread m_thread;
    QObject m_context;
};

} // namespace

class TestJobRunner : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void publishesItsMethodsOncePerArityInOrder();

    void answerTextListsTheSetsInOrderOrTheError_data();
    void answerTextListsTheSetsInOrderOrTheError();
    void runJobAnswersEverySetOfTheJobAndAnnouncesIt();
    void runJobOfAFailingJobAnswersTheErrorAndStillAnnouncesIt();
    void jobsSendTheArgumentAsOneString_data();
    void jobsSendTheArgumentAsOneString();
    void jobsRefuseAnArgumentBeforeEdiabas_data();
    void jobsRefuseAnArgumentBeforeEdiabas();
    void jobsRefuseAnEcuThatIsNoPlainName_data();
    void jobsRefuseAnEcuThatIsNoPlainName();
    void execJobAnswersEverySetWithCounts();
    void execJobOfAFailingJobAnswersTheErrorWithoutSets();
    void simpleJobAnnouncesItsMessage();

    void lentEdiabasAnswersTheLendTextEverywhere();
    void setConfigSetsOnlyNamesScriptsMaySet_data();
    void setConfigSetsOnlyNamesScriptsMaySet();
    void apiInitAndEndLeaveTheRunnersSessionAlone();

    void asyncJobCallsBackOnceOnTheEngineThread();
    void asyncJobWithoutACallableCallbackStillRuns();
    void throwingCallbackIsLoggedAndTheEngineGoesOn();
    void asyncJobOutlivingItsJobRunnerTouchesNothingOfIt();

private:
    void writeIni(const QByteArray& content);
    void openRunnersSession(JobRunner& runner);

    std::unique_ptr<TempWorkDir> m_work;
    std::unique_ptr<StandinLibrary> m_lib;
    std::unique_ptr<RunnerThreadHarness> m_runner;
};

void TestJobRunner::initTestCase()
{
    registerJobMetaTypes();
    m_work = std::make_unique<TempWorkDir>();
    QVERIFY(m_work->isValid());
    m_lib = std::make_unique<StandinLibrary>();
    QVERIFY2(m_lib->isValid(), qPrintable(m_lib->error()));
    QVERIFY(m_lib->bind());
    QVERIFY(m_lib->useDescription(kDescription));
}

void TestJobRunner::init()
{
    writeIni("[scripting]\ncallTimeoutMs=30000\n");
    m_runner = std::make_unique<RunnerThreadHarness>();
    EdiabasGateway::setRunner(m_runner->runner());
    m_runner->start();
    m_lib->resetStats();
}

void TestJobRunner::cleanup()
{
    QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
    EdiabasGateway::setRunner(nullptr);
    m_runner.reset();
    JobScheduler::destroyInstance();
    JobQueue::destroy();
    apiEnd();
}

void TestJobRunner::writeIni(const QByteArray& content)
{
    QVERIFY(!m_work->writeFile(QStringLiteral("kovra.ini"), content).isEmpty());
}

// The runner opens its EDIABAS session with its first job.
void TestJobRunner::openRunnersSession(JobRunner& runner)
{
    QVERIFY(runner.runJob(kMotor, QStringLiteral("J"), 0).endsWith(QStringLiteral("  A=1")));
    m_lib->resetStats();
}

void TestJobRunner::publishesItsMethodsOncePerArityInOrder()
{
    const LogCollector log(QStringLiteral("scripting"));
    const QMetaObject& meta = JobRunner::staticMetaObject;
    QStringList signatures;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        signatures << QString::fromLatin1(meta.method(i).methodSignature());
    QCOMPARE(signatures,
             (QStringList{ "jobCompleted(QString,QString)",
                           "runJob(QString,QString,int,QVariant)",
                           "runJob(QString,QString,int)",
                           "runJobAsync(QString,QString,int,QVariant,QJSValue)",
                           "simpleJob(QString)",
                           "calculate(int,int)",
                           "setConfig(QString,QString)",
                           "apiState()",
                           "apiErrorText()",
                           "apiEnd()",
                           "apiInit()",
                           "listTables(QString)",
                           "readTable(QString,QString)",
                           "listJobs(QString)",
                           "readDescription(QString)",
                           "readEcuDescription(QString)",
                           "getJobInfos(QString)",
                           "getJobDescription(QString,QString)",
                           "getAllJobDescriptions(QString)",
                           "writeFile(QString,QString)",
                           "execJob(QString,QString,QVariant)",
                           "execJob(QString,QString)" }));
    const JobRunner runner;
    QCOMPARE(log.count(QStringLiteral("JobRunner created on thread: %1")
                           .arg(reinterpret_cast<quintptr>(QThread::currentThreadId())),
                       log4cplus::INFO_LOG_LEVEL),
             1);
}

void TestJobRunner::answerTextListsTheSetsInOrderOrTheError_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<ResultList>("sets");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<QString>("text");

    const QString header = QStringLiteral("ECU: MOTOR\nJob: J\nPriority: 0\nEDIABAS state: %1");
    QTest::newRow("one set") << 1 << ResultList{ { 1, { result("A", "1") } } } << QString()
                             << header.arg(1) + "\nSet 1:\n  A=1";
    QTest::newRow("ready without sets") << 1 << ResultList{} << QString() << header.arg(1);
    QTest::newRow("sets in ascending number, an empty set kept")
        << 1
        << ResultList{ { 2, { result("B", "x y") } },
                       { 0, { result("S", "0"), result("T", "") } },
                       { 1, {} } }
        << QString() << header.arg(1) + "\nSet 0:\n  S=0\n  T=\nSet 1:\nSet 2:\n  B=x y";
    QTest::newRow("error") << 3 << ResultList{ { 1, { result("A", "1") } } } << "IFH-0009"
                           << header.arg(3) + "\nERROR: IFH-0009";
    QTest::newRow("broken off") << 2 << ResultList{} << "stopped"
                                << header.arg(2) + "\nERROR: stopped";
}

void TestJobRunner::answerTextListsTheSetsInOrderOrTheError()
{
    QFETCH(int, state);
    QFETCH(ResultList, sets);
    QFETCH(QString, errorText);
    EdiabasGateway::JobReply reply;
    reply.answered = true;
    reply.state = state;
    reply.errorText = errorText;
    reply.results = sets;
    QTEST(jobAnswerText(kMotor, QStringLiteral("J"), 0, reply,
                        log4cplus::Logger::getInstance("scripting")),
          "text");
}

void TestJobRunner::runJobAnswersEverySetOfTheJobAndAnnouncesIt()
{
    JobRunner runner;
    Probe probe;
    probe.watch(&runner);
    const QString answer = runner.runJob(kMotor, QStringLiteral("J"), 7);

    const QStringList lines = answer.split(QLatin1Char('\n'));
    QCOMPARE(lines.mid(0, 5),
             (QStringList{ "ECU: MOTOR", "Job: J", "Priority: 7", "EDIABAS state: 1", "Set 0:" }));
    // The system set, then the job's own set last.
    QVERIFY2(lines.contains(QStringLiteral("  JOBNAME=J")), qPrintable(answer));
    QCOMPARE(lines.mid(lines.size() - 2), (QStringList{ "Set 1:", "  A=1" }));
    QVERIFY(!answer.endsWith(QLatin1Char('\n')));

    QCOMPARE(probe.completions().size(), 1);
    QCOMPARE(probe.completions().first().jobName, QStringLiteral("J"));
    QCOMPARE(probe.completions().first().result, answer);
    QCOMPARE(m_lib->stat("job"), 1);
}

void TestJobRunner::runJobOfAFailingJobAnswersTheErrorAndStillAnnouncesIt()
{
    const LogCollector log(QStringLiteral("scripting"));
    JobRunner runner;
    Probe probe;
    probe.watch(&runner);
    const QString answer = runner.runJob(kMotor, QStringLiteral("E19"), 0);
    QCOMPARE(answer,
             QStringLiteral("ECU: MOTOR\nJob: E19\nPriority: 0\nEDIABAS state: 3\nERROR: ")
                 + e19Message());
    QCOMPARE(probe.completions().size(), 1);
    QCOMPARE(probe.completions().first().result, answer);
    QVERIFY(log.contains(QStringLiteral("Job failed. State=3 Error=") + e19Message(),
                         log4cplus::ERROR_LOG_LEVEL));
}

void TestJobRunner::jobsSendTheArgumentAsOneString_data()
{
    QTest::addColumn<QVariant>("argument");
    QTest::addColumn<bool>("leftOut");
    QTest::addColumn<QString>("params");
    QTest::newRow("several in one string")
        << QVariant(QStringLiteral("3;0x1609;0x15FF")) << false << "3;0x1609;0x15FF";
    QTest::newRow("number") << QVariant(5) << false << "5";
    QTest::newRow("undefined") << QVariant() << false << "";
    QTest::newRow("null") << QVariant::fromValue(nullptr) << false << "";
    QTest::newRow("left out") << QVariant() << true << "";
}

void TestJobRunner::jobsSendTheArgumentAsOneString()
{
    QFETCH(QVariant, argument);
    QFETCH(bool, leftOut);
    QFETCH(QString, params);
    JobRunner runner;
    const QMetaObject& meta = JobRunner::staticMetaObject;

    QString text;
    if (leftOut) {
        const QMetaMethod shortest = meta.method(meta.indexOfMethod("runJob(QString,QString,int)"));
        QVERIFY(shortest.invoke(&runner, Qt::DirectConnection, Q_RETURN_ARG(QString, text),
                                Q_ARG(QString, kMotor), Q_ARG(QString, QStringLiteral("J")),
                                Q_ARG(int, 0)));
    } else {
        text = runner.runJob(kMotor, QStringLiteral("J"), 0, argument);
    }
    QVERIFY2(text.endsWith(QStringLiteral("\n  A=1")), qPrintable(text));
    QCOMPARE(m_lib->lastArgument("parameters"), params);

    QJsonObject answer;
    if (leftOut) {
        const QMetaMethod shortest = meta.method(meta.indexOfMethod("execJob(QString,QString)"));
        QVERIFY(shortest.invoke(&runner, Qt::DirectConnection, Q_RETURN_ARG(QJsonObject, answer),
                                Q_ARG(QString, kMotor), Q_ARG(QString, QStringLiteral("J"))));
    } else {
        answer = runner.execJob(kMotor, QStringLiteral("J"), argument);
    }
    QCOMPARE(answer.value("params").toString(), params);
    QCOMPARE(m_lib->lastArgument("parameters"), params);
    QCOMPARE(m_lib->stat("job"), 2);
}

void TestJobRunner::jobsRefuseAnArgumentBeforeEdiabas_data()
{
    QTest::addColumn<QVariant>("argument");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("bool") << QVariant(true) << refusalFor("bool");
    QTest::newRow("list") << QVariant(QVariantList{ 3, 4 }) << refusalFor("QVariantList");
}

void TestJobRunner::jobsRefuseAnArgumentBeforeEdiabas()
{
    QFETCH(QVariant, argument);
    QFETCH(QString, refusal);
    const LogCollector log(QStringLiteral("scripting"));
    JobRunner runner;
    Probe probe;
    probe.watch(&runner);

    QCOMPARE(runner.runJob(kMotor, QStringLiteral("J"), 0, argument),
             QStringLiteral("ERROR: ") + refusal);
    QCOMPARE(runner.execJob(kMotor, QStringLiteral("J"), argument),
             (QJsonObject{ { "ecu", kMotor }, { "jobName", "J" }, { "error", refusal } }));
    QCOMPARE(m_lib->stat("job"), 0);
    QVERIFY(probe.completions().isEmpty());
    QCOMPARE(log.count(QStringLiteral("runJob refused: ") + refusal, log4cplus::WARN_LOG_LEVEL), 1);
    QCOMPARE(log.count(QStringLiteral("execJob refused: ") + refusal, log4cplus::WARN_LOG_LEVEL),
             1);
}

void TestJobRunner::jobsRefuseAnEcuThatIsNoPlainName_data()
{
    QTest::addColumn<QString>("ecu");
    QTest::newRow("parent folder") << "../msd80";
    QTest::newRow("sub-folder") << "a/b";
    QTest::newRow("back-slash") << "a\\b";
    QTest::newRow("tab") << "MOTOR\tJ";
    QTest::newRow("line end") << "MOTOR\n";
}

void TestJobRunner::jobsRefuseAnEcuThatIsNoPlainName()
{
    // Used to reach the library, which opens a file named after the ECU.
    QFETCH(QString, ecu);
    const QString refusal = QString::fromLatin1(EdiabasRefusals::kEcuNameNotBare);
    JobRunner runner;
    QVERIFY(runner.runJob(ecu, QStringLiteral("IDENT"), 0)
                .endsWith(QStringLiteral("ERROR: ") + refusal));
    QCOMPARE(runner.execJob(ecu, QStringLiteral("IDENT")).value("error").toString(), refusal);
    QCOMPARE(m_lib->stat("job"), 0);
    QCOMPARE(m_lib->stat("init"), 0);
}

void TestJobRunner::execJobAnswersEverySetWithCounts()
{
    JobRunner runner;
    Probe probe;
    probe.watch(&runner);
    const QJsonObject answer = runner.execJob(kMotor, QStringLiteral("TWO"), QStringLiteral("a"));
    QCOMPARE(answer.value("ecu").toString(), kMotor);
    QCOMPARE(answer.value("jobName").toString(), QStringLiteral("TWO"));
    QCOMPARE(answer.value("params").toString(), QStringLiteral("a"));
    QCOMPARE(answer.value("state"), QJsonValue(1));
    QCOMPARE(answer.value("stateName").toString(), QStringLiteral("APIREADY"));
    QVERIFY(!answer.contains("error"));

    const QJsonArray sets = answer.value("sets").toArray();
    QCOMPARE(answer.value("setCount"), QJsonValue(3));
    QCOMPARE(sets.size(), 3);
    int total = 0;
    for (int i = 0; i < sets.size(); ++i) {
        const QJsonObject set = sets.at(i).toObject();
        QCOMPARE(set.value("setNumber"), QJsonValue(i));
        QCOMPARE(set.value("resultCount"), QJsonValue(set.value("results").toArray().size()));
        total += set.value("resultCount").toInt();
    }
    QCOMPARE(answer.value("totalResults"), QJsonValue(total));

    QCOMPARE(sets.at(1).toObject().value("results").toArray(),
             (QJsonArray{ QJsonObject{ { "name", "T" },
                                       { "displayName", "T" },
                                       { "value", "x" },
                                       { "unit", "" },
                                       { "type", "text" },
                                       { "typeInt", 6 } },
                          QJsonObject{ { "name", "R" },
                                       { "displayName", "R" },
                                       { "value", "87.5" },
                                       { "unit", "" },
                                       { "type", "real" },
                                       { "typeInt", 8 } } }));
    QCOMPARE(sets.at(2).toObject().value("results").toArray().first().toObject().value("typeInt"),
             QJsonValue(1));
    QVERIFY(probe.completions().isEmpty());
}

void TestJobRunner::execJobOfAFailingJobAnswersTheErrorWithoutSets()
{
    JobRunner runner;
    QCOMPARE(runner.execJob(kMotor, QStringLiteral("E19")),
             (QJsonObject{ { "ecu", kMotor },
                           { "jobName", "E19" },
                           { "params", "" },
                           { "state", 3 },
                           { "stateName", "ERROR_3" },
                           { "error", e19Message() } }));
}

void TestJobRunner::simpleJobAnnouncesItsMessage()
{
    JobRunner runner;
    Probe probe;
    probe.watch(&runner);
    runner.simpleJob(QStringLiteral("hello"));
    QCOMPARE(probe.completions().size(), 1);
    QCOMPARE(probe.completions().first().jobName, QStringLiteral("simple"));
    QCOMPARE(probe.completions().first().result, QStringLiteral("hello"));
    QCOMPARE(m_lib->stat("job"), 0);
}

void TestJobRunner::lentEdiabasAnswersTheLendTextEverywhere()
{
    const LogCollector log(QStringLiteral("scripting"));
    JobRunner runner;
    openRunnersSession(runner);
    QCOMPARE(runner.apiState(), 1);
    QCOMPARE(runner.apiErrorText(), QString());

    const EdiabasSessionGuard borrower(m_runner->runner(), 5000);
    QVERIFY(borrower.ok());
    m_lib->resetStats();
    const QString lent = QString::fromLatin1(EdiabasRefusals::kInUse);
    QCOMPARE(runner.apiState(), 3);
    QCOMPARE(runner.apiErrorText(), lent);
    QCOMPARE(runner.runJob(kMotor, QStringLiteral("J"), 0),
             QStringLiteral("ECU: MOTOR\nJob: J\nPriority: 0\nEDIABAS state: 3\nERROR: ") + lent);
    QCOMPARE(runner.execJob(kMotor, QStringLiteral("J")).value("stateName").toString(),
             QStringLiteral("ERROR_3"));

    QVERIFY(!runner.setConfig(QStringLiteral("ApiTrace"), QStringLiteral("1")));
    QCOMPARE(log.count(QStringLiteral("setConfig returned 0 ") + lent, log4cplus::DEBUG_LOG_LEVEL),
             1);
    QCOMPARE(m_lib->stat("job"), 0);
    QCOMPARE(m_lib->stat("setConfig"), 0);
}

void TestJobRunner::setConfigSetsOnlyNamesScriptsMaySet_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("ediabasCalls");
    QTest::addColumn<QString>("logged");

    QTest::newRow("allowed") << "ApiTrace"
                             << "1" << true << 1 << "setConfig returned 1 ";
    QTest::newRow("allowed in any case") << "apitrace"
                                         << "2" << true << 1 << "setConfig returned 1 ";
    // The stand-in refuses values of 256 bytes and more, as EDIABAS refuses what it cannot take.
    QTest::newRow("refused by EDIABAS")
        << "TraceSize" << QString(300, QLatin1Char('9')) << false << 1 << "setConfig returned 0 ";
    QTest::newRow("moves the ECU folder") << "EcuPath"
                                          << "/tmp" << false << 0 << "setConfig refused: EcuPath";
    QTest::newRow("empty name") << ""
                                << "1" << false << 0 << "setConfig refused: ";
}

void TestJobRunner::setConfigSetsOnlyNamesScriptsMaySet()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(bool, accepted);
    QFETCH(int, ediabasCalls);
    QFETCH(QString, logged);
    JobRunner runner;
    openRunnersSession(runner);
    const LogCollector log(QStringLiteral("scripting"));
    QCOMPARE(runner.setConfig(name, value), accepted);
    QCOMPARE(m_lib->stat("setConfig"), ediabasCalls);
    if (ediabasCalls > 0)
        QCOMPARE(m_lib->lastArgument("setConfigName"), name);
    // Whole lines: after "returned <n> " comes no reason when EDIABAS itself answered.
    const auto level = ediabasCalls > 0 ? log4cplus::DEBUG_LOG_LEVEL : log4cplus::WARN_LOG_LEVEL;
    QVERIFY2(log.messages(level).contains(QStringLiteral("scripting: ") + logged),
             qPrintable(log.messages().join('\n')));
}

void TestJobRunner::apiInitAndEndLeaveTheRunnersSessionAlone()
{
    JobRunner runner;
    openRunnersSession(runner);
    const LogCollector log(QStringLiteral("scripting"));
    QVERIFY(runner.apiInit());
    runner.apiEnd();
    QCOMPARE(m_lib->stat("init"), 0);
    QCOMPARE(m_lib->stat("end"), 0);
    QCOMPARE(log.count(QStringLiteral("apiInit skipped: the EDIABAS session is managed by Kovr0")),
             1);
    QCOMPARE(log.count(QStringLiteral("apiEnd skipped: the EDIABAS session is managed by Kovr0")),
             1);
    QCOMPARE(runner.apiState(), 1);

    // Without a runner the script drives the session itself.
    EdiabasGateway::setRunner(nullptr);
    m_runner.reset();
    m_lib->resetStats();
    QVERIFY(runner.apiInit());
    runner.apiEnd();
    QCOMPARE(m_lib->stat("init"), 1);
    QCOMPARE(m_lib->stat("end"), 1);
}

void TestJobRunner::asyncJobCallsBackOnceOnTheEngineThread()
{
    QString expected;
    {
        JobRunner direct;
        expected = direct.runJob(kMotor, QStringLiteral("J"), 2, QStringLiteral("p"));
    }
    const LogCollector log(QStringLiteral("scripting"));
    EngineThread engine;
    const QJSValue started = engine.evaluate(QStringLiteral(
        "jobRunner.runJobAsync('MOTOR', 'J', 2, 'p', function (e, r) { probe.record(e, r); });"
        "'started'"));
    QCOMPARE(started.toString(), QStringLiteral("started"));
    QTRY_COMPARE_WITH_TIMEOUT(engine.probe->calls().size(), 1, 30000);
    // Whatever was still posted on the engine thread has run by now.
    engine.on([] {});

    const QList<Completion> calls = engine.probe->calls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().jobName, QString());
    QCOMPARE(calls.first().result, expected);
    QCOMPARE(calls.first().thread, engine.thread());

    const QList<Completion> completions = engine.probe->completions();
    QCOMPARE(completions.size(), 1);
    QCOMPARE(completions.first().result, expected);
    QVERIFY(completions.first().thread != engine.thread());
    QCOMPARE(m_lib->lastArgument("parameters"), QStringLiteral("p"));
    QCOMPARE(
        log.count(
            QStringLiteral("runJobAsync callback firing, result length=%1").arg(expected.size())),
        1);
    // The watcher is gone once the callback has run.
    int watchers = -1;
    engine.on([&] { watchers = engine.runner->findChildren<QObject*>().size(); });
    QCOMPARE(watchers, 0);
}

void TestJobRunner::asyncJobWithoutACallableCallbackStillRuns()
{
    const LogCollector log(QStringLiteral("scripting"));
    EngineThread engine;
    engine.evaluate(QStringLiteral("jobRunner.runJobAsync('MOTOR', 'J', 0, undefined, 42)"));
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("runJobAsync callback is not callable"),
                                          log4cplus::WARN_LOG_LEVEL),
                             30000);
    QCOMPARE(engine.probe->completions().size(), 1);
    QVERIFY(engine.probe->completions().first().result.endsWith(QStringLiteral("\n  A=1")));
    QCOMPARE(m_lib->stat("job"), 1);

    // From C++ without an engine: an empty callback, the same warning.
    JobRunner direct;
    Probe probe;
    probe.watch(&direct);
    direct.runJobAsync(kMotor, QStringLiteral("J"), 0, true, QJSValue());
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("runJobAsync callback is not callable")), 2,
                              30000);
    QCOMPARE(probe.completions().size(), 0);
    QVERIFY(log.contains(QStringLiteral("runJob refused: ") + refusalFor("bool")));
    QCOMPARE(m_lib->stat("job"), 1);
}

void TestJobRunner::throwingCallbackIsLoggedAndTheEngineGoesOn()
{
    const LogCollector log(QStringLiteral("scripting"));
    EngineThread engine;
    engine.evaluate(QStringLiteral("var seen = 0;"
                                   "jobRunner.runJobAsync('MOTOR', 'J', 0, '', function () { "
                                   "seen++; throw new Error('boom'); })"));
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("JS callback threw error: Error: boom"),
                                          log4cplus::ERROR_LOG_LEVEL),
                             30000);
    QCOMPARE(engine.evaluate(QStringLiteral("seen + 1")).toInt(), 2);

    engine.evaluate(QStringLiteral(
        "jobRunner.runJobAsync('MOTOR', 'E19', 0, '', function (e, r) { probe.record(e, r); })"));
    QTRY_COMPARE_WITH_TIMEOUT(engine.probe->calls().size(), 1, 30000);
    QVERIFY(
        engine.probe->calls().first().result.endsWith(QStringLiteral("ERROR: ") + e19Message()));
}

// The pool task used to call runJob on its JobRunner and emit from it, although the engine
// thread deletes that object as soon as a script run through the scripting service ends.
void TestJobRunner::asyncJobOutlivingItsJobRunnerTouchesNothingOfIt()
{
    const LogCollector log(QStringLiteral("scripting"));
    EngineThread engine;
    // Poisoned once destroyed: any later use of the object crashes, in every build.
    void* storage = ::operator new(sizeof(JobRunner), std::align_val_t(alignof(JobRunner)));
    engine.on([&] {
        delete engine.runner;
        engine.makeRunner(new (storage) JobRunner);
        engine.engine->evaluate(QStringLiteral(
            "jobRunner.runJobAsync('MOTOR', 'SLOW', 0, '', function (e, r) { probe.record(e, "
            "r); })"));
        engine.runner->~JobRunner();
        engine.runner = nullptr;
        std::memset(storage, 0xA5, sizeof(JobRunner));
        ASAN_POISON_MEMORY_REGION(storage, sizeof(JobRunner));
    });

    QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
    engine.on([] {});
    QCOMPARE(m_lib->stat("job"), 1);
    QVERIFY(engine.probe->calls().isEmpty());
    QVERIFY(engine.probe->completions().isEmpty());
    QVERIFY2(
        log.contains(QStringLiteral("runJobAsync: the JobRunner is gone; answer of SLOW dropped"),
                     log4cplus::DEBUG_LOG_LEVEL),
        qPrintable(log.messages().join('\n')));
    // The job itself ran to its end on the runner.
    QVERIFY(log.contains(QStringLiteral("runJob finished, returning result string")));

    ASAN_UNPOISON_MEMORY_REGION(storage, sizeof(JobRunner));
    ::operator delete(storage, std::align_val_t(alignof(JobRunner)));
}

QTEST_GUILESS_MAIN(TestJobRunner)
#include "tst_jobrunner.moc"
