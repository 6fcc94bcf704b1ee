/*
 * Pins down which tools the registry accepts, how it lists and describes them, and how the
 * argument helpers read values out of a call's JSON. No server or thread is involved: the tests
 * build a registry or a JSON object and compare it with written-out expectations. Warnings belong
 * to the checked behaviour, so they are announced before the call that causes them.
 */
#include "scripting/mcptool.h"
#include "scripting/mcptoolarguments.h"
#include "scripting/mcptoolregistry.h"

#include "support/testjson.h"

#include <QRegularExpression>
#include <QTest>

using testsupport::parseJsonObject;

namespace {

// Makes a valid tool whose handler returns the marker, so a test can tell two tools of the same
// name apart by calling them. The marker is captured by value because the handler outlives this
// function.
McpTool tool(const QString& name, McpToolSafety safety = McpToolSafety::Read,
             const QString& marker = QString())
{
    return McpTool{ name, QStringLiteral("test tool"), objectSchema({}), safety,
                    [marker](const QJsonObject&) {
                        return QJsonObject{ { QStringLiteral("marker"), marker } };
                    } };
}

// Keeps the order of the list, so a comparison covers the sorting as well as the content.
QStringList names(const QList<McpTool>& tools)
{
    QStringList list;
    for (const McpTool& t : tools)
        list << t.name;
    return list;
}

} // namespace

class TestMcpToolRegistry : public QObject
{
    Q_OBJECT
private slots:
    void refusesToolWithoutNameOrHandler_data();
    void refusesToolWithoutNameOrHandler();
    void secondRegistrationOfANameWins();
    void listSortsByCodeUnitOrder();
    void descriptorCarriesSafetyAnnotations_data();
    void descriptorCarriesSafetyAnnotations();
    void objectSchemaForbidsOtherMembers();
    void numberArgumentRules_data();
    void numberArgumentRules();
    void textAndBooleanArguments();
};

void TestMcpToolRegistry::refusesToolWithoutNameOrHandler_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("withHandler");
    QTest::newRow("empty name") << QString() << true;
    QTest::newRow("null handler") << QStringLiteral("kovra_x") << false;
}

// A refused tool must leave the registry as it was: it cannot be found, and the tool registered
// earlier is still the only one listed.
void TestMcpToolRegistry::refusesToolWithoutNameOrHandler()
{
    QFETCH(QString, name);
    QFETCH(bool, withHandler);
    McpToolRegistry registry;
    registry.registerTool(tool(QStringLiteral("kept")));
    // Starts from a tool that is otherwise valid and spoils one thing, so that nothing else can be
    // the reason for the refusal.
    McpTool refused = tool(name);
    if (!withHandler)
        refused.handler = nullptr;

    // Has to stand before registerTool(), and fails the test if the warning never comes. The
    // optional blank before the name lets one pattern fit both rows: "handler kovra_x", and an
    // empty name with or without a blank at the end.
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(QStringLiteral("^\\[McpToolRegistry\\] refusing to register tool with "
                                          "empty name or null handler ?%1$")
                               .arg(name)));
    registry.registerTool(refused);

    QVERIFY(!registry.find(name));
    QCOMPARE(names(registry.list()), QStringList{ QStringLiteral("kept") });
}

void TestMcpToolRegistry::secondRegistrationOfANameWins()
{
    McpToolRegistry registry;
    registry.registerTool(tool(QStringLiteral("kovra_x"), McpToolSafety::Read, "first"));
    QTest::ignoreMessage(QtWarningMsg, "[McpToolRegistry] overwriting existing tool: kovra_x");
    // From here on, a warning other than the announced one fails the test; Qt Test looks at the
    // ignored messages first.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    registry.registerTool(tool(QStringLiteral("kovra_x"), McpToolSafety::Vehicle, "second"));

    const McpTool* found = registry.find(QStringLiteral("kovra_x"));
    QVERIFY(found);
    // The safety and the handler are both checked, since the second registration must replace the
    // whole entry and not just a part of it.
    QCOMPARE(found->safety, McpToolSafety::Vehicle);
    QCOMPARE(found->handler({}).value("marker").toString(), QStringLiteral("second"));
    QCOMPARE(registry.list().size(), 1);
    // Names are matched with regard to case.
    QVERIFY(!registry.find(QStringLiteral("KOVRA_X")));
}

