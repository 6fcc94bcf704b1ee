#pragma once

#include <QFile>
#include <QFutureWatcher>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QNetworkAccessManager;

// The "*.log" files directly in folder that can be read, oldest modification first.
QStringList listLogFiles(const QString& folder);

// Sends log files one at a time, each packed into a ZIP of one entry, as a multipart form to the
// log-upload endpoint; an accepted file moves into "sent/" beside it. GUI thread; the archive is
// built on the global thread pool.
class LogUploader : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 120000;
    // The ZIP's 32-bit size fields end here.
    static constexpr qint64 kMaxFileSize = 0xFFFFFFFFll;

    explicit LogUploader(QObject* parent = nullptr);
    ~LogUploader() override;

    void setEndpoint(const QString& url) { m_endpoint = url; }
    QString endpoint() const { return m_endpoint; }
    // Never logged; sent as "X-Upload-Key" only when not empty.
    void setKey(const QString& key) { m_key = key; }
    void setApplicationVersion(const QString& version) { m_version = version; }

    // Ignored while a batch runs.
    void uploadFiles(const QStringList& files);
    void cancel();
    bool isBusy() const;

signals:
    void fileStarted(int index, int count, QString file);
    void fileFinished(QString file, bool ok, QString message);
    void finished(int sent, int failed);

private:
    struct Packed
    {
        QByteArray archive;
        QString error; // set when the file could not be read
    };

    static Packed pack(const QString& path);
    void sendNext();
    void onPacked();
    void post(const QString& path, const QByteArray& archive);
    void onReplyFinished();
    void finishFile(const QString& path, bool ok, const QString& message);

    QNetworkAccessManager* m_network = nullptr;
    QString m_endpoint;
    QString m_key;
    QString m_version;
    QStringList m_pending;
    QString m_current;
    QPointer<QNetworkReply> m_reply;
    QFutureWatcher<Packed> m_packing;
    bool m_packingBusy = false;
    int m_nextIndex = 0;
    int m_count = 0;
    int m_sent = 0;
    int m_failed = 0;
    bool m_cancelled = false;
};
