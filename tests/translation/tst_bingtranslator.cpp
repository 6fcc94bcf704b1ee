/*
 * Tests BingTranslator over HTTP against a loopback TranslationPeer. Each test gets a new peer and
 * a new client from init(), but the language table belongs to the process: the first two tests
 * need it empty, and most later ones call ensureLanguages() so that they also work when run alone.
 * translateAndWait() turns the client's signals into one Outcome, which the tests check together
 * with the requests the peer recorded.
 */
#include "translation/bingtranslator.h"
#include "translation/languagenames.h"

#include "support/tempworkdir.h"
#include "support/translationpeer.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using testsupport::CannedReply;
using testsupport::TranslationPeer;

namespace {

constexpr int kWaitMs = 10000;
// Compared in full with the header of the language, page and translate requests, so it has to
// change together with the client's.
constexpr char kUserAgent[] = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
                              "(KHTML, like Gecko) Chrome/124.0.0.0 Safari/537.36";

// What one translate() ended with.
struct Outcome
{
    // Also false when no signal came in time; detail is then "no answer".
    bool finished = false;
    QString text;
    QString detail; // detected language, or the failure reason
};

} // namespace

class TestBingTranslator : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    // These two need the process-wide language table still empty, so they run first.
    void languageListFailuresAskAgainNextTime_data();
    void languageListFailuresAskAgainNextTime();
    void languageListIsFetchedOncePerProcess();

    void translateSendsPageParametersAndForm();
    void detectedLanguageDefaultsToTheSentSource_data();
    void detectedLanguageDefaultsToTheSentSource();
    void blankTextFinishesEmptyWithoutRequest();
    void targetMustNotBeAutoDetect_data();
    void targetMustNotBeAutoDetect();
    void failures_data();
    void failures();
    void oneNetworkErrorIsRetriedWithAFreshPage();
    void laterRequestSupersedesEarlierResults();
    void pageParametersAreReusedForTenMinutes();
    void scrapedValuesStayInsideTheirQueryKeys();

private:
    Outcome translateAndWait(const QString& text, const QString& target = QStringLiteral("en"),
                             const QString& source = QStringLiteral("de"));
    // The table as a filled language list leaves it, for tests run on their own.
    static void ensureLanguages();

    // Members are destroyed in reverse order, so the client goes before the peer and the peer
    // before the directory.
    std::unique_ptr<testsupport::TempWorkDir> m_workDir;
    std::unique_ptr<TranslationPeer> m_peer;
    std::unique_ptr<BingTranslator> m_client;
};

void TestBingTranslator::initTestCase()
{
    m_workDir = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_workDir->isValid());
}

void TestBingTranslator::init()
{
    // The peer must listen before the client is built, because listen() writes the host settings
    // the client is to use.
    m_peer = std::make_unique<TranslationPeer>();
    QVERIFY(m_peer->listen());
    m_client = std::make_unique<BingTranslator>();
}

void TestBingTranslator::cleanup()
{
    // The client goes first, so it never outlives the server it talks to; destroying the peer then
    // clears the host settings.
    m_client.reset();
    m_peer.reset();
}

// Adds just the missing keys, so entries from a fetched list keep their codes. With the table
// filled the client does not ask for "/languages", which request counts such as the 0 in
// targetMustNotBeAutoDetect() rely on. Keys are in lower case: a source of "German" is found as
// "german" and sent as "de".
void TestBingTranslator::ensureLanguages()
{
    const LanguageTable filled{
        { "de", "de" }, { "german", "de" }, { "deutsch", "de" }, { "en", "en" }, { "english", "en" }
    };
    for (auto it = filled.constBegin(); it != filled.constEnd(); ++it) {
        if (!languageTable().contains(it.key()))
            languageTable().insert(it.key(), it.value());
    }
}

Outcome TestBingTranslator::translateAndWait(const QString& text, const QString& target,
                                             const QString& source)
{
    // Both spies exist before translate() is called, so no signal can be missed. The finished
    // signal carries the text and the detected language, the failed one its reason.
    QSignalSpy finished(m_client.get(), &BingTranslator::translationFinished);
    QSignalSpy failed(m_client.get(), &BingTranslator::translationFailed);
    m_client->translate(text, target, source);
    if (!QTest::qWaitFor([&] { return !finished.isEmpty() || !failed.isEmpty(); }, kWaitMs))
        return { false, {}, QStringLiteral("no answer") };
    if (!finished.isEmpty())
        return { true, finished.first().value(0).toString(), finished.first().value(1).toString() };
    return { false, {}, failed.first().value(0).toString() };
}

