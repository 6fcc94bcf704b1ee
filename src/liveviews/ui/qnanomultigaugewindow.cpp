/*
 * Holds a list of gauge states and paints them all as a grid in each frame. addGauge returns the
 * index by which callers later reach a gauge, and setGaugeValue stores the scaled value with its
 * angle. Setters request no repaint, because the swap-driven loop set up in the constructor picks
 * the change up.
 */
#include "liveviews/ui/qnanomultigaugewindow.h"

#include "liveviews/gaugedial.h"
#include "liveviews/gaugemath.h"
#include "liveviews/labelformatter.h"
#include "liveviews/qnanopainter.h"
#include "plots/linearscaleengine.h"

#include <algorithm>
#include <limits>

QNanoMultiGaugeWindow::QNanoMultiGaugeWindow(QWindow* parent)
    : QNanoWindow(parent)
{
    setClearColor(Qt::black);
    connect(this, &QOpenGLWindow::frameSwapped, this, qOverload<>(&QPaintDeviceWindow::update));
}

QNanoMultiGaugeWindow::~QNanoMultiGaugeWindow() = default;

int QNanoMultiGaugeWindow::addGauge(const GaugeDef& def)
{
    GaugeState state;
    state.def = def;
    state.value = def.minValue;
    state.angle = 0.0;
    state.scaleDiv = LinearScaleEngine::divideScale(
        def.minValue, def.maxValue, std::max(2, def.majorSteps), std::max(0, def.minorSteps), 0);
    m_gauges.append(state);
    return int(m_gauges.size()) - 1;
}

GaugeState* QNanoMultiGaugeWindow::gauge(int index)
{
    if (index < 0 || index >= m_gauges.size())
        return nullptr;
    // The pointer goes into the list's storage, so do not keep it across addGauge, which may move
    // the elements.
    return &m_gauges[index];
}

void QNanoMultiGaugeWindow::setGaugeValue(int index, double value)
{
    GaugeState* state = gauge(index);
    if (!state)
        return;
    state->value = value * state->def.factor;
    // Shown as "—", without a needle.
    if (!isDrawableValue(state->value))
        state->value = std::numeric_limits<double>::quiet_NaN();
    // The range is read as it stands, in scaled units; a caller that widens it must do so before
    // setting the value.
    state->angle = GaugeMath::valueAngle(state->value, state->def.minValue, state->def.maxValue);
}

void QNanoMultiGaugeWindow::initializeGL()
{
    QNanoWindow::initializeGL();
    if (!canDraw())
        return;
    initializeOpenGLFunctions();
    painter()->setAntialias(1.0f);
    painter()->setPixelAlign(QNanoPainter::PIXEL_ALIGN_HALF);
    painter()->setPixelAlignText(QNanoPainter::PIXEL_ALIGN_HALF);
    // paint draws nothing until this exists, so a window that cannot draw stays at its clear
    // colour.
    m_dial = std::make_unique<GaugeDial>();
}

// The layout is worked out in every frame.
void QNanoMultiGaugeWindow::resizeGL(int, int) { }

void QNanoMultiGaugeWindow::paint(QNanoPainter* painter)
{
    if (!m_dial || m_gauges.isEmpty())
        return;
    const int count = int(m_gauges.size());
    const QSizeF size(width(), height());
    // Squares depend on the count, so a newly added gauge rearranges the whole grid in the next
    // frame. The last argument tells the dial that it stands alone.
    for (int i = 0; i < count; ++i)
        m_dial->draw(*painter, m_gauges[i], GaugeMath::gaugeSquare(i, count, size), count == 1);
}
