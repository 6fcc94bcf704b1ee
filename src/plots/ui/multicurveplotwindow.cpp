/*
 * Collects jobs from a reader thread, remembers the first of each key as a source of selectable
 * results, and passes every job on to the plot, which owns the curves. Jobs cross threads through
 * m_pending and a queued call, so m_knownJobs and the widgets are touched on the GUI thread only.
 * Choosing results runs a modal dialog whose signal goes straight to the plot. Scale signals from
 * the plot drive the page scroll bar, whose value goes back to the plot, while two timers handle
 * periodic redrawing and the delayed ticking of the legend.
 */
#include "plots/ui/multicurveplotwindow.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "jobs/jobkey.h"
#include "plots/ui/checklegend.h"
#include "plots/ui/curvetracker.h"
#include "plots/ui/multicurveplotsettingsdialog.h"
#include "plots/ui/plottextlabel.h"
#include "plots/ui/plotwidget.h"
#include "plots/ui/zoomer.h"

#include "ui_multicurveplotwindow.h"

#include <QAction>
#include <QIcon>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QSet>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>

#include <cmath>

namespace {
// A named array because a string literal cannot be a template argument.
constexpr char kLoggerName[] = "multicurve";
constexpr auto logger = &fileLogger<kLoggerName>;

// A wheel turn away from the user jumps to the deepest zoom; the stacks bound it.
constexpr int kWheelZoomSteps = 100;

// Decides which results the dialog offers: candidates() leaves out every format not listed here.
bool isPlottedFormat(int format)
{
    return format == CJobResult::FormatInteger || format == CJobResult::FormatLong
        || format == CJobResult::FormatBinary || format == CJobResult::FormatReal;
}
} // namespace

MultiCurvePlotWindow::MultiCurvePlotWindow(QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::MultiCurvePlotWindow>())
{
    m_plot = new PlotWidget(this, true);
    m_plot->setFullReplot(false);

    DataReceiverHandle::Options options;
    options.drainIntervalMs = kDrainIntervalMs;
    options.readerName = QStringLiteral("MultiCurve");
    // Deliveries may start from here on another thread; m_pending is a member and so already
    // exists.
    m_reader = DataReceiverHandle::create(*this, options);

    // A second tracker beside the plot's own; its curve information goes unused here.
    m_tracker = new CurveTracker(m_plot);
    // The panner: a left drag without modifier moves the bottom and left axes.
    m_plot->axisRect()->setRangeDrag(Qt::Horizontal | Qt::Vertical);
    m_plot->axisRect()->setRangeDragAxes(m_plot->xAxis, m_plot->yAxis);
    m_plot->setInteraction(QCP::iRangeDrag, true);

    // One zoomer works on the bottom and left axes, the other on the top and right. Both stay
    // disabled until enableZoomMode(true).
    m_zoomers[0] = new Zoomer(m_plot->xAxis, m_plot->yAxis, m_plot);
    m_zoomers[1] = new Zoomer(m_plot->xAxis2, m_plot->yAxis2, m_plot);
    for (Zoomer* z : m_zoomers)
        z->setEnabled(false);

    connect(JobQueue::instance(), &JobQueue::statusChanged, this,
            &MultiCurvePlotWindow::onJobQueueEvent);

    m_scrollBar = new QScrollBar(Qt::Horizontal, this);
    connect(m_plot, &PlotWidget::scaleChanged, this, &MultiCurvePlotWindow::onScaleChanged);
    connect(m_plot, &PlotWidget::scaleMaxChanged, this, &MultiCurvePlotWindow::onScaleMaxChanged);

    // Must run before the layout and splitter of the form are used below.
    m_ui->setupUi(this);
    m_toolBar = new QToolBar(this);
    const auto addTool = [this](const char* name, const char* icon, const QString& text,
                                void (MultiCurvePlotWindow::*slot)()) {
        QAction* action = m_toolBar->addAction(QIcon(QString::fromLatin1(icon)), text);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, slot);
    };
    addTool("actionZoomOut", ":/icons/Zoom-Out-64.png", tr("Zoom out"),
            &MultiCurvePlotWindow::onZoomOut);
    addTool("actionZoomIn", ":/icons/Zoom-In-64.png", tr("Zoom in"),
            &MultiCurvePlotWindow::onZoomIn);
    addTool("actionPreferences", ":/icons/gnome_preferences_system.png", tr("Choose results"),
            &MultiCurvePlotWindow::onPreferences);
    addTool("actionDelete", ":/icons/gnome_edit_delete.png", tr("Remove all curves"),
            &MultiCurvePlotWindow::onDelete);
    m_toolBar->addWidget(new QToolButton(m_toolBar));

    m_legend = new CheckLegend(this, kLegendColumns);
    m_plot->setCheckLegend(m_legend);
    connect(m_legend, &CheckLegend::checked, this,
            [this](QCPAbstractPlottable* item, bool on, int) { legendChecked(item, on); });

    QVBoxLayout* pane = m_ui->verticalLayout;
    pane->addWidget(m_toolBar, 0, Qt::AlignBottom);
    pane->addWidget(m_plot, 1);
    pane->addWidget(m_legend);
    pane->addWidget(m_scrollBar);
    m_plot->setFocusPolicy(Qt::StrongFocus);
    // The plot keeps double clicks to itself; here they open the result choice.
    m_plot->installEventFilter(this);

    m_ui->splitter->setStretchFactor(0, 1);
    m_ui->splitter->setStretchFactor(1, 9);
    // The range is set before valueChanged is connected: it lifts the value from 0 to 1, and the
    // plot should not take that for a page change by the user. Pages therefore start at 1.
    m_scrollBar->setRange(1, 1);
    connect(m_scrollBar, &QScrollBar::valueChanged, m_plot, &PlotWidget::onSliderValueChanged);

    m_legendTimer.setSingleShot(true);
    m_legendTimer.setInterval(kLegendDelayMs);
    connect(&m_legendTimer, &QTimer::timeout, this, &MultiCurvePlotWindow::onLegendTimer);
    m_redrawTimer.setInterval(kRedrawIntervalMs);
    connect(&m_redrawTimer, &QTimer::timeout, this, &MultiCurvePlotWindow::redraw);
    m_redrawTimer.start();
    m_plot->replot();
}

