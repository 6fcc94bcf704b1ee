/*
 * Tests a plotted line from its vertices in memory, through the copy in a GL buffer, to the pixels
 * drawn. One offscreen context and two shader programs are created once and shared; each test
 * builds its own Line. The usual order is initializeGL, append, uploadVertices, set the ranges and
 * viewport, updateTransform, then draw, and several tests leave out or repeat a step on purpose.
 * Results are read back from GL itself, by primitive queries, buffer mapping and framebuffer
 * images, besides what the line reports about itself.
 */
#include "liveviews/line.h"
#include "liveviews/lineshaders.h"
#include "liveviews/qnanowindow.h"
#include "support/logcollector.h"
#include "support/testplatform.h"

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>
#include <QTest>

#include <log4cplus/initializer.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Vertices at x = 0, 1, 2 and so on at one height, so an index equals its x and n vertices make n
// - 1 segments.
std::vector<LineVertex> ramp(int count, float y = 1.0f)
{
    std::vector<LineVertex> v;
    for (int i = 0; i < count; ++i)
        v.push_back(LineVertex{ float(i), y, 1.0f, 0.0f, 0.0f });
    return v;
}

} // namespace

// Lets a QTest table column hold a LineSample and QFETCH read it back.
Q_DECLARE_METATYPE(LineSample)

class TestLine : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void emptyLineUploadsAndDrawsNothing();
    void appendsOnlyWidenTheValueRange_data();
    void appendsOnlyWidenTheValueRange();
    void storageGrowsGeometricallyAndBulkLoadsReserveExactly();
    void uploadsWriteOnlyWhatChanged();
    void gpuCopyStopsAtItsLimitAndWarnsOnce();
    void drawTakesTheVisibleSliceAndNeverMoreThanUploaded_data();
    void drawTakesTheVisibleSliceAndNeverMoreThanUploaded();
    void sampleAtInterpolatesBetweenNeighbours_data();
    void sampleAtInterpolatesBetweenNeighbours();
    void reinitialisingWithAnotherProgramWarnsAndKeepsTheFirst();
    void drawWithoutAProgramWarnsWithTheName();
    void degenerateRangesGiveAFiniteTransform_data();
    void degenerateRangesGiveAFiniteTransform();
    void constantLineIsDrawnOnTheMiddleRowInItsColour_data();
    void constantLineIsDrawnOnTheMiddleRowInItsColour();
    void denseSliceIsDrawnAsItsColumnEnvelope();
    void onDemandLineFillsItsBufferOnlyForACloseView();
    void paddedRangeMatchesTheDrawnExtent_data();
    void paddedRangeMatchesTheDrawnExtent();

private:
    // Vertices the GPU rasterised as line segments in one draw call.
    qint64 drawnSegments(Line& line);

    // Logging must be up before a Line writes its first warning, and as a member it stays up until
    // the test object is destroyed.
    log4cplus::Initializer m_logInit;
    std::unique_ptr<QOpenGLContext> m_context;
    QOffscreenSurface m_surface;
    std::unique_ptr<QOpenGLShaderProgram> m_strip;
    std::unique_ptr<QOpenGLShaderProgram> m_unified;
    // Owned by m_context and valid as long as it is; not to be deleted here.
    QOpenGLExtraFunctions* m_gl = nullptr;
};

// Everything shared is built here in order: surface, context, current context, then the functions
// and shaders, which need a current context.
void TestLine::initTestCase()
{
    KOVR0_REQUIRE_OPENGL();
    // Surface and context take the same format, the one used by the real window, so that they are
    // compatible and the tests run under the same kind of context.
    m_surface.setFormat(QNanoWindow::surfaceFormat());
    m_surface.create();
    m_context = std::make_unique<QOpenGLContext>();
    m_context->setFormat(QNanoWindow::surfaceFormat());
    QVERIFY(m_context->create());
    QVERIFY(m_context->makeCurrent(&m_surface));
    // The format is read after create(), when it holds what the driver granted and not what was
    // requested.
    QVERIFY(
        m_context->format().majorVersion() > 3
        || (m_context->format().majorVersion() == 3 && m_context->format().minorVersion() >= 3));
    m_gl = m_context->extraFunctions();
    // build writes its messages here, so a shader that fails to build shows them in the test
    // output.
    QString log;
    m_strip = std::make_unique<QOpenGLShaderProgram>();
    QVERIFY2(
        LineShaders::build(*m_strip, LineShaders::kStripVertex, LineShaders::kStripFragment, &log),
        qPrintable(log));
    m_unified = std::make_unique<QOpenGLShaderProgram>();
    QVERIFY2(LineShaders::build(*m_unified, LineShaders::kUnifiedVertex,
                                LineShaders::kUnifiedFragment, &log),
             qPrintable(log));
}

