#include "adx/ui/adxmenu.h"

#include "adx/adxlibrary.h"
#include "diagnostics/logformat.h"
#include "jobservices/jobviews.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>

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

    const QList<AdxLibraryEntry> entries = loadAdxLibrary(adxLibraryDir());
    if (entries.isEmpty()) {
        menu->addAction(tr("No .adx files in config/adx"))->setEnabled(false);
        return;
    }
    for (const AdxLibraryEntry& entry : entries) {
        if (!entry.usable) {
            QAction* item = menu->addAction(tr("%1 (not usable)").arg(entry.fileName));
            item->setToolTip(entry.error);
            item->setEnabled(false);
            continue;
        }
        QMenu* fileMenu = menu->addMenu(entry.fileName);
        fileMenu->setToolTipsVisible(true);
        fileMenu->menuAction()->setToolTip(entry.title);
        for (const AdxLibraryJob& job : entry.jobs) {
            QAction* item = fileMenu->addAction(tr("Start %1").arg(job.title));
            item->setToolTip(tr("%1 / %2: opens a plot window that keeps it running")
                                 .arg(entry.jobName, job.jobName));
            connect(item, &QAction::triggered, this, [this, entry, job] { start(entry, job); });
        }
    }
}

bool AdxMenu::start(const AdxLibraryEntry& entry, const AdxLibraryJob& job)
{
    const CJob adxJob = makeAdxJob(entry, job);
    if (JobViews::instance()->open(adxJob, JobViews::Graphs, JobLeaseMode::Run))
        return true;
    KLOG_WARN(m_logger, "ADX: no plot window for %S / %S", entry.jobName, job.jobName);
    QMessageBox::warning(
        m_boxParent, tr("ADX"),
        tr("Could not open a plot window for %1 / %2.").arg(entry.jobName, job.jobName));
    return false;
}
