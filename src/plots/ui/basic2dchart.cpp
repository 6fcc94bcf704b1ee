/*
 * Turns finished jobs into points on a grid and passes them to the five tables. A job arrives on
 * the receiver thread, is queued to onJobFinished, and leaves its X, Y and cell values in members
 * until all three are present; then the limits may grow and setValue carries the point to the
 * tables. The grid itself comes from the form through on_pushButton_clicked and initModel, which
 * also fix the result names to listen for. Each change of m_chartVars has to be followed by
 * chartVarsUpdated, formatTable and formatView in that order, because the tables work from their
 * own copies.
 */
#include "plots/ui/basic2dchart.h"

#include "ui_basic2dchart.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "liveviews/datareceiver.h"
#include "plots/basic2dchartutils.h"
#include "plots/plotsettings.h"
#include "plots/ui/avg2dcharttableview.h"
#include "plots/ui/basic2dcharttableview.h"
#include "shell/appsettings.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QMetaObject>
#include <QStyle>

namespace {
constexpr char kLoggerName[] = "chart";
constexpr auto logger = &fileLogger<kLoggerName>;

QString chartSetting(const char* key)
{
    return AppSettings::instance()
        ->value(QString::fromLatin1(PlotSettings::kChart2DGroup), QString::fromLatin1(key),
                QString())
        .toString();
}

// A saved name the box does not hold yet leaves the selection alone. addResultsToCombos calls this
// again for each name it handles, so the saved choice takes effect once its name has arrived.
void selectSaved(QComboBox* box, const QString& saved)
{
    if (saved.isEmpty())
        return;
    const int index = box->findText(saved, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        box->setCurrentIndex(index);
}
} // namespace

Basic2DChart::Basic2DChart(QWidget* parent, JobResultRing* ring)
    : QWidget(parent)
    , ui(std::make_unique<Ui::Basic2DChart>())
{
    ui->setupUi(this);
    // Built in code and placed first in its layout. It must exist before the loop below asks for
    // table(1), and it gets no mode because its own setValue does not look at one.
    m_avgTable = new Avg2DChartTableView(this);
    m_avgTable->setObjectName(QStringLiteral("tableAvg"));
    ui->verticalLayout_10->insertWidget(0, m_avgTable);

    ui->tableMax->setMode(Basic2DChartTableView::Maximum);
    ui->tableMin->setMode(Basic2DChartTableView::Minimum);
    ui->tableView->setMode(Basic2DChartTableView::Last);
    ui->tableCount->setMode(Basic2DChartTableView::Count);
    // The tables are connected before on_pushButton_clicked runs, since that emits the signals
    // that give them their first grid; emitted earlier, those would reach no table.
    for (int tab = 0; tab < 5; ++tab)
        connectTable(table(tab));

    ui->txtOutput->hide();
    on_chkAutoScale_clicked();
    on_pushButton_clicked();
    on_chkDebug_clicked();
    for (int i = 0; i < ui->tabWidget->count(); ++i)
        ui->tabWidget->widget(i)->setAutoFillBackground(true);

    // The receiver is created last, so the first job it can deliver finds the form, the tables and
    // the grid in place.
    DataReceiverHandle::Options options;
    options.drainIntervalMs = kDrainIntervalMs;
    options.readerName = QStringLiteral("2D Chart");
    options.ring = ring;
    m_receiver = DataReceiverHandle::create(*this, options);
}

Basic2DChart::~Basic2DChart()
{
    // No delivery runs on this chart once the reset returns, and it never waits for the
    // receiver thread, which may have stopped already at shutdown.
    m_receiver.reset();
    writeChosenNames();
}

// With no cell result chosen, nothing is written, so a chart that closes before any result name
// arrived keeps the names saved earlier.
void Basic2DChart::writeChosenNames()
{
    const QString cell = ui->cmbCell->currentText();
    if (cell.isEmpty())
        return;
    AppSettings* settings = AppSettings::instance();
    const QString group = QString::fromLatin1(PlotSettings::kChart2DGroup);
    settings->setValue(group, QString::fromLatin1(PlotSettings::kLastXResultKey),
                       ui->cmbXResult->currentText());
    settings->setValue(group, QString::fromLatin1(PlotSettings::kLastYResultKey),
                       ui->cmbYResult->currentText());
    settings->setValue(group, QString::fromLatin1(PlotSettings::kLastZResultKey), cell);
}

Basic2DChartTableView* Basic2DChart::table(int tab) const
{
    switch (tab) {
    case 0:
        return ui->tableView;
    case 1:
        return m_avgTable;
    case 2:
        return ui->tableMin;
    case 3:
        return ui->tableMax;
    case 4:
        return ui->tableCount;
    default:
        return nullptr;
    }
}

// The tables live on the chart's thread, so these connections are direct: an emit returns after
// every table has handled it. The order of emits is therefore the order of work in the tables, and
// chartVarsUpdated can pass a reference.
void Basic2DChart::connectTable(Basic2DChartTableView* t)
{
    connect(this, &Basic2DChart::chartVarsUpdated, t, &Basic2DChartTableView::onChartVarsUpdated);
    connect(this, &Basic2DChart::formatTable, t, &Basic2DChartTableView::formatTable);
    connect(this, &Basic2DChart::formatView, t, &Basic2DChartTableView::formatView);
    // Virtual: the Average table answers with its own averaging.
    connect(this, &Basic2DChart::setValue, t, &Basic2DChartTableView::setValue);
}

void Basic2DChart::handleJobResult(QSharedPointer<CJob> job)
{
    // Receiver thread: hand the job over and return; the queued call goes with the chart.
    QMetaObject::invokeMethod(
        this, [this, job] { onJobFinished(job, 0); }, Qt::QueuedConnection);
}

// Compares each result's full name, the job key, a dot and the result name, with the three chosen
// ones. The values found stay in the members between jobs, so X may come from one job and the cell
// value from a later one; a newer value replaces one that is still waiting. A text that is no
// number counts as 0.
void Basic2DChart::onJobFinished(QSharedPointer<CJob> argJob, int result)
{
    Q_UNUSED(result);
    if (!argJob)
        return;
    const CJob& job = *argJob;
    const QString key = job.key();
    KLOG_DEBUG(logger(), "onJobFinished:%S", key);
    const QString prefix = key + QLatin1Char('.');
    for (const CJobResult& r : job.results) {
        const QString name = prefix + QString::fromStdString(r.name);
        const double value = r.text.toDouble();
        KLOG_DEBUG(logger(), "resultVal:%f", value);
        // The three tests are independent, because one result may be chosen for more than one
        // role.
        if (name == m_xResult) {
            m_xValue = value;
            m_haveX = true;
            KLOG_DEBUG(logger(), "X val:%f", value);
        }
        if (name == m_yResult) {
            m_yValue = value;
            m_haveY = true;
            KLOG_DEBUG(logger(), "Y val:%f", value);
        }
        if (name == m_cellResult) {
            m_cellValue = value;
            m_haveCell = true;
            KLOG_DEBUG(logger(), "Cell val:%f", value);
        }
    }
    // The limits grow first, so that the point is placed by the new grid. Clearing the flags
    // afterwards makes the next point wait for three fresh values, also when setCellValue dropped
    // this one because the chart was not ready.
    if (m_haveX && m_haveY && m_haveCell) {
        const bool changed = adjustAutoScaleLimits(m_xValue, m_yValue);
        KLOG_DEBUG(logger(), "values OK, changed:%d", changed ? 1 : 0);
        setCellValue(m_xValue, m_yValue, m_cellValue);
        m_haveX = m_haveY = m_haveCell = false;
    } else {
        KLOG_DEBUG(logger(), "values NOT OK");
    }
    const int count = job.resultCount();
    if (count > m_knownResultCount) {
        for (const CJobResult& r : job.results) {
            QString name = prefix + QString::fromStdString(r.name);
            addResultsToCombos(name);
        }
        // Set after the loop, because each addResultsToCombos call ends in initModel, which puts
        // the count back to 0. Set earlier, it would be lost and the names would be gone through
        // again on the next job.
        m_knownResultCount = count;
    }
}

void Basic2DChart::addResultsToCombos(QString& res)
{
    for (QComboBox* box : { ui->cmbXResult, ui->cmbYResult, ui->cmbCell })
        if (box->findText(res, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
            box->addItem(res);

    // The lists share one width, that of the widest name plus room for the scroll bar and margin.
    // If that room is 30, a 100 wide name sets 130; the next call finds 130 in place and adds
    // nothing, so the room does not pile up.
    const int width = QFontMetrics(ui->cmbXResult->font()).horizontalAdvance(res);
    if (width > m_comboWidth)
        m_comboWidth = width;
    QAbstractItemView* xView = ui->cmbXResult->view();
    if (xView->minimumWidth() < m_comboWidth) {
        m_comboWidth
            += style()->pixelMetric(QStyle::PM_ScrollBarExtent) + xView->autoScrollMargin();
        for (QComboBox* box : { ui->cmbXResult, ui->cmbYResult, ui->cmbCell })
            box->view()->setMinimumWidth(m_comboWidth);
    }

    selectSaved(ui->cmbXResult, chartSetting(PlotSettings::kLastXResultKey));
    selectSaved(ui->cmbYResult, chartSetting(PlotSettings::kLastYResultKey));
    selectSaved(ui->cmbCell, chartSetting(PlotSettings::kLastZResultKey));
    on_pushButton_clicked();
}

void Basic2DChart::on_pushButton_clicked()
{
    const int rows = ui->txtRows->text().toInt();
    const int cols = ui->txtCols->text().toInt();
    int xMax = 0;
    int yMax = 0;
    int xMin = 0;
    int yMin = 0;
    // Under AutoScale all limits start at 0 and only grow, so the range keeps 0 inside it: a first
    // point at x = 5 gives 0 to 5, and one at x = -3 then gives -3 to 5.
    if (!ui->chkAutoScale->isChecked()) {
        xMax = ui->txtXMax->text().toInt();
        yMax = ui->txtYMax->text().toInt();
        xMin = ui->txtXMin->text().toInt();
        yMin = ui->txtYMin->text().toInt();
    }
    initModel(rows, cols, xMax, yMax, xMin, yMin);
    m_xResult = ui->cmbXResult->currentText();
    m_yResult = ui->cmbYResult->currentText();
    m_cellResult = ui->cmbCell->currentText();
    if (!m_xResult.isEmpty() && !m_yResult.isEmpty() && !m_cellResult.isEmpty())
        m_ready = true;
}

void Basic2DChart::initModel(int rows, int cols, int xMax, int yMax, int xMin, int yMin)
{
    KLOG_DEBUG(logger(), ">initModel:row:%d,row:%d xMax:%d,yMax:%d xMin:%d,yMin%d", rows, cols,
               xMax, yMax, xMin, yMin);
    // A grid needs a line on each axis: fewer would make the step infinite or undefined.
    m_chartVars.rows = Basic2DChartUtils::gridCount(rows);
    m_chartVars.cols = Basic2DChartUtils::gridCount(cols);
    m_chartVars.xMax = xMax;
    m_chartVars.yMax = yMax;
    m_chartVars.xMin = xMin;
    m_chartVars.yMin = yMin;
    // Lets the next job that has results offer its names to the combo boxes again.
    m_knownResultCount = 0;
    // The order matters: the first signal gives the tables their limits and size, the second
    // writes headers for that size, and the third fits the column widths to the result.
    emit chartVarsUpdated(m_chartVars);
    emit formatTable();
    emit formatView();
}

bool Basic2DChart::adjustAutoScaleLimits(double x, double y)
{
    if (!ui->chkAutoScale->isChecked())
        return false;
    bool changed = false;
    // Both ends are tested, since a range that starts at 0 to 0 can grow either way. A NaN fails
    // both comparisons and leaves the limits as they are.
    const auto grow = [&changed](double v, double& min, double& max) {
        if (v < min) {
            min = v;
            changed = true;
        }
        if (v > max) {
            max = v;
            changed = true;
        }
    };
    grow(x, m_chartVars.xMin, m_chartVars.xMax);
    grow(y, m_chartVars.yMin, m_chartVars.yMax);
    if (!changed)
        return false;
    // Resizes the tables and replays their stored values, so cells filled under the old limits
    // move to where the new ones put them.
    emit chartVarsUpdated(m_chartVars);
    KLOG_DEBUG(logger(), "limits changed");
    emit formatTable();
    emit formatView();
    return true;
}

void Basic2DChart::checkAndSetValue(Basic2DChartTableView* view, double x, double y,
                                    double cellValue)
{
    // The signal goes to all the tables whatever view is passed, and each works out the cell and
    // its own number.
    Q_UNUSED(view);
    emit setValue(x, y, cellValue);
}

void Basic2DChart::setCellValue(double x, double y, double cellValue)
{
    if (!m_ready)
        return;
    const double xStep
        = Basic2DChartUtils::calcStep(m_chartVars.xMax, m_chartVars.xMin, m_chartVars.cols);
    const double yStep
        = Basic2DChartUtils::calcStep(m_chartVars.yMax, m_chartVars.yMin, m_chartVars.rows);
    // Row and column serve valueRowSet alone; the tables get x and y and find the cell from their
    // own copy of the limits.
    const int row = Basic2DChartUtils::cellIndex(y, m_chartVars.yMin, yStep);
    const int col = Basic2DChartUtils::cellIndex(x, m_chartVars.xMin, xStep);
    checkAndSetValue(nullptr, x, y, cellValue);
    emit valueRowSet(row, col, cellValue);
}

void Basic2DChart::on_btnSetVal_clicked()
{
    // A point typed by hand needs no chosen result names, so it makes the chart ready by itself.
    m_ready = true;
    const double x = ui->txtXVal->text().toDouble();
    const double y = ui->txtYVal->text().toDouble();
    adjustAutoScaleLimits(x, y);
    setCellValue(x, y, ui->txtCellValue->text().toDouble());
}

// Only switches the limit fields on or off. Typed limits take effect when on_pushButton_clicked
// next reads them, while a checked box lets the very next point grow the current limits.
void Basic2DChart::on_chkAutoScale_clicked()
{
    const bool manual = !ui->chkAutoScale->isChecked();
    for (QWidget* w :
         std::initializer_list<QWidget*>{ ui->txtXMin, ui->txtXMax, ui->txtYMin, ui->txtYMax,
                                          ui->lblXMin, ui->lblXMax, ui->lblYMin, ui->lblYMax })
        w->setEnabled(manual);
}

void Basic2DChart::on_chkDebug_clicked()
{
    ui->widgetDebug->setVisible(ui->chkDebug->isChecked());
}

// The 3D views of the chart's tables are not offered: the buttons stay without an action.
void Basic2DChart::on_btnChart3D_clicked() { }
void Basic2DChart::on_btn3DLast_clicked() { }
void Basic2DChart::on_btn3DAvg_clicked() { }
void Basic2DChart::on_btn3DMin_clicked() { }
void Basic2DChart::on_btn3DMax_clicked() { }
