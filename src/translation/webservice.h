#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkReply;
class QNetworkRequest;
class QObject;

// What the translation web clients share: their service addresses from the settings, the
// browser identity the services expect and their form encoding.
namespace TranslationWeb {

inline constexpr int kTransferTimeoutMs = 20000;

// The configured base address of a service (group "translation") joined with a path.
QUrl serviceUrl(const char* hostKey, const char* defaultHost, const QString& path);

// Percent-encoded UTF-8; only letters, digits and "-._~" stay as they are.
QByteArray encoded(const QString& value);

// A request with the browser User-Agent and the transfer time-out set.
QNetworkRequest browserRequest(const QUrl& url);

// Aborts the reply in flight, if any, after cutting it off from the receiver, and clears it.
void abandonReply(QPointer<QNetworkReply>& reply, QObject* receiver);

} // namespace TranslationWeb
