/*
 * Times how long glFinish blocks and feeds that one reading to a duration metric and, inverted, to
 * a rate metric; the overlay's timing line uses the same inversion. Separately, it can tie a
 * window's update to its own frameSwapped signal.
 */
#include "liveviews/gpuframetimer.h"

#include <QElapsedTimer>
#include <QOpenGLFunctions>
#include <QOpenGLWindow>

GpuFrameTimer::GpuFrameTimer(const QString& drawMetric, const QString& fpsMetric)
    : m_draw(drawMetric)
    , m_fps(fpsMetric, QStringLiteral("fps"))
{
}

double GpuFrameTimer::measure(QOpenGLFunctions& gl, bool on)
{
    if (!on)
        return 0.0;
    QElapsedTimer gpu;
    gpu.start();
    gl.glFinish();
    const qint64 ns = gpu.nsecsElapsed();
    // One reading serves both metrics: 4,000,000 ns goes in as it is, and its 4 ms become 250 fps.
    const double ms = double(ns) / 1e6;
    m_draw.record(ns);
    m_fps.recordValue(ratePerSecond(ms));
    return ms;
}

double GpuFrameTimer::ratePerSecond(double ms)
{
    return ms > 0.0 ? 1000.0 / ms : 0.0;
}

QString GpuFrameTimer::timesLine(double cpuMs, double gpuMs)
{
    return QStringLiteral("cpu: %1 ms (%2 fps)   gpu: %3 ms (%4 fps)")
        .arg(cpuMs, 8, 'f', 3)
        .arg(ratePerSecond(cpuMs), 7, 'f', 1)
        .arg(gpuMs, 8, 'f', 3)
        .arg(ratePerSecond(gpuMs), 7, 'f', 1);
}

void setRepaintOnFrameSwap(QOpenGLWindow& window, bool on, QMetaObject::Connection& link)
{
    // Dropping the old link whichever way the switch goes is what keeps repeated calls from
    // stacking connections.
    QObject::disconnect(link);
    link = {};
    if (on) {
        link = QObject::connect(&window, &QOpenGLWindow::frameSwapped, &window,
                                qOverload<>(&QPaintDeviceWindow::update));
    }
}
