/*
 * Wraps content widgets in MDI sub-windows and keeps those within the area's viewport. attach sets
 * up the frame and leaves a one-shot event filter on it, which calls fitIntoArea at the first show
 * and once more from the event loop. The edge given to keepRightOf travels as a dynamic property
 * of the sub-window, so it has to be set before that show to count in the first fit.
 */
#include "shell/ui/subwindowframes.h"

#include "shell/windowoptions.h"
#include "shell/windowplacement.h"

#include <QAction>
#include <QEvent>
#include <QKeySequence>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTimer>

namespace SubWindowFrames {

namespace {

constexpr char kKeepRightOfProperty[] = "kovraKeepRightOf";

// Openers size their window after it is attached, so the fit waits for the first show.
class FitOnFirstShow : public QObject
{
public:
    explicit FitOnFirstShow(QMdiSubWindow* sub)
        : QObject(sub)
    {
        // The sub-window is also the parent, so a filter whose window is never shown is deleted
        // with it.
        sub->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || watched != parent())
            return false;
        auto* sub = static_cast<QMdiSubWindow*>(watched);
        fitIntoArea(sub);
        // Layouts settle after the show, and with them the minimum size.
        QTimer::singleShot(0, sub, [sub] { fitIntoArea(sub); });
        // One fit per window: later shows leave it where the user put it. deleteLater is used
        // because this object is still running its own eventFilter.
        sub->removeEventFilter(this);
        deleteLater();
        return false;
    }
};

// Ctrl+F4 closes a document where the platform's own close keys lack it, as users of MDI
// programs expect everywhere.
void addCloseKey(QMdiSubWindow* sub)
{
    QMenu* menu = sub->systemMenu();
    if (!menu)
        return;
    const QList<QKeySequence> closeKeys = QKeySequence::keyBindings(QKeySequence::Close);
    const QKeySequence ctrlF4(Qt::CTRL | Qt::Key_F4);
    for (QAction* action : menu->actions()) {
        // The close action is recognised by carrying exactly the platform's Close keys. With an
        // empty key list every action without a shortcut would match, hence the second test.
        if (action->shortcuts() == closeKeys && !closeKeys.isEmpty()
            && !closeKeys.contains(ctrlF4)) {
            action->setShortcuts(closeKeys + QList<QKeySequence>{ ctrlF4 });
            return;
        }
    }
}

} // namespace

QMdiSubWindow* attach(QMdiArea* area, QWidget* content, const WindowOptions& options)
{
    QMdiSubWindow* sub = area->addSubWindow(content, options.windowFlags);
    if (!options.title.isEmpty())
        sub->setWindowTitle(options.title);
    if (options.size.isValid())
        sub->resize(options.size);
    new FitOnFirstShow(sub);
    addCloseKey(sub);
    return sub;
}

QWidget* detach(QMdiArea* area, QMdiSubWindow* sub)
{
    QWidget* content = sub->widget();
    // The content is released first, since deleting the sub-window would otherwise delete it too.
    // removeSubWindow does not delete the sub-window; that is left to the caller.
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
    // Each dimension grows on its own: a 400x300 frame asked for 300x500 becomes 400x500.
    const QSize grown = frame->size().expandedTo(size);
    if (grown != frame->size())
        frame->resize(grown);
}

void fitIntoArea(QMdiSubWindow* sub)
{
    QMdiArea* area = sub->mdiArea();
    // The area can be null when the queued second fit runs after a detach. Minimized and maximized
    // windows keep the geometry of their state.
    if (!area || sub->isMinimized() || sub->isMaximized())
        return;
    const QRect room = area->viewport()->rect();
    if (room.isEmpty())
        return;
    bool hasLeft = false;
    // An unset property leaves hasLeft false, and INT_MIN then stands for no left limit; zero
    // remains a valid edge.
    const int left = sub->property(kKeepRightOfProperty).toInt(&hasLeft);
    const QSize minimum = sub->minimumSize().expandedTo(sub->minimumSizeHint());
    const QRect fitted
        = WindowPlacement::fitInside(room, sub->geometry(), minimum, hasLeft ? left : INT_MIN);
    if (fitted != sub->geometry())
        sub->setGeometry(fitted);
}

void keepRightOf(QMdiSubWindow* sub, int x)
{
    sub->setProperty(kKeepRightOfProperty, x);
}

} // namespace SubWindowFrames