void TestLine::cleanupTestCase()
{
    if (!m_context)
        return; // skipped without OpenGL
    // The programs own GL objects, which can be freed only while their context is current, so they
    // go before doneCurrent().
    m_strip.reset();
    m_unified.reset();
    m_context->doneCurrent();
}

// Runs before each test, so a test does not depend on which context the one before it left
// current.
void TestLine::init()
{
    QVERIFY(m_context->makeCurrent(&m_surface));
}

// glGetError hands out one recorded error per call, hence a loop until none is left.
void TestLine::cleanup()
{
    // A failing check must not leave GL errors to the next test.
    while (m_gl->glGetError() != GL_NO_ERROR) { }
}

// Draws the line once and returns how many primitives GL received. The query counts before
// clipping, so segments that lie partly or wholly out of view count too, and no visible target is
// needed. The line must have been initialised with m_strip, the program bound here.
qint64 TestLine::drawnSegments(Line& line)
{
    GLuint query = 0;
    m_gl->glGenQueries(1, &query);
    m_strip->bind();
    m_gl->glBeginQuery(GL_PRIMITIVES_GENERATED, query);
    line.draw();
    m_gl->glEndQuery(GL_PRIMITIVES_GENERATED);
    m_strip->release();
    GLuint count = 0;
    // Asking for the result waits until the GPU has finished the draw, so the count is final.
    m_gl->glGetQueryObjectuiv(query, GL_QUERY_RESULT, &count);
    m_gl->glDeleteQueries(1, &query);
    return qint64(count);
}

// Each query and the whole path from upload to draw must cope with no vertices: zeros come back,
// the buffer stays at 0 bytes and no primitive is drawn.
void TestLine::emptyLineUploadsAndDrawsNothing()
{
    Line line;
    QCOMPARE(line.lastX(), 0.0f);
    const LineSample s = line.sampleAt(0.3f);
    QCOMPARE(s.x, 0.0f);
    QCOMPARE(s.y, 0.0f);
    QCOMPARE(s.prevX + s.prevY + s.nextX + s.nextY, 0.0f);
    QCOMPARE(line.visibleRange(), (std::pair<qint64, qint64>{ 0, 0 }));

    line.initializeGL(m_strip.get());
    QVERIFY(line.isInitialized());
    line.uploadVertices();
    QCOMPARE(line.uploadedCount(), 0);
    QCOMPARE(line.bufferBytes(), 0);
    line.updateTransform();
    QCOMPARE(drawnSegments(line), 0);
}

// The value range starts at 0..1 and appending can only widen it. Three values of 5 therefore give
// 0..5, not 5..5, and values inside 0..1 change nothing. The bulk rows expect the same rule from
// appendPoints.
void TestLine::appendsOnlyWidenTheValueRange_data()
{
    QTest::addColumn<QList<float>>("values");
    QTest::addColumn<bool>("bulk");
    QTest::addColumn<float>("low");
    QTest::addColumn<float>("high");
    QTest::newRow("all 5") << QList<float>{ 5, 5, 5 } << false << 0.0f << 5.0f;
    QTest::newRow("inside 0..1") << QList<float>{ 0.2f, 0.7f } << false << 0.0f << 1.0f;
    QTest::newRow("below and above") << QList<float>{ -3, 0.5f, 8 } << false << -3.0f << 8.0f;
    QTest::newRow("bulk all 5") << QList<float>{ 5, 5 } << true << 0.0f << 5.0f;
    QTest::newRow("bulk spread") << QList<float>{ 4, -2, 0.5f } << true << -2.0f << 4.0f;
}

