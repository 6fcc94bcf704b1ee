/*
 * Shows the stored jobs of the day databases in a list, opens a pressed one as an analysis window
 * and deletes jobs or whole files. Loaders and deleter work through requests and signals: the scan
 * fills the list in chunks, a press starts a query whose start, chunks and end build, feed and
 * show one JobAnalysis, and a job deletion goes from counting through confirmation to the result.
 * The window frees the chunks it receives and reports each as consumed. While a deletion is
 * pending, m_busy blocks the context menu and loader status texts wait until setIdle.
 */
#include "jobdb/ui/jobhistorywindow.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "jobdb/jobdatabasecatalogue.h"
#include "jobdb/jobdatabasemaintenance.h"
#include "jobdb/jobexecutionsloader.h"
#include "jobdb/jobhistorydeleter.h"
#include "jobdb/joblistloader.h"
#include "jobdb/openjobdatabase.h"
#include "jobdb/resultdefinitioncache.h"
#include "jobdb/ui/jobanalysis.h"
#include "jobdb/ui/joblistitemdelegate.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QSet>
#include <QVBoxLayout>

#include <utility>

namespace {

constexpr char kLoggerName[] = "jobhistory";
constexpr auto logger = &fileLogger<kLoggerName>;

constexpr int kPageSize = 50;
constexpr int kProgressIntervalMs = 100;

bool isDeletable(const JobData& job)
{
    return job.id > 0 && !job.prgName.isEmpty() && !job.name.isEmpty();
}

QString fileSizeText(const QString& path)
{
    return QLocale().formattedDataSize(QFileInfo(path).size(), 2, QLocale::DataSizeIecFormat);
}

QString logTime(const QDateTime& time)
{
    return time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                          : QStringLiteral("(invalid)");
}

JobData jobOf(const QListWidgetItem* item)
{
    return item->data(Qt::UserRole).value<JobData>();
}

} // namespace

JobHistoryWindow::JobHistoryWindow(ToolHost* host, QWidget* parent)
    : QWidget(parent)
    , m_host(host)
    , m_deleter(std::make_unique<JobHistoryDeleter>())
{
    // Arguments of queued signals must be known to Qt's meta-type system, so this comes before any
    // connection.
    registerJobDataMetaTypes();
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("jobListWidget"));
    m_list->setViewMode(QListView::ListMode);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // The view does not own its delegate; the parent passed here frees it.
    m_list->setItemDelegate(new JobListItemDelegate(m_list));
    m_list->setMouseTracking(true);
    // The view may measure one row and apply it to all, so the delegate must give every row the
    // same height.
    m_list->setUniformItemSizes(true);
    m_list->setStyleSheet(
        QStringLiteral("QListWidget { background: palette(base); border: 1px solid palette(mid); "
                       "border-radius: 4px; } QListWidget::item { padding: 2px; }"));
    connect(m_list, &QListWidget::customContextMenuRequested, this,
            &JobHistoryWindow::onJobListContextMenu);
    layout->addWidget(m_list);
    setMinimumSize(400, 300);

    m_status = new QLabel(tr("Scanning..."), this);
    m_status->setAutoFillBackground(true);
    m_status->setAttribute(Qt::WA_OpaquePaintEvent);
    m_status->setStyleSheet(
        QStringLiteral("QLabel { background: #1a1a1a; color: #ddd; padding: 4px 8px; }"));
    layout->insertWidget(0, m_status);

    m_listLoader = new JobListLoader;
    connect(m_listLoader, &JobListLoader::scanStarted, this, &JobHistoryWindow::onListScanStarted);
    connect(m_listLoader, &JobListLoader::dbOpened, this, &JobHistoryWindow::onListDbOpened);
    connect(m_listLoader, &JobListLoader::scanFinished, this,
            &JobHistoryWindow::onListScanFinished);
    connect(m_listLoader, &JobListLoader::jobsChunk, this, &JobHistoryWindow::onListJobsChunk,
            Qt::QueuedConnection);
    // Requested only after the four connections above, so that the first signals of the scan are
    // not missed.
    m_listLoader->requestScan(jobDatabasePaths(), kPageSize);

    m_executionsLoader = new JobExecutionsLoader;
    connect(m_executionsLoader, &JobExecutionsLoader::queryStarted, this,
            &JobHistoryWindow::onQueryStarted);
    connect(m_executionsLoader, &JobExecutionsLoader::chunkReady, this,
            &JobHistoryWindow::onChunkReady);
    connect(m_executionsLoader, &JobExecutionsLoader::queryFinished, this,
            &JobHistoryWindow::onQueryFinished);
    connect(m_executionsLoader, &JobExecutionsLoader::error, this, &JobHistoryWindow::onLoadError);

    // Activation covers the keyboard: with no button held, the check in the slot lets it through.
    connect(m_list, &QListWidget::itemPressed, this, &JobHistoryWindow::on_listWidget_itemPressed);
    connect(m_list, &QListWidget::itemActivated, this,
            &JobHistoryWindow::on_listWidget_itemPressed);

    connect(m_deleter.get(), &JobHistoryDeleter::countsReady, this,
            &JobHistoryWindow::confirmJobDeletion);
    connect(m_deleter.get(), &JobHistoryDeleter::jobsDeleted, this,
            &JobHistoryWindow::onJobsDeleted);
    connect(m_deleter.get(), &JobHistoryDeleter::fileDeleted, this,
            &JobHistoryWindow::onFileDeleted);
}

