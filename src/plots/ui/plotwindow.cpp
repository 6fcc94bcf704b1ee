/*
 * Shows the results of one job as a table and, for each result checked there, a plot area in a
 * shared column. Jobs come in through deliver; off the GUI thread they are gathered and taken in
 * order by one queued pass. takeDeliveries splits them into batches of results, which feed the
 * plots and the streaming dialog, and new layouts, which rebuild the table and drop the plots. A
 * batch of results leaves the table's values and the status labels alone: timerTimeout fills those
 * from the receiver's latest job. The plots share one start time and are kept on the same x range.
 */
#include "plots/ui/plotwindow.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "jobs/globaljobreceiver.h"
#include "jobs/jobqueue.h"
#include "liveviews/datareceiver.h"
#include "phonelink/ui/streamingdialog.h"
#include "plots/cjobresultpair.h"
#include "plots/plotsettings.h"
#include "plots/plotstreamrecords.h"
#include "plots/ui/plotwidget.h"
#include "plots/ui/plotwidgetcontainer.h"
#include "plots/ui/resulttableview.h"
#include "shell/appsettings.h"
#include "translation/translationmgr.h"

#include "ui_plotwindow.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLocale>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>

#include <cmath>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {
constexpr char kLoggerName[] = "plotwindow";
constexpr auto logger = &fileLogger<kLoggerName>;
// Ranges closer than this are the same range: copying them would only ping-pong replots.
constexpr double kRangeEpsilon = 1e-9;

// Counts milliseconds from this call. Copies of the returned function share the one timer and so
// the same start.
PlotWindow::Clock monotonicClock()
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return timer->elapsed(); };
}

// Spaces around the name and its case do not matter: " adx_gw " matches. updateResultsTableWithJob
// leaves the display names of such jobs as they came.
bool isAdxEcu(const std::string& ecu)
{
    return QString::fromStdString(ecu).trimmed().startsWith(QLatin1String("ADX_"),
                                                            Qt::CaseInsensitive);
}
} // namespace

PlotWindow::PlotWindow(CJob job, QWidget* parent, const JobKey& key)
    : QWidget(parent)
    , m_graphsTimer(QStringLiteral("Plot: Graphs update"), 2000, true)
    , m_job(std::move(job))
    , m_key(key)
    , m_ui(std::make_unique<Ui::PlotWindow>())
    , m_clock(monotonicClock())
{
    KLOG_DEBUG(logger(), ">plotWindow");
    // close() also deletes the window, so it has to live on the heap and its pointer is no longer
    // good after closing.
    setAttribute(Qt::WA_DeleteOnClose);
    m_translator = TranslationMgr::instance();

    AppSettings* settings = AppSettings::instance();
    const QVariant storedRate = settings->value(QLatin1String(PlotSettings::kGraphGroup),
                                                QLatin1String(PlotSettings::kFpsKey), QVariant());
    m_threads = settings
                    ->value(QLatin1String(PlotSettings::kGraphGroup),
                            QLatin1String(PlotSettings::kThreadsKey), PlotSettings::kDefaultThreads)
                    .toBool();

    m_resizeTimer.setSingleShot(true);
    m_resizeTimer.setInterval(kResizeSettleMs);
    connect(&m_resizeTimer, &QTimer::timeout, this, &PlotWindow::resizeDone);
    connect(&m_statusTimer, &QTimer::timeout, this, &PlotWindow::timerTimeout);
    m_statusTimer.setInterval(kStatusIntervalMs);
    // Single shot: a batch starts it and later batches leave it running until it fires, so a fast
    // source costs at most one refresh per interval.
    m_realtimeRefresh.setSingleShot(true);
    m_realtimeRefresh.setInterval(kRealtimeRefreshMs);
    connect(&m_realtimeRefresh, &QTimer::timeout, this, &PlotWindow::timerTimeout);
    m_syncGuard = false;

    m_ui->setupUi(this);
    buildPlotColumn();
    createToolBar();
    setWindowTitle(QString::fromStdString(m_job.displayName));
    initRefreshRates(storedRate);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &PlotWindow::contextMenu);
    const QString decimalPoint = QLocale().decimalPoint();
    m_decimalPoint = decimalPoint.isEmpty() ? QLatin1Char('.') : decimalPoint.front();

    ResultTableModel* model = m_ui->tableView->resultModel();
    connect(model, &ResultTableModel::itemChecked, this, &PlotWindow::onItemChecked);
    m_ui->btnThroughPut->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    connect(m_ui->btnThroughPut, &QPushButton::clicked, this, &PlotWindow::throughPutClicked);

    m_filterProxy = new QSortFilterProxyModel(this);
    m_filterProxy->setSourceModel(model);
    m_filterProxy->setFilterKeyColumn(0);
    m_filterProxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    m_filterProxy->setFilterRegularExpression(
        QRegularExpression(m_ui->txtFilter->text(), QRegularExpression::CaseInsensitiveOption));
    // The view shows the filtered proxy, while the code goes on reaching the source model through
    // resultModel(). Filtering hides rows without unchecking them, so their plots stay.
    m_ui->tableView->setModel(m_filterProxy);
    m_ui->tableView->horizontalHeader()->setStretchLastSection(true);

    m_startTime = 0;
    KLOG_DEBUG(logger(), "<plotWindow");

    m_ui->chkTranslate->setChecked(settings
                                       ->value(QLatin1String(PlotSettings::kGroup),
                                               QLatin1String(PlotSettings::kTranslateKey),
                                               PlotSettings::kDefaultTranslate)
                                       .toBool());

    if (m_key.job.isEmpty())
        m_key = JobKey::forJob(m_job);
    DataReceiverHandle::Options options;
    options.drainIntervalMs = kDrainIntervalMs;
    options.filter = m_key;
    options.readerName = QStringLiteral("Plot window");
    // Created only now because a delivery uses the table, the combo box and the timers set up
    // above.
    m_receiver = DataReceiverHandle::create(*this, options);

    m_throughputStart = m_clock();

    m_ui->lblThroughPut->setText(tr("Waiting for data..."));
    m_ui->lblJobTime->clear();
    m_ui->lblUI->clear();
    m_ui->lblReadyWait->clear();
    m_ui->errorStatus->setText(tr("Not connected / no data yet"));
}