void TestLine::appendsOnlyWidenTheValueRange()
{
    QFETCH(QList<float>, values);
    QFETCH(bool, bulk);
    QFETCH(float, low);
    QFETCH(float, high);
    Line line;
    std::vector<LineVertex> points;
    for (qsizetype i = 0; i < values.size(); ++i)
        points.push_back(LineVertex{ float(i), values[i], 0, 0, 0 });
    if (bulk) {
        line.appendPoints(points);
    } else {
        for (const LineVertex& v : points)
            line.appendPoint(v.x, v.y, v.r, v.g, v.b);
    }
    // The range is compared before any transform is built: appending alone must keep it up to
    // date.
    QCOMPARE(line.yMin, low);
    QCOMPARE(line.yMax, high);
    QVERIFY(line.dirty);
    QCOMPARE(line.lastX(), float(values.size() - 1));
}

void TestLine::storageGrowsGeometricallyAndBulkLoadsReserveExactly()
{
    Line line;
    // An empty chunk is no change and must not cause an upload.
    line.appendPoints({});
    QVERIFY(!line.dirty);
    line.appendPoint(0, 1, 0, 0, 0);
    // The first single point reserves room for 6000 vertices. The 6001st grows that by half to
    // 9000, and compact() then trims it to the 6001 in use.
    QCOMPARE(line.capacity(), 6000);
    for (int i = 1; i < 6000; ++i)
        line.appendPoint(float(i), 1, 0, 0, 0);
    QCOMPARE(line.capacity(), 6000);
    line.appendPoint(6000, 1, 0, 0, 0);
    QCOMPARE(line.capacity(), 9000);
    line.compact();
    QCOMPARE(line.capacity(), 6001);

    Line bulk;
    bulk.appendPoints(ramp(100));
    QCOMPARE(bulk.capacity(), 100);
    // Here both rules give the same number: 150 vertices are needed, and 100 grown by half is 150
    // as well.
    bulk.appendPoints(ramp(50));
    QCOMPARE(bulk.capacity(), 150);
    QCOMPARE(qint64(bulk.vertices().size()), 150);
    // Later chunks grow it by half: an exact fit per chunk copied the whole line every time.
    bulk.appendPoints(ramp(10));
    // 160 are needed, but 150 grown by half is 225.
    QCOMPARE(bulk.capacity(), 225);
    bulk.compact();
    QCOMPARE(bulk.capacity(), 160);
}

