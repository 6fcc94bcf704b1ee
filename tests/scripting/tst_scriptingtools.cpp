/*
 * Checks how the MCP tools are listed, how they treat their JSON arguments and how their outcomes
 * are wrapped. initTestCase() builds the data once: an ECU file, a session database for today and
 * a library that plays back jobs; then it fills the registry and hands it to the dispatcher. Tests
 * send a tool name and arguments through call() and read structuredContent, and some also ask the
 * library which job or parameters arrived. The fixture sizes are chosen against the tools' limits,
 * so the counts in the data rows depend on them.
 */
#include "jobdb/jobdatabase.h"
#include "prgwriter/prgfilewriter.h"
#include "scripting/mcpdispatcher.h"
#include "scripting/mcptoolregistry.h"
#include "scripting/scriptingtools.h"
#include "support/gatewayrunner.h"
#include "support/sqlitefile.h"
#include "support/standinlibrary.h"
#include "support/tempworkdir.h"
#include "support/testjson.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <memory>

using testsupport::GatewayRunner;
using testsupport::jsonObject;
using testsupport::SqliteFile;
using testsupport::StandinLibrary;
using testsupport::TempWorkDir;

// The eighteen MCP tools through the dispatcher, against a .prg fixture, a day database and the
// stand-in EDIABAS with a runner in the gateway.
namespace {

// MOTOR has both FS_LESEN_DETAIL and FS_LESEN, so jobUsed shows which of them a tool chose. ECHO
// is known here but not in the .prg file, and so does not add to the 35 jobs that kovra_list_jobs
// counts. DEAF exists only to make clearing fail.
const QByteArray kDescription = R"json({
  "ecus": {
    "MOTOR": { "jobs": {
      "ECHO": { "sets": [[ { "name": "R", "format": "text", "value": "ok" } ]] },
      "FS_LESEN_DETAIL": { "sets": [[ { "name": "F_ORT_NR", "format": "text", "value": "0x2A" } ]] },
      "FS_LESEN": { "sets": [[ { "name": "F_ORT_NR", "format": "text", "value": "0x1" } ]] },
      "FS_LOESCHEN": { "sets": [[ { "name": "JOB_STATUS", "format": "text", "value": "OKAY" } ]] }
    } },
    "DEAF": { "jobs": {
      "FS_LOESCHEN": { "error": { "code": 19, "text": "NO RESPONSE" } }
    } }
  }
})json";

// 35 jobs are more than the 30 that a search returns by default, so the cut shows. 25 sessions lie
// between a limit of 10, which cuts, and the default of 50, which does not.
constexpr int kJobs = 35;
constexpr int kSessions = 25;

// Sorted by name, because the answer of tools/list is compared with it in order. A new tool needs
// its name here in the right place and also a new count in the safety test.
const QStringList kToolNames{
    "kovra_api_state",          "kovra_clear_fault_codes", "kovra_describe_job",
    "kovra_get_ediabas_config", "kovra_get_loaded_dll",    "kovra_get_session",
    "kovra_get_session_by_id",  "kovra_list_ecus",         "kovra_list_jobs",
    "kovra_list_sessions",      "kovra_list_tables",       "kovra_read_ecu_description",
    "kovra_read_fault_codes",   "kovra_read_table",        "kovra_run_job",
    "kovra_run_script",         "kovra_search_jobs",       "kovra_search_table",
};

// Writes jobs STATUS_0 to STATUS_34, all of which match the keyword "status", and a table whose
// single row is found by "lambda". On failure the reason is left in error.
bool writeMotor(const QString& path, QString* error)
{
    PrgFileWriter prg;
    prg.setDescription(QStringLiteral("Motorsteuerung"));
    for (int i = 0; i < kJobs; ++i)
        prg.addJob(
            PrgJobInfo{ QStringLiteral("STATUS_%1").arg(i), { "Liest einen Status" }, {}, {} });
    prg.addTable(QStringLiteral("FORTTEXTE"), { "ORT", "TEXT" }, { { "0x2A", "Lambdasonde" } });
    return prg.write(path, error);
}

