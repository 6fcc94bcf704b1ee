/*
 * Asks a server for a JSON record and compares its version with the running one by date. check()
 * sends the request and onReplyFinished() turns the answer into one signal: updateAvailable(),
 * noUpdate() or checkFailed(). m_reply is the request in flight; it is cleared before a signal
 * goes out, so a slot may call check() again.
 */
#include "diagnostics/versionchecker.h"

#include "diagnostics/updatesettings.h"
#include "shell/appsettings.h"

#include <QCoreApplication>
#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// Needs exactly this form: "2024.3.5" gives an invalid date, which onReplyFinished() treats as no
// update.
QDate versionDate(const QString& version)
{
    return QDate::fromString(version, QStringLiteral("yyyy.MM.dd"));
}

} // namespace

// The address is read once here; a changed setting takes effect with the next object.
VersionChecker::VersionChecker(QObject* parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
    , m_url(AppSettings::instance()
                ->value(QString::fromLatin1(UpdateSettings::kGroup),
                        QString::fromLatin1(UpdateSettings::kUrlKey), UpdateSettings::defaultUrl())
                .toString())
{
}

VersionChecker::~VersionChecker()
{
    dropReply();
}

void VersionChecker::dropReply()
{
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    // abort() emits finished() at once; without the disconnect a dropped check would still reach
    // onReplyFinished().
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void VersionChecker::check()
{
    dropReply();
    QNetworkRequest request{ QUrl(m_url) };
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Kovr0/%1").arg(QCoreApplication::applicationVersion()));
    request.setTransferTimeout(kTimeoutMs);
    m_reply = m_network->get(request);
    connect(m_reply, &QNetworkReply::finished, this, &VersionChecker::onReplyFinished);
}

void VersionChecker::onReplyFinished()
{
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    if (!reply)
        return;
    // Deferred deletion keeps the reply readable for the rest of this method.
    reply->deleteLater();

    if (reply->error() != QNetworkReply::NoError) {
        qWarning().noquote() << "[VersionChecker] network error:" << reply->errorString();
        emit checkFailed(tr("Network error: %1").arg(reply->errorString()));
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &parseError);
    // An array such as [] parses without error, so that case needs a text of its own.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        const QString text = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                          : tr("not a JSON object");
        emit checkFailed(tr("Invalid JSON: %1").arg(text));
        return;
    }
    const QJsonObject record = document.object();
    // toString() gives an empty string for a missing field and for a number alike.
    const QString version = record.value(QLatin1String("version")).toString().trimmed();
    if (version.isEmpty()) {
        emit checkFailed(tr("Server response missing 'version' field."));
        return;
    }
    const QString current = QCoreApplication::applicationVersion();
    const QDate offered = versionDate(version);
    const QDate running = versionDate(current);
    // The same day is no update: with 2024.05.10 running, only 2024.05.11 or later goes on.
    if (!offered.isValid() || !running.isValid() || offered <= running) {
        emit noUpdate(current);
        return;
    }
    QStringList changelog;
    // A missing list counts as empty, and entries that are not strings are skipped as blank.
    for (const QJsonValue& line : record.value(QLatin1String("changelog")).toArray()) {
        const QString text = line.toString().trimmed();
        if (!text.isEmpty())
            changelog.append(text);
    }
    emit updateAvailable(version, record.value(QLatin1String("download_url")).toString(), changelog,
                         record.value(QLatin1String("sha256")).toString().trimmed().toLower());
}
