/*
 * Draws job results as curves over time and decides how much of the canvas each update repaints.
 * Results go to the feed, which makes the curves; redraw() then turns the page, replots
 * everything, or replots just the curve layer. The page state is m_xInterval, the page width, and
 * m_xRangeEnd, the end of the newest page; navigation code changes them and redraw() compares the
 * elapsed time with them. Range changes that listeners must hear of go through setAxisRange(),
 * which does not replot, so its callers follow with replotNow() where the canvas has to change.
 */
#include "plots/ui/plotwidget.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "jobs/cjob.h"
#include "plots/linearscaleengine.h"
#include "plots/plotsettings.h"
#include "plots/ui/checklegend.h"
#include "plots/ui/curvetracker.h"
#include "plots/ui/customqwtcurve.h"
#include "plots/ui/customtimescaledraw.h"
#include "plots/ui/plotaxisgroups.h"
#include "plots/ui/plottextlabel.h"
#include "plots/ui/plotwidgetdata.h"
#include "shell/appsettings.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QThread>
#include <QWheelEvent>

#include <cmath>

namespace {
constexpr char kLoggerName[] = "plotwidget";
constexpr auto logger = &fileLogger<kLoggerName>;

// Page-width and y-window steps: coarse when wide, fine when narrow, never below 100.
int stepDown(int v)
{
    if (v <= 100)
        return v;
    if (v > 5000)
        return v - 5000;
    if (v > 1000)
        return v - 1000;
    return v - 100;
}

// The test includes 1000 so that steps match there: 1000 goes up to 2000, and stepDown() brings
// 2000 back to 1000.
int stepUp(int v)
{
    if (v > 5000)
        return v + 5000;
    if (v >= 1000)
        return v + 1000;
    return v + 100;
}

// Factors multiply the visible range, so a value below 1 zooms in.
constexpr double kWheelZoom = 0.9;
// Ten pixels upwards give 1.01 to the power of -10, about 0.905 of the range.
constexpr double kDragZoomPerPixel = 1.01;
constexpr int kAutoScaleSteps = 8;
// The colour where it stands out on the background, else black or white, whichever does.
QColor readableOn(const QColor& background, const QColor& colour)
{
    // Measured in grey levels from 0 to 255. Dark blue (0, 0, 128) has grey 20, too close to a
    // black ground, so white is returned. Splitting at 128 leaves the fallback at least 128 levels
    // away from the ground.
    constexpr int kContrast = 100;
    const int ground = qGray(background.rgb());
    if (std::abs(qGray(colour.rgb()) - ground) >= kContrast)
        return colour;
    return ground < 128 ? QColor(Qt::white) : QColor(Qt::black);
}

} // namespace

PlotWidget::PlotWidget(QWidget* parent, bool ownThread)
    : QCustomPlot(parent)
    , m_axisGroups(std::make_unique<PlotAxisGroups>(this))
{
    setContentsMargins(0, 0, 0, 0);
    m_feed = new PlotWidgetData(this, this);
    if (ownThread) {
        m_ownThread = std::make_unique<QThread>();
        m_ownThread->start();
    }
    connect(m_feed, &PlotWidgetData::curveAdded, this, &PlotWidget::curveAdded);
    connect(this, &PlotWidget::jobResultUpdated, m_feed, &PlotWidgetData::onJobResultUpdated);
    // Replotting a buffered layer alone does not emit afterReplot, so this counts whole replots
    // only.
    connect(this, &QCustomPlot::afterReplot, this, [this] { ++m_fullReplots; });

    // New points on the newest page are drawn by replotting only this layer.
    addLayer(QString::fromLatin1(kCurveLayer), layer(QStringLiteral("main")), limAbove);
    // The mode is settled before each whole replot, because the range or the follow flag may have
    // changed since the last one.
    connect(this, &QCustomPlot::beforeReplot, this, [this] { updateCurveLayerMode(); });
    updateCurveLayerMode();
    yAxis->setVisible(true);

    m_xInterval = m_xRangeEnd = kDefaultXInterval;
    m_feed->setXValue(0.0f);

    QColor canvas(AppSettings::instance()
                      ->value(QString::fromLatin1(PlotSettings::kGroup),
                              QString::fromLatin1(PlotSettings::kCanvasKey),
                              QString::fromLatin1(PlotSettings::kDefaultCanvas))
                      .toString());
    if (!canvas.isValid())
        canvas = Qt::black;
    axisRect()->setBackground(QBrush(canvas));

    // updateCurveSummary() reaches the tracker through removeTextLabels(), so it has to exist
    // before the first curve is added.
    m_tracker = new CurveTracker(this);
    m_followCurve = true;
    xAxis->setTicker(QSharedPointer<CustomTimeScaleDraw>::create());
    m_feed->setPlotAll(false);

    setAxisRange(xBottom, 0, m_xInterval);
    setAxisRange(yLeft, 0, 10);
    emit scaleMaxChanged(xBottom, kDefaultXInterval);

    // Setting the left range above switched left autoscaling off; this call switches it on again,
    // so it has to come after.
    removeAllCurves();

    m_resizeTimer.setSingleShot(true);
    m_resizeTimer.setInterval(kResizeDelayMs);
    connect(&m_resizeTimer, &QTimer::timeout, this, &PlotWidget::resizeDone);
    m_resizing = false;
    m_fullReplot = false;
}

