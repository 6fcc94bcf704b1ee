/*
 * Plays the translation services on loopback with canned answers per path. The constructor
 * installs working answers, listen() redirects the host settings to the peer's own URL, and the
 * destructor removes those settings. A test can replace an answer, for one request or for good,
 * and then look at the recorded requests by path.
 */
#include "support/translationpeer.h"

#include "shell/appsettings.h"
#include "translation/translationsettings.h"

namespace testsupport {

namespace {
const char* const kHostKeys[]
    = { TranslationSettings::kBingHostKey, TranslationSettings::kTranslatorApiHostKey,
        TranslationSettings::kMymemoryHostKey };
}

QByteArray TranslationPeer::translatorPage(const QByteArray& ig, const QByteArray& helper,
                                           const QByteArray& iidAttribute)
{
    QByteArray page = "<!DOCTYPE html>\n<html><head><title>Translator</title></head>\n";
    page += "<body " + iidAttribute + ">\n";
    // An empty IG drops the whole script, which gives a page without the token.
    if (!ig.isEmpty())
        page += "<script>_G={IG:\"" + ig + "\",EF:1};</script>\n";
    page += "<script>var " + helper + ";</script></body></html>\n";
    return page;
}

QByteArray TranslationPeer::memoryAnswer(const QString& translation, const QByteArray& matches)
{
    return R"({"responseData":{"translatedText":")" + translation.toUtf8()
        + R"(","match":1},"responseDetails":"","responseStatus":200,"matches":)" + matches + "}";
}

TranslationPeer::TranslationPeer(QObject* parent)
    : RecordingHttpPeer(parent)
{
    answer("/translator", CannedReply::text(translatorPage()));
    answer(
        "/ttranslatev3",
        CannedReply::text(
            R"([{"detectedLanguage":{"language":"de"},"translations":[{"text":"Hello world"}]}])"));
    answer("/languages",
           CannedReply::text(R"({"translation":{"de":{"name":"German","nativeName":"Deutsch"},)"
                             R"("en":{"name":"English","nativeName":"English"}}})"));
    answer("/get", CannedReply::text(memoryAnswer("Hello world")));
}

TranslationPeer::~TranslationPeer()
{
    // The keys are removed, not put back to earlier values, and this happens even if listen() was
    // never called.
    for (const char* key : kHostKeys)
        AppSettings::instance()->remove(TranslationSettings::kGroup, key);
}

bool TranslationPeer::listen()
{
    if (!RecordingHttpPeer::listen())
        return false;
    // Written after the base class listens, so a failed start leaves the settings untouched.
    for (const char* key : kHostKeys)
        AppSettings::instance()->setValue(TranslationSettings::kGroup, key, url().toString());
    return true;
}

QList<RecordedRequest> TranslationPeer::requestsTo(const QString& path) const
{
    QList<RecordedRequest> matching;
    for (const RecordedRequest& request : requests()) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

void TranslationPeer::answerOnce(const QString& path, const CannedReply& next,
                                 const CannedReply& then)
{
    answer(path, next);
    // There is one pending switch for the whole peer: a second call drops the first, whose path
    // then stays on its `next` answer.
    disconnect(m_switch);
    // Requests already recorded do not count. With 2 seen, the switch waits for the third, and
    // requests to other paths leave the count alone.
    const int seen = countTo(path);
    // The answer is written before requestReceived, so switching here serves the next one.
    m_switch = connect(this, &RecordingHttpPeer::requestReceived, this, [this, path, then, seen] {
        if (countTo(path) > seen) {
            answer(path, then);
            disconnect(m_switch);
        }
    });
}

} // namespace testsupport
