/*
 * Checks the client for OpenAI-style services, which is driven by a provider record holding its
 * endpoints, label and models. init() starts a recording local peer, points a sample record at it
 * and sets a key; a test then changes the record, the key or the peer's answer before it sends
 * anything. Chat tests compare the request body or the neutral reply, and the failure tests check
 * the provider's label in the error text. Model lists follow another rule: when no usable list can
 * be fetched, the configured models are delivered instead of an error.
 */
#include "aichat/openaicompatibleclient.h"

#include "support/llmconversation.h"
#include "support/logcollector.h"
#include "support/recordinghttppeer.h"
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

// Needed for the message list column, whose values are stored in a QVariant.
Q_DECLARE_METATYPE(QList<LLMMessage>)

namespace {

constexpr int kWaitMs = 5000;
const QString kKey = QStringLiteral("sk-or-test-abcdef");
const QString kChatPath = QStringLiteral("/api/v1/chat/completions");
const QString kModelsPath = QStringLiteral("/api/v1/models");

// Takes the message as ready JSON, so a row can supply null content or tool calls and not just
// plain text.
QByteArray choiceWith(const QByteArray& messageJson)
{
    return R"({"choices":[{"index":0,"message":)" + messageJson + "}]}";
}

} // namespace

class TestOpenAICompatibleClient : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void refusesToSendWithoutKeyOrEndpoint_data();
    void refusesToSendWithoutKeyOrEndpoint();
    void requestGoesToTheEndpointWithBearerKey();
    void conversationBecomesChatMessages_data();
    void conversationBecomesChatMessages();
    void replyBecomesNeutral_data();
    void replyBecomesNeutral();
    void failuresNameTheProvider_data();
    void failuresNameTheProvider();
    void fetchedModelsComeSorted();
    void configuredModelsStandIn_data();
    void configuredModelsStandIn();
    void providerSetsTheModelOnlyWhenNoneIsSet();

private:
    OpenAICompatibleProvider provider() const;

    std::unique_ptr<RecordingHttpPeer> m_peer;
    std::unique_ptr<OpenAICompatibleClient> m_client;
};

OpenAICompatibleProvider TestOpenAICompatibleClient::provider() const
{
    // The record reads the peer's address, so it can be built only after init() has created the
    // peer. The models are listed out of alphabetical order on purpose of the later comparison: a
    // sorted result would be noticed.
    return { .id = "openrouter",
             .label = "OpenRouter",
             .endpoint = m_peer->url(kChatPath).toString(),
             .modelsEndpoint = m_peer->url(kModelsPath).toString(),
             .models = { "z-model", "a-model" },
             .defaultModel = "z-model" };
}

void TestOpenAICompatibleClient::init()
{
    m_peer = std::make_unique<RecordingHttpPeer>();
    QVERIFY(m_peer->listen());
    m_peer->answer(kChatPath, CannedReply::text(choiceWith(R"({"content":"ok"})")));
    m_client = std::make_unique<OpenAICompatibleClient>();
    // The new client has no model yet, so this also selects the record's default, "z-model", which
    // the request tests expect.
    m_client->setProvider(provider());
    m_client->setApiKey(kKey);
}

void TestOpenAICompatibleClient::cleanup()
{
    // As the client may still hold an open request to the peer, it is destroyed first.
    m_client.reset();
    m_peer.reset();
}

void TestOpenAICompatibleClient::refusesToSendWithoutKeyOrEndpoint_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("withEndpoint");
    QTest::addColumn<QString>("error");

    QTest::newRow("no key") << QString() << true << "No API key configured for OpenRouter.";
    // With both missing, the expected text is still the one about the key, which fixes the order
    // of the two checks.
    QTest::newRow("no key, no endpoint")
        << QString() << false << "No API key configured for OpenRouter.";
    QTest::newRow("no endpoint") << kKey << false << "Provider endpoint not configured.";
}

