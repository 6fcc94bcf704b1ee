/*
 * Provides the shared steps of the translation web clients: building a service address from the
 * settings, encoding values, preparing a request and dropping a reply that is no longer wanted.
 */
#include "translation/webservice.h"

#include "shell/appsettings.h"
#include "translation/translationsettings.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace TranslationWeb {

namespace {
constexpr char kUserAgent[] = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
                              "(KHTML, like Gecko) Chrome/124.0.0.0 Safari/537.36";
}

QUrl serviceUrl(const char* hostKey, const char* defaultHost, const QString& path)
{
    QString base = AppSettings::instance()
                       ->value(QLatin1String(TranslationSettings::kGroup), QLatin1String(hostKey),
                               QLatin1String(defaultHost))
                       .toString()
                       .trimmed();
    // A setting that names its own scheme keeps it. Trailing slashes are cut because the path
    // brings its own: "myhost//" and "/a" join to "myhost/a".
    if (!base.contains(QLatin1String("://")))
        base.prepend(QLatin1String("https://"));
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + path);
}

QByteArray encoded(const QString& value)
{
    return QUrl::toPercentEncoding(value);
}

QNetworkRequest browserRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", kUserAgent);
    request.setTransferTimeout(kTransferTimeoutMs);
    return request;
}

void abandonReply(QPointer<QNetworkReply>& reply, QObject* receiver)
{
    // The order matters: abort emits finished at once, so the caller's pointer is cleared and the
    // receiver disconnected first. deleteLater allows calling this from a slot of the reply
    // itself.
    QNetworkReply* abandoned = reply;
    reply = nullptr;
    if (!abandoned)
        return;
    QObject::disconnect(abandoned, nullptr, receiver, nullptr);
    abandoned->abort();
    abandoned->deleteLater();
}

} // namespace TranslationWeb
