/*
 * Checks the Ollama client from both sides: the JSON it sends to a recording local peer, and the
 * signals it emits for the canned answers that come back. init() builds a new peer and a client
 * pointed at it for every data row, with a default chat answer that tests replace when the reply
 * matters. Chats go through chatAndWait(), while model lists and capability checks are watched
 * with signal spies that must exist before the request is made. The settings are shared by the
 * whole process, so a temporary work directory is set up once, before anything reads them.
 */
#include "aichat/aichatsettings.h"
#include "aichat/ollamaclient.h"
#include "shell/appsettings.h"

#include "support/llmconversation.h"
#include "support/logcollector.h"
#include "support/recordinghttppeer.h"
#include "support/tempworkdir.h"
#include "support/testjson.h"
#include "support/testnet.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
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

// Lets message lists travel through QVariant as a test data column, in addColumn() and QFETCH.
Q_DECLARE_METATYPE(QList<LLMMessage>)

namespace {
constexpr int kWaitMs = 5000;
} // namespace

class TestOllamaClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void chatPostsJsonToApiChat();
    void chatCarriesConversationInOllamaForm_data();
    void chatCarriesConversationInOllamaForm();
    void toolsAreOfferedAsFunctionsOnlyWhenThereAreAny();
    void replyBecomesNeutral_data();
    void replyBecomesNeutral();
    void chatFailuresReachTheCaller_data();
    void chatFailuresReachTheCaller();
    void refusedConnectionGivesNetworkText();

    void modelNamesComeSortedWithoutEmptyOnes();
    void modelListFailures_data();
    void modelListFailures();
    void silentServerEndsModelListAfterTimeout();
    void capabilityCheckAsksApiShow_data();
    void capabilityCheckAsksApiShow();
    void requestsBypassEveryProxy();
    void serverAddressComesFromSettings();

private:
    std::unique_ptr<testsupport::TempWorkDir> m_workDir;
    std::unique_ptr<RecordingHttpPeer> m_peer;
    std::unique_ptr<OllamaClient> m_client;
};

void TestOllamaClient::initTestCase()
{
    // Before the settings accessor fixes its path.
    m_workDir = std::make_unique<testsupport::TempWorkDir>();
    // The directory is kept in a member, so it outlives the single tests, unlike the peer and the
    // client.
    QVERIFY(m_workDir->isValid());
}

void TestOllamaClient::init()
{
    m_peer = std::make_unique<RecordingHttpPeer>();
    QVERIFY(m_peer->listen());
    // An object with an empty message already counts as a reply, so tests that look only at the
    // request need no answer of their own.
    m_peer->answer("/api/chat", CannedReply::json(QJsonDocument(jsonObject(R"({"message":{}})"))));
    m_client = std::make_unique<OllamaClient>(m_peer->url(), nullptr);
}

void TestOllamaClient::cleanup()
{
    // The client goes first, so that a request still open ends before the peer it talks to is
    // destroyed.
    m_client.reset();
    m_peer.reset();
}

