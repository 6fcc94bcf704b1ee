#pragma once

class QMdiArea;
class QMdiSubWindow;
class QSize;
class QWidget;
struct WindowOptions;

// Sub-window handling shared by both window hosts, so documents behave alike under either.
namespace SubWindowFrames {

// The sub-window is fitted into the documents area when it is first shown, at the size its
// opener gave it by then.
QMdiSubWindow* attach(QMdiArea* area, QWidget* content, const WindowOptions& options);
// Takes the content out, unparented, and removes the sub-window from its area.
QWidget* detach(QMdiArea* area, QMdiSubWindow* sub);
void activate(QMdiArea* area, QMdiSubWindow* sub);
// Grows only; a smaller size leaves the sub-window as it is.
void ensureSize(QWidget* frame, const QSize& size);
// Moves the sub-window, shrunk where needed but not below its minimum, inside the area's
// viewport; it stays right of the x given to keepRightOf where it fits there.
void fitIntoArea(QMdiSubWindow* sub);
// The left edge, in viewport coordinates, that the first fit keeps the sub-window right of.
void keepRightOf(QMdiSubWindow* sub, int x);

} // namespace SubWindowFrames
