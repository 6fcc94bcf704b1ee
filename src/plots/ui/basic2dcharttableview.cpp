/*
 * Places each value in a grid cell, combines it with what the cell already holds according to the
 * mode, and writes the outcome as text into the model. m_store keeps the numbers apart from the
 * model, so a new grid can be filled again from them through replay. onChartVarsUpdated has to run
 * before formatTable and formatView, which work on the size it gives the model. setValue and
 * replay are virtual, and a subclass that replaces one has to keep the store fit for the other.
 */
#include "plots/ui/basic2dcharttableview.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"

#include <QHeaderView>
#include <QStandardItem>

#include <algorithm>
#include <cmath>

namespace {
constexpr char kLoggerName[] = "chart";
constexpr auto logger = &fileLogger<kLoggerName>;

// Enough to tell any two grid lines apart that a single-precision step can separate.
constexpr int kMaxHeaderDecimals = 10;

// Picks the text form for cells and headers. An infinity counts as whole, a NaN does not.
bool isWhole(double v)
{
    return std::floor(v) == v;
}
} // namespace

Basic2DChartTableView::Basic2DChartTableView(QWidget* parent)
    : QTableView(parent)
{
}

// The answer holds for the current limits only: the same x can fall in another column after a grid
// change, which is why records also keep their first point.
int Basic2DChartTableView::colOf(double x) const
{
    return Basic2DChartUtils::cellIndex(
        x, m_chartVars.xMin,
        Basic2DChartUtils::calcStep(m_chartVars.xMax, m_chartVars.xMin, m_chartVars.cols));
}

int Basic2DChartTableView::rowOf(double y) const
{
    return Basic2DChartUtils::cellIndex(
        y, m_chartVars.yMin,
        Basic2DChartUtils::calcStep(m_chartVars.yMax, m_chartVars.yMin, m_chartVars.rows));
}

void Basic2DChartTableView::onChartVarsUpdated(ChartVariables& chVars)
{
    KLOG_DEBUG(logger(), "on chartVars Updated");
    m_chartVars = chVars;
    m_chartVars.rows = Basic2DChartUtils::gridCount(chVars.rows);
    m_chartVars.cols = Basic2DChartUtils::gridCount(chVars.cols);
    // Taken after the new limits are set and before the replay: the replay finds cells by the new
    // limits and writes into the store, which must be empty or old cells would mix with new ones.
    const TableValueStore::Taken taken = m_store.takeAll();
    for (int r = 0; r < m_model.rowCount(); ++r)
        for (int c = 0; c < m_model.columnCount(); ++c)
            if (QStandardItem* item = m_model.item(r, c))
                item->setText(QString());
    // One line more than the grid has steps, for the upper limit: 4 columns over 0 to 8 get the
    // headers 0, 2, 4, 6 and 8.
    m_model.setColumnCount(m_chartVars.cols + 1);
    m_model.setRowCount(m_chartVars.rows + 1);
    KLOG_DEBUG(logger(), " >re-insert existing vals, count:%d",
               static_cast<int>(taken.values.size()));
    replay(taken);
    KLOG_DEBUG(logger(), " <re-insert existing");
    if (model() != &m_model)
        setModel(&m_model);
}

void Basic2DChartTableView::replay(const TableValueStore::Taken& taken)
{
    // Each record goes in at its first point. When two old cells meet in one new cell, setValue
    // combines them, so Maximum makes 8 out of 5 and 8. The qualified call keeps to this class's
    // setValue even in a subclass.
    for (const TableValueStore::Record& rec : taken.values)
        Basic2DChartTableView::setValue(rec.firstX, rec.firstY, rec.number);
}

void Basic2DChartTableView::formatTable()
{
    KLOG_DEBUG(logger(), "> formatTable");
    const double xStep
        = Basic2DChartUtils::calcStep(m_chartVars.xMax, m_chartVars.xMin, m_chartVars.cols);
    const double yStep
        = Basic2DChartUtils::calcStep(m_chartVars.yMax, m_chartVars.yMin, m_chartVars.rows);
    KLOG_DEBUG(logger(), "xStep:%f, yStep:%f", xStep, yStep);
    // Each header shows its line's lower edge; the extra last one shows the upper limit.
    const auto header = [this](int i, double step, double min, Qt::GlobalColor colour) {
        QString text;
        qreal v = i * step + min;
        formatColVal(text, v, step);
        auto* item = new QStandardItem(text);
        item->setForeground(QColor(colour));
        return item;
    };
    // The model owns its header items and deletes the one it replaces, so making new ones on each
    // call does not leak.
    for (int i = 0; i < m_model.columnCount(); ++i)
        m_model.setHorizontalHeaderItem(i, header(i, xStep, m_chartVars.xMin, Qt::blue));
    for (int j = 0; j < m_model.rowCount(); ++j)
        m_model.setVerticalHeaderItem(j, header(j, yStep, m_chartVars.yMin, Qt::red));
    KLOG_DEBUG(logger(), "< formatTable");
}

void Basic2DChartTableView::formatColVal(QString& strVal, qreal& val, double step)
{
    if (isWhole(val)) {
        strVal = QString::number(val, 'g', 10);
        return;
    }
    // Adds decimals until this line and the next read differently. For 0.02 with a step of 0.02,
    // one decimal gives 0.0 twice, two give 0.02 and 0.04, so 0.02 is used. If none tell them
    // apart, the longest text stays.
    for (int c = 1; c <= kMaxHeaderDecimals; ++c) {
        strVal = QString::number(val, 'f', c);
        const QString next = QString::number(static_cast<double>(strVal.toFloat()) + step, 'f', c);
        if (next != strVal)
            return;
    }
}

