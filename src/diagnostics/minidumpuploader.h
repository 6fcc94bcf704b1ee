#pragma once

#include <QFile>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QNetworkAccessManager;

// Sends crash dumps one multipart POST each to the crash-upload endpoint; an accepted dump moves
// into "uploaded/" of the crash folder. GUI thread.
class MinidumpUploader : public QObject
{
    Q_OBJECT
public:
    explicit MinidumpUploader(QObject* parent = nullptr);
    ~MinidumpUploader() override;

    // The dumps lying directly in a crash folder, oldest first.
    static QStringList pendingDumps(const QString& crashFolder);

    void setUploadUrl(const QString& url) { m_uploadUrl = url; }
    // Never logged; the header is sent even when it is empty.
    void setUploadKey(const QString& key) { m_uploadKey = key; }
    void setApplicationVersion(const QString& version) { m_version = version; }
    void setIncludeHostName(bool include) { m_includeHostName = include; }
    void setCrashFolder(const QString& folder) { m_crashFolder = folder; }
    QString crashFolder() const { return m_crashFolder; }

    // Starts a run over full paths; ignored while one runs.
    void uploadFiles(const QStringList& files);
    void uploadNext();
    bool isBusy() const { return m_reply || !m_currentFile.isEmpty(); }
    int succeededCount() const { return m_succeeded; }
    int failedCount() const { return m_failed; }

signals:
    void uploadStarted(QString filePath);
    void uploadCompleted(QString filePath, bool ok, QString message);
    void allDone(int succeeded, int failed);

private slots:
    void onReplyFinished();

private:
    QNetworkAccessManager* m_network = nullptr;
    QString m_uploadUrl;
    QString m_uploadKey;
    QString m_version;
    QString m_crashFolder;
    bool m_includeHostName = false;
    QStringList m_pending;
    int m_succeeded = 0;
    int m_failed = 0;
    QString m_currentFile;
    QPointer<QNetworkReply> m_reply;
    QPointer<QFile> m_dump; // owned by the request body
};
