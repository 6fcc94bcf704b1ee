/*
 * Shows one value as a dial with ticks, needle, text and a frame-rate line. Values enter through
 * setValue or onJobFinished and meet in showValue, which caches the number, its text and its
 * angle; painting reads just that cache. The range in m_def and the ticks in m_scaleDiv belong
 * together, so a grown range is followed by a new division before the value is shown. initializeGL
 * makes the fonts and resizeGL the geometry that drawDial relies on.
 */
#include "liveviews/ui/qnanogaugewindow.h"

#include "liveviews/gaugedial.h"
#include "liveviews/gaugemath.h"
#include "liveviews/labelformatter.h"
#include "liveviews/qnanocolor.h"
#include "liveviews/qnanopainter.h"
#include "liveviews/qnanoradialgradient.h"
#include "plots/linearscaleengine.h"

#include <QDateTime>
#include <QOpenGLContext>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The text with a glow: copies in the glow colour at each offset along x and along y.
void glowText(QNanoPainter& p, const QString& text, float x, float y,
              std::initializer_list<float> offsets, const QNanoColor& glow, const QNanoColor& color)
{
    // The glow goes down first so that the sharp text lies on top. Each offset adds four copies,
    // so { 0.5, 1.0 } paints the text nine times in all.
    p.setFillStyle(glow);
    for (float o : offsets) {
        p.fillText(text, x + o, y);
        p.fillText(text, x - o, y);
        p.fillText(text, x, y + o);
        p.fillText(text, x, y - o);
    }
    p.setFillStyle(color);
    p.fillText(text, x, y);
}

} // namespace

QNanoGaugeWindow::QNanoGaugeWindow(QWindow* parent)
    : QNanoWindow(parent)
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    // A scale of 0 to 7000 stands until a job binds the window and replaces the definition.
    m_def.minValue = 0.0;
    m_def.maxValue = 7000.0;
    m_def.unit = QStringLiteral("min x 1000");
    m_def.decimals = 0;
    m_def.factor = 1.0;
    m_def.majorSteps = 10;
    m_def.minorSteps = 4;
    // The clamps keep at least two major steps and no negative minor count, whatever the
    // definition holds.
    m_scaleDiv = LinearScaleEngine::divideScale(m_def.minValue, m_def.maxValue,
                                                std::max(2, m_def.majorSteps),
                                                std::max(0, m_def.minorSteps), 0);
    // Each swapped frame asks for the next one, so the window repaints continuously and the frame
    // timing has something to measure.
    connect(this, &QOpenGLWindow::frameSwapped, this, qOverload<>(&QPaintDeviceWindow::update));
}

QNanoGaugeWindow::~QNanoGaugeWindow() = default;

void QNanoGaugeWindow::setValue(double value)
{
    // showValue expects a value that is already scaled; onJobFinished applies the factor itself
    // and calls it directly.
    showValue(value * m_def.factor);
}

void QNanoGaugeWindow::showValue(double value)
{
    // An undrawable value is kept as NaN, so value() never returns a number the dial could not
    // show.
    m_value = isDrawableValue(value) ? value : std::numeric_limits<double>::quiet_NaN();
    m_valueText = GaugeMath::formatValue(value, m_def.decimals);
    // The angle is fixed here against the current range. A range that changes later does not move
    // the needle until the next value.
    m_angle = GaugeMath::valueAngle(value, m_def.minValue, m_def.maxValue);
    update();
}

void QNanoGaugeWindow::onJobFinished(QSharedPointer<CJob> argJob, int result)
{
    if (argJob)
        onJobFinished(CJob(*argJob), result);
}