// Also covers a window destroyed without being closed, when closeEvent has not run. The receiver
// is dropped in the body, while the other members are still there.
PlotWindow::~PlotWindow()
{
    GlobalJobReceiver::instance()->removeJob(m_job);
    // Stops deliveries (none runs once it returns) and drops the reader without waiting for the
    // receiver thread; calls already posted here die with this object.
    m_receiver.reset();
    m_ui->tableView->resultModel()->clear();
    KLOG_DEBUG(logger(), "~PlotWindow");
}

void PlotWindow::buildPlotColumn()
{
    m_plotScrollArea = new QScrollArea(this);
    m_plotScrollArea->setWidgetResizable(true);
    m_plotScrollArea->setFrameShape(QFrame::NoFrame);
    m_plotScrollArea->setStyleSheet(QStringLiteral("background: #1a1d24; border: none;"));
    auto* column = new QWidget(m_plotScrollArea);
    column->setStyleSheet(QStringLiteral("background: #1a1d24;"));
    m_plotLayout = new QVBoxLayout(column);
    m_plotLayout->setSpacing(0);
    m_plotLayout->setContentsMargins(0, 0, 0, 0);
    // Fills the column only while no plot area is there; the areas share its height.
    m_plotLayout->addStretch(0);
    m_plotScrollArea->setWidget(column);

    // The sizes give the opening 6 to 4 split; the stretch factors share out the space when the
    // window is resized later.
    QSplitter* splitter = m_ui->splitter;
    splitter->addWidget(m_plotScrollArea);
    splitter->setStretchFactor(0, 6);
    splitter->setStretchFactor(1, 4);
    splitter->setSizes({ 600, 400 });
}

ResultTableView* PlotWindow::tableView() const
{
    return m_ui->tableView;
}

// An empty function brings back the monotonic clock. Times read from the old clock mean nothing on
// the new one, so the last data time goes back to -1, for none, and the rate starts afresh.
void PlotWindow::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : monotonicClock();
    m_dataClockStart = -1;
    throughPutClicked();
}

// Time and count are taken together as the new zero of the rate: timerTimeout shows the average
// since here, not the momentary rate.
void PlotWindow::throughPutClicked()
{
    m_throughputStart = m_clock();
    m_rateBaseCount = m_receiver ? m_receiver->receivedCount() : 0;
}

