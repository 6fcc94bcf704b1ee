/*
 * Feeds JSON-RPC messages to an McpDispatcher and compares the object that comes back with the one
 * expected. Before each test, and each data row, a fresh registry is filled with five small tools
 * whose handlers succeed, report failure or throw. Each test then builds its own dispatcher on
 * that registry. The first tool also records its calls and arguments in members of the test
 * object, which is how the tests see whether a message ran anything.
 */
#include "scripting/mcpdispatcher.h"
#include "scripting/mcptoolregistry.h"

#include "support/testjson.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <stdexcept>

using testsupport::parseJsonObject;

namespace {

// The initialize test compares this text with the dispatcher's answer character by character, so a
// change of wording on either side must be made on both. It holds a dash outside ASCII, hence the
// conversion from UTF-8 where it is used.
const char* const kInstructions
    = "Kovr0 is a BMW EDIABAS diagnostics application. Tools let you list and execute ECU jobs, "
      "read fault codes, query historical samples, and inspect the loaded EDIABAS "
      "implementation. Tools with safety annotations 'vehicle' or 'dangerous' communicate with "
      "or modify the vehicle \u2014 confirm with the user before invoking.";

} // namespace

// Qt Test pairs slots by name: a slot ending in _data fills the table, and the slot without the
// suffix runs once per row.
class TestMcpDispatcher : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void answersRequests_data();
    void answersRequests();
    void notificationsAreNeverAnsweredNorRun_data();
    void notificationsAreNeverAnsweredNorRun();
    void initializeAnswersOwnVersionWhateverTheClientAsks();
    void toolsListHoldsEveryToolInNameOrder();

private:
    // Holds handlers that capture this test object, so they can write to the two members below.
    McpToolRegistry m_registry;
    // Counts runs of the "empty" tool alone; the other handlers leave it untouched.
    int m_calls = 0;
    QJsonObject m_lastArguments;
};

// Resetting the counter here lets every row start from zero, so a check such as "no calls" speaks
// for that row only.
void TestMcpDispatcher::init()
{
    m_registry = McpToolRegistry();
    m_calls = 0;
    m_lastArguments = {};
    const auto add = [this](const char* name, McpToolSafety safety, McpTool::Handler handler) {
        m_registry.registerTool(McpTool{ QLatin1String(name), QStringLiteral("does %1").arg(name),
                                         objectSchema({}), safety, std::move(handler) });
    };
    // Returns an object without "ok", which the "empty result" row expects to count as success.
    add("empty", McpToolSafety::Read, [this](const QJsonObject& arguments) {
        ++m_calls;
        m_lastArguments = arguments;
        return QJsonObject{};
    });
    add("fails", McpToolSafety::Vehicle, [](const QJsonObject&) {
        return parseJsonObject(
            R"({"ok":false,"error":{"code":"INVALID_ARGS","message":"no ecu"}})");
    });
    add("okText", McpToolSafety::Read, [](const QJsonObject&) {
        // "ok" that is not a boolean counts as true.
        return parseJsonObject(R"({"ok":"no","result":"ä"})");
    });
    // The two escaped bytes are "ä" in UTF-8. The matching row expects "boom ä", so the exception
    // text has to be decoded as UTF-8.
    add("throws", McpToolSafety::Write,
        [](const QJsonObject&) -> QJsonObject { throw std::runtime_error("boom \xc3\xa4"); });
    // An int carries no message and does not derive from std::exception, so it needs a catch of
    // its own and a fixed text in the answer.
    add("throwsInt", McpToolSafety::Dangerous, [](const QJsonObject&) -> QJsonObject { throw 7; });
}

