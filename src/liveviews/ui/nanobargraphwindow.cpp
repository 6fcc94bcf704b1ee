/*
 * Keeps one bar per result name, fed by a ring reader and painted by whichever mode is current.
 * handleJobResult copies the job and passes it through callOnOwnThread to
 * handleJobResultMainThread, which fills m_bars, the data by name, and m_barOrder, the names in
 * order of first arrival; paint walks that order and looks each bar up. Results are dropped until
 * initializeGL has made the fonts and set m_ready. A Space press changes just the mode index and
 * the switch time, from which panelOpacity works out the fade at each paint.
 */
#include "liveviews/ui/nanobargraphwindow.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "liveviews/basicbarmode.h"
#include "liveviews/datareceiver.h"
#include "liveviews/labelformatter.h"
#include "liveviews/ownthreadcall.h"
#include "liveviews/qnanocolor.h"
#include "liveviews/qnanopainter.h"
#include "liveviews/variancebarmode.h"

#include <QDateTime>
#include <QKeyEvent>

#include <algorithm>
#include <limits>

namespace {

constexpr char kLoggerName[] = "nanobargraph";
constexpr char kFontFile[] = ":/qnanopainter/data/Roboto-Regular.ttf";

} // namespace

NanoBarGraphWindow::NanoBarGraphWindow(QWindow* parent, JobResultRing* ring)
    : QNanoWindow(parent)
    , m_logger(fileLogger<kLoggerName>())
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    KLOG_DEBUG(m_logger, ">NanoBarGraphWindow");
    // currentMode() indexes this list without a check, so it is filled before the reader exists.
    // Space steps through it in this order.
    m_modes.push_back(std::make_unique<BasicBarMode>());
    m_modes.push_back(std::make_unique<VarianceBarMode>());
    DataReceiverHandle::Options options;
    options.drainIntervalMs = kDrainIntervalMs;
    options.readerName = QStringLiteral("Bar Graph");
    options.ring = ring;
    m_reader = DataReceiverHandle::create(*this, options);
    setClearColor(QColor(30, 30, 30));
    // Each swap asks for the next frame, which keeps the painting going. qOverload picks the
    // update() without arguments, as the base class has others that take a region.
    connect(this, &QOpenGLWindow::frameSwapped, this, qOverload<>(&QPaintDeviceWindow::update));
    resize(1000, 700);
}

NanoBarGraphWindow::~NanoBarGraphWindow()
{
    // Cuts the signals of this window first, the repaint loop among them, before the members they
    // lead to are torn down.
    disconnect();
    // The stopped flag is the barrier: no delivery runs on this window once it returns, and it
    // never waits for the receiver thread, which may have stopped already.
    m_reader.reset();
    // The painter goes with the base class, its context current.
    m_modes.clear();
}

void NanoBarGraphWindow::setClock(Clock clock)
{
    // The switch time and the fade are both read from this clock, so a clock set between the two
    // must share the old one's time base. A reading of 0 at a switch would count as no switch at
    // all.
    m_clock = std::move(clock);
}

void NanoBarGraphWindow::handleJobResult(QSharedPointer<CJob> job)
{
    if (!job || !isReady())
        return;
    // The lambda holds its own CJob, so the later handling does not depend on the caller's
    // pointer.
    callOnOwnThread(this, [this, copy = CJob(*job)] { handleJobResultMainThread(copy); });
}

void NanoBarGraphWindow::onNewJob(const CJob& job)
{
    callOnOwnThread(this, [this, copy = CJob(job)] { onNewJobMainThread(copy); });
}

void NanoBarGraphWindow::onNewJobMainThread(CJob argJob)
{
    Q_UNUSED(argJob);
    // The two go together: m_barOrder holds the keys of m_bars. The mode and any running fade stay
    // as they are.
    m_bars.clear();
    m_barOrder.clear();
    update();
}

void NanoBarGraphWindow::handleJobResultMainThread(CJob argJob)
{
    bool counted = false;
    for (const CJobResult& result : argJob.results) {
        double raw = 0;
        if (result.format == CJobResult::FormatReal)
            raw = result.realValue;
        else if (result.format == CJobResult::FormatInteger)
            raw = result.intValue;
        else
            continue;
        // Beyond single precision a value cannot be drawn either; narrowing it would be undefined.
        const float v = isDrawableValue(raw) ? float(raw) : std::numeric_limits<float>::quiet_NaN();
        // Set for an undrawable value too: a real result of 1e300 still makes or updates its bar,
        // with NaN. A job with no numeric result asks for no repaint.
        counted = true;
        const QString name = QString::fromStdString(result.name);
        // The map sorts by name, hence the separate order list: results B then A are drawn B, A. A
        // name that comes twice in one job makes the bar and then updates it.
        auto bar = m_bars.find(name);
        if (bar == m_bars.end()) {
            m_bars.insert(name, BarData::first(name, QString::fromStdString(result.unit), v));
            m_barOrder.append(name);
        } else {
            bar->update(v);
        }
    }
    if (counted)
        update();
}

void NanoBarGraphWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Space) {
        QNanoWindow::keyPressEvent(event);
        return;
    }
    m_currentMode = (m_currentMode + 1) % int(m_modes.size());
    // Restarts the fade, so a second Space during it brings the panel back to full opacity.
    m_modeSwitchTime = m_clock();
    update();
    event->accept();
}

void NanoBarGraphWindow::closeEvent(QCloseEvent* event)
{
    if (m_reader)
        m_reader->setStopped(true);
    QNanoWindow::closeEvent(event);
}

void NanoBarGraphWindow::initializeGL()
{
    QNanoWindow::initializeGL();
    // Jobs stay dropped: the window never gets ready.
    if (!canDraw())
        return;
    initializeOpenGLFunctions();
    m_nameFont = std::make_unique<QNanoFont>(QString::fromLatin1(kFontFile));
    m_nameFont->setPointSize(12);
    m_smallFont = std::make_unique<QNanoFont>(QString::fromLatin1(kFontFile));
    m_smallFont->setPointSize(9);
    // Stored last, after the functions and fonts are set up. The release pairs with the acquire in
    // isReady(), so a thread that reads true also sees that setup as done.
    m_ready.store(true, std::memory_order_release);
}

void NanoBarGraphWindow::resizeGL(int width, int height)
{
    if (!canDraw())
        return;
    // The sizes come in device-independent pixels and the viewport takes physical ones: 1000 by
    // 700 at a ratio of 1.5 gives 1500 by 1050.
    const qreal ratio = devicePixelRatio();
    glViewport(0, 0, int(width * ratio), int(height * ratio));
}

std::optional<float> NanoBarGraphWindow::panelOpacity() const
{
    if (m_modeSwitchTime == 0)
        return std::nullopt;
    const qint64 elapsed = m_clock() - m_modeSwitchTime;
    if (elapsed > kPanelFadeMs)
        return std::nullopt;
    // 500 ms after the switch gives 0.75, 2000 ms gives 0 and 2001 ms gives none. If the clock
    // steps back, elapsed is negative and the clamp holds the result at 1.
    return std::clamp(1.0f - float(elapsed) / float(kPanelFadeMs), 0.0f, 1.0f);
}

void NanoBarGraphWindow::paint(QNanoPainter* painter)
{
    if (m_modes.empty() || !m_nameFont)
        return;
    const BarVisualizationMode& mode = currentMode();
    const float rowWidth = float(width()) - 20;
    // Rows start at 10, 74, 138 and so on, each 60 high with a gap of 4.
    float y = kRowTop;
    for (const QString& name : std::as_const(m_barOrder)) {
        const auto bar = m_bars.constFind(name);
        if (bar == m_bars.constEnd())
            continue;
        mode.draw(painter, name, *bar, *m_nameFont, *m_smallFont, y, rowWidth, kRowHeight);
        y += kRowPitch;
    }
    // Drawn after the bars, so the panel lies on top of them.
    if (const std::optional<float> opacity = panelOpacity()) {
        drawModePanel(*painter, *opacity);
        if (*opacity > 0)
            update();
    }
}

void NanoBarGraphWindow::drawModePanel(QNanoPainter& p, float k)
{
    const BarVisualizationMode& mode = currentMode();
    // Centres the 300 wide panel: a width of 1000 puts its left edge at 350 and the text centre at
    // 500. The opacity scales each alpha below, so 0.5 turns the fill's 200 into 100.
    const float x0 = (float(width()) - 300) / 2;
    p.beginPath();
    p.roundedRect(x0, 20, 300, 60, 8);
    p.setFillStyle(QNanoColor(50, 50, 50, int(200 * k)));
    p.fill();
    p.setStrokeStyle(QNanoColor(100, 100, 100, int(255 * k)));
    p.setLineWidth(2);
    p.stroke();
    p.setTextAlign(QNanoPainter::ALIGN_CENTER);
    p.setTextBaseline(QNanoPainter::BASELINE_MIDDLE);
    p.setFont(*m_nameFont);
    p.setFillStyle(QNanoColor(255, 255, 255, int(255 * k)));
    p.fillText(tr("Mode: ") + mode.name(), x0 + 150, 40);
    p.setFont(*m_smallFont);
    p.setFillStyle(QNanoColor(200, 200, 200, int(200 * k)));
    p.fillText(mode.description(), x0 + 150, 60);
}