JobHistoryWindow::~JobHistoryWindow()
{
    // Its destruction also ends its connections, so no deletion result reaches the window during
    // the rest of the teardown.
    m_deleter.reset();
    // Stop both loaders before the analysis goes: a chunk queued for it is then never delivered.
    m_executionsLoader->requestStop();
    delete m_executionsLoader;
    m_listLoader->requestStop();
    delete m_listLoader;
    m_analysis.reset();
}

// ---- the list scan ----

void JobHistoryWindow::onListScanStarted(int totalDbFiles)
{
    // The counters start over with each scan; the label set below counts as the first update for
    // the interval check.
    m_databasesTotal = totalDbFiles;
    m_databasesOpened = 0;
    m_jobsLoaded = 0;
    m_progressTimer.start();
    setStatus(tr("Reading 0/%1 databases").arg(totalDbFiles));
}

void JobHistoryWindow::onListDbOpened(const QString& dbFile, int rowCount)
{
    Q_UNUSED(dbFile);
    Q_UNUSED(rowCount);
    ++m_databasesOpened;
    updateProgressLabel();
}

// Takes ownership of the chunk. Each item keeps a full JobData copy, which jobOf reads back when
// the row is opened or deleted.
void JobHistoryWindow::onListJobsChunk(QList<JobData>* chunk, const QString& dbFile)
{
    Q_UNUSED(dbFile);
    m_list->setUpdatesEnabled(false);
    for (const JobData& job : *chunk) {
        auto* item = new QListWidgetItem;
        item->setData(Qt::UserRole, QVariant::fromValue(job));
        m_list->addItem(item);
    }
    m_jobsLoaded += int(chunk->size());
    delete chunk;
    m_list->setUpdatesEnabled(true);
    updateProgressLabel();
    // Reported last, when the rows are in the list and the chunk is freed.
    m_listLoader->chunkConsumed();
}

void JobHistoryWindow::onListScanFinished(int totalJobsLoaded)
{
    setStatus(tr("%1 jobs loaded").arg(totalJobsLoaded));
}

void JobHistoryWindow::updateProgressLabel()
{
    // At most one update per 100 ms: after one at 0, calls at 30 and 60 are skipped and one at 120
    // goes through. The counters keep the skipped steps, so the next text is complete.
    if (m_progressTimer.isValid() && m_progressTimer.elapsed() < kProgressIntervalMs)
        return;
    m_progressTimer.start();
    setStatus(tr("Reading %1/%2 databases — %3 jobs loaded")
                  .arg(m_databasesOpened)
                  .arg(m_databasesTotal)
                  .arg(m_jobsLoaded));
}

// ---- opening a stored job ----

void JobHistoryWindow::on_listWidget_itemPressed(QListWidgetItem* item)
{
    // A right press brings the context menu; only a left press or an activation opens the job.
    if (QApplication::mouseButtons() & ~Qt::MouseButtons(Qt::LeftButton))
        return;
    if (!item)
        return;
    const JobData job = jobOf(item);
    const qint64 durationMs = job.startTime.isValid() && job.endTime.isValid()
        ? job.startTime.msecsTo(job.endTime)
        : -1;
    KLOG_INFO(logger(),
              "Job clicked - id=%d db=%s prg=%s name=%s start=%s end=%s durationMs=%d "
              "dataCount=%s",
              job.id, job.dbFile, job.prgName, job.name, logTime(job.startTime),
              logTime(job.endTime), durationMs, job.dataCountText);
    m_executionsLoader->requestQuery(job.id, job.dbFile);
}

void JobHistoryWindow::onQueryStarted(int totalRows, const CJob& baseJob)
{
    // A load that ended in an error left its analysis held.
    m_analysis.reset();
    m_analysis = std::make_unique<JobAnalysis>(baseJob, totalRows);
    // The start of a query is acknowledged like a chunk; onChunkReady does the same for each
    // chunk.
    m_executionsLoader->chunkConsumed();
}