// Sorting goes by character code: "A" is 0x41, "_" is 0x5F and "a" is 0x61, hence Abc, _z, abc. A
// name that begins another comes before it, as kovra_get_session does. A locale-aware sort could
// give another order.
void TestMcpToolRegistry::listSortsByCodeUnitOrder()
{
    McpToolRegistry registry;
    QVERIFY(registry.list().isEmpty());
    for (const char* name : { "kovra_get_session_by_id", "abc", "kovra_get_session", "Abc", "_z" })
        registry.registerTool(tool(QLatin1String(name)));

    const QStringList expected{ "Abc", "_z", "abc", "kovra_get_session",
                                "kovra_get_session_by_id" };
    QCOMPARE(names(registry.list()), expected);
}

// The rows tie the numbers of McpToolSafety to their texts, so reordering the enum breaks them.
// Only "read" sets readOnlyHint and only "dangerous" sets destructiveHint; "vehicle" sets neither.
void TestMcpToolRegistry::descriptorCarriesSafetyAnnotations_data()
{
    QTest::addColumn<int>("safety");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("destructive");
    QTest::newRow("read") << 0 << "read" << true << false;
    QTest::newRow("write") << 1 << "write" << false << false;
    QTest::newRow("vehicle") << 2 << "vehicle" << false << false;
    QTest::newRow("dangerous") << 3 << "dangerous" << false << true;
    // A number without an enumerator is described as "unknown" and gets neither hint, so it does
    // not pass for a read-only tool.
    QTest::newRow("out of range") << 7 << "unknown" << false << false;
}

void TestMcpToolRegistry::descriptorCarriesSafetyAnnotations()
{
    QFETCH(int, safety);
    QFETCH(QString, text);
    QFETCH(bool, readOnly);
    QFETCH(bool, destructive);
    const QJsonObject schema
        = objectSchema({ { "ecu", stringProperty("ECU name") } }, QJsonArray{ "ecu" });
    const McpTool t{ "kovra_t", "Does t.", schema, McpToolSafety(safety),
                     [](const QJsonObject&) { return QJsonObject{}; } };

    // The whole object is compared, so an additional member fails the test just as a missing one
    // does. The order of members plays no part in QJsonObject.
    const QJsonObject expected{
        { "name", "kovra_t" },
        { "description", "Does t." },
        { "inputSchema", schema },
        { "annotations",
          QJsonObject{ { "kovra", QJsonObject{ { "safety", text } } },
                       { "readOnlyHint", readOnly },
                       { "destructiveHint", destructive } } },
    };
    QCOMPARE(t.toJson(), expected);
}

void TestMcpToolRegistry::objectSchemaForbidsOtherMembers()
{
    const QJsonObject properties{ { "limit", integerProperty("Most rows") },
                                  { "ecu", stringProperty("ECU name") } };
    QCOMPARE(objectSchema(properties, QJsonArray{ "ecu" }),
             parseJsonObject(R"({"type":"object","properties":{
                 "limit":{"type":"integer","description":"Most rows"},
                 "ecu":{"type":"string","description":"ECU name"}},
                 "required":["ecu"],"additionalProperties":false})"));
    // Without required names the "required" member is left out altogether, not written as an empty
    // array, while additionalProperties stays false.
    QCOMPARE(objectSchema({}),
             parseJsonObject(R"({"type":"object","properties":{},"additionalProperties":false})"));
}