PlotWidget::~PlotWidget()
{
    KLOG_DEBUG(logger(), "~PlotWidget");
    // Whoever listens may be half destroyed already (the container is our parent).
    blockSignals(true);
    // removePlottable() deletes the curve, which leaves the feed with dangling pointers until
    // forgetCurves() drops them. Keep the two together.
    for (CustomQwtCurve* curve : m_feed->curves())
        removePlottable(curve);
    m_feed->forgetCurves();
    // Deleted by hand so that the feed goes while the plot it was given is still a complete
    // PlotWidget.
    delete m_feed;
    m_feed = nullptr;
    if (m_ownThread) {
        // A QThread must not be destroyed while it runs, so the event loop is ended and waited for
        // before the reset.
        m_ownThread->quit();
        m_ownThread->wait();
        m_ownThread.reset();
    }
}

// Returns null for an unknown number. magnify() and panBy() use the result unchecked because they
// loop over yLeft to xTop only.
QCPAxis* PlotWidget::axisOf(int axis) const
{
    switch (axis) {
    case yLeft:
        return yAxis;
    case yRight:
        return yAxis2;
    case xBottom:
        return xAxis;
    case xTop:
        return xAxis2;
    default:
        return nullptr;
    }
}

PlotTextLabel* PlotWidget::summaryLabel() const
{
    return m_summary.data();
}

QList<CustomQwtCurve*> PlotWidget::curves() const
{
    // values() returns a list of its own, so callers may remove curves from the plot or feed while
    // walking it.
    return m_feed->curves().values();
}

CustomQwtCurve* PlotWidget::curveAt(int index) const
{
    // An index out of range gives null.
    return curves().value(index, nullptr);
}

QList<CJobResultPair> PlotWidget::selectedResults() const
{
    return m_feed->selectedResults();
}

void PlotWidget::setPlotAllResults(bool on)
{
    m_feed->setPlotAll(on);
}

bool PlotWidget::plotAllResults() const
{
    return m_feed->plotAll();
}

void PlotWidget::setFollowCurve(bool on)
{
    // Listeners hear of real changes only, which also stops a slider and this flag from answering
    // each other endlessly.
    if (m_followCurve == on)
        return;
    m_followCurve = on;
    emit followCurveChanged(on);
}

void PlotWidget::setAxisRange(int axis, double min, double max)
{
    QCPAxis* a = axisOf(axis);
    if (!a)
        return;
    a->setRange(min, max);
    // A left range set from outside ends autoscaling, or the next redraw would overwrite it. The
    // other axes have no such flag.
    if (axis == yLeft)
        m_leftAutoScale = false;
    emit scaleChanged(axis, min, max);
    if (axis == xBottom)
        emit viewRangeChanged(min, max);
}

void PlotWidget::replotNow()
{
    // Repaints the widget before returning instead of queueing the refresh.
    replot(QCustomPlot::rpImmediateRefresh);
}

void PlotWidget::onJobResultUpdated(const CJobResult& res, const CJob& job, int result)
{
    Q_UNUSED(result);
    m_feed->onJobResultUpdated(res, job);
}

void PlotWidget::appendJobs(const QList<CJob>& jobs)
{
    m_feed->appendJobs(jobs);
}

void PlotWidget::appendResults(std::span<const CJob* const> jobs, const std::string& resultName)
{
    m_feed->appendJobs(jobs, &resultName);
}

