#pragma once

#include "jobs/cjob.h"
#include "liveviews/ui/linestripwindow.h"
#include "support/drawnframe.h"

#include <QImage>
#include <QSize>
#include <QWidget>

namespace testsupport {

// A line-strip window embedded in a widget as its hosts embed it, offline, with its time origin
// and clock fixed so that nothing moves unless a test moves it.
class ShownLineStrip
{
public:
    static constexpr qint64 kStart = 1'700'000'000'000;

    // With lines above 0 the window starts with the layout of numberedJob(lines).
    explicit ShownLineStrip(int lines = 0, QSize size = { 1000, 600 });
    ~ShownLineStrip();

    // Parks the X pointer off the window, shows the host and waits for the first frame. Tests
    // that use it hold the X input lock (they move the pointer).
    bool show();
    // Asks for a repaint and waits until it is on screen.
    bool nextFrame();
    // A new frame as the window drew it.
    QImage grab();
    // The window as after the pointer left it.
    void pointerLeaves();
    // Live mode on, the clock at start + nowMs; the range follows from the next frame.
    void goLive(qint64 nowMs);

    LineStripWindow& window() const { return *m_window; }

private:
    QWidget m_host;
    DrawnFrameView<LineStripWindow>* m_window;
};

// A job of n real results "L0" … "Ln-1", each carrying value (index + 1) × scale.
CJob numberedJob(int n, qint64 endTime, double scale = 1.0);

} // namespace testsupport
