#include "aichat/aichatsettings.h"
#include "aichat/claudeclient.h"
#include "shell/appsettings.h"

#include "support/llmconversation.h"
#include "support/logcollector.h"
#include "support/recordinghttppeer.h"
#include "support/tempworkdir.h"
#include "support/testjson.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using testsupport::CannedReply;
using testsupport::chatAndWait;
using testsupport::jsonArray;
using testsupport::jsonObject;
using testsupport::LogCollector;
using testsupport::RecordingHttpPeer;
using testsupport::userSays;

Q_DECLARE_METATYPE(QList<LLMMessage>)

namespace {

constexpr int kWaitMs = 5000;
const QString kKey = QStringLiteral("sk-ant-test-0123456789");

LLMMessage assistantCalls(const QString& text, const QByteArray& callsJson)
{
    return { .role = "assistant", .content = text, .toolCalls = jsonArray(callsJson) };
}

} // namespace

class TestClaudeClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void withoutKeyFailsAtOnceAndSendsNothing();
    void requestCarriesKeyVersionAndLimits();
    void systemPromptAndToolsOnlyWhenSet();
    void conversationBecomesMessages_data();
    void conversationBecomesMessages();
    void replyBlocksBecomeNeutral();
    void failuresReachTheCaller_data();
    void failuresReachTheCaller();
    void modelListIsFixedAndImmediate();
    void apiHostComesFromSettings();

private:
    std::unique_ptr<testsupport::TempWorkDir> m_workDir;
    std::unique_ptr<RecordingHttpPeer> m_peer;
    std::unique_ptr<ClaudeClient> m_client;
};

void TestClaudeClient::initTestCase()
{
    m_workDir = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_workDir->isValid());
}

void TestClaudeClient::init()
{
    m_peer = std::make_unique<RecordingHttpPeer>();
    QVERIFY(m_peer->listen());
    m_peer->answer(
        "/v1/messages",
        CannedReply::json(QJsonDocument(jsonObject(R"({"content":[],"stop_reason":"end_turn"})"))));
    m_client = std::make_unique<ClaudeClient>(m_peer->url(), nullptr);
    m_client->setApiKey(kKey);
}

void TestClaudeClient::cleanup()
{
    m_client.reset();
    m_peer.reset();
}

void TestClaudeClient::withoutKeyFailsAtOnceAndSendsNothing()
{
    m_client->setApiKey(QString());
    QSignalSpy errors(m_client.get(), &LLMClient::errorOccurred);
    m_client->chat(userSays("first"));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().first().toString(),
             QString("No Claude API key configured. Set it in the AI Chat panel."));

    // The keyed request that follows is the only one the peer ever sees.
    m_client->setApiKey(kKey);
    QVERIFY(chatAndWait(*m_client, userSays("second")).reply);
    QCOMPARE(m_peer->requestCount(), 1);
    QCOMPARE(m_peer->lastRequest().json()["messages"][0]["content"].toString(), QString("second"));
}