void PlotWidget::curveAdded(const CustomQwtCurve* curve)
{
    // The feed made the curve on this plot; it is ours to place.
    auto* c = const_cast<CustomQwtCurve*>(curve);
    // paintNewPoints() replots this layer alone, so a curve left on another layer would not show
    // its new points there.
    c->setLayer(QString::fromLatin1(kCurveLayer));
    if (m_checkLegend)
        m_checkLegend->addItem(c);
    // Ends in a whole replot, so each added curve costs one.
    updateCurveSummary();
}

void PlotWidget::onSettingsChanged(const QList<CJobResultPair>& jobs)
{
    m_feed->setSelectedResults(jobs);
    updateCurveSummary();
}

void PlotWidget::setStartTime(qlonglong value)
{
    KLOG_DEBUG(logger(), "setStartTime:%ul", value);
    m_feed->setStartTime(value);
}

void PlotWidget::onMinYChanged(CJobResultPair pair, double y)
{
    KLOG_DEBUG(logger(), "min Y changed:%S,%S,%f,curves count:%d,curvePeak:%f", pair.jobKey,
               pair.resultName, y, m_feed->curves().size(), m_feed->curvePeak());
}

void PlotWidget::pan(int dx, int dy)
{
    // The drag has moved the axes already.
    Q_UNUSED(dx);
    Q_UNUSED(dy);
}

// Pages start at multiples of the interval: at x = 45000 with 20000 ms pages, k is 2 and the page
// is 40000 to 60000. The follow flag stays as it is, so with following off redraw() will announce
// the next page but not show it.
void PlotWidget::showNewestPage()
{
    const int w = m_xInterval;
    const int k = static_cast<int>(m_feed->xValue() / static_cast<float>(w));
    m_xRangeEnd = w * (k + 1);
    setAxisRange(xBottom, w * k, w * (k + 1));
    replotNow();
}

void PlotWidget::narrowXRange()
{
    if (m_xInterval <= 100)
        return;
    m_xInterval = stepDown(m_xInterval);
    showNewestPage();
}

void PlotWidget::widenXRange()
{
    m_xInterval = stepUp(m_xInterval);
    showNewestPage();
}

// Works on the right axis, counted from 0; left autoscaling is not affected.
void PlotWidget::narrowYRange()
{
    if (m_yInterval <= 100)
        return;
    m_yInterval = stepDown(m_yInterval);
    setAxisRange(yRight, 0, m_yInterval);
    replotNow();
}

void PlotWidget::widenYRange()
{
    m_yInterval = stepUp(m_yInterval);
    setAxisRange(yRight, 0, m_yInterval);
    replotNow();
}

// Slider values count pages from 1: value 3 at 20000 ms shows 40000 to 60000. Reaching the newest
// page resumes following, any earlier one stops it. Both are set before the replot, which picks
// the layer mode from them.
void PlotWidget::onSliderValueChanged(int val)
{
    const int w = m_xInterval;
    const double lo = static_cast<double>(val - 1) * w;
    const double hi = static_cast<double>(val) * w;
    setFollowCurve(hi >= m_xRangeEnd);
    setAxisRange(xBottom, lo, hi);
    replotNow();
}

// Takes a rect in axis coordinates and leaves the replot to the caller. A rect from 12000 to 17000
// makes 5000 ms pages; with x at 45000 the newest page then ends at 50000, while the view stays on
// the rect.
void PlotWidget::zoomed(QRectF rect)
{
    // Never below 1 ms: the page count divides by it.
    m_xInterval = std::max(1, static_cast<int>(rect.width()));
    const int k = static_cast<int>(m_feed->xValue() / static_cast<float>(m_xInterval));
    m_xRangeEnd = m_xInterval * (k + 1);
    setAxisRange(xBottom, rect.left(), rect.right());
}

// Fits the left axis to the visible curves on it. While grouping is active, or once the range was
// set by hand, it does nothing.
void PlotWidget::autoScaleLeft()
{
    if (!m_leftAutoScale || m_axisGroups->axisGroupsActive())
        return;
    bool found = false;
    double lo = 0.0;
    double hi = 0.0;
    for (const CustomQwtCurve* c : curves()) {
        if (!c->visible() || c->valueAxis() != yAxis)
            continue;
        const CustomQwtCurveData* d = c->seriesData();
        // Both mapped ends enter the minimum and the maximum, so a mapping that reverses their
        // order still gives lo <= hi.
        const double a = d->mapY(d->minY());
        const double b = d->mapY(d->maxY());
        lo = found ? std::min({ lo, a, b }) : std::min(a, b);
        hi = found ? std::max({ hi, a, b }) : std::max(a, b);
        found = true;
    }
    // With no curve, or with limits that are not finite, the axis keeps its range.
    if (!found || !std::isfinite(lo) || !std::isfinite(hi))
        return;
    double step = 0.0;
    LinearScaleEngine::autoScale(kAutoScaleSteps, lo, hi, step);
    // Set directly, because setAxisRange() would switch autoscaling off.
    yAxis->setRange(lo, hi);
}

