#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

class QMenu;

namespace testsupport {

// Chooses an entry of the next popup menu as a user does with the keyboard, from a timer while
// alive, and records what the first menu offered. A path "Sub menu/Entry" opens the submenus on
// its way. A missing or disabled entry closes the menus without a choice.
class MenuChooser : public QObject
{
public:
    explicit MenuChooser(const QString& path);

    // The texts of the first menu's entries, separators left out.
    QStringList offered;
    // Those of them that were disabled.
    QStringList disabled;
    bool chose() const { return m_chose; }

private:
    void poll();
    void closeAll();

    QStringList m_path;
    int m_depth = 0;
    QPointer<QMenu> m_opened; // the menu whose submenu is awaited
    bool m_chose = false;
    QTimer m_timer;
};

} // namespace testsupport
