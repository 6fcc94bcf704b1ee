/*
 * Rebuilds a menu from the host's current state on each fill: the arrange actions, a dock toggle
 * where the host supports docking, then one checkable entry per open window. Labels, check marks
 * and enabled states are those of the moment of filling. The actions capture guarded pointers, so
 * one triggered after its host or window has gone does nothing.
 */
#include "app/windowmenu.h"

#include "shell/ui/windowhandle.h"
#include "shell/ui/windowhost.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QMenu>

namespace {

// The menu is the main window's, so its texts are translated in that context.
QString text(const char* source)
{
    return QCoreApplication::translate("MainWindow", source);
}

} // namespace

WindowMenu::WindowMenu(WindowHost* host)
    : m_host(host)
{
}

void WindowMenu::fill(QMenu* menu) const
{
    if (!menu)
        return;
    // Without this each fill would append a second set of entries to the last one.
    menu->clear();
    // True only with a live host, which lets addWindowEntries use m_host unchecked.
    const bool haveWindows = m_host && !m_host->windows().isEmpty();
    addArrangeActions(menu, haveWindows);
    if (m_host && m_host->supportsDocking())
        addDockToggle(menu);
    if (haveWindows) {
        menu->addSeparator();
        addWindowEntries(menu);
    }
}

void WindowMenu::addArrangeActions(QMenu* menu, bool haveWindows) const
{
    // The lambdas copy this guarded pointer instead of capturing this, so they do not depend on
    // the WindowMenu staying alive.
    QPointer<WindowHost> host = m_host;
    QAction* tile = menu->addAction(text("&Tile"));
    QObject::connect(tile, &QAction::triggered, menu, [host] {
        if (host)
            host->tileWindows();
    });
    QAction* cascade = menu->addAction(text("&Cascade"));
    QObject::connect(cascade, &QAction::triggered, menu, [host] {
        if (host)
            host->cascadeWindows();
    });
    QAction* closeAll = menu->addAction(text("C&lose all"));
    QObject::connect(closeAll, &QAction::triggered, menu, [host] {
        if (host)
            host->closeAllWindows();
    });
    for (QAction* action : { tile, cascade, closeAll })
        action->setEnabled(haveWindows);
}

void WindowMenu::addDockToggle(QMenu* menu) const
{
    // The caller has checked the host. The active window may be null, and the trigger below checks
    // for that.
    WindowHandle* active = m_host->activeWindow();
    const bool docked = m_host->isDocked(active);
    QAction* toggle = docked ? menu->addAction(QIcon(QStringLiteral(":/icons/toolbar/undock.svg")),
                                               text("&Move active window to documents area"))
                             : menu->addAction(QIcon(QStringLiteral(":/icons/toolbar/dock.svg")),
                                               text("&Dock active window"));
    toggle->setEnabled(m_host->canToggleDocking(active));
    QPointer<WindowHost> host = m_host;
    QPointer<WindowHandle> handle = active;
    // The docked state is read again on triggering, so the window flips from where it is then,
    // even if the label has gone stale.
    QObject::connect(toggle, &QAction::triggered, menu, [host, handle] {
        // The host refuses a handle that has left its list meanwhile.
        if (host && handle)
            host->setWindowDocked(handle, !host->isDocked(handle));
    });
}

void WindowMenu::addWindowEntries(QMenu* menu) const
{
    const WindowHandle* active = m_host->activeWindow();
    int number = 0;
    for (WindowHandle* handle : m_host->windows()) {
        QAction* entry = menu->addAction(entryText(++number, entryTitle(*handle)));
        entry->setCheckable(true);
        entry->setChecked(handle == active);
        QPointer<WindowHandle> guarded = handle;
        QObject::connect(entry, &QAction::triggered, menu, [guarded] {
            if (guarded)
                guarded->activate();
        });
    }
}

QString WindowMenu::entryTitle(const WindowHandle& handle)
{
    QString title = handle.frame()
        ? handle.frame()->windowTitle()
        : (handle.content() ? handle.content()->windowTitle() : QString());
    // Qt's placeholder for the modified mark; windowTitle() returns it unreplaced.
    title.remove(QStringLiteral("[*]"));
    return title.isEmpty() ? text("(untitled)") : title;
}

QString WindowMenu::entryText(int number, const QString& title)
{
    // Only 1 to 9 get a mnemonic: 3 gives "&3  Title", 12 gives "12  Title", as "&12" would claim
    // the key 1 again.
    const QString pattern = number <= 9 ? QStringLiteral("&%1  %2") : QStringLiteral("%1  %2");
    return pattern.arg(QString::number(number), title);
}
