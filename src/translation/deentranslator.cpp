#include "translation/deentranslator.h"

#include "diagnostics/logformat.h"
#include "translation/bingtranslator.h"
#include "translation/translationsettings.h"
#include "translation/webservice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>

namespace {

constexpr char kMemoryBackend[] = "mymemory-tm";
constexpr char kFallbackBackend[] = "bing-mt-fallback";

// The service gives numbers sometimes as JSON numbers and sometimes as text.
int numberOf(const QJsonValue& value)
{
    if (value.isDouble())
        return value.toInt();
    return value.toString().toInt();
}

QList<TmMatch> matchesOf(const QJsonArray& array)
{
    QList<TmMatch> matches;
    matches.reserve(array.size());
    for (const QJsonValue& value : array) {
        const QJsonObject object = value.toObject();
        matches.append({ DeEnTranslator::unescapeHtmlEntities(
                             object.value(QLatin1String("segment")).toString()),
                         DeEnTranslator::unescapeHtmlEntities(
                             object.value(QLatin1String("translation")).toString()),
                         numberOf(object.value(QLatin1String("quality"))),
                         object.value(QLatin1String("source")).toString() });
    }
    std::stable_sort(matches.begin(), matches.end(),
                     [](const TmMatch& a, const TmMatch& b) { return a.quality > b.quality; });
    return matches;
}

} // namespace

DeEnTranslator::DeEnTranslator(QObject* parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
    , m_logger(log4cplus::Logger::getInstance("translation.mymemory"))
{
    qRegisterMetaType<TmMatch>("TmMatch");
    qRegisterMetaType<QList<TmMatch>>("QList<TmMatch>");
}

void DeEnTranslator::translate(const QString& germanText)
{
    if (m_fallback)
        m_fallback->cancel();
    TranslationWeb::abandonReply(m_reply, this);
    m_text = germanText;

    if (germanText.trimmed().isEmpty()) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                emit translationFinished(QString(), {}, QString::fromLatin1(kMemoryBackend));
            },
            Qt::QueuedConnection);
        return;
    }

    QByteArray query = "q=" + TranslationWeb::encoded(germanText)
        + "&langpair=" + TranslationWeb::encoded(QStringLiteral("de|en"));
    if (!m_email.isEmpty())
        query += "&de=" + TranslationWeb::encoded(m_email);
    QUrl url = TranslationWeb::serviceUrl(TranslationSettings::kMymemoryHostKey,
                                          TranslationSettings::kDefaultMymemoryHost,
                                          QStringLiteral("/get"));
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    KLOG_DEBUG(m_logger, "query %d characters", germanText.size());
    m_reply = m_network->get(TranslationWeb::browserRequest(url));
    connect(m_reply, &QNetworkReply::finished, this, &DeEnTranslator::onReplyFinished);
}

void DeEnTranslator::onReplyFinished()
{
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        fallBackOrFail(reply->errorString());
        return;
    }
    onMemoryAnswer(reply->readAll());
}

void DeEnTranslator::onMemoryAnswer(const QByteArray& body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        fallBackOrFail(tr("invalid JSON: %1").arg(parseError.errorString()));
        return;
    }
    const QJsonObject root = document.object();
    const int status = numberOf(root.value(QLatin1String("responseStatus")));
    const QString translation = unescapeHtmlEntities(root.value(QLatin1String("responseData"))
                                                         .toObject()
                                                         .value(QLatin1String("translatedText"))
                                                         .toString()
                                                         .trimmed());
    const QString details = root.value(QLatin1String("responseDetails")).toString();

    if (details.contains(QLatin1String("INVALID EMAIL"), Qt::CaseInsensitive)
        || translation.contains(QLatin1String("INVALID EMAIL"), Qt::CaseInsensitive)) {
        KLOG_WARN(m_logger, "the service refused the configured e-mail address");
        emit invalidEmail();
        emit translationFailed(tr("MyMemory rejected the email address '%1'. Fix [translation] "
                                  "mymemoryEmail in kovra.ini.")
                                   .arg(m_email));
        return;
    }
    if (status != 200 || translation.isEmpty()
        || translation.contains(QLatin1String("MYMEMORY WARNING"), Qt::CaseInsensitive)) {
        fallBackOrFail(QStringLiteral("status %1 %2")
                           .arg(status)
                           .arg(details.isEmpty() ? translation : details));
        return;
    }
    emit translationFinished(translation, matchesOf(root.value(QLatin1String("matches")).toArray()),
                             QString::fromLatin1(kMemoryBackend));
}

void DeEnTranslator::fallBackOrFail(const QString& reason)
{
    KLOG_INFO(m_logger, "translation memory failed: %S", reason);
    if (!m_useBingFallback) {
        emit translationFailed(tr("Translation memory query failed: %1").arg(reason));
        return;
    }
    m_memoryFailure = reason;
    fallback()->translate(m_text, QStringLiteral("en"), QStringLiteral("de"));
}

BingTranslator* DeEnTranslator::fallback()
{
    if (m_fallback)
        return m_fallback;
    m_fallback = new BingTranslator(this);
    connect(m_fallback, &BingTranslator::translationFinished, this,
            [this](const QString& translatedText, const QString&) {
                emit translationFinished(translatedText, {}, QString::fromLatin1(kFallbackBackend));
            });
    connect(m_fallback, &BingTranslator::translationFailed, this, [this](const QString& reason) {
        emit translationFailed(
            tr("Translation memory: %1; Bing fallback: %2").arg(m_memoryFailure, reason));
    });
    return m_fallback;
}

QString DeEnTranslator::unescapeHtmlEntities(const QString& text)
{
    static const std::pair<QLatin1String, QLatin1String> kEntities[] = {
        { QLatin1String("&quot;"), QLatin1String("\"") },
        { QLatin1String("&#039;"), QLatin1String("'") },
        { QLatin1String("&#39;"), QLatin1String("'") },
        { QLatin1String("&apos;"), QLatin1String("'") },
        { QLatin1String("&lt;"), QLatin1String("<") },
        { QLatin1String("&gt;"), QLatin1String(">") },
        { QLatin1String("&amp;"), QLatin1String("&") },
    };
    QString result = text;
    for (const auto& [entity, character] : kEntities)
        result.replace(entity, character);
    return result;
}
