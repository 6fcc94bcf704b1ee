#pragma once

#include <QColor>
#include <QMatrix4x4>
#include <QMutex>
#include <QOpenGLBuffer>
#include <QOpenGLFunctions>
#include <QOpenGLVertexArrayObject>
#include <QRect>
#include <QString>

#include <span>
#include <utility>
#include <vector>

class QOpenGLShaderProgram;

// One sample as the GPU reads it: attribute 0 is (x, y) at byte 0, attribute 1 is (r, g, b) at
// byte 8. x is seconds since the plot's time origin and never decreases along a line.
struct LineVertex
{
    float x = 0.0f;
    float y = 0.0f;
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
};
static_assert(sizeof(LineVertex) == 20, "LineVertex is the packed GPU layout");

// The series point under a horizontal position and the two vertices around it.
struct LineSample
{
    float x = 0.0f;
    float y = 0.0f;
    float prevX = 0.0f;
    float prevY = 0.0f;
    float nextX = 0.0f;
    float nextY = 0.0f;
};

// The vertical extent that Line's transform shows for a value range, in data units.
std::pair<double, double> paddedRange(float min, float max);

// One plotted series of a GPU plot: a growing vertex array mirrored into a vertex buffer and
// drawn as one line strip with a shader program its window owns. GUI thread; every GL call needs
// the window's context current, also the destruction of an initialised line.
class Line
{
public:
    // The largest vertex count one buffer holds: its byte size is a signed 32-bit count.
    static constexpr qint64 kMaxGpuVertices = 0x7fffffff / qint64(sizeof(LineVertex));

    Line();
    ~Line();
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    void appendPoint(float x, float y, float r, float g, float b);
    void appendPoints(std::span<const LineVertex> points);
    // Room for that many vertices in all, when a run's length is known before it arrives.
    void reserve(qint64 vertices);
    // After a bulk load: drops spare capacity and makes the next upload replace the GPU storage.
    void compact();

    void initializeGL(QOpenGLShaderProgram* program);
    // Drops the GL objects and the samples; the value range stays.
    void releaseGL();
    bool isInitialized() const { return m_glInitialized; }
    void uploadVertices();

    // Device pixels, GL window coordinates (origin bottom-left); a null rectangle leaves the GL
    // viewport as the caller set it.
    void setViewport(const QRect& viewport) { m_viewport = viewport; }
    QRect viewport() const { return m_viewport; }
    void updateTransform();
    const QMatrix4x4& transform() const { return m_transform; }
    // The program must be bound. A slice of more than kReduceAbove vertices per pixel column is
    // drawn from a per-column reduction of itself.
    void draw();
    static constexpr qint64 kReduceAbove = 4;
    // Vertices the last draw sent to the GPU.
    qint64 lastDrawnCount() const { return m_lastDrawnCount; }
    // (first index, count): the vertices inside xMin … xMax plus one beyond each edge.
    std::pair<qint64, qint64> visibleRange() const;
    // clipX runs from -1 to +1 across the viewport.
    LineSample sampleAt(float clipX);
    float lastX() const;

    void setName(const QString& name) { m_name = name; }
    QString name() const { return m_name; }
    // The legend colour; the vertex colours stay as they are.
    void setColor(const QColor& color) { m_color = color; }
    QColor color() const { return m_color; }
    // GUI thread only, like every change of the array.
    const std::vector<LineVertex>& vertices() const { return m_vertices; }
    qint64 capacity() const;

    qint64 uploadedCount() const { return m_uploaded; }
    // Bytes of GPU storage allocated for the vertex buffer.
    qint64 bufferBytes() const { return m_bufferBytes; }
    QOpenGLShaderProgram* program() const { return m_program; }
    GLuint bufferId() const { return m_buffer.bufferId(); }
    // Lowers the GPU copy's limit below kMaxGpuVertices; tests use a small one.
    void setGpuVertexLimit(qint64 limit);
    // Off (the default), uploadVertices keeps the vertex buffer up to date, as live lines grow.
    // On, for recorded runs, it does nothing and the first draw that needs the buffer fills it: a
    // run drawn whole is reduced from memory, so it is not held a second time on the GPU.
    void setUploadOnDemand(bool on);
    bool uploadsOnDemand() const { return m_uploadOnDemand; }

    // Visible x range; the windows write it before each draw.
    float xMin = 0.0f;
    float xMax = 60.0f;
    // Appends only widen it; the unified plot overwrites it before each draw.
    float yMin = 0.0f;
    float yMax = 1.0f;
    // The vertices changed since the last upload.
    bool dirty = false;

private:
    const QMatrix4x4& inverse() const;
    qint64 gpuVertexCount(qint64 count);
    void destroyGL();
    void setUpArray(QOpenGLVertexArrayObject& vao, QOpenGLBuffer& buffer);
    void uploadMirror();
    void drawReduced(qint64 first, qint64 count, int columns);

    QOpenGLFunctions m_gl;
    QOpenGLBuffer m_buffer{ QOpenGLBuffer::VertexBuffer };
    QOpenGLVertexArrayObject m_vao;
    QOpenGLBuffer m_reducedBuffer{ QOpenGLBuffer::VertexBuffer };
    QOpenGLVertexArrayObject m_reducedVao;
    std::vector<LineVertex> m_reduced;
    qint64 m_lastDrawnCount = 0;
    QOpenGLShaderProgram* m_program = nullptr;
    std::vector<LineVertex> m_vertices;
    bool m_glInitialized = false;
    QRect m_viewport;
    QString m_name;
    // Guards the vertex array, the value range, dirty and the re-allocation flag.
    mutable QMutex m_mutex;
    qint64 m_uploaded = 0;
    qint64 m_bufferBytes = 0;
    bool m_reallocate = false;
    qint64 m_gpuLimit = kMaxGpuVertices;
    bool m_uploadOnDemand = false;
    bool m_limitReported = false;
    QMatrix4x4 m_transform;
    mutable QMatrix4x4 m_inverse;
    mutable bool m_inverseValid = false;
    QColor m_color;
};
