/*
 * Implements a canvas-style drawing interface on top of QPainter. A frame opens the painter on the
 * given device or on a GL paint device, and closing it puts the saved GL state back. Path calls
 * gather geometry in one current path, which fill and stroke draw without clearing, so a new shape
 * needs beginPath first. Measuring and drawing text share one layout step, so both agree on
 * positions. Outside a frame, styles and paths can still be set, but nothing is drawn.
 */
#include "liveviews/qnanopainter.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "liveviews/glstatesnapshot.h"
#include "liveviews/imageblur.h"
#include "liveviews/qnanobrush.h"
#include "liveviews/qnanocolor.h"

#include <QFontMetricsF>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLPaintDevice>
#include <QPaintDevice>
#include <QTextLayout>

#include <cmath>
#include <numbers>

namespace {

constexpr char kLoggerName[] = "qnanopainter";
constexpr auto logger = &fileLogger<kLoggerName>;

constexpr double kTwoPi = 2 * std::numbers::pi;

double toDegrees(double radians)
{
    return radians * 180.0 / std::numbers::pi;
}

Qt::PenCapStyle qtCap(QNanoPainter::LineCap cap)
{
    switch (cap) {
    case QNanoPainter::CAP_ROUND:
        return Qt::RoundCap;
    case QNanoPainter::CAP_SQUARE:
        return Qt::SquareCap;
    case QNanoPainter::CAP_BUTT:
        break;
    }
    return Qt::FlatCap;
}

Qt::PenJoinStyle qtJoin(QNanoPainter::LineJoin join)
{
    switch (join) {
    case QNanoPainter::JOIN_ROUND:
        return Qt::RoundJoin;
    case QNanoPainter::JOIN_BEVEL:
        return Qt::BevelJoin;
    case QNanoPainter::JOIN_MITER:
        break;
    }
    return Qt::MiterJoin;
}

} // namespace

QNanoPainter::QNanoPainter() = default;

QNanoPainter::QNanoPainter(QPaintDevice* device)
    : m_device(device)
{
}

QNanoPainter::~QNanoPainter()
{
    if (isInFrame())
        endFrame();
}

void QNanoPainter::beginFrame(float width, float height, float devicePixelRatio)
{
    // A frame still open is closed first, so that its GL state is restored before a new snapshot
    // is taken.
    if (isInFrame())
        endFrame();
    if (m_device) {
        m_devicePixelRatio = float(m_device->devicePixelRatioF());
        if (!m_painter.begin(m_device))
            return;
    } else {
        if (!QOpenGLContext::currentContext()) {
            KLOG_WARN(logger(), "A painter frame needs a current GL context; nothing is drawn");
            return;
        }
        // A ratio of 0 or below counts as 1. At 1.5, a frame of 800 by 600 logical pixels covers
        // 1200 by 900 device pixels.
        const float ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0f;
        const QSize size(std::max(1, int(std::lround(width * ratio))),
                         std::max(1, int(std::lround(height * ratio))));
        // Taken before the painter begins, because QPainter changes GL state as it starts and
        // draws.
        m_glState = std::make_unique<GlStateSnapshot>();
        if (!m_glDevice)
            m_glDevice = std::make_unique<QOpenGLPaintDevice>(size);
        else
            m_glDevice->setSize(size);
        m_glDevice->setDevicePixelRatio(ratio);
        m_devicePixelRatio = ratio;
        // After a failed begin the painter is inactive and isInFrame is false, so the state is
        // restored here instead of waiting for endFrame.
        if (!m_painter.begin(m_glDevice.get())) {
            m_glState->restore();
            m_glState.reset();
            return;
        }
    }
    // QPainter resets its settings on begin, so the hints are set again for each frame.
    m_painter.setRenderHint(QPainter::Antialiasing, m_antialias);
    m_painter.setRenderHint(QPainter::TextAntialiasing, true);
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    beginPath();
}

