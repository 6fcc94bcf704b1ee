/*
 * Carries one update check through a chain of callbacks: the checker's answer leads to a message,
 * a web page or a download, and a finished download leads to a second question and the installer.
 * An automatic check only logs a failure or the lack of an update, while a manual one also shows
 * it. Paths that do not start the installer close with end(), which reports the finish once and
 * schedules the deletion. UpdateEnvironment carries the outside actions, folders and TLS settings,
 * so a caller can replace them.
 */
#include "diagnostics/ui/updatemanager.h"

#include "diagnostics/logformat.h"
#include "diagnostics/updatedownloader.h"
#include "diagnostics/updatesettings.h"
#include "diagnostics/versionchecker.h"
#include "shell/appsettings.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>

#include <log4cplus/logger.h>

namespace {

log4cplus::Logger updateLogger()
{
    return log4cplus::Logger::getInstance("update");
}

QVariant updateSetting(const char* key, const QVariant& fallback)
{
    return AppSettings::instance()->value(QString::fromLatin1(UpdateSettings::kGroup),
                                          QString::fromLatin1(key), fallback);
}

// On the heap and guarded: the window that asked may close, taking its children along, while
// the box waits for an answer.
void showBox(QMessageBox::Icon icon, const QString& title, const QString& text, QWidget* parent,
             const QString& informative = QString())
{
    QPointer<QMessageBox> box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent);
    if (!informative.isEmpty())
        box->setInformativeText(informative);
    box->exec();
    delete box.data();
}

} // namespace

UpdateEnvironment UpdateEnvironment::system()
{
    // The folders stay empty here, which the methods below read as the program's own folder and
    // the user's temporary folder.
    UpdateEnvironment environment;
    environment.startDetached = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments, QString());
    };
    environment.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    environment.quit = [] { QCoreApplication::quit(); };
    return environment;
}

// Null only when an automatic check is switched off; a manual one ignores that setting. The
// returned object belongs to the application and deletes itself, so the caller must not delete it.
UpdateManager* UpdateManager::checkForUpdates(bool manual, QWidget* parentWindow,
                                              UpdateEnvironment environment)
{
    if (!manual
        && !updateSetting(UpdateSettings::kCheckAtStartupKey,
                          UpdateSettings::kDefaultCheckAtStartup)
                .toBool()) {
        KLOG_DEBUG(updateLogger(), "automatic update check switched off");
        return nullptr;
    }
    return new UpdateManager(manual, parentWindow, std::move(environment));
}

UpdateManager::UpdateManager(bool manual, QWidget* parentWindow, UpdateEnvironment environment)
    : QObject(QCoreApplication::instance())
    , m_manual(manual)
    , m_parentWindow(parentWindow)
    , m_checker(new VersionChecker(this))
    , m_environment(std::move(environment))
{
    connect(m_checker, &VersionChecker::updateAvailable, this, &UpdateManager::onUpdateAvailable);
    connect(m_checker, &VersionChecker::noUpdate, this, &UpdateManager::onNoUpdate);
    connect(m_checker, &VersionChecker::checkFailed, this, &UpdateManager::onCheckFailed);
    KLOG_INFO(updateLogger(), "%s update check", m_manual ? "manual" : "automatic");
    // Started after the connections are made, so an answer given during the call is not lost.
    m_checker->check();
}

// The first four are switches of Inno Setup. The last two are not built into it, so the
// installer's script has to read them: process 4711 gives /WAITPID=4711, the process to wait for
// before files are replaced.
QStringList UpdateManager::installerArguments(qint64 processId)
{
    return { QStringLiteral("/SILENT"),
             QStringLiteral("/SUPPRESSMSGBOXES"),
             QStringLiteral("/NORESTART"),
             QStringLiteral("/CLOSEAPPLICATIONS"),
             QStringLiteral("/WAITPID=%1").arg(processId),
             QStringLiteral("/RELAUNCH=1") };
}

void UpdateManager::onNoUpdate(const QString& current)
{
    KLOG_INFO(updateLogger(), "no update; running %S", current);
    if (m_manual)
        showBox(QMessageBox::Information, tr("Up to Date"),
                tr("You are running the latest version (%1).").arg(current), dialogParent());
    end();
}

void UpdateManager::onCheckFailed(const QString& reason)
{
    KLOG_WARN(updateLogger(), "update check failed: %S", reason);
    if (m_manual)
        showBox(QMessageBox::Warning, tr("Update Check Failed"), reason, dialogParent());
    end();
}