void JobHistoryWindow::onChunkReady(QList<CJob>* chunk, int chunkIndex, int totalChunks)
{
    Q_UNUSED(chunkIndex);
    Q_UNUSED(totalChunks);
    // Without an analysis the runs are dropped, but the chunk is still freed and acknowledged
    // below.
    if (m_analysis)
        m_analysis->feed(*chunk);
    delete chunk;
    m_executionsLoader->chunkConsumed();
}

// Shows the analysis when rows were loaded and one of them had results. Otherwise it is discarded,
// with a status text if rows were read but held none.
void JobHistoryWindow::onQueryFinished(int totalRowsLoaded)
{
    if (totalRowsLoaded != 0 && m_analysis && m_analysis->dataStarted()) {
        // Moved out first, so the member is already empty while show() runs, and the emptied
        // object goes at the end of this block.
        std::unique_ptr<JobAnalysis> analysis = std::move(m_analysis);
        analysis->show(m_host);
        return;
    }
    if (totalRowsLoaded > 0)
        setStatus(tr("Job recorded %1 samples but no results").arg(totalRowsLoaded));
    m_analysis.reset();
}

void JobHistoryWindow::onLoadError(const QString& message)
{
    KLOG_WARN(logger(), "job load failed: %s", message);
    setStatus(tr("Cannot open job: %1").arg(message));
}

// ---- deleting ----

void JobHistoryWindow::onJobListContextMenu(QPoint pos)
{
    // One deletion at a time: m_deletingJobs and m_deletingItems hold a single request.
    if (m_busy)
        return;
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    QList<JobData> jobs;
    for (const QListWidgetItem* item : selected) {
        const JobData job = jobOf(item);
        if (isDeletable(job))
            jobs.append(job);
    }
    if (jobs.isEmpty())
        return;
    QSet<QString> files;
    for (const JobData& job : jobs)
        files.insert(job.dbFile);

    QMenu menu;
    QAction* deleteJobsAction = menu.addAction(
        jobs.size() == 1 ? tr("Delete this job") : tr("Delete %1 selected jobs").arg(jobs.size()));
    QAction* deleteFileAction = nullptr;
    // Offered only when all deletable jobs of the selection share one file, so the path is
    // unambiguous.
    if (files.size() == 1) {
        const QString path = *files.cbegin();
        deleteFileAction = menu.addAction(tr("Delete entire database file \"%1\" (%2)")
                                              .arg(QFileInfo(path).fileName(), fileSizeText(path)));
    }
    QAction* chosen = menu.exec(m_list->viewport()->mapToGlobal(pos));
    if (!chosen)
        return;
    if (chosen == deleteJobsAction)
        deleteJobs(jobs, selected);
    else if (chosen == deleteFileAction)
        deleteDatabaseFile(*files.cbegin());
}

void JobHistoryWindow::deleteJobs(const QList<JobData>& jobs,
                                  const QList<QListWidgetItem*>& selected)
{
    // Kept until the deleter answers: confirmJobDeletion pairs the counts with these jobs by
    // position, and onJobsDeleted takes the items off the list.
    m_deletingJobs = jobs;
    m_deletingItems = selected;
    QList<JobHistoryDeleter::JobRef> refs;
    for (const JobData& job : jobs)
        refs << JobHistoryDeleter::JobRef{ job.dbFile, job.id };
    setBusy(tr("Counting the runs..."));
    m_deleter->requestCounts(refs);
}

