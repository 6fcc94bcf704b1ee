#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>

#include <log4cplus/logger.h>

class BingTranslator;
class QNetworkAccessManager;
class QNetworkReply;

// One match of the translation memory.
struct TmMatch
{
    QString segment; // HTML entities unescaped
    QString translation; // HTML entities unescaped
    int quality = 0;
    QString source;
};
Q_DECLARE_METATYPE(TmMatch)

// Translates one German text into English at a time: the MyMemory translation memory first,
// the web translator when the memory fails and the fallback is on. A new translate()
// supersedes the request in flight, the fallback's included. GUI thread.
class DeEnTranslator : public QObject
{
    Q_OBJECT
public:
    explicit DeEnTranslator(QObject* parent = nullptr);

    // Sent with the next requests; empty sends none.
    void setEmail(const QString& email) { m_email = email; }
    void setUseBingFallback(bool on) { m_useBingFallback = on; }
    void translate(const QString& germanText);

    // The entities the memory escapes, each decoded once; "&amp;" last.
    static QString unescapeHtmlEntities(const QString& text);

signals:
    // backend: "mymemory-tm" (matches sorted by quality, best first) or "bing-mt-fallback"
    // (no matches).
    void translationFinished(const QString& translation, const QList<TmMatch>& matches,
                             const QString& backend);
    void translationFailed(const QString& reason);
    // Just before the translationFailed that reports the refused address.
    void invalidEmail();

private slots:
    void onReplyFinished();

private:
    void onMemoryAnswer(const QByteArray& body);
    void fallBackOrFail(const QString& reason);
    BingTranslator* fallback();

    QNetworkAccessManager* m_network;
    QPointer<QNetworkReply> m_reply;
    BingTranslator* m_fallback = nullptr;
    QString m_text;
    QString m_memoryFailure;
    QString m_email;
    bool m_useBingFallback = true;
    log4cplus::Logger m_logger;
};