// The uninstaller marks a folder the installer has set up. A copy without it is offered the
// download page, not an installation.
bool UpdateManager::isInstalledCopy() const
{
    const QDir folder(m_environment.programFolder.isEmpty() ? QCoreApplication::applicationDirPath()
                                                            : m_environment.programFolder);
    return QFile::exists(folder.filePath(QStringLiteral("unins000.exe")))
        && QFile::exists(folder.filePath(QStringLiteral("kovra.exe")));
}

void UpdateManager::onUpdateAvailable(const QString& version, const QString& url,
                                      const QStringList& changelog, const QString& sha256)
{
    KLOG_INFO(updateLogger(), "update %S offered", version);
    // Compared as an exact string: skipping 2.1 silences 2.1 but not 2.2. A manual check offers a
    // skipped version again.
    if (!m_manual
        && updateSetting(UpdateSettings::kSkippedVersionKey, QString()).toString() == version) {
        end();
        return;
    }
    // validateDownloadUrl() gives an empty text when it has no objection. Without a hash there is
    // nothing to compare the download with, so only the page is offered.
    const bool canInstall
        = isInstalledCopy() && validateDownloadUrl(QUrl(url)).isEmpty() && !sha256.isEmpty();

    QString text = tr("A new version of Kovr0 is available.\n\nInstalled: %1\nLatest: %2")
                       .arg(QCoreApplication::applicationVersion(), version);
    if (!changelog.isEmpty()) {
        text += QStringLiteral("\n\n") + tr("What's new:");
        for (const QString& line : changelog)
            text += QStringLiteral("\n\u2022 ") + line;
    }
    if (canInstall)
        text += QStringLiteral("\n\n")
            + tr("Download it now and install it? Kovr0 will close and start again.");

    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Information, tr("Update Available"),
                                                text, QMessageBox::NoButton, dialogParent());
    QPushButton* first
        = box->addButton(canInstall ? tr("Download and install") : tr("Open download page"),
                         QMessageBox::AcceptRole);
    box->addButton(tr("Remind me later"), QMessageBox::RejectRole);
    QPushButton* skip = box->addButton(tr("Skip this version"), QMessageBox::ActionRole);
    box->setDefaultButton(first);
    box->exec();
    // If the parent took the box along, clicked is null and matches neither button, which ends the
    // check just like "Remind me later". After the delete the button pointers are only compared,
    // not followed.
    QAbstractButton* clicked = box ? box->clickedButton() : nullptr;
    delete box.data();

    if (clicked == skip) {
        AppSettings::instance()->setValue(QString::fromLatin1(UpdateSettings::kGroup),
                                          QString::fromLatin1(UpdateSettings::kSkippedVersionKey),
                                          version);
        end();
        return;
    }
    if (clicked == first && !url.isEmpty()) {
        if (canInstall) {
            // Returns without end(), because this object has to stay alive to receive the
            // downloader's signals.
            startDownload(version, url, sha256);
            return;
        }
        openDownloadPage(url);
    }
    end();
}

void UpdateManager::openDownloadPage(const QString& url)
{
    // The address comes from the server: only a secure web page goes to the browser.
    const QUrl address(url);
    if (!address.isValid()
        || address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        // The text is looked up in the UpdateDownloader context, so it shares that class's
        // translation. The refused address is shown below it.
        showBox(QMessageBox::Warning, tr("Update"),
                QCoreApplication::translate("UpdateDownloader",
                                            "The download address is not an https:// address."),
                dialogParent(), url);
        return;
    }
    if (m_environment.openUrl)
        m_environment.openUrl(address);
}