// Runs one line through a chain of uploads and checks the bytes on the GPU after each. A step
// builds on the buffer left by the one before, so the rows cannot be reordered.
void TestLine::uploadsWriteOnlyWhatChanged()
{
    struct Step
    {
        const char* what;
        int append; // vertices appended before the upload
        bool compact;
        qint64 uploaded;
        qint64 bufferBytes;
        bool headRewritten; // the bytes already on the GPU were written again
    };
    // A vertex takes 20 bytes. The first 10 get a buffer for 20, which is 400 bytes; 15 still fit,
    // so only the tail is written; 25 do not, so room for 50 is made, 1000 bytes. After compact()
    // the buffer shrinks to exactly 25 vertices, 500 bytes, and has to be filled again.
    const Step steps[] = {
        { "first upload doubles", 10, false, 10, 400, true },
        { "append writes the tail", 5, false, 15, 400, false },
        { "outgrowing reallocates", 10, false, 25, 1000, true },
        { "nothing new", 0, false, 25, 1000, false },
        { "after compact exact", 0, true, 25, 500, true },
    };
    Line line;
    line.initializeGL(m_strip.get());
    // Fetched once: growing and shrinking give the same buffer object new storage, so the id must
    // stay valid through all steps.
    const GLuint buffer = line.bufferId();
    QVERIFY(buffer != 0);
    // Runs on across the steps, so x keeps rising along the line.
    float x = 0;
    for (const Step& step : steps) {
        for (int i = 0; i < step.append; ++i, ++x)
            line.appendPoint(x, x * 2, 0.5f, 0.5f, 0.5f);
        if (step.compact)
            line.compact();
        // Taken before the upload, this splits the vertices into those already on the GPU and the
        // new ones.
        const qint64 before = line.uploadedCount();
        // Poison what is already on the GPU: a tail write leaves it, a full write mends it.
        m_gl->glBindBuffer(GL_ARRAY_BUFFER, buffer);
        if (before > 0) {
            const std::vector<char> junk(size_t(before) * sizeof(LineVertex), 'x');
            m_gl->glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(junk.size()), junk.data());
        }
        line.uploadVertices();
        QVERIFY2(line.uploadedCount() == step.uploaded, step.what);
        QVERIFY2(line.bufferBytes() == step.bufferBytes, step.what);
        QVERIFY(!line.dirty);

        // Bound again because the upload may have left another buffer bound.
        m_gl->glBindBuffer(GL_ARRAY_BUFFER, buffer);
        GLint size = 0;
        // Asks GL for the real size, so bufferBytes() is not merely compared with its own
        // bookkeeping.
        m_gl->glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
        QVERIFY2(size == step.bufferBytes, step.what);
        // Only the uploaded vertices are read; the spare room behind them has no defined content.
        std::vector<LineVertex> onGpu(size_t(line.uploadedCount()));
        // QOpenGLExtraFunctions follows OpenGL ES, which has no call to copy a buffer back, so the
        // data is read through a mapping. It is copied out before the unmap, which ends the
        // pointer's life.
        auto* mapped = static_cast<const LineVertex*>(m_gl->glMapBufferRange(
            GL_ARRAY_BUFFER, 0, GLsizeiptr(onGpu.size() * sizeof(LineVertex)), GL_MAP_READ_BIT));
        QVERIFY(mapped);
        std::copy(mapped, mapped + onGpu.size(), onGpu.begin());
        m_gl->glUnmapBuffer(GL_ARRAY_BUFFER);
        m_gl->glBindBuffer(GL_ARRAY_BUFFER, 0);

        const auto& cpu = line.vertices();
        const auto same = [&](qint64 i) {
            return std::memcmp(&onGpu[size_t(i)], &cpu[size_t(i)], sizeof(LineVertex)) == 0;
        };
        // The new vertices always arrive; the old ones only when the buffer was written whole.
        for (qint64 i = before; i < line.uploadedCount(); ++i)
            QVERIFY2(same(i), step.what);
        // Vertex 0 stands for the old part. If it still holds the junk, only the tail was written.
        // The first step has no old part, so there is nothing to compare.
        if (before > 0)
            QVERIFY2(same(0) == step.headRewritten, step.what);
    }
}

// The limit holds the GPU copy at 8 vertices while the copy in memory goes on growing to 18. Two
// uploads run into the limit, yet there must be one warning, or a long recording would flood the
// log.
void TestLine::gpuCopyStopsAtItsLimitAndWarnsOnce()
{
    testsupport::LogCollector log(QStringLiteral("linestrip"));
    Line line;
    line.setName(QStringLiteral("RPM"));
    line.setGpuVertexLimit(8);
    line.initializeGL(m_strip.get());
    line.appendPoints(ramp(6));
    line.uploadVertices();
    QCOMPARE(line.uploadedCount(), 6);
    // Six vertices doubled would ask for 12; the limit cuts that to 8.
    QCOMPARE(line.bufferBytes(), 8 * 20); // doubling stops at the limit
    line.appendPoints(ramp(6));
    line.uploadVertices();
    QCOMPARE(line.uploadedCount(), 8);
    line.appendPoints(ramp(6));
    line.uploadVertices();
    QCOMPARE(line.uploadedCount(), 8);
    QCOMPARE(qint64(line.vertices().size()), 18);
    QCOMPARE(log.count(QStringLiteral("RPM"), log4cplus::WARN_LOG_LEVEL), 1);
    // An exact fit after compact() would be 18 vertices, but the limit still wins.
    line.compact();
    line.uploadVertices();
    QCOMPARE(line.bufferBytes(), 8 * 20);
}