void QNanoGaugeWindow::onJobFinished(CJob argJob, int)
{
    if (!m_bound) {
        // Binding happens once, to the first qualifying result in the job's own order. A job
        // without one leaves the window unbound for the next job to try.
        const auto first
            = std::find_if(argJob.results.begin(), argJob.results.end(), &GaugeMath::qualifies);
        if (first == argJob.results.end())
            return;
        m_def.jobName = QString::fromStdString(argJob.jobName);
        m_def.resultName = QString::fromStdString(first->name);
        m_def.label = m_def.resultName;
        // "SPEED_WERT" becomes "SPEED"; the match ignores case and removes the text wherever it
        // occurs.
        m_def.label.remove(QStringLiteral("_WERT"), Qt::CaseInsensitive);
        m_def.unit = QString::fromStdString(first->unit);
        // The starting scale is dropped for an empty range, which growRange then opens from the
        // values.
        m_def.minValue = 0.0;
        m_def.maxValue = 0.0;
        m_def.decimals = 2;
        m_def.factor = 1.0;
        m_bound = true;
    }
    // The job that has just bound the window passes this test too, so its value is shown at once.
    // Other jobs are ignored from then on.
    if (QString::fromStdString(argJob.jobName).compare(m_def.jobName, Qt::CaseInsensitive) != 0)
        return;
    const auto match
        = std::find_if(argJob.results.begin(), argJob.results.end(), [&](const CJobResult& r) {
              return QString::fromStdString(r.name).compare(m_def.resultName, Qt::CaseInsensitive)
                  == 0;
          });
    if (match == argJob.results.end())
        return;
    const double v = match->toDouble() * m_def.factor;
    // Grow the range and divide the ticks before showValue, which computes the angle from m_def.
    if (GaugeMath::growRange(m_def, v))
        m_scaleDiv = LinearScaleEngine::divideScale(m_def.minValue, m_def.maxValue,
                                                    std::max(2, m_def.majorSteps),
                                                    std::max(0, m_def.minorSteps), 0);
    showValue(v);
}

void QNanoGaugeWindow::initializeGL()
{
    QNanoWindow::initializeGL();
    if (!canDraw())
        return;
    // The gl calls in paintGL need these entry points resolved first.
    initializeOpenGLFunctions();
    painter()->setAntialias(1.0f);
    painter()->setPixelAlign(QNanoPainter::PIXEL_ALIGN_HALF);
    painter()->setPixelAlignText(QNanoPainter::PIXEL_ALIGN_HALF);
    const QString regular = QNanoFont::builtInFontFile(QNanoFont::DEFAULT_FONT_NORMAL);
    // The fonts stay null when canDraw refuses above; paintGL asks the same question before it
    // uses them.
    m_valueFont
        = std::make_unique<QNanoFont>(QNanoFont::builtInFontFile(QNanoFont::DEFAULT_FONT_BOLD));
    m_valueFont->setPointSize(32);
    m_unitFont = std::make_unique<QNanoFont>(regular);
    m_unitFont->setPointSize(12);
    m_tickFont = std::make_unique<QNanoFont>(regular);
    m_tickFont->setPointSize(12);
    m_statsFont = std::make_unique<QNanoFont>(regular);
    m_statsFont->setPointSize(10);
}

void QNanoGaugeWindow::resizeGL(int width, int height)
{
    // The dial is the largest square inside the margins, anchored at the top left. A 408 x 300
    // window gives a side of 292, the centre at (150, 150) and a radius of 145.
    const double side = std::min(width, height) - 2 * m_margin;
    m_square = QRectF(m_margin, m_margin, side, side);
    m_center = m_square.center();
    m_radius = (side - 2) / 2;
}

void QNanoGaugeWindow::paintGL()
{
    if (!canDraw())
        return;
    // Taken at the start of each frame, so the interval covers drawing and the wait for the swap.
    m_timing.frame(m_clock());
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    QNanoPainter* p = painter();
    if (!p)
        return;
    p->beginFrame(float(width()), float(height()), float(devicePixelRatio()));
    drawDial(*p);
    // drawDial leaves its own font, alignment and fill behind, so the read-out sets all of them
    // again.
    p->setFont(*m_statsFont);
    p->setTextAlign(QNanoPainter::ALIGN_RIGHT);
    p->setTextBaseline(QNanoPainter::BASELINE_TOP);
    p->setFillStyle(QNanoColor(0, 255, 0, 255));
    p->fillText(QStringLiteral("%1 FPS / %2 ms")
                    .arg(m_timing.framesPerSecond(), 0, 'f', 1)
                    .arg(m_timing.lastIntervalMs(), 0, 'f', 1),
                float(width() - 10), 10);
    p->endFrame();
}

