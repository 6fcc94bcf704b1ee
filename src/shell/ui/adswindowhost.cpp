/*
 * Places windows in one of two frames: attachWindow() turns a window into a dock of the
 * DockManager or into a sub-window of the MDI area. Docks go to one of four slots, float, or, if
 * they can be toggled, gather in a side area on the right. Focus changes of the docks and
 * activations in the area both end in setActive(), which alone changes m_active. The toggle action
 * asks for the opposite placement through setWindowDocked().
 */
#include "shell/ui/adswindowhost.h"

#include "shell/dockingconfig.h"
#include "shell/ui/dockmanager.h"
#include "shell/ui/hostdockwidget.h"
#include "shell/ui/mdiarea.h"
#include "shell/ui/screenfit.h"
#include "shell/ui/subwindowframes.h"
#include "shell/ui/windowhandle.h"
#include "shell/windowplacement.h"

#include <QAction>
#include <QGuiApplication>
#include <QIcon>
#include <QLayout>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

AdsWindowHost::AdsWindowHost(QWidget* mainWindow, MdiArea* area, bool toolsFloating,
                             QObject* parent)
    : WindowHost(parent)
    , m_mainWindow(mainWindow)
    , m_toolsFloating(toolsFloating)
    , m_area(area)
{
    // Active-window tracking relies on the dock manager reporting focus changes.
    DockingConfig::instance().setFlag(DockingConfig::FocusHighlighting, true);
    DockingConfig::instance().setAutoHideFlags(DockingConfig::kDefaultAutoHideFlags);

    m_dockManager = new DockManager(mainWindow);
    // A plain widget needs the manager in its layout. An existing layout is reused, as a widget
    // can have only one.
    if (mainWindow && !qobject_cast<QMainWindow*>(mainWindow)) {
        QLayout* layout = mainWindow->layout();
        if (!layout) {
            layout = new QVBoxLayout(mainWindow);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        layout->addWidget(m_dockManager);
    }

    // The documents area takes the centre; it is no dock, so it never tabs, floats or closes.
    m_central = new QWidget;
    m_central->setObjectName(QString::fromLatin1(kCentralObjectName));
    m_central->setWindowTitle(tr("Documents"));
    auto* centralLayout = new QVBoxLayout(m_central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->addWidget(area);
    m_dockManager->setCentralWidget(m_central);

    connect(area, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
        // A sub-window without a handle changes nothing, and the comparison with m_active avoids a
        // second signal for the same window.
        if (WindowHandle* handle = findHandle(sub); handle && handle != m_active)
            setActive(handle);
    });
    // A closed window is no longer the active one, although its handle lingers until its
    // deferred deletion.
    connect(this, &WindowHost::windowClosed, this, [this](WindowHandle* handle) {
        if (handle == m_active)
            setActive(nullptr);
    });
    connect(m_dockManager, &DockManager::focusedDockWidgetChanged, this,
            [this](QWidget*, QWidget* now) {
                // Focus on the centre stands for the area's active sub-window, or for no window
                // once the area is gone. Focus on anything else without a handle keeps the last
                // active window.
                if (now == m_central) {
                    WindowHandle* handle = m_area ? findHandle(m_area->activeSubWindow()) : nullptr;
                    if (handle != m_active)
                        setActive(handle);
                } else if (WindowHandle* handle = findHandle(now); handle && handle != m_active) {
                    setActive(handle);
                }
            });
}

// Assigns before emitting, so a listener that calls activeWindow() already gets the new handle.
// There is no check for an unchanged handle here; the callers that pass one compare first.
void AdsWindowHost::setActive(WindowHandle* handle)
{
    m_active = handle;
    emit activeWindowChanged(handle);
}

QByteArray AdsWindowHost::saveState() const
{
    return m_dockManager->saveState(0);
}

void AdsWindowHost::restoreState(const QByteArray& state)
{
    if (!state.isEmpty())
        m_dockManager->restoreState(state, 0);
}

void AdsWindowHost::tileWindows()
{
    if (m_area)
        m_area->tileSubWindows();
}

void AdsWindowHost::cascadeWindows()
{
    if (m_area)
        m_area->cascadeSubWindows();
}

QWidget* AdsWindowHost::attachWindow(QWidget* content, const WindowOptions& options)
{
    if (options.placement == WindowOptions::Dock)
        return addDockWindow(content, options);
    // The area may be deleted before the host; documents can then no longer be attached, while
    // docks still can.
    if (!m_area)
        return nullptr;
    QMdiSubWindow* sub = SubWindowFrames::attach(m_area, content, options);
    if (options.dockToggle) {
        QMenu* menu = sub->systemMenu();
        if (menu) {
            menu->addSeparator();
            menu->addAction(makeDockToggleAction(sub, false));
        }
    }
    return sub;
}

QWidget* AdsWindowHost::addDockWindow(QWidget* content, const WindowOptions& options)
{
    HostDockWidget* dock = m_dockManager->createDockWidget(options.title);
    if (!options.id.isEmpty())
        dock->setObjectName(options.id);
    dock->setWidget(content);

    // Moving is always allowed; floating and closing depend on the options.
    QDockWidget::DockWidgetFeatures features = QDockWidget::DockWidgetMovable;
    if (options.floatable)
        features |= QDockWidget::DockWidgetFloatable;
    if (options.closable)
        features |= QDockWidget::DockWidgetClosable;
    dock->setFeatures(features);
    dock->setCustomCloseHandling(true);

    // A window that can be toggled ignores both the floating mode and dockArea. The first one
    // takes the right edge, and later ones become tabs of a side dock that is still docked.
    if (options.dockToggle) {
        dock->addTitleBarAction(makeDockToggleAction(dock, true));
        if (QDockWidget* side = liveMember(m_sideArea))
            m_dockManager->addDockAsTab(side, dock);
        else
            m_dockManager->addDockAtEdge(Qt::RightDockWidgetArea, dock);
        m_sideArea.append(dock);
    } else if (!m_toolsFloating || options.forceDocked) {
        placeInSlot(dock, options.dockArea);
    } else {
        placeFloating(dock, content, options);
    }
    return dock;
}

void AdsWindowHost::placeInSlot(HostDockWidget* dock, int slot)
{
    // An unknown slot becomes Right, which also keeps the indexes into m_slots and kEdges in
    // range.
    if (slot < WindowOptions::Left || slot > WindowOptions::LeftBottom)
        slot = WindowOptions::Right;
    // A slot that still has a docked member takes the new dock as a tab; an empty one is opened
    // anew.
    if (QDockWidget* existing = liveMember(m_slots[slot])) {
        m_dockManager->addDockAsTab(existing, dock);
    } else if (slot == WindowOptions::LeftBottom) {
        // LeftBottom sits below the dock in the Left slot, or takes the left edge itself when that
        // slot has none docked.
        if (QDockWidget* left = liveMember(m_slots[WindowOptions::Left]))
            m_dockManager->addDockBelow(left, dock);
        else
            m_dockManager->addDockAtEdge(Qt::LeftDockWidgetArea, dock);
    } else {
        // Indexed by the slot, so the order must follow the slot numbers; LeftBottom never gets
        // here.
        static constexpr Qt::DockWidgetArea kEdges[]
            = { Qt::LeftDockWidgetArea, Qt::RightDockWidgetArea, Qt::BottomDockWidgetArea };
        m_dockManager->addDockAtEdge(kEdges[slot], dock);
    }
    // Remembered so that the next dock for this slot finds it as a tab partner.
    m_slots[slot].append(dock);
}

void AdsWindowHost::placeFloating(HostDockWidget* dock, QWidget* content,
                                  const WindowOptions& options)
{
    // Four fifths of the main window: 1000 x 800 allows at most 800 x 640.
    const QSize limit = m_mainWindow
        ? QSize(m_mainWindow->width() * 4 / 5, m_mainWindow->height() * 4 / 5)
        : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    QSize size = options.size.isValid() ? options.size : content->sizeHint();
    // The limit is applied last and beats the minimum: a main window 300 wide gives a dock 240
    // wide, not 320.
    size = size.expandedTo(QSize(kMinFloatingWidth, kMinFloatingHeight)).boundedTo(limit);

    const QPoint centre = m_mainWindow ? m_mainWindow->mapToGlobal(m_mainWindow->rect().center())
                                       : QPoint(size.width() / 2, size.height() / 2);
    // The offset runs 0, 30 and so on up to 210 pixels, right and down; the ninth window starts at
    // 0 again.
    const int shift = kFloatingStep * (m_floatCounter % kFloatingPositions);
    ++m_floatCounter;
    QRect geometry(QPoint(0, 0), size);
    geometry.moveCenter(centre + QPoint(shift, shift));
    // Null when the centre lies on no screen. The main window's screen then serves, and without
    // that the geometry stays as computed.
    const QScreen* screen = QGuiApplication::screenAt(geometry.center());
    if (!screen && m_mainWindow)
        screen = m_mainWindow->screen();
    const QSize minimum = content->minimumSize().expandedTo(content->minimumSizeHint());
    if (screen)
        geometry = WindowPlacement::fitInside(screen->availableGeometry(), geometry, minimum);
    m_dockManager->addDockFloating(dock, geometry);
    // The title bar the window system adds is known only once the window shows.
    QTimer::singleShot(0, dock, [dock] {
        if (dock->isFloating() && dock->isVisible())
            ScreenFit::keepOnScreen(dock);
    });
}

// Drops the entries of deleted docks from the group, then returns the first member that is docked,
// or null. Floating members are passed over but stay listed, so they count again once docked.
QDockWidget* AdsWindowHost::liveMember(DockGroup& group) const
{
    group.removeAll(QPointer<QDockWidget>());
    for (const QPointer<QDockWidget>& dock : std::as_const(group)) {
        if (!dock->isFloating() && m_dockManager->dockWidgetArea(dock) != Qt::NoDockWidgetArea)
            return dock;
    }
    return nullptr;
}

// towardsDocuments is true for an action on a dock and false for one on a sub-window. The target
// owns the action, so both go together.
QAction* AdsWindowHost::makeDockToggleAction(QWidget* target, bool towardsDocuments)
{
    auto* action = new QAction(target);
    if (towardsDocuments) {
        action->setText(tr("Move to documents area"));
        action->setToolTip(tr("Move this window back into the documents (MDI) area"));
        action->setIcon(QIcon(QStringLiteral(":/icons/toolbar/undock.svg")));
    } else {
        action->setText(tr("Dock"));
        action->setToolTip(tr("Dock this window beside the documents area"));
        action->setIcon(QIcon(QStringLiteral(":/icons/toolbar/dock.svg")));
    }
    // The frame can be deleted between the click and the deferred call, so it is checked again
    // there.
    QPointer<QWidget> guardedTarget(target);
    connect(action, &QAction::triggered, this, [this, guardedTarget, towardsDocuments] {
        // Deferred: the menu or title bar holding the action goes with the old frame.
        QTimer::singleShot(0, this, [this, guardedTarget, towardsDocuments] {
            if (!guardedTarget)
                return;
            if (WindowHandle* handle = findHandle(guardedTarget))
                setWindowDocked(handle, !towardsDocuments);
        });
    });
    return action;
}

// Gives back the content without its frame, or null when the frame is of neither kind or the area
// is gone.
QWidget* AdsWindowHost::detachWindow(QWidget* frame)
{
    if (auto* dock = qobject_cast<HostDockWidget*>(frame)) {
        // Taken out before the dock is removed, so that the content does not go with it.
        QWidget* content = dock->takeContent();
        m_dockManager->removeDock(dock);
        return content;
    }
    auto* sub = qobject_cast<QMdiSubWindow*>(frame);
    return sub && m_area ? SubWindowFrames::detach(m_area, sub) : nullptr;
}

void AdsWindowHost::activateWindow(QWidget* frame)
{
    if (auto* dock = qobject_cast<QDockWidget*>(frame)) {
        m_dockManager->setDockWidgetFocused(dock);
        return;
    }
    if (auto* sub = qobject_cast<QMdiSubWindow*>(frame); sub && m_area) {
        SubWindowFrames::activate(m_area, sub);
        // The area reports nothing when the sub-window was its active one already, as it stays
        // while a dock has the focus.
        if (WindowHandle* handle = findHandle(sub); handle && handle != m_active)
            setActive(handle);
    }
}

void AdsWindowHost::closeWindow(QWidget* frame)
{
    // A dock's close goes through its content first, which may refuse.
    frame->close();
}

void AdsWindowHost::setWindowTitle(QWidget* frame, const QString& title)
{
    frame->setWindowTitle(title);
}

void AdsWindowHost::ensureWindowSize(QWidget* frame, const QSize& size)
{
    // Docks keep their size; the request counts for sub-windows only.
    if (qobject_cast<QMdiSubWindow*>(frame))
        SubWindowFrames::ensureSize(frame, size);
}
