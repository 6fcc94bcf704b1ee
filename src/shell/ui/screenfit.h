#pragma once

class QWidget;

// Keeps top-level windows where the user can reach them: inside the available area of their
// screen. GUI thread only.
namespace ScreenFit {

// Moves the window's frame, shrunk where needed but not below its minimum, inside the available
// area of the screen under its centre. Maximised and full-screen windows are left alone.
void keepOnScreen(QWidget* window);

// Centres a window that has not been shown yet on the window of its parent widget (on its
// screen when it has none), inside that screen's available area.
void centreOnOwner(QWidget* window);

} // namespace ScreenFit
