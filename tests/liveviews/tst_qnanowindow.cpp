/*
 * Draws with QNanoPainter in real OpenGL windows and checks the pixels that come out. The drawing
 * tests hand a lambda to grab, which runs it as the scene of a SceneWindow, waits for a swapped
 * frame and returns the framebuffer as an image. The format test looks at a window before and
 * after its first frame. The last test takes over paintGL itself, to compare the GL state on
 * either side of a painter frame.
 */
#include "liveviews/qnanocolor.h"
#include "liveviews/qnanofont.h"
#include "liveviews/qnanopainter.h"
#include "liveviews/qnanoradialgradient.h"
#include "liveviews/qnanowindow.h"
#include "support/testplatform.h"

#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLShaderProgram>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// A GPU view in miniature: the scene runs inside the window's painter frame.
class SceneWindow : public QNanoWindow
{
public:
    // Runs on each paint, so a scene has to give the same picture if the window paints more than
    // once. It may stay empty, as in the surface format test, and then nothing is drawn.
    std::function<void(QNanoPainter*)> scene;

protected:
    void paint(QNanoPainter* painter) override
    {
        if (scene)
            scene(painter);
    }
};

int gray(const QImage& image, int x, int y)
{
    return qGray(image.pixel(x, y));
}

} // namespace

// Pixels of real QNanoWindows, drawn by OpenGL under the X server in memory.
class TestQNanoWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void asksForTheViewsSurfaceFormat();
    void fillsAndStrokesShapes();
    void radialGradientShowsStartInsideAndEndOutside();
    void textLandsInsideItsMeasuredBox();
    void halfPixelAlignedLineCoversOneRow();
    void leavesTheViewsGlStateAsItFoundIt();

private:
    QImage grab(const std::function<void(QNanoPainter*)>& scene, QSize size = { 200, 200 });
};

// The window lives only for this call, so a scene may capture the caller's locals by reference.
// The result is a null image if no frame is swapped within 5 seconds.
QImage TestQNanoWindow::grab(const std::function<void(QNanoPainter*)>& scene, QSize size)
{
    SceneWindow window;
    window.scene = scene;
    window.resize(size);
    // The spy is connected before show(), so the first swap cannot be missed. Its wait() runs the
    // event loop, which the window needs in order to be exposed and painted.
    QSignalSpy swapped(&window, &QOpenGLWindow::frameSwapped);
    window.show();
    if (!swapped.wait(5000))
        return {};
    QImage image = window.grabFramebuffer();
    // RGB32 makes each pixel opaque, so that it can be compared directly with qRgb(), whose alpha
    // is 255.
    return image.convertToFormat(QImage::Format_RGB32);
}

// QTest runs this before the test functions, and runs none of them if it fails or skips.
void TestQNanoWindow::initTestCase()
{
    KOVR0_REQUIRE_OPENGL();
}

void TestQNanoWindow::asksForTheViewsSurfaceFormat()
{
    SceneWindow window;
    // Read before the window is shown, so this is the format asked for, not the one the driver
    // granted.
    const QSurfaceFormat format = window.format();
    QCOMPARE(format.depthBufferSize(), 24);
    QCOMPARE(format.stencilBufferSize(), 8);
    QCOMPARE(format.samples(), 4);
    QCOMPARE(format.swapInterval(), 1);
    QCOMPARE(format.profile(), QSurfaceFormat::CoreProfile);
    // Pairs compare major version first, so 4.0 passes although its minor version is below 3.
    QVERIFY(format.version() >= qMakePair(3, 3));
    // The painter does not exist until the window has been shown and has its GL context, so code
    // must not use it earlier.
    QVERIFY(!window.painter());

    window.resize(64, 64);
    QSignalSpy swapped(&window, &QOpenGLWindow::frameSwapped);
    window.show();
    QVERIFY(swapped.wait(5000));
    QVERIFY(window.painter());
    // This asks the live context, and so checks what was really granted.
    QCOMPARE(window.context()->format().profile(), QSurfaceFormat::CoreProfile);
}

