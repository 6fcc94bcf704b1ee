/*
 * Forwards window requests to the host that holds the frame, and finds the handle for a widget.
 * WindowHost fills in the guarded pointers, so a new handle ignores requests until it is attached.
 */
#include "shell/ui/windowhandle.h"

#include "shell/ui/windowhost.h"

#include <QMdiSubWindow>
#include <QVariant>
#include <QWidget>

WindowHandle::WindowHandle(QObject* parent)
    : QObject(parent)
{
}

void WindowHandle::activate()
{
    if (m_host && m_frame)
        m_host->activateWindow(m_frame);
}

void WindowHandle::close()
{
    if (m_host && m_frame)
        m_host->closeWindow(m_frame);
}

void WindowHandle::ensureSize(const QSize& size)
{
    if (m_host && m_frame)
        m_host->ensureWindowSize(m_frame, size);
}

void WindowHandle::setTitle(const QString& title)
{
    if (!m_host || !m_frame)
        return;
    // Kept in the options as well, because setWindowDocked builds the next frame from them.
    m_options.title = title;
    m_host->setWindowTitle(m_frame, title);
}

QMdiSubWindow* WindowHandle::subWindow() const
{
    return qobject_cast<QMdiSubWindow*>(m_frame.data());
}

WindowHandle* WindowHandle::forWidget(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        // A widget without the property yields a null object, and the walk goes on.
        const QVariant value = w->property(WindowHost::kHandleProperty);
        if (auto* handle = qobject_cast<WindowHandle*>(value.value<QObject*>()))
            return handle;
    }
    return nullptr;
}