void PlotWindow::adoptLease(JobLease lease)
{
    // While the lease is valid, closeEvent gives it back instead of taking the job out of the
    // queue.
    m_lease = std::move(lease);
}

void PlotWindow::handleJobResult(QSharedPointer<CJob> job)
{
    deliver({ std::move(job), false });
}

void PlotWindow::onNewJob(const CJob& job)
{
    // The copy lets the caller's job change or go before a queued pass runs.
    deliver({ QSharedPointer<CJob>::create(job), true });
}

// Keeps the order of arrival. If the reader's thread adds A, B and C before the GUI thread gets to
// run, only A posts a call, and that call takes all three. On the GUI thread the delivery is
// handled before this returns.
void PlotWindow::deliver(Delivery delivery)
{
    if (QThread::currentThread() == thread()) {
        takeDeliveries(); // what the reader's thread handed over comes first
        takeDeliveries({ std::move(delivery) });
        return;
    }
    // The window is the context: a call still queued when it goes is dropped. The first
    // delivery since the last pass posts the call that takes them all.
    if (m_pending.add(std::move(delivery)))
        QMetaObject::invokeMethod(
            this, [this] { takeDeliveries(); }, Qt::QueuedConnection);
}

void PlotWindow::takeDeliveries()
{
    takeDeliveries(m_pending.take());
}

void PlotWindow::takeDeliveries(const QList<Delivery>& deliveries)
{
    // Runs of jobs between layout changes are plotted in one batch each.
    QList<QSharedPointer<CJob>> jobs;
    // For results 1 and 2, a layout, then result 3, the first two are plotted together, the layout
    // rebuilds the table, and 3 is handled after it.
    for (const Delivery& delivery : deliveries) {
        if (!delivery.newLayout) {
            jobs.append(delivery.job);
            continue;
        }
        // Before the layout, because onNewJobMainThread removes the plots these jobs belong to.
        handleJobResultsMainThread(jobs);
        jobs.clear();
        onNewJobMainThread(*delivery.job);
    }
    handleJobResultsMainThread(jobs);
}

void PlotWindow::handleJobResultMainThread(QSharedPointer<CJob> job)
{
    handleJobResultsMainThread({ std::move(job) });
}

void PlotWindow::handleJobResultsMainThread(const QList<QSharedPointer<CJob>>& delivered)
{
    PerfTimerScope timing(&m_graphsTimer);
    // Plain pointers are enough: delivered holds the jobs until this returns. Null entries are
    // left out.
    std::vector<const CJob*> jobs;
    jobs.reserve(size_t(delivered.size()));
    for (const QSharedPointer<CJob>& job : delivered)
        if (job)
            jobs.push_back(job.data());
    if (jobs.empty())
        return;
    // "Realtime" runs no status timer of its own: delivered jobs refresh the view instead.
    if (m_ui->cmbRefreshRate->currentIndex() == 0 && !m_realtimeRefresh.isActive()
        && !m_resizeTimer.isActive())
        m_realtimeRefresh.start();
    // The refresh above is started first, since the table needs it even when nothing is plotted or
    // streamed.
    if (m_streamingDialog.isNull() && m_plotWidgets.isEmpty())
        return;
    // The meta record goes out once for each time the flag is set, ahead of the values, and
    // describes the first job of the batch. Translation writes into a job, and this one is shared,
    // hence the copy.
    if (m_streamingDialog && m_sendMeta) {
        m_sendMeta = false;
        CJob translated(*jobs.front());
        m_translator->translateJobResults(translated);
        m_streamingDialog->sendData(PlotStreamRecords::meta(translated, m_job));
    }
    // Each result has a plot of its own: each plot takes its result of every job at once.
    // Views of the jobs' own names, which outlive the loop: only a new name is converted.
    std::unordered_set<std::string_view> plotted;
    // Fifty jobs with the same two plotted results make two appendResults calls, not a hundred.
    // Every job is walked, so a name that first turns up in a later one is still found.
    for (const CJob* job : jobs) {
        for (const CJobResult& result : job->results) {
            if (!plotted.insert(result.name).second)
                continue;
            const auto found = m_plotWidgets.constFind(QString::fromStdString(result.name));
            if (found != m_plotWidgets.constEnd())
                found.value()->plotWidget()->appendResults(jobs, result.name);
        }
    }
    if (m_streamingDialog)
        for (const CJob* job : jobs)
            m_streamingDialog->sendData(
                PlotStreamRecords::values(*job, QDateTime::currentMSecsSinceEpoch()));
}

