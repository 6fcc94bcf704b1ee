/*
 * Fills a table with one row per candidate result and turns the checked rows back into result
 * pairs. The stored selection decides only the initial ticks; from then on the check state of the
 * job column is the sole record of the choice. OK reads the table, stores the pairs and emits
 * them, so a listener gets the whole new selection rather than a change to the old one.
 */
#include "plots/ui/multicurveplotsettingsdialog.h"

#include "jobs/cjob.h"
#include "translation/translationmgr.h"

#include "ui_multicurveplotsettingsdialog.h"

#include <QTableWidgetItem>

#include <algorithm>

MultiCurvePlotSettingsDialog::MultiCurvePlotSettingsDialog(QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::MultiCurvePlotSettingsDialog>())
    , m_translator(TranslationMgr::instance())
{
    // setupUi also connects the on_object_signal slots by name, so renaming a widget in the form
    // or a slot here breaks that connection without a compile error.
    m_ui->setupUi(this);
}

MultiCurvePlotSettingsDialog::~MultiCurvePlotSettingsDialog() = default;

void MultiCurvePlotSettingsDialog::setSelected(const QList<CJobResultPair>& selected)
{
    m_selected = selected;
}

void MultiCurvePlotSettingsDialog::setCandidates(const QList<CJobResultPair>& candidates)
{
    QTableWidget* table = m_ui->tableWidget;
    // Dropping to zero rows first deletes the items of an earlier call, so no old ticks survive.
    table->setRowCount(0);
    table->setRowCount(int(candidates.size()));
    for (int row = 0; row < candidates.size(); ++row) {
        CJobResultPair pair = candidates.at(row);
        m_translator->translateResult(pair);
        const bool chosenBefore
            = std::any_of(m_selected.cbegin(), m_selected.cend(), [&pair](const CJobResultPair& s) {
                  // Job key and result name identify a result; the display name plays no part, so
                  // its wording cannot affect the tick.
                  return s.jobKey == pair.jobKey && s.resultName == pair.resultName;
              });
        auto* job = new QTableWidgetItem(pair.jobKey);
        // Only the job column carries a check box, and the accept and select-all slots rely on
        // that.
        job->setFlags(job->flags() | Qt::ItemIsUserCheckable);
        job->setCheckState(chosenBefore ? Qt::Checked : Qt::Unchecked);
        table->setItem(row, JobColumn, job);
        table->setItem(row, DisplayColumn,
                       new QTableWidgetItem(QString::fromStdString(pair.displayName)));
        table->setItem(row, ResultColumn,
                       new QTableWidgetItem(QString::fromStdString(pair.resultName)));
    }
    table->setColumnWidth(JobColumn, 120);
    table->setColumnWidth(DisplayColumn, 160);
    table->setColumnWidth(ResultColumn, 60);
}

void MultiCurvePlotSettingsDialog::on_buttonBox_accepted()
{
    // Starts afresh on each OK; with no row checked an empty list is emitted, which tells the
    // listener that nothing is selected.
    m_chosen.clear();
    const QTableWidget* table = m_ui->tableWidget;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* job = table->item(row, JobColumn);
        const QTableWidgetItem* result = table->item(row, ResultColumn);
        if (!job || !result || job->checkState() != Qt::Checked)
            continue;
        // The feed matches by job key and result name; a job named by the key has that key.
        CJobResultPair pair;
        // Only key and result name are filled in; the display name stays unset in the emitted
        // pairs.
        pair.jobKey = CJob(std::string(), job->text().toStdString()).key();
        pair.resultName = result->text().toStdString();
        m_chosen.append(pair);
    }
    emit settingsChanged(m_chosen);
}

void MultiCurvePlotSettingsDialog::on_chkSelectAll_stateChanged(int state)
{
    // A partially checked box counts as unchecked, so rows only ever get one of two states.
    const Qt::CheckState to = state == Qt::Checked ? Qt::Checked : Qt::Unchecked;
    QTableWidget* table = m_ui->tableWidget;
    for (int row = 0; row < table->rowCount(); ++row)
        if (QTableWidgetItem* job = table->item(row, JobColumn))
            job->setCheckState(to);
}

void MultiCurvePlotSettingsDialog::on_tableWidget_clicked(const QModelIndex& index)
{
    const QTableWidget* table = m_ui->tableWidget;
    const QTableWidgetItem* job = table->item(index.row(), JobColumn);
    const QTableWidgetItem* display = table->item(index.row(), DisplayColumn);
    if (!job || !display)
        return;
    m_ui->lblJobResult->setText(job->text() + QLatin1Char(':') + display->text());
}
