/*
 * Keeps a series in memory, mirrors it into a vertex buffer and draws it as a line strip. Appends
 * extend the array, widen the value range and set dirty; an upload then sends what the buffer
 * lacks. updateTransform turns the range fields into a matrix, and the visible slice, the
 * reduction and the sampling read its inverse rather than those fields. So updateTransform has to
 * follow a change of range and come before draw or sampleAt. Uploading and drawing do nothing
 * until initializeGL has run.
 */
#include "liveviews/line.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"

#include <QMutexLocker>
#include <QOpenGLShaderProgram>

#include <algorithm>
#include <cmath>

namespace {
constexpr char kLoggerName[] = "linestrip";
constexpr auto logger = &fileLogger<kLoggerName>;

constexpr qint64 kFirstReserve = 6000;
constexpr float kMinSpan = 1e-6f;
constexpr qint64 kVertexBytes = qint64(sizeof(LineVertex));

float shownSpan(float lower, float upper)
{
    // A flat or reversed range is shown as if it were 1 wide, which keeps the divisions by the
    // span finite.
    const float span = upper - lower;
    return span < kMinSpan ? 1.0f : span;
}

// Snaps the centre offset to whole device pixels, so that a line does not shimmer between two
// rows as the range moves. Without pixels there is nothing to snap to.
float snappedOffset(float lower, float upper, float span, int pixels)
{
    const float offset = -(upper + lower) / 2.0f;
    if (pixels <= 0)
        return offset;
    // For 0.04 to 60.04 over 600 pixels, a pixel is 0.1 wide and the offset of -30.04 snaps to
    // -30.0.
    const float pixel = span / float(pixels);
    return std::round(offset / pixel) * pixel;
}

} // namespace

std::pair<double, double> paddedRange(float min, float max)
{
    const double centre = (double(min) + double(max)) / 2.0;
    double span = double(max) - double(min);
    if (span < 1e-6)
        span = 1.0;
    // Half of the factor 1.1 by which updateTransform widens the vertical span, so the two must
    // change together. A range of 0 to 10 gives -0.5 to 10.5.
    const double half = span * 0.55;
    return { centre - half, centre + half };
}

Line::Line() = default;

Line::~Line()
{
    if (m_glInitialized)
        destroyGL();
}

void Line::appendPoint(float x, float y, float r, float g, float b)
{
    QMutexLocker lock(&m_mutex);
    // The first append makes room for 6000 vertices, and a full array then grows by half, to 9000
    // and so on. With a single vertex the product truncates to 1, and push_back does the growing
    // itself.
    if (m_vertices.empty())
        m_vertices.reserve(size_t(kFirstReserve));
    else if (m_vertices.size() == m_vertices.capacity())
        m_vertices.reserve(size_t(double(m_vertices.size()) * 1.5));
    m_vertices.push_back(LineVertex{ x, y, r, g, b });
    // The range starts at 0 to 1, so samples between 0.2 and 0.4 leave it unchanged. A NaN sample
    // does not alter it either, because both comparisons with it are false.
    yMin = std::min(yMin, y);
    yMax = std::max(yMax, y);
    dirty = true;
}

void Line::appendPoints(std::span<const LineVertex> points)
{
    if (points.empty())
        return;
    // Needs just the caller's span, so the scan runs before the lock is taken. The span must not
    // point into this line's own array, which the reserve below may move.
    const auto [low, high]
        = std::minmax_element(points.begin(), points.end(),
                              [](const LineVertex& a, const LineVertex& b) { return a.y < b.y; });
    QMutexLocker lock(&m_mutex);
    const size_t needed = m_vertices.size() + points.size();
    // A recorded run arrives in many chunks: growing by half keeps its copying linear, where an
    // exact fit per chunk copied the whole line again for every chunk.
    if (m_vertices.capacity() < needed)
        m_vertices.reserve(std::max(needed, m_vertices.size() + m_vertices.size() / 2));
    m_vertices.insert(m_vertices.end(), points.begin(), points.end());
    yMin = std::min(yMin, low->y);
    yMax = std::max(yMax, high->y);
    dirty = true;
}

