/*
 * Keeps a running sum and count per cell and shows their quotient. setValue adds one value to its
 * cell, while replay moves whole sums and counts into the cells of a new grid. Both leave sums in
 * m_store.values and counts in m_store.counts, so either can follow the other.
 */
#include "plots/ui/avg2dcharttableview.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"

#include <cmath>

namespace {
constexpr char kLoggerName[] = "chart";
constexpr auto logger = &fileLogger<kLoggerName>;
} // namespace

Avg2DChartTableView::Avg2DChartTableView(QWidget* parent)
    : Basic2DChartTableView(parent)
{
    resize(300, 300);
}

void Avg2DChartTableView::setValue(double x, double y, double curCellVal)
{
    KLOG_DEBUG(logger(), ">avg setValue:x:%f,y:%f,cell:%f", x, y, curCellVal);
    const int col = colOf(x);
    const int row = rowOf(y);
    if (col < 0 || row < 0)
        return;
    // The old count and sum are read before saveTableValue, which stores the new total and raises
    // the count by one itself. With a sum of 6 from two values, a 9 gives 15 / 3 = 5.
    const double count = TableValueStore::cellValue(m_store.counts, col, row);
    const double sum = TableValueStore::cellValue(m_store.values, col, row);
    const double n = std::isnan(count) ? 1.0 : count + 1.0;
    const double total = std::isnan(sum) ? curCellVal : sum + curCellVal;
    saveTableValue(x, y, total);
    setValueRow(row, col, static_cast<float>(total / n));
}

void Avg2DChartTableView::replay(const TableValueStore::Taken& taken)
{
    for (const TableValueStore::Record& rec : taken.values) {
        const TableValueStore::Record* cnt = TableValueStore::find(
            taken.counts, static_cast<int>(rec.col), static_cast<int>(rec.row));
        const float received = cnt ? cnt->number : 1.0f;
        const int col = colOf(rec.firstX);
        const int row = rowOf(rec.firstY);
        if (col < 0 || row < 0)
            continue;
        TableValueStore::Record* sum = TableValueStore::find(m_store.values, col, row);
        TableValueStore::Record* n = TableValueStore::find(m_store.counts, col, row);
        // Old cells that meet in one new cell are merged by weight: sums 6 from three values and
        // 10 from one give 16 / 4 = 4, where the mean of the two means would be 6.
        if (sum && n) {
            sum->number += rec.number;
            n->number += received;
        } else {
            const float c = static_cast<float>(col);
            const float r = static_cast<float>(row);
            m_store.values.push_back({ c, r, rec.firstX, rec.firstY, rec.number });
            m_store.counts.push_back({ c, r, rec.firstX, rec.firstY, received });
            sum = &m_store.values.back();
            n = &m_store.counts.back();
        }
        setValueRow(row, col, sum->number / n->number);
    }
}
