/*
 * Drives DeEnTranslator against a TranslationPeer that hands out canned replies. A text first goes
 * to the memory query at /get; if that fails and the fallback is on, the client loads /translator
 * and then sends the text to /ttranslatev3. Most tests set replies on the peer, call
 * translateAndWait(), and compare the Outcome it builds from the two result signals with what the
 * peer saw. init() gives each test and each data row a fresh peer and client, so request counts
 * start at zero and settings do not carry over.
 */
#include "translation/deentranslator.h"

#include "support/tempworkdir.h"
#include "support/translationpeer.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using testsupport::CannedReply;
using testsupport::TranslationPeer;

namespace {

// An upper bound, not a delay: the waits end as soon as their condition holds. It is shorter than
// the client's own 20000 ms transfer timeout, so a request that gets no reply ends as an
// unanswered Outcome before the client gives up.
constexpr int kWaitMs = 10000;

// Result of one translateAndWait() call. Three cases are possible: nothing came in time (answered
// false), failure (answered true, finished false) and success (both true).
struct Outcome
{
    bool answered = false;
    bool finished = false;
    QString text; // the translation, or the failure reason
    // Filled only on success, as is backend; after a failure both stay empty.
    QList<TmMatch> matches;
    QString backend;
};

// Builds a reply body by joining pieces of JSON. The status goes in bare, so the caller picks its
// JSON type: "200" gives a number, R"("200")" a string. Translation and details land between
// quotes without escaping and must not contain quotes or backslashes of their own.
// memoryReply("403", "") gives
// {"responseData":{"translatedText":""},"responseDetails":"","responseStatus":403}.
QByteArray memoryReply(const QByteArray& status, const QByteArray& translation,
                       const QByteArray& details = "")
{
    return R"({"responseData":{"translatedText":")" + translation + R"("},"responseDetails":")"
        + details + R"(","responseStatus":)" + status + "}";
}

} // namespace

// Qt Test runs each private slot as a test, except the setup and cleanup slots; a slot ending in
// _data supplies the rows for the slot of the same name, which then runs once per row.
class TestDeEnTranslator : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void queryCarriesTextPairAndEmail_data();
    void queryCarriesTextPairAndEmail();
    void requestGivesUpAfterTwentySeconds();
    void memoryAnswers_data();
    void memoryAnswers();
    void refusedEmailStopsWithoutFallback();
    void matchesComeBestFirstInReplyOrder();
    void unescapesEachEntityOnce_data();
    void unescapesEachEntityOnce();
    void fallbackOutcomes_data();
    void fallbackOutcomes();
    void newTextCancelsTheRunningFallback();
    void blankTextFinishesFromTheEventLoop();

private:
    Outcome translateAndWait(const QString& text);

    // Made once in initTestCase() and kept for the whole run, unlike the peer and the client.
    std::unique_ptr<testsupport::TempWorkDir> m_workDir;
    std::unique_ptr<TranslationPeer> m_peer;
    std::unique_ptr<DeEnTranslator> m_client;
};

void TestDeEnTranslator::initTestCase()
{
    m_workDir = std::make_unique<testsupport::TempWorkDir>();
    // A failure here makes Qt Test skip the remaining tests.
    QVERIFY(m_workDir->isValid());
}

void TestDeEnTranslator::init()
{
    m_peer = std::make_unique<TranslationPeer>();
    // The peer listens before the client exists, so no request can come too early.
    QVERIFY(m_peer->listen());
    m_client = std::make_unique<DeEnTranslator>();
}

void TestDeEnTranslator::cleanup()
{
    // The client goes first, so a request it still has open is dropped while the peer is still
    // there.
    m_client.reset();
    m_peer.reset();
}

// Translates one text and spins the event loop until either result signal arrives or kWaitMs
// passes. Only the first signal of a kind is read, so a test that cares about later ones needs its
// own spies.
Outcome TestDeEnTranslator::translateAndWait(const QString& text)
{
    // Both spies are attached before translate(), so that even a signal sent from inside the call
    // would be recorded.
    QSignalSpy finished(m_client.get(), &DeEnTranslator::translationFinished);
    QSignalSpy failed(m_client.get(), &DeEnTranslator::translationFailed);
    m_client->translate(text);
    Outcome outcome;
    outcome.answered
        = QTest::qWaitFor([&] { return !finished.isEmpty() || !failed.isEmpty(); }, kWaitMs);
    if (!finished.isEmpty()) {
        outcome.finished = true;
        outcome.text = finished.first().value(0).toString();
        outcome.matches = finished.first().value(1).value<QList<TmMatch>>();
        outcome.backend = finished.first().value(2).toString();
    } else if (!failed.isEmpty()) {
        outcome.text = failed.first().value(0).toString();
    }
    return outcome;
}

