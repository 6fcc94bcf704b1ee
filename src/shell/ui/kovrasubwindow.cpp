/*
 * Replaces the frame of an MDI sub-window with child widgets: a title bar whose signals drive the
 * window state, and eight handles around the border. resizeEvent() places them by hand and pushes
 * the content below the bar through layout margins. The active look is worked out afresh from the
 * area's active sub-window whenever the window state, the activation or the area's own signal
 * calls for it. The area is looked up again on each parent change, since a window can join one
 * after construction.
 */
#include "shell/ui/kovrasubwindow.h"

#include "shell/ui/kovratitlebar.h"
#include "shell/ui/resizehandle.h"

#include <QLayout>
#include <QMdiArea>
#include <QResizeEvent>

namespace {
// layoutHandles() also uses these sizes less one, as the literals 7 and 5, so a change here has to
// be made there too.
constexpr int kCornerSize = 8;
constexpr int kEdgeThickness = 6;
} // namespace

KovraSubWindow::KovraSubWindow(QWidget* parent)
    : QMdiSubWindow(parent, Qt::Window | Qt::FramelessWindowHint)
    , m_titleBar(new KovraTitleBar(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    m_titleBar->raise();
    connect(m_titleBar, &KovraTitleBar::minimizeRequested, this, &QWidget::showMinimized);
    // The state is read at the click, so one signal serves both maximizing and restoring.
    connect(m_titleBar, &KovraTitleBar::maximizeRequested, this, [this] {
        if (isMaximized())
            showNormal();
        else
            showMaximized();
    });
    connect(m_titleBar, &KovraTitleBar::closeRequested, this, &QWidget::close);
    connect(this, &QMdiSubWindow::windowStateChanged, this, &KovraSubWindow::updateActiveState);

    // The order has to match the rectangles in layoutHandles(), which are paired with the handles
    // by index.
    static constexpr ResizeHandle::Edge kOrder[]
        = { ResizeHandle::TopLeftCorner,  ResizeHandle::TopEdge,
            ResizeHandle::TopRightCorner, ResizeHandle::LeftEdge,
            ResizeHandle::RightEdge,      ResizeHandle::BottomLeftCorner,
            ResizeHandle::BottomEdge,     ResizeHandle::BottomRightCorner };
    for (ResizeHandle::Edge edge : kOrder)
        m_handles.append(new ResizeHandle(edge, this));
    layoutHandles();
    watchArea();
}

KovraSubWindow::~KovraSubWindow()
{
    // ~QMdiSubWindow still reports the state change of an active window, after this part of the
    // object is gone.
    disconnect(this, &QMdiSubWindow::windowStateChanged, this, &KovraSubWindow::updateActiveState);
    // The area can outlive this window and may signal while Qt's part of the destructor runs;
    // QObject would cut the connection only at the very end.
    if (QMdiArea* area = mdiArea())
        disconnect(area, &QMdiArea::subWindowActivated, this, &KovraSubWindow::updateActiveState);
}

ResizeHandle* KovraSubWindow::resizeHandle(int edge) const
{
    for (ResizeHandle* handle : m_handles) {
        if (handle->edge() == edge)
            return handle;
    }
    return nullptr;
}

void KovraSubWindow::updateActiveState()
{
    const QMdiArea* area = mdiArea();
    // A window outside any area counts as inactive.
    m_titleBar->setActive(area && area->activeSubWindow() == this);
}

bool KovraSubWindow::event(QEvent* event)
{
    const bool result = QMdiSubWindow::event(event);
    if (event->type() == QEvent::ParentChange)
        watchArea();
    return result;
}

void KovraSubWindow::watchArea()
{
    // The area's own signal comes after it has settled which sub-window is active.
    if (QMdiArea* area = mdiArea()) {
        // watchArea() can run more than once for the same area. The unique connection keeps a
        // single link, and it needs a member function, as a lambda cannot be compared.
        connect(area, &QMdiArea::subWindowActivated, this, &KovraSubWindow::updateActiveState,
                Qt::UniqueConnection);
    }
}

void KovraSubWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange)
        updateActiveState();
    QMdiSubWindow::changeEvent(event);
}

void KovraSubWindow::resizeEvent(QResizeEvent* event)
{
    QMdiSubWindow::resizeEvent(event);
    // Leaves one pixel free on the left, top and right: a window 300 wide gets a bar 298 wide.
    m_titleBar->setGeometry(1, 1, width() - 2, m_titleBar->height());
    m_titleBar->raise();
    // Runs after the bar is raised, so the handles end up above it and the top edge can still be
    // grabbed.
    layoutHandles();
    if (QWidget* content = widget()) {
        // The bar is in no layout, so the top margin has to reserve its height or it would cover
        // the content.
        if (QWidget* holder = content->parentWidget(); holder && holder->layout())
            holder->layout()->setContentsMargins(1, m_titleBar->height(), 1, 1);
    }
}

void KovraSubWindow::layoutHandles()
{
    // A resize can arrive before all the handles have been created; the loop below indexes exactly
    // eight.
    if (m_handles.size() != 8)
        return;
    const QRect r = rect();
    const int l = r.left();
    const int t = r.top();
    // QRect::right() is the last pixel inside. For a width of 200 it is 199, so a corner starts at
    // 192 and covers 192 to 199.
    const int rt = r.right();
    const int b = r.bottom();
    const int w = r.width();
    const int h = r.height();
    const QRect geometries[] = {
        { l, t, kCornerSize, kCornerSize },
        { l + kCornerSize, t, w - 2 * kCornerSize, kEdgeThickness },
        { rt - 7, t, kCornerSize, kCornerSize },
        { l, t + kCornerSize, kEdgeThickness, h - 2 * kCornerSize },
        { rt - 5, t + kCornerSize, kEdgeThickness, h - 2 * kCornerSize },
        { l, b - 7, kCornerSize, kCornerSize },
        { l + kCornerSize, b - 5, w - 2 * kCornerSize, kEdgeThickness },
        { rt - 7, b - 7, kCornerSize, kCornerSize },
    };
    for (int i = 0; i < 8; ++i)
        m_handles[i]->setGeometry(geometries[i]);
    for (ResizeHandle* handle : std::as_const(m_handles))
        handle->raise();
}