void TestClaudeClient::requestCarriesKeyVersionAndLimits()
{
    LogCollector log;
    m_client->setModel("claude-opus-4-7");
    QVERIFY(chatAndWait(*m_client, userSays("hi")).reply);

    const auto request = m_peer->lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QString("/v1/messages"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(request.header("x-api-key"), kKey.toUtf8());
    QCOMPARE(request.header("anthropic-version"), QByteArray("2023-06-01"));
    QVERIFY(!request.hasHeader("Authorization"));
    const QJsonObject body = request.json().object();
    QCOMPARE(body.value("model").toString(), QString("claude-opus-4-7"));
    QCOMPARE(body.value("max_tokens").toInt(), 4096);

    QVERIFY(log.contains("chat request: model=claude-opus-4-7 messages=1",
                         log4cplus::DEBUG_LOG_LEVEL, "ai.claude"));
    QCOMPARE(log.count(kKey), 0);
}

void TestClaudeClient::systemPromptAndToolsOnlyWhenSet()
{
    QVERIFY(chatAndWait(*m_client, userSays("hi")).reply);
    QJsonObject body = m_peer->lastRequest().json().object();
    QVERIFY(!body.contains("system"));
    QVERIFY(!body.contains("tools"));

    m_client->setSystemPrompt("You diagnose cars.");
    m_client->setTools(jsonArray(R"([{"name":"listJobs","description":"List jobs",
        "parameters":{"type":"object","properties":{"ecu":{"type":"string"}},"required":["ecu"]}}])"));
    QVERIFY(chatAndWait(*m_client, userSays("hi")).reply);
    body = m_peer->lastRequest().json().object();
    QCOMPARE(body.value("system").toString(), QString("You diagnose cars."));
    QCOMPARE(body.value("tools").toArray(),
             jsonArray(R"([{"name":"listJobs","description":"List jobs","input_schema":
                 {"type":"object","properties":{"ecu":{"type":"string"}},"required":["ecu"]}}])"));
    QCOMPARE(body.value("messages").toArray().size(), 1);

    m_client->setSystemPrompt(QString());
    m_client->setTools({});
    QVERIFY(chatAndWait(*m_client, userSays("hi")).reply);
    body = m_peer->lastRequest().json().object();
    QVERIFY(!body.contains("system"));
    QVERIFY(!body.contains("tools"));
}

void TestClaudeClient::conversationBecomesMessages_data()
{
    QTest::addColumn<QList<LLMMessage>>("messages");
    QTest::addColumn<QJsonArray>("expected");

    QTest::newRow("user text") << userSays("hi")
                               << jsonArray(R"([{"role":"user","content":"hi"}])");
    QTest::newRow("tool result in a user message of its own")
        << QList{ LLMMessage{ "tool", R"({"ok":true})", {}, "toolu_1", "listJobs" },
                  LLMMessage{ "tool", "{}", {}, "toolu_2", "getApiState" } }
        << jsonArray(R"([
               {"role":"user","content":[{"type":"tool_result","tool_use_id":"toolu_1",
                                          "content":"{\"ok\":true}"}]},
               {"role":"user","content":[{"type":"tool_result","tool_use_id":"toolu_2",
                                          "content":"{}"}]}])");
    QTest::newRow("text then tool_use blocks") << QList{
        assistantCalls("Looking.", R"([{"id":"t1","name":"listJobs","arguments":{"ecu":"A"}}])")
    } << jsonArray(R"([{"role":"assistant","content":[{"type":"text","text":"Looking."},
               {"type":"tool_use","id":"t1","name":"listJobs","input":{"ecu":"A"}}]}])");
    QTest::newRow("calls without text")
        << QList{ assistantCalls("", R"([{"id":"t1","name":"a","arguments":"{\"a\":1}"},
                                         {"id":"t2","name":"b","arguments":"[1]"},
                                         {"id":"t3","name":"c","arguments":"{broken"}])") }
        << jsonArray(R"([{"role":"assistant","content":[
               {"type":"tool_use","id":"t1","name":"a","input":{"a":1}},
               {"type":"tool_use","id":"t2","name":"b","input":{}},
               {"type":"tool_use","id":"t3","name":"c","input":{}}]}])");
    // A stored call without arguments used to go out without "input", which the API refuses.
    QTest::newRow("call without arguments gets an empty input")
        << QList{ assistantCalls("", R"([{"id":"t1","name":"getApiState"}])") }
        << jsonArray(R"([{"role":"assistant","content":[
               {"type":"tool_use","id":"t1","name":"getApiState","input":{}}]}])");
    // An empty assistant turn used to go out with empty content; the API refuses that, and so
    // every later request of the conversation failed.
    QTest::newRow("empty assistant turn left out")
        << QList{ userSays("a").first(), LLMMessage{ .role = "assistant" }, userSays("b").first() }
        << jsonArray(R"([{"role":"user","content":"a"},{"role":"user","content":"b"}])");
    QTest::newRow("other roles left out")
        << QList{ LLMMessage{ .role = "system", .content = "x" }, userSays("a").first() }
        << jsonArray(R"([{"role":"user","content":"a"}])");
}