// The expected queries are in encoded form: the space becomes %20 and not a plus sign, the bar
// between the languages %7C and the at sign %40. An empty e-mail leaves out the de parameter
// altogether.
void TestDeEnTranslator::queryCarriesTextPairAndEmail_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("query");
    QTest::newRow("no e-mail, no key") << ""
                                       << "q=Hallo%20Welt&langpair=de%7Cen";
    QTest::newRow("e-mail") << "a@b.c"
                            << "q=Hallo%20Welt&langpair=de%7Cen&de=a%40b.c";
}

void TestDeEnTranslator::queryCarriesTextPairAndEmail()
{
    QFETCH(QString, email);
    QFETCH(QString, query);
    m_client->setEmail(email);
    // No reply is set in this test, so it relies on the peer's default answer for /get to be a
    // successful one.
    QVERIFY(translateAndWait(QStringLiteral("Hallo Welt")).finished);
    const auto request = m_peer->lastRequest();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, QStringLiteral("/get"));
    QCOMPARE(request.encodedQuery, query);
    // The header is compared as a whole, so a change to the client's string has to be made here
    // too.
    QCOMPARE(request.header("User-Agent"),
             QByteArray("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
                        "(KHTML, like Gecko) Chrome/124.0.0.0 Safari/537.36"));
}

// Reads the timeout from the open request instead of waiting for it. This works because
// translate() starts the request before it returns, so the reply object can be found among the
// client's children straight away.
void TestDeEnTranslator::requestGivesUpAfterTwentySeconds()
{
    m_peer->answer("/get", CannedReply::quiet());
    m_client->translate(QStringLiteral("Hallo"));
    const auto* reply = m_client->findChild<QNetworkReply*>();
    // Stops the test before a null pointer would be used in the next step.
    QVERIFY(reply);
    QCOMPARE(reply->request().transferTimeout(), 20000);
}

// In these rows text is the translation when finished is true and the full failure reason when it
// is false.
void TestDeEnTranslator::memoryAnswers_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<QString>("text");

    // The inner quotes make the status a JSON string, which has to count the same as the number.
    QTest::newRow("status as text")
        << memoryReply(R"("200")", "Hello world") << true << "Hello world";
    QTest::newRow("translation trimmed and unescaped")
        << memoryReply("200", " Tom &amp; Jerry ") << true << "Tom & Jerry";
    // Status 200 is not enough for success: a warning in place of the translation is a failure,
    // and the warning itself becomes the end of the reason.
    QTest::newRow("warning in any case")
        << memoryReply("200", "MyMemory Warning: you used all free translations") << false
        << "Translation memory query failed: status 200 MyMemory Warning: you used all free "
           "translations";
    // With neither details nor translation to quote, the reason ends in the space after the
    // status.
    QTest::newRow("status 403, nothing else")
        << memoryReply("403", "") << false << "Translation memory query failed: status 403 ";
    // Both fields are filled and the details win: the "x" does not show up in the reason.
    QTest::newRow("details before translation")
        << memoryReply("429", "x", "TOO MANY REQUESTS") << false
        << "Translation memory query failed: status 429 TOO MANY REQUESTS";
    // A missing status reads as 0 and so fails, although a translation is there; without details
    // that translation is quoted.
    QTest::newRow("status missing") << QByteArray(R"({"responseData":{"translatedText":"Hi"}})")
                                    << false << "Translation memory query failed: status 0 Hi";
    // Qt's own error text is fetched at run time, so the row does not depend on its wording.
    QJsonParseError parseError;
    QJsonDocument::fromJson("<html>", &parseError);
    QTest::newRow("not JSON") << QByteArray("<html>") << false
                              << "Translation memory query failed: invalid JSON: "
            + parseError.errorString();
}

void TestDeEnTranslator::memoryAnswers()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, finished);
    QFETCH(QString, text);
    // With the fallback off, a failed memory query is reported directly and in its own words; the
    // request count at the end can then be 1 for every row.
    m_client->setUseBingFallback(false);
    m_peer->answer("/get", CannedReply::text(body));

    const Outcome outcome = translateAndWait(QStringLiteral("Hallo Welt"));
    QVERIFY(outcome.answered);
    QCOMPARE(outcome.finished, finished);
    QCOMPARE(outcome.text, text);
    if (finished)
        QCOMPARE(outcome.backend, QStringLiteral("mymemory-tm"));
    QCOMPARE(m_peer->requestCount(), 1);
}

