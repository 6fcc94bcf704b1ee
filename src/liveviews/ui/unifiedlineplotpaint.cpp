// The unified plot's frame: layout, follow paging, GL lines and the painter overlay on top.
#include "liveviews/ui/unifiedlineplot.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "liveviews/line.h"
#include "liveviews/lineshaders.h"
#include "liveviews/nanoscaleengine.h"
#include "liveviews/overlaytext.h"
#include "liveviews/qnanocolor.h"
#include "liveviews/qnanofont.h"
#include "liveviews/qnanopainter.h"

#include <QElapsedTimer>
#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace {

// Builds a frame in two passes: the GL lines through one shared shader, then the painter's overlay
// with grid, time axis, legend, cursor, scroll bar and texts. paintGL() first turns the page when
// following and then recomputes the layout, because both passes take the plot rectangle from
// m_layout and the time range from m_viewStart and m_viewEnd. initializeGL() must have linked the
// shader before lines can appear; without it drawLines() returns early and the overlay is still
// drawn. The overlay ends by offering the range and cursor to linked plots.
constexpr char kLoggerName[] = "unifiedplot";
constexpr auto logger = &fileLogger<kLoggerName>;

constexpr double kTimeTickSpacing = 120.0;
constexpr int kStatusRightInset = 10;
constexpr int kStatusBaseline = 16;

} // namespace

void UnifiedLinePlot::initializeGL()
{
    QNanoWindow::initializeGL();
    if (!canDraw())
        return;
    // Resolves the GL entry points for the current context; the gl calls in resizeGL() and
    // paintGL() depend on it.
    initializeOpenGLFunctions();
    if (QNanoPainter* p = painter()) {
        p->setAntialias(0.0f);
        p->setPixelAlign(QNanoPainter::PIXEL_ALIGN_HALF);
        p->setPixelAlignText(QNanoPainter::PIXEL_ALIGN_FULL);
    }
    QString log;
    // A failed link is logged and setup goes on, since fonts and overlay do not need this shader
    // and drawLines() checks the link itself.
    if (!LineShaders::build(*m_shader, LineShaders::kUnifiedVertex, LineShaders::kUnifiedFragment,
                            &log))
        qWarning("Shader linking failed: %s", qPrintable(log));

    m_fonts = NanoPlotFonts::create(0);
    m_fonts.interfaceFont.setBlur(0);
    if (QNanoPainter* p = painter()) {
        p->setFont(m_fonts.interfaceFont);
        // Measured once the interface font is set, and later handed to the debug text. Without a
        // painter it stays 0.
        m_textHeight = int(p->textBoundingBox(QStringLiteral("TEXT"), 0, 0).height());
    }
    KLOG_DEBUG(logger(), "initializeGL complete");
}

void UnifiedLinePlot::resizeGL(int width, int height)
{
    // Stored ahead of the canDraw() test, because drawLines() prefers this height over the
    // window's own.
    m_windowWidth = width;
    m_windowHeight = height;
    if (!canDraw())
        return;
    const qreal ratio = devicePixelRatio();
    // GL counts device pixels while the window size is logical: 800 by 600 at a ratio of 1.5 needs
    // a viewport of 1200 by 900.
    glViewport(0, 0, int(std::lround(width * ratio)), int(std::lround(height * ratio)));
    relayout();
}

PlotLayout UnifiedLinePlot::layoutFor(const QSize& window) const
{
    return PlotLayout::compute(m_margins, window, m_scrollBarShown, m_timeAxisShown, false);
}

void UnifiedLinePlot::relayout()
{
    m_layout = layoutFor(size());
    const QRect& bar = m_layout.scrollBar;
    if (m_scrollBarShown)
        m_scrollBar.setGeometry(bar.x(), bar.y(), bar.width(), bar.height());
}

void UnifiedLinePlot::setScrollBarShown(bool shown)
{
    m_scrollBarShown = shown;
    m_scrollBar.setVisible(shown);
    // The layout depends on whether the bar is shown; computing it now gives mouse events before
    // the next frame the new plot rectangle.
    relayout();
}

