/*
 * Maps a data extent and the visible window inside it to a thumb rectangle, and maps pointer
 * movement back to a window. thumbRect is the shared geometry: hit test, drag start and painting
 * go through it, so the thumb that is grabbed is the one drawn. A drag runs beginDrag, dragTo for
 * each move, then endDrag; beginDrag records the grab offset, window and thumb length that dragTo
 * computes from. Only dragTo calls the range callback, setRange does not.
 */
#include "liveviews/qnanoscrollbar.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "liveviews/qnanocolor.h"
#include "liveviews/qnanofont.h"
#include "liveviews/qnanopainter.h"

#include <algorithm>

namespace {

// A named array, because a string literal cannot be a template argument.
constexpr char kLoggerName[] = "qnanopainter";
constexpr auto logger = &fileLogger<kLoggerName>;

} // namespace

// paintLabels calls m_formatter without testing it, so here and in setLabelFormatter the value
// goes through labelFormatterOrDefault first.
QNanoScrollBar::QNanoScrollBar()
    : m_formatter(labelFormatterOrDefault({}))
{
}

// Defined here, where QNanoFont is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete the font.
QNanoScrollBar::~QNanoScrollBar() = default;

void QNanoScrollBar::setRange(const Range& range)
{
    if (!range.isValid()) {
        KLOG_WARN(logger(), "QNanoScrollBar: Invalid range provided");
        return;
    }
    m_range = range;
}

void QNanoScrollBar::setVisible(bool visible)
{
    m_visible = visible;
    if (!visible)
        m_dragging = false;
}

void QNanoScrollBar::setLabelFormatter(LabelFormatter formatter)
{
    m_formatter = labelFormatterOrDefault(std::move(formatter));
}

QRectF QNanoScrollBar::thumbRect() const
{
    const QRectF bar(m_geometry);
    double span = m_range.max - m_range.min;
    // Keeps the two divisions below from dividing by zero; written as a negation so that NaN is
    // caught too.
    if (!(span > 0))
        span = 1;
    const double ratio = (m_range.viewEnd - m_range.viewStart) / span;
    const double offset = (m_range.viewStart - m_range.min) / span;
    if (isHorizontal()) {
        // With a bar 200 wide at x 0, extent 0 to 100 and window 95 to 100, the true length is 10
        // and grows to the minimum of 20. The offset gives 190, which would run past the end, so
        // the second limit pulls the thumb back to 180.
        const double length = std::max(double(m_style.minThumbLength), bar.width() * ratio);
        double position = std::max(bar.x() + bar.width() * offset, bar.x());
        position = std::min(position, bar.x() + bar.width() - length);
        return { position, bar.y() + 2, length, bar.height() - 4 };
    }
    const double length = std::max(double(m_style.minThumbLength), bar.height() * ratio);
    double position = std::max(bar.y() + bar.height() * offset, bar.y());
    position = std::min(position, bar.y() + bar.height() - length);
    return { bar.x() + 2, position, bar.width() - 4, length };
}

bool QNanoScrollBar::hitThumb(const QPointF& point) const
{
    return m_visible && thumbRect().contains(point);
}

void QNanoScrollBar::beginDrag(const QPointF& point)
{
    if (!m_visible)
        return;
    m_dragging = true;
    m_dragStart = point;
    m_rangeAtDragStart = m_range;
    const QRectF thumb = thumbRect();
    if (isHorizontal()) {
        m_thumbLengthAtDragStart = thumb.width();
        // Where inside the thumb the press fell, along the bar only: a thumb at 40 pressed at 47
        // gives 7. dragTo subtracts it, so the thumb does not jump its edge to the pointer.
        m_grabOffset = QPointF(point.x() - thumb.x(), 0);
    } else {
        m_thumbLengthAtDragStart = thumb.height();
        m_grabOffset = QPointF(0, point.y() - thumb.y());
    }
}