void Basic2DChartTableView::formatView()
{
    // The last cell before the extra line, or the first one in a model with a single line.
    const int r = std::max(0, m_model.rowCount() - 2);
    const int c = std::max(0, m_model.columnCount() - 2);
    if (m_model.rowCount() == 0 || m_model.columnCount() == 0)
        return;
    // The probe keeps the cell's item and look and puts its value back afterwards.
    QStandardItem* probed = m_model.item(r, c);
    const QString previous = probed ? probed->text() : QString();
    if (probed)
        probed->setText(QStringLiteral("9999.999"));
    else
        m_model.setItem(r, c, new QStandardItem(QStringLiteral("9999.999")));
    resizeColumnsToContents();
    const int w = columnWidth(c);
    // Gives every column up to the probed one the same width, a fifth more than the probe text
    // needs.
    for (int i = 0; i <= c; ++i)
        setColumnWidth(i, static_cast<int>(w * 0.2 + w));
    m_model.item(r, c)->setText(previous);
}

void Basic2DChartTableView::setValue(double x, double y, double curCellVal)
{
    KLOG_DEBUG(logger(), ">setValue:x:%f,y:%f,cell:%f", x, y, curCellVal);
    const int col = colOf(x);
    const int row = rowOf(y);
    double v = curCellVal;
    if (m_mode == Minimum || m_mode == Maximum) {
        const double e = TableValueStore::cellValue(m_store.values, col, row);
        // NaN means the cell is still empty, so its first value is taken as it is.
        if (!std::isnan(e))
            v = m_mode == Minimum ? std::min(curCellVal, e) : std::max(curCellVal, e);
    } else if (m_mode == Count) {
        // Read before saveTableValue raises the stored count, hence the one added here.
        const double n = TableValueStore::cellValue(m_store.counts, col, row);
        v = std::isnan(n) ? 1.0 : n + 1.0;
    }
    if (col >= 0 && row >= 0) {
        KLOG_DEBUG(logger(), " col=%d,row=%d", col, row);
        saveTableValue(x, y, v);
        setValueRow(row, col, static_cast<float>(v));
    }
    KLOG_DEBUG(logger(), "<setValue");
}

void Basic2DChartTableView::saveTableValue(double x, double y, double value)
{
    KLOG_DEBUG(logger(), ">savetableValue:x:%f,y:%f,cell:%f", x, y, value);
    KLOG_DEBUG(logger(), "table items count:%d", static_cast<int>(m_store.values.size()));
    const int col = colOf(x);
    const int row = rowOf(y);
    const float c = static_cast<float>(col);
    const float r = static_cast<float>(row);
    if (TableValueStore::Record* rec = TableValueStore::find(m_store.values, col, row)) {
        rec->number = static_cast<float>(value);
        KLOG_DEBUG(logger(), "update row:%d,col:%d,val:%f", row, col, value);
    } else {
        // A new record keeps the point that opened the cell. Later values change only the number
        // above, so a replay places the whole cell by its first point.
        m_store.values.push_back(
            { c, r, static_cast<float>(x), static_cast<float>(y), static_cast<float>(value) });
        KLOG_DEBUG(logger(), "insert new, row:%d,col:%d,val:%f", row, col, value);
    }
    if (TableValueStore::Record* rec = TableValueStore::find(m_store.counts, col, row)) {
        KLOG_DEBUG(logger(), "update count:%d,col:%d,val:%f", row, col,
                   static_cast<double>(rec->number));
        rec->number += 1.0f;
    } else {
        m_store.counts.push_back({ c, r, static_cast<float>(x), static_cast<float>(y), 1.0f });
        KLOG_DEBUG(logger(), "insert value count, row:%d,col:%d,val:%d", row, col, 1);
    }
    KLOG_DEBUG(logger(), "<savetableValue");
}

void Basic2DChartTableView::setValueRow(int row, int col, float value)
{
    // Sent even for a cell beyond the model, whose value is then stored but not shown.
    emit setValueRowSignal(row, col, value);
    KLOG_DEBUG(logger(), ">setValueRow:model col:%d, model row:%d, col:%d, row:%d",
               m_model.columnCount(), m_model.rowCount(), col, row);
    if (row < m_model.rowCount() && col < m_model.columnCount()) {
        const double v = value;
        // Whole numbers go without decimals, others with two: 12 reads 12 and 3.14159 reads 3.14.
        const QString text = isWhole(v) ? QString::number(v, 'g', 10) : QString::number(v, 'f', 2);
        QStandardItem* item = m_model.item(row, col);
        if (item)
            item->setText(text);
        else
            m_model.setItem(row, col, new QStandardItem(text));
        const QModelIndex here = m_model.index(row, col);
        m_model.setData(here, QColor(192, 192, 192), Qt::BackgroundRole);
        // The newest cell is grey and the one before it turns white again. A second value in the
        // same cell skips this, as it would wipe the grey just set.
        if (m_firstValue)
            m_firstValue = false;
        else if (m_lastIndex.isValid() && m_lastIndex != here)
            m_model.setData(m_lastIndex, QColor(255, 255, 255), Qt::BackgroundRole);
        m_lastIndex = here;
    }
    KLOG_DEBUG(logger(), "<setValueRow");
}
