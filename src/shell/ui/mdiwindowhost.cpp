/*
 * Implements the window host's operations on a QMdiArea by handing the work on frames to
 * SubWindowFrames. The area is held weakly, so once it is gone the calls that need it do nothing
 * or return null.
 */
#include "shell/ui/mdiwindowhost.h"

#include "shell/ui/mdiarea.h"
#include "shell/ui/subwindowframes.h"

#include <QMdiSubWindow>

MdiWindowHost::MdiWindowHost(MdiArea* area, QObject* parent)
    : WindowHost(parent)
    , m_area(area)
{
    // Qt also sends this signal with a null sub-window when none is active any more, so the lookup
    // has to cope with null.
    connect(area, &QMdiArea::subWindowActivated, this,
            [this](QMdiSubWindow* sub) { emit activeWindowChanged(findHandle(sub)); });
}

WindowHandle* MdiWindowHost::activeWindow() const
{
    return m_area ? findHandle(m_area->activeSubWindow()) : nullptr;
}

void MdiWindowHost::tileWindows()
{
    if (m_area)
        m_area->tileSubWindows();
}

void MdiWindowHost::cascadeWindows()
{
    if (m_area)
        m_area->cascadeSubWindows();
}

QWidget* MdiWindowHost::attachWindow(QWidget* content, const WindowOptions& options)
{
    return m_area ? SubWindowFrames::attach(m_area, content, options) : nullptr;
}

QWidget* MdiWindowHost::detachWindow(QWidget* frame)
{
    auto* sub = qobject_cast<QMdiSubWindow*>(frame);
    return sub && m_area ? SubWindowFrames::detach(m_area, sub) : nullptr;
}

void MdiWindowHost::activateWindow(QWidget* frame)
{
    if (auto* sub = qobject_cast<QMdiSubWindow*>(frame); sub && m_area)
        SubWindowFrames::activate(m_area, sub);
}

void MdiWindowHost::closeWindow(QWidget* frame)
{
    frame->close();
}

void MdiWindowHost::setWindowTitle(QWidget* frame, const QString& title)
{
    frame->setWindowTitle(title);
}

void MdiWindowHost::ensureWindowSize(QWidget* frame, const QSize& size)
{
    // Grown past the area, a sub-window would put scroll bars on it and its edge out of sight.
    QSize wanted = size;
    if (m_area && !m_area->viewport()->size().isEmpty()) {
        const QSize room = m_area->viewport()->size();
        // The room is counted from the frame's own position: in an area of 1000 x 700, a frame at
        // (300, 200) that asks for 900 x 400 gets 700 x 400.
        wanted = wanted.boundedTo(QSize(room.width() - frame->x(), room.height() - frame->y()));
    }
    SubWindowFrames::ensureSize(frame, wanted);
}