void TestOllamaClient::chatPostsJsonToApiChat()
{
    LogCollector log("ai.ollama");
    m_client->setModel("qwen3:8b");
    QVERIFY(chatAndWait(*m_client, userSays("hi")).reply);

    QCOMPARE(m_peer->requestCount(), 1);
    const auto request = m_peer->lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QString("/api/chat"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    const QJsonObject body = request.json().object();
    QCOMPARE(body.value("model").toString(), QString("qwen3:8b"));
    // Comparing the QJsonValue itself demands an explicit false. A missing key would be undefined
    // and fail here, whereas toBool() would turn it into false and hide the difference.
    QCOMPARE(body.value("stream"), QJsonValue(false));
    // The whole object is compared, so an additional option would fail the test as well as a
    // changed one.
    QCOMPARE(body.value("options").toObject(), jsonObject(R"({"num_ctx":32768})"));
    QVERIFY(log.contains("chat request: model=qwen3:8b messages=1", log4cplus::DEBUG_LOG_LEVEL));
}

void TestOllamaClient::chatCarriesConversationInOllamaForm_data()
{
    QTest::addColumn<QString>("systemPrompt");
    QTest::addColumn<QList<LLMMessage>>("messages");
    QTest::addColumn<QJsonArray>("expected");

    const LLMMessage user{ .role = "user", .content = "hi" };
    QTest::newRow("no system message for an empty prompt")
        << QString() << QList{ user } << jsonArray(R"([{"role":"user","content":"hi"}])");
    QTest::newRow("system message first")
        << "Be brief." << QList{ user }
        << jsonArray(R"([{"role":"system","content":"Be brief."},{"role":"user","content":"hi"}])");
    // The fields are given by position: role, content, calls, call id and tool name. The id
    // "call_0" does not appear in the expected message, because here a tool result is tied to its
    // tool by name.
    QTest::newRow("tool message names its tool")
        << QString() << QList{ LLMMessage{ "tool", R"({"ok":true})", {}, "call_0", "listJobs" } }
        << jsonArray(R"([{"role":"tool","content":"{\"ok\":true}","name":"listJobs"}])");
    // An empty tool name leaves the "name" key out altogether instead of sending an empty string.
    QTest::newRow("tool message without a name")
        << QString() << QList{ LLMMessage{ "tool", "{}", {}, "call_0", "" } }
        << jsonArray(R"([{"role":"tool","content":"{}"}])");
    // The stored calls used to go out in the neutral form, which Ollama reads as calls without
    // a name.
    QTest::newRow("assistant calls in Ollama's own form, no empty content")
        << QString()
        << QList{ LLMMessage{
               .role = "assistant",
               .toolCalls = jsonArray(R"([{"id":"c1","name":"listJobs","arguments":{"ecu":"D50"}},
                                            {"id":"c2","name":"getApiState","arguments":"{\"x\":2}"}])") } }
        << jsonArray(R"([{"role":"assistant","tool_calls":[
               {"id":"c1","function":{"name":"listJobs","arguments":{"ecu":"D50"}}},
               {"id":"c2","function":{"name":"getApiState","arguments":{"x":2}}}]}])");
    // Without calls there must be no "tool_calls" key, not even an empty array, since the arrays
    // are compared whole.
    QTest::newRow("assistant text without calls")
        << QString() << QList{ LLMMessage{ .role = "assistant", .content = "Done." } }
        << jsonArray(R"([{"role":"assistant","content":"Done."}])");
}

void TestOllamaClient::chatCarriesConversationInOllamaForm()
{
    QFETCH(QString, systemPrompt);
    QFETCH(QList<LLMMessage>, messages);
    QFETCH(QJsonArray, expected);

    // The prompt is set twice to show that the second value replaces the first. In rows with an
    // empty prompt this also proves that setting an empty one removes the earlier system message.
    m_client->setSystemPrompt("old prompt");
    m_client->setSystemPrompt(systemPrompt);
    QVERIFY(chatAndWait(*m_client, messages).reply);
    QCOMPARE(m_peer->requestCount(), 1);
    QCOMPARE(m_peer->lastRequest().json().object().value("messages").toArray(), expected);
}

void TestOllamaClient::toolsAreOfferedAsFunctionsOnlyWhenThereAreAny()
{
    const QJsonArray definitions = jsonArray(R"([{"name":"listJobs","description":"List jobs",
        "parameters":{"type":"object","properties":{},"required":[]}}])");
    // Definitions come in the neutral form and are wrapped on the way out: each becomes the
    // "function" member of an object whose type is "function".
    m_client->setTools(definitions);
    QVERIFY(chatAndWait(*m_client, userSays("hi")).reply);
    QCOMPARE(m_peer->lastRequest().json().object().value("tools").toArray(),
             jsonArray(R"([{"type":"function","function":{"name":"listJobs",
                 "description":"List jobs",
                 "parameters":{"type":"object","properties":{},"required":[]}}}])"));

    m_client->setTools({});
    QVERIFY(chatAndWait(*m_client, userSays("hi")).reply);
    // This asks for the key itself, because toArray() on a missing key also gives an empty array
    // and could not tell the two cases apart.
    QVERIFY(!m_peer->lastRequest().json().object().contains("tools"));
}