void UnifiedLinePlot::updateAxisRect()
{
    const QRect& plot = m_layout.plot;
    // The width stays at least 1 even when the window leaves no room for a plot. A hidden axis
    // gets no height but keeps its horizontal extent, which the grid still uses.
    m_timeAxis.setRect(QRectF(plot.x(), plot.y() + plot.height(), std::max(1, plot.width()),
                              m_timeAxisShown ? m_margins.timeAxisHeight : 0));
}

void UnifiedLinePlot::followPage()
{
    const qint64 origin = timeOrigin.load();
    if (!m_follow || origin <= 0)
        return;
    // The origin is subtracted in whole milliseconds before narrowing to float, which could not
    // hold epoch times finely enough. If the clock is 31500 ms past the origin, now is 31.5 and a
    // view of 0 to 30 turns to 31.5 to 61.5.
    const float now = float(double(m_clock() - origin) / 1000.0);
    // The page stays still until the newest data reaches its right edge, then turns whole.
    if (now >= m_viewEnd) {
        const float span = m_viewEnd - m_viewStart;
        m_viewStart = now;
        m_viewEnd = now + span;
    }
}

void UnifiedLinePlot::paintGL()
{
    if (!canDraw())
        return;
    PerfTimerScope timing(&m_perfPaint);
    QElapsedTimer cpu;
    cpu.start();
    followPage();
    QNanoPainter* p = painter();
    if (!p)
        return;
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // setTimeAxisShown() just sets its flag, so the change takes effect through this
    // recomputation.
    relayout();
    updateAxisRect();
    glLineWidth(1.0f);
    drawLines();

    const qreal ratio = devicePixelRatio();
    // The overlay works in whole-window coordinates, whereas the lines were given the plot
    // rectangle as their viewport.
    glViewport(0, 0, int(std::lround(width() * ratio)), int(std::lround(height() * ratio)));
    p->beginFrame(float(width()), float(height()), float(ratio));
    drawOverlay(p);
    p->endFrame();
    // Taken after the overlay is drawn, so the debug text shows the times of the previous frame.
    m_cpuMs = double(cpu.nsecsElapsed()) / 1e6;
    m_gpuMs = m_gpuTimer.measure(*this, m_debugShown);
}

std::pair<float, float> UnifiedLinePlot::valueRange(const UnifiedLineEntry& entry) const
{
    if (m_mode == YAxisMode::SHARED_SCALE)
        return { m_sharedMin, m_sharedMax };
    float lo = entry.minimum;
    float hi = entry.maximum;
    // A flat line, or one without samples, gets a range of two around its value.
    if (!std::isfinite(lo) || !std::isfinite(hi) || hi - lo < 1e-6f) {
        hi += 1.0f;
        lo -= 1.0f;
    }
    return { lo, hi };
}

void UnifiedLinePlot::drawLines()
{
    if (!isShaderLinked())
        return;
    // The height is needed because GL measures a viewport from the bottom edge. Until resizeGL()
    // has stored one, the window's own height stands in.
    const int h = m_windowHeight >= 1 ? m_windowHeight : height();
    const QRect viewport = PlotLayout::glViewport(m_layout.plot, h, devicePixelRatio());
    m_shader->bind();
    for (UnifiedLineEntry& entry : m_lines) {
        if (!entry.visible || !entry.line)
            continue;
        Line& line = *entry.line;
        // GL objects are made on the first frame that draws the line, when the context is current;
        // a hidden line waits until it is shown.
        if (!line.isInitialized())
            line.initializeGL(m_shader.get());
        if (line.dirty)
            line.uploadVertices();
        line.setViewport(viewport);
        // With an empty or reversed view the line keeps its earlier time limits instead of taking
        // a span that cannot be mapped.
        if (m_viewStart < m_viewEnd) {
            line.xMin = m_viewStart;
            line.xMax = m_viewEnd;
        }
        const auto [lo, hi] = valueRange(entry);
        line.yMin = lo;
        line.yMax = hi;
        line.updateTransform();
        line.draw();
    }
    m_shader->release();
}

