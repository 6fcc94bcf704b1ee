/*
 * Fills a table with the latest results of one job, polled from a ring by a timer. A tick reads
 * what is waiting for this view's cursor, keeps the newest job that the key matches and writes it
 * into the rows; older matches of the same batch are dropped. Rows are found by result name
 * through a hash and appended on demand. Nothing here removes or sorts rows, and the stored row
 * numbers rely on that. The ring must not be null, since the constructor registers its reader
 * there at once.
 */
#include "jobservices/ui/jobresultsview.h"

#include "diagnostics/countermetric.h"
#include "diagnostics/logformat.h"
#include "jobs/numberformat.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The values are table column indexes, so the header labels must be listed in the same order.
// ColumnCount follows the last column and comes to 4.
enum Column { NameColumn = 0, ValueColumn = 1, UnitColumn = 2, CommentColumn = 3, ColumnCount };

// A real is reformatted if its own number format parses and gives a precision; otherwise the text
// it came with is shown.
QString valueText(const CJobResult& result)
{
    // The runner prints reals with three decimals; a result's own format is closer to what
    // the description file intends.
    if (result.format == CJobResult::FormatReal) {
        // A negative precision counts as not given and falls through to the result's text.
        if (const auto format = NumberFormat::parse(result.numberFormat);
            format && format->precision >= 0)
            return format->formatFixed(result.realValue).trimmed();
    }
    return result.text;
}

// With prg "A", job "B" and argument "1" the title is "A: B (1)"; without an argument the brackets
// are left out.
QString titleFor(const JobKey& key)
{
    QString title = key.prg + QStringLiteral(": ") + key.job;
    if (!key.argument.isEmpty())
        title += QStringLiteral(" (%1)").arg(key.argument);
    return title;
}

} // namespace

// The reader is registered before the table exists, but the timer fires from the event loop, so
// the first drain finds the rows built.
JobResultsView::JobResultsView(const CJob& job, const JobKey& key, QWidget* parent,
                               JobResultRing* ring, int drainIntervalMs)
    : QWidget(parent)
    , m_key(key.job.isEmpty() ? JobKey::forJob(job) : key)
    , m_ring(ring)
    , m_cursor(ring->registerReader())
    , m_lostMetric(std::make_unique<kovra::CounterMetric>(
          QStringLiteral("Ring > result view: lost jobs"), QStringLiteral("jobs")))
    , m_logger(log4cplus::Logger::getInstance("jobresultsview"))
{
    setObjectName(QStringLiteral("JobResultsView"));
    setWindowTitle(titleFor(m_key));
    resize(560, 360);

    m_status = new QLabel(tr("Waiting for the first result..."), this);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("tblResults"));
    m_table->setHorizontalHeaderLabels({ tr("Result"), tr("Value"), tr("Unit"), tr("Comment") });
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->setVisible(false);
    // The user can drag the column widths, and the comment column takes up the space that is left.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setColumnWidth(NameColumn, 200);
    m_table->setColumnWidth(ValueColumn, 110);
    m_table->setColumnWidth(UnitColumn, 60);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_status);
    layout->addWidget(m_table, 1);

    // The description's results give the rows, units and comments before the first run.
    for (const CJobResult& result : job.results)
        setRow(rowFor(QString::fromStdString(result.name)), result);

    m_drainTimer = new QTimer(this);
    m_drainTimer->setInterval(drainIntervalMs);
    connect(m_drainTimer, &QTimer::timeout, this, [this] { drainRing(); });
    m_drainTimer->start();
    KLOG_DEBUG(m_logger, "showing %S", m_key.toString());
}

// Defined here because the unique_ptr needs the complete CounterMetric, which the header only
// forward-declares.
JobResultsView::~JobResultsView() = default;

// With matching jobs A, B and C waiting, C alone reaches the table and updateCount() rises by one.
void JobResultsView::drainRing()
{
    JobPtr job;
    int tag = 0;
    JobPtr newest;
    int newestTag = 0;
    while (m_ring->tryRead(m_cursor, job, tag)) {
        if (job && m_key.matches(*job)) {
            // Job and tag are kept as a pair, because the next read may overwrite both with a job
            // that does not match.
            newest = job;
            newestTag = tag;
        }
    }
    // Asked after the loop, so that losses met while reading count in this tick. Lost jobs were
    // never compared with the key, so the number can include other jobs.
    if (const uint64_t lost = JobResultRing::takeLost(m_cursor); lost > 0) {
        // Only the first loss is logged; later ones go to the total and the metric, which keeps a
        // slow view from flooding the log.
        if (m_lostTotal == 0)
            KLOG_WARN(m_logger, "%S: fell behind the job-result ring, %d jobs lost",
                      m_key.toString(), static_cast<qint64>(lost));
        m_lostTotal += lost;
        m_lostMetric->record(static_cast<qint64>(lost));
    }
    if (newest)
        showJob(*newest, newestTag);
}

void JobResultsView::showJob(const CJob& job, int tag)
{
    ++m_updates;
    const QString time = QDateTime::fromMSecsSinceEpoch(job.endTime).toString(u"HH:mm:ss.zzz");
    // Either sign of failure is enough: a nonzero tag without text, or a text with tag 0.
    if (tag != 0 || !job.errorText.empty()) {
        m_status->setText(
            tr("%1  error %2: %3").arg(time).arg(tag).arg(QString::fromStdString(job.errorText)));
    } else {
        m_status->setText(
            tr("%1  %2 ms, %3 results").arg(time).arg(job.duration).arg(job.resultCount()));
    }
    // A job that failed carries no values: the last good ones stay, marked by the status line.
    if (job.results.empty())
        return;

    // Holds back repainting until the whole job is written, so the table does not redraw cell by
    // cell.
    m_table->setUpdatesEnabled(false);
    for (const CJobResult& result : job.results) {
        setRow(rowFor(QString::fromStdString(result.name)), result);
    }
    m_table->setUpdatesEnabled(true);
}

// Creates the items of all columns along with the row, which is why setRow() can use item()
// without a null check.
int JobResultsView::rowFor(const QString& name)
{
    if (const auto it = m_rowOfResult.constFind(name); it != m_rowOfResult.cend())
        return it.value();
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    for (int column = 0; column < ColumnCount; ++column)
        m_table->setItem(row, column, new QTableWidgetItem);
    m_table->item(row, NameColumn)->setText(name);
    // The tooltip keeps the raw result name after setRow() has put a display name in the cell.
    m_table->item(row, NameColumn)->setToolTip(name);
    m_rowOfResult.insert(name, row);
    return row;
}

void JobResultsView::setRow(int row, const CJobResult& result)
{
    const QString display = QString::fromStdString(result.displayName);
    if (!display.isEmpty())
        m_table->item(row, NameColumn)->setText(display);
    m_table->item(row, ValueColumn)->setText(valueText(result));
    // Runs rarely carry the description's unit and comment; keep what is known.
    if (!result.unit.empty())
        m_table->item(row, UnitColumn)->setText(QString::fromStdString(result.unit));
    if (!result.comment.empty())
        m_table->item(row, CommentColumn)->setText(QString::fromStdString(result.comment));
}