// The slice takes one vertex beyond each edge, so the line runs to the border of the view:
// 2.5..5.5 contains 3, 4 and 5, and with 2 and 6 that makes first 2, count 5 and 4 segments. A
// view beside the data keeps the nearest vertex, which makes no segment.
void TestLine::drawTakesTheVisibleSliceAndNeverMoreThanUploaded_data()
{
    QTest::addColumn<float>("from");
    QTest::addColumn<float>("to");
    QTest::addColumn<int>("uploaded");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<qint64>("segments");
    QTest::newRow("middle") << 2.5f << 5.5f << 10 << qint64(2) << qint64(5) << qint64(4);
    QTest::newRow("all") << -5.0f << 20.0f << 10 << qint64(0) << qint64(10) << qint64(9);
    QTest::newRow("left of data") << -9.0f << -5.0f << 10 << qint64(0) << qint64(1) << qint64(0);
    QTest::newRow("right of data") << 20.0f << 30.0f << 10 << qint64(9) << qint64(1) << qint64(0);
    // The slice is chosen from the vertices in memory, the draw is cut to those uploaded: 10 are
    // visible, 5 are on the GPU, so 4 segments appear.
    QTest::newRow("half uploaded") << -5.0f << 20.0f << 5 << qint64(0) << qint64(10) << qint64(4);
    // The slice starts at 6, behind the 5 uploaded vertices, so nothing may be drawn.
    QTest::newRow("slice past upload") << 6.5f << 8.5f << 5 << qint64(6) << qint64(4) << qint64(0);
}

void TestLine::drawTakesTheVisibleSliceAndNeverMoreThanUploaded()
{
    QFETCH(float, from);
    QFETCH(float, to);
    QFETCH(int, uploaded);
    QFETCH(qint64, first);
    QFETCH(qint64, count);
    QFETCH(qint64, segments);
    Line line;
    line.initializeGL(m_strip.get());
    const auto points = ramp(10);
    line.appendPoints(std::span(points).first(size_t(uploaded)));
    line.uploadVertices();
    // Appended after the upload and not uploaded again, so these exist in memory only.
    line.appendPoints(std::span(points).subspan(size_t(uploaded)));
    line.xMin = from;
    line.xMax = to;
    // With 300 columns for ten vertices the slice is drawn as it is, not reduced per column.
    line.setViewport(QRect(0, 0, 300, 100));
    line.updateTransform();
    QCOMPARE(line.visibleRange(), (std::pair<qint64, qint64>{ first, count }));
    QCOMPARE(drawnSegments(line), segments);
}

void TestLine::sampleAtInterpolatesBetweenNeighbours_data()
{
    // Range 0..8 without a viewport: clip x c is data x 4c + 4.
    QTest::addColumn<float>("clip");
    QTest::addColumn<LineSample>("expected");
    // Outside the data the end vertex is returned as sample and as both neighbours; nothing is
    // extrapolated.
    QTest::newRow("left of the first") << -1.0f << LineSample{ 1, 10, 1, 10, 1, 10 };
    QTest::newRow("right of the last") << 1.0f << LineSample{ 7, 70, 7, 70, 7, 70 };
    QTest::newRow("at a vertex") << -0.5f << LineSample{ 2, 20, 2, 20, 2, 20 };
    // Clip -0.25 is x = 3, halfway between (2, 20) and (4, 40), hence y = 30.
    QTest::newRow("between") << -0.25f << LineSample{ 3, 30, 2, 20, 4, 40 };
    // x is about 6.000002, between vertices only 0.000004 apart. So small a gap is not
    // interpolated: the left value 60 is taken, not one near 79.5.
    QTest::newRow("close neighbours") << 0.5000005f << LineSample{ 6, 60, 6, 60, 6.000004f, 99 };
}

void TestLine::sampleAtInterpolatesBetweenNeighbours()
{
    QFETCH(float, clip);
    QFETCH(LineSample, expected);
    Line line;
    for (const auto& [x, y] : std::vector<std::pair<float, float>>{
             { 1, 10 }, { 2, 20 }, { 4, 40 }, { 6, 60 }, { 6.000004f, 99 }, { 7, 70 } })
        line.appendPoint(x, y, 0, 0, 0);
    line.xMin = 0;
    line.xMax = 8;
    line.updateTransform();
    const LineSample s = line.sampleAt(clip);
    // The tolerance is wider than the gap between 6 and 6.000004, so that pair is told apart by
    // its y values, 60 and 99.
    const auto near = [](float a, float b) { return std::abs(a - b) < 1e-4f; };
    QVERIFY2(near(s.x, expected.x) && near(s.y, expected.y),
             qPrintable(QStringLiteral("(%1, %2)").arg(s.x).arg(s.y)));
    QVERIFY(near(s.prevX, expected.prevX) && near(s.prevY, expected.prevY));
    QVERIFY(near(s.nextX, expected.nextX) && near(s.nextY, expected.nextY));
}

