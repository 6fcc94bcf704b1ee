#include "shell/ui/subwindowframes.h"

#include "shell/windowoptions.h"

#include <QMdiArea>
#include <QMdiSubWindow>

namespace SubWindowFrames {

QMdiSubWindow* attach(QMdiArea* area, QWidget* content, const WindowOptions& options)
{
    QMdiSubWindow* sub = area->addSubWindow(content, options.windowFlags);
    if (!options.title.isEmpty())
        sub->setWindowTitle(options.title);
    if (options.size.isValid())
        sub->resize(options.size);
    return sub;
}

QWidget* detach(QMdiArea* area, QMdiSubWindow* sub)
{
    QWidget* content = sub->widget();
    sub->setWidget(nullptr);
    if (content)
        content->setParent(nullptr);
    area->removeSubWindow(sub);
    return content;
}

void activate(QMdiArea* area, QMdiSubWindow* sub)
{
    if (sub->isMinimized())
        sub->showNormal();
    else if (sub->isHidden())
        sub->show();
    area->setActiveSubWindow(sub);
}

void ensureSize(QWidget* frame, const QSize& size)
{
    const QSize grown = frame->size().expandedTo(size);
    if (grown != frame->size())
        frame->resize(grown);
}

} // namespace SubWindowFrames
