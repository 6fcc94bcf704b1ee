// The line-strip window's keys, mouse, wheel and the geometry its linked plots ask for.
#include "liveviews/ui/linestripwindow.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "liveviews/datareceiver.h"
#include "liveviews/line.h"
#include "plots/plotsettings.h"
#include "shell/appsettings.h"
#include "translation/translationmgr.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>

namespace {

constexpr char kLoggerName[] = "linestrip";
constexpr auto logger = &fileLogger<kLoggerName>;

} // namespace

// Seconds since the start, from a clock and a start time that both count milliseconds: 1500 ms
// apart gives 1.5. Callers test m_startTime > 0 first, since with a start time of zero this would
// return the bare clock reading.
double LineStripWindow::nowSeconds() const
{
    return double(m_clock() - m_startTime.load()) / 1000.0;
}

bool LineStripWindow::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (handleKey(static_cast<QKeyEvent*>(event)))
            update();
        // Every key stays here, also those without an effect.
        event->accept();
        return true;
    case QEvent::Enter:
        pointerAt(static_cast<QEnterEvent*>(event)->position());
        update();
        break;
    case QEvent::Leave:
        // The negative x makes drawCursorLine skip its line, and clearing the inside flag lets a
        // cursor shared by a linked plot take over in readoutPositions and drawCursorLine.
        m_pointer = QPointF(-1.0, -1.0);
        m_pointerInside = false;
        update();
        break;
    default:
        break;
    }
    return QNanoWindow::event(event);
}

// The result tells event() whether to repaint, not whether the key is known. T therefore returns
// m_hasLayoutJob: without a layout job the setting is stored but no name on screen changes.
bool LineStripWindow::handleKey(QKeyEvent* event)
{
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        m_timeWindow.zoom(true, 0.5);
        return true;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        m_timeWindow.zoom(false, 0.5);
        return true;
    case Qt::Key_Left:
        panBy(shift ? -1.0 : -0.25);
        return true;
    case Qt::Key_Right:
        panBy(shift ? 1.0 : 0.25);
        return true;
    case Qt::Key_F:
        toggleFollow();
        return true;
    case Qt::Key_R:
        // Repainted too: an offline window would otherwise keep showing the old range.
        m_timeWindow.setRange(0.0, kDefaultSpan);
        return true;
    case Qt::Key_D:
        m_debugOn = !m_debugOn;
        return true;
    case Qt::Key_I:
        m_hoverOn = !m_hoverOn;
        return true;
    case Qt::Key_S:
        m_scrollBarShown = !m_scrollBarShown;
        m_scrollBar.setVisible(m_scrollBarShown);
        relayout();
        return true;
    case Qt::Key_T:
        toggleTranslate();
        return m_hasLayoutJob;
    case Qt::Key_F12:
        m_paging.toggle();
        relayout();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        m_paging.changeLinesPerPage(event->key() == Qt::Key_Up ? 1 : -1);
        relayout();
        return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        m_paging.turnPage(event->key() == Qt::Key_PageDown ? 1 : -1);
        relayout();
        return true;
    default:
        return false;
    }
}

// Moves the range by a fraction of its span: -0.25 with a span of 60 s pans by -15 s. The negated
// test also turns away a NaN span. Following ends first, because paintGL calls followTo on every
// frame once a start time is set.
void LineStripWindow::panBy(double fraction)
{
    const double span = m_timeWindow.span();
    if (!(span > 0.0))
        return;
    m_timeWindow.setFollow(false);
    m_timeWindow.pan(fraction * span);
    updateScrollBar();
}

void LineStripWindow::toggleFollow()
{
    if (!m_liveMode)
        return;
    const bool on = !m_timeWindow.follow;
    m_timeWindow.setFollow(on);
    // Switching follow on makes the range start at the present moment and keeps its span: at 100 s
    // with a span of 60 the window shows 100 to 160.
    if (on && m_startTime.load() > 0) {
        const double now = nowSeconds();
        m_timeWindow.setRange(now, now + m_timeWindow.span());
    }
}

