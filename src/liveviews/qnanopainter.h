#pragma once

#include "liveviews/qnanofont.h"

#include <QBrush>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <memory>

class GlStateSnapshot;
class QNanoBrush;
class QNanoColor;
class QOpenGLPaintDevice;
class QPaintDevice;

// The vector painter of the GPU views: paths, strokes, fills, gradients and text, drawn with
// QPainter. Made without a device it paints into the framebuffer bound in the current GL context
// (one painter per context, inside paintGL, after the view's own GL drawing, whose GL state it
// leaves as it found it); made with a device it paints on that, so geometry can be checked on a
// QImage without GL. Drawing happens between beginFrame and endFrame. GUI thread.
class QNanoPainter
{
public:
    enum PathWinding {
        WINDING_CCW, // angles decrease: counter-clockwise on screen, y pointing down
        WINDING_CW, // angles increase: clockwise on screen
    };
    enum LineCap { CAP_BUTT, CAP_ROUND, CAP_SQUARE };
    enum LineJoin { JOIN_BEVEL, JOIN_ROUND, JOIN_MITER };
    enum TextAlign { ALIGN_LEFT, ALIGN_CENTER, ALIGN_RIGHT };
    enum TextBaseline { BASELINE_TOP, BASELINE_MIDDLE, BASELINE_BOTTOM, BASELINE_ALPHABETIC };
    enum PixelAlign {
        PIXEL_ALIGN_NONE,
        PIXEL_ALIGN_HALF, // onto pixel centres: a 1-pixel line fills one row
        PIXEL_ALIGN_FULL, // onto pixel corners
    };

    // What fillText was asked to draw, for checks of where labels go.
    struct DrawnText
    {
        QString text;
        QPointF position;
        // Where it lands, with the font, alignment and baseline it was drawn with.
        QRectF bounds;
    };

    QNanoPainter();
    explicit QNanoPainter(QPaintDevice* device);
    ~QNanoPainter();
    QNanoPainter(const QNanoPainter&) = delete;
    QNanoPainter& operator=(const QNanoPainter&) = delete;

    // Width and height in logical pixels; GL frames cover width × ratio by height × ratio device
    // pixels. A device painter draws in the device's own logical pixels.
    void beginFrame(float width, float height, float devicePixelRatio = 1.0f);
    void endFrame();
    bool isInFrame() const;

    // Any amount above 0 draws antialiased.
    void setAntialias(float amount);
    void setPixelAlign(PixelAlign align) { m_shapeAlign = align; }
    void setPixelAlignText(PixelAlign align) { m_textAlign = align; }

    void beginPath();
    void closePath();
    void moveTo(float x, float y);
    void lineTo(float x, float y);
    // Angles in radians, y pointing down (0 to the right, π/2 straight down).
    void arc(float centerX, float centerY, float radius, float startAngle, float endAngle,
             PathWinding direction = WINDING_CW);
    void circle(float centerX, float centerY, float radius);
    void ellipse(float centerX, float centerY, float radiusX, float radiusY);
    void rect(float x, float y, float width, float height);
    void roundedRect(float x, float y, float width, float height, float radius);
    void fill();
    void stroke();
    // The rectangle becomes the current path, then is filled or stroked.
    void fillRect(float x, float y, float width, float height);
    void strokeRect(float x, float y, float width, float height);

    void setLineWidth(float width);
    void setLineCap(LineCap cap) { m_lineCap = cap; }
    void setLineJoin(LineJoin join) { m_lineJoin = join; }
    void setFillStyle(const QNanoColor& color);
    void setFillStyle(const QNanoBrush& brush);
    void setStrokeStyle(const QNanoColor& color);
    void setStrokeStyle(const QNanoBrush& brush);

    void setFont(const QNanoFont& font);
    const QNanoFont& font() const { return m_font; }
    void setTextAlign(TextAlign align) { m_textAlignH = align; }
    void setTextBaseline(TextBaseline baseline) { m_textBaseline = baseline; }
    // A maximum width above 0 wraps the text into lines of at most that width, aligned inside it.
    void fillText(const QString& text, float x, float y, float maxWidth = -1);
    // Where fillText would draw the text with the current font, alignment and baseline.
    QRectF textBoundingBox(const QString& text, float x, float y, float maxWidth = -1) const;

    // Records every fillText into the list while set (null stops it).
    void setTextLog(QList<DrawnText>* log) { m_textLog = log; }

private:
    struct TextLine
    {
        QString text;
        QPointF origin; // left end of the baseline
    };
    struct TextLayout
    {
        QList<TextLine> lines;
        QRectF bounds;
    };

    QPointF alignPoint(float x, float y, PixelAlign align) const;
    TextLayout layoutText(const QString& text, float x, float y, float maxWidth) const;
    void drawBlurredText(const TextLayout& layout, const QFont& font);
    QPen strokePen() const;

    QPaintDevice* m_device = nullptr;
    std::unique_ptr<QOpenGLPaintDevice> m_glDevice;
    std::unique_ptr<GlStateSnapshot> m_glState;
    QPainter m_painter;
    float m_devicePixelRatio = 1.0f;

    QPainterPath m_path;
    bool m_hasCurrentPoint = false;
    bool m_antialias = true;
    PixelAlign m_shapeAlign = PIXEL_ALIGN_NONE;
    PixelAlign m_textAlign = PIXEL_ALIGN_NONE;
    float m_lineWidth = 1.0f;
    LineCap m_lineCap = CAP_BUTT;
    LineJoin m_lineJoin = JOIN_MITER;
    QBrush m_fillBrush{ Qt::white };
    QBrush m_strokeBrush{ Qt::black };
    QNanoFont m_font;
    TextAlign m_textAlignH = ALIGN_LEFT;
    TextBaseline m_textBaseline = BASELINE_ALPHABETIC;
    QList<DrawnText>* m_textLog = nullptr;
};
