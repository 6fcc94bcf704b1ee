// The line-strip window's frame: layout, GL lines per band, and the painter overlay on top.
#include "liveviews/ui/linestripwindow.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "liveviews/datareceiver.h"
#include "liveviews/labelformatter.h"
#include "liveviews/line.h"
#include "liveviews/lineshaders.h"
#include "liveviews/nanoscaleengine.h"
#include "liveviews/overlaytext.h"
#include "liveviews/plotsyncmanager.h"
#include "liveviews/qnanocolor.h"
#include "liveviews/qnanopainter.h"

#include <QElapsedTimer>
#include <QOpenGLShaderProgram>

#include <algorithm>
#include <cmath>

namespace {

constexpr char kLoggerName[] = "linestrip";
constexpr auto logger = &fileLogger<kLoggerName>;

// Both spacings go to divideScale beside a length in pixels, the plot width for time and the band
// height for values.
constexpr double kTimeTickSpacing = 120.0;
constexpr double kValueTickSpacing = 40.0;

QRectF rightOfAxis(const PlotLayout& layout)
{
    return QRectF(layout.plot.x() + layout.axisWidth, layout.plot.y(),
                  layout.plot.width() - layout.axisWidth, layout.plot.height());
}

// Distance between the first two major ticks, or the whole division when it holds fewer than two.
// drawBandAxes scales its threshold for zero by this.
double majorStep(const NanoScaleDiv& div)
{
    const QList<double>& major = div.ticks[NanoScaleDiv::MajorTick];
    if (major.size() >= 2)
        return major[1] - major[0];
    return div.upper - div.lower;
}

} // namespace

// A shader that fails to link is only logged here; paintGL asks isShaderLinked() before it draws
// lines, so the overlay still appears. The text height is measured once with the interface font
// and later decides which bands are tall enough for labels.
void LineStripWindow::initializeGL()
{
    QNanoWindow::initializeGL();
    if (!canDraw())
        return;
    initializeOpenGLFunctions();
    glEnable(GL_MULTISAMPLE);
    m_shader = std::make_unique<QOpenGLShaderProgram>();
    QString log;
    if (!LineShaders::build(*m_shader, LineShaders::kStripVertex, LineShaders::kStripFragment,
                            &log))
        KLOG_WARN(logger(), "LineStripWindow shader linking failed: %s", log);

    m_fonts = NanoPlotFonts::create(2);
    m_fontsReady = true;
    if (QNanoPainter* p = painter()) {
        p->setFont(m_fonts.interfaceFont);
        m_textHeight = float(p->textBoundingBox(QStringLiteral("TEXT"), 0, 0).height());
    }
}

void LineStripWindow::resizeGL(int width, int height)
{
    if (!canDraw())
        return;
    const qreal ratio = devicePixelRatio();
    // The viewport is in device pixels while the size arrives in logical ones: 801 at a ratio of
    // 1.25 is 1001.25, rounded to 1001.
    glViewport(0, 0, int(std::lround(width * ratio)), int(std::lround(height * ratio)));
    relayout();
}

PlotLayout LineStripWindow::computeLayout() const
{
    return PlotLayout::compute(m_margins, size(), m_scrollBarShown, true, true);
}

// The order matters: the bands are cut out of the new m_layout, and paging must know the number of
// lines before it is asked which of them are visible.
void LineStripWindow::relayout()
{
    m_layout = computeLayout();
    m_paging.setTotal(int(m_lines.size()));
    m_bands = layoutStripBands(m_layout.plot, m_layout.axisWidth, m_paging.firstVisible(),
                               m_paging.visibleCount());
    const QRect bar = m_layout.scrollBar;
    m_scrollBar.setGeometry(bar.x(), bar.y(), bar.width(), bar.height());
}

