/*
 * Edits the arguments of stored custom jobs. Choosing an ECU fills a combo box whose items carry
 * whole CJob copies, and choosing a job splits its argument into table rows, one per value.
 * Adding, deleting or dragging a row changes such a copy, writes it back to the combo box, saves
 * it through CustomJobsEditor, may push it to an open plot, and then reloads the jobs. These edits
 * rely on one rule: a model row number is also the value's position in the split argument.
 */
#include "customjobs/ui/managecustomjobform.h"

#include "customjobs/customjobseditor.h"
#include "customjobs/hiddentablecolumns.h"
#include "customjobs/tablejobhelpers.h"
#include "customjobs/ui/createjobdialog.h"
#include "customjobs/ui/prgtabletest.h"
#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "ediabas/prgtable.h"
#include "ediabas/prgutils.h"
#include "jobs/cjob.h"
#include "jobs/jobkey.h"
#include "jobs/resulttablelookup.h"
#include "jobservices/jobviews.h"
#include "liveviews/datareceiver.h"
#include "plots/ui/plotwindow.h"
#include "shell/appsettings.h"
#include "shell/ui/toolhost.h"
#include "shell/windowsettings.h"
#include "translation/translationmgr.h"
#include "translation/ui/descriptioncolumn.h"
#include "ui_managecustomjobform.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTimer>

#include <algorithm>

namespace {
// A named array is needed because a string literal cannot be a template argument.
constexpr char kLoggerName[] = "customjobform";
constexpr auto logger = &fileLogger<kLoggerName>;

// The form fills columns 0 to 3 itself; column 4 is only named to DescriptionColumn.
constexpr int kColumnId = 0;
constexpr int kColumnResult = 1;
constexpr int kColumnTranslation = 2;
constexpr int kColumnInfo = 3;
constexpr int kColumnEnglish = 4;

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

// The number after the first "_", 0 when it is none.
int setNumber(const QString& name)
{
    bool ok = false;
    // Everything after the first "_" has to be a number: "SET_12" gives 12, "SET_1_2" gives 0.
    const int number = name.section(QLatin1Char('_'), 1).toInt(&ok, 10);
    return ok ? number : 0;
}

} // namespace