void QNanoPainter::endFrame()
{
    // The painter ends before the restore, since ending it can still issue GL calls that would
    // disturb the restored state.
    if (m_painter.isActive())
        m_painter.end();
    if (m_glState) {
        m_glState->restore();
        m_glState.reset();
    }
}

bool QNanoPainter::isInFrame() const
{
    return m_painter.isActive();
}

void QNanoPainter::setAntialias(float amount)
{
    m_antialias = amount > 0;
    if (isInFrame())
        m_painter.setRenderHint(QPainter::Antialiasing, m_antialias);
}

QPointF QNanoPainter::alignPoint(float x, float y, PixelAlign align) const
{
    const double ratio = m_devicePixelRatio;
    switch (align) {
    case PIXEL_ALIGN_HALF:
        // With a ratio of 2, x = 10.3 is device position 20.6: HALF gives 20.5 / 2 = 10.25, and
        // FULL gives 21 / 2 = 10.5.
        return { (std::floor(x * ratio) + 0.5) / ratio, (std::floor(y * ratio) + 0.5) / ratio };
    case PIXEL_ALIGN_FULL:
        return { std::round(x * ratio) / ratio, std::round(y * ratio) / ratio };
    case PIXEL_ALIGN_NONE:
        break;
    }
    return { x, y };
}

void QNanoPainter::beginPath()
{
    m_path = QPainterPath();
    // Overlapping shapes that run in the same direction stay filled where they overlap; Qt's
    // default odd-even rule would leave a hole there.
    m_path.setFillRule(Qt::WindingFill);
    m_hasCurrentPoint = false;
}

void QNanoPainter::closePath()
{
    m_path.closeSubpath();
    // The next lineTo or arc then starts a new subpath instead of drawing a line from wherever Qt
    // has left its position.
    m_hasCurrentPoint = false;
}

void QNanoPainter::moveTo(float x, float y)
{
    m_path.moveTo(alignPoint(x, y, m_shapeAlign));
    m_hasCurrentPoint = true;
}

void QNanoPainter::lineTo(float x, float y)
{
    // Without a current point, Qt would draw from the origin, so the first lineTo acts as a
    // moveTo.
    if (!m_hasCurrentPoint) {
        moveTo(x, y);
        return;
    }
    m_path.lineTo(alignPoint(x, y, m_shapeAlign));
}

void QNanoPainter::arc(float centerX, float centerY, float radius, float startAngle, float endAngle,
                       PathWinding direction)
{
    // The sweep is brought to the sign of the direction, and a difference of a full turn or more
    // becomes exactly one turn. Clockwise from 3π/2 to π/2 the difference is -π, which becomes π;
    // counter-clockwise from 0 to π/2 it becomes -3π/2. Equal angles leave a sweep of 0.
    double sweep = double(endAngle) - double(startAngle);
    if (direction == WINDING_CW) {
        if (std::abs(sweep) >= kTwoPi)
            sweep = kTwoPi;
        else if (sweep < 0)
            sweep += kTwoPi;
    } else {
        if (std::abs(sweep) >= kTwoPi)
            sweep = -kTwoPi;
        else if (sweep > 0)
            sweep -= kTwoPi;
    }
    if (!std::isfinite(sweep) || !std::isfinite(radius))
        return;
    const QPointF start(centerX + radius * std::cos(startAngle),
                        centerY + radius * std::sin(startAngle));
    // An open subpath is joined to the arc by a straight line. Unlike the points of moveTo and
    // lineTo, those of an arc are not pixel-aligned.
    if (m_hasCurrentPoint)
        m_path.lineTo(start);
    else
        m_path.moveTo(start);
    // Qt counts angles counter-clockwise on a y-down screen, so both signs flip.
    const QRectF bounds(centerX - radius, centerY - radius, 2.0 * radius, 2.0 * radius);
    // A clockwise arc from 0 to π/2 becomes start 0 and sweep -90, which Qt draws from the right
    // down to the bottom.
    m_path.arcTo(bounds, -toDegrees(startAngle), -toDegrees(sweep));
    m_hasCurrentPoint = true;
}