void TestQNanoWindow::fillsAndStrokesShapes()
{
    const QImage image = grab([](QNanoPainter* p) {
        p->setFillStyle(QNanoColor(255, 0, 0));
        p->fillRect(20, 20, 60, 40);
        p->beginPath();
        p->circle(140, 140, 30);
        p->setStrokeStyle(QNanoColor(0, 255, 0));
        p->setLineWidth(3);
        p->stroke();
    });
    QVERIFY(!image.isNull());
    // The rectangle covers x 20 to 79 and y 20 to 59. The points keep about 2 px from its edges on
    // either side, where antialiasing cannot blend the colour.
    for (const QPoint inside : { QPoint(22, 22), QPoint(50, 40), QPoint(77, 57) })
        QCOMPARE(image.pixel(inside), qRgb(255, 0, 0));
    for (const QPoint outside : { QPoint(18, 40), QPoint(82, 40), QPoint(50, 18), QPoint(50, 62) })
        QCOMPARE(qRed(image.pixel(outside)), 0);
    // On the radius, not in the middle.
    for (const QPoint onRadius : { QPoint(170, 140), QPoint(110, 140), QPoint(140, 110) })
        QVERIFY2(qGreen(image.pixel(onRadius)) > 200, qPrintable(QString::number(onRadius.x())));
    QCOMPARE(image.pixel(140, 140), qRgb(0, 0, 0));
    // About 14 px from the centre, well within the ring of radius 30, so a filled circle would
    // fail here.
    QCOMPARE(image.pixel(150, 150), qRgb(0, 0, 0));
}

void TestQNanoWindow::radialGradientShowsStartInsideAndEndOutside()
{
    const QImage image = grab([](QNanoPainter* p) {
        p->beginPath();
        // The radius of 90 exceeds the gradient's outer radius of 80, so the shape's own edge does
        // not touch the pixels sampled below.
        p->circle(100, 100, 90);
        p->setFillStyle(
            QNanoRadialGradient(100, 100, 80, 20, QNanoColor(255, 0, 0), QNanoColor(0, 0, 255)));
        p->fill();
    });
    // The blend runs over 80 − 20 = 60 px. At 22 px it is about 2/60 done, which leaves blue near
    // 8 of 255, and at 78 px the colours have changed places. Swapped radii or colours would fail
    // both checks.
    const QColor nearInner = image.pixelColor(100 + 22, 100);
    const QColor nearOuter = image.pixelColor(100 + 78, 100);
    QVERIFY2(nearInner.red() > 240 && nearInner.blue() < 15, qPrintable(nearInner.name()));
    QVERIFY2(nearOuter.blue() > 240 && nearOuter.red() < 15, qPrintable(nearOuter.name()));
}

void TestQNanoWindow::textLandsInsideItsMeasuredBox()
{
    QRectF box;
    const QImage image = grab([&](QNanoPainter* p) {
        QNanoFont font(QNanoFont::DEFAULT_FONT_BOLD);
        font.setPixelSize(28);
        p->setFont(font);
        p->setTextAlign(QNanoPainter::ALIGN_CENTER);
        p->setTextBaseline(QNanoPainter::BASELINE_MIDDLE);
        p->setFillStyle(QNanoColor(0, 255, 0));
        // Measured with the same font, alignment, baseline and anchor as the fillText call below,
        // so those must be set first.
        box = p->textBoundingBox(QStringLiteral("Gauge 88"), 100, 100);
        p->fillText(QStringLiteral("Gauge 88"), 100, 100);
    });
    // A box that the scene never filled in would have width 0.
    QVERIFY(box.width() > 60);
    int green = 0;
    // One pixel of slack for antialiased glyph edges.
    const QRectF tolerance = box.adjusted(-1, -1, 1, 1);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGreen(image.pixel(x, y)) == 0)
                continue;
            // Tests the centre of the pixel, hence the 0.5.
            QVERIFY2(tolerance.contains(QPointF(x + 0.5, y + 0.5)),
                     qPrintable(QString("green at %1,%2").arg(x).arg(y)));
            ++green;
        }
    }
    // Without this, a frame with no text at all would pass the loop above.
    QVERIFY(green > 100);
}

void TestQNanoWindow::halfPixelAlignedLineCoversOneRow()
{
    const QImage image = grab([](QNanoPainter* p) {
        p->setAntialias(0);
        // A 1 px line centred on y = 50 spans 49.5 to 50.5 and so touches two rows. Moved by half
        // a pixel it spans 50 to 51, which is row 50 alone.
        p->setPixelAlign(QNanoPainter::PIXEL_ALIGN_HALF);
        p->setStrokeStyle(QNanoColor(255, 255, 255));
        p->setLineWidth(1);
        p->beginPath();
        p->moveTo(10, 50);
        p->lineTo(190, 50);
        p->stroke();
    });
    for (int y = 45; y < 56; ++y)
        QCOMPARE(gray(image, 100, y) > 0, y == 50);
}