// A line is bound to the program it was first initialised with. The same program again is accepted
// silently, another one is refused with a warning, and releaseGL() is the way to change it.
void TestLine::reinitialisingWithAnotherProgramWarnsAndKeepsTheFirst()
{
    testsupport::LogCollector log(QStringLiteral("linestrip"));
    Line line;
    line.setName(QStringLiteral("BOOST"));
    line.initializeGL(m_strip.get());
    line.initializeGL(m_strip.get());
    QCOMPARE(log.count(QString(), log4cplus::WARN_LOG_LEVEL), 0);
    line.initializeGL(m_unified.get());
    QCOMPARE(line.program(), m_strip.get());
    QVERIFY(
        log.contains(QStringLiteral("Line::initializeGL - SHADER MISMATCH DETECTED! Line: BOOST"),
                     log4cplus::WARN_LOG_LEVEL));
    QVERIFY(log.contains(
        QStringLiteral("  -> Ignoring re-initialization. Use releaseGL() first if intentional."),
        log4cplus::WARN_LOG_LEVEL));

    line.appendPoints(ramp(4));
    // Releasing also drops the vertices in memory, so a line that is to be reused has to be filled
    // again.
    line.releaseGL();
    QVERIFY(!line.isInitialized());
    QVERIFY(line.vertices().empty());
    QCOMPARE(line.yMax, 1.0f);
    line.initializeGL(m_unified.get());
    QCOMPARE(line.program(), m_unified.get());
}

// Vertices are appended and uploaded, so the program is what is missing. Initialising with null
// passes, and the warning comes from draw().
void TestLine::drawWithoutAProgramWarnsWithTheName()
{
    testsupport::LogCollector log(QStringLiteral("linestrip"));
    Line line;
    line.setName(QStringLiteral("LAMBDA"));
    line.initializeGL(nullptr);
    line.appendPoints(ramp(3));
    line.uploadVertices();
    line.draw();
    QVERIFY(log.contains(QStringLiteral("Line::draw - No shader program stored for line: LAMBDA"),
                         log4cplus::WARN_LOG_LEVEL));
}

void TestLine::degenerateRangesGiveAFiniteTransform_data()
{
    // One column carries the four bounds, in the order in which the test assigns them to the line.
    QTest::addColumn<QList<float>>("ranges"); // xMin, xMax, yMin, yMax
    QTest::addColumn<QRect>("viewport");
    QTest::newRow("flat value range") << QList<float>{ 0, 10, 5, 5 } << QRect(0, 0, 200, 100);
    QTest::newRow("flat time range") << QList<float>{ 3, 3, 0, 1 } << QRect(0, 0, 200, 100);
    QTest::newRow("zero-size viewport") << QList<float>{ 0, 10, 0, 1 } << QRect(10, 10, 0, 0);
    QTest::newRow("null viewport") << QList<float>{ 0, 10, 0, 1 } << QRect();
    QTest::newRow("all flat") << QList<float>{ 2, 2, 7, 7 } << QRect(0, 0, 0, 50);
}

void TestLine::degenerateRangesGiveAFiniteTransform()
{
    // The pixel snap divided by the raw spans: a flat range or an empty viewport gave NaN.
    QFETCH(QList<float>, ranges);
    QFETCH(QRect, viewport);
    Line line;
    line.xMin = ranges[0];
    line.xMax = ranges[1];
    line.yMin = ranges[2];
    line.yMax = ranges[3];
    line.setViewport(viewport);
    line.updateTransform();
    // The 16 matrix elements are checked one by one, since a single NaN or infinity would make the
    // whole line vanish.
    const float* m = line.transform().constData();
    for (int i = 0; i < 16; ++i)
        QVERIFY2(std::isfinite(m[i]), qPrintable(QString::number(i)));
    // A span below 1e-6 shows as a span of 1 centred on the range.
    const QVector4D centre = line.transform().map(
        QVector4D((ranges[0] + ranges[1]) / 2, (ranges[2] + ranges[3]) / 2, 0, 1));
    // The tolerances leave room for the pixel snap: on a 200 by 100 viewport one pixel is 0.01
    // wide and 0.02 high in clip units.
    QVERIFY(std::abs(centre.x()) < 0.02f && std::abs(centre.y()) < 0.03f);
    if (ranges[2] == ranges[3]) {
        // A flat range shows as a span of 1 plus a twentieth at either end, 1.1 in all. Half a
        // unit above the centre is therefore 0.5 / 0.55 = 1 / 1.1 in clip units. Subtracting the
        // centre removes the shift of the snap.
        const QVector4D top = line.transform().map(QVector4D(ranges[0], ranges[2] + 0.5f, 0, 1));
        QVERIFY(std::abs(top.y() - centre.y() - 1.0f / 1.1f) < 1e-3f);
    }
}

