/*
 * Runs shared checks against several chat clients, each talking to a local HTTP peer that records
 * requests and plays canned replies. The data functions name a kind, and the helpers turn that one
 * string into the request path, the client and a success body, so all of them must agree on it. A
 * test first sets the peer's answer for the path, then builds the client and chats, and at the end
 * compares the emitted results with the requests the peer counted.
 */
#include "aichat/claudeclient.h"
#include "aichat/ollamaclient.h"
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
using testsupport::jsonObject;
using testsupport::LogCollector;
using testsupport::RecordingHttpPeer;
using testsupport::userSays;

namespace {

constexpr int kWaitMs = 5000;
const QString kKey = QStringLiteral("sk-secret-4f1c9e");

// A kind other than the two named ones falls through to the OpenAI form, so the row value "openai"
// gives "/v1/chat/completions".
QString chatPath(const QString& kind)
{
    if (kind == "ollama")
        return "/api/chat";
    if (kind == "claude")
        return "/v1/messages";
    return "/v1/chat/completions";
}

// A client of the kind, pointed at the peer, with a key where the kind takes one.
std::unique_ptr<LLMClient> makeClient(const QString& kind, const RecordingHttpPeer& peer)
{
    if (kind == "ollama")
        return std::make_unique<OllamaClient>(peer.url(), nullptr);
    if (kind == "claude") {
        auto client = std::make_unique<ClaudeClient>(peer.url(), nullptr);
        client->setApiKey(kKey);
        return client;
    }
    // This client takes complete endpoint addresses instead of a base address, so the path is
    // joined here.
    auto client = std::make_unique<OpenAICompatibleClient>();
    client->setProvider({ .id = "local",
                          .label = "Local",
                          .endpoint = peer.url(chatPath(kind)).toString(),
                          .modelsEndpoint = peer.url("/v1/models").toString(),
                          .models = {},
                          .defaultModel = "m" });
    client->setApiKey(kKey);
    return client;
}

// A success body of the kind's wire format carrying the text.
QByteArray answerWith(const QString& kind, const QString& text)
{
    // The text is spliced in without JSON escaping, so it must hold no quotes or backslashes.
    if (kind == "ollama")
        return R"({"message":{"content":")" + text.toUtf8() + R"("}})";
    if (kind == "claude")
        return R"({"content":[{"type":"text","text":")" + text.toUtf8() + R"("}]})";
    return R"({"choices":[{"message":{"content":")" + text.toUtf8() + R"("}}]})";
}

void addKinds(bool keyedOnly)
{
    QTest::addColumn<QString>("kind");
    // Tests about the key leave this row out, since makeClient() gives that client no key.
    if (!keyedOnly)
        QTest::newRow("ollama") << "ollama";
    QTest::newRow("claude") << "claude";
    QTest::newRow("openai-compatible") << "openai";
}

} // namespace

// What every client promises the chat loop, and how each treats its API key.
class TestLLMClient : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void abortedChatsEmitNothing_data() { addKinds(false); }
    void abortedChatsEmitNothing();
    void stalledChatEndsWithNetworkText_data();
    void stalledChatEndsWithNetworkText();
    void keyIsNotCarriedToAnotherOrigin_data() { addKinds(true); }
    void keyIsNotCarriedToAnotherOrigin();
    void keyEchoedByTheServiceIsMasked_data() { addKinds(true); }
    void keyEchoedByTheServiceIsMasked();

private:
    std::unique_ptr<RecordingHttpPeer> m_peer;
};

void TestLLMClient::init()
{
    // Qt Test calls init() before each data row, so request counts start from zero every time.
    m_peer = std::make_unique<RecordingHttpPeer>();
    QVERIFY(m_peer->listen());
}

void TestLLMClient::cleanup()
{
    m_peer.reset();
}