// Fills the database of the current day in the current directory, so the work folder has to be in
// place first. The error pointer must not be null, as each failing path writes to it.
bool writeSessions(QString* error)
{
    SqliteFile file(QDir::current().absoluteFilePath(jobDatabaseFileName(QDate::currentDate())));
    if (!file.isOpen()) {
        *error = file.lastError();
        return false;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The set-up comes before the inserts, since they need the jobs table.
    const JobDatabaseSetup setup = setUpJobDatabase(file.db(), now);
    if (!setup.schemaOk) {
        *error = setup.schemaError;
        return false;
    }
    QStringList inserts;
    for (int id = 1; id <= kSessions; ++id) {
        // Sessions start one second apart and last 500 ms, all in the recent past: id 1 starts 99
        // s before now and id 25 starts 75 s before now.
        inserts << QStringLiteral("INSERT INTO jobs (id, prgName, name, displayname, startTime, "
                                  "endTime, runningTime, virtualName) VALUES (%1, 'MOTOR', "
                                  "'STATUS_1', 'Status', %2, %3, 0, '')")
                       .arg(id)
                       .arg(now - 100000 + id * 1000)
                       .arg(now - 100000 + id * 1000 + 500);
    }
    if (!file.exec(inserts)) {
        *error = file.lastError();
        return false;
    }
    return true;
}

} // namespace

class TestScriptingTools : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void toolsListHoldsTheEighteenWithTheirSafety();
    void schemasNameTheirArguments();
    void argumentsReachTheOperationByTheirRules_data();
    void argumentsReachTheOperationByTheirRules();
    void clearFaultCodesRunsWithoutAConfirmation();
    void aFailedOperationComesBackAsAnError();

private:
    QJsonObject call(const QString& tool, const QByteArray& arguments) const;

    // The dispatcher is built on the registry and declared after it, so it is destroyed first.
    std::unique_ptr<TempWorkDir> m_work;
    std::unique_ptr<StandinLibrary> m_lib;
    std::unique_ptr<GatewayRunner> m_runner;
    McpToolRegistry m_registry;
    std::unique_ptr<McpDispatcher> m_dispatcher;
};

void TestScriptingTools::initTestCase()
{
    m_work = std::make_unique<TempWorkDir>();
    QVERIFY(m_work->isValid());
    // This path is relative to the current directory, while the file below is written through
    // m_work. The two have to be the same folder, which is why the work folder is made first.
    QVERIFY(QDir().mkpath("ecu"));
    QString error;
    QVERIFY2(writeMotor(m_work->filePath("ecu/MOTOR.prg"), &error), qPrintable(error));
    QVERIFY2(writeSessions(&error), qPrintable(error));
    QVERIFY(testsupport::useEcuFolder(m_work->filePath("ecu")));

    m_lib = std::make_unique<StandinLibrary>();
    QVERIFY2(m_lib->isValid(), qPrintable(m_lib->error()));
    QVERIFY(m_lib->bind());
    QVERIFY(m_lib->useDescription(kDescription));

    // The tools are registered before the dispatcher is made from the registry.
    registerScriptingTools(m_registry);
    m_dispatcher = std::make_unique<McpDispatcher>(m_registry);
}

void TestScriptingTools::init()
{
    // A new runner and cleared counters for every test and every data row, so the last argument
    // and the job count read later belong to that row alone.
    m_runner = std::make_unique<GatewayRunner>();
    m_lib->resetStats();
}

void TestScriptingTools::cleanup()
{
    m_runner.reset();
}

// Calls the dispatcher directly with the name and arguments that a tools/call request would carry,
// so no JSON-RPC envelope has to be built or taken apart.
QJsonObject TestScriptingTools::call(const QString& tool, const QByteArray& arguments) const
{
    return m_dispatcher->callTool(
        QJsonObject{ { "name", tool }, { "arguments", jsonObject(arguments) } });
}

