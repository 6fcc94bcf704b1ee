// The ECU job list's "Recent" page: the jobs run before, from the day databases, and running
// one of them again.

#include "jobservices/ui/ecujoblistwindow.h"

#include "diagnostics/logformat.h"
#include "jobdb/jobdatabasecatalogue.h"
#include "jobdb/recentjobsloader.h"
#include "jobservices/recentjobs.h"

#include "ui_ecujoblistwindow.h"

#include <QHeaderView>
#include <QListWidget>
#include <QTableWidget>

// Shows the jobs run earlier and starts one of them again. Scan results arrive through a queued
// signal, are merged into m_recentJobs and appear in the table once the page has been opened; each
// visit to the page also asks for a new scan of today's database. Job cells store their row
// number, which is an index into m_recentJobs, so list and table have to change together. A double
// click takes the job from that list, switches to its ECU and launches the matching list item.
void EcuJobListWindow::startRecentJobs()
{
    // A queued connection copies its arguments through Qt's meta-type system, so the types are
    // registered before the connect.
    registerJobDataMetaTypes();
    m_recentLoader = std::make_unique<RecentJobsLoader>();
    connect(m_recentLoader.get(), &RecentJobsLoader::loaded, this,
            &EcuJobListWindow::onRecentJobsLoaded, Qt::QueuedConnection);
    m_recentLoader->startScanAll(kRecentJobsLimit);
}

void EcuJobListWindow::on_tabJobs_currentChanged(int index)
{
    // Compared by widget, not by number, because inserting the Scripts tab shifts the index of
    // this page.
    if (m_ui->tabJobs->widget(index) != m_ui->tabRecentJobs)
        return;
    // A first visit before any scan has finished shows the placeholder row; onRecentJobsLoaded
    // replaces it later.
    if (!m_recentTableFilled)
        populateRecentTable();
    // Today's database grows while the program runs; the older ones do not.
    const QString today = todayJobDatabasePath();
    if (!today.isEmpty() && m_recentLoader)
        m_recentLoader->startScanOne(today, kRecentJobsLimit);
}

void EcuJobListWindow::onRecentJobsLoaded(const QList<JobData>& jobs)
{
    m_recentJobs = mergeRecentJobs(jobs, m_recentJobs);
    KLOG_INFO(m_logger, "recent jobs: %d after merge", int(m_recentJobs.size()));
    // Once filled, the table is rebuilt after every merge, even while hidden, because its stored
    // row numbers refer to the previous list.
    if (m_recentTableFilled || m_ui->tabJobs->currentWidget() == m_ui->tabRecentJobs)
        populateRecentTable();
    m_ui->tabJobs->setTabText(m_ui->tabJobs->indexOf(m_ui->tabRecentJobs),
                              tr("Recent (%1)").arg(m_recentJobs.size()));
}

void EcuJobListWindow::populateRecentTable()
{
    // Set before the empty check, so a table with only the placeholder also counts as filled and
    // is rebuilt when jobs arrive.
    m_recentTableFilled = true;
    QTableWidget* table = m_ui->tableRecentJobs;
    table->clear();
    table->setColumnCount(4);
    table->setHorizontalHeaderLabels({ tr("Job"), tr("ECU"), tr("Last run"), tr("Took") });
    if (m_recentJobs.isEmpty()) {
        table->setRowCount(1);
        auto* item
            = new QTableWidgetItem(tr("No job history found. (Is database logging enabled?)"));
        item->setFlags(Qt::NoItemFlags);
        table->setItem(0, 0, item);
        table->setSpan(0, 0, 1, 4);
        return;
    }
    // Removes the four-column span of the placeholder, which would otherwise cover columns 1 to 3
    // of the first job.
    table->clearSpans();
    table->setRowCount(static_cast<int>(m_recentJobs.size()));
    const QDateTime now = QDateTime::currentDateTime();
    for (int row = 0; row < m_recentJobs.size(); ++row) {
        const JobData& job = m_recentJobs.at(row);
        const QString name = job.displayName.isEmpty() ? job.name : job.displayName;
        const QString virtualPart
            = job.virtualName.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(job.virtualName);
        // The multi-argument arg() replaces all places in one pass, so a percent sign inside a job
        // name is not taken for another place.
        const QString tip
            = tr("%1\nECU: %2\nJob: %3%4\nLast run: %5\nFrom: %6")
                  .arg(name, job.prgName, job.name, virtualPart,
                       job.startTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), job.dbFile);
        const QStringList cells{ name, job.prgName, relativeTimeText(job.startTime, now),
                                 recentTookText(job) };
        for (int column = 0; column < cells.size(); ++column) {
            auto* item = new QTableWidgetItem(cells.at(column));
            item->setData(Qt::UserRole, row);
            item->setToolTip(tip);
            if (column >= 2)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table->setItem(row, column, item);
        }
    }
    table->resizeColumnsToContents();
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->resizeRowsToContents();
}

void EcuJobListWindow::on_tableRecentJobs_doubleClicked(const QModelIndex& index)
{
    const QTableWidgetItem* item = m_ui->tableRecentJobs->item(index.row(), index.column());
    if (!item)
        return;
    // The placeholder carries no row data, so the conversion leaves ok false and nothing is
    // launched.
    bool ok = false;
    const int row = item->data(Qt::UserRole).toInt(&ok);
    if (ok && row >= 0 && row < m_recentJobs.size())
        relaunchRecentJob(m_recentJobs.at(row));
}

void EcuJobListWindow::relaunchRecentJob(const JobData& job)
{
    KLOG_INFO(m_logger, "relaunch recent: %S:%S", job.prgName, job.name);
    // The name comes from a database: it is matched against the ECU folder, never joined
    // into a path.
    const int index = findOrAddEcu(job.prgName);
    if (index < 0) {
        KLOG_WARN(m_logger, "recent job names an ECU not in the list: %S", job.prgName);
        return;
    }
    // Has to come before the search, since both job lists show the jobs of the current ECU.
    makeEcuCurrent(index);
    if (!m_jobs.prgFile()) {
        KLOG_WARN(m_logger, "relaunch: no PRG loaded after ECU switch");
        return;
    }
    // The items are copied in list order, so the index found is also the list row; item() gives
    // null for an index outside the list, which counts as no match.
    const auto search = [&job](QListWidget* list) -> QListWidgetItem* {
        QList<RecentJobItem> items;
        items.reserve(list->count());
        for (int i = 0; i < list->count(); ++i) {
            const QListWidgetItem* item = list->item(i);
            items.append({ item->data(JobNameRole).toString(), item->text() });
        }
        return list->item(findRecentJobItem(items, job));
    };
    // The custom list is searched first, so a job that fits an item in both lists is opened from
    // there.
    for (QListWidget* list : { m_ui->listCustomJobs, m_ui->listJobs }) {
        if (QListWidgetItem* item = search(list)) {
            list->setCurrentItem(item);
            m_ui->tabJobs->setCurrentWidget(list == m_ui->listJobs ? m_ui->tabEcuJobs
                                                                   : m_ui->tabCustomJobs);
            launchJobFromItem(item);
            return;
        }
    }
    KLOG_WARN(m_logger, "recent job no longer present in this ECU: %S", job.name);
}