void TestOllamaClient::replyBecomesNeutral_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QJsonArray>("calls");

    QTest::newRow("text") << QByteArray(R"({"message":{"role":"assistant","content":"42"}})")
                          << "42" << QJsonArray();
    // These calls arrive without ids, so the client makes them from the position in the array: the
    // first becomes call_0 and the second call_1.
    QTest::newRow("ids made up by position")
        << QByteArray(R"({"message":{"content":"","tool_calls":[
               {"function":{"name":"listJobs","arguments":{"ecu":"A"}}},
               {"function":{"name":"getApiState","arguments":{}}}]}})")
        << "" << jsonArray(R"([{"id":"call_0","name":"listJobs","arguments":{"ecu":"A"}},
                               {"id":"call_1","name":"getApiState","arguments":{}}])");
    // The number follows the position and not the count of ids made so far. The first call keeps
    // "abc", and the second is still call_1 although there is no call_0.
    QTest::newRow("own id kept, counter advances")
        << QByteArray(R"({"message":{"content":"t","tool_calls":[
               {"id":"abc","function":{"name":"a","arguments":{}}},
               {"function":{"name":"b","arguments":{}}}]}})")
        << "t" << jsonArray(R"([{"id":"abc","name":"a","arguments":{}},
                                {"id":"call_1","name":"b","arguments":{}}])");
    // Valid JSON that is not an object gives a reply with no text and no calls. Only a body that
    // cannot be parsed as JSON is a chat error, as the failure rows below show.
    QTest::newRow("array body is an empty reply") << QByteArray("[1,2]") << "" << QJsonArray();
}

void TestOllamaClient::replyBecomesNeutral()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, content);
    QFETCH(QJsonArray, calls);

    m_peer->answer("/api/chat", CannedReply::text(body));
    const std::optional<LLMAssistantReply> reply = chatAndWait(*m_client, userSays("hi")).reply;
    QVERIFY(reply);
    QCOMPARE(reply->content, content);
    QCOMPARE(reply->toolCalls, calls);
}

void TestOllamaClient::chatFailuresReachTheCaller_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error"); // empty: the network layer's text

    QTest::newRow("service error text")
        << 404 << QByteArray(R"({"error":"model not found"})") << "model not found";
    // The expected text is an empty string and not a null one, so the emitted error must itself be
    // empty: the number 7 is not turned into text, and the network layer's text does not take its
    // place.
    QTest::newRow("error that is no text") << 500 << QByteArray(R"({"error":7})") << "";
    QTest::newRow("error body without JSON") << 500 << QByteArray("oops") << QString();
    // A status of 200 does not make a success by itself; a body that cannot be parsed ends in
    // errorOccurred with the client's own text.
    QTest::newRow("success body without JSON")
        << 200 << QByteArray("<html>") << "Failed to parse Ollama response";
}

void TestOllamaClient::chatFailuresReachTheCaller()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);

    LogCollector log("ai.ollama");
    m_peer->answer("/api/chat", CannedReply::text(body, status));
    const testsupport::ChatOutcome outcome = chatAndWait(*m_client, userSays("hi"));
    QVERIFY(outcome.error);
    QVERIFY(!outcome.reply);

    const QString text = *outcome.error;
    // The test is isNull() and not isEmpty(), because the column uses both: null stands for the
    // network layer's text, while an empty string is compared exactly like other expected texts.
    if (error.isNull())
        QVERIFY2(text.contains("Internal Server Error"), qPrintable(text));
    else
        QCOMPARE(text, error);
    // The log line is required only for HTTP failures. For the parse failure with status 200 this
    // test makes no demand on the log.
    if (status != 200)
        QVERIFY(log.contains("Ollama error: " + text, log4cplus::ERROR_LOG_LEVEL));
}

void TestOllamaClient::refusedConnectionGivesNetworkText()
{
    // Nothing listens on the free port, so the connection is refused at once instead of running
    // into a time-out.
    OllamaClient client(QUrl(QString("http://127.0.0.1:%1").arg(testsupport::freeTcpPort())),
                        nullptr);
    QSignalSpy errors(&client, &LLMClient::errorOccurred);
    QSignalSpy models(&client, &LLMClient::modelsError);
    client.chat(userSays("hi"));
    client.listModels();
    QVERIFY(errors.wait(kWaitMs));
    // The list error may already have arrived while the line above waited for the chat error.
    // QSignalSpy::wait() would then wait for another signal and fail, so the count is polled
    // instead.
    QTRY_COMPARE_WITH_TIMEOUT(models.count(), 1, kWaitMs);
    QCOMPARE(errors.first().first().toString(), QString("Connection refused"));
    QCOMPARE(models.first().first().toString(), QString("Connection refused"));
}