void TestBingTranslator::languageListFailuresAskAgainNextTime_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("reason");

    // The expected reason is built from Qt's own error text, so the test does not depend on its
    // wording.
    QJsonParseError notJson;
    QJsonDocument::fromJson("<html>", &notJson);
    QTest::newRow("not JSON") << QByteArray("<html>")
                              << "Invalid language list JSON: " + notJson.errorString();
    // "[]" parses without error, yet the client wants an object: it reports invalid JSON followed
    // by Qt's text for "no error".
    QJsonParseError fine;
    QJsonDocument::fromJson("[]", &fine);
    QTest::newRow("no object") << QByteArray("[]")
                               << "Invalid language list JSON: " + fine.errorString();
    QTest::newRow("no languages") << QByteArray(R"({"translation":{}})")
                                  << "Language list response was empty.";
}

void TestBingTranslator::languageListFailuresAskAgainNextTime()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, reason);
    // A filled table would spare the client the request whose failure is tested here.
    QVERIFY2(languageTable().isEmpty(), "runs before any test fills the language table");

    m_peer->answer("/languages", CannedReply::text(body));
    // The same client asks twice. The count has to follow the attempt, 1 and then 2, which shows
    // that a failed list is not remembered as fetched.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const Outcome outcome = translateAndWait(QStringLiteral("Hallo"));
        QVERIFY(!outcome.finished);
        QCOMPARE(outcome.detail, reason);
        QCOMPARE(m_peer->countTo("/languages"), attempt);
    }
    // The language list comes before the translator page, so a failure there stops the request
    // early.
    QCOMPARE(m_peer->countTo("/translator"), 0);
    QCOMPARE(m_client->state(), BingTranslator::State::Idle);
}

void TestBingTranslator::languageListIsFetchedOncePerProcess()
{
    QVERIFY2(languageTable().isEmpty(), "runs before any test fills the language table");
    // The entries exercise how names become keys: "gsw" repeats a name that "de" has already
    // claimed, in lower case, and "zh-Hans" has capitals, brackets and non-Latin text.
    m_peer->answer("/languages",
                   CannedReply::text(R"({"translation":{)"
                                     R"("de":{"name":"German","nativeName":"Deutsch"},)"
                                     R"("en":{"name":"English","nativeName":"English"},)"
                                     R"("gsw":{"name":"german","nativeName":"Schwiizerdütsch"},)"
                                     R"js("zh-Hans":{"name":"Chinese (Simplified)",)js"
                                     R"js("nativeName":"中文 (简体)"}}})js"));

    // Both languages are given by name, so they can only be resolved through the list fetched
    // during this very request.
    const Outcome first = translateAndWait(QStringLiteral("Hallo Welt"), "English", "Deutsch");
    QVERIFY2(first.finished, qPrintable(first.detail));
    QCOMPARE(first.text, QStringLiteral("Hello world"));
    const auto languageRequest = m_peer->requestsTo("/languages").value(0);
    QCOMPARE(languageRequest.encodedQuery, QStringLiteral("api-version=3.0&scope=translation"));
    QCOMPARE(languageRequest.header("User-Agent"), QByteArray(kUserAgent));
    QCOMPARE(languageRequest.header("Accept-Language"), QByteArray("en-US,en;q=0.9"));

    const LanguageTable& table = languageTable();
    // Keys are lower-cased and lose their brackets, so "Chinese (Simplified)" is found as "chinese
    // simplified", while the stored code keeps its capitals.
    QCOMPARE(table.value("zh-hans"), QStringLiteral("zh-Hans"));
    QCOMPARE(table.value("chinese simplified"), QStringLiteral("zh-Hans"));
    QCOMPARE(table.value("中文 简体"), QStringLiteral("zh-Hans"));
    // The first code that claims a name keeps it.
    QCOMPARE(table.value("german"), QStringLiteral("de"));
    // Losing "german" to "de" does not cost "gsw" its other name.
    QCOMPARE(table.value("schwiizerdütsch"), QStringLiteral("gsw"));

    // A second client in the same process finds the table filled, so the count of list requests
    // stays at 1.
    BingTranslator another;
    QSignalSpy finished(&another, &BingTranslator::translationFinished);
    another.translate(QStringLiteral("Hallo"), "en", "de");
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(m_peer->countTo("/languages"), 1);
}

