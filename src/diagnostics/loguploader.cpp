/*
 * Works through a batch of files in a loop driven by signals. sendNext() takes the next path and
 * starts pack() on the thread pool, onPacked() hands the archive to post(), and onReplyFinished()
 * judges the answer and moves an accepted file. A file's outcome goes through finishFile(), which
 * counts it and calls sendNext() again, so one failure does not stop the batch. Progress is kept
 * in members; the worker gets a copied path and hands back a Packed, so the two threads share no
 * state.
 */
#include "diagnostics/loguploader.h"

#include "diagnostics/diagnosticssettings.h"
#include "diagnostics/filesoldestfirst.h"
#include "diagnostics/logzipwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSysInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

QStringList listLogFiles(const QString& folder)
{
    return kovra::filesOldestFirst(folder, QStringLiteral("*.log"), QDir::Files | QDir::Readable);
}

namespace {

QHttpPart textPart(const char* name, const QString& value)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"%1\"").arg(QLatin1String(name)));
    part.setBody(value.toUtf8());
    return part;
}

} // namespace

LogUploader::LogUploader(QObject* parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
    , m_endpoint(DiagnosticsSettings::defaultLogUploadUrl())
{
    connect(&m_packing, &QFutureWatcherBase::finished, this, &LogUploader::onPacked);
}

LogUploader::~LogUploader()
{
    // A worker may still be packing, but it holds its own copy of the path and touches no member,
    // so only its signal has to be cut.
    m_packing.disconnect(this);
    if (m_reply) {
        // abort() emits finished() at once; without the disconnect, onReplyFinished() would run
        // and emit signals from an object being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

bool LogUploader::isBusy() const
{
    // The three tests cover different moments: a request under way, an archive being built, and
    // files still queued while fileFinished() is being handled.
    return m_reply || m_packingBusy || !m_pending.isEmpty();
}

void LogUploader::uploadFiles(const QStringList& files)
{
    if (isBusy())
        return;
    m_pending = files;
    m_nextIndex = 0;
    m_count = int(files.size());
    m_sent = 0;
    m_failed = 0;
    // Cleared for each batch, since cancel() leaves it set. An empty list goes straight to
    // finished(0, 0).
    m_cancelled = false;
    sendNext();
}

void LogUploader::cancel()
{
    // The flag and the empty queue must come before abort(), which emits finished() synchronously
    // and so leads through finishFile() into sendNext(). Packing is not interrupted: onPacked()
    // sees the flag and drops the archive. Files still queued get no fileFinished() and enter
    // neither count.
    m_cancelled = true;
    m_pending.clear();
    if (m_reply)
        m_reply->abort();
}

void LogUploader::sendNext()
{
    if (m_pending.isEmpty() || m_cancelled) {
        m_pending.clear();
        emit finished(m_sent, m_failed);
        return;
    }
    const QString path = m_pending.takeFirst();
    m_current = path;
    emit fileStarted(m_nextIndex, m_count, path);
    ++m_nextIndex;

    // Opened here only to reject an unreadable or oversized file before a worker is started;
    // pack() opens it again on its own thread.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        finishFile(path, false, file.errorString());
        return;
    }
    if (file.size() > kMaxFileSize) {
        finishFile(path, false, tr("file too large to upload"));
        return;
    }
    file.close();
    // A large log takes seconds to compress: off the GUI thread.
    m_packingBusy = true;
    m_packing.setFuture(
        QtConcurrent::run(QThreadPool::globalInstance(), [path] { return pack(path); }));
}

LogUploader::Packed LogUploader::pack(const QString& path)
{
    Packed packed;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        packed.error = file.errorString();
        return packed;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        packed.error = file.errorString();
        return packed;
    }
    const QFileInfo info(file);
    packed.archive = LogZipWriter(info.fileName(), data, info.lastModified());
    return packed;
}

void LogUploader::onPacked()
{
    m_packingBusy = false;
    const Packed packed = m_packing.future().result();
    const QString path = m_current;
    if (!packed.error.isEmpty()) {
        finishFile(path, false, packed.error);
        return;
    }
    if (m_cancelled) {
        finishFile(path, false, tr("Operation canceled"));
        return;
    }
    post(path, packed.archive);
}

void LogUploader::post(const QString& path, const QByteArray& archive)
{
    auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart filePart;
    filePart.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/zip"));
    // Only the last suffix is replaced: "app.1.log" is sent as "app.1.zip", while the entry inside
    // keeps its full name.
    filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"file\"; filename=\"%1.zip\"")
                           .arg(QFileInfo(path).completeBaseName()));
    filePart.setBody(archive);
    multipart->append(filePart);
    multipart->append(textPart("app_version", m_version));
    multipart->append(textPart("os_version", QSysInfo::prettyProductName()));

    QNetworkRequest request{ QUrl(m_endpoint) };
    if (!m_key.isEmpty())
        request.setRawHeader("X-Upload-Key", m_key.toUtf8());
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Kovr0-LogUploader/%1").arg(m_version));
    request.setTransferTimeout(kTimeoutMs);
    m_reply = m_network->post(request, multipart);
    // The body is read while the request is being sent, so it must live as long as the reply; as
    // its child it is deleted with it.
    multipart->setParent(m_reply);
    connect(m_reply, &QNetworkReply::finished, this, &LogUploader::onReplyFinished);
}

void LogUploader::onReplyFinished()
{
    QNetworkReply* reply = m_reply;
    // Cleared before finishFile() moves on, because the reply itself lives until its deferred
    // deletion and would keep isBusy() true.
    m_reply = nullptr;
    if (!reply)
        return;
    reply->deleteLater();
    const QString path = m_current;

    // Stays 0 when no HTTP response arrived, which also keeps the "HTTP" prefix off the message
    // below.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An aborted reply is closed: nothing to read.
    const QJsonObject answer
        = QJsonDocument::fromJson(reply->isOpen() ? reply->readAll() : QByteArray()).object();
    // A missing "ok" counts as true, so status 200 with an empty body succeeds. Status 200 with
    // "ok" false and "error" set to "full" fails as "HTTP 200: full".
    const bool ok = reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299
        && answer.value(QLatin1String("ok")).toBool(true);
    if (ok) {
        const QFileInfo info(path);
        QDir folder = info.dir();
        folder.mkpath(QStringLiteral("sent"));
        const QString target = folder.filePath(QStringLiteral("sent/") + info.fileName());
        // QFile::rename() does not overwrite, so an earlier file of the same name in "sent" has to
        // go first.
        QFile::remove(target);
        QFile::rename(path, target);
        finishFile(path, true, answer.value(QLatin1String("path")).toVariant().toString());
        return;
    }
    QString message = answer.value(QLatin1String("error")).toVariant().toString();
    if (message.isEmpty())
        message = reply->errorString();
    if (status > 0)
        message = QStringLiteral("HTTP %1: %2").arg(status).arg(message);
    finishFile(path, false, message);
}

void LogUploader::finishFile(const QString& path, bool ok, const QString& message)
{
    if (ok)
        ++m_sent;
    else
        ++m_failed;
    m_current.clear();
    emit fileFinished(path, ok, message);
    sendNext();
}
