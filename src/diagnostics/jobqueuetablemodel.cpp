/*
 * Presents a snapshot of job rows as a flat, read-only table. setRows replaces the snapshot, and
 * views then pull cells through data, which hands display requests to displayText. Ages are worked
 * out against the clock at each request, so they advance only when a view asks again.
 */
#include "diagnostics/jobqueuetablemodel.h"

namespace kovra {

JobQueueTableModel::JobQueueTableModel(QObject* parent, EpochClock clock)
    : QAbstractTableModel(parent)
    , m_clock(std::move(clock))
{
}

void JobQueueTableModel::setRows(const QList<JobServiceRow>& rows)
{
    // The reset brackets the assignment because row count and contents change together; views drop
    // their selection and cached indexes here.
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

int JobQueueTableModel::rowCount(const QModelIndex& parent) const
{
    // A table has no children, so a valid parent reports zero rows.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int JobQueueTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant JobQueueTableModel::displayText(const JobServiceRow& row, int column) const
{
    const CJob& job = row.job;
    switch (column) {
    case EcuColumn:
        return QString::fromStdString(job.ecu);
    case JobColumn:
        return QString::fromStdString(job.jobName);
    case VirtualNameColumn:
        return QString::fromStdString(job.virtualName);
    case ArgumentColumn:
        return QString::fromStdString(job.argument);
    case RequestorColumn:
        return QString::fromStdString(job.requestorId);
    case ResultsColumn:
        return job.resultCount();
    case LastExecColumn:
        // An end time of 0 shows a dash, not an age counted from the epoch.
        if (job.endTime == 0)
            return QStringLiteral("\u2014");
        return metricAgeText(job.endTime, m_clock());
    // Holders "A" and "B" of a job outside the queue read "A, B  (not in queue)".
    case HeldByColumn: {
        QString text = row.holders.join(QStringLiteral(", "));
        if (!row.inQueue)
            text += QStringLiteral("  (not in queue)");
        return text;
    }
    default:
        return {};
    }
}

QVariant JobQueueTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= ColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return displayText(m_rows.at(index.row()), index.column());
    if (role == Qt::TextAlignmentRole && index.column() == ResultsColumn)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    return {};
}

QVariant JobQueueTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // The order must match the Column enum; the texts are only marked here and translated by tr()
    // at each call.
    static const char* const kHeaders[ColumnCount] = {
        QT_TR_NOOP("ECU (prgName)"), QT_TR_NOOP("Job Name"),  QT_TR_NOOP("Virtual Name"),
        QT_TR_NOOP("Argument"),      QT_TR_NOOP("Requestor"), QT_TR_NOOP("Results"),
        QT_TR_NOOP("Last Exec"),     QT_TR_NOOP("Held by"),
    };
    if (section < 0 || section >= ColumnCount)
        return {};
    return tr(kHeaders[section]);
}

} // namespace kovra