void TestBingTranslator::translateSendsPageParametersAndForm()
{
    ensureLanguages();
    const Outcome outcome = translateAndWait(QStringLiteral("Hallo Welt"));
    QVERIFY2(outcome.finished, qPrintable(outcome.detail));
    QCOMPARE(outcome.text, QStringLiteral("Hello world"));
    QCOMPARE(outcome.detail, QStringLiteral("de"));

    const auto page = m_peer->requestsTo("/translator");
    QCOMPARE(page.size(), 1);
    QCOMPARE(page.first().method, QByteArray("GET"));
    QCOMPARE(page.first().header("User-Agent"), QByteArray(kUserAgent));
    QCOMPARE(page.first().header("Accept-Language"), QByteArray("en-US,en;q=0.9"));

    const auto posts = m_peer->requestsTo("/ttranslatev3");
    QCOMPARE(posts.size(), 1);
    const auto& post = posts.first();
    QCOMPARE(post.method, QByteArray("POST"));
    // "abc" is the IG value in the peer's page. That page has no data-iid attribute, so the IID is
    // the client's default. The doubled "&&" is part of the expected query.
    QCOMPARE(post.encodedQuery, QStringLiteral("isVertical=1&&IG=abc&IID=translator.5028.1"));
    // The helper array on the page is [123,"tok",3600000]: its first element is sent as the key
    // and its second as the token. The space in the text must be sent as %20, not as a plus sign.
    QCOMPARE(post.body, QByteArray("fromLang=de&text=Hallo%20Welt&to=en&token=tok&key=123"));
    QCOMPARE(post.header("Referer"), m_peer->url("/translator").toEncoded());
    QCOMPARE(post.header("User-Agent"), QByteArray(kUserAgent));
    QCOMPARE(post.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
}

void TestBingTranslator::detectedLanguageDefaultsToTheSentSource_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("fromLang");
    QTest::addColumn<QString>("detected");

    // Without a detectedLanguage in the reply, the client reports the source code it sent:
    // "German" goes out as "de" and comes back as "de".
    const QByteArray noDetection = R"([{"translations":[{"text":"Hello"}]}])";
    QTest::newRow("named source") << "German" << noDetection << QByteArray("de") << "de";
    QTest::newRow("blank source") << "  " << noDetection << QByteArray("auto-detect")
                                  << "auto-detect";
    // The translation has no text here, and the request still counts as finished; the reply's "nl"
    // takes precedence over the "auto-detect" that was sent.
    QTest::newRow("detection wins")
        << "" << QByteArray(R"([{"detectedLanguage":{"language":"nl"},"translations":[{}]}])")
        << QByteArray("auto-detect") << "nl";
}

void TestBingTranslator::detectedLanguageDefaultsToTheSentSource()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, fromLang);
    QFETCH(QString, detected);
    ensureLanguages();
    m_peer->answer("/ttranslatev3", CannedReply::text(reply));

    const Outcome outcome = translateAndWait(QStringLiteral("Hallo"), "en", source);
    QVERIFY2(outcome.finished, qPrintable(outcome.detail));
    QCOMPARE(outcome.detail, detected);
    // The translate request is the last one made. The closing "&" makes the comparison cover the
    // whole value, so a longer code starting with "de" would not pass.
    QVERIFY(m_peer->lastRequest().body.startsWith("fromLang=" + fromLang + "&"));
}

void TestBingTranslator::blankTextFinishesEmptyWithoutRequest()
{
    // The language table is not filled here on purpose: blank text is answered before it is
    // needed, and the request count of 0 covers the list as well.
    QSignalSpy finished(m_client.get(), &BingTranslator::translationFinished);
    m_client->translate(QStringLiteral("   "), "en", "de");
    QCOMPARE(finished.size(), 0); // never from inside translate()
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(finished.first(), (QList<QVariant>{ QString(), QString() }));
    QCOMPARE(m_peer->requestCount(), 0);
}

void TestBingTranslator::targetMustNotBeAutoDetect_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("auto") << "auto";
    // The capital letter checks that the word is recognised whatever its case.
    QTest::newRow("detect") << "Detect";
    QTest::newRow("auto-detect") << "auto-detect";
}

void TestBingTranslator::targetMustNotBeAutoDetect()
{
    QFETCH(QString, target);
    ensureLanguages();
    QSignalSpy failed(m_client.get(), &BingTranslator::translationFailed);
    m_client->translate(QStringLiteral("Hallo"), target, "de");
    // Like success, a failure is reported from the event loop and not from inside translate(), so
    // the spy is still empty here.
    QCOMPARE(failed.size(), 0);
    QVERIFY(failed.wait(kWaitMs));
    QCOMPARE(failed.first().value(0).toString(),
             QStringLiteral("The target language cannot be auto-detect."));
    QCOMPARE(m_peer->requestCount(), 0);
}