// Both columns are parsed before they are compared, so spacing and key order in these literals do
// not matter. The id does: each helper below has one built in, and its rows must send the same.
void TestMcpDispatcher::answersRequests_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("response");

    QTest::newRow("ping") << QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"ping"})")
                          << QByteArray(R"({"jsonrpc":"2.0","id":1,"result":{}})");
    // The request has no "jsonrpc" member and is still answered, with the id returned as the
    // string it was.
    QTest::newRow("string id") << QByteArray(R"({"id":"a-1","method":"ping"})")
                               << QByteArray(R"({"jsonrpc":"2.0","id":"a-1","result":{}})");
    // An id that is present but null still makes this a request. Only a missing id makes a
    // notification.
    QTest::newRow("null id") << QByteArray(R"({"id":null,"method":"ping"})")
                             << QByteArray(R"({"jsonrpc":"2.0","id":null,"result":{}})");
    QTest::newRow("resources")
        << QByteArray(R"({"id":2,"method":"resources/list","params":{"cursor":"x"}})")
        << QByteArray(R"({"jsonrpc":"2.0","id":2,"result":{"resources":[]}})");
    QTest::newRow("prompts") << QByteArray(R"({"id":2,"method":"prompts/list"})")
                             << QByteArray(R"({"jsonrpc":"2.0","id":2,"result":{"prompts":[]}})");

    // The method name is pasted into the JSON unescaped, so it must not contain quotes or
    // backslashes.
    const auto notFound = [](const char* method) {
        return QByteArray(
                   R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"Method not found: )")
            + method + R"("}})";
    };
    QTest::newRow("case differs") << QByteArray(R"({"id":3,"method":"Ping"})") << notFound("Ping");
    QTest::newRow("case differs 2")
        << QByteArray(R"({"id":3,"method":"tools/List"})") << notFound("tools/List");
    // With an id, even a notification's method name gets an answer, here the error for an unknown
    // method.
    QTest::newRow("notification method with id")
        << QByteArray(R"({"id":3,"method":"notifications/initialized"})")
        << notFound("notifications/initialized");

    const QByteArray invalidRequest(
        R"({"jsonrpc":"2.0","id":4,"error":{"code":-32600,"message":"Invalid Request"}})");
    QTest::newRow("no method") << QByteArray(R"({"id":4})") << invalidRequest;
    QTest::newRow("method not a string") << QByteArray(R"({"id":4,"method":5})") << invalidRequest;

    // The text lands inside a JSON string, so callers pass quotes already escaped, as in \"name\".
    const auto invalidParams = [](const char* what) {
        return QByteArray(
                   R"({"jsonrpc":"2.0","id":5,"error":{"code":-32602,"message":"Invalid params: )")
            + what + R"("}})";
    };
    QTest::newRow("call params not object")
        << QByteArray(R"({"id":5,"method":"tools/call","params":5})")
        << invalidParams(R"(\"params\" must be an object)");
    // Missing params are refused with the same message as params of the wrong type.
    QTest::newRow("call without params") << QByteArray(R"({"id":5,"method":"tools/call"})")
                                         << invalidParams(R"(\"params\" must be an object)");
    QTest::newRow("call name not string")
        << QByteArray(R"({"id":5,"method":"tools/call","params":{"name":7}})")
        << invalidParams(R"(\"name\" must be a string)");
    // An empty array is not taken for an empty object.
    QTest::newRow("call arguments not object")
        << QByteArray(R"({"id":5,"method":"tools/call","params":{"name":"empty","arguments":[]}})")
        << invalidParams(R"(\"arguments\" must be an object)");

    const auto call = [](const char* name) {
        return QByteArray(R"({"id":6,"method":"tools/call","params":{"name":")") + name
            + R"(","arguments":{"ecu":"MOTOR"}}})";
    };
    // An unknown tool is reported in a normal result with isError set, not as a JSON-RPC error,
    // and without structuredContent.
    QTest::newRow("unknown tool") << call("x") << QByteArray(R"({"jsonrpc":"2.0","id":6,"result":{
               "content":[{"type":"text","text":"Unknown tool: x"}],"isError":true}})");
    QTest::newRow("tool name case differs")
        << call("Empty") << QByteArray(R"({"jsonrpc":"2.0","id":6,"result":{
               "content":[{"type":"text","text":"Unknown tool: Empty"}],"isError":true}})");
    QTest::newRow("empty result") << call("empty")
                                  << QByteArray(R"({"jsonrpc":"2.0","id":6,"result":{
               "content":[{"type":"text","text":"{}"}],"isError":false,"structuredContent":{}}})");
    // The text lists "error" before "ok" although the handler wrote them the other way round,
    // because QJsonObject keeps its keys sorted.
    QTest::newRow("ok false") << call(
        "fails") << QByteArray(R"({"jsonrpc":"2.0","id":6,"result":{"content":[{"type":"text",
               "text":"{\"error\":{\"code\":\"INVALID_ARGS\",\"message\":\"no ecu\"},\"ok\":false}"}],
               "isError":true,
               "structuredContent":{"ok":false,"error":{"code":"INVALID_ARGS","message":"no ecu"}}}})");
    // The rows below carry the text as the compact form of the structured content, as the
    // row above spells out.
    const auto callAnswer = [](const QByteArray& structured, bool isError) {
        // Parsing first puts the keys in sorted order, so the compact text comes out as the
        // dispatcher would write it.
        const QJsonObject content = parseJsonObject(structured);
        const QJsonObject text{
            { "type", "text" },
            { "text", QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact)) }
        };
        const QJsonObject result{ { "content", QJsonArray{ text } },
                                  { "isError", isError },
                                  { "structuredContent", content } };
        return QJsonDocument(QJsonObject{ { "jsonrpc", "2.0" }, { "id", 6 }, { "result", result } })
            .toJson();
    };
    QTest::newRow("ok not boolean")
        << call("okText") << callAnswer(R"({"ok":"no","result":"ä"})", false);
    // A throwing handler still yields a result: the exception becomes a structured error with "ok"
    // false, which in turn sets isError.
    QTest::newRow("standard exception")
        << call("throws")
        << callAnswer(R"({"ok":false,"error":{"code":"exception","message":"boom ä"}})", true);
    QTest::newRow("other exception")
        << call("throwsInt")
        << callAnswer(R"({"ok":false,"error":{"code":"exception","message":"unknown exception"}})",
                      true);
}