// A refused address ends the translation at once. The fallback is not switched off here, unlike in
// memoryAnswers(), so the single request shows that the client itself held it back.
void TestDeEnTranslator::refusedEmailStopsWithoutFallback()
{
    m_client->setEmail(QStringLiteral("a@b.c"));
    // The status is 200 and a translation is present, so only the details text can mark this reply
    // as a refusal.
    m_peer->answer(
        "/get",
        CannedReply::text(memoryReply("200", "Hallo", "INVALID EMAIL PROVIDED. PLEASE CHECK")));
    // Both signals write to one list, which therefore also shows their order: invalidEmail has to
    // come before the failure.
    QStringList order;
    connect(m_client.get(), &DeEnTranslator::invalidEmail, this,
            [&order] { order.append(QStringLiteral("invalidEmail")); });
    connect(m_client.get(), &DeEnTranslator::translationFailed, this,
            [&order](const QString& reason) { order.append(reason); });

    const Outcome outcome = translateAndWait(QStringLiteral("Hallo"));
    QVERIFY(outcome.answered && !outcome.finished);
    QCOMPARE(order,
             (QStringList{ "invalidEmail",
                           "MyMemory rejected the email address 'a@b.c'. Fix [translation] "
                           "mymemoryEmail in kovra.ini." }));
    QCOMPARE(m_peer->requestCount(), 1); // the fallback was not asked
}

// Matches are sorted by falling quality, and equal qualities keep the order of the reply. Here 70,
// "100", 70, 85 and a bare 7 become 100, 85, 70, 70 and 0. Quality may be a number or text, and
// the 7, which is no object, is kept as an empty match of quality 0.
void TestDeEnTranslator::matchesComeBestFirstInReplyOrder()
{
    m_peer->answer("/get", CannedReply::text(TranslationPeer::memoryAnswer("Read status", R"([
        {"segment":"Status lesen","translation":"first seventy","quality":70,"source":"de-DE"},
        {"segment":"Status &quot;lesen&quot;","translation":"Read &lt;status&gt;","quality":"100"},
        {"segment":"s","translation":"second seventy","quality":70},
        {"segment":"s","translation":"eighty-five","quality":85},
        7])")));

    const Outcome outcome = translateAndWait(QStringLiteral("Status lesen"));
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.text, QStringLiteral("Read status"));
    QStringList order;
    for (const TmMatch& match : outcome.matches)
        order.append(match.translation);
    QCOMPARE(
        order,
        (QStringList{ "Read <status>", "eighty-five", "first seventy", "second seventy", "" }));
    // Entities are decoded in the segment as well as in the translation.
    QCOMPARE(outcome.matches.first().segment, QStringLiteral("Status \"lesen\""));
    // Index 2 is the first of the two seventies, the only match in the reply that names a source.
    QCOMPARE(outcome.matches.at(2).source, QStringLiteral("de-DE"));
    QCOMPARE(outcome.matches.last().quality, 0);
}

void TestDeEnTranslator::unescapesEachEntityOnce_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("plain");
    // Three of the seven entities are spellings of the apostrophe, hence the three in a row in the
    // result.
    QTest::newRow("all seven") << "&quot;&#039;&#39;&apos;&lt;&gt;&amp;"
                               << "\"'''<>&";
    // Guards against decoding in several passes: replacing &amp; first and &lt; afterwards would
    // turn this text into a bare "<".
    QTest::newRow("escaped entity decoded once") << "&amp;lt;"
                                                 << "&lt;";
    // Only the seven are known, and in lower case only; everything else passes through unchanged.
    QTest::newRow("others kept") << "&nbsp;&#8211;&AMP;"
                                 << "&nbsp;&#8211;&AMP;";
}

void TestDeEnTranslator::unescapesEachEntityOnce()
{
    QFETCH(QString, text);
    QFETCH(QString, plain);
    QCOMPARE(DeEnTranslator::unescapeHtmlEntities(text), plain);
}

