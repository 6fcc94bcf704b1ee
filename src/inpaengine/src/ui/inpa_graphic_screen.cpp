/*
 * Paints the current frame with its key bar and turns mouse and wheel input into key, scroll and
 * zoom signals. The setters store state and request a repaint, and paintEvent draws from that
 * state. Layout is computed anew from the widget's rectangle whenever it is needed, so hit tests
 * and painting agree after a resize. Zoom and pan affect only the content area, and the pan must
 * be clamped whenever the zoom or the size changes.
 */
#include "inpaengine/src/ui/inpa_graphic_screen.h"

#include "inpaengine/src/runtime/frame_renderer.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace Inpa {

namespace {

using namespace FrameRenderer;

// Qt reports wheel angles in eighths of a degree; a usual notch of 15 degrees is 120.
constexpr int kWheelNotch = 120;
const QColor kOverlayDim(40, 40, 40, 120);
const QColor kOverlayBox(30, 30, 30, 210);

} // namespace

InpaGraphicScreen::InpaGraphicScreen(QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // Qt no longer clears the background, so painting has to cover the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

InpaGraphicScreen::~InpaGraphicScreen() = default;

QSize InpaGraphicScreen::sizeHint() const
{
    return QSize(960, 620);
}

QSize InpaGraphicScreen::minimumSizeHint() const
{
    return QSize(320, 220);
}

void InpaGraphicScreen::setFrame(const InpaFrame& frame)
{
    m_frame = frame;
    update();
}

void InpaGraphicScreen::setShiftDown(bool down)
{
    if (down == m_shiftDown)
        return;
    m_shiftDown = down;
    update();
}

void InpaGraphicScreen::setOverlay(bool visible, const QString& text)
{
    if (visible == m_overlayVisible && text == m_overlayText)
        return;
    m_overlayVisible = visible;
    // A hidden overlay keeps no text, so hiding it again with an empty text is recognised as no
    // change.
    m_overlayText = visible ? text : QString();
    // Forget a key held down when the overlay changes; its release then triggers nothing.
    m_pressedKey = -1;
    update();
}

void InpaGraphicScreen::zoomIn()
{
    setZoom(m_zoom * kZoomStep, contentRect(computeFrameLayout(rect())).center());
}

void InpaGraphicScreen::zoomOut()
{
    setZoom(m_zoom / kZoomStep, contentRect(computeFrameLayout(rect())).center());
}

void InpaGraphicScreen::resetZoom()
{
    // The anchor does not matter here, as clampPan forces the pan to zero at zoom 1.
    setZoom(1.0, QPointF(0, 0));
}

// Draws the unzoomed frame at widget size, with no key shown pressed and without the overlay.
QImage InpaGraphicScreen::renderTo() const
{
    return renderFrameImage(m_frame, size(), KeyBarState{ m_shiftDown, -1 });
}

void InpaGraphicScreen::clampPan()
{
    const QSizeF content = contentRect(computeFrameLayout(rect())).size();
    // The enlarged content exceeds its area by this factor: at zoom 1.5 and 800 pixels width the
    // pan runs from 0 to 400. At zoom 1 or below only 0 is left.
    const double spare = m_zoom - 1.0;
    m_pan.setX(std::clamp(m_pan.x(), 0.0, std::max(0.0, spare * content.width())));
    m_pan.setY(std::clamp(m_pan.y(), 0.0, std::max(0.0, spare * content.height())));
}

void InpaGraphicScreen::setZoom(double factor, QPointF anchor)
{
    const double z = std::clamp(factor, kMinZoom, kMaxZoom);
    // Also ends the call when a limit is already reached, so no signal is sent without a change.
    if (qFuzzyCompare(z, m_zoom))
        return;
    // The content point under the anchor stays where it is.
    const QPointF a = anchor - contentRect(computeFrameLayout(rect())).topLeft();
    // Needs the old zoom, so m_zoom is set afterwards, yet before clampPan reads it. From zoom 1
    // to 2 with a = 100 and no pan, the new pan is 100, and the point stays put unless clamping
    // moves it.
    m_pan = (a + m_pan) * (z / m_zoom) - a;
    m_zoom = z;
    clampPan();
    update();
    emit zoomChanged(m_zoom);
}

void InpaGraphicScreen::mousePressEvent(QMouseEvent* event)
{
    if (m_overlayVisible || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const FrameLayout layout = computeFrameLayout(rect());
    const QPointF position = event->position();
    m_pressedKey = fKeyAt(layout, position);
    // A drag pans only if it starts inside enlarged content and not on a key.
    m_panning = m_pressedKey == -1 && m_zoom > 1.0 && contentRect(layout).contains(position);
    m_lastDragPosition = position;
    update();
}

void InpaGraphicScreen::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_panning) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPointF position = event->position();
    // Subtracted, so the content follows the pointer.
    m_pan -= position - m_lastDragPosition;
    m_lastDragPosition = position;
    clampPan();
    update();
}