void TestMcpDispatcher::answersRequests()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, response);
    const McpDispatcher dispatcher(m_registry);
    QCOMPARE(dispatcher.handleMessage(parseJsonObject(message)), parseJsonObject(response));
}

// None of these messages has an id. The row without a method would be an Invalid Request if it had
// one; here it stays silent too.
void TestMcpDispatcher::notificationsAreNeverAnsweredNorRun_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("initialized") << QByteArray(R"({"method":"notifications/initialized"})");
    QTest::newRow("ping") << QByteArray(R"({"method":"ping"})");
    QTest::newRow("unknown method") << QByteArray(R"({"method":"nope"})");
    QTest::newRow("no method") << QByteArray(R"({"jsonrpc":"2.0"})");
    // Names the one tool that counts its calls, so a run would show in m_calls.
    QTest::newRow("tools/call") << QByteArray(
        R"({"method":"tools/call","params":{"name":"empty","arguments":{}}})");
}

void TestMcpDispatcher::notificationsAreNeverAnsweredNorRun()
{
    QFETCH(QByteArray, message);
    const McpDispatcher dispatcher(m_registry);
    // An empty object stands for "send nothing back".
    QCOMPARE(dispatcher.handleMessage(parseJsonObject(message)), QJsonObject());
    QCOMPARE(m_calls, 0);

    // The same call with an id does run, with its arguments.
    dispatcher.handleMessage(parseJsonObject(
        R"({"id":1,"method":"tools/call","params":{"name":"empty","arguments":{"a":[1]}}})"));
    // Going from 0 to 1 shows that the zero above came from the missing id and not from a tool
    // that cannot be reached.
    QCOMPARE(m_calls, 1);
    QCOMPARE(m_lastArguments, parseJsonObject(R"({"a":[1]})"));
}

// The client asks for 2024-11-05 and is told 2025-06-18. The id is 0, which must come back as a
// real id and not be taken for a missing one.
void TestMcpDispatcher::initializeAnswersOwnVersionWhateverTheClientAsks()
{
    const McpDispatcher dispatcher(m_registry);
    const QJsonObject request = parseJsonObject(R"({"jsonrpc":"2.0","id":0,"method":"initialize",
        "params":{"protocolVersion":"2024-11-05","capabilities":{},
                  "clientInfo":{"name":"c","version":"1"}}})");
    const auto expected = [](const char* version) {
        return QJsonObject{
            { "jsonrpc", "2.0" },
            { "id", 0 },
            { "result",
              QJsonObject{
                  { "protocolVersion", "2025-06-18" },
                  { "capabilities", parseJsonObject(R"({"tools":{"listChanged":false}})") },
                  { "serverInfo", QJsonObject{ { "name", "kovra" }, { "version", version } } },
                  { "instructions", QString::fromUtf8(kInstructions) } } },
        };
    };
    // The "dev" answer depends on no application version being set, so that is checked first.
    QCOMPARE(QCoreApplication::applicationVersion(), QString());
    QCOMPARE(dispatcher.handleMessage(request), expected("dev"));

    // The dispatcher built earlier must report the new version, so it has to read it while
    // handling the request.
    QCoreApplication::setApplicationVersion(QStringLiteral("2026.11.19"));
    const QJsonObject versioned = dispatcher.handleMessage(request);
    // Cleared before the comparison because a failing QCOMPARE leaves the function at once, and
    // the version would then stay set for the whole process.
    QCoreApplication::setApplicationVersion(QString());
    QCOMPARE(versioned, expected("2026.11.19"));
}

void TestMcpDispatcher::toolsListHoldsEveryToolInNameOrder()
{
    const McpDispatcher dispatcher(m_registry);
    const QJsonObject response = dispatcher.handleMessage(
        parseJsonObject(R"({"id":9,"method":"tools/list","params":{}})"));
    // Built from the registry's own list, so comparing it with the response checks the envelope
    // and that nothing is dropped or reordered. The literal checks further down pin the content
    // itself.
    QJsonArray expected;
    for (const McpTool& tool : m_registry.list())
        expected.append(tool.toJson());
    QCOMPARE(expected.size(), 5);
    // The outer parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    QCOMPARE(response,
             (QJsonObject{ { "jsonrpc", "2.0" },
                           { "id", 9 },
                           { "result", QJsonObject{ { "tools", expected } } } }));
    QStringList names;
    for (const QJsonValue& tool : expected)
        names << tool["name"].toString();
    QCOMPARE(names, (QStringList{ "empty", "fails", "okText", "throws", "throwsInt" }));
    // Index 3 is "throws", registered with McpToolSafety::Write.
    QCOMPARE(expected.at(3)["annotations"]["kovra"]["safety"].toString(), QStringLiteral("write"));
}

// Supplies a main with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestMcpDispatcher)
#include "tst_mcpdispatcher.moc"
