#include "diagnostics/ui/updatemanager.h"

#include "diagnostics/logformat.h"
#include "diagnostics/updatesettings.h"
#include "shell/appsettings.h"

#include <QApplication>
#include <QMessageBox>

#include <log4cplus/logger.h>

namespace {

log4cplus::Logger updateLogger()
{
    return log4cplus::Logger::getInstance("update");
}

} // namespace

UpdateManager* UpdateManager::checkForUpdates(bool manual, QWidget* parentWindow)
{
    if (!manual
        && !AppSettings::instance()
                ->value(QString::fromLatin1(UpdateSettings::kGroup),
                        QString::fromLatin1(UpdateSettings::kCheckAtStartupKey),
                        UpdateSettings::kDefaultCheckAtStartup)
                .toBool()) {
        KLOG_DEBUG(updateLogger(), "automatic update check switched off");
        return nullptr;
    }
    return new UpdateManager(manual, parentWindow);
}

UpdateManager::UpdateManager(bool manual, QWidget* parentWindow)
    : QObject(QCoreApplication::instance())
    , m_manual(manual)
    , m_parentWindow(parentWindow)
{
    QMetaObject::invokeMethod(this, &UpdateManager::check, Qt::QueuedConnection);
}

void UpdateManager::check()
{
    KLOG_INFO(updateLogger(), "%s update check", m_manual ? "manual" : "automatic");
    // This build has no version source to ask.
    checkFailed(tr("Update checking is not available in this version."));
}

void UpdateManager::checkFailed(const QString& reason)
{
    KLOG_WARN(updateLogger(), "update check failed: %S", reason);
    if (m_manual) {
        // On the heap and guarded: the window that asked may close, taking its children along,
        // while the box waits for an answer.
        QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Warning, tr("Update Check Failed"),
                                                    reason, QMessageBox::Ok, dialogParent());
        box->exec();
        delete box.data();
    }
    end();
}

void UpdateManager::end()
{
    if (m_ended)
        return;
    m_ended = true;
    emit finished();
    deleteLater();
}

QWidget* UpdateManager::dialogParent() const
{
    if (m_parentWindow)
        return m_parentWindow;
    return QApplication::activeWindow();
}
