/*
 * Feeds one vector of generated points first to the GL path and then to the raster path, and
 * prints both costs with their ratio. The GL half runs in a fixed order: current context, built
 * shader program, filled Line, timed upload, bound program, warm-up frames, timed frames, release.
 * The process returns 1 when there is no context or the shader fails to build; a missed frame
 * target is only printed.
 */
#include "liveviews/line.h"
#include "liveviews/lineshaders.h"
#include "liveviews/qnanowindow.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QPainter>
#include <QPointF>
#include <QWindow>

#include <log4cplus/initializer.h>

#include <cmath>
#include <cstdio>
#include <vector>

// One Line of 10^6 vertices drawn into a 1000 x 600 GL window, each frame timed to glFinish,
// beside a QPainter polyline of the same points into an image of the same size.
namespace {

constexpr int kVertices = 1'000'000;
constexpr int kWidth = 1000;
constexpr int kHeight = 600;
constexpr int kFrames = 200;
constexpr int kPainterRuns = 5;

float valueAt(int i)
{
    // The sine spans 10 to 90 and i % 7 adds 0 to 6, so values stay within 10 and 96. The small
    // sawtooth keeps neighbouring vertices from lying on a smooth curve.
    return 50.0f + 40.0f * std::sin(float(i) * 0.001f) + float(i % 7);
}

} // namespace

int main(int argc, char** argv)
{
    log4cplus::Initializer logInit;
    QGuiApplication app(argc, argv);

    QWindow window;
    window.setSurfaceType(QSurface::OpenGLSurface);
    window.setFormat(QNanoWindow::surfaceFormat());
    window.resize(kWidth, kHeight);
    window.show();
    QOpenGLContext context;
    context.setFormat(QNanoWindow::surfaceFormat());
    if (!context.create() || !context.makeCurrent(&window)) {
        std::fprintf(stderr, "no OpenGL context\n");
        return 1;
    }
    QOpenGLFunctions* gl = context.functions();
    QOpenGLShaderProgram program;
    QString log;
    if (!LineShaders::build(program, LineShaders::kStripVertex, LineShaders::kStripFragment,
                            &log)) {
        std::fprintf(stderr, "shader: %s\n", qPrintable(log));
        return 1;
    }

    // Seconds at 1 kHz, as a fast live job would fill a line over 17 minutes.
    std::vector<LineVertex> points(kVertices);
    // The last x is 999,999 * 0.001, about 1000 s. The colour matches the painter's pen below:
    // 0.95 * 255 is about 242 and 0.24 * 255 about 61.
    for (int i = 0; i < kVertices; ++i)
        points[size_t(i)] = LineVertex{ float(i) * 0.001f, valueAt(i), 0.95f, 0.24f, 0.24f };
    Line line;
    line.appendPoints(points);
    line.compact();
    line.initializeGL(&program);
    line.xMin = 0.0f;
    line.xMax = points.back().x;
    line.setViewport(QRect(0, 0, kWidth, kHeight));

    QElapsedTimer clock;
    clock.start();
    line.uploadVertices();
    // GL may only queue the work, so the clock is read after glFinish has waited for it.
    gl->glFinish();
    const double uploadMs = double(clock.nsecsElapsed()) / 1e6;

    program.bind();
    const auto frame = [&] {
        gl->glViewport(0, 0, kWidth, kHeight);
        gl->glClearColor(0, 0, 0, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        line.updateTransform();
        line.draw();
        gl->glFinish();
    };
    // Five frames outside the clock keep first-draw costs out of the mean.
    for (int i = 0; i < 5; ++i)
        frame();
    clock.restart();
    for (int i = 0; i < kFrames; ++i)
        frame();
    const double frameMs = double(clock.nsecsElapsed()) / 1e6 / kFrames;
    program.release();
    // GL objects can only be released while their context is current, hence before doneCurrent.
    line.releaseGL();
    context.doneCurrent();

    std::vector<QPointF> polyline(kVertices);
    // About one pixel per second, so some 1000 points share each pixel column. Image y grows
    // downwards: a value of 50 lands at 600 - 50 * 6 = 300, and 10 to 96 fills rows 540 to 24.
    const double sx = double(kWidth) / double(points.back().x);
    for (int i = 0; i < kVertices; ++i)
        polyline[size_t(i)] = QPointF(double(points[size_t(i)].x) * sx,
                                      double(kHeight) - double(points[size_t(i)].y) * 6.0);
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    clock.restart();
    for (int i = 0; i < kPainterRuns; ++i) {
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.setPen(QPen(QColor(242, 61, 61), 1.0));
        painter.drawPolyline(polyline.data(), kVertices);
    }
    const double painterMs = double(clock.nsecsElapsed()) / 1e6 / kPainterRuns;

    std::printf("linestrip: one line of %d vertices, %d x %d\n", kVertices, kWidth, kHeight);
    std::printf("  upload once          %8.3f ms\n", uploadMs);
    std::printf("  GL draw per frame    %8.3f ms  (mean of %d frames, to glFinish)\n", frameMs,
                kFrames);
    std::printf("  QPainter polyline    %8.3f ms  (mean of %d, into a QImage)  ratio %.1fx\n",
                painterMs, kPainterRuns, frameMs > 0 ? painterMs / frameMs : 0.0);
    std::printf("  target: a frame under 16 ms: %s\n", frameMs < 16.0 ? "met" : "missed");
    return 0;
}