void UnifiedLinePlot::drawOverlay(QNanoPainter* p)
{
    updateAxisRect();
    const QRect& plot = m_layout.plot;
    NanoScaleEngine engine;
    engine.mediumTicks = 1;
    engine.minorTicks = 1;
    m_timeAxis.setScaleDiv(
        engine.divideScale(m_viewStart, m_viewEnd, plot.width(), kTimeTickSpacing));
    // The division is rounded outward; the axis maps the range the lines show.
    m_timeAxis.setRange(m_viewStart, m_viewEnd);

    if (m_gridShown) {
        m_timeAxis.drawGrid(p, QRectF(plot));
        p->setStrokeStyle(QNanoColor(64, 64, 64, 128));
        p->setLineWidth(1);
        const float left = float(plot.x());
        const float right = float(plot.x() + plot.width() - 1);
        // Six lines cut the height into fifths, at 0, 100 and so on to 500 for a plot 500 high.
        // They mark positions, not values, as lines may have different scales.
        for (int i = 0; i <= 5; ++i) {
            const float y = float(plot.y()) + float(i) * float(plot.height()) / 5.0f;
            p->beginPath();
            p->moveTo(left, y);
            p->lineTo(right, y);
            p->stroke();
        }
    }

    if (m_timeAxisShown) {
        p->setFont(m_fonts.interfaceFont);
        p->setTextBaseline(QNanoPainter::BASELINE_ALPHABETIC);
        m_timeAxis.draw(p);
    }

    const QPoint pointer = pointerPosition();
    const double span = double(m_viewEnd) - double(m_viewStart);
    // The plot's own pointer takes precedence; a linked plot's cursor counts while the pointer is
    // outside. The span test guards the divisions below.
    const bool linked = !pointerInside(pointer) && m_syncCursorVisible && span > 0.0;
    // Maps a time to -1 at the left edge and +1 at the right: 22.5 in a view of 0 to 30 gives 0.5.
    const float clipX
        = linked ? float((m_syncCursorTime - m_viewStart) / span * 2.0 - 1.0) : m_cursorClipX;

    // Cleared even when the legend is hidden, so legendTexts() does not return rows from an
    // earlier frame.
    m_legendTexts.clear();
    if (m_legendShown)
        drawLegend(p, clipX);

    int x = pointer.x();
    // The same time in window pixels: 22.5 of 0 to 30 on a 600 px plot starting at x 40 lands on
    // 490.
    if (linked)
        x = plot.x() + int((m_syncCursorTime - m_viewStart) / span * plot.width());
    m_cursorX = x;
    if (x >= 0 && m_cursorLineShown) {
        p->setFillStyle(QNanoColor(255, 0, 0, 255));
        p->fillRect(float(x), 0, 1, float(height()));
    }

    if (m_scrollBarShown) {
        // Refreshed before painting, so the thumb matches this frame's view whether a key, the
        // mouse or paging moved it.
        updateScrollBar();
        m_scrollBar.paint(p);
    }

    m_statusVisible = m_follow;
    if (m_follow) {
        m_statusText = QStringLiteral("FOLLOW");
        m_statusColor = QColor(0, 200, 0, 200);
    }
    if (m_statusVisible && !m_statusText.isEmpty()) {
        p->setFont(m_fonts.interfaceFont);
        p->setTextAlign(QNanoPainter::ALIGN_RIGHT);
        p->setTextBaseline(QNanoPainter::BASELINE_ALPHABETIC);
        p->setFillStyle(QNanoColor(m_statusColor));
        const QRect& status = m_layout.status;
        p->fillText(m_statusText, float(status.x() + status.width() - kStatusRightInset),
                    float(status.y() + kStatusBaseline));
    }

    if (m_debugShown) {
        OverlayText::draw(p, m_fonts.fixedFont, debugLines(), float(plot.x() + plot.width()),
                          float(plot.y() + plot.height()), float(m_textHeight));
    }
    // Done once the frame's range and cursor are settled, so several changes between two frames go
    // out together.
    sendSync();
}

