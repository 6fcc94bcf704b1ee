#pragma once

#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

#include <functional>

class QProgressDialog;
class QUrl;
class QWidget;
class UpdateDownloader;
class VersionChecker;

// What an update check touches outside itself; tests replace each part.
struct UpdateEnvironment
{
    QString programFolder; // empty: the program's own folder
    QString tempFolder; // empty: the user's temporary folder
    std::function<bool(const QString& program, const QStringList& arguments)> startDetached;
    std::function<bool(const QUrl& url)> openUrl;
    std::function<void()> quit;
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();

    static UpdateEnvironment system();
};

// One update check from start to end, made per check; it deletes itself once it has emitted
// finished(). Its parent is the application object and it only watches the window that asked,
// so closing that window does not cut the check short. GUI thread.
class UpdateManager : public QObject
{
    Q_OBJECT
public:
    // An automatic check (manual false) returns null and checks nothing while
    // "updates"/"checkAtStartup" is off. Signals come from the event loop, so the caller can
    // connect to finished() first.
    static UpdateManager* checkForUpdates(bool manual, QWidget* parentWindow,
                                          UpdateEnvironment environment
                                          = UpdateEnvironment::system());

    UpdateManager(bool manual, QWidget* parentWindow,
                  UpdateEnvironment environment = UpdateEnvironment::system());

    bool isManual() const { return m_manual; }
    // Null once the window that asked is gone.
    QWidget* parentWindow() const { return m_parentWindow; }
    // The installer the program relies on to wait for it, replace it and start it again.
    static QStringList installerArguments(qint64 processId);

signals:
    void finished();

private:
    void onNoUpdate(const QString& current);
    void onCheckFailed(const QString& reason);
    void onUpdateAvailable(const QString& version, const QString& url, const QStringList& changelog,
                           const QString& sha256);
    bool isInstalledCopy() const;
    void openDownloadPage(const QString& url);
    void startDownload(const QString& version, const QString& url, const QString& sha256);
    void onDownloadFailed(const QString& reason);
    void onDownloaded(const QString& version, const QString& path, const QString& sha256);
    void install(const QString& path, const QString& sha256);
    void closeProgress();
    void end();
    QWidget* dialogParent() const;

    bool m_manual = false;
    QPointer<QWidget> m_parentWindow;
    UpdateDownloader* m_downloader = nullptr;
    QPointer<QProgressDialog> m_progress;
    VersionChecker* m_checker = nullptr;
    UpdateEnvironment m_environment;
    bool m_ended = false;
};
