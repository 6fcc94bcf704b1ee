/*
 * Implements the window host with plain QWidget frames, each holding its content in a vertical
 * layout. Activating a frame shows it and adds it to a list, and the last entry of that list
 * decides which window is active.
 */
#include "support/fakewindowhost.h"

#include "shell/ui/windowhandle.h"

#include <QVBoxLayout>

namespace testsupport {

FakeWindowHost::FakeWindowHost(QObject* parent)
    : WindowHost(parent)
{
}

FakeWindowHost::~FakeWindowHost()
{
    // The frames are top-level widgets nobody else owns.
    const QList<WindowHandle*> handles = windows();
    for (WindowHandle* handle : handles)
        delete handle->frame();
}

WindowHandle* FakeWindowHost::activeWindow() const
{
    // The window system's focus plays no part, so the answer does not depend on a window manager.
    // Before the first activation there is no active window.
    return m_activated.isEmpty() ? nullptr : findHandle(m_activated.last());
}

QWidget* FakeWindowHost::attachWindow(QWidget* content, const WindowOptions& options)
{
    auto* frame = new QWidget;
    // Makes closeWindow() delete the frame, and with it any content not detached before.
    frame->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(frame);
    layout->addWidget(content);
    if (!options.title.isEmpty())
        frame->setWindowTitle(options.title);
    // A default QSize is invalid, and the frame then keeps the size Qt gives it.
    if (options.size.isValid())
        frame->resize(options.size);
    return frame;
}

QWidget* FakeWindowHost::detachWindow(QWidget* frame)
{
    // Only direct children are searched, so a widget nested inside the content is not taken for
    // it.
    QWidget* content = frame->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // Without a parent the content survives the deletion of its frame, and the caller has to take
    // care of it.
    if (content)
        content->setParent(nullptr);
    return content;
}

void FakeWindowHost::activateWindow(QWidget* frame)
{
    frame->show();
    m_activated.append(frame);
}

void FakeWindowHost::closeWindow(QWidget* frame)
{
    frame->close();
}

void FakeWindowHost::setWindowTitle(QWidget* frame, const QString& title)
{
    frame->setWindowTitle(title);
}

void FakeWindowHost::ensureWindowSize(QWidget* frame, const QSize& size)
{
    // Grows each dimension on its own and never shrinks one: a 300x200 frame asked for 200x400
    // becomes 300x400.
    const QSize grown = frame->size().expandedTo(size);
    if (grown != frame->size())
        frame->resize(grown);
}

} // namespace testsupport
