/*
 * Guards the GL life of a window: events that would start GL work are swallowed while no context
 * can be had, initializeGL makes the painter once its context is current, and paintGL clears and
 * wraps paint in a painter frame. The painter goes either when the context announces its end or in
 * the destructor, whichever comes first, and both make the context current before deleting it.
 */
#include "liveviews/qnanowindow.h"

#include "liveviews/openglprobe.h"
#include "liveviews/qnanopainter.h"

#include <QEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

QNanoWindow::QNanoWindow(QWindow* parent)
    : QOpenGLWindow(QOpenGLWindow::NoPartialUpdate, parent)
{
    // Must precede the creation of the native window and context, which take the format as it is
    // then.
    setFormat(surfaceFormat());
}

QNanoWindow::~QNanoWindow()
{
    if (!context())
        return;
    // The base class destroys the context after this body has run, when this class is gone.
    disconnect(context(), nullptr, this, nullptr);
    if (m_painter) {
        makeCurrent();
        m_painter.reset();
        doneCurrent();
    }
}

QSurfaceFormat QNanoWindow::surfaceFormat()
{
    QSurfaceFormat format;
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    format.setSamples(4);
    format.setSwapInterval(1);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    return format;
}

bool QNanoWindow::canDraw() const
{
    return !m_contextUnusable && OpenGLProbe::available();
}

void QNanoWindow::reportCannotDraw()
{
    if (m_reported)
        return;
    m_reported = true;
    OpenGLProbe::warnUnavailable(QString::fromLatin1(metaObject()->className()));
}

bool QNanoWindow::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Expose:
    case QEvent::Paint:
    case QEvent::UpdateRequest:
    case QEvent::Resize:
        // The base class would set GL up and paint through a context that does not exist.
        if (!canDraw()) {
            // Returning true marks the event as handled.
            reportCannotDraw();
            return true;
        }
        break;
    default:
        break;
    }
    return QOpenGLWindow::event(event);
}

void QNanoWindow::initializeGL()
{
    QOpenGLContext* own = context();
    // A context that exists but did not become current is as useless as none; from here on
    // canDraw() stays false for this window.
    if (!own || !own->isValid() || QOpenGLContext::currentContext() != own) {
        m_contextUnusable = true;
        reportCannotDraw();
        return;
    }
    // The unique connection keeps a repeated initializeGL on the same context from connecting the
    // release twice.
    m_painter = std::make_unique<QNanoPainter>();
    // The painter's GL resources belong to this context: they go with it.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &QNanoWindow::releasePainter,
            Qt::UniqueConnection);
}

void QNanoWindow::releasePainter()
{
    if (!m_painter)
        return;
    makeCurrent();
    m_painter.reset();
    doneCurrent();
}

// Nothing to keep on a resize: paintGL reads the size anew for each frame.
void QNanoWindow::resizeGL(int, int) { }

void QNanoWindow::paintGL()
{
    if (!canDraw())
        return;
    QOpenGLFunctions* gl = context()->functions();
    gl->glClearColor(m_clearColor.redF(), m_clearColor.greenF(), m_clearColor.blueF(),
                     m_clearColor.alphaF());
    gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // After releasePainter the window is still cleared, but nothing is painted on it.
    if (!m_painter)
        return;
    // Width and height are in device-independent pixels; the ratio tells the painter the real
    // resolution, so 800 at ratio 2 covers 1600 pixels.
    m_painter->beginFrame(float(width()), float(height()), float(devicePixelRatio()));
    paint(m_painter.get());
    m_painter->endFrame();
}

void QNanoWindow::paint(QNanoPainter*) { }