void TestBingTranslator::failures_data()
{
    // An empty page stands for a translator page that fails with 503, and a status of 0 leaves the
    // peer's usual translate answer in place. The last two columns are the expected numbers of
    // page loads and of translate requests.
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("reason"); // a trailing '*' compares only the start
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("posts");

    const QByteArray page = TranslationPeer::translatorPage();
    QTest::newRow("no IG") << TranslationPeer::translatorPage("") << 200 << QByteArray()
                           << "Could not find IG token on translator page." << 1 << 0;
    QTest::newRow("no abuse-prevention helper")
        << TranslationPeer::translatorPage("abc", "params_Other = [1]") << 200 << QByteArray()
        << "Could not find abuse-prevention token on translator page." << 1 << 0;
    // An unexpected reply is tried once more with a newly loaded page, hence 2 pages and 2 posts.
    QTest::newRow("empty array, retried once")
        << page << 200 << QByteArray("[]") << "Unexpected response from translator: []" << 2 << 2;
    // The reply has 300 bytes, of which the message may quote the first 200.
    QTest::newRow("excerpt of 200 bytes")
        << page << 200 << QByteArray(300, 'x')
        << "Unexpected response from translator: " + QString(200, QLatin1Char('x')) << 2 << 2;
    // The reply has the expected shape but an empty list, which the client takes as final: 1 page
    // and 1 post.
    QTest::newRow("no translations, not retried")
        << page << 200 << QByteArray(R"([{"translations":[]}])")
        << "Translator returned no translations." << 1 << 1;
    QTest::newRow("network error twice")
        << page << 500 << QByteArray("busy") << "Network error: *" << 2 << 2;
    // The retry covers the translate request, not the page: one failed load ends it with no post.
    QTest::newRow("page load error, not retried")
        << QByteArray() << 0 << QByteArray() << "Network error: *" << 1 << 0;
}

void TestBingTranslator::failures()
{
    QFETCH(QByteArray, page);
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(QString, reason);
    QFETCH(int, pages);
    QFETCH(int, posts);
    ensureLanguages();
    if (page.isEmpty())
        m_peer->answer("/translator", CannedReply::text("gone", 503));
    else
        m_peer->answer("/translator", CannedReply::text(page));
    if (status)
        m_peer->answer("/ttranslatev3", CannedReply::text(reply, status));

    const Outcome outcome = translateAndWait(QStringLiteral("Hallo"));
    QVERIFY(!outcome.finished);
    // For "Network error: *" the prefix without the star has 15 characters and the detail must be
    // longer than 16, so some reason text has to follow the prefix.
    if (reason.endsWith(QLatin1Char('*')))
        QVERIFY2(outcome.detail.startsWith(reason.chopped(1))
                     && outcome.detail.size() > reason.size(),
                 qPrintable(outcome.detail));
    else
        QCOMPARE(outcome.detail, reason);
    // Counted before the follow-up request below, which adds requests of its own.
    QCOMPARE(m_peer->countTo("/translator"), pages);
    QCOMPARE(m_peer->countTo("/ttranslatev3"), posts);
    QCOMPARE(m_client->state(), BingTranslator::State::Idle);

    // A failed request leaves the client ready for the next one.
    m_peer->answer("/translator", CannedReply::text(TranslationPeer::translatorPage()));
    m_peer->answer("/ttranslatev3", CannedReply::text(R"([{"translations":[{"text":"Hi"}]}])"));
    QCOMPARE(translateAndWait(QStringLiteral("Hallo")).text, QStringLiteral("Hi"));
}

void TestBingTranslator::oneNetworkErrorIsRetriedWithAFreshPage()
{
    ensureLanguages();
    // The first post gets the error and the second the translation, so success depends on the
    // retry.
    m_peer->answerOnce("/ttranslatev3", CannedReply::text("busy", 500),
                       CannedReply::text(R"([{"translations":[{"text":"Hello world"}]}])"));
    const Outcome outcome = translateAndWait(QStringLiteral("Hallo Welt"));
    QVERIFY2(outcome.finished, qPrintable(outcome.detail));
    QCOMPARE(outcome.text, QStringLiteral("Hello world"));
    // The second page load shows that the error discards the page parameters although they were
    // still fresh.
    QCOMPARE(m_peer->countTo("/translator"), 2);
    const auto posts = m_peer->requestsTo("/ttranslatev3");
    QCOMPARE(posts.size(), 2);
    // The peer serves the same page both times, so token and key match and the retry must repeat
    // the form exactly.
    QCOMPARE(posts.at(1).body, posts.at(0).body);
}

