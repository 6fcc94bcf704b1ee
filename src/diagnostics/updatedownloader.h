#pragma once

#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QUrl>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

// Empty when the address may be downloaded as an installer, else the reason.
QString validateDownloadUrl(const QUrl& url);
// The URL's decoded file name, or empty when it could name something else than a file in the
// download folder.
QString safeFileName(const QUrl& url);
// Lower-case hex SHA-256 of a file; empty when it cannot be read.
QString fileSha256(const QString& path);

// Downloads one installer into a private folder: first to "<name>.part", renamed only once the
// whole file is there and its SHA-256 matches. GUI thread; shows nothing.
class UpdateDownloader : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 30000;

    explicit UpdateDownloader(QObject* parent = nullptr);
    ~UpdateDownloader() override;

    // The system's trust store unless set; tests trust their own certificate.
    void setSslConfiguration(const QSslConfiguration& configuration) { m_ssl = configuration; }

    // Cancels a download still in progress first.
    void start(const QUrl& url, const QString& expectedSha256, const QString& targetDir);
    // Silent: no signal follows, and no ".part" file stays.
    void cancel();

    QString installerPath() const { return m_finalPath; }
    QString partPath() const { return m_partPath; }

signals:
    void progress(qlonglong received, qlonglong total);
    void finished(QString installerPath);
    void failed(QString reason);

private slots:
    void onReadyRead();
    void onFinished();

private:
    void fail(const QString& reason);
    void discardPart(QFile* file);
    // False, with the download cancelled and failed(), when the file takes fewer bytes.
    bool writeAll(const QByteArray& bytes);

    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    QFile* m_file = nullptr;
    QString m_finalPath;
    QString m_partPath;
    QString m_expectedSha256;
    QSslConfiguration m_ssl = QSslConfiguration::defaultConfiguration();
};
