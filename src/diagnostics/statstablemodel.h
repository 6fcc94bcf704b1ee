#pragma once

#include "diagnostics/statmetric.h"

#include <QAbstractTableModel>
#include <QList>

#include <functional>

namespace kovra {

// Milliseconds since the epoch; injectable so that ages can be tested.
using EpochClock = std::function<qint64()>;
EpochClock systemEpochClock();

// "now", "12s ago", "3m ago" for a time stamp (ms since the epoch) seen at nowMs; empty for 0.
QString metricAgeText(qint64 stampMs, qint64 nowMs);
// The text of one of a snapshot's numbers: empty for counters and for metrics without samples.
QString formatMetricValue(const MetricSnapshot& snapshot, double value);

// The metrics table of the stats window: one row per snapshot. GUI thread.
class StatsTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column {
        NameColumn,
        TypeColumn,
        CountColumn,
        LastColumn,
        AvgColumn,
        MinColumn,
        MaxColumn,
        RateColumn,
        AgeColumn,
        ColumnCount
    };

    explicit StatsTableModel(QObject* parent = nullptr, EpochClock clock = systemEpochClock());

    // Row by row while the names stand in the same places, else a reset.
    void setSnapshots(const QList<MetricSnapshot>& snapshots);
    const QList<MetricSnapshot>& snapshots() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QVariant displayText(const MetricSnapshot& row, int column) const;

    QList<MetricSnapshot> m_rows;
    EpochClock m_clock;
};

} // namespace kovra
