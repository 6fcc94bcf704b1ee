/*
 * Sets the environment for a platform without OpenGL, and phrases the reason for skipping a test
 * that needs it.
 */
#include "support/testplatform.h"

#include "liveviews/openglprobe.h"

#include <QGuiApplication>

namespace testsupport {

void useOffscreenWithoutOpenGL()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QPA_OFFSCREEN_NO_GLX", "1");
}

QString missingOpenGL()
{
    // An empty reason lets the test run.
    if (OpenGLProbe::available())
        return {};
    return QStringLiteral("needs an OpenGL context, which the platform \"%1\" cannot make")
        .arg(QGuiApplication::platformName());
}

} // namespace testsupport