void PlotWindow::onNewJobMainThread(CJob argJob)
{
    createTableItems(argJob);
    updateResultsTableWithJob(argJob, false);
    m_ui->tableView->resizeColumnToContents(0);
    m_ui->tableView->resizeColumnToContents(1);
}

void PlotWindow::createTableItems(CJob& job)
{
    KLOG_DEBUG(logger(), ">createTableItems, rows:%d", job.resultCount());
    // keys() is a copy, so removePlotWidget may erase from the map during the loop. The plots go
    // because the new layout may not have their results.
    const QStringList names = m_plotWidgets.keys();
    KLOG_DEBUG(logger(), "  plotWidgets count:%d", names.size());
    for (const QString& name : names)
        removePlotWidget(name);
    m_plotAllResults = false;
    updatePlotAllAction();
    KLOG_DEBUG(logger(), "  view rowcount after remove:%d", m_ui->tableView->rowCount());
    m_ui->tableView->resetModel(job);
    m_ui->tableView->setJob(job);
    KLOG_DEBUG(logger(), "<createTableItems");
}

bool PlotWindow::translates() const
{
    return m_ui->chkTranslate->isChecked();
}

// Fills the table from the job and redraws the plots. With onlyValues the display names are left
// alone, as in the timer's refresh; for a new layout they are translated, or cleared when
// translation is off. The job itself is changed on the way, so callers pass a copy of their own.
void PlotWindow::updateResultsTableWithJob(CJob& job, bool onlyValues)
{
    KLOG_DEBUG(logger(), ">updateResultsTableWithJob,res count:%d", job.resultCount());
    if (!onlyValues && !isAdxEcu(job.ecu)) {
        if (translates()) {
            m_translator->translateJobResults(job);
        } else {
            for (CJobResult& r : job.results)
                r.displayName.clear();
        }
    }
    for (const CJobResult& result : job.results) {
        KLOG_TRACE(logger(), "resultName:%S value:'%S' type:%d", result.name, result.text,
                   result.format);
        const auto found = m_plotWidgets.constFind(QString::fromStdString(result.name));
        if (found != m_plotWidgets.constEnd()) {
            PlotWidget* plot = found.value()->plotWidget();
            plot->redrawCurve(plot->curveAt(0));
        }
    }
    m_ui->tableView->updateJobResults(job, onlyValues);
    m_ui->tableView->resultModel()->refresh(onlyValues);
    KLOG_DEBUG(logger(), "<updateResultsTableWithJob");
}

// Serves both the status timer and the realtime single shot. Silence is counted from the tick that
// first saw the current count, not from the arrival itself, so it is only as fine as the ticks.
void PlotWindow::timerTimeout()
{
    if (!m_receiver)
        return;
    const qint64 now = m_clock();
    const qint64 count = m_receiver->receivedCount();
    if (count > m_lastCount) {
        m_lastCount = count;
        m_dataClockStart = now;
    }
    if (count == 0) {
        m_ui->lblThroughPut->setText(tr("Waiting for data..."));
        return;
    }
    // After setClock the data time is -1 until the count rises again; until then the data counts
    // as fresh.
    const qint64 sinceData = m_dataClockStart < 0 ? 0 : now - m_dataClockStart;
    if (sinceData <= kNoDataAfterMs) {
        // A tick in the same millisecond as the clock's start would divide by zero.
        const float elapsed = static_cast<float>(std::max<qint64>(1, now - m_throughputStart));
        // 150 jobs in 3000 ms give 150 / 3000 * 1000 = 50.0 msg / sec.
        const float rate = static_cast<float>(count - m_rateBaseCount) / elapsed * 1000.0f;
        m_ui->lblThroughPut->setText(tr("%1 msg / sec").arg(rate, 8, 'f', 1));
    } else {
        m_ui->lblThroughPut->setText(
            tr("No data for %1 s").arg(static_cast<double>(sinceData) / 1000.0, 0, 'f', 1));
    }
    const QSharedPointer<CJob> latest = m_receiver->lastJobPtr();
    if (!latest)
        return;
    showJobStatus(*latest);
    // The shared job is every reader's: values are read from a copy.
    CJob copy(*latest);
    updateResultsTableWithJob(copy, true);
}

