/*
 * Finds out if OpenGL works by making a throwaway context current on an offscreen surface, and
 * supplies the texts for when it does not.
 */
#include "liveviews/openglprobe.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "liveviews/qnanowindow.h"

#include <QCoreApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>

namespace {

constexpr char kLoggerName[] = "gpuview";
constexpr auto logger = &fileLogger<kLoggerName>;

bool probe()
{
    QOpenGLContext context;
    context.setFormat(QNanoWindow::surfaceFormat());
    if (!context.create() || !context.isValid())
        return false;
    QOffscreenSurface surface;
    // Uses the format the context really got, which may differ from the one asked for, so that the
    // two match.
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return false;
    context.doneCurrent();
    return true;
}

} // namespace

namespace OpenGLProbe {

bool available()
{
    // The first call's result stays for the life of the process, a failure included.
    static const bool s_available = probe();
    return s_available;
}

QString unavailableText()
{
    return QCoreApplication::translate("OpenGLProbe",
                                       "OpenGL is not available: this view cannot be drawn");
}

void warnUnavailable(const QString& view)
{
    KLOG_WARN(logger(),
              "OpenGL is not available: %s cannot be drawn (no OpenGL context could be "
              "made on this machine)",
              view);
}

} // namespace OpenGLProbe
