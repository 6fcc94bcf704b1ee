/*
 * Uploads a queue of dump files one request at a time. uploadNext() takes files until one opens,
 * posts it and returns; onReplyFinished() records the result, moves an accepted dump and calls
 * uploadNext() again. When the queue is empty, allDone() carries the totals. The dump is streamed
 * from disk instead of being loaded, so the open file belongs to the request body and has to be
 * closed before the move.
 */
#include "diagnostics/minidumpuploader.h"

#include "diagnostics/crashdumpfilter.h"
#include "diagnostics/filesoldestfirst.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSysInfo>

namespace {

void appendText(QHttpMultiPart* multipart, const char* name, const QString& value)
{
    // An empty value leaves the field out of the form altogether.
    if (value.isEmpty())
        return;
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"%1\"").arg(QLatin1String(name)));
    part.setBody(value.toUtf8());
    multipart->append(part);
}

} // namespace

MinidumpUploader::MinidumpUploader(QObject* parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
    , m_crashFolder(CrashDumpFilter::crashFolder())
{
}

MinidumpUploader::~MinidumpUploader()
{
    if (m_reply) {
        // abort() emits finished() synchronously, so the slot is disconnected first to keep it
        // from running on an object being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

QStringList MinidumpUploader::pendingDumps(const QString& crashFolder)
{
    return kovra::filesOldestFirst(crashFolder, QStringLiteral("*.dmp"));
}

void MinidumpUploader::uploadFiles(const QStringList& files)
{
    // isBusy() alone is not enough: while uploadCompleted() is emitted after a reply, there is
    // neither a reply nor a current file, though dumps may still be queued.
    if (isBusy() || !m_pending.isEmpty())
        return;
    m_pending = files;
    m_succeeded = 0;
    m_failed = 0;
    uploadNext();
}

void MinidumpUploader::uploadNext()
{
    // Loops only past files that cannot be opened; each counts as failed and gets
    // uploadCompleted() without uploadStarted(). A started request leaves the loop.
    while (true) {
        if (m_pending.isEmpty()) {
            // The totals are copied and reset before the signal, so a slot can start a new run
            // from allDone() without its counts being wiped afterwards. Inside that slot
            // succeededCount() and failedCount() already return 0.
            const int succeeded = m_succeeded;
            const int failed = m_failed;
            m_succeeded = 0;
            m_failed = 0;
            emit allDone(succeeded, failed);
            return;
        }
        const QString path = m_pending.takeFirst();
        m_currentFile = path;
        auto* file = new QFile(path, this);
        if (!file->open(QIODevice::ReadOnly)) {
            const QString message = tr("cannot open: %1").arg(file->errorString());
            qWarning().noquote() << "[MinidumpUploader]" << path << message;
            file->deleteLater();
            ++m_failed;
            emit uploadCompleted(path, false, message);
            m_currentFile.clear();
            continue;
        }

        auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart dump;
        dump.setHeader(QNetworkRequest::ContentTypeHeader,
                       QStringLiteral("application/octet-stream"));
        dump.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"dump\"; filename=\"%1\"")
                           .arg(QFileInfo(path).fileName()));
        // The part reads from the file while sending and does not own it, so the file must stay
        // open until the reply finishes. The chain of parents, file to multipart to reply, frees
        // all three together.
        dump.setBodyDevice(file);
        file->setParent(multipart);
        m_dump = file;
        multipart->append(dump);
        appendText(multipart, "app_version", m_version);
        appendText(multipart, "os_version",
                   QStringLiteral("%1 / %2").arg(QSysInfo::prettyProductName(),
                                                 QSysInfo::kernelVersion()));
        if (m_includeHostName)
            appendText(multipart, "hostname", QHostInfo::localHostName());

        QNetworkRequest request(QUrl::fromUserInput(m_uploadUrl));
        // The network layer drops a header whose value is empty; a blank is read back as an
        // empty value, so the header is always there as the endpoint expects.
        request.setRawHeader("X-Upload-Key",
                             m_uploadKey.isEmpty() ? QByteArray(" ") : m_uploadKey.toUtf8());
        request.setHeader(QNetworkRequest::UserAgentHeader,
                          QStringLiteral("Kovr0-CrashUploader/%1").arg(m_version));
        emit uploadStarted(path);
        m_reply = m_network->post(request, multipart);
        multipart->setParent(m_reply);
        connect(m_reply, &QNetworkReply::finished, this, &MinidumpUploader::onReplyFinished);
        return;
    }
}

void MinidumpUploader::onReplyFinished()
{
    QNetworkReply* reply = m_reply;
    // Cleared before uploadNext() stores the next reply here; the local pointer keeps this one
    // reachable until deleteLater().
    m_reply = nullptr;
    if (!reply)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    const QString path = m_currentFile;
    m_currentFile.clear();
    // Unlike a transport error, an unexpected status such as 304 may come with NoError, so the 2xx
    // range is checked as well.
    const bool ok = reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299;

    QString message;
    if (ok) {
        message = tr("HTTP %1, %2 bytes response").arg(status).arg(body.size());
        // Released first: a file still open as the request body cannot be renamed on Windows,
        // and the dump would be offered again on every run.
        if (m_dump)
            m_dump->close();
        QDir(m_crashFolder).mkpath(QStringLiteral("uploaded"));
        const QString target
            = QDir(m_crashFolder)
                  .filePath(QStringLiteral("uploaded/") + QFileInfo(path).fileName());
        // QFile::rename() does not overwrite, so a dump of the same name left from an earlier
        // upload is removed first.
        QFile::remove(target);
        if (!QFile::rename(path, target))
            qWarning().noquote() << "[MinidumpUploader] upload OK but couldn't move to" << target;
        // Counts as a success even when the move failed, since the endpoint has accepted the dump;
        // the failed move is only logged.
        ++m_succeeded;
    } else {
        message = reply->errorString();
        // Without an HTTP response the status is 0, and the plain network error text is kept.
        if (status > 0)
            message = QStringLiteral("HTTP %1: %2").arg(status).arg(message);
        ++m_failed;
    }
    emit uploadCompleted(path, ok, message);
    reply->deleteLater();
    uploadNext();
}
