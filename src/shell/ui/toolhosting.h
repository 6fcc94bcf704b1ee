#pragma once

#include "shell/ui/windowhost.h"
#include "shell/windowoptions.h"

#include <QPointer>
#include <QString>
#include <Qt>

class QMdiSubWindow;
class QWidget;
class WindowHandle;

// The main window's three hosting helpers over one window host: they fill the window options
// every launcher opens its window with, so documents and tools are hosted alike everywhere.
// A widget handed in belongs to the host from then on; with no host left it is deleted.
// GUI thread.
class ToolHosting
{
public:
    explicit ToolHosting(WindowHost* host);

    WindowHost* host() const { return m_host.data(); }

    // The title then defaults to the widget's window title.
    static WindowOptions documentOptions(Qt::WindowFlags flags, bool dockToggle);
    static WindowOptions toolOptions(const QString& id, const QString& title,
                                     int dockArea = WindowOptions::Right);

    // Hosts the widget as a document and neither shows nor activates it; null for a null widget.
    WindowHandle* openDocument(QWidget* widget, Qt::WindowFlags flags, bool dockToggle) const;
    // openDocument's frame as a sub-window; null when it is none.
    QMdiSubWindow* openInHost(QWidget* widget, Qt::WindowFlags flags, bool dockToggle) const;
    QMdiSubWindow* addSubWindow(QWidget* widget) const;
    // Hosts the widget as a tool and activates it; null for a null widget.
    WindowHandle* addToolWindow(QWidget* widget, const QString& id, const QString& title,
                                int dockArea = WindowOptions::Right) const;

private:
    WindowHandle* open(QWidget* widget, const WindowOptions& options) const;

    QPointer<WindowHost> m_host;
};