void QNanoPainter::circle(float centerX, float centerY, float radius)
{
    ellipse(centerX, centerY, radius, radius);
}

void QNanoPainter::ellipse(float centerX, float centerY, float radiusX, float radiusY)
{
    m_path.addEllipse(QPointF(centerX, centerY), radiusX, radiusY);
    m_hasCurrentPoint = false;
}

void QNanoPainter::rect(float x, float y, float width, float height)
{
    // The corners are aligned, not the size, so rectangles that share an edge still meet. With
    // FULL at ratio 1, x = 0.4 and width 1.2 run from 0 to 2, and a neighbour starting at 1.6
    // begins at 2 as well.
    const QPointF topLeft = alignPoint(x, y, m_shapeAlign);
    const QPointF bottomRight = alignPoint(x + width, y + height, m_shapeAlign);
    m_path.addRect(QRectF(topLeft, bottomRight));
    m_hasCurrentPoint = false;
}

void QNanoPainter::roundedRect(float x, float y, float width, float height, float radius)
{
    const QPointF topLeft = alignPoint(x, y, m_shapeAlign);
    const QPointF bottomRight = alignPoint(x + width, y + height, m_shapeAlign);
    m_path.addRoundedRect(QRectF(topLeft, bottomRight), radius, radius);
    m_hasCurrentPoint = false;
}

void QNanoPainter::fill()
{
    if (isInFrame())
        m_painter.fillPath(m_path, m_fillBrush);
}

QPen QNanoPainter::strokePen() const
{
    QPen pen(m_strokeBrush, m_lineWidth, Qt::SolidLine, qtCap(m_lineCap), qtJoin(m_lineJoin));
    // Counted in line widths and used only by miter joins; Qt's default of 2 would cut sharp
    // corners much earlier.
    pen.setMiterLimit(10);
    return pen;
}

void QNanoPainter::stroke()
{
    // Qt would draw a width of 0 as a one-pixel cosmetic line.
    if (isInFrame() && m_lineWidth > 0)
        m_painter.strokePath(m_path, strokePen());
}

void QNanoPainter::fillRect(float x, float y, float width, float height)
{
    beginPath();
    rect(x, y, width, height);
    fill();
}

void QNanoPainter::strokeRect(float x, float y, float width, float height)
{
    beginPath();
    rect(x, y, width, height);
    stroke();
}

void QNanoPainter::setLineWidth(float width)
{
    // A non-finite width becomes 0, for which stroke draws nothing.
    m_lineWidth = std::isfinite(width) ? width : 0.0f;
}

void QNanoPainter::setFillStyle(const QNanoColor& color)
{
    m_fillBrush = QBrush(color.toQColor());
}

void QNanoPainter::setFillStyle(const QNanoBrush& brush)
{
    // The brush is converted at once, so the caller's object need not outlive this call, and
    // changing it later has no effect here.
    m_fillBrush = brush.toQBrush();
}

void QNanoPainter::setStrokeStyle(const QNanoColor& color)
{
    m_strokeBrush = QBrush(color.toQColor());
}

void QNanoPainter::setStrokeStyle(const QNanoBrush& brush)
{
    m_strokeBrush = brush.toQBrush();
}

void QNanoPainter::setFont(const QNanoFont& font)
{
    m_font = font;
}