MultiCurvePlotWindow::~MultiCurvePlotWindow()
{
    KLOG_DEBUG(logger(), "~MultiCurvePlotWindow");
    m_redrawTimer.stop();
    m_legendTimer.stop();
    // Returns with no delivery in progress and none to come; what is still queued for this
    // window is dropped with it.
    m_reader.reset();
    // The plot is a child widget, deleted later by the QWidget base destructor, so it must not
    // keep this object as its filter until then.
    m_plot->removeEventFilter(this);
}

// Handles a job in one of two ways. On the GUI thread it is processed at once, after whatever is
// pending, so jobs keep their order of arrival. On any other thread a copy is queued, and a burst
// of jobs shares one posted call instead of flooding the event loop.
void MultiCurvePlotWindow::handleJobResult(QSharedPointer<CJob> job)
{
    if (!job)
        return;
    if (QThread::currentThread() == thread()) {
        // What the reader's thread handed over comes first.
        QList<CJob> jobs = m_pending.take();
        jobs.append(*job);
        takeJobs(jobs);
        return;
    }
    // The first job since the last pass posts the call that takes them all.
    if (m_pending.add(CJob(*job)))
        QMetaObject::invokeMethod(
            this, [this] { takeJobs(m_pending.take()); }, Qt::QueuedConnection);
}

// Only the first job of a key is remembered, but the plot gets them all: three jobs with two
// distinct keys add at most two entries and append three jobs.
void MultiCurvePlotWindow::takeJobs(const QList<CJob>& jobs)
{
    for (const CJob& job : jobs) {
        const QString key = job.key();
        if (!m_knownJobs.contains(key))
            m_knownJobs.insert(key, job);
    }
    m_plot->appendJobs(jobs);
}

void MultiCurvePlotWindow::onJobQueueEvent(JobQueue::Event event, CJob job)
{
    // Other queue events leave the known jobs alone. A job delivered after its removal is entered
    // again and stays until the next prune.
    if (event == JobQueue::JobRemoved)
        m_knownJobs.remove(job.key());
}

void MultiCurvePlotWindow::pruneKnownJobs(const QList<JobServiceRow>& rows)
{
    // The rows carry JobKey values while m_knownJobs is keyed by string, so each stored job is
    // converted with JobKey::forJob for the comparison.
    QSet<JobKey> held;
    for (const JobServiceRow& row : rows)
        held.insert(row.key);
    m_knownJobs.removeIf([&held](const QHash<QString, CJob>::iterator& it) {
        return !held.contains(JobKey::forJob(it.value()));
    });
}