// The step stays 0 unless the ticker is a fixed one; then only a change of range counts as a new
// division.
PlotWidget::YDivision PlotWidget::leftDivision() const
{
    YDivision d;
    d.lower = yAxis->range().lower;
    d.upper = yAxis->range().upper;
    if (auto* fixed = dynamic_cast<QCPAxisTickerFixed*>(yAxis->ticker().data()))
        d.step = fixed->tickStep();
    return d;
}

void PlotWidget::updateCurveLayerMode()
{
    // A buffer of its own pays while the newest page takes new points; any other view is
    // replotted whole, where the extra buffer only costs its clearing and blending.
    const QCPRange shown = xAxis->range();
    // Exact comparison works because the page limits are whole ints set on the axis as doubles.
    // Any pan or zoom off the page limits fails it.
    const bool newestPage = m_followCurve && shown.upper == double(m_xRangeEnd)
        && shown.lower == double(m_xRangeEnd - m_xInterval);
    const QCPLayer::LayerMode mode = newestPage ? QCPLayer::lmBuffered : QCPLayer::lmLogical;
    QCPLayer* curves = layer(QString::fromLatin1(kCurveLayer));
    // A change of mode invalidates the layer's buffer, so the next layer replot becomes a whole
    // one.
    if (curves->mode() != mode)
        curves->setMode(mode);
}

// The list only decides whether to paint: the layer replot draws every visible curve on it.
// Painted counts are left to the caller. In logical mode the layer replot falls back to replotting
// the whole plot.
bool PlotWidget::paintNewPoints(const QList<CustomQwtCurve*>& toPaint)
{
    bool any = false;
    for (const CustomQwtCurve* c : toPaint)
        any = any || c->seriesData()->size() > c->seriesData()->paintedCount();
    if (any) {
        updateCurveLayerMode();
        layer(QString::fromLatin1(kCurveLayer))->replot();
    }
    return any;
}

void PlotWidget::redrawAllCurves()
{
    KLOG_DEBUG(logger(), "redrawAllCurves,xval:%f,lastElapsed:%ul", m_feed->xValue(),
               m_feed->lastElapsed());
    redraw(nullptr);
}

void PlotWidget::redrawCurve(CustomQwtCurve* curve)
{
    // Dropped while the user resizes; resizeDone() replots everything afterwards.
    if (m_resizing || !curve)
        return;
    redraw(curve);
}

// Picks the cheapest sufficient repaint: a whole replot for a new grouping, a new page or a
// changed left scale, otherwise the curve layer alone. A null curve means all of them.
void PlotWidget::redraw(CustomQwtCurve* only)
{
    const int w = m_xInterval;
    float x = static_cast<float>(m_feed->lastElapsed());
    const int k = static_cast<int>(x / static_cast<float>(w));
    if (x == 0.0f)
        x = 1.0f;
    m_feed->setXValue(x);

    // One curve's redraw leaves the grouping to the next full one.
    const bool groupingChanged = !only && m_axisGroups->updateAxisGroups();
    // Runs after the grouping update, since active groups hold the left axis, and before the
    // division is read, so that a rescale shows up in the comparison.
    autoScaleLeft();
    const YDivision division = leftDivision();

    if (groupingChanged && x <= static_cast<float>(m_xRangeEnd)) {
        replotNow();
    } else if (x > static_cast<float>(m_xRangeEnd)) {
        // With 20000 ms pages and x at 20500, k is 1 and the end moves from 20000 to 40000. It
        // moves even when not following, so each page is announced once. At exactly 20000 the old
        // page stays.
        m_xRangeEnd = w * (k + 1);
        if (m_followCurve)
            setAxisRange(xBottom, w * k, w * (k + 1));
        else
            emit scaleChanged(xBottom, w * k, w * (k + 1)); // lets a scroll bar grow
        replotNow();
    } else if (division == m_lastYDivision) {
        if (m_fullReplot) {
            replotNow();
        } else {
            const QList<CustomQwtCurve*> counted = only ? QList<CustomQwtCurve*>{ only } : curves();
            QList<CustomQwtCurve*> toPaint;
            for (CustomQwtCurve* c : counted)
                if (only || c->visible())
                    toPaint.append(c);
            paintNewPoints(toPaint);
            // Hidden curves are counted as painted too; showing one again replots the whole plot
            // through setCurveVisible().
            for (CustomQwtCurve* c : counted)
                c->seriesData()->setPaintedCount(c->seriesData()->size());
        }
    } else {
        replotNow();
    }
    m_lastYDivision = division;
}