void TestMcpToolRegistry::numberArgumentRules_data()
{
    // The same value read by jsonIntArgument (default 50) and by the plain number rule
    // (default 30).
    QTest::addColumn<QByteArray>("arguments");
    // The defaults differ on purpose: a 50 or a 30 in a row shows that the rule fell back and did
    // not read a value.
    QTest::addColumn<int>("intRule");
    QTest::addColumn<int>("plainRule");
    QTest::newRow("absent") << QByteArray("{}") << 50 << 30;
    QTest::newRow("number") << QByteArray(R"({"v":7})") << 7 << 7;
    QTest::newRow("whole double") << QByteArray(R"({"v":10.0})") << 10 << 10;
    // Here the rules part: jsonIntArgument() also reads decimal digits from a string, with blanks
    // around them or a minus sign, while the plain rule takes JSON numbers only and falls back to
    // 30.
    QTest::newRow("digit string") << QByteArray(R"({"v":"10"})") << 10 << 30;
    QTest::newRow("padded string") << QByteArray(R"({"v":" 42 "})") << 42 << 30;
    QTest::newRow("negative string") << QByteArray(R"({"v":"-3"})") << -3 << 30;
    QTest::newRow("letters") << QByteArray(R"({"v":"abc"})") << 50 << 30;
    QTest::newRow("hexadecimal") << QByteArray(R"({"v":"0x10"})") << 50 << 30;
    QTest::newRow("fraction string") << QByteArray(R"({"v":"2.5"})") << 50 << 30;
    // A JSON number that is no whole int gives 0 under the first rule, not its default of 50. That
    // holds for 2.5 and, in the next row, for 3000000000, which is above the int maximum of
    // 2147483647.
    QTest::newRow("fraction") << QByteArray(R"({"v":2.5})") << 0 << 30;
    QTest::newRow("out of range") << QByteArray(R"({"v":3000000000})") << 0 << 30;
    // Written as a subtraction because 2147483648 does not fit an int, so its negation would have
    // a wider type than the int column accepts.
    QTest::newRow("int minimum") << QByteArray(R"({"v":-2147483648})") << -2147483647 - 1
                                 << -2147483647 - 1;
    QTest::newRow("boolean") << QByteArray(R"({"v":true})") << 50 << 30;
    QTest::newRow("null") << QByteArray(R"({"v":null})") << 50 << 30;
    QTest::newRow("array") << QByteArray(R"({"v":[1]})") << 50 << 30;
}

void TestMcpToolRegistry::numberArgumentRules()
{
    QFETCH(QByteArray, arguments);
    QFETCH(int, intRule);
    QFETCH(int, plainRule);
    const QJsonObject object = parseJsonObject(arguments);
    QCOMPARE(jsonIntArgument(object, "v", 50), intRule);
    QCOMPARE(jsonNumberArgument(object, "v", 30), plainRule);
}

// Text of the wrong type is not converted: the number 5 reads as an empty string, just like an
// absent member, so a caller cannot tell the two apart.
void TestMcpToolRegistry::textAndBooleanArguments()
{
    const QJsonObject arguments
        = parseJsonObject(R"({"s":"MOTOR","n":5,"t":true,"f":false,"text":"true","one":1})");
    QCOMPARE(jsonStringArgument(arguments, "s"), QStringLiteral("MOTOR"));
    QCOMPARE(jsonStringArgument(arguments, "n"), QString());
    QCOMPARE(jsonStringArgument(arguments, "absent"), QString());

    // The default passed is the opposite of the value in the JSON, so a helper that returned its
    // default by mistake would be noticed.
    QCOMPARE(jsonBoolArgument(arguments, "t", false), true);
    QCOMPARE(jsonBoolArgument(arguments, "f", true), false);
    QCOMPARE(jsonBoolArgument(arguments, "absent", true), true);
    QCOMPARE(jsonBoolArgument(arguments, "absent", false), false);
    // Present but not a boolean counts as false, whatever the default.
    QCOMPARE(jsonBoolArgument(arguments, "text", true), false);
    QCOMPARE(jsonBoolArgument(arguments, "one", true), false);
}

QTEST_GUILESS_MAIN(TestMcpToolRegistry)
#include "tst_mcptoolregistry.moc"