void TestOpenAICompatibleClient::refusesToSendWithoutKeyOrEndpoint()
{
    QFETCH(QString, key);
    QFETCH(bool, withEndpoint);
    QFETCH(QString, error);

    OpenAICompatibleProvider record = provider();
    if (!withEndpoint)
        record.endpoint.clear();
    m_client->setProvider(record);
    m_client->setApiKey(key);
    QSignalSpy errors(m_client.get(), &LLMClient::errorOccurred);
    m_client->chat(userSays("first"));
    // The count is read straight after the call, with no event loop in between, so the refusal
    // must be emitted inside chat() itself. A receiver must be ready for the signal before chat()
    // returns.
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().first().toString(), error);

    // A refusal must leave the client usable: once the record and key are restored, the next chat
    // succeeds. The single request counted below is that second one, so the refused chat never
    // reached the peer.
    m_client->setProvider(provider());
    m_client->setApiKey(kKey);
    QVERIFY(chatAndWait(*m_client, userSays("second")).reply);
    QCOMPARE(m_peer->requestCount(), 1);
}

void TestOpenAICompatibleClient::requestGoesToTheEndpointWithBearerKey()
{
    LogCollector log;
    QVERIFY(chatAndWait(*m_client, userSays("hi")).reply);
    const auto request = m_peer->lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, kChatPath);
    QCOMPARE(request.header("Authorization"), "Bearer " + kKey.toUtf8());
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    // Nothing beyond the model and the messages: no stream flag, limits or tool choice.
    QCOMPARE(request.json().object(),
             jsonObject(R"({"model":"z-model","messages":[{"role":"user","content":"hi"}]})"));
    QVERIFY(log.contains("chat request to openrouter model=z-model messages=1",
                         log4cplus::DEBUG_LOG_LEVEL, "ai.openai_compat"));
    // The collector was created before the chat and the key did go out in the header, so a count
    // of zero shows that logging the request leaves it out.
    QCOMPARE(log.count(kKey), 0);

    // Tools and the system prompt are set on the same client after its first chat, which shows
    // that later requests pick up the new values.
    m_client->setTools(jsonArray(R"([{"name":"listJobs","description":"d",
                                      "parameters":{"type":"object"}}])"));
    m_client->setSystemPrompt("Be brief.");
    QVERIFY(chatAndWait(*m_client, userSays("hi")).reply);
    const QJsonObject body = m_peer->lastRequest().json().object();
    QCOMPARE(body.value("tools").toArray(),
             jsonArray(R"([{"type":"function","function":{"name":"listJobs","description":"d",
                                                           "parameters":{"type":"object"}}}])"));
    // The system message must come first, ahead of the user's message.
    QCOMPARE(body.value("messages")[0].toObject(),
             jsonObject(R"({"role":"system","content":"Be brief."})"));
}

void TestOpenAICompatibleClient::conversationBecomesChatMessages_data()
{
    QTest::addColumn<QList<LLMMessage>>("messages");
    QTest::addColumn<QJsonArray>("expected");

    // Here a result is tied to its call by "tool_call_id", and the tool's name is not sent. The
    // Ollama form does the opposite, so the neutral message has to carry both.
    QTest::newRow("tool result") << QList{
        LLMMessage{ "tool", R"({"ok":true})", {}, "call_7", "listJobs" }
    } << jsonArray(R"([{"role":"tool","content":"{\"ok\":true}","tool_call_id":"call_7"}])");
    QTest::newRow("assistant without calls")
        << QList{ LLMMessage{ .role = "assistant", .content = "Done." } }
        << jsonArray(R"([{"role":"assistant","content":"Done."}])");
    // This format wants arguments as text. Stored text goes out character for character, including
    // its spaces, while an object such as {"ecu":"D50"} is written as compact JSON. The empty
    // content is sent as an empty string and not left out.
    QTest::newRow("stored arguments text unchanged, object as compact text") << QList{
        LLMMessage{ .role = "assistant",
                    .toolCalls = jsonArray(R"([{"id":"c1","name":"a","arguments":"{ \"x\" : 1 }"},
                                          {"id":"c2","name":"b","arguments":{"ecu":"D50"}}])") }
    } << jsonArray(R"([{"role":"assistant","content":"","tool_calls":[
               {"id":"c1","type":"function","function":{"name":"a","arguments":"{ \"x\" : 1 }"}},
               {"id":"c2","type":"function",
                "function":{"name":"b","arguments":"{\"ecu\":\"D50\"}"}}]}])");
}

