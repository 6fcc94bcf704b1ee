/*
 * Rebuilds the ADX menu from scratch at each filling, from the current recording state and the
 * definition library. Recording and sending go out through hooks the owner may leave unset, which
 * disables their entries. Choosing a job of a usable definition builds a queue job from it and
 * opens a plot window for it.
 */
#include "adx/ui/adxmenu.h"

#include "adx/adxlibrary.h"
#include "diagnostics/logformat.h"
#include "jobservices/jobviews.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QUrl>

AdxMenu::AdxMenu(QWidget* boxParent, QObject* parent)
    : QObject(parent)
    , m_boxParent(boxParent)
    , m_logger(log4cplus::Logger::getInstance("adx"))
{
}

void AdxMenu::fill(QMenu* menu)
{
    menu->clear();
    // clear() leaves the submenus of the last showing alive.
    qDeleteAll(menu->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly));

    addRecordingEntries(menu);
    menu->addSeparator();
    addDefinitions(menu);
    menu->addSeparator();
    QAction* folder = menu->addAction(tr("Open ADX folder"));
    connect(folder, &QAction::triggered, this, &AdxMenu::openAdxFolder);
}

void AdxMenu::addRecordingEntries(QMenu* menu)
{
    const bool recording = m_hooks.isRecording && m_hooks.isRecording();
    QAction* record = menu->addAction(tr("Record ADX log"));
    record->setCheckable(true);
    // Must come before the connection to toggled below: checking the entry emits that signal, and
    // merely filling the menu during a recording would call the hook.
    record->setChecked(recording);
    record->setEnabled(static_cast<bool>(m_hooks.setRecording));
    record->setToolTip(
        recording && m_hooks.recordingPath
            ? tr("Recording to %1. Click to stop.")
                  .arg(QDir::toNativeSeparators(m_hooks.recordingPath()))
            : tr("Writes the serial traffic with the ECU into logs\\adx_<date>.log. Start it, "
                 "run the ADX job until the problem shows, then use Send logs."));
    // Looks the hook up at the click, so one exchanged after the filling is the one called.
    connect(record, &QAction::toggled, this, [this](bool on) {
        if (m_hooks.setRecording)
            m_hooks.setRecording(on);
    });

    QAction* send = menu->addAction(tr("Send logs..."));
    send->setToolTip(tr("Sends the recorded logs to the Kovr0 developer"));
    send->setEnabled(static_cast<bool>(m_hooks.sendLogs));
    connect(send, &QAction::triggered, this, [this] {
        if (m_hooks.sendLogs)
            m_hooks.sendLogs();
    });
}

void AdxMenu::openAdxFolder()
{
    const QString folder = adxLibraryDir();
    // Creates the folder when it is missing, so there is something to open; an existing one is
    // left as it is.
    QDir().mkpath(folder);
    const QUrl url = QUrl::fromLocalFile(QDir(folder).absolutePath());
    if (m_openFolder)
        m_openFolder(url);
    else
        QDesktopServices::openUrl(url);
}

void AdxMenu::addDefinitions(QMenu* menu)
{
    const QList<AdxLibraryEntry> entries = loadAdxLibrary(adxLibraryDir());
    if (entries.isEmpty()) {
        menu->addAction(tr("No .adx files in config/adx"))->setEnabled(false);
        return;
    }
    for (const AdxLibraryEntry& entry : entries) {
        // Files that cannot be used stay in the list, greyed out, with the reason as their tool
        // tip.
        if (!entry.usable) {
            QAction* item = menu->addAction(tr("%1 (not usable)").arg(entry.fileName));
            item->setToolTip(entry.error);
            item->setEnabled(false);
            continue;
        }
        QMenu* fileMenu = menu->addMenu(entry.fileName);
        // A QMenu does not show the tool tips of its actions unless told to.
        fileMenu->setToolTipsVisible(true);
        fileMenu->menuAction()->setToolTip(entry.title);
        for (const AdxLibraryJob& job : entry.jobs) {
            QAction* item = fileMenu->addAction(tr("Start %1").arg(job.title));
            item->setToolTip(tr("%1 / %2: opens a plot window that keeps it running")
                                 .arg(entry.jobName, job.jobName));
            // Entry and job are captured by value, because the list they come from is gone by the
            // time the user clicks.
            connect(item, &QAction::triggered, this, [this, entry, job] { start(entry, job); });
        }
    }
}

bool AdxMenu::start(const AdxLibraryEntry& entry, const AdxLibraryJob& job)
{
    KLOG_INFO(m_logger, "ADX start %S %S", entry.fileName, job.jobName);
    const CJob adxJob = makeAdxJob(entry, job);
    // Opening the window is all that is done to start the job; it is not put into the queue here.
    // On failure the box is shown first, and false is returned only once the user has closed it.
    if (JobViews::instance()->open(adxJob, JobViews::Graphs, JobLeaseMode::Run))
        return true;
    KLOG_WARN(m_logger, "ADX: no plot window for %S / %S", entry.jobName, job.jobName);
    QMessageBox::warning(
        m_boxParent, tr("ADX"),
        tr("Could not open a plot window for %1 / %2.").arg(entry.jobName, job.jobName));
    return false;
}
