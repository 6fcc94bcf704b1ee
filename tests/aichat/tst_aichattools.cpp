#include "aichat/aichattools.h"
#include "aichat/ui/aichatpanel.h"
#include "jobs/ediabasapi.h"
#include "jobs/ediabasgateway.h"
#include "jobs/jobmetatypes.h"
#include "jobs/jobqueue.h"
#include "jobs/jobscheduler.h"
#include "scripting/scriptingservice.h"

#include "support/chatpanelrig.h"
#include "support/demofolders.h"
#include "support/logcollector.h"
#include "support/modalanswerer.h"
#include "support/runnerthreadharness.h"
#include "support/standinsession.h"
#include "support/testjson.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <memory>

using testsupport::ChatPanelRig;
using testsupport::jsonObject;
using testsupport::ModalAnswerer;

namespace {

QString codeOf(const QJsonObject& answer)
{
    return answer.value("error").toObject().value("code").toString();
}

QJsonObject args(const QByteArray& json)
{
    return jsonObject(json);
}

} // namespace

// The tool catalogue, the argument readers, the dispatch onto the real scripting service over
// the stand-in EDIABAS with the demo vehicle, and the consent questions of the chat panel.
class TestAIChatTools : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void catalogueOffersTheToolsInOrder();
    void boolArgumentReadsWordsNotNumbers_data();
    void boolArgumentReadsWordsNotNumbers();
    void integerAndObjectArgumentsKeepTheLenientReading();
    void dispatchHandsBackTheServicesAnswerUnchanged();

    void ecuExecutionIsAskedOnceForTheWholeClass();
    void refusedExecutionRunsNothingAndIsAskedAgain();
    void configWriteHasItsOwnQuestion();
    void scriptsAreAskedEveryTimeShowingTheCode_data();
    void scriptsAreAskedEveryTimeShowingTheCode();
    void readOnlyAndUnknownToolsNeverAsk();
    void malformedCallsAreRefusedBeforeAnyQuestion_data();
    void malformedCallsAreRefusedBeforeAnyQuestion();

private:
    std::unique_ptr<testsupport::StandinSession> m_lib;
    std::unique_ptr<testsupport::RunnerThreadHarness> m_runner;
    std::unique_ptr<ChatPanelRig> m_rig;
    std::unique_ptr<AIChatPanel> m_panel;
};

void TestAIChatTools::initTestCase()
{
    registerJobMetaTypes();
    m_lib = std::make_unique<testsupport::StandinSession>(testsupport::demoScenario());
    QVERIFY2(m_lib->isValid(), qPrintable(m_lib->error()));
    QVERIFY(!testsupport::useDemoEcuFolder().isEmpty());
}

void TestAIChatTools::init()
{
    m_rig = std::make_unique<ChatPanelRig>();
    QVERIFY2(m_rig->error().isEmpty(), qPrintable(m_rig->error()));
    m_runner = std::make_unique<testsupport::RunnerThreadHarness>();
    EdiabasGateway::setRunner(m_runner->runner());
    m_runner->start();
    m_lib->resetStats();
    m_panel = m_rig->open();
}

void TestAIChatTools::cleanup()
{
    m_panel.reset();
    EdiabasGateway::setRunner(nullptr);
    m_runner.reset();
    JobScheduler::destroyInstance();
    JobQueue::destroy();
    m_rig.reset();
}