void TestDeEnTranslator::fallbackOutcomes_data()
{
    QTest::addColumn<bool>("fallback");
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pageLoads");

    QTest::newRow("fallback answers")
        << true << TranslationPeer::translatorPage() << true << "Hello world" << 1;
    // The page built from an empty argument carries no IG token, so the fallback fails after one
    // page load. The reason then joins both failures, with a shorter prefix for the memory part
    // than when the fallback is off.
    QTest::newRow("both fail")
        << true << TranslationPeer::translatorPage("") << false
        << "Translation memory: status 403 ; Bing fallback: Could not find IG token on "
           "translator page."
        << 1;
    QTest::newRow("fallback off") << false << TranslationPeer::translatorPage() << false
                                  << "Translation memory query failed: status 403 " << 0;
}

// The memory query fails with 403 in every row, so the outcome depends on the fallback alone. The
// translator page is set even when the fallback is off; a count of 0 then shows that it was not
// asked for.
void TestDeEnTranslator::fallbackOutcomes()
{
    QFETCH(bool, fallback);
    QFETCH(QByteArray, page);
    QFETCH(bool, finished);
    QFETCH(QString, text);
    QFETCH(int, pageLoads);
    m_client->setUseBingFallback(fallback);
    m_peer->answer("/get", CannedReply::text(memoryReply("403", "")));
    m_peer->answer("/translator", CannedReply::text(page));

    const Outcome outcome = translateAndWait(QStringLiteral("Hallo Welt"));
    QVERIFY(outcome.answered);
    QCOMPARE(outcome.finished, finished);
    QCOMPARE(outcome.text, text);
    if (finished) {
        QCOMPARE(outcome.backend, QStringLiteral("bing-mt-fallback"));
        QVERIFY(outcome.matches.isEmpty());
        // value(0) gives an empty request if none was recorded, so a missing request fails the
        // check instead of reading past the list.
        QVERIFY(m_peer->requestsTo("/ttranslatev3").value(0).body.contains("text=Hallo%20Welt"));
    }
    QCOMPARE(m_peer->countTo("/translator"), pageLoads);
}

// The first text fails at /get and goes to the fallback; while that request is with the peer, the
// second text starts. The second /get reply succeeds, so exactly that result may be reported and
// nothing from the first text, not even a failure.
void TestDeEnTranslator::newTextCancelsTheRunningFallback()
{
    m_peer->answerOnce("/get", CannedReply::text(memoryReply("403", "")),
                       CannedReply::text(TranslationPeer::memoryAnswer("Second")));
    // The fallback's answer is on the wire when the next text comes.
    connect(m_peer.get(), &TranslationPeer::requestReceived, this, [this] {
        // Only the fallback's request starts the second text. That text's own request goes to
        // /get, so the slot does not set off another one.
        if (m_peer->lastRequest().path == QLatin1String("/ttranslatev3"))
            m_client->translate(QStringLiteral("Zweiter"));
    });
    QSignalSpy finished(m_client.get(), &DeEnTranslator::translationFinished);
    QSignalSpy failed(m_client.get(), &DeEnTranslator::translationFailed);
    m_client->translate(QStringLiteral("Erster"));
    QVERIFY(finished.wait(kWaitMs));
    // Anything older would have come before this blank text's answer.
    m_client->translate(QStringLiteral(" "));
    QVERIFY(QTest::qWaitFor([&] { return finished.size() == 2; }, kWaitMs));

    QCOMPARE(finished.first().value(0).toString(), QStringLiteral("Second"));
    QCOMPARE(finished.first().value(2).toString(), QStringLiteral("mymemory-tm"));
    QCOMPARE(failed.size(), 0);
    // One request in all: the second text was answered by the memory and needed no fallback.
    QCOMPARE(m_peer->countTo("/ttranslatev3"), 1);
}

// A blank text still gets its answer, but never from inside translate(): the spy is empty right
// after the call and fills once the event loop runs. A caller can thus rely on the signal coming
// after the call returns. The answer is an empty success, and no request is made for it.
void TestDeEnTranslator::blankTextFinishesFromTheEventLoop()
{
    QSignalSpy finished(m_client.get(), &DeEnTranslator::translationFinished);
    m_client->translate(QStringLiteral(" \t "));
    QCOMPARE(finished.size(), 0);
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(finished.first().value(0).toString(), QString());
    QVERIFY(finished.first().value(1).value<QList<TmMatch>>().isEmpty());
    QCOMPARE(finished.first().value(2).toString(), QStringLiteral("mymemory-tm"));
    QCOMPARE(m_peer->requestCount(), 0);
}

// Gives the tests an application object and event loop without a GUI. The moc include after it is
// needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDeEnTranslator)
#include "tst_deentranslator.moc"
