/*
 * Fits top-level windows into the available area of a screen, leaving the arithmetic to
 * WindowPlacement. Both functions pick a screen first and do nothing if there is none.
 */
#include "shell/ui/screenfit.h"

#include "shell/windowplacement.h"

#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QWidget>

namespace ScreenFit {

namespace {

// The widths of the window manager's decoration on each side; a frame top at 100 with the content
// at 131 gives a top margin of 31.
QMargins frameMargins(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(),
                    frame.right() - inner.right(), frame.bottom() - inner.bottom());
}

// The larger of the explicit minimum and the layout's hint, taken per dimension, plus the
// decoration.
QSize minimumFrame(const QWidget* window, const QMargins& margins)
{
    return window->minimumSize().expandedTo(window->minimumSizeHint()).grownBy(margins);
}

} // namespace

void keepOnScreen(QWidget* window)
{
    if (!window || window->isMaximized() || window->isFullScreen())
        return;
    const QRect frame = window->frameGeometry();
    // Null when the centre lies on no screen, for instance after a monitor was unplugged; the
    // window's own screen then serves.
    const QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = window->screen();
    if (!screen)
        return;
    const QMargins margins = frameMargins(window);
    const QRect fitted = WindowPlacement::fitInside(screen->availableGeometry(), frame,
                                                    minimumFrame(window, margins));
    // The fitting is done on the outer frame, but setGeometry takes the content rectangle, so the
    // margins come off again.
    if (fitted != frame)
        window->setGeometry(fitted.marginsRemoved(margins));
}

void centreOnOwner(QWidget* window)
{
    if (!window)
        return;
    const QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    // A hidden owner counts as having no frame, which leaves the rectangle invalid.
    const QRect ownerFrame = owner && owner->isVisible() ? owner->frameGeometry() : QRect();
    const QScreen* screen
        = ownerFrame.isValid() ? QGuiApplication::screenAt(ownerFrame.center()) : nullptr;
    if (!screen)
        screen = owner ? owner->screen() : window->screen();
    if (!screen)
        return;
    // Before its first show the window has no decoration to measure, so content size and empty
    // margins are used.
    const QRect placed = WindowPlacement::centredOn(
        ownerFrame, window->size(), screen->availableGeometry(), minimumFrame(window, QMargins()));
    window->setGeometry(placed);
}

} // namespace ScreenFit
