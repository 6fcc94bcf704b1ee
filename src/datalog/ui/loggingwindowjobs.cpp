// The logging window's job table updates, heading source, filter, sync jobs, rule and the jobs it
// starts.
#include "datalog/ui/loggingwindow.h"

#include "ui_loggingwindow.h"

#include "customjobs/customjobseditor.h"
#include "datalog/csvnumber.h"
#include "datalog/loggingsettingskeys.h"
#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "jobs/globaljobreceiver.h"
#include "jobs/jobkey.h"
#include "jobs/resultlabels.h"
#include "jobservices/jobviews.h"
#include "shell/appsettings.h"

#include <QHash>
#include <QListWidget>
#include <QMap>
#include <QStandardItemModel>

namespace {

constexpr char kLoggerName[] = "logging";
constexpr auto logger = &fileLogger<kLoggerName>;

constexpr int kSyncTab = 1;
constexpr int kRulesTab = 2;

// What tells the rows of the table apart across rebuilds; empty for a row without its items.
QString rowKey(const QStandardItemModel& model, int row)
{
    const QStandardItem* ecu = model.item(row, 0);
    const QStandardItem* job = model.item(row, 1);
    const QStandardItem* result = model.item(row, 2);
    if (!ecu || !job || !result)
        return QString();
    return ecu->text() + QChar(0x1f) + job->text() + QChar(0x1f) + result->text();
}

} // namespace

void LoggingWindow::fillHeadingSources()
{
    for (const int source : allResultLabelSources())
        m_ui->cmbHeadings->addItem(resultLabelSourceCaption(source), resultLabelSourceKey(source));
    const QString stored
        = AppSettings::instance()
              ->value(QString::fromLatin1(LoggingSettingsKeys::kGroup),
                      QString::fromLatin1(LoggingSettingsKeys::kHeadingSource),
                      QString::fromLatin1(LoggingSettingsKeys::kDefaultHeadingSource))
              .toString();
    const int source
        = resultLabelSourceFromKey(stored, int(ResultLabelSource::DescriptionTranslation));
    // A key that names no source stays in the INI file until the user picks an entry.
    m_ui->cmbHeadings->setCurrentIndex(m_ui->cmbHeadings->findData(
        resultLabelSourceKey(source), Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive));
    m_ui->tableView->setHeadingSource(source);
    connect(m_ui->cmbHeadings, &QComboBox::activated, this,
            &LoggingWindow::onHeadingSourceActivated);
}

void LoggingWindow::onHeadingSourceActivated(int index)
{
    const int source
        = resultLabelSourceFromKey(m_ui->cmbHeadings->itemData(index, Qt::UserRole).toString(),
                                   int(ResultLabelSource::DescriptionTranslation));
    AppSettings::instance()->setValue(QString::fromLatin1(LoggingSettingsKeys::kGroup),
                                      QString::fromLatin1(LoggingSettingsKeys::kHeadingSource),
                                      resultLabelSourceKey(source));
    m_ui->tableView->setHeadingSource(source);
    createSaveFilter();
}

void LoggingWindow::on_txtFilter_textChanged(const QString& text)
{
    m_ui->tableView->setFilterText(text);
}

void LoggingWindow::jobsChanged()
{
    // Throttled, not debounced: jobs finish more often than every 100 ms while any job runs,
    // and a timer restarted by each of them would never fire.
    if (!m_jobsChangedTimer.isActive())
        m_jobsChangedTimer.start();
}

void LoggingWindow::doJobsChangedUpdate()
{
    if (m_fixedResults) {
        KLOG_DEBUG(logger(), "doJobsChangedUpdate: skipped, fixed-results window");
        return;
    }
    if (m_isLogging) {
        KLOG_DEBUG(logger(), "doJobsChangedUpdate: skipped, logging in progress");
        return;
    }
    if (m_activeJobsLocked && m_ui->cmbPreset->currentText() == kActiveJobs) {
        KLOG_DEBUG(logger(), "doJobsChangedUpdate: skipped, active-jobs selection locked");
        return;
    }
    updateRowsKeepingChecks();
    createSaveFilter();
}

void LoggingWindow::updateRowsKeepingChecks()
{
    QStandardItemModel* model = m_ui->tableView->itemModel();
    QHash<QString, Qt::CheckState> kept;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QStandardItem* source = model->item(row, 0);
        if (source && source->isCheckable())
            kept.insert(rowKey(*model, row), source->checkState());
    }

    const QString shown = m_ui->cmbPreset->currentText();
    const QList<CJob> latest = GlobalJobReceiver::instance()->jobs();
    KLOG_DEBUG(logger(), "doJobsChangedUpdate: %d jobs", latest.size());
    m_ui->tableView->clearRows();
    m_ui->tableView->setJobs(latest);
    // New rows get what the preset shown gives them; a stored preset also puts its
    // placeholders back for what no job offers yet.
    const bool tickNew = shown == kActiveJobs;
    if (!tickNew && isStoredPreset(shown))
        m_ui->tableView->applyPreset(shown);
    for (int row = 0; row < model->rowCount(); ++row) {
        QStandardItem* source = model->item(row, 0);
        if (!source || !source->isCheckable())
            continue;
        Qt::CheckState state = source->checkState();
        if (const auto it = kept.constFind(rowKey(*model, row)); it != kept.cend())
            state = it.value();
        else if (tickNew)
            state = Qt::Checked;
        if (source->checkState() != state)
            source->setCheckState(state);
    }
}