void TestOpenAICompatibleClient::conversationBecomesChatMessages()
{
    QFETCH(QList<LLMMessage>, messages);
    QFETCH(QJsonArray, expected);

    QVERIFY(chatAndWait(*m_client, messages).reply);
    QCOMPARE(m_peer->lastRequest().json().object().value("messages").toArray(), expected);
}

void TestOpenAICompatibleClient::replyBecomesNeutral_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QJsonArray>("calls");

    QTest::newRow("text of the first choice only") << QByteArray(
        R"({"choices":[{"message":{"content":"one"}},{"message":{"content":"two"}}]})")
                                                   << "one" << QJsonArray();
    // Arguments arrive as text and become objects. The text of c1 parses to {"ecu":"A"}; that of
    // c2 is valid JSON but an array, and that of c3 is not JSON, so both give an empty object and
    // the calls themselves are kept. Null content becomes empty text.
    QTest::newRow("null content with calls")
        << choiceWith(R"({"content":null,"tool_calls":[
               {"id":"c1","type":"function","function":{"name":"a","arguments":"{\"ecu\":\"A\"}"}},
               {"id":"c2","type":"function","function":{"name":"b","arguments":"[1]"}},
               {"id":"c3","type":"function","function":{"name":"c","arguments":"not json"}}]})")
        << "" << jsonArray(R"([{"id":"c1","name":"a","arguments":{"ecu":"A"}},
                               {"id":"c2","name":"b","arguments":{}},
                               {"id":"c3","name":"c","arguments":{}}])");
}

void TestOpenAICompatibleClient::replyBecomesNeutral()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, content);
    QFETCH(QJsonArray, calls);

    // Replaces the default answer that init() set for the same path.
    m_peer->answer(kChatPath, CannedReply::text(body));
    const std::optional<LLMAssistantReply> reply = chatAndWait(*m_client, userSays("hi")).reply;
    QVERIFY(reply);
    QCOMPARE(reply->content, content);
    QCOMPARE(reply->toolCalls, calls);
}

void TestOpenAICompatibleClient::failuresNameTheProvider_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error"); // null: the label and the network layer's text

    QTest::newRow("type and message")
        << 429 << QByteArray(R"({"error":{"type":"rate_limit","message":"slow down"}})")
        << "OpenRouter — rate_limit: slow down";
    // The place of the type stays in the text when the service sends none, so nothing stands
    // between the dash and the colon. The numeric code is not used in its stead.
    QTest::newRow("message without type")
        << 400 << QByteArray(R"({"error":{"message":"msg","code":400}})") << "OpenRouter — : msg";
    // A null string, unlike the literal texts of the other rows, asks for the label followed by
    // the network layer's text.
    QTest::newRow("error body without JSON") << 500 << QByteArray("down") << QString();
    QTest::newRow("success body without JSON")
        << 200 << QByteArray("<html>") << "OpenRouter — failed to parse response";
    // A parsed body without a choice is an error and not an empty reply; a missing "choices" key,
    // as in the next row, is treated the same way.
    QTest::newRow("empty choices")
        << 200 << QByteArray(R"({"choices":[]})") << "OpenRouter — empty choices array";
    QTest::newRow("no choices") << 200 << QByteArray("{}") << "OpenRouter — empty choices array";
}

void TestOpenAICompatibleClient::failuresNameTheProvider()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);

    LogCollector log("ai.openai_compat");
    m_peer->answer(kChatPath, CannedReply::text(body, status));
    const testsupport::ChatOutcome outcome = chatAndWait(*m_client, userSays("hi"));
    QVERIFY(outcome.error);
    QVERIFY(!outcome.reply);

    const QString text = *outcome.error;
    if (error.isNull()) {
        QVERIFY2(text.startsWith("OpenRouter — ") && text.contains("Internal Server Error"),
                 qPrintable(text));
    } else {
        QCOMPARE(text, error);
    }
    if (status != 200) {
        // The log line carries the detail without the label, so the label is cut off before the
        // comparison: "OpenRouter — rate_limit: slow down" leaves "rate_limit: slow down".
        const QString detail = text.mid(QString("OpenRouter — ").size());
        QVERIFY(log.contains("error: " + detail, log4cplus::ERROR_LOG_LEVEL));
    }
}

