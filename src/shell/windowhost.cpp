/*
 * Keeps a handle for each hosted window and ties its life to that of the frame around the content.
 * openWindow() creates the handle and attachHandle() gets the frame from attachWindow(). When that
 * frame is destroyed, the handle leaves m_handles, both close signals go out and the handle is
 * deleted.
 */
#include "shell/windowhost.h"

#include "shell/windowhandle.h"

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
    // Set before attachWindow(), so the handle can already be found from the content while the
    // frame is being made.
    content->setProperty(kHandleProperty, QVariant::fromValue(static_cast<QObject*>(handle)));
    QWidget* frame = attachWindow(content, handle->m_options);
    handle->m_frame = frame;
    if (frame) {
        connect(frame, &QObject::destroyed, this, [this, handle] {
            m_handles.removeOne(handle);
            emit windowClosed(handle);
            emit handle->closed();
            // Deferred, because slots of the two signals above and the copied list in
            // closeAllWindows() may still be using the handle.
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

void WindowHost::closeAllWindows()
{
    // Closing a frame can take its handle out of m_handles, so the loop walks a copy.
    const QList<WindowHandle*> handles = m_handles;
    for (WindowHandle* handle : handles) {
        if (handle->m_host && handle->m_frame)
            handle->m_host->closeWindow(handle->m_frame);
    }
}