void LoggingWindow::onQueueStatusChanged(JobQueue::Event event, CJob job)
{
    KLOG_DEBUG(logger(), "onQueueStatusChanged: event=%d, job=%S", int(event), job.key());
}

void LoggingWindow::plotWidgetStatusChanged(int dummyStatus, CJob job, QString result)
{
    Q_UNUSED(dummyStatus);
    Q_UNUSED(job);
    Q_UNUSED(result);
    KLOG_DEBUG(logger(), "plotWidgetStatusChanged()");
    createSaveFilter();
}

void LoggingWindow::on_tabWidget_selected()
{
    const int tab = m_ui->tabWidget->currentIndex();
    // Ticks changed by hand since the last rebuild would offer sync jobs and rule columns that
    // are not logged; while logging the table is locked and the logger keeps its columns.
    if ((tab == kSyncTab || tab == kRulesTab) && !m_isLogging)
        createSaveFilter();
    switch (tab) {
    case kSyncTab:
        fillSyncJobs();
        break;
    case kRulesTab:
        fillRuleColumns();
        break;
    default:
        break;
    }
}

void LoggingWindow::fillSyncJobs()
{
    QMap<QString, QString> jobs;
    for (const CJobResultPair& pair : std::as_const(m_saveFilter)) {
        const QString text = QString::fromStdString(pair.jobDescription);
        // A job without a display text would be an entry without text.
        jobs.insert(pair.jobKey, text.isEmpty() ? pair.jobKey : text);
    }
    // The selected list is left alone: a job chosen before shows in both lists.
    QListWidget* list = m_ui->listSyncJobs;
    list->clear();
    for (auto it = jobs.cbegin(); it != jobs.cend(); ++it) {
        auto* entry = new QListWidgetItem(it.value());
        entry->setData(Qt::UserRole, it.key());
        entry->setData(Qt::ToolTipRole, it.key());
        list->insertItem(0, entry);
    }
}

void LoggingWindow::fillRuleColumns()
{
    // Each inserted at the top: the save filter's first column ends last and stays current.
    m_ui->cmbJobs->clear();
    for (const CJobResultPair& pair : std::as_const(m_saveFilter))
        m_ui->cmbJobs->insertItem(0, QString::fromStdString(pair.displayName),
                                  QVariant::fromValue(pair));
}

void LoggingWindow::moveCurrentEntry(QListWidget& from, QListWidget& to)
{
    const int row = from.currentRow();
    if (row < 0)
        return;
    QListWidgetItem* entry = from.takeItem(row);
    if (entry)
        to.insertItem(0, entry);
}

void LoggingWindow::on_listSyncJobs_itemClicked(QListWidgetItem* item)
{
    Q_UNUSED(item); // the click made it current
    moveCurrentEntry(*m_ui->listSyncJobs, *m_ui->listSelectedSyncJobs);
}

void LoggingWindow::on_listSelectedSyncJobs_itemClicked(QListWidgetItem* item)
{
    Q_UNUSED(item);
    moveCurrentEntry(*m_ui->listSelectedSyncJobs, *m_ui->listSyncJobs);
}

bool LoggingWindow::buildLoggingRule(LoggingRule& rule) const
{
    rule = LoggingRule();
    if (!m_ui->chkRuleEnable->isChecked())
        return false;
    const QVariant data = m_ui->cmbJobs->currentData(Qt::UserRole);
    if (data.metaType() != QMetaType::fromType<CJobResultPair>())
        return false;
    const CJobResultPair pair = data.value<CJobResultPair>();
    rule.active = true;
    rule.jobKey = pair.jobKey.toUtf8().toStdString();
    rule.resultName = pair.resultName;
    // A bound typed with a decimal comma is a number too; no number at all reads as 0.
    rule.minCompare = 1;
    rule.minValue = parseCsvNumber(m_ui->txtMin->text());
    rule.maxCompare = 0;
    rule.maxValue = parseCsvNumber(m_ui->txtMax->text());
    return true;
}

void LoggingWindow::on_btnStartJobs_clicked()
{
    const QList<CJob> jobs = m_ui->tableView->jobs();
    if (!jobs.isEmpty()) {
        KLOG_DEBUG(logger(), ">autostart");
        for (CJob job : jobs) {
            // A preset's job may carry a custom job's key as its job name.
            const QString key = job.key();
            for (const CJob& custom :
                 CustomJobsEditor().getCustomJobs(QString::fromStdString(job.ecu))) {
                if (QString::fromStdString(custom.virtualName) == key) {
                    KLOG_DEBUG(logger(), "virtualname found:%S", key);
                    job = custom;
                    break;
                }
            }
            KLOG_DEBUG(logger(), "start plotwnd:%S", job.key());
            JobViews::instance()->open(job, JobViews::Graphs, JobLeaseMode::Run, JobKey());
        }
        KLOG_DEBUG(logger(), "<autostart");
    }
    // Enter and Return then reach the window as markers.
    setFocus(Qt::OtherFocusReason);
}

void LoggingWindow::prepareForJob(const CJob& job)
{
    m_fixedResults = true;
    m_ui->tableView->clearRows();
    m_ui->tableView->setJobs({ job });
    setAllChecks(Qt::Checked);
    createSaveFilter();
    m_ui->cmbPreset->setEnabled(false);
}
