#pragma once

#include <QColor>
#include <QOpenGLWindow>
#include <QSurfaceFormat>

#include <memory>

class QNanoPainter;

// The OpenGL window every GPU view draws in: its own GL drawing first, then the vector painter's
// overlay on top. One painter per GL context, made in initializeGL and released with the context
// current. Views override paint, or paintGL for GL drawing of their own (and then begin and end
// the painter frame themselves). Without a usable context it draws nothing and never lets the
// GL paint steps run. GUI thread.
class QNanoWindow : public QOpenGLWindow
{
    Q_OBJECT
public:
    explicit QNanoWindow(QWindow* parent = nullptr);
    ~QNanoWindow() override;

    // 24-bit depth, 8-bit stencil, 4 samples, swap interval 1, OpenGL 3.3 core profile.
    static QSurfaceFormat surfaceFormat();

    // Null until initializeGL has run.
    QNanoPainter* painter() const { return m_painter.get(); }
    void setClearColor(const QColor& color) { m_clearColor = color; }
    QColor clearColor() const { return m_clearColor; }

    // False on a machine that makes no OpenGL context, and once this window's own context
    // turned out unusable.
    bool canDraw() const;
    // Logs once per window that it cannot be drawn.
    void reportCannotDraw();

protected:
    bool event(QEvent* event) override;
    // Views call it first and stop when canDraw() is false afterwards.
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    // Clears to the clear colour and runs paint inside a painter frame of the window's size.
    void paintGL() override;
    virtual void paint(QNanoPainter* painter);

private:
    void releasePainter();

    std::unique_ptr<QNanoPainter> m_painter;
    QColor m_clearColor{ Qt::black };
    bool m_contextUnusable = false;
    bool m_reported = false;
};