void TestAIChatTools::catalogueOffersTheToolsInOrder()
{
    const QJsonArray tools = AIChatPanel::buildToolDefinitions();
    QStringList names;
    for (const QJsonValue& tool : tools) {
        const QJsonObject definition = tool.toObject();
        QCOMPARE(definition.keys(), QStringList({ "description", "name", "parameters" }));
        names << definition.value("name").toString();
        // Every required name is one of the tool's parameters.
        const QJsonObject schema = definition.value("parameters").toObject();
        for (const QJsonValue& required : schema.value("required").toArray())
            QVERIFY2(schema.value("properties").toObject().contains(required.toString()),
                     qPrintable(names.last()));
    }
    QCOMPARE(names,
             QStringList({ "listJobs",
                           "listTables",
                           "readTable",
                           "searchTable",
                           "getJobDescription",
                           "getAllJobDescriptions",
                           "searchJobDescriptions",
                           "readEcuDescription",
                           "getJobDef",
                           "execJob",
                           "readFaultCodes",
                           "clearFaultCodes",
                           "getApiState",
                           "setConfig",
                           "getCustomJobs",
                           "addCustomJob",
                           "deleteCustomJob",
                           "getSession",
                           "listSessions",
                           "getSessionById",
                           "runScript" }));

    const auto parametersOf
        = [&tools](int index) { return tools[index].toObject().value("parameters").toObject(); };
    QCOMPARE(parametersOf(12), args(R"({"type":"object","properties":{},"required":[]})"));
    QCOMPARE(parametersOf(3).value("properties").toObject().value("maxRows").toObject(),
             args(R"j({"type":"integer","description":"Max rows to return (default 50)"})j"));
    QCOMPARE(parametersOf(3).value("required").toArray(),
             QJsonArray({ "ecu", "tableName", "keyword" }));
    QCOMPARE(parametersOf(14).value("required").toArray(), QJsonArray());
    QCOMPARE(parametersOf(18).value("required").toArray(), QJsonArray());
    QCOMPARE(parametersOf(10).value("properties").toObject().value("detailed")["type"],
             QJsonValue("boolean"));
    QCOMPARE(tools[20].toObject().value("description").toString(),
             QString::fromUtf8(
                 "Execute a JavaScript snippet in Kovra's scripting context. Use only for "
                 "multi-step logic the other tools cannot express (loops over ECUs or table rows, "
                 "correlating measurements) — prefer the specific tools when one fits. The script "
                 "gets 'scripting' (same API as these tools, returning {ok,result|error} "
                 "envelopes), 'jobRunner' for headless job control, and console.log for progress; "
                 "the last expression is the return value. There is NO sleep/setTimeout/async, no "
                 "imports and no network, so polling loops are impossible — read logged data with "
                 "getSession instead. The user is shown the source and must approve every run, so "
                 "keep it short and readable."));
}

void TestAIChatTools::boolArgumentReadsWordsNotNumbers_data()
{
    QTest::addColumn<QByteArray>("call"); // the arguments, "detailed" among them or not
    QTest::addColumn<int>("read"); // 1 true, 0 false, -1 the default

    QTest::newRow("true") << QByteArray(R"({"detailed":true})") << 1;
    QTest::newRow("false") << QByteArray(R"({"detailed":false})") << 0;
    for (const char* word : { "true", "1", "yes", "ON", " On " })
        QTest::addRow("text %s", word)
            << QStringLiteral(R"({"detailed":"%1"})").arg(word).toUtf8() << 1;
    for (const char* word : { "false", "0", " No ", "OFF" })
        QTest::addRow("text %s", word)
            << QStringLiteral(R"({"detailed":"%1"})").arg(word).toUtf8() << 0;
    QTest::newRow("other text") << QByteArray(R"({"detailed":"maybe"})") << -1;
    QTest::newRow("number 0") << QByteArray(R"({"detailed":0})") << -1;
    QTest::newRow("number 1") << QByteArray(R"({"detailed":1})") << -1;
    QTest::newRow("null") << QByteArray(R"({"detailed":null})") << -1;
    QTest::newRow("array") << QByteArray(R"({"detailed":[true]})") << -1;
    QTest::newRow("object") << QByteArray(R"({"detailed":{}})") << -1;
    QTest::newRow("absent") << QByteArray(R"({})") << -1;
}

