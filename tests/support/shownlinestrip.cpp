/*
 * Shows a line-strip window inside a host widget under a fixed clock, so that a test decides when
 * time, pointer and content change. The constructor prepares the window offline, show() brings up
 * the first frame, and nextFrame() and grab() then deliver later ones. numberedJob() makes jobs
 * with predictable names and values.
 */
#include "support/shownlinestrip.h"

#include "liveviews/datareceiver.h"
#include "liveviews/ui/linestripwindow.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>

namespace testsupport {

ShownLineStrip::ShownLineStrip(int lines, QSize size)
    : m_window(new DrawnFrameView<LineStripWindow>)
{
    // The container takes ownership of the window and is itself a child of m_host, so m_window is
    // not deleted here.
    QWidget* container = QWidget::createWindowContainer(m_window, &m_host);
    m_host.resize(size);
    container->resize(size);
    m_window->setLiveMode(false);
    m_window->setStartTime(kStart);
    m_window->setClock([] { return kStart; });
    if (lines > 0)
        m_window->onNewJob(numberedJob(lines, kStart));
}

ShownLineStrip::~ShownLineStrip() = default;

bool ShownLineStrip::show()
{
    // The X pointer rests mid-screen, over the window, and would send its own moves; tests
    // place the pointer themselves.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        QCursor::setPos(screen->geometry().bottomRight());
    QSignalSpy swapped(m_window, &QOpenGLWindow::frameSwapped);
    m_host.show();
    const bool shown = swapped.wait(5000);
    // Sent even when no frame came in time, so that the window does not keep a hover state from
    // the wait.
    pointerLeaves();
    return shown;
}

bool ShownLineStrip::nextFrame()
{
    QSignalSpy swapped(m_window, &QOpenGLWindow::frameSwapped);
    // update() only schedules the repaint; the event loop inside wait() carries it out.
    m_window->update();
    return swapped.wait(5000);
}

QImage ShownLineStrip::grab()
{
    return m_window->drawnFrame().convertToFormat(QImage::Format_RGB32);
}

void ShownLineStrip::pointerLeaves()
{
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(m_window, &leave);
}

void ShownLineStrip::goLive(qint64 nowMs)
{
    // The clock stands still at the given moment: 5000 makes it read kStart plus five seconds on
    // each call. It is set before live mode goes on, so live mode does not start from the old
    // time.
    m_window->setClock([nowMs] { return kStart + nowMs; });
    m_window->setLiveMode(true);
}

CJob numberedJob(int n, qint64 endTime, double scale)
{
    CJob job("MOTOR", "STATUS_LESEN");
    job.endTime = endTime;
    for (int i = 0; i < n; ++i) {
        CJobResult r;
        r.name = "L" + std::to_string(i);
        r.format = CJobResult::FormatReal;
        // Values start at one scale step, not at 0: three results with scale 0.5 carry 0.5, 1.0
        // and 1.5.
        r.realValue = (i + 1) * scale;
        job.addResult(r);
    }
    return job;
}

} // namespace testsupport