void UnifiedLinePlot::drawLegend(QNanoPainter* p, float clipX)
{
    p->setFont(m_fonts.interfaceFont);
    p->setTextAlign(QNanoPainter::ALIGN_LEFT);
    p->setTextBaseline(QNanoPainter::BASELINE_MIDDLE);
    // These point into m_lines and stay valid because nothing in this method adds or removes
    // lines.
    QList<const UnifiedLineEntry*> entries;
    for (const UnifiedLineEntry& entry : std::as_const(m_lines)) {
        if (entry.visible)
            entries.append(&entry);
    }
    // Catalogue order first, lines without an index after them; the key breaks ties.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const UnifiedLineEntry* a, const UnifiedLineEntry* b) {
                         // A negative index means no catalogue place: indices 2, -1 and 0 come out
                         // as 0, 2, -1.
                         const bool aListed = a->seriesIndex >= 0;
                         const bool bListed = b->seriesIndex >= 0;
                         if (aListed != bListed)
                             return aListed;
                         if (aListed && a->seriesIndex != b->seriesIndex)
                             return a->seriesIndex < b->seriesIndex;
                         return a->key < b->key;
                     });
    if (entries.isEmpty())
        return;
    double widest = 0.0;
    for (const UnifiedLineEntry* entry : std::as_const(entries)) {
        // An entry without a line still gets its row, with the value 0.00.
        const float value = entry->line ? entry->line->sampleAt(clipX).y : 0.0f;
        const QString text = QStringLiteral("%1: %2")
                                 .arg(entry->label.isEmpty() ? entry->key : entry->label)
                                 .arg(double(value), 0, 'f', 2);
        widest = std::max(widest, p->textBoundingBox(text, 50, 20).width());
        m_legendTexts.append(text);
    }
    // The background must lie under the text yet needs the widest row, hence the separate
    // measuring loop. A widest text of 120 gives a box 175 wide, ending 10 px past the text; three
    // rows make it 70 high.
    p->setFillStyle(QNanoColor(0, 0, 0, 140));
    p->fillRect(5, 5, float(int(widest) + 55), float(entries.size() * 20 + 10));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // This is the row's middle, matching the middle baseline, so the 4 px colour bar starts 2
        // px above it.
        const float y = float(20 + 20 * i);
        p->setFillStyle(QNanoColor(entries[i]->color));
        p->fillRect(10, y - 2, 30, 4);
        p->setFillStyle(QNanoColor(255, 255, 255, 255));
        p->fillText(m_legendTexts[i], 50, y);
    }
}

void UnifiedLinePlot::updateScrollBar()
{
    for (const UnifiedLineEntry& entry : std::as_const(m_lines)) {
        // The end can only grow in this loop; from its initial 60 s, shorter data still leaves a
        // 60 s bar.
        if (entry.visible && entry.line && entry.line->isInitialized())
            m_dataEnd = std::max(m_dataEnd, double(entry.line->lastX()));
    }
    // Marks the call as the plot's own update, so a range reported during it can be told from a
    // user's drag.
    m_scrollBarUpdating = true;
    m_scrollBar.setRange({ m_scrollStart, m_dataEnd, m_viewStart, m_viewEnd });
    m_scrollBarUpdating = false;
}

QStringList UnifiedLinePlot::debugLines() const
{
    qint64 uploaded = 0;
    for (const UnifiedLineEntry& entry : m_lines) {
        if (entry.line)
            uploaded += entry.line->uploadedCount();
    }
    const QString mode
        = m_mode == YAxisMode::SHARED_SCALE ? QStringLiteral("SHARED") : QStringLiteral("NORM  ");
    // The padded fields keep the columns in place in the fixed font while the numbers change.
    return {
        QStringLiteral("Mode: %1  Lines: %2  Zoom: %3x%4  vbo: %5")
            .arg(mode)
            .arg(m_lines.size(), 3)
            .arg(double(m_zoomX), 6, 'f', 2)
            .arg(double(m_zoomY), 6, 'f', 2)
            .arg(uploaded, 9),
        GpuFrameTimer::timesLine(m_cpuMs, m_gpuMs),
    };
}
