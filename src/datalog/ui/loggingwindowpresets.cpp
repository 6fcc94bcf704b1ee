// The preset row and the save filter of the logging window.
#include "datalog/ui/loggingwindow.h"

#include "ui_loggingwindow.h"

#include "datalog/datalogger.h"
#include "datalog/dataloggerset.h"
#include "datalog/dataloggerutils.h"
#include "jobs/globaljobreceiver.h"
#include "jobs/jobkey.h"

#include <QAbstractItemModel>
#include <QMessageBox>
#include <QSet>
#include <QStandardItemModel>
#include <QVariantMap>

void LoggingWindow::reloadPresetList()
{
    // The combo's own signals apply what it shows while it refills: clearing sends an empty
    // text, and the first entry becomes current, so a reload ends with "[Active jobs]" applied.
    m_ui->cmbPreset->clear();
    // Goes in first, so it becomes the current entry; the stored names follow in the map's key
    // order.
    m_ui->cmbPreset->addItem(kActiveJobs);
    DataLoggerSet presets;
    DataLoggerUtils::loadPresets(&presets);
    const QVariantMap sets = presets.loggingSets();
    for (auto it = sets.cbegin(); it != sets.cend(); ++it)
        m_ui->cmbPreset->addItem(it.key());
}

// Loads the presets anew for each call, so a set just saved or deleted counts at once.
bool LoggingWindow::isStoredPreset(const QString& name) const
{
    DataLoggerSet presets;
    DataLoggerUtils::loadPresets(&presets);
    return presets.contains(name);
}

// With no jobs known, false leaves the table as it is, while true still empties it.
void LoggingWindow::rebuildRows(bool evenWhenEmpty)
{
    const QList<CJob> latest = GlobalJobReceiver::instance()->jobs();
    if (latest.isEmpty() && !evenWhenEmpty)
        return;
    m_ui->tableView->clearRows();
    m_ui->tableView->setJobs(latest);
}

void LoggingWindow::setAllChecks(Qt::CheckState state)
{
    // The item model also holds the rows the filter text hides, so their ticks change too.
    QStandardItemModel* model = m_ui->tableView->itemModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        QStandardItem* source = model->item(row, 0);
        if (source && source->isCheckable() && source->checkState() != state)
            source->setCheckState(state);
    }
}

void LoggingWindow::showUnselected()
{
    rebuildRows(false);
    setAllChecks(Qt::Unchecked);
}

void LoggingWindow::applyActiveJobs()
{
    rebuildRows(true);
    setAllChecks(Qt::Checked);
    // Comes after the ticks, because the filter is read from them.
    createSaveFilter();
    // While this entry stays shown, doJobsChangedUpdate now leaves the table alone.
    m_activeJobsLocked = true;
}

// Only the "[Active jobs]" branch rebuilds the save filter; the other two change just the rows and
// their ticks.
void LoggingWindow::on_cmbPreset_activated(const QString& text)
{
    if (text == kActiveJobs) {
        applyActiveJobs();
        return;
    }
    m_activeJobsLocked = false;
    if (isStoredPreset(text)) {
        // Starts the preset from the latest jobs' rows rather than from those the previous choice
        // left behind.
        rebuildRows(true);
        m_ui->tableView->applyPreset(text);
    } else {
        showUnselected();
    }
}

void LoggingWindow::on_cmbPreset_currentIndexChanged(int index)
{
    // Clearing the combo reports index -1, which names no entry.
    if (index < 0)
        return;
    const QString text = m_ui->cmbPreset->itemText(index);
    if (text == kActiveJobs) {
        applyActiveJobs();
        return;
    }
    m_activeJobsLocked = false;
    if (isStoredPreset(text))
        on_cmbPreset_activated(text);
    else
        showUnselected();
}

void LoggingWindow::on_cmbPreset_editTextChanged(const QString& text)
{
    // Picking an entry changes the text before the index, so a lock dropped here is set again once
    // the index handler runs applyActiveJobs.
    m_activeJobsLocked = false;
    // Typing "[Active jobs]" is no choice of the entry: that comes with the index.
    if (text != kActiveJobs && isStoredPreset(text)) {
        on_cmbPreset_activated(text);
        return;
    }
    if (text.isEmpty()) {
        showUnselected();
        return;
    }
    // Unlike an empty text, an unknown name empties the table when there are no jobs;
    // showUnselected would keep the old rows and only untick them.
    if (GlobalJobReceiver::instance()->jobs().isEmpty())
        m_ui->tableView->clearRows();
    else
        rebuildRows(true);
    setAllChecks(Qt::Unchecked);
}

