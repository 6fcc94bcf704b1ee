/*
 * Picks a menu entry by sending keys from a 10 ms timer, which still fires while a menu's exec()
 * blocks its caller. Each tick that finds a new popup menu handles one path element. The timer
 * stops for good at the choice or at a dead end.
 */
#include "support/menuchooser.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

namespace testsupport {

MenuChooser::MenuChooser(const QString& path)
    : m_path(path.split(QLatin1Char('/')))
{
    connect(&m_timer, &QTimer::timeout, this, &MenuChooser::poll);
    m_timer.start(10);
}

void MenuChooser::poll()
{
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // After Key_Right the parent may still be the active popup for a tick; it must not be searched
    // for the submenu's entry.
    if (!menu || !menu->isVisible() || menu == m_opened)
        return;
    QAction* wanted = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        if (m_depth == 0) {
            offered << action->text();
            if (!action->isEnabled())
                disabled << action->text();
        }
        // The first match wins, and the text must match exactly, any "&" included. The loop runs
        // on so that `offered` gets complete.
        if (!wanted && action->text() == m_path.at(m_depth))
            wanted = action;
    }
    if (!wanted || !wanted->isEnabled()) {
        closeAll();
        return;
    }
    menu->setActiveAction(wanted);
    // With "Sub menu/Entry", depth 0 gives 1 < 2 and opens the submenu; depth 1 gives 2 < 2, so
    // Return chooses.
    if (m_depth + 1 < m_path.size() && wanted->menu()) {
        m_opened = menu;
        ++m_depth;
        QTest::keyClick(menu, Qt::Key_Right);
        return;
    }
    // Set before the key, so chose() already holds while the action's slots run.
    m_timer.stop();
    m_chose = true;
    QTest::keyClick(menu, Qt::Key_Return);
}

void MenuChooser::closeAll()
{
    m_timer.stop();
    while (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
        popup->close();
}

} // namespace testsupport
