#include "translation/bingtranslator.h"

#include "diagnostics/logformat.h"
#include "translation/languagenames.h"
#include "translation/translationsettings.h"
#include "translation/webservice.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

namespace {

constexpr char kAutoDetect[] = "auto-detect";
constexpr char kDefaultIid[] = "translator.5028.1";
constexpr qint64 kPageParametersLifetimeMs = 600000;
constexpr int kResponseExcerptBytes = 200;

const QRegularExpression& igPattern()
{
    static const QRegularExpression s_pattern(QStringLiteral(R"re(IG:"([^"]+)")re"));
    return s_pattern;
}

const QRegularExpression& iidPattern()
{
    static const QRegularExpression s_pattern(QStringLiteral(R"re(data-iid="([^"]+)")re"));
    return s_pattern;
}

const QRegularExpression& abusePreventionPattern()
{
    static const QRegularExpression s_pattern(
        QStringLiteral(R"re(params_AbusePreventionHelper\s*=\s*\[(\d+),"([^"]+)",(\d+)\])re"));
    return s_pattern;
}

} // namespace

BingTranslator::BingTranslator(QObject* parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
    , m_pageUrl(TranslationWeb::serviceUrl(TranslationSettings::kBingHostKey,
                                           TranslationSettings::kDefaultBingHost,
                                           QStringLiteral("/translator")))
    , m_translateUrl(TranslationWeb::serviceUrl(TranslationSettings::kBingHostKey,
                                                TranslationSettings::kDefaultBingHost,
                                                QStringLiteral("/ttranslatev3")))
    , m_languagesUrl(TranslationWeb::serviceUrl(
          TranslationSettings::kTranslatorApiHostKey,
          TranslationSettings::kDefaultTranslatorApiHost,
          QStringLiteral("/languages?api-version=3.0&scope=translation")))
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
    , m_logger(log4cplus::Logger::getInstance("translation.bing"))
{
}

void BingTranslator::translate(const QString& text, const QString& targetLanguage,
                               const QString& sourceLanguage)
{
    ++m_generation;
    m_state = State::Idle;
    TranslationWeb::abandonReply(m_reply, this);

    m_text = text;
    m_targetName = targetLanguage;
    m_sourceName
        = sourceLanguage.trimmed().isEmpty() ? QString::fromLatin1(kAutoDetect) : sourceLanguage;
    m_retryUsed = false;

    if (text.trimmed().isEmpty()) {
        postFinished(QString(), QString());
        return;
    }
    if (!languageTable().isEmpty()) {
        resolveLanguagesAndTranslate();
        return;
    }
    m_state = State::LoadingLanguages;
    sendGet(m_languagesUrl);
}

void BingTranslator::cancel()
{
    ++m_generation;
    m_state = State::Idle;
    TranslationWeb::abandonReply(m_reply, this);
}

void BingTranslator::resolveLanguagesAndTranslate()
{
    QString error;
    m_targetCode = resolveLanguage(m_targetName, &error);
    if (m_targetCode.isEmpty()) {
        fail(error);
        return;
    }
    if (m_targetCode == QLatin1String(kAutoDetect)) {
        fail(tr("The target language cannot be auto-detect."));
        return;
    }
    m_sourceCode = resolveLanguage(m_sourceName, &error);
    if (m_sourceCode.isEmpty()) {
        fail(error);
        return;
    }
    ensureTokensAndTranslate();
}

void BingTranslator::ensureTokensAndTranslate()
{
    if (m_clock() < m_tokenExpiry) {
        sendTranslate();
        return;
    }
    m_state = State::LoadingPage;
    sendGet(m_pageUrl);
}

void BingTranslator::sendGet(const QUrl& url)
{
    KLOG_DEBUG(m_logger, "GET %S", url.toString());
    QNetworkRequest request = TranslationWeb::browserRequest(url);
    request.setRawHeader("Accept-Language", "en-US,en;q=0.9");
    m_reply = m_network->get(request);
    connect(m_reply, &QNetworkReply::finished, this, &BingTranslator::onReplyFinished);
}

void BingTranslator::sendTranslate()
{
    m_state = State::Translating;
    // The page decides IG and IID; encoded, they cannot add query keys or a fragment.
    const QByteArray url = m_translateUrl.toEncoded() + "?isVertical=1&&IG="
        + TranslationWeb::encoded(m_ig) + "&IID=" + TranslationWeb::encoded(m_iid);
    QNetworkRequest request
        = TranslationWeb::browserRequest(QUrl::fromEncoded(url, QUrl::StrictMode));
    request.setRawHeader("Referer", m_pageUrl.toEncoded());
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    const QByteArray body = "fromLang=" + TranslationWeb::encoded(m_sourceCode) + "&text="
        + TranslationWeb::encoded(m_text) + "&to=" + TranslationWeb::encoded(m_targetCode)
        + "&token=" + TranslationWeb::encoded(m_token) + "&key=" + TranslationWeb::encoded(m_key);
    KLOG_DEBUG(m_logger, "translate %d characters %S -> %S", m_text.size(), m_sourceCode,
               m_targetCode);
    m_reply = m_network->post(request, body);
    connect(m_reply, &QNetworkReply::finished, this, &BingTranslator::onReplyFinished);
}

bool BingTranslator::retryWithFreshPage()
{
    if (m_retryUsed)
        return false;
    m_retryUsed = true;
    m_tokenExpiry = 0;
    ensureTokensAndTranslate();
    return true;
}

void BingTranslator::onReplyFinished()
{
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    const State state = m_state;
    m_state = State::Idle;

    if (reply->error() != QNetworkReply::NoError) {
        const QString error = reply->errorString();
        reply->deleteLater();
        KLOG_INFO(m_logger, "request failed in state %d: %S", state, error);
        if (state == State::Translating && retryWithFreshPage())
            return;
        fail(tr("Network error: %1").arg(error));
        return;
    }
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    switch (state) {
    case State::LoadingLanguages:
        onLanguageList(body);
        break;
    case State::LoadingPage:
        onTranslatorPage(body);
        break;
    case State::Translating:
        onTranslateResponse(body);
        break;
    case State::Idle:
        break;
    }
}

void BingTranslator::onLanguageList(const QByteArray& body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        fail(tr("Invalid language list JSON: %1").arg(parseError.errorString()));
        return;
    }
    LanguageTable& table = languageTable();
    const QJsonObject languages = document.object().value(QLatin1String("translation")).toObject();
    for (auto it = languages.constBegin(); it != languages.constEnd(); ++it) {
        const QJsonObject language = it.value().toObject();
        const QString candidates[] = {
            it.key().toLower(),
            normalizeLanguageName(language.value(QLatin1String("name")).toString()),
            normalizeLanguageName(language.value(QLatin1String("nativeName")).toString()),
        };
        for (const QString& name : candidates) {
            if (!name.isEmpty() && !table.contains(name))
                table.insert(name, it.key());
        }
    }
    if (table.isEmpty()) {
        fail(tr("Language list response was empty."));
        return;
    }
    KLOG_DEBUG(m_logger, "language table holds %d names", table.size());
    resolveLanguagesAndTranslate();
}

void BingTranslator::onTranslatorPage(const QByteArray& body)
{
    const QString page = QString::fromUtf8(body);
    const QRegularExpressionMatch ig = igPattern().match(page);
    if (!ig.hasMatch()) {
        fail(tr("Could not find IG token on translator page."));
        return;
    }
    m_ig = ig.captured(1);
    const QRegularExpressionMatch iid = iidPattern().match(page);
    m_iid = iid.hasMatch() ? iid.captured(1) : QString::fromLatin1(kDefaultIid);

    const QRegularExpressionMatch helper = abusePreventionPattern().match(page);
    if (!helper.hasMatch()) {
        fail(tr("Could not find abuse-prevention token on translator page."));
        return;
    }
    m_key = helper.captured(1);
    m_token = helper.captured(2);
    m_tokenExpiry = m_clock() + kPageParametersLifetimeMs;
    sendTranslate();
}

void BingTranslator::onTranslateResponse(const QByteArray& body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray()
        || document.array().isEmpty()) {
        if (retryWithFreshPage())
            return;
        fail(tr("Unexpected response from translator: %1")
                 .arg(QString::fromUtf8(body.left(kResponseExcerptBytes))));
        return;
    }
    const QJsonObject first = document.array().first().toObject();
    const QJsonArray translations = first.value(QLatin1String("translations")).toArray();
    if (translations.isEmpty()) {
        fail(tr("Translator returned no translations."));
        return;
    }
    const QString text = translations.first().toObject().value(QLatin1String("text")).toString();
    const QJsonValue detected = first.value(QLatin1String("detectedLanguage"))
                                    .toObject()
                                    .value(QLatin1String("language"));
    postFinished(text, detected.isString() ? detected.toString() : m_sourceCode);
}

void BingTranslator::postFinished(const QString& text, const QString& detectedLanguage)
{
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation, text, detectedLanguage] {
            if (generation == m_generation)
                emit translationFinished(text, detectedLanguage);
        },
        Qt::QueuedConnection);
}

void BingTranslator::fail(const QString& reason)
{
    KLOG_INFO(m_logger, "translation failed: %S", reason);
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation, reason] {
            if (generation == m_generation)
                emit translationFailed(reason);
        },
        Qt::QueuedConnection);
}
