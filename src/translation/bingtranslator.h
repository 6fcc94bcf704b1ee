#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

#include <log4cplus/logger.h>

class QNetworkAccessManager;
class QNetworkReply;

// Translates one text at a time through the Bing web translator page, as a browser visiting it
// would: the page's request parameters are scraped and reused for ten minutes. A new
// translate() or cancel() drops the request in flight and any result already on its way.
// Lives on the thread that made it (the GUI thread).
class BingTranslator : public QObject
{
    Q_OBJECT
public:
    enum class State { Idle = 0, LoadingLanguages = 1, LoadingPage = 2, Translating = 3 };
    Q_ENUM(State)

    using Clock = std::function<qint64()>; // ms since the epoch

    explicit BingTranslator(QObject* parent = nullptr);

    // Languages are names, countries or codes in any case; a blank source means auto-detect.
    void translate(const QString& text, const QString& targetLanguage,
                   const QString& sourceLanguage);
    void cancel();

    State state() const { return m_state; }
    // Decides when the scraped page parameters expire.
    void setClock(Clock clock) { m_clock = std::move(clock); }

signals:
    void translationFinished(const QString& translatedText, const QString& detectedLanguage);
    void translationFailed(const QString& reason);

private slots:
    void onReplyFinished();

private:
    void resolveLanguagesAndTranslate();
    void ensureTokensAndTranslate();
    void sendGet(const QUrl& url);
    void sendTranslate();
    // Starts the request's one retry when it is still unused: a fresh page, then the request.
    bool retryWithFreshPage();

    void onLanguageList(const QByteArray& body);
    void onTranslatorPage(const QByteArray& body);
    void onTranslateResponse(const QByteArray& body);

    // Both post to the event loop; a later translate() or cancel() withdraws them.
    void postFinished(const QString& text, const QString& detectedLanguage);
    void fail(const QString& reason);

    QNetworkAccessManager* m_network;
    QPointer<QNetworkReply> m_reply;
    State m_state = State::Idle;

    QString m_ig;
    QString m_iid;
    QString m_key;
    QString m_token;
    qint64 m_tokenExpiry = 0; // valid while now < expiry

    QString m_text;
    QString m_targetName;
    QString m_sourceName;
    QString m_targetCode;
    QString m_sourceCode;
    bool m_retryUsed = false;
    quint64 m_generation = 0;

    QUrl m_pageUrl;
    QUrl m_translateUrl;
    QUrl m_languagesUrl;
    Clock m_clock;
    log4cplus::Logger m_logger;
};