void Line::reserve(qint64 vertices)
{
    QMutexLocker lock(&m_mutex);
    // Compared as signed numbers, so a negative count is ignored instead of turning into a huge
    // size_t.
    if (vertices > qint64(m_vertices.capacity()))
        m_vertices.reserve(size_t(vertices));
}

void Line::setUploadOnDemand(bool on)
{
    m_uploadOnDemand = on;
}

void Line::compact()
{
    QMutexLocker lock(&m_mutex);
    m_vertices.shrink_to_fit();
    // uploadMirror answers this flag with storage of the exact size. dirty has to be set as well,
    // or an upload with no new vertices would return before it looks at the flag.
    m_reallocate = true;
    dirty = true;
}

qint64 Line::capacity() const
{
    QMutexLocker lock(&m_mutex);
    return qint64(m_vertices.capacity());
}

void Line::initializeGL(QOpenGLShaderProgram* program)
{
    if (m_glInitialized) {
        if (program != m_program) {
            KLOG_WARN(logger(),
                      "Line::initializeGL - SHADER MISMATCH DETECTED! Line: %s was initialized "
                      "with shader: %p but now being re-initialized with: %p - This will cause "
                      "rendering corruption!",
                      m_name, m_program, program);
            KLOG_WARN(logger(),
                      "  -> Ignoring re-initialization. Use releaseGL() first if intentional.");
        }
        // The same program again: the objects it set up still stand.
        return;
    }
    m_gl.initializeOpenGLFunctions();
    m_program = program;
    m_buffer = QOpenGLBuffer(QOpenGLBuffer::VertexBuffer);
    m_buffer.setUsagePattern(QOpenGLBuffer::StreamDraw);
    // With both counters at zero, the first upload finds the buffer too small and sends the array
    // from its start.
    m_bufferBytes = 0;
    m_uploaded = 0;
    setUpArray(m_vao, m_buffer);
    m_reducedBuffer = QOpenGLBuffer(QOpenGLBuffer::VertexBuffer);
    m_reducedBuffer.setUsagePattern(QOpenGLBuffer::StreamDraw);
    setUpArray(m_reducedVao, m_reducedBuffer);
    m_glInitialized = true;
}

void Line::setUpArray(QOpenGLVertexArrayObject& vao, QOpenGLBuffer& buffer)
{
    // The vertex array object records the attribute layout together with the buffer bound at that
    // moment, so a draw binds just the array object. Later allocations keep the buffer's name, and
    // the recorded setup stays valid.
    vao.create();
    vao.bind();
    buffer.create();
    buffer.bind();
    if (m_program)
        m_program->bind();
    m_gl.glEnableVertexAttribArray(0);
    m_gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, GLsizei(kVertexBytes), nullptr);
    m_gl.glEnableVertexAttribArray(1);
    m_gl.glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, GLsizei(kVertexBytes),
                               reinterpret_cast<const void*>(offsetof(LineVertex, r)));
    vao.release();
    buffer.release();
    if (m_program)
        m_program->release();
}

void Line::destroyGL()
{
    for (QOpenGLVertexArrayObject* vao : { &m_vao, &m_reducedVao }) {
        if (vao->isCreated())
            vao->destroy();
    }
    for (QOpenGLBuffer* buffer : { &m_buffer, &m_reducedBuffer }) {
        if (buffer->isCreated())
            buffer->destroy();
    }
    m_bufferBytes = 0;
    m_uploaded = 0;
}

void Line::releaseGL()
{
    if (!m_glInitialized)
        return;
    destroyGL();
    m_vertices.clear();
    m_program = nullptr;
    m_glInitialized = false;
}