// Draws one frame in a fixed order: move the time range, lay out, draw the lines with GL, then put
// the painter overlay on top. The range has to be settled first, since lines, axes, read-out and
// the sync broadcast all take it from m_timeWindow.
void LineStripWindow::paintGL()
{
    if (!canDraw())
        return;
    PerfTimerScope timing(&m_perfPaint);
    QElapsedTimer cpu;
    cpu.start();
    if (m_startTime.load() > 0)
        m_timeWindow.followTo(nowSeconds());
    relayout();
    const qreal ratio = devicePixelRatio();
    const int deviceWidth = int(std::lround(width() * ratio));
    const int deviceHeight = int(std::lround(height() * ratio));
    glViewport(0, 0, deviceWidth, deviceHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLineWidth(1.0f);
    // The lines are drawn only while there are as many of them as catalogue series. The overlay
    // below does not depend on this test.
    if (!m_lines.isEmpty() && m_lines.size() == m_catalog.series.size() && height() > 0
        && isShaderLinked())
        drawLines();

    // drawLines leaves the viewport of the last band it handled, so the full window is set again
    // for the overlay. Multisampling is off just for the painter and comes back on for the next
    // frame's lines.
    glViewport(0, 0, deviceWidth, deviceHeight);
    glDisable(GL_MULTISAMPLE);
    if (QNanoPainter* p = painter()) {
        p->beginFrame(float(width()), float(height()), float(ratio));
        paintOverlay(p);
        p->endFrame();
    } else {
        // paintOverlay normally does this; without a painter it does not run, and linked plots
        // would stop following.
        sendSync();
    }
    glEnable(GL_MULTISAMPLE);
    m_cpuMs = double(cpu.nsecsElapsed()) / 1e6;
    m_gpuMs = m_gpuTimer.measure(*this, m_debugOn);
    releaseRetiredLines();
}

// Draws one line per visible band, each in its own GL viewport. paintGL must have found the shader
// linked, since it is bound without a further test.
void LineStripWindow::drawLines()
{
    const qreal ratio = devicePixelRatio();
    m_shader->bind();
    for (const StripBand& band : std::as_const(m_bands)) {
        if (band.lineIndex < 0 || band.lineIndex >= m_lines.size())
            continue;
        Line& line = *m_lines[band.lineIndex];
        // Lines get their GL objects on the first frame that shows them, as this is where the
        // context is current and the shader ready.
        if (!line.isInitialized())
            line.initializeGL(m_shader.get());
        line.setViewport(PlotLayout::glViewport(band.inner, height(), ratio));
        if (line.dirty)
            line.uploadVertices();
        // An empty or reversed range leaves the limits from the last usable one in place.
        if (m_timeWindow.to > m_timeWindow.from) {
            line.xMin = float(m_timeWindow.from);
            line.xMax = float(m_timeWindow.to);
        }
        // The transform also serves the read-out, so it is kept up to date for every band.
        line.updateTransform();
        // With more lines than the plot holds in pixels a band has no inner part; drawing then
        // would reuse the previous band's GL viewport and paint over that line.
        if (!band.inner.isEmpty())
            line.draw();
    }
    m_shader->release();
}

// m_contentEnd only ever grows here, to the largest last x among the lines, so the bar's full
// range does not shrink when a line gets shorter. The flag is up just during setRange, which lets
// code called back from the bar tell this update from a user's drag.
void LineStripWindow::updateScrollBar()
{
    for (const auto& line : std::as_const(m_lines))
        m_contentEnd = std::max(m_contentEnd, double(line->lastX()));
    const QRect bar = m_layout.scrollBar;
    m_scrollBar.setGeometry(bar.x(), bar.y(), bar.width(), bar.height());
    m_settingScrollRange = true;
    m_scrollBar.setRange({ 0.0, m_contentEnd, m_timeWindow.from, m_timeWindow.to });
    m_settingScrollRange = false;
}

void LineStripWindow::paintOverlay(QNanoPainter* p)
{
    // Both are cleared on every frame, so that a frame without cursor line or hover box does not
    // keep the geometry of an earlier one.
    m_cursorLineX = -1;
    m_hoverBoxRect = QRect();
    if (m_scrollBarShown) {
        updateScrollBar();
        m_scrollBar.paint(p);
    }
    const bool hasLines = !m_lines.isEmpty();
    if (hasLines) {
        drawTimeGrid(p);
        drawBandAxes(p);
        // Must follow drawLines, which refreshes the line transforms the read-out relies on, and
        // precede the labels and the hover box, which take their names and values from its
        // entries.
        m_readout.update(m_bands, m_lines, readoutPositions(), m_timeWindow.from, m_timeWindow.to);
        drawLineLabels(p);
        if (m_hoverOn)
            drawHoverBox(p);
        drawCursorLine(p);
    }
    // Linked plots follow this one whether or not it has lines yet.
    sendSync();
    if (hasLines) {
        drawStatus(p);
        // Steps before this leave their own painter state behind, drawLineLabels for one a top
        // baseline, so font and baseline are set again for the time axis.
        p->setFont(m_fonts.interfaceFont);
        p->setTextBaseline(QNanoPainter::BASELINE_ALPHABETIC);
        m_timeAxis.draw(p);
    }
    if (m_debugOn)
        drawDebugOverlay(p);
}

void LineStripWindow::drawTimeGrid(QNanoPainter* p)
{
    NanoScaleEngine engine;
    engine.mediumTicks = 1;
    engine.minorTicks = 1;
    const NanoScaleDiv div = engine.divideScale(m_timeWindow.from, m_timeWindow.to,
                                                m_layout.plot.width(), kTimeTickSpacing);
    m_timeAxis.setScaleDiv(div);
    // The division is rounded outward; the axis maps the range the lines show.
    m_timeAxis.setRange(m_timeWindow.from, m_timeWindow.to);
    m_timeAxis.setRect(rightOfAxis(m_layout));
    m_timeAxis.drawGrid(p, rightOfAxis(m_layout));
    // The axis has two rectangles per frame: the plot area for the grid lines above, and from here
    // the strip for its labels, which paintOverlay draws at the end.
    m_timeAxis.setRect(QRectF(m_layout.timeAxis));
}

void LineStripWindow::drawBandAxes(QNanoPainter* p)
{
    p->setFont(m_fonts.interfaceFont);
    p->setTextBaseline(QNanoPainter::BASELINE_ALPHABETIC);
    const NanoScaleEngine engine;
    for (qsizetype i = 0; i < m_bands.size(); ++i) {
        const StripBand& band = m_bands[i];
        if (band.lineIndex < 0 || band.lineIndex >= m_lines.size())
            continue;
        const Line& line = *m_lines[band.lineIndex];
        if (!band.inner.isEmpty()) {
            const auto [lower, upper] = paddedRange(line.yMin, line.yMax);
            const NanoScaleDiv div
                = engine.divideScale(lower, upper, band.inner.height(), kValueTickSpacing);
            // Tick values carry rounding residue, so a tick meant as zero may come out as 5e-17.
            // With a major step of 0.2 everything below 2e-7 is printed as 0.
            const double zeroBelow = 1e-6 * majorStep(div);
            NanoAxis axis;
            axis.setOrientation(NanoAxis::Left);
            // Bands sit close together: a label at a band's edge would run into its neighbour's.
            axis.setKeepLabelsInside(true);
            // The column comes from band.axis but the vertical extent from band.inner, the same
            // rectangle drawLines turns into the viewport, so ticks and curve share one height.
            axis.setRect(
                QRectF(band.axis.x(), band.inner.y(), band.axis.width(), band.inner.height()));
            axis.setScaleDiv(div);
            // Ticks stand where the curve is drawn, not on the rounded division.
            axis.setRange(lower, upper);
            axis.setLabelFormatter([zeroBelow](double value) {
                return formatPlotValue(std::abs(value) < zeroBelow ? 0.0 : value);
            });
            axis.draw(p);
        }
        p->setStrokeStyle(QNanoColor(170, 170, 170, 160));
        p->setLineWidth(1);
        const float left = float(band.plot.x());
        const float right = float(band.plot.x() + band.plot.width());
        const auto separator = [&](float y) {
            p->beginPath();
            p->moveTo(left, y);
            p->lineTo(right, y);
            p->stroke();
        };
        // The half pixel centres the one-pixel stroke on a pixel row: a band starting at 100 gets
        // its line at 100.5. Each band draws its upper edge, and the last one its lower edge as
        // well.
        separator(float(band.band.y()) + 0.5f);
        if (i == m_bands.size() - 1)
            separator(float(band.band.y() + band.band.height()) - 0.5f);
    }
}

// Gives one x per band in the curve's own coordinates, -1 at the left end of the range and 1 at
// the right. A shared cursor at 17.5 in a range of 10 to 20 gives 0.5 for every band. For the
// local pointer, an inner part starting at 50 and 500 wide turns 300 into 0. Positions outside the
// band fall outside -1 to 1 and are not clamped.
QList<float> LineStripWindow::readoutPositions() const
{
    QList<float> xs;
    xs.reserve(m_bands.size());
    const double span = m_timeWindow.to - m_timeWindow.from;
    if (!m_pointerInside && m_syncCursorVisible) {
        const float x
            = span > 0.0 ? float(2.0 * (m_syncCursorTime - m_timeWindow.from) / span - 1.0) : 0.0f;
        for (qsizetype i = 0; i < m_bands.size(); ++i)
            xs.append(x);
        return xs;
    }
    for (const StripBand& band : m_bands) {
        const int w = band.inner.width();
        xs.append(w > 0 ? float(2.0 * (m_pointer.x() - band.inner.x()) / w - 1.0) : 0.0f);
    }
    return xs;
}

void LineStripWindow::drawLineLabels(QNanoPainter* p)
{
    const QList<ReadoutEntry>& entries = m_readout.entries();
    // Entries and bands are paired by index, so nothing is drawn while their counts differ.
    if (entries.size() != m_bands.size())
        return;
    p->setFont(m_fonts.interfaceFont);
    p->setTextBaseline(QNanoPainter::BASELINE_TOP);
    const float valueX = float(m_layout.valueColumn.x() + m_layout.valueColumn.width() - 2);
    const float valueRoom = float(m_layout.valueColumn.width()) - 4;
    for (qsizetype i = 0; i < m_bands.size(); ++i) {
        const QRect& band = m_bands[i].band;
        const ReadoutEntry& entry = entries[i];
        // Too low a band for a line of text: its labels would cover the next band's.
        if (band.height() < m_textHeight + 4)
            continue;
        const float nameWidth = float(p->textBoundingBox(entry.name, 0, 0).width());
        // The box ends 6 px before the band's right edge, with 4 px of padding on either side of
        // the name: for an edge at 600 and a name 60 wide it runs from 526 to 594, with the text
        // starting at 530.
        const float boxX = float(band.x() + band.width()) - 14 - nameWidth;
        const float labelY = float(band.y() + 3);
        p->setFillStyle(QNanoColor(0, 0, 0, 180));
        p->fillRect(boxX, float(band.y() + 2), nameWidth + 8, m_textHeight + 2);
        p->setTextAlign(QNanoPainter::ALIGN_LEFT);
        p->setFillStyle(QNanoColor(255, 255, 255, 255));
        p->fillText(entry.name, std::round(boxX + 4), std::round(labelY));
        p->setTextAlign(QNanoPainter::ALIGN_RIGHT);
        p->setFillStyle(QNanoColor(255, 255, 0, 255));
        // The fuller form is tried first; when it is wider than the value column, the compact form
        // replaces it.
        QString value = formatBoundedValue(entry.value, 2);
        if (p->textBoundingBox(value, 0, 0).width() > valueRoom)
            value = formatCompactValue(entry.value);
        p->fillText(value, valueX, labelY);
    }
}

void LineStripWindow::drawHoverBox(QNanoPainter* p)
{
    const QList<ReadoutEntry>& readout = m_readout.entries();
    if (!m_pointerInside || readout.isEmpty())
        return;
    QList<ValueBoxEntry> entries;
    for (const ReadoutEntry& r : readout) {
        if (!r.name.isEmpty())
            entries.append(ValueBoxEntry{ r.name, r.color, double(r.value), true, {}, 0.0f });
    }
    // The first band's position stands for all of them, as the box shows a single time.
    const double x = readoutPositions().value(0);
    const double from = m_timeWindow.from;
    const double to = m_timeWindow.to;
    m_valueBox.setFont(m_fonts.interfaceFont);
    m_valueBox.setFontSize(12);
    m_valueBox.setAlpha(200);
    // Turns the position from -1 to 1 back into a time: 0.5 in a range of 10 to 20 gives 2.5 + 15
    // = 17.5.
    m_valueBox.setTime((to - from) * x * 0.5 + (to + from) * 0.5);
    m_valueBox.setEntries(entries);
    const QSize size = m_valueBox.sizeHint(p);
    const int px = int(m_pointer.x());
    const int py = int(m_pointer.y());
    int bx = px + 20;
    int by = py + 20;
    // A box that would cross the right or bottom edge moves to the other side of the pointer. In a
    // window 800 wide, a pointer at 700 and a box of 150 would reach 870, so the box goes to 530.
    if (bx + size.width() > width())
        bx = px - size.width() - 20;
    if (by + size.height() > height())
        by = py - size.height() - 20;
    m_valueBox.setPosition(bx, by);
    m_valueBox.paint(p);
    m_hoverBoxRect = QRect(QPoint(bx, by), size);
}

// Uses the local pointer, or else the shared time mapped by the reverse of cursorTime: 15 in a
// range of 10 to 20, with an axis of 50 px and 500 usable pixels, lands at 300. The negated test
// below drops NaN as well as the -1 stored when the pointer leaves.
void LineStripWindow::drawCursorLine(QNanoPainter* p)
{
    double x = m_pointer.x();
    const double span = m_timeWindow.to - m_timeWindow.from;
    if (!m_pointerInside && m_syncCursorVisible && span > 0.0) {
        const double usable = m_layout.plot.width() - m_layout.axisWidth;
        x = m_layout.plot.x() + m_layout.axisWidth
            + (m_syncCursorTime - m_timeWindow.from) / span * usable;
    }
    if (!(x >= 0.0))
        return;
    m_cursorLineX = int(std::floor(x));
    p->setFillStyle(QNanoColor(255, 0, 0, 255));
    p->fillRect(float(m_cursorLineX), 0, 1, float(height()));
}

// Paging takes precedence over follow, and drawStatus picks its colour by the same test; change
// both together.
QString LineStripWindow::statusText() const
{
    if (m_lines.isEmpty())
        return {};
    if (m_paging.isOn())
        return m_paging.statusText();
    if (m_timeWindow.follow)
        return QStringLiteral("FOLLOW");
    return {};
}

void LineStripWindow::drawStatus(QNanoPainter* p)
{
    const QString text = statusText();
    if (text.isEmpty())
        return;
    p->setFont(m_fonts.interfaceFont);
    p->setTextAlign(QNanoPainter::ALIGN_RIGHT);
    p->setTextBaseline(QNanoPainter::BASELINE_ALPHABETIC);
    p->setFillStyle(m_paging.isOn() ? QNanoColor(200, 200, 0, 200) : QNanoColor(0, 200, 0, 200));
    const QRect& status = m_layout.status;
    p->fillText(text, float(status.x() + status.width() - 10), float(status.y() + 16));
}

QStringList LineStripWindow::debugLines() const
{
    qint64 uploaded = 0;
    for (const auto& line : m_lines)
        uploaded += line->uploadedCount();
    return {
        QStringLiteral("nX: %1  nY: %2  scale(%3, %4)")
            .arg(m_normalisedPointer.x(), 8, 'f', 4)
            .arg(m_normalisedPointer.y(), 8, 'f', 4)
            .arg(m_timeWindow.from, 10, 'f', 3)
            .arg(m_timeWindow.to, 10, 'f', 3),
        QStringLiteral("vbo: %1").arg(uploaded, 9),
        GpuFrameTimer::timesLine(m_cpuMs, m_gpuMs),
    };
}

void LineStripWindow::drawDebugOverlay(QNanoPainter* p)
{
    const QRect& plot = m_layout.plot;
    OverlayText::draw(p, m_fonts.fixedFont, debugLines(), float(plot.x() + plot.width()),
                      float(plot.y() + plot.height()), m_textHeight);
}

// Runs on each painted frame but broadcasts only what changed since the last time. The sent values
// are stored before the broadcast, so a nested call with the same state finds nothing new to send.
// Exact comparison of doubles works because the values are copies, not recalculated.
void LineStripWindow::sendSync()
{
    PlotSyncManager* sync = PlotSyncManager::instance();
    if (!sync->contains(this))
        return;
    if (m_timeWindow.from != m_sentFrom || m_timeWindow.to != m_sentTo) {
        m_sentFrom = m_timeWindow.from;
        m_sentTo = m_timeWindow.to;
        sync->broadcastViewRange(this);
    }
    double time = 0.0;
    const bool visible = cursorTime(&time);
    // The time counts only while the cursor is visible; going from hidden to hidden sends nothing.
    if (visible != m_sentCursorVisible || (visible && time != m_sentCursorTime)) {
        m_sentCursorVisible = visible;
        m_sentCursorTime = time;
        sync->broadcastCursor(this, visible, time);
    }
}