void LineStripWindow::toggleTranslate()
{
    m_translate = !m_translate;
    AppSettings::instance()->setValue(QLatin1String(PlotSettings::kGroup),
                                      QLatin1String(PlotSettings::kTranslateKey), m_translate);
    if (!m_hasLayoutJob)
        return;
    // Translation works on a copy, so m_layoutJob keeps its own texts and a later toggle can
    // rebuild the catalogue from them.
    CJob job = m_layoutJob;
    if (m_translate)
        TranslationMgr::instance()->translateJobResults(job);
    m_catalog.rebuild(job, m_translate, m_keepOwnUnits);
    // Lines and series are matched by index; the smaller count keeps the loop inside both lists
    // when they differ in length.
    const qsizetype n = std::min(m_lines.size(), m_catalog.series.size());
    for (qsizetype i = 0; i < n; ++i)
        m_lines[i]->setName(m_catalog.series[i].displayName);
    m_readout.invalidate();
    KLOG_DEBUG(logger(), "translated names %s", m_translate ? "on" : "off");
}

// Besides the raw position this keeps a normalised one, from -1 to 1 with y pointing up, which
// debugLines prints. With 740 px left of the right margin, x = 370 becomes 0; with a height of
// 400, y = 100 becomes 0.5.
void LineStripWindow::pointerAt(const QPointF& position)
{
    m_pointer = position;
    m_pointerInside = QRectF(0, 0, width(), height()).contains(position);
    const double w = width() - m_margins.right;
    const double h = height();
    m_normalisedPointer = QPointF(w > 0 ? position.x() * 2.0 / w - 1.0 : 0.0,
                                  h > 0 ? 1.0 - position.y() * 2.0 / h : 0.0);
}

void LineStripWindow::mousePressEvent(QMouseEvent* event)
{
    const QPointF position = event->position();
    pointerAt(position);
    if (m_scrollBarShown && m_scrollBar.hitThumb(position)) {
        m_scrollBar.beginDrag(position);
        update();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        // The press position stays fixed during the drag: mouseMoveEvent passes dragBy the whole
        // distance from here, not the step since the previous move.
        m_pressX = position.x();
        m_timeWindow.beginDrag();
    }
}

void LineStripWindow::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF position = event->position();
    pointerAt(position);
    const bool leftHeld = event->buttons().testFlag(Qt::LeftButton);
    if (m_scrollBar.isDragging() && leftHeld) {
        m_scrollBar.dragTo(position);
    } else if (leftHeld) {
        m_timeWindow.setFollow(false);
        m_timeWindow.dragBy(position.x() - m_pressX, m_layout.plot.width());
    }
    update();
}

void LineStripWindow::mouseReleaseEvent(QMouseEvent*)
{
    if (!m_scrollBar.isDragging())
        return;
    m_scrollBar.endDrag();
    update();
}

void LineStripWindow::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    // A sideways scroll (touch pads) says nothing about zooming.
    if (delta == 0)
        return;
    pointerAt(event->position());
    const QRect& plot = m_layout.plot;
    const double anchor = plot.width() > 0
        ? std::clamp((event->position().x() - plot.x()) / plot.width(), 0.0, 1.0)
        : 0.0;
    m_timeWindow.zoom(delta > 0, anchor);
    update();
}

void LineStripWindow::viewRange(double& from, double& to) const
{
    from = m_timeWindow.from;
    to = m_timeWindow.to;
}

// The negated comparison rejects empty, reversed and NaN ranges. The sent values are read back
// from m_timeWindow, because sendSync compares against exactly those; without this the next frame
// would broadcast the received range to the linked plots again.
void LineStripWindow::setViewRange(double from, double to)
{
    if (!(from < to))
        return;
    m_timeWindow.setFollow(false);
    if (m_timeWindow.setRange(from, to)) {
        m_sentFrom = m_timeWindow.from;
        m_sentTo = m_timeWindow.to;
    }
    update();
}

// Works from a fresh layout rather than m_layout, so it does not depend on an earlier relayout().
// With the plot at x = 0, an axis 50 px wide, 500 usable pixels and a range of 10 to 20, a pointer
// at 300 gives 15. The result is not clamped: over the axis, at 25, it gives 9.5. A null time just
// asks whether there is a cursor.
bool LineStripWindow::cursorTime(double* time) const
{
    const double span = m_timeWindow.to - m_timeWindow.from;
    const PlotLayout layout = computeLayout();
    const int usable = layout.plot.width() - layout.axisWidth;
    if (!m_pointerInside || usable <= 0 || !(span > 0.0))
        return false;
    if (time) {
        *time = m_timeWindow.from
            + (m_pointer.x() - layout.plot.x() - layout.axisWidth) / usable * span;
    }
    return true;
}

// Only stores the cursor and asks for a frame. The stored time is used while this window's own
// pointer is outside, so the local pointer takes precedence.
void LineStripWindow::showSyncCursor(bool visible, double time)
{
    m_syncCursorVisible = visible;
    m_syncCursorTime = time;
    update();
}
