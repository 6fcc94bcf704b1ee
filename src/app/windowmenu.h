#pragma once

#include <QPointer>
#include <QString>

class QMenu;
class WindowHandle;
class WindowHost;

// Fills the Window menu from a window host's live list: arranging, the dock toggle and one entry
// per window. The menu is filled afresh each time it is about to show; its entries hold their
// handles guarded, so a window that closes meanwhile makes its entry do nothing. GUI thread.
class WindowMenu
{
public:
    explicit WindowMenu(WindowHost* host);

    // Clears the menu first.
    void fill(QMenu* menu) const;

    // The frame's title while the frame lives, else the content's, without "[*]" markers.
    static QString entryTitle(const WindowHandle& handle);
    // Entries 1 to 9 carry their number as mnemonic.
    static QString entryText(int number, const QString& title);

private:
    void addArrangeActions(QMenu* menu, bool haveWindows) const;
    void addDockToggle(QMenu* menu) const;
    void addWindowEntries(QMenu* menu) const;

    QPointer<WindowHost> m_host;
};