// Value 5 is the middle of 0..10 and also of the span of 1 put around a flat 5..5, so each row
// expects the same picture. The unified program must match the strip one.
void TestLine::constantLineIsDrawnOnTheMiddleRowInItsColour_data()
{
    QTest::addColumn<bool>("unified");
    QTest::addColumn<float>("yMin");
    QTest::addColumn<float>("yMax");
    QTest::newRow("strip, value in the middle") << false << 0.0f << 10.0f;
    QTest::newRow("strip, flat range") << false << 5.0f << 5.0f;
    QTest::newRow("unified, flat range") << true << 5.0f << 5.0f;
}

void TestLine::constantLineIsDrawnOnTheMiddleRowInItsColour()
{
    QFETCH(bool, unified);
    QFETCH(float, yMin);
    QFETCH(float, yMax);
    QOpenGLShaderProgram* program = unified ? m_unified.get() : m_strip.get();
    QOpenGLFramebufferObject fbo(64, 40);
    QVERIFY(fbo.bind());
    m_gl->glViewport(0, 0, 64, 40);
    m_gl->glClearColor(0, 0, 0, 1);
    m_gl->glClear(GL_COLOR_BUFFER_BIT);

    Line line;
    line.initializeGL(program);
    for (int i = 0; i <= 10; ++i)
        line.appendPoint(float(i), 5.0f, 0.0f, 1.0f, 0.0f);
    line.uploadVertices();
    // Set after the points, because appending widens the value range: 5.0 would have raised yMax
    // and undone a flat range.
    line.xMin = 0;
    line.xMax = 10;
    line.yMin = yMin;
    line.yMax = yMax;
    // Smaller than the framebuffer and off its corner, so drawing outside it would show. The odd
    // height of 21 gives a true middle row, 6 + 10 = 16.
    const QRect viewport(10, 6, 40, 21); // GL coordinates, bottom-left origin
    line.setViewport(viewport);
    line.updateTransform();
    program->bind();
    line.draw();
    program->release();
    const QImage image = fbo.toImage(); // top-down
    fbo.release();

    const int middle = viewport.y() + viewport.height() / 2;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            // The image counts rows from the top and the viewport from the bottom, so y is
            // flipped.
            const QRgb pixel = image.pixel(x, image.height() - 1 - y);
            const bool inside = viewport.contains(x, y);
            if (!inside) {
                QVERIFY2(qGreen(pixel) == 0, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
                continue;
            }
            // Where the strip meets the viewport's side the rasteriser may or may not light it.
            if (y == middle && (x == viewport.left() || x == viewport.right()))
                continue;
            // The line must light exactly one row at full colour. Without the snap to pixels it
            // could fall between two rows.
            const QRgb expected = y == middle ? qRgb(0, 255, 0) : qRgb(0, 0, 0);
            QVERIFY2(pixel == expected, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
    }
}

// With far more vertices than columns the line is reduced to a few vertices per column, which must
// look like the full line while costing a fraction of it.
void TestLine::denseSliceIsDrawnAsItsColumnEnvelope()
{
    QOpenGLFramebufferObject fbo(50, 24);
    QVERIFY(fbo.bind());
    m_gl->glViewport(0, 0, 50, 24);
    m_gl->glClearColor(0, 0, 0, 1);
    m_gl->glClear(GL_COLOR_BUFFER_BIT);
    Line line;
    line.initializeGL(m_strip.get());
    constexpr int kCount = 20000; // 400 per column, zigzagging over the whole value range
    for (int i = 0; i < kCount; ++i)
        line.appendPoint(float(i), (i % 2) ? 10.0f : 0.0f, 1, 1, 1);
    line.uploadVertices();
    line.xMin = 0;
    line.xMax = kCount - 1;
    line.yMin = 0;
    line.yMax = 10;
    line.setViewport(QRect(0, 0, 50, 24));
    line.updateTransform();
    // The framebuffer is still bound, so this one draw gives both the segment count and the image.
    const qint64 segments = drawnSegments(line);
    const QImage image = fbo.toImage();
    fbo.release();
    // At most four vertices per column, with two columns to spare: 208 instead of 20000.
    QVERIFY(line.lastDrawnCount() <= 4 * 52);
    // One less than the vertices means a single unbroken strip.
    QCOMPARE(segments, line.lastDrawnCount() - 1);

    // Start values for an empty image. If nothing was drawn, bottom - top is -25 and the height
    // check fails.
    int top = image.height();
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != qRgb(0, 0, 0)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // With its padding the value range fills 24 / 1.1, about 21.8 rows, so a swing of at least 18
    // proves that the peaks were kept.
    QVERIFY(bottom - top >= 18);
    // Every column shows the full swing, as the 20000 segments would.
    for (int x = 1; x < image.width() - 1; ++x) {
        for (int y = top; y <= bottom; ++y)
            QVERIFY2(image.pixel(x, y) == qRgb(255, 255, 255),
                     qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
    }
}

void TestLine::onDemandLineFillsItsBufferOnlyForACloseView()
{
    // A recorded run drawn whole was mirrored on the GPU as well: twice its memory on a software
    // renderer.
    Line line;
    line.setUploadOnDemand(true);
    line.initializeGL(m_strip.get());
    constexpr int kCount = 2000;
    line.appendPoints(ramp(kCount));
    // In this mode an explicit upload does nothing and the line stays dirty; draw() decides
    // whether the buffer is needed.
    line.uploadVertices();
    QCOMPARE(line.uploadedCount(), 0);
    QVERIFY(line.dirty);

    // 2000 vertices on 50 columns are dense enough to be reduced, and the reduced strip must be
    // drawn without filling the line's own buffer.
    line.setViewport(QRect(0, 0, 50, 24));
    line.xMin = 0;
    line.xMax = kCount - 1;
    line.updateTransform();
    const qint64 reduced = drawnSegments(line);
    QCOMPARE(reduced, line.lastDrawnCount() - 1);
    QVERIFY(line.lastDrawnCount() <= 4 * 50);
    QCOMPARE(line.bufferBytes(), 0);

    line.xMin = 100;
    line.xMax = 140;
    line.updateTransform();
    // Vertices 100 to 140 and one neighbour on each side are 43, hence 42 segments. They fit into
    // 50 columns unreduced, so draw() fills the buffer first, with the whole line and not just the
    // slice.
    QCOMPARE(drawnSegments(line), 42);
    QCOMPARE(line.uploadedCount(), kCount);
    QVERIFY(!line.dirty);
}

// A twentieth of the span is added at each end: 0..10 becomes -0.5..10.5. A flat 5 is first
// widened to 4.5..5.5, then padded to 4.45..5.55.
void TestLine::paddedRangeMatchesTheDrawnExtent_data()
{
    QTest::addColumn<float>("min");
    QTest::addColumn<float>("max");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::newRow("0..10") << 0.0f << 10.0f << -0.5 << 10.5;
    QTest::newRow("flat") << 5.0f << 5.0f << 4.45 << 5.55;
}

void TestLine::paddedRangeMatchesTheDrawnExtent()
{
    QFETCH(float, min);
    QFETCH(float, max);
    QFETCH(double, lower);
    QFETCH(double, upper);
    const auto [low, high] = paddedRange(min, max);
    QVERIFY(std::abs(low - lower) < 1e-9 && std::abs(high - upper) < 1e-9);
    // The transform maps exactly that extent onto the viewport's height.
    Line line;
    line.yMin = min;
    line.yMax = max;
    line.xMax = 10;
    line.updateTransform();
    // The padded top must land on clip 1 and the bottom on -1. If paddedRange and the transform
    // used different padding, whatever relies on paddedRange would no longer match the drawn line.
    QVERIFY(std::abs(line.transform().map(QVector4D(0, float(high), 0, 1)).y() - 1.0f) < 1e-5f);
    QVERIFY(std::abs(line.transform().map(QVector4D(0, float(low), 0, 1)).y() + 1.0f) < 1e-5f);
}

// Offscreen surfaces and OpenGL contexts need a GUI application object.
QTEST_MAIN(TestLine)
#include "tst_line.moc"