void TestBingTranslator::laterRequestSupersedesEarlierResults()
{
    ensureLanguages();
    QSignalSpy finished(m_client.get(), &BingTranslator::translationFinished);
    QSignalSpy failed(m_client.get(), &BingTranslator::translationFailed);

    // The first failure is already queued when the second translate() comes.
    m_client->translate(QStringLiteral("Eins"), "Klingon", "de");
    // Called before the event loop runs again, so the failure for "Klingon" has not been delivered
    // yet and must be dropped.
    m_client->translate(QStringLiteral("Zwei"), "en", "de");
    QVERIFY(finished.wait(kWaitMs));
    // And one whose answer is on the wire when the next translate() comes.
    const auto superseder = connect(m_peer.get(), &TranslationPeer::requestReceived, this, [this] {
        if (m_peer->lastRequest().body.contains("text=Drei"))
            m_client->translate(QStringLiteral("Vier"), "en", "de");
    });
    m_client->translate(QStringLiteral("Drei"), "en", "de");
    // The two results are those of "Zwei" and "Vier"; "Drei" must not add one.
    QVERIFY(QTest::qWaitFor([&] { return finished.size() == 2; }, kWaitMs));
    disconnect(superseder);
    QVERIFY(m_peer->lastRequest().body.contains("text=Vier"));

    // Failed already queued, then cancelled.
    m_client->translate(QStringLiteral("Fünf"), "auto", "de");
    m_client->cancel();
    // Queued events run in order, so once this blank text has answered nothing older is left.
    m_client->translate(QStringLiteral(" "), "en", "de");
    QVERIFY(QTest::qWaitFor([&] { return finished.size() == 3; }, kWaitMs));

    // Neither the superseded "Klingon" request nor the cancelled "auto" one may report its
    // failure.
    QCOMPARE(failed.size(), 0);
    QCOMPARE(finished.at(2).value(0).toString(), QString());
    QCOMPARE(m_peer->countTo("/ttranslatev3"), 3); // Zwei, Drei, Vier
}

void TestBingTranslator::pageParametersAreReusedForTenMinutes()
{
    ensureLanguages();
    qint64 now = 1'700'000'000'000;
    // The client reads this local variable through the reference, so the additions below move its
    // time without any waiting.
    m_client->setClock([&now] { return now; });

    QVERIFY(translateAndWait(QStringLiteral("Eins")).finished);
    // At 599'999 ms the parameters are one millisecond short of ten minutes (10 * 60 * 1000 =
    // 600'000) and still in use.
    now += 599'999;
    QVERIFY(translateAndWait(QStringLiteral("Zwei")).finished);
    QCOMPARE(m_peer->countTo("/translator"), 1);
    // Exactly 600'000 ms after the load they have expired. The use one millisecond earlier did not
    // renew them, so age counts from the page load.
    now += 1;
    QVERIFY(translateAndWait(QStringLiteral("Drei")).finished);
    QCOMPARE(m_peer->countTo("/translator"), 2);
    QCOMPARE(m_peer->countTo("/ttranslatev3"), 3);
}

void TestBingTranslator::scrapedValuesStayInsideTheirQueryKeys()
{
    ensureLanguages();
    // The values on the page contain "&", "=", "#" and a space, which would split or cut the query
    // if they were inserted without encoding.
    m_peer->answer(
        "/translator",
        CannedReply::text(TranslationPeer::translatorPage(
            "a&x=1#f", R"(params_AbusePreventionHelper = [7,"t&k",1])", R"(data-iid="i d&IG=2")")));
    QVERIFY(translateAndWait(QStringLiteral("Hallo")).finished);

    const auto post = m_peer->requestsTo("/ttranslatev3").value(0);
    const QUrlQuery query(post.encodedQuery);
    // Decoding must give back the page's values unchanged.
    QCOMPARE(query.queryItemValue("IG", QUrl::FullyDecoded), QStringLiteral("a&x=1#f"));
    QCOMPARE(query.queryItemValue("IID", QUrl::FullyDecoded), QStringLiteral("i d&IG=2"));
    // The "IG=2" inside the IID must not turn into a second IG key.
    QCOMPARE(query.allQueryItemValues("IG").size(), 1);
    QStringList keys;
    for (const auto& [key, value] : query.queryItems())
        keys.append(key);
    keys.removeAll(QString()); // the doubled "&&"
    QCOMPARE(keys, (QStringList{ "isVertical", "IG", "IID" }));
    // The "&" in the token is sent as %26, so the form still has its key field after it, with the
    // 7 from the helper array.
    QVERIFY(post.body.endsWith("&token=t%26k&key=7"));
}

// Runs without a GUI application; the event loop it provides is enough for the timers and sockets
// used here.
QTEST_GUILESS_MAIN(TestBingTranslator)
#include "tst_bingtranslator.moc"