void LoggingWindow::on_pushButton_3_clicked()
{
    handleLoggerSetSaveAction();
}

void LoggingWindow::handleLoggerSetSaveAction()
{
    const QString name = m_ui->cmbPreset->currentText();
    // The name belongs to the built-in entry, so no preset is stored under it.
    if (name == kActiveJobs)
        return;
    // The stored sets are loaded first so that the others are written back along with this one.
    DataLoggerSet presets;
    DataLoggerUtils::loadPresets(&presets);
    // What the user sees ticked: rows the filter text hides are not saved.
    const QAbstractItemModel* shown = m_ui->tableView->model();
    QVariantList entries;
    for (int row = 0; row < shown->rowCount(); ++row) {
        const QModelIndex source = shown->index(row, 0);
        // Checked is 2; a partial tick (1) or a cell without a check state (0) is skipped.
        if (shown->data(source, Qt::CheckStateRole).toInt() != Qt::Checked)
            continue;
        entries.append(QVariantMap{
            { QStringLiteral("ecu"), source.data().toString() },
            { QStringLiteral("job"), shown->index(row, 1).data().toString() },
            { QStringLiteral("result"), shown->index(row, 2).data().toString() },
        });
    }
    presets.setLoggingSet(name, entries);
    if (!writePresets(presets))
        return;
    // The reload leaves "[Active jobs]" applied, so the saved name is selected again below, and
    // that index change applies the preset. The case-sensitive search keeps "Fast" apart from
    // "fast".
    reloadPresetList();
    const int index = m_ui->cmbPreset->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        m_ui->cmbPreset->setCurrentIndex(index);
}

void LoggingWindow::on_btnPresetDel_clicked()
{
    const QString name = m_ui->cmbPreset->currentText();
    DataLoggerSet presets;
    DataLoggerUtils::loadPresets(&presets);
    presets.removeLoggingSet(name);
    // After a failed save the combo and the table stay as they were.
    if (!writePresets(presets))
        return;
    reloadPresetList();
    on_cmbPreset_activated(m_ui->cmbPreset->currentText());
}

bool LoggingWindow::writePresets(const QObject& presets)
{
    QString error;
    if (DataLoggerUtils::savePresets(&presets, &error))
        return true;
    QMessageBox::warning(this, tr("Logger presets"),
                         tr("The presets could not be saved to %1: %2")
                             .arg(QString::fromLatin1(DataLoggerUtils::kPresetsPath), error),
                         QMessageBox::Ok);
    return false;
}

void LoggingWindow::createSaveFilter()
{
    m_saveFilter.clear();
    m_saveFilterJobs.clear();
    QSet<JobKey> seen;
    const QStandardItemModel* model = m_ui->tableView->itemModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QStandardItem* source = model->item(row, 0);
        if (!source || !source->isCheckable() || source->checkState() != Qt::Checked)
            continue;
        const QStandardItem* jobItem = model->item(row, 1);
        const QStandardItem* resultItem = model->item(row, 2);
        // A ticked row without job data yields an empty CJob: its pair is still added, but its
        // empty job name keeps it out of the job list.
        const CJob job = jobItem ? jobItem->data(Qt::UserRole).value<CJob>() : CJob();
        const CJobResult result
            = resultItem ? resultItem->data(Qt::UserRole).value<CJobResult>() : CJobResult();
        CJobResultPair pair(job, result.name);
        // The heading is fixed here, which is why a new heading source needs the filter rebuilt.
        pair.displayName = m_ui->tableView->csvHeading(row).toStdString();
        pair.result = result;
        m_saveFilter.append(pair);

        const JobKey key = JobKey::forJob(job);
        // Three ticked results of one job give three pairs but one job, at the place of its first
        // row.
        if (!job.jobName.empty() && !seen.contains(key)) {
            seen.insert(key);
            m_saveFilterJobs.append(job);
        }
    }
    // The logger works on its own thread, so it gets a copy of the pairs. Clearing and refilling
    // in a single call keeps other posted calls from meeting a half-filled filter.
    callLogger([dataLogger = m_dataLogger, pairs = m_saveFilter] {
        dataLogger->clearFilter();
        for (const CJobResultPair& pair : pairs)
            dataLogger->addToFilter(pair);
    });
}
