/*
 * Declares a Qt table model over job rows that are replaced as a whole by setRows. The clock is
 * passed in, so the age column can be computed against a time source the caller chooses.
 */
#pragma once

#include "diagnostics/statstablemodel.h"
#include "jobservices/jobservice.h"

#include <QAbstractTableModel>
#include <QList>

namespace kovra {

// The stats window's table of the jobs that leases hold or the queue runs. GUI thread.
class JobQueueTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // The values are the column indexes and also index the header texts. ColumnCount must stay
    // last, since its value is the number of columns.
    enum Column {
        EcuColumn,
        JobColumn,
        VirtualNameColumn,
        ArgumentColumn,
        RequestorColumn,
        ResultsColumn,
        LastExecColumn,
        HeldByColumn,
        ColumnCount
    };

    explicit JobQueueTableModel(QObject* parent = nullptr, EpochClock clock = systemEpochClock());

    void setRows(const QList<JobServiceRow>& rows);
    // The reference shows the current snapshot; the next setRows changes what it refers to.
    const QList<JobServiceRow>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QVariant displayText(const JobServiceRow& row, int column) const;

    QList<JobServiceRow> m_rows;
    EpochClock m_clock;
};

} // namespace kovra
