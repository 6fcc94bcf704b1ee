#pragma once

#include "liveviews/ui/unifiedlineplot.h"
#include "support/drawnframe.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>

namespace testsupport {

// The unified plot embedded as its owners embed it, offline, with its clock and pointer fixed so
// that nothing moves unless a test moves it.
struct ShownUnifiedPlot
{
    static constexpr qint64 kStart = 1'700'000'000'000;

    explicit ShownUnifiedPlot(QSize size = { 1000, 600 });
    // Shows the host and waits for the first frame.
    bool show();
    // Asks for a repaint and waits until it is on screen.
    bool nextFrame();
    // A new frame as the plot drew it.
    QImage grab();
    // A line from (0 s, v0) to (30 s, v1).
    void ramp(const QString& key, const QColor& color, int index, float v0, float v1);

    qint64 now = kStart;
    QPoint pointer{ -100, -100 };
    QWidget host;
    DrawnFrameView<UnifiedLinePlot>* plot;
};

} // namespace testsupport