void PlotWindow::showJobStatus(const CJob& job)
{
    m_ui->lblJobTime->setText(QString::asprintf("Job: % 4d ms", static_cast<int>(job.duration)));
    // The age of the job, from its end to now: it keeps growing from tick to tick when no newer
    // job arrives.
    const qint64 delay = QDateTime::currentMSecsSinceEpoch() - job.endTime;
    m_ui->lblUI->setText(QString::asprintf("UI: % 4d ms", static_cast<int>(delay)));
    if (!job.errorText.empty())
        m_ui->errorStatus->setText(QStringLiteral("  Error: ")
                                   + QString::fromStdString(job.errorText));
    else
        m_ui->errorStatus->setText(QStringLiteral("Job: OK"));
    if (job.hasTelegram())
        m_ui->lblReadyWait->setText(
            QString::asprintf("RWait: % 4d ms", static_cast<int>(job.serialWait)));
    else
        m_ui->lblReadyWait->clear();
}

// The row counts in the source model, which sends the signal, so the filter proxy needs no mapping
// here. Checks outside column 0 have no effect on the plots.
void PlotWindow::onItemChecked(int row, int col, Qt::CheckState state)
{
    KLOG_DEBUG(logger(), ">onItemChecked");
    const CJobResult result
        = m_ui->tableView->resultModel()->userData(row, col).value<CJobResult>();
    if (col == 0) {
        if (state == Qt::Checked)
            addPlotWidget(result);
        else
            removePlotWidget(QString::fromStdString(result.name));
    }
    KLOG_DEBUG(logger(), "<onItemChecked");
}

// Makes the plot area for a result, once per name: checking it again leaves the present plot as it
// is. The new plot gets the x range of an existing one and the shared start time before it enters
// the map, where deliveries look for it.
void PlotWindow::addPlotWidget(CJobResult result)
{
    const QString name = QString::fromStdString(result.name);
    KLOG_DEBUG(logger(), ">addPlotWidget:%S", name);
    {
        QMutexLocker lock(&m_plotWidgetsMutex);
        if (m_plotWidgets.contains(name)) {
            KLOG_DEBUG(logger(), "result already exists");
        } else {
            KLOG_DEBUG(logger(), "result NOT FOUND");
            QElapsedTimer step;
            step.start();
            auto* container = new PlotWidgetContainer(this, m_threads);
            KLOG_DEBUG(logger(), "  PlotWidgetContainer created in %d ms", step.restart());
            PlotWidget* plot = container->plotWidget();
            plot->setPlotAllResults(true);
            connect(plot, &PlotWidget::viewRangeChanged, this,
                    &PlotWindow::onPlotWidgetScaleChanged);
            connect(plot, &PlotWidget::followCurveChanged, this,
                    &PlotWindow::onPlotWidgetFollowChanged);
            if (!m_plotWidgets.isEmpty()) {
                const QCPRange range = m_plotWidgets.first()->plotWidget()->xAxis->range();
                plot->setAxisRange(PlotWidget::xBottom, range.lower, range.upper);
            }
            // The first plot fixes the zero of the time axis; 0 stands for not set. Plots added
            // later, even after the others are gone, take the same zero, so equal x means equal
            // time.
            if (m_startTime == 0)
                m_startTime = QDateTime::currentMSecsSinceEpoch();
            plot->setStartTime(m_startTime);

            CJobResultPair pair(m_job, result.name);
            pair.displayName = result.displayName;
            pair.result = result;
            container->setResultPair(pair);
            KLOG_DEBUG(logger(), ">adding pair: %S:%S", pair.jobKey, pair.resultName);
            KLOG_DEBUG(logger(), "  addCurve in %d ms", step.restart());

            m_plotWidgets.insert(name, container);
            // Before the trailing stretch: new areas come at the bottom.
            m_plotLayout->insertWidget(m_plotLayout->count() - 1, container, 1);
            KLOG_DEBUG(logger(), "  addWidget in %d ms", step.restart());
            // Slots connected directly run with the mutex still held, so they should not add or
            // remove plots themselves.
            emit plotWidgetStatusChanged(0, m_job, name);
        }
    }
    KLOG_DEBUG(logger(), "<addPlotWidget");
}