// Returns the plot to its first page with left autoscaling on. The curves are deleted by
// removePlottable(), so the feed has to forget them before anything asks it for curves again.
void PlotWidget::removeAllCurves()
{
    for (CustomQwtCurve* c : curves()) {
        c->seriesData()->clear();
        removePlottable(c);
    }
    m_feed->forgetCurves();
    if (m_checkLegend)
        m_checkLegend->clear();
    m_axisGroups->resetAxisGroups();
    yAxis2->setVisible(false);
    m_xInterval = kDefaultXInterval;
    m_feed->setStartTime(QDateTime::currentMSecsSinceEpoch());
    m_feed->setXValue(0.0f);
    m_xRangeEnd = kDefaultXInterval;
    setAxisRange(xBottom, 0, kDefaultXInterval);
    // Comes after the range call and before the replot; the flag may be off from an earlier manual
    // range or zoom.
    m_leftAutoScale = true;
    replotNow();
}

// Keeps the built-in legend, the check legend and the summary in step with the curve. The summary
// update replots, so callers need not.
void PlotWidget::setCurveVisible(QCPAbstractPlottable* item, bool on)
{
    if (!item)
        return;
    item->setVisible(on);
    if (legend && legend->visible())
        if (QCPPlottableLegendItem* entry = legend->itemWithPlottable(item))
            entry->setSelected(on);
    if (m_checkLegend)
        m_checkLegend->setChecked(item, on);
    updateCurveSummary();
}

CheckLegend* PlotWidget::checkLegend() const
{
    return m_checkLegend.data();
}

void PlotWidget::setCheckLegend(CheckLegend* legend)
{
    // Held by a QPointer, so a legend destroyed elsewhere reads as null. Curves that already exist
    // are added here, later ones by curveAdded().
    m_checkLegend = legend;
    if (legend)
        for (CustomQwtCurve* c : curves())
            legend->addItem(c);
}

void PlotWidget::removeTextLabels()
{
    // The QPointer clears itself on deletion, so calling this twice does no harm.
    delete m_summary.data();
    // The tracker's label is the tracker's; it comes back with its next update.
    if (PlotTextLabel* trackerLabel = m_tracker->label())
        trackerLabel->setVisible(false);
}

// Builds a new label each time, listing the visible curves with their last value to two decimals,
// and replots.
void PlotWidget::updateCurveSummary()
{
    removeTextLabels();
    const QList<CustomQwtCurve*> all = curves();
    const QColor canvas = axisRect()->backgroundBrush().color();
    const QColor textColour = palette().color(QPalette::WindowText);
    QString html = QStringLiteral("<div style=\"font-size: small; font-family: Arial\">");
    for (const CustomQwtCurve* c : all) {
        if (!c->visible())
            continue;
        // One curve: the look's text colour, so that it reads on the canvas.
        const QString colour
            = all.size() == 1 ? readableOn(canvas, textColour).name() : c->pen().color().name();
        // Titles are escaped so that characters such as < or & are shown and not read as markup.
        html += QStringLiteral("<font color='") + colour + QStringLiteral("'>")
            + c->title().toHtmlEscaped() + QStringLiteral(": ")
            + QString::number(c->seriesData()->lastY(), 'f', 2) + QStringLiteral("<br>");
    }
    auto* label = new PlotTextLabel(this, PlotTextLabel::Placement::CanvasTopRight);
    QFont font = label->font();
    font.setPointSize(12);
    font.setWeight(QFont::Bold);
    label->setFont(font);
    label->setHtml(html);
    m_summary = label;
    replotNow();
}

