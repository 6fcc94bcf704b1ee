/*
 * Keeps the list of open windows and ties content, frame and handle together, while the concrete
 * host makes the frames. openWindow creates the handle, and attachHandle frames the content and
 * watches the frame. When that frame is destroyed, the handle leaves the list, the close signals
 * go out and the handle is deleted later. setWindowDocked ends the watch before changing frames,
 * so the same handle lives on.
 */
#include "shell/ui/windowhost.h"

#include "shell/ui/windowhandle.h"

#include <QVariant>
#include <QWidget>

WindowHost::WindowHost(QObject* parent)
    : QObject(parent)
{
}

WindowHost::~WindowHost()
{
    // Frames destroyed after the host must not call back into it.
    for (WindowHandle* handle : std::as_const(m_handles)) {
        if (handle->m_frame)
            disconnect(handle->m_frame, nullptr, this, nullptr);
    }
}

WindowHandle* WindowHost::openWindow(QWidget* content, const WindowOptions& options)
{
    if (!content)
        return nullptr;
    auto* handle = new WindowHandle(this);
    handle->m_options = options;
    if (handle->m_options.title.isEmpty())
        handle->m_options.title = content->windowTitle();
    attachHandle(handle, content);
    emit windowOpened(handle);
    return handle;
}

void WindowHost::attachHandle(WindowHandle* handle, QWidget* content)
{
    handle->setParent(this);
    handle->m_host = this;
    handle->m_content = content;
    // Set before attachWindow, so that forWidget finds the handle even while the frame is being
    // built.
    content->setProperty(kHandleProperty, QVariant::fromValue(static_cast<QObject*>(handle)));
    QWidget* frame = attachWindow(content, handle->m_options);
    handle->m_frame = frame;
    if (frame) {
        // The handle leaves the list before the signals, so receivers see only the remaining
        // windows. deleteLater keeps it alive while they run.
        connect(frame, &QObject::destroyed, this, [this, handle] {
            m_handles.removeOne(handle);
            emit windowClosed(handle);
            emit handle->closed();
            handle->deleteLater();
        });
    }
    m_handles.append(handle);
}

WindowHandle* WindowHost::findHandle(QWidget* frame) const
{
    if (!frame)
        return nullptr;
    for (WindowHandle* handle : m_handles) {
        if (handle->m_frame == frame)
            return handle;
    }
    return nullptr;
}

bool WindowHost::isDocked(const WindowHandle* handle) const
{
    // A Dock placement is only a wish; a host without docking reports false for it.
    return supportsDocking() && handle && handle->m_options.placement == WindowOptions::Dock;
}

bool WindowHost::canToggleDocking(const WindowHandle* handle) const
{
    // Looking in the list also refuses a handle of another host.
    return supportsDocking() && handle && handle->m_options.dockToggle
        && m_handles.contains(const_cast<WindowHandle*>(handle));
}

void WindowHost::setWindowDocked(WindowHandle* handle, bool docked)
{
    if (!canToggleDocking(handle) || isDocked(handle) == docked)
        return;
    QWidget* content = handle->m_content.data();
    const QSize contentSize = content ? content->size() : QSize();

    if (QWidget* frame = handle->m_frame.data()) {
        // The old frame's end is not a close of the window.
        disconnect(frame, nullptr, this, nullptr);
        content = detachWindow(frame);
        delete frame;
    }
    m_handles.removeOne(handle);
    // With both cleared, requests to the handle do nothing until attachHandle sets them again.
    handle->m_frame = nullptr;
    handle->m_host = nullptr;
    if (!content)
        return;

    // Must change before attachHandle, which passes these options to attachWindow.
    handle->m_options.placement = docked ? WindowOptions::Dock : WindowOptions::Document;
    attachHandle(handle, content);
    content->show();
    // Only on leaving a dock is the new frame asked to be at least as large as the content was.
    if (!docked && contentSize.isValid() && handle->m_frame)
        ensureWindowSize(handle->m_frame, contentSize);
    if (handle->m_frame)
        activateWindow(handle->m_frame);
    emit windowDockedChanged(handle, docked);
}

void WindowHost::closeAllWindows()
{
    // Works on a copy, since a frame destroyed by closing removes its handle from m_handles.
    const QList<WindowHandle*> handles = m_handles;
    for (WindowHandle* handle : handles) {
        if (handle->m_host && handle->m_frame)
            handle->m_host->closeWindow(handle->m_frame);
    }
}