void TestAIChatTools::boolArgumentReadsWordsNotNumbers()
{
    QFETCH(QByteArray, call);
    QFETCH(int, read);
    for (const bool defaultValue : { true, false }) {
        QCOMPARE(AIChatTools::jsonBoolArgument(args(call), "detailed", defaultValue),
                 read < 0 ? defaultValue : read == 1);
    }
}

void TestAIChatTools::integerAndObjectArgumentsKeepTheLenientReading()
{
    ScriptingService& service = *ScriptingService::instance();
    const auto matches = [this](const QByteArray& call) {
        return m_panel->executeTool("searchTable", args(call))
            .value("result")
            .toObject()
            .value("matchCount")
            .toInt();
    };
    // MESSWERTETAB of the demo engine has seven rows, and every row holds the empty text.
    const QByteArray table = R"("ecu":"MSD80","tableName":"MESSWERTETAB","keyword":"")";
    QCOMPARE(matches("{" + table + R"(,"maxRows":" 2 "})"), 2);
    QCOMPARE(matches("{" + table + R"(,"maxRows":3})"), 3);
    QCOMPARE(matches("{" + table + R"(,"maxRows":"abc"})"), 7);
    QCOMPARE(matches("{" + table + "}"), 7);

    // "detailed" absent reads as true: the detailed job first, then the plain one it lacks.
    m_panel->findChild<QCheckBox*>("allowEcuExecCheck")->setChecked(true);
    m_lib->resetStats();
    m_panel->executeTool("readFaultCodes", args(R"({"ecu":"MSD80"})"));
    const int detailedJobs = m_lib->stat("job");
    m_lib->resetStats();
    m_panel->executeTool("readFaultCodes", args(R"({"ecu":"MSD80","detailed":" No "})"));
    QCOMPARE(m_lib->stat("job"), 1);
    QCOMPARE(m_lib->lastArgument("job"), QString("FS_LESEN"));
    QCOMPARE(detailedJobs, 2);

    // Below the schema check, which refuses the call without its required id.
    testsupport::LogCollector log(QStringLiteral("scripting.service"));
    AIChatTools::dispatch(service, "getSessionById", {});
    QVERIFY2(log.contains("getSessionById sessionId=0 ", log4cplus::INFO_LOG_LEVEL),
             qPrintable(log.messages().join('\n')));

    m_panel->findChild<QCheckBox*>("allowConfigWriteCheck")->setChecked(true);
    QCOMPARE(m_panel->executeTool("applyConfig", args(R"({"config":"samplingRateMs=5"})")),
             service.applyConfig({}));
}

void TestAIChatTools::dispatchHandsBackTheServicesAnswerUnchanged()
{
    ScriptingService& service = *ScriptingService::instance();
    const QJsonObject jobs = m_panel->executeTool("listJobs", args(R"({"ecu":"MSD80"})"));
    QCOMPARE(jobs.value("ok"), QJsonValue(true));
    QCOMPARE(jobs, service.listJobs("MSD80"));

    const QJsonObject missing
        = m_panel->executeTool("readTable", args(R"({"ecu":"MSD80","tableName":"NOPE"})"));
    QCOMPARE(codeOf(missing), QString("TABLE_NOT_FOUND"));
    QCOMPARE(missing, service.readTable("MSD80", "NOPE"));

    QCOMPARE(
        m_panel->executeTool("ListJobs", args(R"({"ecu":"MSD80"})")),
        args(R"({"ok":false,"error":{"code":"UNKNOWN_TOOL","message":"Unknown tool: ListJobs"}})"));

    // Dispatched though not offered, and only through the question.
    ModalAnswerer answerer;
    answerer.setAnswer(QMessageBox::Yes);
    QCOMPARE(m_panel->executeTool("apiInit", {}), service.apiInit());
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(m_lib->stat("job"), 0);
}

