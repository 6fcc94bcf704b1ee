// The unified plot's keys, wheel and mouse, and what its linked plots ask of it and hear from it.
#include "liveviews/ui/unifiedlineplot.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "liveviews/plotsyncmanager.h"
#include "plots/plotsettings.h"
#include "shell/appsettings.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>

namespace {

// Turns keys, wheel and mouse into changes of one piece of shared state, the visible time range
// from m_viewStart to m_viewEnd, and passes that range and the cursor on to linked plots. Keys
// reach event() first; what handleKey() takes ends there, the rest goes to the base class, and
// keyPressEvent() handles the arrows. Mouse positions are measured against m_layout.plot as
// relayout() last computed it. The handlers store new state and request a repaint; sendSync() runs
// at the end of the overlay and broadcasts what differs from the last values sent.
constexpr char kLoggerName[] = "unifiedplot";
constexpr auto logger = &fileLogger<kLoggerName>;

constexpr float kZoomFactor = 1.1f;

} // namespace

void UnifiedLinePlot::setYAxisMode(YAxisMode mode)
{
    // Values taken while each line kept its own range never reached the shared one: it takes
    // them in now, or every line would run off a range that never saw them.
    if (mode == YAxisMode::SHARED_SCALE && m_mode != mode && m_sharedAutoScale) {
        for (const UnifiedLineEntry& entry : std::as_const(m_lines)) {
            // A line whose minimum lies above its maximum has no usable range, so it must not
            // touch the shared bounds.
            if (entry.minimum > entry.maximum)
                continue;
            m_sharedMin = std::min(m_sharedMin, entry.minimum);
            m_sharedMax = std::max(m_sharedMax, entry.maximum);
        }
    }
    m_mode = mode;
}

bool UnifiedLinePlot::event(QEvent* event)
{
    if (event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event)->key())) {
        update();
        return true;
    }
    return QNanoWindow::event(event);
}

bool UnifiedLinePlot::handleKey(int key)
{
    switch (key) {
    case Qt::Key_Plus:
    case Qt::Key_Equal: {
        const float centre = (m_viewStart + m_viewEnd) / 2.0f;
        const float half = (m_viewEnd - m_viewStart) / kZoomFactor / 2.0f;
        // Zooms about the middle: 0 to 30 keeps centre 15 and becomes about 1.36 to 28.64. When
        // half gets too small to change centre in float precision, the view stays as it is.
        if (centre - half < centre + half) {
            m_viewStart = centre - half;
            m_viewEnd = centre + half;
        }
        return true;
    }
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        zoomAround(false, 0.5f);
        return true;
    case Qt::Key_D:
        m_debugShown = !m_debugShown;
        return true;
    case Qt::Key_F:
        toggleFollow();
        return true;
    case Qt::Key_M: {
        // This is the mode being entered, not the current one.
        const bool shared = m_mode != YAxisMode::SHARED_SCALE;
        setYAxisMode(shared ? YAxisMode::SHARED_SCALE : YAxisMode::NORMALIZED);
        KLOG_INFO(logger(), "Y-axis mode changed to: %s", shared ? "SHARED_SCALE" : "NORMALIZED");
        return true;
    }
    case Qt::Key_R:
        // Follow and the Y mode are left alone. While following, followPage() moves the view on
        // again in the next frame if the present time is already 30 s or later.
        m_viewStart = 0.0f;
        m_viewEnd = kDefaultViewEnd;
        m_zoomX = 1.0f;
        m_zoomY = 1.0f;
        return true;
    case Qt::Key_S:
        setScrollBarShown(!m_scrollBarShown);
        return true;
    case Qt::Key_T:
        m_translate = !m_translate;
        AppSettings::instance()->setValue(QLatin1String(PlotSettings::kGroup),
                                          QLatin1String(PlotSettings::kTranslateKey), m_translate);
        refreshLineLabels();
        return true;
    default:
        return false;
    }
}

void UnifiedLinePlot::toggleFollow()
{
    if (!m_liveMode)
        return;
    m_follow = !m_follow;
    const qint64 origin = timeOrigin.load();
    // Switching on puts the present at the left edge and keeps the span: at 100 s a view of 0 to
    // 30 becomes 100 to 130. Switching off leaves the view where it is.
    if (m_follow && origin >= 1) {
        const float now = float(double(m_clock() - origin) / 1000.0);
        const float span = m_viewEnd - m_viewStart;
        m_viewStart = now;
        m_viewEnd = now + span;
    }
}