void TestOpenAICompatibleClient::fetchedModelsComeSorted()
{
    m_peer->answer(kModelsPath, CannedReply::json(QJsonDocument(jsonObject(R"({"data":[
        {"id":"mistral"},{"id":"Llama-3"},{"id":""},{"object":"model"},{"id":"gpt-4o"}]})"))));
    QSignalSpy models(m_client.get(), &LLMClient::modelsReceived);
    m_client->listModels();
    QVERIFY(models.wait(kWaitMs));
    // Sorting ignores case; otherwise the capital would put "Llama-3" ahead of "gpt-4o". Entries
    // with an empty or missing id are dropped.
    QCOMPARE(models.first().first().toStringList(),
             QStringList({ "gpt-4o", "Llama-3", "mistral" }));
    const auto request = m_peer->lastRequest();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, kModelsPath);
    // The model list is requested with the same bearer key as a chat.
    QCOMPARE(request.header("Authorization"), "Bearer " + kKey.toUtf8());
}

void TestOpenAICompatibleClient::configuredModelsStandIn_data()
{
    QTest::addColumn<bool>("withModelsEndpoint");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("status"); // 0: no list is fetched at all
    QTest::addColumn<QByteArray>("body");

    // The body holds a usable id, but the status is 500, so it must be ignored and "x" must not
    // appear in the result.
    QTest::newRow("failed fetch") << true << kKey << 500 << QByteArray(R"({"data":[{"id":"x"}]})");
    QTest::newRow("no JSON") << true << kKey << 200 << QByteArray("garbage");
    // The fetch succeeds and parses, yet no entry has a usable id, so the result counts as no list
    // at all.
    QTest::newRow("no ids") << true << kKey << 200 << QByteArray(R"({"data":[{"id":""}]})");
    QTest::newRow("no models endpoint") << false << kKey << 0 << QByteArray();
    QTest::newRow("no key") << true << QString() << 0 << QByteArray();
}

void TestOpenAICompatibleClient::configuredModelsStandIn()
{
    QFETCH(bool, withModelsEndpoint);
    QFETCH(QString, key);
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    // Status 0 is only a mark for the test and is replaced by 200 here. If the client did send a
    // request in such a row, the request count below would show it.
    m_peer->answer(kModelsPath, CannedReply::text(body, status ? status : 200));
    OpenAICompatibleProvider record = provider();
    if (!withModelsEndpoint)
        record.modelsEndpoint.clear();
    m_client->setProvider(record);
    m_client->setApiKey(key);

    QSignalSpy models(m_client.get(), &LLMClient::modelsReceived);
    QSignalSpy failures(m_client.get(), &LLMClient::modelsError);
    m_client->listModels();
    if (status == 0) {
        QCOMPARE(models.count(), 1); // at once, inside the call
        QCOMPARE(m_peer->requestCount(), 0);
    } else {
        // A fetched list arrives through the event loop, so it has to be waited for. In the branch
        // above the signal has already been emitted, and a wait would look for a second one and
        // time out.
        QVERIFY(models.wait(kWaitMs));
        QCOMPARE(m_peer->requestCount(), 1);
    }
    // Configured models keep the record's own order, "z-model" before "a-model"; only fetched
    // lists are sorted.
    QCOMPARE(models.first().first().toStringList(), QStringList({ "z-model", "a-model" }));
    // The fallback replaces the error: modelsError stays silent even when the fetch itself failed.
    QCOMPARE(failures.count(), 0);
}

void TestOpenAICompatibleClient::providerSetsTheModelOnlyWhenNoneIsSet()
{
    // A separate client is needed because the member already got its model from the provider in
    // init().
    OpenAICompatibleClient fresh;
    fresh.setProvider(provider());
    QCOMPARE(fresh.model(), QString("z-model"));
    QCOMPARE(fresh.providerId(), QString("openrouter"));
    QCOMPARE(fresh.provider(), provider());

    fresh.setModel("picked");
    OpenAICompatibleProvider other = provider();
    other.defaultModel = "other";
    // The new record's default is "other", but a model set by hand survives a change of provider,
    // so "picked" must remain.
    fresh.setProvider(other);
    QCOMPARE(fresh.model(), QString("picked"));
}

// The tests need an event loop but no windows, so the main function without a GUI is enough. The
// moc output is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestOpenAICompatibleClient)
#include "tst_openaicompatibleclient.moc"
