#pragma once

#include "diagnostics/gaugemetric.h"
#include "diagnostics/timingmetric.h"

#include <QMetaObject>
#include <QString>

class QOpenGLFunctions;
class QOpenGLWindow;

// The GPU time of a GL plot's frame: a timed glFinish fed into the plot's draw-time and rate
// metrics. Waiting for the GPU stalls the frame, so plots measure only while their debug overlay
// shows. GUI thread, with the plot's context current.
class GpuFrameTimer
{
public:
    GpuFrameTimer(const QString& drawMetric, const QString& fpsMetric);

    // The frame's GPU milliseconds when on, else 0 without touching the GPU or the metrics.
    double measure(QOpenGLFunctions& gl, bool on);

    // Frames per second for a frame time; 0 when the time is not positive.
    static double ratePerSecond(double ms);
    // "cpu: … ms (… fps)   gpu: … ms (… fps)", the debug overlays' timing line.
    static QString timesLine(double cpuMs, double gpuMs);

private:
    kovra::TimingMetric m_draw;
    kovra::GaugeMetric m_fps;
};

// Live plots repaint at the display's swap rate: every swapped frame asks for the next one.
// Switching on twice keeps one link.
void setRepaintOnFrameSwap(QOpenGLWindow& window, bool on, QMetaObject::Connection& link);