void JobHistoryWindow::confirmJobDeletion(const QList<int>& counts)
{
    if (counts.size() != m_deletingJobs.size())
        return;
    // Groups the ids by file for one request: job 3 of a, 7 of b and 9 of a become 3 and 9 under
    // a, and 7 under b.
    QMap<QString, QList<int>> idsByFile;
    QStringList lines;
    for (qsizetype i = 0; i < m_deletingJobs.size(); ++i) {
        const JobData& job = m_deletingJobs.at(i);
        idsByFile[job.dbFile].append(job.id);
        const QString start = job.startTime.toString(QStringLiteral("yyyy-MM-dd hh:mm"));
        // A negative count is left out of the text: -1 gives only names and start, while 12 adds
        // 12 executions.
        lines << (counts.at(i) < 0 ? tr("  %1 / %2\n    %3").arg(job.prgName, job.name, start)
                                   : tr("  %1 / %2\n    %3, %4 executions")
                                         .arg(job.prgName, job.name, start)
                                         .arg(counts.at(i)));
    }
    const auto answer
        = QMessageBox::warning(this, tr("Delete job history"),
                               tr("Delete %1 job(s)?\n\n%2\n\nThis cannot be undone.")
                                   .arg(m_deletingJobs.size())
                                   .arg(lines.join(QLatin1Char('\n'))),
                               QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
    // Anything but Yes, closing the box included, forgets the request and restores the earlier
    // status.
    if (answer != QMessageBox::Yes) {
        m_deletingJobs.clear();
        m_deletingItems.clear();
        setIdle();
        return;
    }
    // Still busy from the counting; this only changes the text, and the saved idle text stays.
    setBusy(tr("Deleting %1 job(s)...").arg(m_deletingJobs.size()));
    m_deleter->requestDeleteJobs(idsByFile);
}

void JobHistoryWindow::onJobsDeleted(const QStringList& failures)
{
    // Emptied before setIdle allows the next deletion, which fills them anew.
    const QList<QListWidgetItem*> items = std::exchange(m_deletingItems, {});
    const qsizetype count = std::exchange(m_deletingJobs, {}).size();
    setIdle();
    if (!failures.isEmpty()) {
        QMessageBox::critical(
            this, tr("Delete failed"),
            tr("Some jobs could not be deleted:\n\n%1").arg(failures.join(QLatin1Char('\n'))),
            QMessageBox::Ok);
        return;
    }
    // takeItem only detaches the row and hands it over, so it has to be deleted here.
    for (QListWidgetItem* item : items)
        delete m_list->takeItem(m_list->row(item));
    KLOG_INFO(logger(), "deleted %d job(s) from history", count);
}

void JobHistoryWindow::deleteDatabaseFile(const QString& path)
{
    const QString fileName = QFileInfo(path).fileName();
    // Counts the rows in the list, which during a scan may be fewer than the file holds.
    int jobCount = 0;
    for (int row = 0; row < m_list->count(); ++row)
        if (jobOf(m_list->item(row)).dbFile == path)
            ++jobCount;
    const auto answer = QMessageBox::warning(
        this, tr("Delete database file"),
        tr("Delete \"%1\"?\n\n%2 job(s), %3 on disk.\n\nThe whole file is removed. This cannot "
           "be undone.")
            .arg(fileName)
            .arg(jobCount)
            .arg(fileSizeText(path)),
        QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
    // The check for an open file follows the answer, because the writer may open the file while
    // the box is up.
    if (answer != QMessageBox::Yes)
        return;

    // Linux removes a file under an open connection, so the writer's file is refused by its path:
    // removing it would silently lose every later run of the day. Open rows in any other file
    // are left over from a crash and do not keep it.
    if (isOpenJobDatabase(path)) {
        QMessageBox::warning(this, tr("Database in use"),
                             tr("\"%1\" is the database the program is writing to.\n\nStop the "
                                "database writer before deleting this file.")
                                 .arg(fileName),
                             QMessageBox::Ok);
        return;
    }
    setBusy(tr("Deleting \"%1\"...").arg(fileName));
    m_deleter->requestDeleteFile(path);
}

void JobHistoryWindow::onFileDeleted(const QString& path, bool removed, const QString& message)
{
    // Done before the outcome is looked at, so a failure ends the busy state too.
    setIdle();
    if (!removed) {
        QMessageBox::critical(
            this, tr("Delete failed"),
            tr("Could not remove \"%1\".\n\n%2").arg(QFileInfo(path).fileName(), message),
            QMessageBox::Ok);
        return;
    }
    // A later file of that name must not be served this one's definitions.
    ResultDefinitionCache::instance().dropDatabase(path);
    if (!message.isEmpty())
        QMessageBox::information(this, tr("Delete database file"), message, QMessageBox::Ok);
    // From the last row up: removing row 3 moves row 4 to 3, which a loop counting upwards would
    // skip.
    for (int row = m_list->count() - 1; row >= 0; --row)
        if (jobOf(m_list->item(row)).dbFile == path)
            delete m_list->takeItem(row);
    KLOG_INFO(logger(), "deleted database file from history");
}

void JobHistoryWindow::setBusy(const QString& text)
{
    // Only the first call saves the text. With "40 jobs loaded" shown, the counting text and then
    // the deleting text replace it, and setIdle brings back "40 jobs loaded".
    if (!m_busy)
        m_idleStatus = m_status->text();
    m_busy = true;
    m_status->setText(text);
    m_list->setCursor(Qt::BusyCursor);
}

void JobHistoryWindow::setIdle()
{
    if (!m_busy)
        return;
    m_busy = false;
    m_status->setText(m_idleStatus);
    m_list->unsetCursor();
}

void JobHistoryWindow::setStatus(const QString& text)
{
    // While busy the text waits in m_idleStatus and appears with setIdle, so scan progress does
    // not cover the deletion's text.
    if (m_busy)
        m_idleStatus = text;
    else
        m_status->setText(text);
}
