#include "jobservices/debugutils.h"

#include <QFileInfo>
#include <QNetworkAccessManager>

#include <log4cplus/logger.h>

DebugUtils::DebugUtils(QObject* parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
{
}

DebugUtils::~DebugUtils()
{
    log4cplus::Logger::getInstance("values").removeAllAppenders();
}

void DebugUtils::replyFinished()
{
    m_busy = false;
    // Called directly, or from something other than a reply, there is nothing to report.
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    const QByteArray body = reply->readAll();
    emit upReady(QFileInfo(m_uploadPath).fileName(), QString::fromUtf8(body));
    reply->close();
    // The manager would otherwise keep every finished reply until it is destroyed.
    reply->deleteLater();
}

void DebugUtils::onError(QNetworkReply::NetworkError err)
{
    emit networkError(err);
    m_busy = false;
    if (auto* reply = qobject_cast<QNetworkReply*>(sender())) {
        reply->deleteLater();
        reply->close();
    }
}

void DebugUtils::slotReadyRead() { }

void DebugUtils::namFinished(QNetworkReply*) { }