void TestAIChatTools::ecuExecutionIsAskedOnceForTheWholeClass()
{
    ModalAnswerer answerer;
    answerer.setAnswer(QMessageBox::Yes);
    auto* allowed = m_panel->findChild<QCheckBox*>("allowEcuExecCheck");
    QVERIFY(!allowed->isChecked());

    const QJsonObject ident
        = m_panel->executeTool("execJob", args(R"({"jobName":"IDENT","ecu":"MSD80"})"));
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes()[0].title, QString("AI Permission Request"));
    QCOMPARE(answerer.boxes()[0].text,
             QString("AI wants to execute: execJob({\"ecu\":\"MSD80\",\"jobName\":\"IDENT\"})\n\n"
                     "Allow ECU execution for this session?"));
    QVERIFY(allowed->isChecked());
    QCOMPARE(ident.value("ok"), QJsonValue(true));
    QCOMPARE(m_lib->stat("job"), 1);

    const QJsonObject cleared = m_panel->executeTool("clearFaultCodes", args(R"({"ecu":"MSD80"})"));
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(cleared.value("ok"), QJsonValue(true));
    QCOMPARE(m_lib->lastArgument("job"), QString("FS_LOESCHEN"));
}

void TestAIChatTools::refusedExecutionRunsNothingAndIsAskedAgain()
{
    ModalAnswerer answerer;
    answerer.setAnswer(QMessageBox::No);
    const QJsonObject call = args(R"({"ecu":"MSD80","jobName":"IDENT"})");
    const QJsonObject denied = m_panel->executeTool("execJob", call);
    QCOMPARE(denied,
             args(R"({"ok":false,"error":{"code":"PERMISSION_DENIED","message":"User denied )"
                  R"(permission for execJob. Do not retry. Explain what the tool would have )"
                  R"(done instead."}})"));
    QVERIFY(
        ChatPanelRig::transcript(*m_panel).endsWith("] System: Denied: execJob() — not permitted"));
    QVERIFY(!m_panel->findChild<QCheckBox*>("allowEcuExecCheck")->isChecked());
    QCOMPARE(m_lib->stat("job"), 0);

    m_panel->executeTool("execJob", call);
    QCOMPARE(answerer.boxes().size(), 2);
    QCOMPARE(m_lib->stat("job"), 0);
}

void TestAIChatTools::configWriteHasItsOwnQuestion()
{
    m_panel->findChild<QCheckBox*>("allowEcuExecCheck")->setChecked(true);
    ModalAnswerer answerer;
    answerer.setAnswer(QMessageBox::No);
    m_panel->executeTool("setConfig", args(R"({"key":"ApiTrace","value":"0"})"));
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes()[0].text,
             QString("AI wants to modify config: setConfig({\"key\":\"ApiTrace\",\"value\":\"0\"})"
                     "\n\nAllow config changes for this session?"));
    QCOMPARE(m_lib->stat("setConfig"), 0);

    answerer.setAnswer(QMessageBox::Yes);
    m_panel->executeTool("setConfig", args(R"({"key":"ApiTrace","value":"0"})"));
    QVERIFY(m_panel->findChild<QCheckBox*>("allowConfigWriteCheck")->isChecked());
    m_panel->executeTool("setConfig", args(R"({"key":"ApiTrace","value":"1"})"));
    QCOMPARE(answerer.boxes().size(), 2);
    QCOMPARE(m_lib->stat("setConfig"), 2);
}

void TestAIChatTools::scriptsAreAskedEveryTimeShowingTheCode_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("note"); // after the first 4000 characters
    QTest::newRow("4000 characters, whole") << 4000 << "";
    QTest::newRow("4001 characters, cut") << 4001 << "\n... (truncated, 4001 chars total)";
}