void InpaGraphicScreen::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const int key = m_pressedKey;
    m_pressedKey = -1;
    m_panning = false;
    update();
    // A click counts only when released on the key it was pressed on.
    if (key < 0 || fKeyAt(computeFrameLayout(rect()), event->position()) != key)
        return;
    const bool shifted = m_shiftDown || event->modifiers().testFlag(Qt::ShiftModifier);
    // The first key has index 0 and is reported as 1, or as 11 with shift.
    emit fKeyClicked(shifted ? key + 11 : key + 1);
}

void InpaGraphicScreen::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton
        && fKeyAt(computeFrameLayout(rect()), event->position()) < 0) {
        setZoom(1.0, QPointF(0, 0));
        return;
    }
    // The base class handles a double click as a press, so fast repeated clicks on a key still
    // count.
    QWidget::mouseDoubleClickEvent(event);
}

void InpaGraphicScreen::wheelEvent(QWheelEvent* event)
{
    const int dy = event->angleDelta().y();
    if (event->modifiers().testFlag(Qt::ControlModifier)) {
        // Part notches neither zoom nor add up: a zoom wants a deliberate turn.
        const int steps = dy / kWheelNotch;
        if (steps != 0)
            setZoom(m_zoom * std::pow(kZoomStep, steps), event->position());
    } else {
        // Part notches add up here: three deltas of 50 make 150, which sends one scroll and leaves
        // 30.
        m_wheelRemainder += dy;
        while (m_wheelRemainder >= kWheelNotch) {
            m_wheelRemainder -= kWheelNotch;
            emit scrollRequested(-1);
        }
        while (m_wheelRemainder <= -kWheelNotch) {
            m_wheelRemainder += kWheelNotch;
            emit scrollRequested(+1);
        }
    }
    event->accept();
}

void InpaGraphicScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const FrameLayout layout = computeFrameLayout(rect());
    paintFrame(painter, m_frame, layout, KeyBarState{ m_shiftDown, m_pressedKey });

    // The frame was already painted unzoomed, so its content area is cleared and drawn again
    // enlarged. The clip keeps it off the key bar.
    if (m_zoom > 1.0) {
        const QRectF content = contentRect(layout);
        painter.save();
        painter.setClipRect(content);
        painter.fillRect(content, Qt::white);
        drawScreenContent(painter, m_frame, zoomedLayout(layout, m_zoom, m_pan));
        painter.restore();
    }

    if (!m_overlayVisible)
        return;
    painter.fillRect(rect(), kOverlayDim);
    if (m_overlayText.isEmpty())
        return;
    QFont font = this->font();
    // The point size is -1 for a font set in pixels, which must then be scaled by its pixel size.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 1.4);
    else
        font.setPixelSize(int(std::lround(font.pixelSize() * 1.4)));
    font.setWeight(QFont::Bold);
    const int flags = Qt::AlignCenter | Qt::TextWordWrap;
    // The text is measured and wrapped with 40 pixels free on either side, then the box grows by a
    // padding of 18 and 12.
    const QRectF box
        = QFontMetricsF(font, this)
              .boundingRect(QRectF(rect()).adjusted(40, 0, -40, 0), flags, m_overlayText)
              .adjusted(-18, -12, 18, 12);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kOverlayBox);
    painter.drawRoundedRect(box, 8, 8);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(box, flags, m_overlayText);
}

void InpaGraphicScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new size changes the content area and with it the permitted pan.
    clampPan();
}

} // namespace Inpa
