#pragma once

#include <QString>

// Whether the GPU views can draw on this machine. A virtual machine, a remote desktop or the
// offscreen platform may make no OpenGL context at all; the views then show a plain message in
// their area and everything else goes on.
namespace OpenGLProbe {

// Whether a context of the views' format can be made and made current. Tried once per process,
// on the GUI thread, after the application object exists.
bool available();

// What a view that cannot be drawn shows in its area.
QString unavailableText();

// One WARN line naming the view that cannot be drawn.
void warnUnavailable(const QString& view);

} // namespace OpenGLProbe