void TestOllamaClient::modelNamesComeSortedWithoutEmptyOnes()
{
    m_peer->answer("/api/tags",
                   CannedReply::json(QJsonDocument(jsonObject(
                       R"({"models":[{"name":"qwen"},{"name":"Mistral"},
                                        {"name":"alpha"},{"name":""},{"size":3}]})"))));
    QSignalSpy models(m_client.get(), &LLMClient::modelsReceived);
    m_client->listModels();
    QVERIFY(models.wait(kWaitMs));
    // The order ignores case: a plain comparison would put "Mistral" first, since capitals sort
    // before small letters. The entry with an empty name and the one with no name at all are both
    // dropped.
    QCOMPARE(models.first().first().toStringList(), QStringList({ "alpha", "Mistral", "qwen" }));
    QCOMPARE(m_peer->lastRequest().method, QByteArray("GET"));
    QCOMPARE(m_peer->lastRequest().path, QString("/api/tags"));
}

void TestOllamaClient::modelListFailures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error"); // empty: the network layer's text

    // Unlike a chat reply, a model list whose body is an array counts as a parse failure, even
    // though it is valid JSON.
    QTest::newRow("array body") << 200 << QByteArray("[]") << "Failed to parse /api/tags response";
    QTest::newRow("no JSON") << 200 << QByteArray("x") << "Failed to parse /api/tags response";
    QTest::newRow("server error") << 500 << QByteArray(R"({"error":"busy"})") << QString();
}

void TestOllamaClient::modelListFailures()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);

    LogCollector log("ai.ollama");
    m_peer->answer("/api/tags", CannedReply::text(body, status));
    QSignalSpy failures(m_client.get(), &LLMClient::modelsError);
    QSignalSpy models(m_client.get(), &LLMClient::modelsReceived);
    m_client->listModels();
    QVERIFY(failures.wait(kWaitMs));
    // A failed request must not also deliver a list, not even an empty one, which a caller could
    // take for a server without models.
    QCOMPARE(models.count(), 0);
    const QString text = failures.first().first().toString();
    if (error.isNull()) {
        QVERIFY2(text.contains("Internal Server Error"), qPrintable(text));
        // A failed list is logged as a warning, whereas a failed chat is logged as an error.
        QVERIFY(log.contains("listModels error: " + text, log4cplus::WARN_LOG_LEVEL));
    } else {
        QCOMPARE(text, error);
    }
}

void TestOllamaClient::silentServerEndsModelListAfterTimeout()
{
    // The default is compared before it is shortened, so that the constant and the client's
    // initial value cannot drift apart unnoticed.
    QCOMPARE(m_client->modelListTimeout(), OllamaClient::kModelListTimeoutMs);
    m_peer->answer("/api/tags", CannedReply::quiet());
    m_client->setModelListTimeout(150);
    QSignalSpy failures(m_client.get(), &LLMClient::modelsError);
    m_client->listModels();
    QVERIFY(failures.wait(kWaitMs));
    QCOMPARE(failures.first().first().toString(), QString("Operation canceled"));
}

