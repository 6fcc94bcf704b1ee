/*
 * Fetches one installer over https. start() checks the address, prepares the folder and the
 * ".part" file and sends the request; onReadyRead() writes bytes as they arrive; onFinished()
 * writes the rest, compares the SHA-256 and renames the file. m_reply and m_file are the state of
 * a running download. Each path that ends one clears both before it emits, so a slot connected to
 * failed() or finished() may call start() again.
 */
#include "diagnostics/updatedownloader.h"

#include "platform/privatefolder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

QString safeFileName(const QUrl& url)
{
    // Decoding can bring separators into the name: "..%5Cx.exe" becomes "..\x.exe" and is refused
    // below. A colon is refused because Windows reads it as a drive or stream name.
    const QString name = url.fileName(QUrl::FullyDecoded);
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QLatin1Char(':')) || name == QLatin1String(".")
        || name == QLatin1String(".."))
        return {};
    return name;
}

// A free function has no tr(), so the texts name the class's translation context themselves.
QString validateDownloadUrl(const QUrl& url)
{
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return QCoreApplication::translate("UpdateDownloader",
                                           "The download address is not an https:// address.");
    const QString name = safeFileName(url);
    // Only the path counts, not the query: "/setup.EXE?x=1" passes, "/get?file=setup.exe" does
    // not.
    if (name.isEmpty() || !name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        return QCoreApplication::translate("UpdateDownloader",
                                           "The download is not an installer (.exe).");
    return {};
}

QString fileSha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads the device in pieces, so a large installer is not held in memory; a read error gives
    // the empty result too.
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

UpdateDownloader::UpdateDownloader(QObject* parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
}

UpdateDownloader::~UpdateDownloader()
{
    // Deleting the child QFile alone would leave the ".part" file on disk.
    cancel();
}

void UpdateDownloader::fail(const QString& reason)
{
    qWarning().noquote() << "[UpdateDownloader]" << reason;
    emit failed(reason);
}

// Takes ownership of the file. Callers clear m_file first, so no member points at the deleted
// object.
void UpdateDownloader::discardPart(QFile* file)
{
    if (!file)
        return;
    file->close();
    file->remove();
    delete file;
}

void UpdateDownloader::cancel()
{
    // abort() emits finished() at once, so the member is cleared and the signals are cut first;
    // otherwise onFinished() would report a failure. Deletion is deferred because writeAll() can
    // bring us here from within the reply's own signal.
    if (m_reply) {
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    QFile* file = m_file;
    m_file = nullptr;
    discardPart(file);
}

void UpdateDownloader::start(const QUrl& url, const QString& expectedSha256,
                             const QString& targetDir)
{
    // Comes before the checks, so even a refused address ends the earlier download.
    cancel();
    if (const QString reason = validateDownloadUrl(url); !reason.isEmpty()) {
        fail(reason);
        return;
    }
    // Owner-only, and never a folder or link another user planted in a shared temp folder,
    // so nobody can swap the installer between its check and its start.
    if (!PrivateFolder::ensure(targetDir)) {
        fail(tr("Cannot create folder %1.").arg(QDir::toNativeSeparators(targetDir)));
        return;
    }
    // fileSha256() gives lower-case hex, and the later comparison is exact.
    m_expectedSha256 = expectedSha256.trimmed().toLower();
    m_finalPath = QDir(targetDir).filePath(safeFileName(url));
    m_partPath = m_finalPath + QStringLiteral(".part");
    // QFile::rename() does not overwrite, so an old installer of this name would make the last
    // step in onFinished() fail.
    QFile::remove(m_finalPath);

    auto* file = new QFile(m_partPath, this);
    // Unbuffered, so a full disk shows at the write that meets it.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        const QString error = file->errorString();
        delete file;
        fail(tr("Cannot write %1: %2").arg(QDir::toNativeSeparators(m_partPath), error));
        return;
    }
    // Set only after a successful open: a non-null m_file can be written to.
    m_file = file;

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Kovr0/%1").arg(QCoreApplication::applicationVersion()));
    // Limits the time without any data to 30 seconds, not the length of the whole download.
    request.setTransferTimeout(kTimeoutMs);
    request.setSslConfiguration(m_ssl);
    m_reply = m_network->get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, &UpdateDownloader::onReadyRead);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &UpdateDownloader::progress);
    connect(m_reply, &QNetworkReply::finished, this, &UpdateDownloader::onFinished);
}

bool UpdateDownloader::writeAll(const QByteArray& bytes)
{
    if (bytes.isEmpty() || m_file->write(bytes) == bytes.size())
        return true;
    // Read before cancel(), which deletes the file. After a false return m_reply and m_file are
    // null, so callers must stop there.
    const QString error = m_file->errorString();
    cancel();
    fail(tr("Cannot write the download: %1").arg(error));
    return false;
}

void UpdateDownloader::onReadyRead()
{
    if (m_reply && m_file)
        writeAll(m_reply->readAll());
}

void UpdateDownloader::onFinished()
{
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    reply->deleteLater();

    if (reply->error() != QNetworkReply::NoError) {
        m_reply = nullptr;
        QFile* file = std::exchange(m_file, nullptr);
        discardPart(file);
        fail(tr("Download failed: %1").arg(reply->errorString()));
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400) {
        m_reply = nullptr;
        QFile* file = std::exchange(m_file, nullptr);
        discardPart(file);
        fail(tr("Download failed: the server answered %1.").arg(status));
        return;
    }
    // Takes what arrived after the last readyRead(). m_reply is still set here so that cancel()
    // inside writeAll() can drop it; the failure has then been reported already.
    if (m_file && !writeAll(reply->readAll()))
        return;
    m_reply = nullptr;
    QFile* file = std::exchange(m_file, nullptr);
    if (!file)
        return;
    // Closed before the path is hashed and renamed, since Windows does not rename a file that is
    // open this way.
    file->close();
    const qint64 size = file->size();
    delete file;

    // Hashes what is on the disk, not the bytes received, so a bad write is noticed as well.
    if (!m_expectedSha256.isEmpty() && fileSha256(m_partPath) != m_expectedSha256) {
        QFile::remove(m_partPath);
        fail(tr("The downloaded file is damaged (checksum mismatch). It was deleted."));
        return;
    }
    if (size == 0) {
        QFile::remove(m_partPath);
        fail(tr("The downloaded file is empty."));
        return;
    }
    // The last step, so the final name appears only for a complete file.
    if (!QFile::rename(m_partPath, m_finalPath)) {
        QFile::remove(m_partPath);
        fail(tr("Cannot save %1.").arg(QDir::toNativeSeparators(m_finalPath)));
        return;
    }
    emit finished(m_finalPath);
}
