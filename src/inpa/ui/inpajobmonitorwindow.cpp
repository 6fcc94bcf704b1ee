/*
 * Shows finished INPA jobs in one table and the results of the selected job in another. A timer
 * drains the ring reader; each job whose comment has the right prefix is merged into entries under
 * its job key and written to its table row. selectedKey ties the two tables together: a click on a
 * row changes it, and a new run of that job refreshes the results. Rows are only ever appended, so
 * the row number kept in an entry stays valid. Plotting hands the stored job to the shared job
 * views.
 */
#include "inpa/ui/inpajobmonitorwindow.h"

#include "inpa/inpabridgeconfig.h"
#include "inpaengine/src/base/engine_logger.h"
#include "jobs/jobkey.h"
#include "jobservices/jobviews.h"
#include "liveviews/ringreader.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kDrainIntervalMs = 100;
// Set on the item in column 0 only; it leads from a table row back to its entry in entries.
constexpr int kKeyRole = Qt::UserRole;

QTableWidget* makeTable(QWidget* parent, const QStringList& headers, const QString& name)
{
    auto* table = new QTableWidget(0, int(headers.size()), parent);
    table->setObjectName(name);
    table->setHorizontalHeaderLabels(headers);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return table;
}

} // namespace

InpaJobMonitorWindow::InpaJobMonitorWindow(QWidget* parent)
    : QWidget(parent)
{
    setWindowTitle(tr("INPA Job Monitor"));
    resize(760, 520);
    sourceComment = loadInpaBridgeConfig().sourceComment;
    // An empty prefix would match every comment and let in jobs from other sources, hence the
    // fallback.
    if (sourceComment.isEmpty())
        sourceComment = QStringLiteral("source=INPA");

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("<b>Running jobs</b> (ECU, job, arguments)"), this), 0);
    jobTable
        = makeTable(this, { tr("ECU"), tr("Job"), tr("Argument"), tr("Last run"), tr("Status") },
                    QStringLiteral("jobTable"));
    jobTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    jobTable->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(jobTable, 1);

    auto* buttons = new QHBoxLayout;
    plotButton = new QPushButton(tr("Plot"), this);
    plotButton->setObjectName(QStringLiteral("plotButton"));
    plotButton->setToolTip(tr("Plot the selected job (double-click a row does the same)"));
    lineStripButton = new QPushButton(tr("Plot (LineStrip + Unified)"), this);
    lineStripButton->setObjectName(QStringLiteral("lineStripButton"));
    buttons->addWidget(plotButton);
    buttons->addWidget(lineStripButton);
    buttons->addStretch();
    layout->addLayout(buttons, 0);

    layout->addWidget(new QLabel(tr("<b>Job results</b> (selected job above)"), this), 0);
    resultTable
        = makeTable(this, { tr("Name"), tr("Value"), tr("Unit") }, QStringLiteral("resultTable"));
    layout->addWidget(resultTable, 1);
    // Needs the job table and both buttons to exist. With no row yet, it leaves the buttons
    // disabled.
    updatePlotButtons();

    // The lambdas fix the argument: connected directly, clicked(bool) would pass the button's
    // checked state as lineStrips.
    connect(plotButton, &QPushButton::clicked, this, [this] { plotSelected(false); });
    connect(jobTable, &QTableWidget::cellDoubleClicked, this, [this] { plotSelected(false); });
    connect(lineStripButton, &QPushButton::clicked, this, [this] { plotSelected(true); });
    connect(jobTable, &QTableWidget::itemSelectionChanged, this,
            &InpaJobMonitorWindow::onJobRowSelectionChanged);

    // Only jobs that finish from now on.
    reader = std::make_unique<RingReader>(*JobResultRing::instance(),
                                          QStringLiteral("INPA Job Monitor"), Inpa::engineLogger());
    // Started last, because each tick uses the reader and the tables.
    drainTimer = new QTimer(this);
    connect(drainTimer, &QTimer::timeout, this, &InpaJobMonitorWindow::drainRingBuffer);
    drainTimer->start(kDrainIntervalMs);
}

InpaJobMonitorWindow::~InpaJobMonitorWindow()
{
    // The timer is a child object, deleted only after the members are gone, the reader among them.
    // Stopping it first rules out a tick in between.
    drainTimer->stop();
}

void InpaJobMonitorWindow::drainRingBuffer()
{
    // One pass takes only what waited when it began, so a burst shows over a few ticks instead
    // of holding the GUI thread; jobs the ring overwrote are counted and logged by the reader.
    bool changed = false;
    // The callback returns true for skipped jobs too; whether any job was taken is tracked in
    // changed alone.
    reader->drain([this, &changed](JobPtr&& job, int tag) {
        if (job && onRingJob(job, tag))
            changed = true;
        return true;
    });
    // Laid out once per drain, not once per job of a burst.
    if (changed)
        jobTable->resizeColumnsToContents();
}