QList<CJobResultPair> MultiCurvePlotWindow::candidates() const
{
    // The hash has no defined order, so the order of jobs in the dialog can differ between calls;
    // results of one job stay together.
    QList<CJobResultPair> out;
    for (const CJob& job : m_knownJobs)
        for (const CJobResult& result : job.results) {
            if (!isPlottedFormat(result.format))
                continue;
            CJobResultPair pair(job, result.name);
            pair.displayName = result.displayName;
            out.append(pair);
        }
    return out;
}

void MultiCurvePlotWindow::onPreferences()
{
    // Pruning comes first so that the dialog does not offer results of jobs the service no longer
    // holds.
    pruneKnownJobs(JobService::instance()->rows());
    const QPointer<MultiCurvePlotWindow> alive(this);
    QPointer<MultiCurvePlotSettingsDialog> dialog = new MultiCurvePlotSettingsDialog(this);
    // OK reaches the plot while exec() is still running, so nothing needs to be read from the
    // dialog afterwards.
    connect(dialog, &MultiCurvePlotSettingsDialog::settingsChanged, m_plot,
            &PlotWidget::onSettingsChanged);
    dialog->setSelected(m_plot->selectedResults());
    dialog->setCandidates(candidates());
    dialog->exec();
    // The window may have gone while the dialog ran, and taken the dialog with it.
    if (!alive)
        return;
    delete dialog.data();
    // Runs after OK and cancel alike. The legend is ticked 200 ms later, and a restart within that
    // time begins the wait again.
    m_legendTimer.start();
}

void MultiCurvePlotWindow::onLegendTimer()
{
    setLegendsChecked();
}

void MultiCurvePlotWindow::setLegendsChecked()
{
    m_legend->setAllChecked(true);
}

void MultiCurvePlotWindow::legendChecked(QCPAbstractPlottable* item, bool on)
{
    // Ticking or unticking a curve switches off left autoscaling, and nothing in this class
    // switches it on again.
    m_plot->setLeftAutoScale(false);
    m_plot->setCurveVisible(item, on);
}

void MultiCurvePlotWindow::setScrollMaximum()
{
    // Whole pages up to the end of the data: an end of 95 with an interval of 10 gives 9. The
    // lower bound of 1 on the interval prevents a division by zero.
    const int pages = int(m_plot->xRangeEnd() / std::max(1, m_plot->xInterval()));
    // Never below the minimum, because QScrollBar would otherwise pull its minimum down too and
    // allow page 0.
    m_scrollBar->setMaximum(std::max(m_scrollBar->minimum(), pages));
}

void MultiCurvePlotWindow::onScaleChanged(int axis, double, double max)
{
    // The maximum has to grow before the value is set, or the scroll bar would clamp the new page
    // to the old maximum.
    setScrollMaximum();
    // Only the bottom axis's range is a page: a y range must not move the page selector.
    if (axis == PlotWidget::xBottom && m_plot->isFollowingCurve())
        m_scrollBar->setValue(int(max / std::max(1, m_plot->xInterval())));
}

void MultiCurvePlotWindow::onScaleMaxChanged(int, double)
{
    setScrollMaximum();
}

void MultiCurvePlotWindow::enableZoomMode(bool on)
{
    for (Zoomer* z : m_zoomers) {
        // The base is set before the zoomer is switched, so a newly enabled zoomer already has
        // one.
        z->setZoomBase();
        z->setEnabled(on);
    }
    m_pannerEnabled = on;
    m_plot->setInteraction(QCP::iRangeDrag, on);
}

void MultiCurvePlotWindow::onZoomIn()
{
    m_plot->narrowXRange();
}

void MultiCurvePlotWindow::onZoomOut()
{
    m_plot->widenXRange();
}

void MultiCurvePlotWindow::onDelete()
{
    // The known jobs are kept, so their results can be chosen again at once.
    m_plot->removeAllCurves();
}

void MultiCurvePlotWindow::redraw()
{
    m_plot->redrawAllCurves();
}

void MultiCurvePlotWindow::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Reached for double clicks outside the plot; those on the plot are caught by eventFilter.
    event->accept();
    onPreferences();
}

bool MultiCurvePlotWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_plot && event->type() == QEvent::MouseButtonDblClick) {
        onPreferences();
        // Returning true keeps the double click from the plot's own handling.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MultiCurvePlotWindow::wheelEvent(QWheelEvent* event)
{
    // Turning the wheel towards the user changes no zoom.
    if (event->angleDelta().y() > 0)
        for (Zoomer* z : m_zoomers)
            z->zoomBy(kWheelZoomSteps);
    // Left for the parent, in either direction.
    event->ignore();
}