void UnifiedLinePlot::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key != Qt::Key_Left && key != Qt::Key_Right) {
        QNanoWindow::keyPressEvent(event);
        return;
    }
    event->accept();
    const float span = m_viewEnd - m_viewStart;
    // The negated comparison also turns away a NaN span.
    if (!(span > 0.0f))
        return;
    float step = event->modifiers().testFlag(Qt::ShiftModifier) ? span : span * 0.25f;
    if (key == Qt::Key_Left)
        step = -step;
    const float start = m_viewStart + step;
    const float end = m_viewEnd + step;
    if (start < end) {
        m_viewStart = start;
        m_viewEnd = end;
    }
    updateScrollBar();
    update();
}

void UnifiedLinePlot::zoomAround(bool zoomIn, float anchor)
{
    const float span = m_viewEnd - m_viewStart;
    const float newSpan = zoomIn ? span / kZoomFactor : span * kZoomFactor;
    // The time under the anchor is fixed and the new span is split around it in the same
    // proportion. Zooming 0 to 30 out at anchor 0.25 keeps 7.5 in place and gives -0.75 to 32.25.
    const float at = m_viewStart + span * anchor;
    const float start = at - newSpan * anchor;
    const float end = at + newSpan * (1.0f - anchor);
    if (start < end) {
        m_viewStart = start;
        m_viewEnd = end;
    }
    update();
}

void UnifiedLinePlot::wheelEvent(QWheelEvent* event)
{
    const QRect& plot = m_layout.plot;
    const double x = event->position().x();
    const float anchor
        = plot.width() > 0 ? float(std::clamp((x - plot.x()) / plot.width(), 0.0, 1.0)) : 0.0f;
    zoomAround(event->angleDelta().y() > 0, anchor);
}

void UnifiedLinePlot::mousePressEvent(QMouseEvent* event)
{
    const QPointF position = event->position();
    // The thumb comes before panning: returning here leaves m_panning unset, so one press cannot
    // start both.
    if (m_scrollBarShown && m_scrollBar.hitThumb(position)) {
        m_scrollBar.beginDrag(position);
        update();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_pressPosition = position;
        m_panning = true;
        m_pressViewStart = m_viewStart;
        m_pressViewEnd = m_viewEnd;
    }
}

void UnifiedLinePlot::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF position = event->position();
    const bool leftHeld = event->buttons().testFlag(Qt::LeftButton);
    if (m_scrollBar.isDragging() && leftHeld) {
        m_scrollBar.dragTo(position);
        update();
        return;
    }
    const QRect& plot = m_layout.plot;
    if (m_panning && leftHeld && plot.width() > 0) {
        const double dx = position.x() - m_pressPosition.x();
        // Measured from the press rather than the previous move, so rounding does not add up.
        // Dragging 100 px right on a 600 px plot showing 30 s shifts the view by -5 s.
        const float shift = float((m_pressViewEnd - m_pressViewStart) / plot.width() * -dx);
        m_viewStart = m_pressViewStart + shift;
        m_viewEnd = m_pressViewEnd + shift;
    }
    if (plot.width() > 0)
        m_cursorClipX = float((position.x() - plot.x()) * 2.0 / plot.width() - 1.0);
    update();
}

void UnifiedLinePlot::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_scrollBar.isDragging()) {
        m_scrollBar.endDrag();
        update();
    }
    if (event->button() == Qt::LeftButton)
        m_panning = false;
}

void UnifiedLinePlot::sendSync()
{
    PlotSyncManager* sync = PlotSyncManager::instance();
    if (!sync->contains(this))
        return;
    const double from = m_viewStart;
    const double to = m_viewEnd;
    if (from != m_sentFrom || to != m_sentTo) {
        // Stored before the broadcast, so a call coming back here meanwhile would find nothing new
        // to send.
        m_sentFrom = from;
        m_sentTo = to;
        sync->broadcastViewRange(this);
    }
    double time = 0.0;
    const bool visible = cursorTime(&time);
    // A hidden cursor gets a fixed time, so a leftover value does not count as a change.
    if (!visible)
        time = 0.0;
    if (visible != m_sentCursorVisible || time != m_sentCursorTime) {
        m_sentCursorVisible = visible;
        m_sentCursorTime = time;
        sync->broadcastCursor(this, visible, time);
    }
}