// Files a job under its key. A repeated run overwrites the entry's data but not its row number, so
// it updates the existing row instead of adding one.
bool InpaJobMonitorWindow::onRingJob(const JobPtr& job, int tag)
{
    if (!QString::fromStdString(job->comment).startsWith(sourceComment))
        return false;
    const QString key = JobKey::forVirtualJob(*job).toString();
    // Creates an entry with row -1 on first sight. The reference holds only until the next
    // insertion into entries, so nothing called below may insert.
    JobMonitorEntry& entry = entries[key];
    entry.ecu = QString::fromStdString(job->ecu);
    entry.jobName = QString::fromStdString(job->jobName);
    entry.argument = QString::fromStdString(job->argument);
    entry.lastRunMs = job->endTime;
    entry.status = tag;
    entry.results = job->results;
    entry.job = *job;
    // The results are already kept in entry.results, so the job copy used for plotting doesn't
    // carry them a second time.
    entry.job.clearResults();
    updateRow(key, entry);
    // The first job taken is selected by key, so its results appear before the user picks a row.
    // The table's current row is not set here.
    if (selectedKey.isEmpty())
        selectedKey = key;
    if (selectedKey == key)
        refreshResults();
    return true;
}

// A negative row marks an entry not yet in the table; it is appended and its cells are created
// once, later calls only change their text. Sorting the table or removing rows would make the
// stored row numbers point at other jobs.
void InpaJobMonitorWindow::updateRow(const QString& key, JobMonitorEntry& entry)
{
    if (entry.row < 0) {
        entry.row = jobTable->rowCount();
        jobTable->insertRow(entry.row);
        for (int column = 0; column < jobTable->columnCount(); ++column)
            jobTable->setItem(entry.row, column, new QTableWidgetItem);
        jobTable->item(entry.row, 0)->setData(kKeyRole, key);
    }
    // Same order as the headers given in the constructor. A tag of 0 reads "OK", any other shows
    // as its number, such as "12".
    const QString texts[] = {
        entry.ecu,
        entry.jobName,
        entry.argument,
        QDateTime::fromMSecsSinceEpoch(entry.lastRunMs).toString(QStringLiteral("HH:mm:ss.zzz")),
        entry.status == 0 ? QStringLiteral("OK") : QString::number(entry.status),
    };
    // The 5 must match both the number of texts and the table's columns.
    for (int column = 0; column < 5; ++column)
        jobTable->item(entry.row, column)->setText(texts[column]);
}

void InpaJobMonitorWindow::refreshResults()
{
    // Emptied before the lookup, so an unknown key leaves no results of another job on display.
    resultTable->setRowCount(0);
    const auto it = entries.constFind(selectedKey);
    if (it == entries.constEnd())
        return;
    resultTable->setRowCount(int(it->results.size()));
    int row = 0;
    for (const CJobResult& result : it->results) {
        // Text wins; without it the number is shown to six significant digits, so 13.456789
        // becomes "13.4568" and 1234567 becomes "1.23457e+06".
        const QString value
            = result.text.isEmpty() ? QString::number(result.toDouble(), 'g', 6) : result.text;
        resultTable->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(result.name)));
        resultTable->setItem(row, 1, new QTableWidgetItem(value));
        resultTable->setItem(row, 2, new QTableWidgetItem(QString::fromStdString(result.unit)));
        ++row;
    }
    resultTable->resizeColumnsToContents();
}

void InpaJobMonitorWindow::onJobRowSelectionChanged()
{
    const int row = jobTable->currentRow();
    const QTableWidgetItem* item = row >= 0 ? jobTable->item(row, 0) : nullptr;
    // Without a current row the previous key and its results stay.
    if (!item)
        return;
    selectedKey = item->data(kKeyRole).toString();
    refreshResults();
    updatePlotButtons();
}

void InpaJobMonitorWindow::updatePlotButtons()
{
    // Both are needed: a key can be selected while the table has no current row.
    const bool usable = jobTable->currentRow() >= 0 && entries.contains(selectedKey);
    plotButton->setEnabled(usable);
    lineStripButton->setEnabled(usable);
}

void InpaJobMonitorWindow::plotSelected(bool lineStrips)
{
    // Checked again here because a double-click comes in without passing the buttons' enabled
    // state.
    const auto it = entries.constFind(selectedKey);
    if (it == entries.constEnd() || jobTable->currentRow() < 0)
        return;
    JobViews::instance()->open(it->job, lineStrips ? JobViews::LineStripUnified : JobViews::Graphs,
                               JobLeaseMode::Observe, JobKey::forVirtualJob(it->job));
}
