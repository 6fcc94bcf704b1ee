#pragma once

class QMdiArea;
class QMdiSubWindow;
class QSize;
class QWidget;
struct WindowOptions;

// Sub-window handling shared by both window hosts, so documents behave alike under either.
namespace SubWindowFrames {

QMdiSubWindow* attach(QMdiArea* area, QWidget* content, const WindowOptions& options);
// Takes the content out, unparented, and removes the sub-window from its area.
QWidget* detach(QMdiArea* area, QMdiSubWindow* sub);
void activate(QMdiArea* area, QMdiSubWindow* sub);
// Grows only; a smaller size leaves the sub-window as it is.
void ensureSize(QWidget* frame, const QSize& size);

} // namespace SubWindowFrames
