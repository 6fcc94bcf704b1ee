// The plot window's commands: tool bar, context menu, keys, refresh rates, filter, translation,
// argument changes and the views it opens for its job.
#include "plots/ui/plotwindow.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "jobservices/jobviews.h"
#include "jobservices/ui/jobargumentdialog.h"
#include "liveviews/datareceiver.h"
#include "liveviews/ui/qnanogaugegrid.h"
#include "phonelink/streamingrelayconfig.h"
#include "phonelink/ui/streamingdialog.h"
#include "platform/credentialstore.h"
#include "plots/plotsettings.h"
#include "plots/ui/plotwindowhost.h"
#include "plots/ui/resulttablemodel.h"
#include "plots/ui/resulttableview.h"
#include "shell/appsettings.h"

#include "ui_plotwindow.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSortFilterProxyModel>
#include <QToolBar>

#include <array>

namespace {
// The name is a named array because a string literal cannot be a template argument of fileLogger.
constexpr char kLoggerName[] = "plotwindow";
constexpr auto logger = &fileLogger<kLoggerName>;

// One table serves the refresh box, the context menu and the check of a stored rate. The slot of
// the box takes index 0 for realtime, so "Realtime" has to stay the first entry.
struct RefreshRate
{
    const char* text;
    // Refreshes per second, kept as the user data of the box entry. setRefreshInterval divides by
    // it, so it must not be 0.
    int hz;
};
// "Realtime" carries 1 so that a stored 1 selects it.
constexpr std::array<RefreshRate, 6> kRefreshRates{ {
    { "Realtime", 1 },
    { "2Hz", 2 },
    { "5Hz", 5 },
    { "10Hz", 10 },
    { "20Hz", 20 },
    { "50Hz", 50 },
} };

// A stored rate the box offers, else 0.
int storedRateHz(const QVariant& stored)
{
    // Going through text accepts a number and its written form alike: 10 and " 10 " both give 10.
    // "abc" fails to convert and 15 is not in the table, so both give 0.
    bool ok = false;
    const int hz = stored.toString().trimmed().toInt(&ok);
    if (!ok)
        return 0;
    for (const RefreshRate& rate : kRefreshRates)
        if (rate.hz == hz)
            return hz;
    return 0;
}

// The value is either the realtime text or a number of hertz. initRefreshRates tells the two forms
// apart when it gets the setting back.
void storeRate(const QVariant& value)
{
    AppSettings::instance()->setValue(QLatin1String(PlotSettings::kGraphGroup),
                                      QLatin1String(PlotSettings::kFpsKey), value);
}

// Decides which rows "Plot all" and "Select All" touch. Rows of other formats keep their check
// state, whether the pass ticks or unticks.
bool isNumericFormat(int32_t format)
{
    return format == CJobResult::FormatInteger || format == CJobResult::FormatLong
        || format == CJobResult::FormatReal;
}

// These strings are both the labels of the context menu and the values runContextChoice compares
// with. They stay untranslated for that reason: a label passed through tr() in one place only
// would no longer match its command.
const QString kJobParameters = QStringLiteral("Job parameters");
const QString kResetGraph = QStringLiteral("Reset graph");
const QString kScreenshot = QStringLiteral("Screenshot");
const QString kSaveCsv = QStringLiteral("Save CSV");
const QString kSelectAll = QStringLiteral("Select All");
} // namespace

