#pragma once

#include <QMutex>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QWaitCondition>

class QNetworkAccessManager;

// Reports the replies of uploads made through its network manager. Lives on the GUI thread;
// its slots expect to be connected to a QNetworkReply's signals.
class DebugUtils : public QObject
{
    Q_OBJECT
public:
    explicit DebugUtils(QObject* parent = nullptr);
    // Removes every appender of the "values" logger.
    ~DebugUtils() override;

    QNetworkAccessManager* networkManager() const { return m_manager; }
    void setUploadPath(const QString& path) { m_uploadPath = path; }
    QString uploadPath() const { return m_uploadPath; }
    bool isBusy() const { return m_busy; }
    void setBusy(bool busy) { m_busy = busy; }

signals:
    void networkError(QNetworkReply::NetworkError err);
    void runTraceStatusChanged(int status);
    void upReady(QString file, QString serverResponse);
    void jobStarted(QString job);
    void textMessage(QString msg);
    void progress(qint64 sent, qint64 total);

public slots:
    void replyFinished();
    void onError(QNetworkReply::NetworkError err);
    void slotReadyRead();
    void namFinished(QNetworkReply* reply);

private:
    QNetworkAccessManager* m_manager = nullptr; // child of this object
    QString m_uploadPath;
    QMutex m_mutex;
    QWaitCondition m_waitCondition;
    bool m_busy = false;
    QString m_text;
};