QNanoScrollBar::Range QNanoScrollBar::dragTo(const QPointF& point)
{
    if (!m_dragging)
        return m_range;
    const double span = m_range.max - m_range.min;
    if (!(span > 0))
        return m_range;
    // The width comes from the press, so a setRange during the drag cannot change it; the extent's
    // min and max are read as they are now.
    const double window = m_rangeAtDragStart.viewEnd - m_rangeAtDragStart.viewStart;
    const QRectF bar(m_geometry);
    const double p = isHorizontal() ? point.x() - m_grabOffset.x() : point.y() - m_grabOffset.y();
    const double travel = (isHorizontal() ? bar.width() : bar.height()) - m_thumbLengthAtDragStart;
    const double base = isHorizontal() ? bar.x() : bar.y();
    // A thumb that fills the bar has nowhere to go, and dividing by the travel would fail.
    if (!(travel > 0))
        return m_range;
    // The thumb's travel maps to the extent less the window. With a bar of 200, a thumb of 20,
    // extent 0 to 100 and a window of 10, a thumb edge at 90 gives 90 * 90 / 180 = 45, so the
    // window becomes 45 to 55.
    double start = m_range.min + (span - window) * (p - base) / travel;
    double end = start + window;
    // At either end both edges move together, so the window stops there instead of shrinking.
    if (start < m_range.min) {
        start = m_range.min;
        end = m_range.min + window;
    }
    if (end > m_range.max) {
        end = m_range.max;
        start = m_range.max - window;
    }
    m_range.viewStart = start;
    m_range.viewEnd = end;
    // The new range is stored first, so a callback that reads range() sees it.
    if (m_rangeChanged)
        m_rangeChanged(m_range);
    return m_range;
}

void QNanoScrollBar::paint(QNanoPainter* painter)
{
    if (!painter || !m_visible)
        return;
    const QRectF bar(m_geometry);
    painter->beginPath();
    painter->rect(float(bar.x()), float(bar.y()), float(bar.width()), float(bar.height()));
    painter->setFillStyle(QNanoColor(m_style.trackColor));
    painter->fill();
    if (m_style.showBorder) {
        painter->setStrokeStyle(QNanoColor(m_style.borderColor));
        painter->setLineWidth(1);
        // Strokes the path filled above; the next beginPath starts the thumb's own.
        painter->stroke();
    }

    const QRectF thumb = thumbRect();
    painter->beginPath();
    painter->rect(float(thumb.x()), float(thumb.y()), float(thumb.width()), float(thumb.height()));
    painter->setFillStyle(QNanoColor(m_dragging ? m_style.thumbPressedColor : m_style.thumbColor));
    painter->fill();
    if (m_style.showBorder) {
        painter->setStrokeStyle(
            QNanoColor(m_dragging ? m_style.borderColor.lighter(130) : m_style.borderColor));
        painter->setLineWidth(1.5f);
        painter->stroke();
    }

    if (m_style.showLabels)
        paintLabels(painter, bar, thumb);
}

void QNanoScrollBar::paintLabels(QNanoPainter* painter, const QRectF& bar, const QRectF& thumb)
{
    if (!m_labelFont) {
        m_labelFont = std::make_unique<QNanoFont>(QStringLiteral(":/fonts/ProggyClean.ttf"));
        m_labelFont->setPixelSize(13);
        m_labelFont->setLetterSpacing(0);
    }
    painter->setFont(*m_labelFont);
    painter->setTextBaseline(QNanoPainter::BASELINE_MIDDLE);
    painter->setFillStyle(QNanoColor(m_style.textColor));
    const QString minLabel = m_formatter(m_range.min);
    const QString maxLabel = m_formatter(m_range.max);
    if (isHorizontal()) {
        const float y = float(bar.y() + bar.height() / 2);
        painter->setTextAlign(QNanoPainter::ALIGN_LEFT);
        painter->fillText(minLabel, float(bar.x() + 5), y);
        painter->setTextAlign(QNanoPainter::ALIGN_RIGHT);
        painter->fillText(maxLabel, float(bar.x() + bar.width() - 5), y);
        painter->setTextAlign(QNanoPainter::ALIGN_CENTER);
        // The window's text is centred on the thumb, not the track, and has a fixed white instead
        // of the style's text colour.
        painter->setFillStyle(QNanoColor(255, 255, 255, 255));
        painter->fillText(QStringLiteral("%1 - %2").arg(m_formatter(m_range.viewStart),
                                                        m_formatter(m_range.viewEnd)),
                          float(thumb.center().x()), y);
        return;
    }
    // Vertical labels stand to the right of the bar, outside its geometry, with the minimum at the
    // top as in thumbRect. The visible window gets no label here.
    const float x = float(bar.x() + bar.width() + 5);
    painter->setTextAlign(QNanoPainter::ALIGN_LEFT);
    painter->fillText(minLabel, x, float(bar.y() + 12));
    painter->fillText(maxLabel, x, float(bar.y() + bar.height() - 5));
}
