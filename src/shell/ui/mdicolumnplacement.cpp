#include "shell/ui/mdicolumnplacement.h"

#include "shell/ui/mdiarea.h"
#include "shell/ui/mdiwindowhost.h"
#include "shell/ui/subwindowframes.h"
#include "shell/ui/windowhandle.h"

#include <QEvent>
#include <QMdiSubWindow>

MdiColumnPlacement::MdiColumnPlacement(MdiWindowHost* host, WindowHandle* column, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_area(host ? host->mdiArea() : nullptr)
    , m_column(column)
{
    if (!m_host || !m_area || !columnWindow())
        return;
    m_area->viewport()->installEventFilter(this);
    connect(m_host, &WindowHost::windowOpened, this, &MdiColumnPlacement::placeDocument);
    fitColumn();
}

QMdiSubWindow* MdiColumnPlacement::columnWindow() const
{
    return m_column ? m_column->subWindow() : nullptr;
}

bool MdiColumnPlacement::isPinned() const
{
    const QMdiSubWindow* sub = columnWindow();
    // The column may widen itself (its size hint grows once its list is loaded), and the user
    // may choose its width; a move or another height means the user has placed it.
    return !m_released && sub && m_area && sub->pos() == m_placed.topLeft()
        && sub->height() == m_placed.height();
}

bool MdiColumnPlacement::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && m_area && watched == m_area->viewport())
        fitColumn();
    return QObject::eventFilter(watched, event);
}

void MdiColumnPlacement::fitColumn()
{
    QMdiSubWindow* sub = columnWindow();
    if (!sub || !m_area || m_released)
        return;
    if (sub->isMinimized() || sub->isMaximized())
        return;
    const bool first = m_placed.isNull();
    if (!first && !isPinned()) {
        m_released = true;
        return;
    }
    const QSize room = m_area->viewport()->size();
    // The size hint's width until the column or the user has chosen another.
    const int width
        = first || sub->width() == m_placed.width() ? sub->sizeHint().width() : sub->width();
    m_placed = QRect(0, 0, qMin(width, room.width()), room.height());
    sub->setGeometry(m_placed);
}

void MdiColumnPlacement::placeDocument(WindowHandle* handle)
{
    QMdiSubWindow* sub = handle ? handle->subWindow() : nullptr;
    if (!sub || handle == m_column || !isPinned() || !m_area)
        return;
    const int shift = kCascadeStep * (m_cascade++ % kCascadePositions);
    const int left = columnWindow()->geometry().right() + 1;
    sub->move(left + shift, shift);
    // Its first show fits it into the area, beside the column where there is room.
    SubWindowFrames::keepRightOf(sub, left);
}