void PlotWindow::removePlotWidget(QString name)
{
    KLOG_DEBUG(logger(), ">removePlotWidget:%S", name);
    {
        QMutexLocker lock(&m_plotWidgetsMutex);
        const auto found = m_plotWidgets.find(name);
        if (found != m_plotWidgets.end()) {
            PlotWidgetContainer* container = found.value();
            m_plotLayout->removeWidget(container);
            container->hide();
            // Deleted later, in case something further up the call stack still uses the container.
            // Out of the layout and hidden, it is gone from view at once.
            container->deleteLater();
            KLOG_DEBUG(logger(), " remove really:%S", name);
            m_plotWidgets.erase(found);
            emit plotWidgetStatusChanged(0, m_job, name);
        }
    }
    KLOG_DEBUG(logger(), "<removePlotWidget");
}

// Copies the x range of the plot that moved to the others. setAxisRange on them can send
// viewRangeChanged back here; the guard ends such nested calls, which could otherwise bounce
// between the plots.
void PlotWindow::onPlotWidgetScaleChanged(double min, double max)
{
    if (m_syncGuard)
        return;
    m_syncGuard = true;
    const QObject* source = sender();
    for (PlotWidgetContainer* container : std::as_const(m_plotWidgets)) {
        PlotWidget* plot = container->plotWidget();
        if (plot == source)
            continue;
        const QCPRange range = plot->xAxis->range();
        if (std::abs(range.lower - min) < kRangeEpsilon
            && std::abs(range.upper - max) < kRangeEpsilon)
            continue;
        plot->setAxisRange(PlotWidget::xBottom, min, max);
        plot->replot();
    }
    m_syncGuard = false;
}

// Guarded like the range: the others are switched along, and a signal they send in answer ends
// here.
void PlotWindow::onPlotWidgetFollowChanged(bool on)
{
    if (m_syncGuard)
        return;
    m_syncGuard = true;
    const QObject* source = sender();
    for (PlotWidgetContainer* container : std::as_const(m_plotWidgets)) {
        if (container->plotWidget() != source)
            container->plotWidget()->setFollowCurve(on);
    }
    m_syncGuard = false;
}

// The present plots get it at once; later ones read m_startTime in addPlotWidget, where a start of
// 0 counts as not set.
void PlotWindow::setStartTime(qint64 startTime)
{
    KLOG_DEBUG(logger(), "setStartTime:%ul", startTime);
    m_startTime = startTime;
    for (PlotWidgetContainer* container : std::as_const(m_plotWidgets))
        container->plotWidget()->setStartTime(startTime);
}

// Empties the plots but keeps their areas and the checks in the table.
void PlotWindow::resetPlotWidgets()
{
    for (PlotWidgetContainer* container : std::as_const(m_plotWidgets)) {
        container->plotWidget()->removeAllCurves();
        container->plotWidget()->replot();
    }
}

void PlotWindow::resizeEvent(QResizeEvent* event)
{
    Q_UNUSED(event);
    // Redrawing while the user drags the frame only makes the drag stutter.
    m_resizeTimer.start();
    // Held until resizeDone. Each further resize event restarts the settle timer, so a long drag
    // ends in a single resizeDone.
    m_statusTimer.stop();
    blockSignals(true);
}

void PlotWindow::resizeDone()
{
    m_statusTimer.start();
    blockSignals(false);
}

void PlotWindow::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    close();
}

void PlotWindow::closeEvent(QCloseEvent* event)
{
    KLOG_DEBUG(logger(), "PlotWindow::closeEvent()");
    if (m_receiver)
        m_receiver->setStopped(true);
    if (m_lease.isValid())
        m_lease.release();
    else
        JobQueue::instance()->removeJob(m_job);
    event->accept();
    const QStringList names = m_plotWidgets.keys();
    for (const QString& name : names)
        removePlotWidget(name);
    // A resize blocks the signals until it settles; the close must still reach whoever stops the
    // window's source.
    m_resizeTimer.stop();
    blockSignals(false);
    // Comes last, with the plots gone and the signals open. The event lives only as long as its
    // handling, so a slot must use it directly and not keep the pointer.
    emit closed(event);
}
