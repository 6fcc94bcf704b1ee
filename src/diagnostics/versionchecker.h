#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

class QNetworkAccessManager;
class QNetworkReply;

// Fetches version.json once per check and says whether it offers a version (a yyyy.MM.dd date)
// later than the running program's. GUI thread; shows nothing.
class VersionChecker : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 15000;

    // Reads the address from "updates"/"url"; sends nothing yet.
    explicit VersionChecker(QObject* parent = nullptr);
    ~VersionChecker() override;

    // A check still in flight is dropped without a signal.
    void check();
    QString url() const { return m_url; }

signals:
    void updateAvailable(QString newVersion, QString downloadUrl, QStringList changelog,
                         QString sha256);
    void noUpdate(QString currentVersion);
    void checkFailed(QString reason);

private slots:
    void onReplyFinished();

private:
    void dropReply();

    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    QString m_url;
};