void TestQNanoWindow::leavesTheViewsGlStateAsItFoundIt()
{
    // Overrides paintGL rather than paint, so that the test decides what is bound before
    // beginFrame and can read the state right after endFrame.
    class StateWindow : public QNanoWindow
    {
    public:
        QList<GLint> before;
        QList<GLint> after;

        // GL objects can be deleted only with their context current. The program is reset here
        // because the member's own destructor would run after doneCurrent(). A window that was
        // never shown has no context and nothing to free.
        ~StateWindow() override
        {
            if (!context())
                return;
            makeCurrent();
            m_program.reset();
            context()->extraFunctions()->glDeleteVertexArrays(1, &m_vao);
            context()->extraFunctions()->glDeleteBuffers(1, &m_vbo);
            doneCurrent();
        }

    protected:
        void paintGL() override
        {
            QOpenGLExtraFunctions* gl = context()->extraFunctions();
            // What a line strip leaves bound when the overlay starts.
            if (!m_program) {
                // Built on the first paint and reused by later ones, since paintGL may run again.
                m_program = std::make_unique<QOpenGLShaderProgram>();
                m_program->addShaderFromSourceCode(
                    QOpenGLShader::Vertex,
                    "#version 330 core\nlayout(location = 0) in vec2 p;\n"
                    "void main() { gl_Position = vec4(p, 0.0, 1.0); }\n");
                m_program->addShaderFromSourceCode(
                    QOpenGLShader::Fragment,
                    "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n");
                m_program->link();
                gl->glGenVertexArrays(1, &m_vao);
                gl->glGenBuffers(1, &m_vbo);
            }
            m_program->bind();
            gl->glBindVertexArray(m_vao);
            gl->glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
            // These values differ from GL's defaults where they can, so a painter that merely
            // resets to defaults would be noticed.
            gl->glEnable(GL_DEPTH_TEST);
            gl->glDisable(GL_BLEND);
            gl->glViewport(10, 20, 30, 40);
            before = state(gl);
            painter()->beginFrame(float(width()), float(height()), float(devicePixelRatio()));
            // A translucent fill needs blending, which was switched off above, so the painter has
            // to change state and put it back.
            painter()->setFillStyle(QNanoColor(200, 100, 0, 128));
            painter()->fillRect(0, 0, 50, 50);
            painter()->fillText(QStringLiteral("text"), 10, 30);
            painter()->endFrame();
            after = state(gl);
        }

    private:
        // The order matters: the test reads program, vertex array and buffer at indices 4, 5 and
        // 6.
        static QList<GLint> state(QOpenGLExtraFunctions* gl)
        {
            GLint viewport[4];
            gl->glGetIntegerv(GL_VIEWPORT, viewport);
            GLint program = 0, vao = 0, buffer = 0;
            gl->glGetIntegerv(GL_CURRENT_PROGRAM, &program);
            gl->glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
            gl->glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
            return { viewport[0],
                     viewport[1],
                     viewport[2],
                     viewport[3],
                     program,
                     vao,
                     buffer,
                     gl->glIsEnabled(GL_DEPTH_TEST),
                     gl->glIsEnabled(GL_BLEND),
                     gl->glIsEnabled(GL_SCISSOR_TEST),
                     gl->glIsEnabled(GL_STENCIL_TEST) };
        }

        std::unique_ptr<QOpenGLShaderProgram> m_program;
        GLuint m_vao = 0;
        GLuint m_vbo = 0;
    };

    StateWindow window;
    window.resize(100, 100);
    QSignalSpy swapped(&window, &QOpenGLWindow::frameSwapped);
    window.show();
    QVERIFY(swapped.wait(5000));
    // Four viewport numbers, three bindings and four switches. An empty list would mean that
    // paintGL never ran.
    QCOMPARE(window.before.size(), 11);
    // If these were 0, a painter that leaves everything unbound would pass the comparison below.
    QVERIFY(window.before[4] != 0 && window.before[5] != 0 && window.before[6] != 0);
    QCOMPARE(window.after, window.before);
}

QTEST_MAIN(TestQNanoWindow)
#include "tst_qnanowindow.moc"