void TestOllamaClient::capabilityCheckAsksApiShow_data()
{
    // The whole canned reply is a column, so one test body can cover JSON, plain text, HTTP errors
    // and a server that stays silent.
    QTest::addColumn<CannedReply>("answer");
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("error"); // empty: none; else a part of the text

    // The list holds a number between two names; entries that are not strings are skipped and the
    // order of the others is kept.
    QTest::newRow("named capabilities") << CannedReply::json(
        QJsonDocument(jsonObject(R"({"capabilities":["completion",3,"tools"]})")))
                                        << QStringList{ "completion", "tools" } << QString();
    // An answer without a "capabilities" key is a success with an empty list, not an error.
    QTest::newRow("none listed") << CannedReply::json(
        QJsonDocument(jsonObject(R"({"details":{}})")))
                                 << QStringList() << QString();
    QTest::newRow("service error text")
        << CannedReply::text(R"({"error":"model 'm' not found"})", 404) << QStringList()
        << "model 'm' not found";
    QTest::newRow("error body without JSON")
        << CannedReply::text("oops", 500) << QStringList() << "Internal Server Error";
    QTest::newRow("success body without JSON")
        << CannedReply::text("tools") << QStringList() << "Failed to parse /api/show response";
    // The model list's time-out, shortened below.
    QTest::newRow("silent server") << CannedReply::quiet() << QStringList() << "Operation canceled";
}

void TestOllamaClient::capabilityCheckAsksApiShow()
{
    QFETCH(CannedReply, answer);
    QFETCH(QStringList, capabilities);
    QFETCH(QString, error);

    LogCollector log("ai.ollama");
    m_peer->answer("/api/show", answer);
    // Only the silent row gets the short limit. The others keep the default, so that a slow
    // machine does not cancel an answer that is on its way.
    m_client->setModelListTimeout(answer.silent ? 150 : OllamaClient::kModelListTimeoutMs);
    QSignalSpy received(m_client.get(), &OllamaClient::capabilitiesReceived);
    QSignalSpy failed(m_client.get(), &OllamaClient::capabilitiesError);
    m_client->requestCapabilities("m");
    // The sum lets the wait end on either signal, and it also fails if both are emitted by then.
    QTRY_COMPARE_WITH_TIMEOUT(received.count() + failed.count(), 1, kWaitMs);

    const auto request = m_peer->lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QString("/api/show"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    // The body is compared as raw bytes, so the compact form without spaces is part of what is
    // checked.
    QCOMPARE(request.body, QByteArray(R"({"name":"m"})"));
    if (error.isEmpty()) {
        // Both signals carry the model's name first, so a receiver can tell which request an
        // outcome belongs to.
        QCOMPARE(received.first().at(0).toString(), QString("m"));
        QCOMPARE(received.first().at(1).toStringList(), capabilities);
        return;
    }
    QCOMPARE(failed.first().at(0).toString(), QString("m"));
    const QString text = failed.first().at(1).toString();
    QVERIFY2(text.contains(error), qPrintable(text));
    // Network and service errors must be logged with the same text that was emitted; parse
    // failures are left out of this check.
    if (!text.startsWith("Failed to parse"))
        QVERIFY(log.contains("capabilities of m: " + text, log4cplus::WARN_LOG_LEVEL));
}

void TestOllamaClient::requestsBypassEveryProxy()
{
    // Qt never proxies loopback hosts itself, so only a server set up elsewhere on the network
    // would show the difference; the manager's own setting is what keeps it direct.
    const auto* manager = m_client->findChild<QNetworkAccessManager*>();
    QVERIFY(manager);
    QCOMPARE(manager->proxy().type(), QNetworkProxy::NoProxy);
}

void TestOllamaClient::serverAddressComesFromSettings()
{
    AppSettings* settings = AppSettings::instance();
    const QString group = AIChatSettings::kGroup;
    // The key is removed first, so that the default address is tested and not a value stored
    // earlier.
    settings->remove(group, AIChatSettings::kOllamaUrlKey);
    QCOMPARE(OllamaClient().chatEndpoint(), QUrl("http://localhost:11434/api/chat"));

    // The stored address ends in a slash, and the expected endpoint still has a single one before
    // "api", so the path must be joined without doubling it.
    settings->setValue(group, AIChatSettings::kOllamaUrlKey, m_peer->url("/").toString());
    OllamaClient configured;
    QCOMPARE(configured.chatEndpoint(), m_peer->url("/api/chat"));
    QVERIFY(chatAndWait(configured, userSays("hi")).reply);
    // The settings object is shared, so the peer's address must not stay behind for clients made
    // later.
    settings->remove(group, AIChatSettings::kOllamaUrlKey);
}

QTEST_GUILESS_MAIN(TestOllamaClient)
#include "tst_ollamaclient.moc"