void Line::setGpuVertexLimit(qint64 limit)
{
    // At least one vertex, and at most 107,374,182: at 20 bytes each that is 2,147,483,640 bytes,
    // which still fits the int sizes that QOpenGLBuffer takes.
    m_gpuLimit = std::clamp<qint64>(limit, 1, kMaxGpuVertices);
}

qint64 Line::gpuVertexCount(qint64 count)
{
    if (count <= m_gpuLimit)
        return count;
    // Reported once per Line object, since a growing line would otherwise log at each upload past
    // the limit.
    if (!m_limitReported) {
        m_limitReported = true;
        KLOG_WARN(logger(),
                  "Line %s: %d vertices exceed the %d one vertex buffer holds; the plot shows "
                  "the first %d",
                  m_name, count, m_gpuLimit, m_gpuLimit);
    }
    return m_gpuLimit;
}

void Line::uploadVertices()
{
    // On demand, the draw that needs the vertex buffer fills it.
    if (!m_uploadOnDemand)
        uploadMirror();
}

void Line::uploadMirror()
{
    if (!m_glInitialized)
        return;
    const LineVertex* data = nullptr;
    qint64 count = 0;
    bool reallocate = false;
    {
        QMutexLocker lock(&m_mutex);
        // An empty array leaves both flags standing for a later upload.
        if (m_vertices.empty() || !dirty)
            return;
        data = m_vertices.data();
        count = qint64(m_vertices.size());
        // Both flags are taken and cleared under the same lock as the pointer and the count, so
        // they describe the same state of the array.
        reallocate = std::exchange(m_reallocate, false);
        dirty = false;
    }
    // Every change of the array happens on this thread, so it stays put while it goes up.
    count = gpuVertexCount(count);
    const qint64 bytes = count * kVertexBytes;
    m_buffer.bind();
    if (reallocate) {
        m_buffer.allocate(data, int(bytes));
        m_bufferBytes = bytes;
    } else if (m_bufferBytes < bytes) {
        // allocate discards the old contents, so the whole array is written again, and doubling
        // makes that rare. 100 vertices need 2000 bytes and get 4000; vertex 201 is the next to
        // force a new allocation, of 8040 bytes.
        const qint64 maxBytes = m_gpuLimit * kVertexBytes;
        const qint64 grown = std::min(2 * bytes, maxBytes);
        m_buffer.allocate(int(grown));
        m_bufferBytes = grown;
        m_buffer.write(0, data, int(bytes));
    } else if (m_uploaded >= count) {
        // Reached when the array has grown but the vertex limit holds count at what the buffer
        // already has.
        m_buffer.release();
        return;
    } else {
        // Sending just the tail relies on vertices already uploaded not changing in place: the
        // array grows at its end until releaseGL clears it.
        m_buffer.write(int(m_uploaded * kVertexBytes), data + m_uploaded,
                       int((count - m_uploaded) * kVertexBytes));
    }
    m_uploaded = count;
    m_buffer.release();
}

void Line::updateTransform()
{
    const float spanX = shownSpan(xMin, xMax);
    const float spanY = shownSpan(yMin, yMax);
    // The shown spans, not the raw ones: a zero raw span would make the pixel size 0 and the
    // transform NaN, exactly where a span of 1 is promised.
    const bool snap = m_viewport.width() > 0 && m_viewport.height() > 0;
    const float tx = snappedOffset(xMin, xMax, spanX, snap ? m_viewport.width() : 0);
    const float ty = snappedOffset(yMin, yMax, spanY, snap ? m_viewport.height() : 0);
    QMatrix4x4 transform;
    // QMatrix4x4 multiplies on the right, so a point is first moved by the offset and then scaled.
    // For x from 0 to 60, x = 60 moves to 30 and scales to 1. The factor 1.1 leaves a margin: for
    // y from 0 to 1, the top value lands near 0.91.
    transform.scale(2.0f / spanX, 2.0f / (spanY * 1.1f), 1.0f);
    transform.translate(tx, ty, 0.0f);
    m_transform = transform;
    // The inverse is worked out again at its next use; without this reset, slices and samples
    // would follow the previous range.
    m_inverseValid = false;
}

