#pragma once

#include "plots/basic2dchartutils.h"
#include "plots/chartvariables.h"
#include "plots/tablevaluestore.h"

#include <QPersistentModelIndex>
#include <QStandardItemModel>
#include <QTableView>

// One tab of the 2D map chart: the chart's grid as a table whose headers show each line's lower
// edge. Every cell's value and count are kept in a store so the table rebuilds itself when the
// grid changes. What a cell shows depends on the mode. GUI thread only.
class Basic2DChartTableView : public QTableView
{
    Q_OBJECT
public:
    enum Mode { Last = 0, Minimum = 1, Maximum = 2, Count = 3 };

    explicit Basic2DChartTableView(QWidget* parent = nullptr);

    void setValueRow(int row, int col, float value);
    void saveTableValue(double x, double y, double value);
    void setMode(int mode) { m_mode = mode; }

    const QStandardItemModel& cells() const { return m_model; }
    const TableValueStore& valueStore() const { return m_store; }

signals:
    void setValueRowSignal(int row, int col, double cellValue);

public slots:
    void onChartVarsUpdated(ChartVariables& chVars);
    virtual void setValue(double x, double y, double curCellVal);
    void formatView();
    void formatTable();
    void formatColVal(QString& strVal, qreal& val, double step);

protected:
    int colOf(double x) const;
    int rowOf(double y) const;
    // Puts the records taken at a grid change back into the new grid.
    virtual void replay(const TableValueStore::Taken& taken);

    ChartVariables m_chartVars;
    TableValueStore m_store;
    QStandardItemModel m_model;
    QPersistentModelIndex m_lastIndex; // the grey cell
    bool m_firstValue = true;
    int m_mode = Last;
};