void TestClaudeClient::conversationBecomesMessages()
{
    QFETCH(QList<LLMMessage>, messages);
    QFETCH(QJsonArray, expected);

    QVERIFY(chatAndWait(*m_client, messages).reply);
    QCOMPARE(m_peer->lastRequest().json().object().value("messages").toArray(), expected);
}

void TestClaudeClient::replyBlocksBecomeNeutral()
{
    LogCollector log("ai.claude");
    m_peer->answer("/v1/messages", CannedReply::json(QJsonDocument(jsonObject(R"({"content":[
                       {"type":"text","text":"t1"},
                       {"type":"tool_use","id":"toolu_9","name":"readTable",
                        "input":{"ecu":"D50","tableName":"T"}},
                       {"type":"thinking","thinking":"hm"},
                       {"type":"text","text":"t2"}],"stop_reason":"tool_use"})"))));
    const std::optional<LLMAssistantReply> reply = chatAndWait(*m_client, userSays("hi")).reply;
    QVERIFY(reply);
    QCOMPARE(reply->content, QString("t1\nt2"));
    QCOMPARE(reply->toolCalls, jsonArray(R"([{"id":"toolu_9","name":"readTable",
                                             "arguments":{"ecu":"D50","tableName":"T"}}])"));
    QVERIFY(log.contains("Claude response stop_reason=tool_use tool_calls=1",
                         log4cplus::DEBUG_LOG_LEVEL));
}

void TestClaudeClient::failuresReachTheCaller_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error"); // null: the network layer's text

    QTest::newRow("service error")
        << 529
        << QByteArray(R"({"type":"error","error":{"type":"overloaded_error","message":"x"}})")
        << "Claude overloaded_error: x";
    QTest::newRow("message only") << 400 << QByteArray(R"({"error":{"message":"bad"}})")
                                  << "Claude : bad";
    QTest::newRow("error body without JSON") << 500 << QByteArray("down") << QString();
    QTest::newRow("error object without texts")
        << 500 << QByteArray(R"({"error":{}})") << QString();
    QTest::newRow("success body without JSON")
        << 200 << QByteArray("<html>") << "Failed to parse Claude response";
}

void TestClaudeClient::failuresReachTheCaller()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);

    LogCollector log("ai.claude");
    m_peer->answer("/v1/messages", CannedReply::text(body, status));
    const testsupport::ChatOutcome outcome = chatAndWait(*m_client, userSays("hi"));
    QVERIFY(outcome.error);
    QVERIFY(!outcome.reply);

    const QString text = *outcome.error;
    if (error.isNull())
        QVERIFY2(text.contains("Internal Server Error"), qPrintable(text));
    else
        QCOMPARE(text, error);
    if (status != 200)
        QVERIFY(log.contains("Claude error: " + text, log4cplus::ERROR_LOG_LEVEL));
}

void TestClaudeClient::modelListIsFixedAndImmediate()
{
    QSignalSpy models(m_client.get(), &LLMClient::modelsReceived);
    m_client->listModels();
    QCOMPARE(models.count(), 1);
    const QStringList expected{ "claude-opus-4-7", "claude-sonnet-4-6", "claude-haiku-4-5" };
    QCOMPARE(models.first().first().toStringList(), expected);
    QCOMPARE(ClaudeClient::knownModels(), expected);
    QCOMPARE(m_peer->requestCount(), 0);
}

void TestClaudeClient::apiHostComesFromSettings()
{
    AppSettings* settings = AppSettings::instance();
    const QString group = AIChatSettings::kGroup;
    settings->remove(group, AIChatSettings::kAnthropicUrlKey);
    QCOMPARE(ClaudeClient().messagesEndpoint(), QUrl("https://api.anthropic.com/v1/messages"));

    settings->setValue(group, AIChatSettings::kAnthropicUrlKey, m_peer->url().toString());
    ClaudeClient configured;
    configured.setApiKey(kKey);
    QVERIFY(chatAndWait(configured, userSays("hi")).reply);
    QCOMPARE(m_peer->lastRequest().path, QString("/v1/messages"));
    settings->remove(group, AIChatSettings::kAnthropicUrlKey);
}

QTEST_GUILESS_MAIN(TestClaudeClient)
#include "tst_claudeclient.moc"
