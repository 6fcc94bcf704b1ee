#pragma once

#include "plots/ui/basic2dcharttableview.h"

// The Average tab: its store keeps each cell's running sum, and the cell shows sum / count.
class Avg2DChartTableView : public Basic2DChartTableView
{
    Q_OBJECT
public:
    explicit Avg2DChartTableView(QWidget* parent = nullptr);

public slots:
    void setValue(double x, double y, double curCellVal) override;

protected:
    // Carries sums and counts across a grid change, so the mean stays a mean and later values
    // weigh by how many came before.
    void replay(const TableValueStore::Taken& taken) override;
};