const QMatrix4x4& Line::inverse() const
{
    if (!m_inverseValid) {
        m_inverse = m_transform.inverted();
        m_inverseValid = true;
    }
    return m_inverse;
}

std::pair<qint64, qint64> Line::visibleRange() const
{
    const QMatrix4x4& inv = inverse();
    // Clip positions -1 and +1 mapped back to data, so the slice matches the snapped transform.
    // The binary searches below depend on x not decreasing along the line.
    const float left = inv(0, 3) - inv(0, 0);
    const float right = inv(0, 3) + inv(0, 0);
    QMutexLocker lock(&m_mutex);
    const qint64 n = qint64(m_vertices.size());
    if (n == 0)
        return { 0, 0 };
    const auto begin = m_vertices.begin();
    const auto lb = std::lower_bound(begin, m_vertices.end(), left,
                                     [](const LineVertex& v, float x) { return v.x < x; });
    const auto ub = std::upper_bound(begin, m_vertices.end(), right,
                                     [](float x, const LineVertex& v) { return x < v.x; });
    const qint64 lower = lb - begin;
    // One neighbour on each side lets the strip run out through the viewport's edges. With x = 0
    // to 9 and 3 to 5 visible, the searches give 3 and 6, and the result is first 2, count 5. A
    // view entirely past the data still yields one vertex.
    const qint64 first = lower == 0 ? 0 : lower - 1;
    const qint64 end = std::min<qint64>((ub - begin) + 1, n);
    return { first, end - first };
}

void Line::draw()
{
    if (!m_glInitialized)
        return;
    {
        // The lock ends with this block because visibleRange, uploadMirror and drawReduced take
        // the same non-recursive mutex themselves.
        QMutexLocker lock(&m_mutex);
        if (m_vertices.empty())
            return;
    }
    if (!m_program) {
        KLOG_WARN(logger(), "Line::draw - No shader program stored for line: %s", m_name);
        return;
    }
    m_program->setUniformValue("transform", m_transform);
    if (!m_viewport.isNull() && m_viewport.width() > 0 && m_viewport.height() > 0)
        m_gl.glViewport(m_viewport.x(), m_viewport.y(), m_viewport.width(), m_viewport.height());
    const auto [first, visible] = visibleRange();
    const int columns = m_viewport.width();
    // At 800 columns, slices of more than 3200 vertices are reduced. Without a viewport there are
    // no columns to reduce to, and the slice is drawn as it is.
    const auto reduced
        = [&](qint64 count) { return columns > 0 && count > kReduceAbove * columns; };
    if (m_uploadOnDemand) {
        // A reduced draw reads the array itself: only a close view needs the vertex buffer.
        if (visible > 0 && reduced(visible)) {
            drawReduced(first, visible, columns);
            return;
        }
        uploadMirror();
    }
    // Vertices past the GPU limit are not in the buffer: with 100 uploaded and a slice starting at
    // 120, the result is negative and nothing is drawn.
    const qint64 count = std::min(visible, m_uploaded - first);
    if (count <= 0)
        return;
    if (reduced(count)) {
        drawReduced(first, count, columns);
        return;
    }
    m_lastDrawnCount = count;
    m_vao.bind();
    m_gl.glDrawArrays(GL_LINE_STRIP, GLint(first), GLsizei(count));
    m_vao.release();
}