void QNanoGaugeWindow::drawDial(QNanoPainter& p)
{
    const double S = m_square.width();
    const double R = m_radius;
    const QPointF c = m_center;
    const float cx = float(c.x());
    const float cy = float(c.y());
    // Line widths and tick lengths scale with the dial. For a side of 292 and a radius of 145, a
    // is 8.3, e about 24.2 and f about 3.3.
    const float a = float(S / 40 + 1);
    const float e = float(R / 6);
    const float f = a * 0.4f;

    p.beginPath();
    p.rect(0, 0, float(width()), float(height()));
    p.setFillStyle(QNanoRadialGradient(cx, cy, 0, float(1.5 * R), QNanoColor(20, 5, 5, 255),
                                       QNanoColor(5, 0, 0, 255)));
    p.fill();

    GaugeDial::drawDialArcs(p, c, float(R), a);

    // One number of decimals serves all major labels, so they line up in style around the dial.
    const int decimals = GaugeMath::tickLabelDecimals(m_scaleDiv.ticks[LinearScaleDiv::MajorTick]);
    p.setFont(*m_tickFont);
    p.setTextAlign(QNanoPainter::ALIGN_CENTER);
    p.setTextBaseline(QNanoPainter::BASELINE_MIDDLE);
    for (double t : m_scaleDiv.ticks[LinearScaleDiv::MajorTick]) {
        const double angle = GaugeMath::angleFor(t, m_def.minValue, m_def.maxValue);
        // Wide faint strokes first, the solid one last: with f at 3.3 the widths are 7.3, 5.3 and
        // 3.3, which reads as a glow.
        GaugeDial::strokeRay(p, c, R - 1, R - e, angle, f + 4, GaugeDial::red(80));
        GaugeDial::strokeRay(p, c, R - 1, R - e, angle, f + 2, GaugeDial::red(40));
        GaugeDial::strokeRay(p, c, R - 1, R - e, angle, f, GaugeDial::red(255));
        // The label is centred 25 units inside the tick's inner end, so it keeps that distance at
        // each dial size.
        const QPointF at = GaugeMath::rayPoint(c, R - e - 25, angle);
        glowText(p, formatBoundedValue(t, decimals), float(at.x()), float(at.y()), { 0.5f, 1.0f },
                 GaugeDial::red(100), GaugeDial::red(255));
    }
    for (double t : m_scaleDiv.ticks[LinearScaleDiv::MediumTick]) {
        const double angle = GaugeMath::angleFor(t, m_def.minValue, m_def.maxValue);
        GaugeDial::strokeRay(p, c, R - 1, R - 0.7 * e, angle, 0.6f * f + 2, GaugeDial::red(60));
        GaugeDial::strokeRay(p, c, R - 1, R - 0.7 * e, angle, 0.6f * f, GaugeDial::red(200));
    }
    for (double t : m_scaleDiv.ticks[LinearScaleDiv::MinorTick]) {
        const double angle = GaugeMath::angleFor(t, m_def.minValue, m_def.maxValue);
        GaugeDial::strokeRay(p, c, R - 1, R - 0.5 * e, angle, 0.4f * f + 1.5f, GaugeDial::red(40));
        GaugeDial::strokeRay(p, c, R - 1, R - 0.5 * e, angle, 0.4f * f, GaugeDial::red(150));
    }
    if (!m_def.unit.isEmpty()) {
        p.setFont(*m_unitFont);
        // The unit sits above the centre and the value text below it: with cy at 150 they are at
        // 90 and 225.
        const float uy = 0.6f * cy;
        p.setFillStyle(GaugeDial::red(80));
        p.fillText(m_def.unit, cx + 0.5f, uy);
        p.fillText(m_def.unit, cx - 0.5f, uy);
        p.setFillStyle(QNanoColor(255, 90, 90, 255));
        p.fillText(m_def.unit, cx, uy);
    }

    const double needle = GaugeMath::needleAngle(m_angle);
    // A value without a finite angle gets no needle, while the dial and the text are still drawn.
    if (std::isfinite(needle))
        GaugeDial::strokeRay(p, c, 0, 0.85 * R, needle, a * 0.28f, GaugeDial::red(255));

    const float h = float(S / 30);
    // Drawn after the needle so that the hub covers its inner end.
    GaugeDial::drawHub(p, c, h, 3.0f);

    if (!m_valueText.isEmpty()) {
        p.setFont(*m_valueFont);
        p.setTextAlign(QNanoPainter::ALIGN_CENTER);
        p.setTextBaseline(QNanoPainter::BASELINE_MIDDLE);
        glowText(p, m_valueText, cx, 1.5f * cy, { 0.7f, 1.4f, 2.1f }, GaugeDial::red(100),
                 QNanoColor(255, 90, 90, 255));
    }
}