void PlotWindow::createToolBar()
{
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    m_toolBar->setIconSize(QSize(16, 16));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolBar->setMovable(false);

    m_plotAllAction = m_toolBar->addAction(QIcon(QStringLiteral(":/icons/toolbar/plot-all.svg")),
                                           tr("Plot all"), this, &PlotWindow::onPlotAllTriggered);
    m_plotAllAction->setToolTip(tr("Plot / clear all numeric results"));
    m_toolBar->addAction(QIcon(QStringLiteral(":/icons/toolbar/multi-plot.svg")), tr("Multiplot"),
                         this, &PlotWindow::onMultiCurveTriggered);
    m_toolBar->addAction(QIcon(QStringLiteral(":/icons/toolbar/gauges.svg")), tr("Gauges"), this,
                         &PlotWindow::onGaugeTriggered);
    m_toolBar->addAction(QIcon(QStringLiteral(":/icons/toolbar/data-logger.svg")), tr("Data Log"),
                         this, &PlotWindow::onDataLogTriggered);
    m_streamingAction
        = m_toolBar->addAction(QIcon(QStringLiteral(":/icons/toolbar/web-interface.svg")),
                               tr("Streaming..."), this, &PlotWindow::onStreamingTriggered);
    // Offered only where a relay can be reached: its host and token are configured.
    const bool relayConfigured
        = StreamingRelayConfig::load(*AppSettings::instance(), *CredentialStore::instance())
              .isValid();
    m_streamingAction->setEnabled(relayConfigured);
    m_streamingAction->setVisible(relayConfigured);
    m_toolBar->addSeparator();

    // The form's top row moves into the tool bar, which takes the row's place.
    QVBoxLayout* parentLayout = m_ui->verticalLayout_5;
    // indexOf gives -1 when the row is not in the layout, in which case the tool bar goes to the
    // top. The index is taken before removeItem, since afterwards the row's place can no longer be
    // looked up.
    const int index = std::max(0, parentLayout->indexOf(m_ui->horizontalLayout));
    parentLayout->removeItem(m_ui->horizontalLayout);
    m_toolBar->addWidget(m_ui->chkTranslate);
    m_toolBar->addWidget(m_ui->label_2);
    m_ui->txtFilter->setMinimumWidth(100);
    m_ui->txtFilter->setMaximumWidth(220);
    m_toolBar->addWidget(m_ui->txtFilter);
    // The expanding spacer takes up the free width, which pushes the refresh rate to the far end
    // of the bar.
    auto* spacer = new QWidget(m_toolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolBar->addWidget(spacer);
    m_toolBar->addWidget(m_ui->label);
    m_toolBar->addWidget(m_ui->cmbRefreshRate);
    // The widgets now belong to the tool bar, and deleting a layout does not delete widgets, so
    // just the empty row goes. The form's pointer is cleared so that nothing reaches the deleted
    // layout through it.
    delete m_ui->horizontalLayout;
    m_ui->horizontalLayout = nullptr;
    parentLayout->insertWidget(index, m_toolBar);
}

// The label names what the next click will do, not the current state. Without a tool bar there is
// no action to update, and the call does nothing.
void PlotWindow::updatePlotAllAction()
{
    if (!m_plotAllAction)
        return;
    if (m_plotAllResults) {
        m_plotAllAction->setText(tr("Clear plots"));
        m_plotAllAction->setIcon(QIcon(QStringLiteral(":/icons/toolbar/clear-plots.svg")));
    } else {
        m_plotAllAction->setText(tr("Plot all"));
        m_plotAllAction->setIcon(QIcon(QStringLiteral(":/icons/toolbar/plot-all.svg")));
    }
}

void PlotWindow::onPlotAllTriggered()
{
    // The old state doubles as the uncheck argument: if everything was plotted, this click
    // unticks, otherwise it ticks. The flag is flipped before the rows change, so code that runs
    // in response to a tick already sees the new state.
    const bool wasSet = m_plotAllResults;
    m_plotAllResults = !wasSet;
    checkAllNumericResults(wasSet);
    updatePlotAllAction();
}

void PlotWindow::checkAllNumericResults(bool uncheck)
{
    // Many areas may come or go at once: one layout pass at the end.
    m_plotScrollArea->setUpdatesEnabled(false);
    m_plotScrollArea->blockSignals(true);
    ResultTableModel* model = m_ui->tableView->resultModel();
    const Qt::CheckState state = uncheck ? Qt::Unchecked : Qt::Checked;
    // Walking the proxy's rows limits the pass to what the filter shows; hidden rows keep their
    // ticks. Proxy and model number their rows differently: with two rows hidden above it, proxy
    // row 0 can be model row 2. So the result is looked up by the mapped row, while the tick is
    // set through the proxy, which hands it on to ResultTableModel::setData.
    for (int row = 0; row < m_filterProxy->rowCount(); ++row) {
        const QModelIndex proxyIndex = m_filterProxy->index(row, 0);
        const QModelIndex source = m_filterProxy->mapToSource(proxyIndex);
        const CJobResult result = model->userData(source.row(), 0).value<CJobResult>();
        if (isNumericFormat(result.format))
            m_filterProxy->setData(proxyIndex, state, Qt::CheckStateRole);
    }
    m_plotScrollArea->blockSignals(false);
    m_plotScrollArea->setUpdatesEnabled(true);
}

// Filling the box already overwrites the setting through the slot, so the caller has to read the
// stored value beforehand and pass it in.
void PlotWindow::initRefreshRates(const QVariant& stored)
{
    QComboBox* box = m_ui->cmbRefreshRate;
    // The first entry selects itself: its slot stores "realtime" and stops the timer.
    for (const RefreshRate& rate : kRefreshRates)
        box->addItem(tr(rate.text), rate.hz);

    if (stored.toString().compare(QLatin1String(PlotSettings::kRealtimeFps), Qt::CaseInsensitive)
        == 0) {
        // The slot stopped the timer while the box was being filled. It starts again here with the
        // interval it already had.
        m_statusTimer.start();
        return;
    }
    // Anything else the box does not offer (0, negative, free numbers, text) is no stored rate:
    // the timer waits for the first resize.
    const int hz = storedRateHz(stored);
    if (hz == 0)
        return;
    // A stored 10 gives a 100 ms interval and selects entry 3. That selection runs the slot, which
    // stores 10 again in place of the realtime text written while the box was filled.
    setRefreshInterval(hz);
    box->setCurrentIndex(box->findData(hz, Qt::UserRole, Qt::MatchCaseSensitive));
}

// Needs a positive rate, which the callers check first. The division is in whole milliseconds: 2
// gives 500 and 50 gives 20. Starting a running timer restarts its current period.
void PlotWindow::setRefreshInterval(int hz)
{
    m_statusTimer.setInterval(1000 / hz);
    m_statusTimer.start();
}

void PlotWindow::on_cmbRefreshRate_currentIndexChanged(int index)
{
    if (index == 0) {
        m_statusTimer.stop();
        storeRate(QString::fromLatin1(PlotSettings::kRealtimeFps));
        return;
    }
    // With no entry selected the index is -1 and itemData is an invalid variant, which converts to
    // 0. The check below then leaves both timer and setting alone.
    const int hz = m_ui->cmbRefreshRate->itemData(index).toInt();
    if (hz <= 0)
        return; // no entry selected
    setRefreshInterval(hz);
    storeRate(hz);
}

void PlotWindow::on_chkTranslate_clicked()
{
    // The choice is stored before looking for a job, so it is kept even if no job has arrived yet.
    AppSettings::instance()->setValue(QLatin1String(PlotSettings::kGroup),
                                      QLatin1String(PlotSettings::kTranslateKey),
                                      translates() ? 1 : 0);
    const QSharedPointer<CJob> latest = m_receiver ? m_receiver->lastJobPtr() : nullptr;
    if (!latest)
        return;
    // Other readers share the latest job: its names are rewritten on a copy.
    CJob copy(*latest);
    // Needs a full update, because a values-only pass is not meant for changed names.
    updateResultsTableWithJob(copy, false);
}

void PlotWindow::on_txtFilter_textChanged(QString arg1)
{
    // The case option belongs to the expression and survives setPattern, so the plain-text
    // fallback ignores case as well. For "[" the fallback pattern is "\[", which matches rows
    // containing that bracket.
    QRegularExpression expression(arg1, QRegularExpression::CaseInsensitiveOption);
    // A half-typed pattern ("[") filters as plain text rather than hiding every row.
    if (!expression.isValid())
        expression.setPattern(QRegularExpression::escape(arg1));
    m_filterProxy->setFilterRegularExpression(expression);
    m_ui->tableView->setModel(m_filterProxy);
    m_ui->tableView->resizeColumnsToContents();
    m_ui->tableView->horizontalHeader()->setStretchLastSection(true);
}

// A valid lease is not enough, since a window that merely observes its job can hold one too. The
// mode is read only once the lease is known to be valid.
bool PlotWindow::runsItsJob() const
{
    return m_lease.isValid() && m_lease.mode() == JobLeaseMode::Run;
}

void PlotWindow::contextMenu(const QPoint& pos)
{
    QMenu menu(this);
    menu.addAction(kJobParameters)->setEnabled(runsItsJob());
    menu.addAction(kResetGraph);
    menu.addAction(kScreenshot);
    menu.addAction(kSaveCsv);
    menu.addAction(kSelectAll);
    QMenu* rates = menu.addMenu(tr("Display refresh speed"));
    for (const RefreshRate& rate : kRefreshRates)
        rates->addAction(QString::fromLatin1(rate.text));
    // exec() blocks until the menu closes and returns null if it was dismissed. The chosen action
    // belongs to the local menu, so its text is used before the function returns.
    if (QAction* chosen = menu.exec(mapToGlobal(pos)))
        runContextChoice(chosen->text());
}

void PlotWindow::runContextChoice(const QString& choice)
{
    if (choice == kJobParameters) {
        // The event loop keeps running while the dialog is open, so the lease can change in the
        // meantime. applyArgument therefore tests it again and does not rely on the menu entry
        // having been enabled.
        JobArgumentDialog dialog(this, QString::fromStdString(m_job.argument));
        if (dialog.exec() == QDialog::Accepted) {
            KLOG_DEBUG(logger(), "after dialog, argument=%S", dialog.argument());
            applyArgument(dialog.argument());
        }
    } else if (choice == kResetGraph) {
        resetPlotWidgets();
    } else if (choice == kScreenshot) {
        saveScreenshot();
    } else if (choice == kSaveCsv) {
        saveCsv();
    } else if (choice == kSelectAll) {
        checkAllNumericResults(false);
    } else {
        // The submenu's rates apply to this window only; "Realtime" there changes nothing.
        for (const RefreshRate& rate : kRefreshRates)
            if (choice == QLatin1String(rate.text) && rate.hz > 1)
                setRefreshInterval(rate.hz);
    }
}

void PlotWindow::keyPressEvent(QKeyEvent* event)
{
    KLOG_DEBUG(logger(), "PlotWindow::keyPressEvent:%d", event->key());
    // The comparison is exact, so Ctrl together with Shift does not count. Every key pressed with
    // Ctrl alone ends here, which keeps Ctrl+R from resetting the plots.
    if (event->modifiers() == Qt::ControlModifier) {
        if (event->key() == Qt::Key_E)
            saveScreenshot();
        else if (event->key() == Qt::Key_S)
            saveCsv();
        return;
    }
    if (event->key() == Qt::Key_R || event->key() == Qt::Key_F5)
        resetPlotWidgets();
}

bool PlotWindow::applyArgument(const QString& argument)
{
    const QString key = m_job.key();
    if (!runsItsJob()) {
        KLOG_WARN(logger(), "applyArgument: %S does not run its job, argument not changed", key);
        return false;
    }
    // The lease is asked first and the window's own copy follows only on success. In the other
    // order a refused change would leave m_job showing an argument the job does not have.
    if (!m_lease.setArgument(argument)) {
        KLOG_WARN(logger(), "applyArgument: %S argument not changed (job no longer held)", key);
        return false;
    }
    m_job.argument = argument.toStdString();
    KLOG_INFO(logger(), "applyArgument: %S/%S argument: %S", m_job.ecu, key, argument);
    return true;
}

void PlotWindow::onMultiCurveTriggered()
{
    // The new view gets this window's mode. Without a valid lease it falls back to Observe, so
    // opening it does not ask to run the job.
    const JobLeaseMode mode = m_lease.isValid() ? m_lease.mode() : JobLeaseMode::Observe;
    JobViews::instance()->open(m_job, JobViews::LineStripUnified, mode, m_key);
}

void PlotWindow::onGaugeTriggered()
{
    if (!m_mainWnd) {
        KLOG_WARN(logger(), "onGaugeTriggered: no main window to host the gauges");
        return;
    }
    auto* grid = new QNanoGaugeGrid();
    grid->ensureDataReceiver();
    // Named like the job's other views, so the Window menu can tell it apart.
    grid->setWindowTitle(tr("Gauges: %1").arg(JobViews::viewName(m_job, m_key)));
    // The grid has no parent yet. If the host returns no frame, nobody has taken it over and it is
    // deleted here.
    QWidget* frame = m_mainWnd->addSubWindow(grid);
    if (!frame) {
        KLOG_WARN(logger(), "onGaugeTriggered: the main window hosted no gauges");
        delete grid;
        return;
    }
    // A host of 1000 x 800 gives a frame of 600 x 480; fractions of a pixel are cut off.
    const QSize host = m_mainWnd->hostSize();
    frame->resize(static_cast<int>(host.width() * kGaugeHostShare),
                  static_cast<int>(host.height() * kGaugeHostShare));
    frame->show();
}

void PlotWindow::onDataLogTriggered()
{
    if (!m_mainWnd) {
        KLOG_WARN(logger(), "onDataLogTriggered: no main window to open the data log");
        return;
    }
    m_mainWnd->openLoggingWindow(plottedResultsJob());
}

void PlotWindow::onStreamingTriggered()
{
    // The dialog is created once and reused, and the QPointer turns null if it is destroyed, so
    // the next click builds a new one. Connecting inside this block gives each dialog a single
    // connection instead of one more per click.
    if (!m_streamingDialog) {
        m_streamingDialog = new StreamingDialog(this);
        m_streamingDialog->setWindowFlag(Qt::Window);
        connect(m_streamingDialog, &StreamingDialog::readyToStream, this,
                [this] { m_sendMeta = true; });
    }
    m_streamingDialog->show();
    // An already open dialog may lie behind other windows; show() alone would not bring it
    // forward.
    m_streamingDialog->raise();
    m_streamingDialog->activateWindow();
}
