/*
 * Turns a launcher's widget into a hosted window by building the options for a document or a tool
 * and passing both to the window host. The opening helpers all end in open, which settles the
 * widget's fate: hosted, or deleted if no handle comes back. Tools are activated here, while
 * showing a document is left to the caller.
 */
#include "shell/ui/toolhosting.h"

#include "shell/ui/windowhandle.h"
#include "shell/ui/windowhost.h"

#include <QWidget>

ToolHosting::ToolHosting(WindowHost* host)
    : m_host(host)
{
}

// Both kinds keep the options' defaults for the rest: floatable, closable, on the right, not
// forced into the docks.
WindowOptions ToolHosting::documentOptions(Qt::WindowFlags flags, bool dockToggle)
{
    WindowOptions options;
    options.placement = WindowOptions::Document;
    options.dockToggle = dockToggle;
    options.windowFlags = flags;
    return options;
}

WindowOptions ToolHosting::toolOptions(const QString& id, const QString& title, int dockArea)
{
    WindowOptions options;
    options.id = id;
    options.title = title;
    options.placement = WindowOptions::Dock;
    options.dockArea = dockArea;
    return options;
}

WindowHandle* ToolHosting::openDocument(QWidget* widget, Qt::WindowFlags flags,
                                        bool dockToggle) const
{
    return open(widget, documentOptions(flags, dockToggle));
}

QMdiSubWindow* ToolHosting::openInHost(QWidget* widget, Qt::WindowFlags flags,
                                       bool dockToggle) const
{
    // Null from here has two meanings: without a handle the widget has been deleted, but with a
    // frame that is no sub-window it is still hosted.
    WindowHandle* handle = openDocument(widget, flags, dockToggle);
    return handle ? handle->subWindow() : nullptr;
}

QMdiSubWindow* ToolHosting::addSubWindow(QWidget* widget) const
{
    return openInHost(widget, {}, false);
}

WindowHandle* ToolHosting::addToolWindow(QWidget* widget, const QString& id, const QString& title,
                                         int dockArea) const
{
    WindowHandle* handle = open(widget, toolOptions(id, title, dockArea));
    if (handle)
        handle->activate();
    return handle;
}

WindowHandle* ToolHosting::open(QWidget* widget, const WindowOptions& options) const
{
    if (!widget)
        return nullptr;
    // m_host clears itself when the host is destroyed, so a late launch ends without a handle. The
    // caller must then not touch the widget again.
    WindowHandle* handle = m_host ? m_host->openWindow(widget, options) : nullptr;
    // An unhosted tool would linger as a stray top-level window.
    if (!handle)
        delete widget;
    return handle;
}