ManageCustomJobForm::ManageCustomJobForm(ToolHost& host, QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::ManageCustomJobForm>())
    , m_host(host)
{
    // setupUi connects the on_<object>_<signal> slots by name, so renaming such a slot or its
    // widget drops the connection without a compile error.
    ui->setupUi(this);
    m_model = new QStandardItemModel(this);
    ui->tableView->setModel(m_model);
    m_descriptions = new DescriptionColumn(ui->tableView, m_model, this);
    m_translations = TranslationMgr::instance();

    // Direct: the key event lives only for the call.
    connect(ui->tableView, &CustomJobTableVIew::onKeyPressed, this,
            &ManageCustomJobForm::onTableKeyPressed, Qt::DirectConnection);
    QHeaderView* rows = ui->tableView->verticalHeader();
    connect(rows, &QHeaderView::sectionMoved, this, &ManageCustomJobForm::onRowMoved);
    // Listening to the combo box's model keeps the count right wherever the list is filled or
    // cleared, without a call at each place.
    QAbstractItemModel* jobs = ui->cmbJobs->model();
    connect(jobs, &QAbstractItemModel::rowsInserted, this, &ManageCustomJobForm::updateJobCount);
    connect(jobs, &QAbstractItemModel::rowsRemoved, this, &ManageCustomJobForm::updateJobCount);
    connect(jobs, &QAbstractItemModel::modelReset, this, &ManageCustomJobForm::updateJobCount);
    connect(m_descriptions, &DescriptionColumn::translationStopped, this,
            [this](const QString& message) {
                QMessageBox::warning(this, tr("Translation"), message, QMessageBox::Ok);
            });
    rows->setSectionsMovable(true);
    rows->setToolTip(tr("Drag a row number to change the order"));

    updateJobCount();
    loadJobs();

    // The main window's current ECU comes first; without one, the last ECU stored for the plots is
    // used.
    QString ecu = m_host.currentEcu();
    if (ecu.isEmpty())
        ecu = AppSettings::instance()
                  ->value(QLatin1String(WindowSettings::kGroup),
                          QLatin1String(WindowSettings::kLastPlotEcuKey), QString())
                  .toString();
    KLOG_DEBUG(logger(),
               "Custom jobs window opened: current ECU '%S' (main window: '%S'), ECUs with "
               "custom jobs: %d",
               ecu, m_host.currentEcu(), ui->cmbEcu->count());
    if (!ecu.isEmpty()) {
        int index = ui->cmbEcu->findText(ecu, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // loadJobs lists only ECUs that have custom jobs. Another ECU is added at the end, so that
        // its first job can be created from here.
        if (index < 0) {
            ui->cmbEcu->addItem(ecu, ecu);
            index = ui->cmbEcu->count() - 1;
        }
        ui->cmbEcu->setCurrentIndex(index);
    }
    // setCurrentIndex does not emit activated, which is sent only for a user's choice, so the slot
    // is called directly. The index is -1 when the list is empty.
    on_cmbEcu_activated(ui->cmbEcu->currentIndex());
}

ManageCustomJobForm::~ManageCustomJobForm() = default;

void ManageCustomJobForm::updateJobCount()
{
    const int count = ui->cmbJobs->count();
    ui->lblJobs->setText(tr("Custom job (%1)").arg(count));
    ui->lblNoJobs->setVisible(count == 0);
}

// Adds to the ECU list without clearing it, so a caller that reloads empties the combo box first.
void ManageCustomJobForm::loadJobs()
{
    QStringList ecus;
    for (const CJob& job : CustomJobsEditor().getCustomJobs()) {
        const QString ecu = text(job.ecu);
        if (!ecus.contains(ecu))
            ecus.append(ecu);
    }
    // QString's operator< compares UTF-16 code units, case-sensitively.
    std::sort(ecus.begin(), ecus.end());
    for (const QString& ecu : std::as_const(ecus))
        ui->cmbEcu->addItem(ecu, ecu);
}

// Each item shows the job's comment and carries a copy of the job as its data. With no jobs, the
// argument rows are cleared here, because the callers then skip on_cmbJobs_activated, which would
// otherwise do it.
int ManageCustomJobForm::fillJobs(const QString& ecu)
{
    const QList<CJob> jobs = CustomJobsEditor().getCustomJobs(ecu);
    ui->cmbJobs->clear();
    for (const CJob& job : jobs)
        ui->cmbJobs->addItem(text(job.comment), QVariant::fromValue(job));
    if (jobs.isEmpty())
        m_model->clear();
    return int(jobs.size());
}

void ManageCustomJobForm::on_cmbEcu_activated(int index)
{
    const QString ecu = index >= 0 ? ui->cmbEcu->itemText(index) : QString();
    if (fillJobs(ecu) > 0)
        on_cmbJobs_activated(0);
}

// Refills the list and selects the first job with the given virtual name, or the first job of all
// if none has it.
void ManageCustomJobForm::reloadJobs(const QString& virtualName)
{
    if (fillJobs(ui->cmbEcu->currentText()) == 0)
        return;
    int current = 0;
    for (int i = 0; i < ui->cmbJobs->count(); ++i) {
        bool ok = false;
        if (text(getJobFromCombo(ok, i).virtualName) == virtualName) {
            current = i;
            break;
        }
    }
    ui->cmbJobs->setCurrentIndex(current);
    on_cmbJobs_activated(current);
}

// Hands out a copy: changes to it reach the combo box only through setJobToCombo. When ok comes
// back false the job is a blank one.
CJob ManageCustomJobForm::getJobFromCombo(bool& ok, int index) const
{
    ok = false;
    if (index < 0 || index >= ui->cmbJobs->count()) {
        KLOG_DEBUG(logger(), "<getJobToCombo, invalid index:%d", index);
        return CJob();
    }
    const QVariant data = ui->cmbJobs->itemData(index);
    if (!data.canConvert<CJob>())
        return CJob();
    ok = true;
    return data.value<CJob>();
}

void ManageCustomJobForm::setJobToCombo(const CJob& job, int index, bool& ok)
{
    ui->cmbJobs->setItemData(index, QVariant::fromValue(job));
    ok = true;
}

const PRGTable* ManageCustomJobForm::getTableFromCache(const QString& ecu, const QString& table)
{
    const QString key = ecu + QLatin1String(".prg,") + table;
    const auto found = m_tables.find(key);
    // A stored null pointer is no hit, so a table that could not be read is tried again at the
    // next request.
    if (found != m_tables.end() && found->second) {
        KLOG_DEBUG(logger(), "table %S %S cache hit", ecu, table);
        return found->second.get();
    }
    KLOG_DEBUG(logger(), "table %S %S cache NOT hit, loading into memory", ecu, table);
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<PRGTable> read
        = PRGUtils::readTable(PRGUtils::ecuPath(), ecu + QLatin1String(".prg"), table);
    // The plain pointer is taken before the move, which leaves read empty. m_tables keeps
    // ownership, so callers must not delete the result, and it can be null.
    const PRGTable* result = read.get();
    m_tables[key] = std::move(read);
    KLOG_DEBUG(logger(), "table %S %S fetching took: %.2f ms", ecu, table, double(timer.elapsed()));
    return result;
}

void ManageCustomJobForm::on_cmbJobs_activated(int index)
{
    bool ok = false;
    const CJob job = getJobFromCombo(ok, index);
    if (!ok)
        return;
    const QString ecu = ui->cmbEcu->currentText();
    const QString jobName = text(job.jobName);
    const QString argument = text(job.argument);
    ui->txtJobName->setText(jobName);
    const PRGTable* table = getTableFromCache(ecu, TableJobHelpers::argumentTableFor(jobName));

    // Visual order is argument order again; these moves are not the user's.
    QHeaderView* rows = ui->tableView->verticalHeader();
    {
        const QSignalBlocker blocker(rows);
        // Restores logical order from the left: after the step for section n, sections 0 to n are
        // in place, since later moves only fetch sections from further right.
        for (int logical = 0; logical < rows->count(); ++logical)
            rows->moveSection(rows->visualIndex(logical), logical);
    }
    // Cleared before the early returns below, so a job whose table or column is not found does not
    // keep the previous job's rows.
    m_model->clear();

    if (!table) {
        m_descriptions->setColumns(-1, -1);
        KLOG_DEBUG(logger(), "table not found");
        return;
    }
    // Only a missing column name ends the work here; the position in the header is just logged,
    // and the lookup below receives the whole argument instead.
    const QString column = TableJobHelpers::argumentColumnFor(ecu, jobName, argument);
    if (column.isEmpty()) {
        KLOG_ERROR(logger(), "tableArg NULL!");
        return;
    }
    const QStringList header
        = table->text.section(QLatin1Char('\n'), 0, 0).split(QLatin1Char('\t'));
    KLOG_DEBUG(logger(), "argument column %S at %d", column, int(header.indexOf(column)));

    int error = 0;
    const QStringList parts = TableJobHelpers().splitArguments(jobName, argument, &error);
    // A failed split gives no parts, which leaves a table with headings and no rows.
    m_model->setRowCount(int(parts.size()));
    m_model->setColumnCount(4);
    m_model->setHorizontalHeaderLabels(
        { tr("ID"), tr("RESULT"), tr("Global translation"), tr("Info from table") });
    const int fixed = TableJobHelpers::argumentCount(job);
    for (int i = 0; i < parts.size(); ++i) {
        const QString& part = parts.at(i);
        // Fixed leading values are no table keys, so they are shown without a lookup. With
        // "3;JA;ID;A;B" the count is 3: rows 0 to 2 are fixed, and rows 3 and 4 are looked up.
        if (i < fixed) {
            m_model->setItem(i, kColumnId, new QStandardItem(part));
            m_model->setItem(i, kColumnInfo, new QStandardItem(tr("argument header (fixed)")));
            continue;
        }
        const ResultTableMatch match
            = ResultTableLookup::instance()->lookup(ecu, jobName, argument, part);
        // A value missing from the table still gets its row; leaving it out would shift the rows
        // after it away from their argument positions. The message in the cell is harmless to
        // later edits, which read the job's argument and not the cells.
        if (!match.found) {
            m_model->setItem(
                i, kColumnId,
                new QStandardItem(QStringLiteral("ARG '%1' NOT FOUND IN TABLE").arg(part)));
            continue;
        }
        m_model->setItem(i, kColumnId, new QStandardItem(part));
        m_model->setItem(i, kColumnResult,
                         new QStandardItem(match.row.isEmpty() ? QString() : match.row.first()));
        m_model->setItem(
            i, kColumnTranslation,
            new QStandardItem(m_translations->resultDisplayName(match.resultName.toUpper())));
        m_model->setItem(i, kColumnInfo, new QStandardItem(match.description));
    }
    m_descriptions->setColumns(kColumnInfo, kColumnEnglish);
    ui->tableView->resizeColumnsToContents();
    ui->tableView->resizeRowsToContents();
}

void ManageCustomJobForm::on_pushButton_2_clicked()
{
    KLOG_DEBUG(logger(), "Run job: ecu:%S,job:%S", ui->cmbEcu->currentText(),
               ui->cmbJobs->currentText());
    bool ok = false;
    // Runs the copy held by the combo box, which edits of the argument have already updated.
    const CJob job = getJobFromCombo(ok, ui->cmbJobs->currentIndex());
    if (ok)
        JobViews::instance()->open(job, JobViews::Graphs, JobLeaseMode::Run);
}

void ManageCustomJobForm::on_pushButton_clicked()
{
    const QString ecu = ui->cmbEcu->currentText();
    const QString jobName = ui->txtJobName->text();
    const QString table = TableJobHelpers::argumentTableFor(jobName);
    // Without a table for the job name, the pair the ECU could offer is only logged, and the
    // browser opens with an empty table name.
    if (table.isEmpty()) {
        const TableJobHelpers::TableJob pair = TableJobHelpers().findTableJob(ecu);
        KLOG_WARN(logger(),
                  "Table... : job name '%S' has no table. The ECU's job/table pair would be job "
                  "'%S', table '%S' (empty = no supported job)",
                  jobName, pair.job, pair.table);
    }
    // Created without a parent and handed to the host. Each click opens another browser, and all
    // of them report double-clicks to this form.
    auto* browser = new PRGTableTest(nullptr);
    browser->setPRG(ecu);
    browser->setTable(table);
    m_host.addSubWindow(browser);
    browser->show();
    connect(browser, &PRGTableTest::dblClicked, this, &ManageCustomJobForm::onTableDoubleClicked);
}

void ManageCustomJobForm::onTableDoubleClicked(QString ecu, QString argTable, QStringList rowData)
{
    // A browser can stay open while another ECU is chosen here; its rows then belong to a
    // different description file and are ignored.
    if (ecu != ui->cmbEcu->currentText())
        return;
    const PRGTable* table = getTableFromCache(ecu, argTable);
    if (!table) {
        // Without the table's header no cell of the row can be named.
        KLOG_WARN(logger(), "table %S of %S not readable, row not added", argTable, ecu);
        return;
    }
    QStringList header = table->text.section(QLatin1Char('\n'), 0, 0).split(QLatin1Char('\t'));
    // rowData comes without the hidden columns, so positions match only after the header loses
    // them too. In a header "ID", "MUL", "ARG" the ARG cell moves from position 2 to 1.
    for (const QString& hidden : hiddenTableColumns())
        header.removeAll(hidden);

    const int current = ui->cmbJobs->currentIndex();
    bool ok = false;
    CJob job = getJobFromCombo(ok, current);
    if (!ok)
        return;
    const QString jobName = ui->txtJobName->text();
    // The key column can depend on the argument's first value, so the stored argument is passed
    // along with the job name.
    const QString column = TableJobHelpers::argumentColumnFor(ecu, jobName, text(job.argument));
    const int index = int(header.indexOf(column));
    if (index < 0 || index >= rowData.size()) {
        KLOG_ERROR(logger(),
                   "Could not resolve argument column '%S' in table headers (index=%d). Skipping.",
                   column, index);
        return;
    }
    QString value = rowData.at(index);
    // "0x1A2B" becomes "1A2B", the four characters a piece of this argument has.
    if (TableJobHelpers::isMwSelectHexArgument(jobName, value))
        value.remove(0, 2);

    QString service;
    // Checked before the model, the job or the store is touched, so a refused entry leaves no
    // trace. The test for "31" only chooses the wording of the message.
    if (!TableJobHelpers::isReadableService(jobName, header, rowData, &service)) {
        const QString kind
            = service.contains(QLatin1String("31")) ? tr("routine") : tr("write / control");
        QMessageBox::information(this, tr("Custom jobs"),
                                 tr("%1 can't be read with %2 (SERVICE %3: %4).\nPick an entry "
                                    "whose SERVICE has 22.")
                                     .arg(value, jobName, service, kind),
                                 QMessageBox::Ok);
        return;
    }
    KLOG_DEBUG(logger(), "argToAdd: %S", value);
    // The new row shows just the value for the moment; the reload in saveArgumentChange rebuilds
    // the table with the looked-up texts.
    const int row = m_model->rowCount();
    m_model->insertRow(row);
    m_model->setItem(row, kColumnId, new QStandardItem(value));
    TableJobHelpers::appendArgument(job, value);
    setJobToCombo(job, current, ok);
    saveArgumentChange(job);
}

void ManageCustomJobForm::onTableKeyPressed(QKeyEvent* e, QModelIndex index)
{
    KLOG_DEBUG(logger(), ">keyPressed: %d", index.row());
    if (e->key() != Qt::Key_Delete && e->key() != Qt::Key_Backspace)
        return;
    // An invalid index has row -1 and passes this test; the check for a negative row further down
    // stops it.
    if (index.row() >= m_model->rowCount())
        return;
    const int current = ui->cmbJobs->currentIndex();
    bool ok = false;
    CJob job = getJobFromCombo(ok, current);
    if (!ok)
        return;
    int error = 0;
    const QStringList parts
        = TableJobHelpers().splitArguments(text(job.jobName), text(job.argument), &error);
    const int row = ui->tableView->currentIndex().row();
    if (row < 0)
        return;
    // The fixed leading values cannot be deleted: for "3;JA;ID;A" rows 0 to 2 are refused and row
    // 3 may go.
    if (row < TableJobHelpers::argumentCount(job)) {
        KLOG_DEBUG(logger(), "argument header row %d not removed", row);
        return;
    }
    // Also ends the call when the split failed, because parts is then empty.
    if (row >= parts.size())
        return;
    KLOG_DEBUG(logger(), "about to remove arg: %S", parts.at(row));
    // The same number removes the model row and the argument value, which holds because rows are
    // built in argument order and a finished drag is saved and rebuilt.
    m_model->removeRow(row);
    TableJobHelpers::removeArgument(job, row);
    setJobToCombo(job, current, ok);
    saveArgumentChange(job);
}

// The parameters are not needed, as applyRowOrder reads the complete order from the header. The
// timer is bound to this form, so a pending call is dropped if the form is destroyed first.
void ManageCustomJobForm::onRowMoved(int logicalIndex, int oldVisualIndex, int newVisualIndex)
{
    Q_UNUSED(logicalIndex);
    Q_UNUSED(oldVisualIndex);
    Q_UNUSED(newVisualIndex);
    // After the header has finished the move, and once per move.
    QTimer::singleShot(0, this, &ManageCustomJobForm::applyRowOrder);
}

void ManageCustomJobForm::applyRowOrder()
{
    const int current = ui->cmbJobs->currentIndex();
    bool ok = false;
    CJob job = getJobFromCombo(ok, current);
    if (!ok)
        return;
    int error = 0;
    const QStringList parts
        = TableJobHelpers().splitArguments(text(job.jobName), text(job.argument), &error);
    const QHeaderView* rows = ui->tableView->verticalHeader();
    // The rows no longer match the argument, so positions cannot be mapped; the table is rebuilt
    // from the job and nothing is saved.
    if (rows->count() != parts.size()) {
        on_cmbJobs_activated(current);
        return;
    }
    QStringList order;
    // Reads the values in the order seen on screen: with "A", "B", "C" and the last row dragged to
    // the top, the logical indexes are 2, 0, 1 and the order becomes "C", "A", "B".
    for (int visual = 0; visual < rows->count(); ++visual)
        order.append(parts.at(rows->logicalIndex(visual)));
    // The smaller number keeps the loop in range when the argument has fewer values than the job's
    // fixed part.
    const int fixed = std::min(TableJobHelpers::argumentCount(job), int(parts.size()));
    for (int i = 0; i < fixed; ++i) {
        // Values are compared, not row numbers. Any change in the fixed part rejects the whole
        // move, and rebuilding the table puts the rows back.
        if (order.at(i) != parts.at(i)) {
            KLOG_DEBUG(logger(), "row move into the argument header refused");
            on_cmbJobs_activated(current);
            return;
        }
    }
    // Nothing is saved for a row dropped where it was, or for a second queued call that runs after
    // the first has already reloaded the rows.
    if (order == parts)
        return;
    job.argument = TableJobHelpers::joinArguments(job, order).toStdString();
    setJobToCombo(job, current, ok);
    KLOG_DEBUG(logger(), "argument reordered: %S", text(job.argument));
    saveArgumentChange(job);
}

void ManageCustomJobForm::saveArgumentChange(const CJob& job)
{
    // The running plot gets the argument only after a successful save. The reload happens in both
    // cases, so the form shows what the store returns. job must be a copy of the caller's own,
    // since the reload clears the combo box items.
    if (reportSave(CustomJobsEditor().updateJobAndSave(job)))
        pushLiveArgument(job);
    reloadJobs(text(job.virtualName));
}

// Returns its argument unchanged, so a save can be reported and tested in one expression.
bool ManageCustomJobForm::reportSave(bool saved)
{
    if (!saved)
        QMessageBox::warning(this, tr("Custom jobs"),
                             tr("Custom jobs could not be saved to config/customjobs.xml"),
                             QMessageBox::Ok);
    return saved;
}

void ManageCustomJobForm::pushLiveArgument(const CJob& job)
{
    if (!ui->chkLiveEdit->isChecked())
        return;
    const JobKey key = JobKey::forJob(job);
    // Looks for the same kind of view, Graphs in Run mode, that the run button opens. The cast
    // gives null both when there is no view and when it is not a PlotWindow; the change is then
    // saved without being applied.
    auto* window = qobject_cast<PlotWindow*>(
        JobViews::instance()->findView(key, JobViews::Graphs, JobLeaseMode::Run));
    if (!window) {
        KLOG_INFO(logger(), "Live Edit: no open plot window for %S, argument only saved",
                  key.toString());
        return;
    }
    const QString argument = text(job.argument);
    if (window->applyArgument(argument))
        KLOG_INFO(logger(), "Live Edit: %S now runs with '%S'", key.toString(), argument);
}

// Considers only the jobs in the combo box, which are those of one ECU. Gaps are not filled: SET_1
// and SET_3 lead to SET_4.
QString ManageCustomJobForm::nextVirtualName() const
{
    static const QRegularExpression setName(QStringLiteral("SET_\\d+$"));
    QStringList names;
    for (int i = 0; i < ui->cmbJobs->count(); ++i) {
        bool ok = false;
        const QString name = text(getJobFromCombo(ok, i).virtualName);
        if (setName.match(name).hasMatch())
            names.append(name);
    }
    if (names.isEmpty())
        return QStringLiteral("SET_1");
    // Compares by number because text order would place SET_2 above SET_10. The list is not empty
    // at this point, so the iterator can be read.
    const auto highest
        = std::max_element(names.cbegin(), names.cend(), [](const QString& a, const QString& b) {
              return setNumber(a) < setNumber(b);
          });
    return QStringLiteral("SET_") + QString::number(setNumber(*highest) + 1);
}

void ManageCustomJobForm::on_btnNewJob_clicked()
{
    const QString proposed = nextVirtualName();
    CJob job;
    bool ok = false;
    // The selected job serves as the template: fields not set below carry over to the new one.
    // Without a usable selection a blank job with the current ECU is used.
    if (ui->cmbJobs->count() > 0)
        job = getJobFromCombo(ok, ui->cmbJobs->currentIndex());
    if (!ok) {
        job = CJob();
        job.ecu = ui->cmbEcu->currentText().toStdString();
    }

    CreateJobDialog dialog(nullptr);
    dialog.setEcu(text(job.ecu));
    dialog.setVirtualName(proposed);
    dialog.setComment(text(job.comment));
    if (dialog.exec() != QDialog::Accepted)
        return;
    job.ecu = dialog.getEcu().toStdString();
    job.virtualName = dialog.getVirtualName().toStdString();
    job.comment = dialog.getComment().toStdString();
    // The user may have changed the ECU in the dialog, so all steps from here on use the dialog's
    // text instead of the combo box.
    const QString ecu = text(job.ecu);

    const TableJobHelpers::TableJob pair = TableJobHelpers().findTableJob(ecu);
    if (pair.job.isEmpty() || pair.table.isEmpty()) {
        QMessageBox box;
        box.setText(QStringLiteral("Can't find table/jobinfo for ecu:") + ecu);
        box.exec();
        return;
    }
    KLOG_DEBUG(logger(), "Pair %S,%S for: %S", pair.job, pair.table, ecu);
    // The copied job name and argument are replaced by what this ECU supports. The name comes from
    // its description file, and initialArgument reads job.ecu, so the ECU has to be set before.
    job.jobName = pair.job.toStdString();
    job.argument = TableJobHelpers::initialArgument(pair.job, job).toStdString();

    // The store matches jobs by ECU, job name and virtual name: a second job under the same
    // three would be overwritten and deleted together with the first.
    CustomJobsEditor store;
    for (const CJob& stored : store.getCustomJobs(ecu)) {
        if (stored.jobName == job.jobName && stored.virtualName == job.virtualName) {
            QMessageBox::warning(this, tr("Custom jobs"),
                                 tr("%1 already has a custom job named '%2' for %3.\nPick "
                                    "another virtual name.")
                                     .arg(ecu, text(job.virtualName), pair.job),
                                 QMessageBox::Ok);
            return;
        }
    }
    // A failed save is only reported; the lists are rebuilt from the store either way.
    reportSave(store.addJobAndSave(job));

    // loadJobs appends, so the old entries go first. This also drops an ECU that was listed
    // without having any custom job.
    ui->cmbEcu->clear();
    ui->cmbJobs->clear();
    loadJobs();
    const int index = ui->cmbEcu->findText(ecu, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        ui->cmbEcu->setCurrentIndex(index);
        on_cmbEcu_activated(index);
    }
}

void ManageCustomJobForm::on_btnDelJob_clicked()
{
    bool ok = false;
    const CJob job = getJobFromCombo(ok, ui->cmbJobs->currentIndex());
    const bool deleted = CustomJobsEditor().delJobAndSave(job);
    // With no job chosen there was nothing to delete.
    if (ok)
        reportSave(deleted);
    ui->cmbEcu->clear();
    ui->cmbJobs->clear();
    loadJobs();
    int index = ui->cmbEcu->findText(text(job.ecu), Qt::MatchExactly | Qt::MatchCaseSensitive);
    // Deleting an ECU's last job takes the ECU out of the list. The rows are cleared and the form
    // continues with the combo box's current entry, or with -1 when no ECU is left, which
    // on_cmbEcu_activated accepts.
    if (index < 0) {
        m_model->clear();
        index = ui->cmbEcu->currentIndex();
    } else {
        ui->cmbEcu->setCurrentIndex(index);
    }
    on_cmbEcu_activated(index);
}