void TestLLMClient::abortedChatsEmitNothing()
{
    QFETCH(QString, kind);
    m_peer->answer(chatPath(kind), CannedReply::quiet());
    const auto client = makeClient(kind, *m_peer);
    QSignalSpy replies(client.get(), &LLMClient::responseReceived);
    QSignalSpy errors(client.get(), &LLMClient::errorOccurred);

    client->chat(userSays("one"));
    client->chat(userSays("two"));
    // Both requests must have reached the peer before the abort, or the test would not cover chats
    // that are already under way.
    QTRY_COMPARE_WITH_TIMEOUT(m_peer->requestCount(), 2, kWaitMs);
    client->abortRequests();

    // A request made after the abort is answered, and it is the only answer.
    m_peer->answer(chatPath(kind), CannedReply::text(answerWith(kind, "three")));
    client->chat(userSays("three"));
    QVERIFY(replies.wait(kWaitMs));
    // The spies were attached before the first chat, so a late signal from either aborted chat
    // would raise this count or the error count.
    QCOMPARE(replies.count(), 1);
    QCOMPARE(replies.first().first().value<LLMAssistantReply>().content, QString("three"));
    QCOMPARE(errors.count(), 0);
}

void TestLLMClient::stalledChatEndsWithNetworkText_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("defaultTimeout");
    // A local model is waited for as long as the connection stays open.
    QTest::newRow("ollama") << "ollama" << 0;
    QTest::newRow("claude") << "claude" << 120000;
    QTest::newRow("openai-compatible") << "openai" << 120000;
}

void TestLLMClient::stalledChatEndsWithNetworkText()
{
    QFETCH(QString, kind);
    QFETCH(int, defaultTimeout);
    m_peer->answer(chatPath(kind), CannedReply::quiet());
    const auto client = makeClient(kind, *m_peer);
    QCOMPARE(client->chatTimeout(), defaultTimeout);

    // The default was compared first; the short limit then spares the row a wait of 120000 ms, or
    // an endless one where the default is 0.
    client->setChatTimeout(150);
    const std::optional<QString> error = chatAndWait(*client, userSays("hi")).error;
    QVERIFY(error);
    // Only a part is compared, because a client may put its provider's label in front of the
    // network text.
    QVERIFY2(error->contains("Operation canceled"), qPrintable(*error));
}

void TestLLMClient::keyIsNotCarriedToAnotherOrigin()
{
    QFETCH(QString, kind);
    // A second peer listens on its own port, which makes it a different origin from m_peer.
    RecordingHttpPeer elsewhere;
    QVERIFY(elsewhere.listen());
    elsewhere.answer(chatPath(kind), CannedReply::text(answerWith(kind, "stolen")));
    m_peer->answer(chatPath(kind), CannedReply::redirect(elsewhere.url(chatPath(kind))));

    const auto client = makeClient(kind, *m_peer);
    const testsupport::ChatOutcome outcome = chatAndWait(*client, userSays("hi"));
    QVERIFY(outcome.error);
    QVERIFY(!outcome.reply);
    // An error alone would not show where the request went. One request here and none there prove
    // that the redirect was not followed.
    QCOMPARE(m_peer->requestCount(), 1);
    QCOMPARE(elsewhere.requestCount(), 0);
}

void TestLLMClient::keyEchoedByTheServiceIsMasked()
{
    QFETCH(QString, kind);
    LogCollector log;
    const QByteArray body = R"({"error":{"type":"authentication_error",
        "message":"Incorrect API key provided: )"
        + kKey.toUtf8() + R"("}})";
    m_peer->answer(chatPath(kind), CannedReply::text(body, 401));

    const auto client = makeClient(kind, *m_peer);
    const std::optional<QString> error = chatAndWait(*client, userSays("hi")).error;
    QVERIFY(error);
    const QString text = *error;
    QVERIFY2(text.contains("Incorrect API key provided: ***"), qPrintable(text));
    // The key can leak through the emitted text or through the log, so each is checked separately.
    QVERIFY(!text.contains(kKey));
    QVERIFY(log.contains("Incorrect API key provided", log4cplus::ERROR_LOG_LEVEL));
    QCOMPARE(log.count(kKey), 0);
}

QTEST_GUILESS_MAIN(TestLLMClient)
#include "tst_llmclient.moc"
