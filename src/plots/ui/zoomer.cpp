/*
 * Turns an accepted selection rectangle into new axis ranges and remembers the visited ranges in a
 * list with a current index. zoom cuts off the entries above the index and appends, zoomBy only
 * moves the index, and both end in apply, which sets the axes, replots and emits zoomed. The index
 * stays within the list, which holds at least the base entry from construction on.
 */
#include "plots/ui/zoomer.h"

#include <qcustomplot.h>

#include <algorithm>

Zoomer::Zoomer(QCPAxis* xAxis, QCPAxis* yAxis, QCustomPlot* plot)
    : QObject(plot)
    , m_plot(plot)
    , m_xAxis(xAxis)
    , m_yAxis(yAxis)
{
    m_stack.append(currentRanges());
    connect(plot->selectionRect(), &QCPSelectionRect::accepted, this,
            [this](const QRect& pixels, QMouseEvent*) { onRectAccepted(pixels); });
    setEnabled(true);
}

Zoomer::~Zoomer()
{
    // When the plot itself is going away the QPointer is already null, and there is no rectangle
    // mode left to restore.
    if (m_plot && m_enabled)
        setEnabled(false);
}

void Zoomer::setEnabled(bool on)
{
    // Set before the search below, so that this zoomer no longer counts itself as an enabled one.
    m_enabled = on;
    if (!m_plot)
        return;
    if (on) {
        m_plot->selectionRect()->setPen(m_rubberBandPen);
        m_plot->setSelectionRectMode(QCP::srmCustom);
    } else if (m_plot->selectionRectMode() == QCP::srmCustom) {
        // The rectangle mode is the plot's: keep it while another zoomer still uses it.
        const QList<Zoomer*> zoomers = m_plot->findChildren<Zoomer*>();
        if (std::none_of(zoomers.begin(), zoomers.end(),
                         [](const Zoomer* other) { return other->isEnabled(); }))
            m_plot->setSelectionRectMode(QCP::srmNone);
    }
}

void Zoomer::setZoomBase()
{
    m_stack = { currentRanges() };
    m_index = 0;
}

void Zoomer::zoom(const QRectF& rect)
{
    const QRectF wanted = rect.normalized();
    if (wanted.width() <= 0 || wanted.height() <= 0)
        return;
    // Zooming from the middle of the stack drops what lay above: with base, A, B and index 1,
    // zooming to C leaves base, A, C and index 2.
    m_stack.erase(m_stack.begin() + m_index + 1, m_stack.end());
    m_stack.append(wanted);
    m_index = int(m_stack.size()) - 1;
    apply(wanted);
}

void Zoomer::zoomBy(int offset)
{
    // Clamped, so an offset of -5 at index 2 lands on the base.
    const int target = qBound(0, m_index + offset, int(m_stack.size()) - 1);
    if (target == m_index)
        return;
    m_index = target;
    apply(m_stack.at(m_index));
}

void Zoomer::onRectAccepted(const QRect& pixels)
{
    // The selection rectangle is shared by every zoomer of the plot: only the enabled one acts.
    if (!m_enabled || !m_plot)
        return;
    // Pixel rows grow downwards and an axis may be reversed, so the corners are sorted after
    // conversion.
    const double x1 = m_xAxis->pixelToCoord(pixels.left());
    const double x2 = m_xAxis->pixelToCoord(pixels.right());
    const double y1 = m_yAxis->pixelToCoord(pixels.top());
    const double y2 = m_yAxis->pixelToCoord(pixels.bottom());
    zoom(QRectF(QPointF(qMin(x1, x2), qMin(y1, y2)), QPointF(qMax(x1, x2), qMax(y1, y2))));
}

void Zoomer::apply(const QRectF& rect)
{
    m_xAxis->setRange(rect.left(), rect.right());
    // QRectF's top is the smaller y, which here is the lower end of the axis, as currentRanges
    // stores it.
    m_yAxis->setRange(rect.top(), rect.bottom());
    if (m_plot)
        m_plot->replot();
    emit zoomed(rect);
}

QRectF Zoomer::currentRanges() const
{
    const QCPRange x = m_xAxis->range();
    const QCPRange y = m_yAxis->range();
    return QRectF(QPointF(x.lower, y.lower), QPointF(x.upper, y.upper));
}