void Line::drawReduced(qint64 first, qint64 count, int columns)
{
    // Far more vertices than pixel columns: a software rasteriser spends its frame on segments
    // that land on the same pixels. Each column keeps its first, lowest, highest and last vertex
    // in their order, which draws the same envelope.
    const QMatrix4x4& inv = inverse();
    const float left = inv(0, 3) - inv(0, 0);
    // Columns per unit of x, as the visible width is twice inv(0, 0). For 60 s across 600 pixels
    // this is 10, and a column is 0.1 s wide. The callers guarantee a positive count, which the
    // access to v[0] needs.
    const float perColumn = float(columns) / (2.0f * inv(0, 0));
    m_reduced.clear();
    {
        QMutexLocker lock(&m_mutex);
        const LineVertex* v = m_vertices.data() + first;
        qint64 bucketStart = 0;
        qint64 low = 0;
        qint64 high = 0;
        const auto flush = [&](qint64 last) {
            // These indices never decrease, so equal ones are adjacent and comparing with the
            // previous one removes every repeat: 10, 10, 14, 17 sends three vertices.
            const qint64 picks[4] = { bucketStart, std::min(low, high), std::max(low, high), last };
            qint64 previous = -1;
            for (qint64 i : picks) {
                if (i != previous)
                    m_reduced.push_back(v[i]);
                previous = i;
            }
        };
        // Columns end at fixed x values: one compare per vertex, no division.
        const float columnWidth = 1.0f / perColumn;
        const auto endOf = [&](float x) {
            // With left at 0 and 10 columns per second, x = 0.234 lies in column 2, which ends at
            // 0.3. Working from the vertex's own x skips empty columns in one step.
            return left + (std::floor((x - left) * perColumn) + 1.0f) * columnWidth;
        };
        float columnEnd = endOf(v[0].x);
        for (qint64 i = 1; i < count; ++i) {
            const LineVertex& p = v[i];
            if (p.x >= columnEnd) {
                // The finished column has to be flushed before its indices are reset to the vertex
                // that opens the next one.
                flush(i - 1);
                columnEnd = endOf(p.x);
                bucketStart = low = high = i;
                continue;
            }
            if (p.y < v[low].y)
                low = i;
            else if (p.y > v[high].y)
                high = i;
        }
        flush(count - 1);
    }
    m_reducedBuffer.bind();
    // Replaces the storage at each reduced draw, apart from the main buffer and its upload
    // counters.
    m_reducedBuffer.allocate(m_reduced.data(), int(qint64(m_reduced.size()) * kVertexBytes));
    m_reducedBuffer.release();
    m_lastDrawnCount = qint64(m_reduced.size());
    m_reducedVao.bind();
    m_gl.glDrawArrays(GL_LINE_STRIP, 0, GLsizei(m_reduced.size()));
    m_reducedVao.release();
}

LineSample Line::sampleAt(float clipX)
{
    const QMatrix4x4& inv = inverse();
    const float x = clipX * inv(0, 0) + inv(0, 3);
    QMutexLocker lock(&m_mutex);
    if (m_vertices.empty())
        return {};
    const auto it = std::lower_bound(m_vertices.begin(), m_vertices.end(), x,
                                     [](const LineVertex& v, float at) { return v.x < at; });
    // At a vertex, or beyond either end of the line, the point and both neighbours are the same
    // vertex; nothing is extrapolated.
    const auto all = [](const LineVertex& v) { return LineSample{ v.x, v.y, v.x, v.y, v.x, v.y }; };
    if (it == m_vertices.begin())
        return all(m_vertices.front());
    if (it == m_vertices.end())
        return all(m_vertices.back());
    if (std::abs(it->x - x) < 1e-6f)
        return all(*it);
    const LineVertex& prev = *(it - 1);
    const LineVertex& next = *it;
    LineSample s{ prev.x, prev.y, prev.x, prev.y, next.x, next.y };
    const float dx = next.x - prev.x;
    // For vertices at nearly the same time the earlier one is returned, as dividing by so small a
    // step would be unstable.
    if (std::abs(dx) < 1e-5f)
        return s;
    // Between (1, 10) and (2, 20), x = 1.25 gives t = 0.25 and y = 12.5.
    const float t = (x - prev.x) / dx;
    s.x = prev.x + t * dx;
    s.y = prev.y + t * (next.y - prev.y);
    return s;
}

float Line::lastX() const
{
    QMutexLocker lock(&m_mutex);
    return m_vertices.empty() ? 0.0f : m_vertices.back().x;
}