void UpdateManager::startDownload(const QString& version, const QString& url, const QString& sha256)
{
    // A range of 0 to 0 shows a busy bar until the total size is known.
    auto* progress = new QProgressDialog(tr("Downloading Kovr0 %1...").arg(version), tr("Cancel"),
                                         0, 0, dialogParent());
    progress->setWindowTitle(tr("Update"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(0);
    // Without these two calls the dialog would reset and hide itself on reaching its maximum,
    // before the downloader has reported finished or failed.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setAttribute(Qt::WA_DeleteOnClose);
    m_progress = progress;
    progress->show();

    m_downloader = new UpdateDownloader(this);
    m_downloader->setSslConfiguration(m_environment.ssl);
    connect(m_downloader, &UpdateDownloader::progress, this,
            [this](qlonglong received, qlonglong total) {
                // The dialog can be gone before the download is, and an unknown size comes as 0 or
                // less and leaves the busy bar running.
                if (!m_progress || total <= 0)
                    return;
                // Counted in KB because the bar takes an int, which bytes beyond 2 GB would
                // overflow: 52428800 bytes become 51200.
                m_progress->setMaximum(int(total / 1024));
                m_progress->setValue(int(received / 1024));
            });
    connect(progress, &QProgressDialog::canceled, this, [this] {
        m_downloader->cancel();
        // Deferred, since the dialog is still in the middle of emitting its own signal.
        if (m_progress)
            m_progress->deleteLater();
        end();
    });
    connect(m_downloader, &UpdateDownloader::failed, this, &UpdateManager::onDownloadFailed);
    // The expected hash travels with the handler, so install() compares the file with the same
    // value the download was started with.
    connect(m_downloader, &UpdateDownloader::finished, this,
            [this, version, sha256](const QString& path) { onDownloaded(version, path, sha256); });

    const QString temp = m_environment.tempFolder.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::TempLocation)
        : m_environment.tempFolder;
    m_downloader->start(QUrl(url), sha256,
                        QDir(temp).filePath(QString::fromLatin1(UpdateSettings::kDownloadFolder)));
}

void UpdateManager::closeProgress()
{
    if (!m_progress)
        return;
    // Closing a QProgressDialog emits canceled, so the connection is cut first; otherwise a
    // successful download would run the cancel handler and end this object. The close also deletes
    // the dialog, through WA_DeleteOnClose.
    m_progress->disconnect(this);
    m_progress->close();
}

void UpdateManager::onDownloadFailed(const QString& reason)
{
    KLOG_WARN(updateLogger(), "update download failed: %S", reason);
    closeProgress();
    showBox(QMessageBox::Warning, tr("Update Failed"), reason, dialogParent());
    end();
}

void UpdateManager::onDownloaded(const QString& version, const QString& path, const QString& sha256)
{
    closeProgress();
    QPointer<QMessageBox> box = new QMessageBox(
        QMessageBox::Question, tr("Update Ready"),
        tr("Kovr0 %1 has been downloaded.\n\nInstall it now? Kovr0 will close, update itself and "
           "start again.")
            .arg(version),
        QMessageBox::NoButton, dialogParent());
    box->setInformativeText(tr("The installer is saved as %1").arg(QDir::toNativeSeparators(path)));
    QPushButton* installNow = box->addButton(tr("Install now"), QMessageBox::AcceptRole);
    box->addButton(tr("Later"), QMessageBox::RejectRole);
    box->setDefaultButton(installNow);
    box->exec();
    // A box that vanished with its parent counts as "Later", which leaves the installer where it
    // was saved.
    const bool install = box && box->clickedButton() == installNow;
    delete box.data();
    // The local variable hides the method of the same name, hence the explicit this.
    if (install)
        this->install(path, sha256);
    else
        end();
}

void UpdateManager::install(const QString& path, const QString& sha256)
{
    const QString nativePath = QDir::toNativeSeparators(path);
    // Checked once more right before it runs; the private folder keeps others out meanwhile.
    if (fileSha256(path) != sha256) {
        KLOG_WARN(updateLogger(), "installer %S changed after its check; not started", path);
        showBox(QMessageBox::Warning, tr("Update Failed"),
                tr("The installer changed after it was checked."), dialogParent());
        end();
        return;
    }
    // Windows are closed before the installer starts, because one of them may refuse. If any is
    // still visible afterwards, the update is called off with nothing started and the user is told
    // where the installer lies.
    QApplication::closeAllWindows();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowType() != Qt::Desktop) {
            showBox(QMessageBox::Information, tr("Update"),
                    tr("The update was not started because Kovr0 was not closed.\nThe installer "
                       "is saved as %1")
                        .arg(nativePath),
                    nullptr);
            end();
            return;
        }
    }
    // The process is detached so that it survives the quit below, and it gets this program's id to
    // wait for.
    if (m_environment.startDetached
        && m_environment.startDetached(path,
                                       installerArguments(QCoreApplication::applicationPid()))) {
        KLOG_INFO(updateLogger(), "installer %S started; the program quits", path);
        if (m_environment.quit)
            m_environment.quit();
        // No end() here: the application is quitting, and as its child this object goes with it.
        return;
    }
    // Reached when the start failed or no start function is set. The box has no parent, as the
    // windows were closed above.
    showBox(QMessageBox::Warning, tr("Update Failed"),
            tr("Cannot start the installer %1").arg(nativePath), nullptr);
    end();
}

void UpdateManager::end()
{
    // Several paths can lead here for one check, for example a cancel and a failure reported after
    // it; the flag keeps finished() to one emission.
    if (m_ended)
        return;
    m_ended = true;
    emit finished();
    // Deferred because this often runs inside a signal of the checker or the downloader, both
    // children that a direct delete would destroy while they are still emitting.
    deleteLater();
}

QWidget* UpdateManager::dialogParent() const
{
    // The window that asked may have closed since. The active window stands in for it, and if
    // there is none either, the box opens without a parent.
    if (m_parentWindow)
        return m_parentWindow;
    return QApplication::activeWindow();
}