void TestAIChatTools::scriptsAreAskedEveryTimeShowingTheCode()
{
    QFETCH(int, length);
    QFETCH(QString, note);
    // Each character its own, so a cut in the wrong place shows.
    QString code;
    for (int i = 0; i < length; ++i)
        code += QChar('a' + i % 26);
    QStringList shown;
    int noIsDefault = 0;
    ModalAnswerer answerer;
    answerer.setBoxHandler([&](QMessageBox* box) {
        shown << box->detailedText();
        noIsDefault += box->icon() == QMessageBox::Warning
            && box->defaultButton() == box->button(QMessageBox::No);
        box->button(QMessageBox::No)->click();
    });
    for (int run = 0; run < 2; ++run)
        QCOMPARE(codeOf(m_panel->executeTool("runScript", { { "code", code } })),
                 QString("PERMISSION_DENIED"));

    QCOMPARE(answerer.boxes().size(), 2);
    QCOMPARE(noIsDefault, 2);
    QCOMPARE(answerer.boxes()[0].title, QString("AI Permission Request"));
    QCOMPARE(answerer.boxes()[0].text,
             QString("The AI wants to run a script in Kovra.\n\nA script can do anything the AI's "
                     "other tools can, including executing ECU jobs, clearing fault codes and "
                     "writing files. Read it before allowing."));
    QCOMPARE(shown[0], code.left(4000) + note);
}

void TestAIChatTools::readOnlyAndUnknownToolsNeverAsk()
{
    ModalAnswerer answerer;
    answerer.setAnswer(QMessageBox::No);
    QCOMPARE(m_panel->executeTool("getApiState", {}), ScriptingService::instance()->getApiState());
    QCOMPARE(m_panel->executeTool("listJobs", args(R"({"ecu":"MSD80"})")).value("ok"),
             QJsonValue(true));
    QCOMPARE(codeOf(m_panel->executeTool("formatDisk", {})), QString("UNKNOWN_TOOL"));
    QCOMPARE(answerer.boxes().size(), 0);
}

void TestAIChatTools::malformedCallsAreRefusedBeforeAnyQuestion_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QByteArray>("call");
    QTest::addColumn<QString>("problem");

    QTest::newRow("required name missing")
        << "execJob" << QByteArray(R"({"ecu":"MSD80"})") << "missing required argument 'jobName'";
    QTest::newRow("required name null")
        << "execJob" << QByteArray(R"({"ecu":"MSD80","jobName":null})")
        << "missing required argument 'jobName'";
    QTest::newRow("number for a text")
        << "execJob" << QByteArray(R"({"ecu":"MSD80","jobName":"IDENT","argument":3})")
        << "argument 'argument' must be a string";
    QTest::newRow("ECU name with a folder")
        << "execJob" << QByteArray(R"({"ecu":"../MSD80","jobName":"IDENT"})")
        << "'ecu' must be the bare name of an ECU description file, not a path";
    QTest::newRow("absolute ECU path")
        << "clearFaultCodes" << QByteArray(R"({"ecu":"/tmp/MSD80"})")
        << "'ecu' must be the bare name of an ECU description file, not a path";
    QTest::newRow("script without code")
        << "runScript" << QByteArray("{}") << "missing required argument 'code'";
    QTest::newRow("session without its id")
        << "getSessionById" << QByteArray(R"({"date":"2026-01-05"})")
        << "missing required argument 'sessionId'";
}

void TestAIChatTools::malformedCallsAreRefusedBeforeAnyQuestion()
{
    QFETCH(QString, tool);
    QFETCH(QByteArray, call);
    QFETCH(QString, problem);
    ModalAnswerer answerer;
    answerer.setAnswer(QMessageBox::Yes);
    const QJsonObject answer = m_panel->executeTool(tool, args(call));
    QCOMPARE(answer,
             (QJsonObject{ { "ok", false },
                           { "error",
                             QJsonObject{ { "code", "INVALID_ARGS" },
                                          { "message", tool + ": " + problem } } } }));
    QCOMPARE(answerer.boxes().size(), 0);
    QCOMPARE(m_lib->stat("job"), 0);
}

QTEST_MAIN(TestAIChatTools)
#include "tst_aichattools.moc"