void TestScriptingTools::toolsListHoldsTheEighteenWithTheirSafety()
{
    const QJsonObject answer = m_dispatcher->handleMessage(
        jsonObject(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"));
    const QJsonArray tools = answer["result"].toObject().value("tools").toArray();
    QStringList names;
    QHash<QString, QStringList> bySafety;
    for (const QJsonValue& tool : tools) {
        const QString name = tool["name"].toString();
        names << name;
        bySafety[tool["annotations"]["kovra"]["safety"].toString()] << name;
        QVERIFY2(!tool["description"].toString().isEmpty(), qPrintable(name));
    }
    QCOMPARE(names, kToolNames);
    // The four groups add up to the whole list: 14 read, 2 vehicle, 1 dangerous and 1 write make
    // 18. A tool with another safety word would break the sum.
    QCOMPARE(bySafety.value("read").size(), 14);
    QCOMPARE(bySafety.value("vehicle"), (QStringList{ "kovra_read_fault_codes", "kovra_run_job" }));
    QCOMPARE(bySafety.value("dangerous"), QStringList{ "kovra_clear_fault_codes" });
    QCOMPARE(bySafety.value("write"), QStringList{ "kovra_run_script" });
    // What waits for the job runner, a script or a day database runs off the serving thread.
    QStringList onWorker;
    for (const McpTool& tool : m_registry.list()) {
        if (tool.runsOnWorker)
            onWorker << tool.name;
    }
    // Again in the order of the registry. A tool that may wait and is missing here would hold up
    // the thread that serves the requests.
    QCOMPARE(onWorker,
             (QStringList{ "kovra_api_state", "kovra_clear_fault_codes", "kovra_get_session",
                           "kovra_get_session_by_id", "kovra_list_sessions",
                           "kovra_read_fault_codes", "kovra_run_job", "kovra_run_script" }));
    const McpTool* clear = m_registry.find("kovra_clear_fault_codes");
    QVERIFY(clear);
    const QJsonObject descriptor = clear->toJson();
    QCOMPARE(descriptor["annotations"]["destructiveHint"], QJsonValue(true));
    QCOMPARE(clear->description,
             QStringLiteral("Clear stored fault codes (FS_LOESCHEN). Modifies ECU state. Confirm "
                            "with user before invoking."));
}

void TestScriptingTools::schemasNameTheirArguments()
{
    for (const char* bare :
         { "kovra_get_loaded_dll", "kovra_get_ediabas_config", "kovra_api_state" }) {
        const QJsonObject schema = m_registry.find(bare)->inputSchema;
        QCOMPARE(schema.value("properties").toObject(), QJsonObject());
        // With nothing mandatory the required member is left out altogether, not sent as an empty
        // array.
        QVERIFY2(!schema.contains("required"), bare);
    }
    const QJsonObject ecus = m_registry.find("kovra_list_ecus")->inputSchema;
    QCOMPARE(ecus.value("properties").toObject().keys(), QStringList{ "filter" });
    QVERIFY(!ecus.contains("required"));

    const QJsonObject search = m_registry.find("kovra_search_table")->inputSchema;
    // The order counts too, since JSON arrays are compared element by element; max_rows is absent
    // because it has a default.
    QCOMPARE(search.value("required").toArray(), (QJsonArray{ "ecu", "table", "keyword" }));
    const QJsonObject maxRows = jsonObject(
        R"j({"type":"integer","description":"Maximum matching rows to return (default 50)"})j");
    QCOMPARE(search["properties"]["max_rows"].toObject(), maxRows);
    QCOMPARE(
        m_registry.find("kovra_read_fault_codes")->inputSchema["properties"]["detailed"]["type"],
        QJsonValue("boolean"));
    QCOMPARE(m_registry.find("kovra_get_session_by_id")->inputSchema["required"].toArray(),
             QJsonArray{ "session_id" });
    QCOMPARE(m_registry.find("kovra_list_sessions")->inputSchema.contains("required"), false);
}

void TestScriptingTools::argumentsReachTheOperationByTheirRules_data()
{
    QTest::addColumn<QString>("tool");
    // Each row names a tool, its arguments, one member of the outcome and the value expected
    // there.
    QTest::addColumn<QByteArray>("arguments");
    // The member of the answer's "result" (or "error") that shows what the operation saw.
    QTest::addColumn<QString>("member");
    QTest::addColumn<QJsonValue>("seen");
    // The text "10" is ignored for max_results and the default of 30 applies, while limit two rows
    // below accepts the same text as a number. The two rules differ and both are fixed here.
    QTest::newRow("max_results as a text keeps 30")
        << "kovra_search_jobs"
        << QByteArray(R"({"ecu":"MOTOR","keyword":"status","max_results":"10"})") << "matchCount"
        << QJsonValue(30);
    QTest::newRow("max_results as a number")
        << "kovra_search_jobs"
        << QByteArray(R"({"ecu":"MOTOR","keyword":"status","max_results":10})") << "matchCount"
        << QJsonValue(10);
    QTest::newRow("limit as a text counts")
        << "kovra_list_sessions" << QByteArray(R"({"limit":"10"})") << "count" << QJsonValue(10);
    QTest::newRow("limit defaults to 50")
        << "kovra_list_sessions" << QByteArray("{}") << "count" << QJsonValue(kSessions);
    // A missing number becomes -1, which matches no session, so the tool answers with an error
    // instead of refusing the call.
    QTest::newRow("no session_id is -1")
        << "kovra_get_session_by_id" << QByteArray(R"({"date":"2020-01-01"})") << "error.message"
        << QJsonValue("No session found with ID: -1 on date: 2020-01-01. Use listSessions to "
                      "find sessions by ECU, name or time.");
    QTest::newRow("detailed by default")
        << "kovra_read_fault_codes" << QByteArray(R"({"ecu":"MOTOR"})") << "jobUsed"
        << QJsonValue("FS_LESEN_DETAIL");
    QTest::newRow("detailed false")
        << "kovra_read_fault_codes" << QByteArray(R"({"ecu":"MOTOR","detailed":false})")
        << "jobUsed" << QJsonValue("FS_LESEN");
    // Leaving detailed out means true, but a text in its place counts as false, even "yes".
    QTest::newRow("detailed as a text")
        << "kovra_read_fault_codes" << QByteArray(R"({"ecu":"MOTOR","detailed":"yes"})")
        << "jobUsed" << QJsonValue("FS_LESEN");
    QTest::newRow("run_job without argument")
        << "kovra_run_job" << QByteArray(R"({"ecu":"MOTOR","job":"ECHO"})") << "params"
        << QJsonValue("");
    QTest::newRow("run_job with argument")
        << "kovra_run_job" << QByteArray(R"({"ecu":"MOTOR","job":"ECHO","argument":"3;0x10"})")
        << "params" << QJsonValue("3;0x10");
    // A value of the wrong type is read as empty text and not converted to "5".
    QTest::newRow("ecu as a number is empty")
        << "kovra_list_jobs" << QByteArray(R"({"ecu":5})") << "ecu" << QJsonValue("");
    // Asked for in lower case, yet found as MOTOR.prg; the count comes from that file.
    QTest::newRow("list_jobs of the fixture")
        << "kovra_list_jobs" << QByteArray(R"({"ecu":"motor"})") << "count" << QJsonValue(kJobs);
    QTest::newRow("table rows") << "kovra_search_table"
                                << QByteArray(
                                       R"({"ecu":"MOTOR","table":"FORTTEXTE","keyword":"lambda"})")
                                << "matchCount" << QJsonValue(1);
    // The script's value is returned as text, so 6 * 7 gives "42" and not the number.
    QTest::newRow("script") << "kovra_run_script" << QByteArray(R"({"code":"6 * 7"})")
                            << "returnValue" << QJsonValue("42");
    QTest::newRow("run_job with a path for ecu")
        << "kovra_run_job" << QByteArray(R"({"ecu":"a/b","job":"ECHO"})") << "error.message"
        << QJsonValue("ecu must be a plain ECU name");
}

void TestScriptingTools::argumentsReachTheOperationByTheirRules()
{
    QFETCH(QString, tool);
    QFETCH(QByteArray, arguments);
    QFETCH(QString, member);
    QFETCH(QJsonValue, seen);
    const QJsonObject outcome = call(tool, arguments).value("structuredContent").toObject();
    const QString text = QString::fromUtf8(QJsonDocument(outcome).toJson(QJsonDocument::Compact));
    QJsonObject part = outcome.value("result").toObject();
    QString name = member;
    // "error.message" selects the error object and loses its first six characters, leaving
    // "message"; other names are looked up in result.
    if (member.startsWith("error.")) {
        part = outcome.value("error").toObject();
        name = member.mid(6);
    }
    // Checked first, because value() on a missing name gives only an undefined value, while this
    // prints the whole outcome.
    QVERIFY2(part.contains(name), qPrintable(text));
    QCOMPARE(part.value(name), seen);
    // For jobs that ran, the echo in the answer is not enough: the same text must have reached the
    // library.
    if (tool == "kovra_run_job" && !member.startsWith("error."))
        QCOMPARE(m_lib->lastArgument("parameters"), seen.toString());
    // In the rows that expect an error no job may have been started.
    if (member.startsWith("error."))
        QCOMPARE(m_lib->stat("job"), 0);
}

// One call is enough to clear the codes. The wish for a confirmation stands only in the tool's
// description, and the server does not hold the call back.
void TestScriptingTools::clearFaultCodesRunsWithoutAConfirmation()
{
    const QJsonObject answer = call("kovra_clear_fault_codes", R"({"ecu":"MOTOR"})");
    QCOMPARE(answer.value("isError"), QJsonValue(false));
    QCOMPARE(answer.value("structuredContent").toObject(),
             jsonObject(R"({"ok":true,"result":{"ecu":"MOTOR","cleared":true}})"));
    QCOMPARE(m_lib->lastArgument("job"), QStringLiteral("FS_LOESCHEN"));
}

// Error 19 of the job comes back under the tool's own code, FAULT_CLEAR_FAILED, with isError set.
// The first content entry carries the same object as JSON text, so a client that reads only
// content loses nothing.
void TestScriptingTools::aFailedOperationComesBackAsAnError()
{
    const QJsonObject answer = call("kovra_clear_fault_codes", R"({"ecu":"DEAF"})");
    QCOMPARE(answer.value("isError"), QJsonValue(true));
    const QJsonObject outcome = answer.value("structuredContent").toObject();
    QCOMPARE(outcome["error"]["code"].toString(), QStringLiteral("FAULT_CLEAR_FAILED"));
    QCOMPARE(jsonObject(answer["content"][0]["text"].toString().toUtf8()), outcome);
}

QTEST_GUILESS_MAIN(TestScriptingTools)
#include "tst_scriptingtools.moc"
