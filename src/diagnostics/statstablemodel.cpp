/*
 * Shows a list of metric snapshots as a table, one row each, and holds the text formatting for
 * ages and values. setSnapshots() replaces the rows and signals either a reset or the changed
 * rows; views then read back through data(). The display role gives formatted text, while the user
 * role gives the raw number or name behind it. Ages are worked out from the injected clock at the
 * moment a cell is read, not when the snapshot arrives.
 */
#include "diagnostics/statstablemodel.h"

#include <QDateTime>

#include <cmath>

namespace kovra {

EpochClock systemEpochClock()
{
    return [] { return QDateTime::currentMSecsSinceEpoch(); };
}

QString metricAgeText(qint64 stampMs, qint64 nowMs)
{
    if (stampMs == 0)
        return {};
    const qint64 age = nowMs - stampMs;
    // Also covers a stamp slightly ahead of nowMs, where the age is negative.
    if (age <= 999)
        return QStringLiteral("now");
    // Division drops the remainder: 59999 ms is "59s ago" and 125000 ms is "2m ago". There is no
    // unit above minutes, so two hours read "120m ago".
    if (age <= 59999)
        return QStringLiteral("%1s ago").arg(age / 1000);
    return QStringLiteral("%1m ago").arg(age / 60000);
}

QString formatMetricValue(const MetricSnapshot& snapshot, double value)
{
    if (snapshot.count <= 0)
        return {};
    switch (static_cast<MetricType>(snapshot.type)) {
    case MetricType::Timing:
        // Four decimals of a millisecond resolve 100 ns.
        return QString::number(value, 'f', 4);
    case MetricType::Gauge: {
        // Whole readings lose the decimal: 12 shows as "12" and 12.34 as "12.3", followed by the
        // unit if there is one. Infinity equals its own floor, so the finite test is needed to
        // keep it from counting as whole.
        const bool whole = std::isfinite(value) && value == std::floor(value);
        const QString text = QString::number(value, 'f', whole ? 0 : 1);
        return snapshot.unit.isEmpty() ? text : text + QLatin1Char(' ') + snapshot.unit;
    }
    case MetricType::Counter:
        break;
    }
    return {};
}

namespace {

// Takes the plain int a snapshot carries; a number outside MetricType gives an empty text.
QString typeName(int type)
{
    switch (type) {
    case static_cast<int>(MetricType::Timing):
        return QStringLiteral("Timing");
    case static_cast<int>(MetricType::Counter):
        return QStringLiteral("Counter");
    case static_cast<int>(MetricType::Gauge):
        return QStringLiteral("Gauge");
    default:
        return {};
    }
}

// Decides whether a row needs a refresh. avg, value and windowCount are left out because no column
// shows them; a new column for one of them needs its field compared here too.
bool sameNumbers(const MetricSnapshot& a, const MetricSnapshot& b)
{
    return a.count == b.count && a.last == b.last && a.windowAvg == b.windowAvg && a.min == b.min
        && a.max == b.max && a.ratePerSec == b.ratePerSec && a.lastUpdateMs == b.lastUpdateMs;
}

} // namespace

StatsTableModel::StatsTableModel(QObject* parent, EpochClock clock)
    : QAbstractTableModel(parent)
    , m_clock(std::move(clock))
{
}

void StatsTableModel::setSnapshots(const QList<MetricSnapshot>& snapshots)
{
    // The names must match position by position; one metric added, removed or moved makes this
    // false.
    bool sameRows = snapshots.size() == m_rows.size();
    for (qsizetype i = 0; sameRows && i < snapshots.size(); ++i)
        sameRows = snapshots.at(i).name == m_rows.at(i).name;
    if (!sameRows) {
        // A reset makes views drop their selection and current index, which is why rows that keep
        // their places are updated singly below.
        beginResetModel();
        m_rows = snapshots;
        endResetModel();
        return;
    }
    for (int row = 0; row < snapshots.size(); ++row) {
        if (sameNumbers(snapshots.at(row), m_rows.at(row)))
            continue;
        m_rows[row] = snapshots.at(row);
        // One signal spans all columns of the row, from the first to the last.
        emit dataChanged(index(row, NameColumn), index(row, AgeColumn), { Qt::DisplayRole });
    }
}

int StatsTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent means a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int StatsTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant StatsTableModel::displayText(const MetricSnapshot& row, int column) const
{
    switch (column) {
    case NameColumn:
        return row.name;
    case TypeColumn:
        return typeName(row.type);
    case CountColumn:
        return QString::number(static_cast<quint64>(row.count));
    case LastColumn:
        return formatMetricValue(row, row.last);
    case AvgColumn:
        // The average over the recent window, not the lifetime avg. When a timing metric has
        // samples but none in the window, average, minimum and maximum read "0.0000".
        return formatMetricValue(row, row.windowAvg);
    case MinColumn:
        return formatMetricValue(row, row.min);
    case MaxColumn:
        return formatMetricValue(row, row.max);
    case RateColumn:
        // A gauge shows no rate, though the user role still returns the number.
        if (row.type == static_cast<int>(MetricType::Gauge))
            return QString();
        return QString::number(row.ratePerSec, 'f', 1);
    case AgeColumn:
        return metricAgeText(row.lastUpdateMs, m_clock());
    default:
        return {};
    }
}

QVariant StatsTableModel::data(const QModelIndex& index, int role) const
{
    // isValid() already rules out negative rows and columns, so only the upper ends are tested.
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= ColumnCount)
        return {};
    const MetricSnapshot& row = m_rows.at(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return displayText(row, column);
    case Qt::TextAlignmentRole:
        // Relies on the enum order: Count to Rate are the numeric columns and must stay next to
        // each other.
        if (column >= CountColumn && column <= RateColumn)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return {};
    // Raw values compare as numbers, where the text "10" would sort before "9". The Type column
    // returns the metric's name as well.
    case Qt::UserRole:
        switch (column) {
        case NameColumn:
        case TypeColumn:
            return row.name;
        case CountColumn:
            return row.count;
        case LastColumn:
            return row.last;
        case AvgColumn:
            return row.windowAvg;
        case MinColumn:
            return row.min;
        case MaxColumn:
            return row.max;
        case RateColumn:
            return row.ratePerSec;
        case AgeColumn:
            return row.lastUpdateMs;
        default:
            return {};
        }
    default:
        return {};
    }
}

QVariant StatsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // The entries must follow the order of the Column enum, since the section number is the index.
    // QT_TR_NOOP only marks the texts for extraction; tr() translates them at each call.
    static const char* const kHeaders[ColumnCount] = {
        QT_TR_NOOP("Name"),      QT_TR_NOOP("Type"),     QT_TR_NOOP("Count"),
        QT_TR_NOOP("Last (ms)"), QT_TR_NOOP("Avg (ms)"), QT_TR_NOOP("Min (ms)"),
        QT_TR_NOOP("Max (ms)"),  QT_TR_NOOP("Rate/s"),   QT_TR_NOOP("Age"),
    };
    if (section < 0 || section >= ColumnCount)
        return {};
    return tr(kHeaders[section]);
}

} // namespace kovra