QNanoPainter::TextLayout QNanoPainter::layoutText(const QString& text, float x, float y,
                                                  float maxWidth) const
{
    const QFont font = m_font.qfont();
    const QFontMetricsF metrics(font);
    const double ascent = metrics.ascent();
    const double descent = metrics.descent();

    QStringList lines;
    if (maxWidth > 0) {
        QTextLayout wrapper(text, font);
        wrapper.beginLayout();
        for (QTextLine line = wrapper.createLine(); line.isValid(); line = wrapper.createLine()) {
            // Setting the width decides how many characters the line takes, so it has to come
            // before the line's length is read.
            line.setLineWidth(maxWidth);
            // Trimmed so that the space left at a wrap does not count in the width and shift
            // centred or right-aligned lines.
            lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
        }
        wrapper.endLayout();
    } else {
        lines.append(text);
    }

    // The y position applies to the first line, and wrapped lines follow below it. With y = 100,
    // ascent 12 and descent 4, the baseline is 112 for top, 104 for middle and 96 for bottom.
    double baseline = y;
    switch (m_textBaseline) {
    case BASELINE_TOP:
        baseline = y + ascent;
        break;
    case BASELINE_MIDDLE:
        baseline = y + (ascent - descent) / 2;
        break;
    case BASELINE_BOTTOM:
        baseline = y - descent;
        break;
    case BASELINE_ALPHABETIC:
        break;
    }

    TextLayout layout;
    for (const QString& line : lines) {
        const double width = metrics.horizontalAdvance(line);
        double left = x;
        const double box = maxWidth > 0 ? maxWidth : 0.0;
        if (m_textAlignH == ALIGN_CENTER)
            left = x + (box - width) / 2;
        else if (m_textAlignH == ALIGN_RIGHT)
            left = x + box - width;
        const QPointF origin = alignPoint(float(left), float(baseline), m_textAlign);
        layout.lines.append({ line, origin });
        layout.bounds |= QRectF(origin.x(), origin.y() - ascent, width, ascent + descent);
        // The spacing is added to the unaligned baseline, so rounding does not build up from line
        // to line.
        baseline += metrics.lineSpacing();
    }
    return layout;
}

QRectF QNanoPainter::textBoundingBox(const QString& text, float x, float y, float maxWidth) const
{
    return layoutText(text, x, y, maxWidth).bounds;
}

void QNanoPainter::fillText(const QString& text, float x, float y, float maxWidth)
{
    // Logged before the checks below, so text is recorded outside a frame too, and so is empty
    // text.
    if (m_textLog)
        m_textLog->append({ text, QPointF(x, y), textBoundingBox(text, x, y, maxWidth) });
    if (!isInFrame() || text.isEmpty())
        return;
    const TextLayout layout = layoutText(text, x, y, maxWidth);
    const QFont font = m_font.qfont();
    if (m_font.blur() > 0) {
        drawBlurredText(layout, font);
        return;
    }
    m_painter.setFont(font);
    // Text is drawn with the pen, so the fill brush is wrapped in one; this way gradients colour
    // text too.
    m_painter.setPen(QPen(m_fillBrush, 1));
    for (const TextLine& line : layout.lines)
        m_painter.drawText(line.origin, line.text);
}

// QPainter has no text blur: the text is drawn into an image of its own, blurred there and drawn
// as one picture.
void QNanoPainter::drawBlurredText(const TextLayout& layout, const QFont& font)
{
    const double blur = m_font.blur();
    // Leaves room for the blur to spread without being cut off at the image edge; a blur of 3
    // gives a border of 7.
    const double pad = std::ceil(2 * blur) + 1;
    const QRectF area = layout.bounds.adjusted(-pad, -pad, pad, pad);
    const double ratio = m_devicePixelRatio;
    QImage image(std::max(1, int(std::ceil(area.width() * ratio))),
                 std::max(1, int(std::ceil(area.height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    // Lets both painters keep working in logical pixels while the image holds device resolution.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        // Has its own scope so that it has finished with the image before the blur changes the
        // pixels.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.setFont(font);
        painter.setPen(QPen(m_fillBrush, 1));
        // Keeps the layout's coordinates valid inside the image, and a gradient brush stays in
        // place relative to the text.
        painter.translate(-area.topLeft());
        for (const TextLine& line : layout.lines)
            painter.drawText(line.origin, line.text);
    }
    // The radius is in device pixels and at least 1, so a blur of 0.3 at ratio 1 does not round
    // down to 0.
    boxBlurImage(image, std::max(1, int(std::lround(blur * ratio))));
    m_painter.drawImage(area.topLeft(), image);
}