// Factors below 1 zoom in: 0 to 10 scaled by 0.9 becomes 0.5 to 9.5. Sends no signals and leaves
// the page state alone. The default of -1 excludes no axis.
void PlotWidget::magnify(double factor, int excludedAxis)
{
    for (int i = yLeft; i <= xTop; ++i) {
        QCPAxis* a = axisOf(i);
        if (i == excludedAxis || !a->visible())
            continue;
        a->scaleRange(factor);
        // Otherwise the next redraw would autoscale the zoom away.
        if (i == yLeft)
            m_leftAutoScale = false;
    }
}

void PlotWidget::panBy(const QPoint& delta)
{
    for (int i = yLeft; i <= xTop; ++i) {
        QCPAxis* a = axisOf(i);
        if (!a->visible())
            continue;
        const int d = a->orientation() == Qt::Horizontal ? delta.x() : delta.y();
        if (d == 0)
            continue;
        // Taking a difference cancels the axis offset. With 20000 ms over 1000 pixels, 50 pixels
        // to the right move the range back 1000 ms, so the curves follow the mouse.
        a->moveRange(a->pixelToCoord(0) - a->pixelToCoord(d));
        if (i == yLeft)
            m_leftAutoScale = false;
    }
}

void PlotWidget::setXIntervalFromBottomAxis()
{
    // Never below 1 ms: the page count divides by it.
    m_xInterval = std::max(1, static_cast<int>(xAxis->range().size()));
}

// The second argument of magnify() is the axis left out, so keys 1 and 2 widen and narrow x, and
// keys 4 and 3 do the same for y.
void PlotWidget::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_1:
        magnify(1.1, yLeft);
        break;
    case Qt::Key_2:
        magnify(0.9, yLeft);
        break;
    case Qt::Key_3:
        magnify(0.9, xBottom);
        break;
    case Qt::Key_4:
        magnify(1.1, xBottom);
        break;
    default:
        break;
    }
    // Unhandled here, so the window sees it too.
    QCustomPlot::keyPressEvent(event);
    setXIntervalFromBottomAxis();
    const QCPRange r = xAxis->range();
    // magnify() changes axes silently; setting the same range again tells the listeners. Key 1 on
    // 0 to 20000 gives -1000 to 21000 and an interval of 22000.
    setAxisRange(xBottom, r.lower, r.upper);
    replotNow();
}

void PlotWidget::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    if (event->modifiers() & Qt::ShiftModifier) {
        if (delta != 0) {
            // The factors are reciprocal, so one step in and one step out restore the range.
            magnify(delta > 0 ? kWheelZoom : 1.0 / kWheelZoom);
            replotNow();
        }
    } else if (delta > 0) {
        // Without Shift the wheel changes the page width and jumps to the newest page.
        widenXRange();
    } else {
        narrowXRange();
    }
    event->accept();
}

// The two drags of this class are kept from the base class, so its own mouse handling does not run
// alongside them.
void PlotWidget::mousePressEvent(QMouseEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (event->button() == Qt::LeftButton && (mods & Qt::ControlModifier)) {
        m_drag = Drag::Pan;
    } else if (event->button() == Qt::RightButton && (mods & Qt::ShiftModifier)) {
        m_drag = Drag::Zoom;
    } else {
        QCustomPlot::mousePressEvent(event);
        return;
    }
    m_dragPos = event->position().toPoint();
    event->accept();
}

void PlotWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (m_drag == Drag::None) {
        QCustomPlot::mouseMoveEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    const QPoint delta = pos - m_dragPos;
    // Moved on with each event, so delta covers only the distance since the last one.
    m_dragPos = pos;
    if (m_drag == Drag::Pan) {
        panBy(delta);
        pan(delta.x(), delta.y());
    } else if (delta.y() != 0) {
        // Up zooms in, down zooms out.
        magnify(std::pow(kDragZoomPerPixel, delta.y()));
    }
    replotNow();
    event->accept();
}

void PlotWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_drag == Drag::None) {
        QCustomPlot::mouseReleaseEvent(event);
        return;
    }
    // Releasing any button ends the drag.
    m_drag = Drag::None;
    event->accept();
}

void PlotWidget::resizeEvent(QResizeEvent* event)
{
    // The layout follows once the user stopped resizing.
    m_resizeTimer.start();
    // Each resize event restarts the timer, so the flag stays set until the size has been still
    // for kResizeDelayMs.
    m_resizing = true;
    event->ignore();
}

void PlotWidget::resizeDone()
{
    m_resizing = false;
    // The base resize handler is not called, so the viewport has to be set here before the replot.
    setViewport(rect());
    replotNow();
}
