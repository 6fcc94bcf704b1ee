/*
 * Embeds QMainWindow docking as a child surface on which docks are direct children, found again
 * through the child list and not through a list of its own. The add functions place a dock, show
 * it and, for edge and below placement, may even out the space. Focus news arrives from the
 * application's focus changes, from tab activation and from setDockWidgetFocused(), and all three
 * end in reportFocused(), which remembers the widget and emits the signal. Reporting and equal
 * splitting each hang on a DockingConfig flag read at the moment of the call.
 */
#include "shell/ui/dockmanager.h"

#include "shell/dockingconfig.h"
#include "shell/ui/hostdockwidget.h"

#include <QApplication>

DockManager::DockManager(QWidget* parent)
    : QMainWindow(parent)
{
    // QMainWindow always makes itself a window; this one is a plain child.
    setWindowFlags(Qt::Widget);
    setDockNestingEnabled(true);
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks
                   | QMainWindow::AllowTabbedDocks);
    // QMainWindow deletes a central widget it already had when this one takes the place.
    if (auto* window = qobject_cast<QMainWindow*>(parent))
        window->setCentralWidget(this);
    // The signal covers the whole application, so onFocusChanged() has to sort out moves that
    // happen elsewhere.
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { onFocusChanged(now); });
    connect(this, &QMainWindow::tabifiedDockWidgetActivated, this,
            [this](QDockWidget* dock) { reportFocused(dock); });
}

HostDockWidget* DockManager::createDockWidget(const QString& title)
{
    return new HostDockWidget(title, this);
}

QList<HostDockWidget*> DockManager::dockWidgets() const
{
    // A floating dock keeps the manager as its parent, so it is found too; docks nested deeper
    // inside some content are not.
    return findChildren<HostDockWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

void DockManager::addDockAtEdge(Qt::DockWidgetArea edge, QDockWidget* dock)
{
    // Only the first docked match in child order is taken. With A and B on the left, adding C
    // evens out A and C and does not name B.
    QDockWidget* neighbour = nullptr;
    for (HostDockWidget* other : dockWidgets()) {
        if (other != dock && !other->isFloating() && dockWidgetArea(other) == edge) {
            neighbour = other;
            break;
        }
    }
    addDockWidget(edge, dock);
    dock->show();
    if (neighbour) {
        // Docks on a left or right edge are stacked, so their heights are shared; on the top or
        // bottom edge it is the widths.
        const bool vertical = edge == Qt::LeftDockWidgetArea || edge == Qt::RightDockWidgetArea;
        equalizeWith(neighbour, dock, vertical ? Qt::Vertical : Qt::Horizontal);
    }
}

void DockManager::addDockAsTab(QDockWidget* existing, QDockWidget* dock)
{
    tabifyDockWidget(existing, dock);
    dock->show();
    dock->raise(); // a new tab comes to the front
}

void DockManager::addDockBelow(QDockWidget* existing, QDockWidget* dock)
{
    addDockWidget(dockWidgetArea(existing), dock);
    splitDockWidget(existing, dock, Qt::Vertical);
    dock->show();
    equalizeWith(existing, dock, Qt::Vertical);
}

void DockManager::addDockFloating(QDockWidget* dock, const QRect& geometry)
{
    addDockWidget(Qt::RightDockWidgetArea, dock);
    // Floating comes before the geometry, because only a top-level window reads the rectangle as
    // global coordinates.
    dock->setFloating(true);
    dock->setGeometry(geometry);
    dock->show();
}

void DockManager::removeDock(QDockWidget* dock)
{
    // Qt hides the dock but neither deletes nor unparents it, so dockWidgets() still lists it
    // afterwards.
    removeDockWidget(dock);
}

void DockManager::setDockWidgetFocused(QDockWidget* dock)
{
    if (!dock)
        return;
    dock->show();
    // raise() also selects the dock's tab when it shares its place with others.
    dock->raise();
    if (dock->isFloating())
        dock->activateWindow();
    if (QWidget* content = dock->widget()) {
        QWidget* target = content->focusProxy() ? content->focusProxy() : content;
        // Takes a single step along the focus chain, which may lead out of the dock; the ancestor
        // test below then leaves the focus alone.
        if (target->focusPolicy() == Qt::NoFocus)
            target = target->nextInFocusChain();
        if (target && dock->isAncestorOf(target))
            target->setFocus(Qt::OtherFocusReason);
    }
    // Covers content that could not take the focus. If the focus change was already reported, the
    // repeat is dropped.
    reportFocused(dock);
}

void DockManager::onFocusChanged(QWidget* now)
{
    // Climbs from the focused widget to the dock or central widget holding it. A null widget skips
    // the loop, so the last report stands when the application loses focus.
    for (QWidget* w = now; w; w = w->parentWidget()) {
        if (w == this)
            return;
        if (w == centralWidget()
            || (qobject_cast<HostDockWidget*>(w) && w->parentWidget() == this)) {
            reportFocused(w);
            return;
        }
    }
}

void DockManager::reportFocused(QWidget* now)
{
    if (!DockingConfig::instance().testFlag(DockingConfig::FocusHighlighting))
        return;
    if (!now || now == m_focused)
        return;
    QWidget* old = m_focused.data();
    // Stored before the signal, so a slot calling focusedDockWidget() already gets the new widget.
    m_focused = now;
    emit focusedDockWidgetChanged(old, now);
}

void DockManager::equalizeWith(QDockWidget* existing, QDockWidget* dock,
                               Qt::Orientation orientation)
{
    if (!DockingConfig::instance().testFlag(DockingConfig::EqualSplitOnInsertion))
        return;
    // Equal weights: the layout scales them to the space the two share.
    resizeDocks({ existing, dock }, { 1000, 1000 }, orientation);
}
