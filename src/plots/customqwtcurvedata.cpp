#include "plots/customqwtcurvedata.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Appends the values, copied once: growing the list to its new size first would fill the new
// room with zeros only to overwrite them.
void appendAll(QList<double>& list, std::span<const double> values)
{
    using Iterator = QList<double>::const_iterator;
    list.append(Iterator(values.data()), Iterator(values.data() + values.size()));
}

} // namespace

CustomQwtCurveData::CustomQwtCurveData()
{
    m_xs.reserve(kReserve);
    m_ys.reserve(kReserve);
}

QPointF CustomQwtCurveData::rawSample(qsizetype i) const
{
    const double x = i >= 0 && i < m_xs.size() ? m_xs.at(i) : 0.0;
    const double y = i >= 0 && i < m_ys.size() ? m_ys.at(i) : 0.0;
    return { x, y };
}

QPointF CustomQwtCurveData::sample(qsizetype i) const
{
    const QPointF p = rawSample(i);
    return { p.x(), mapY(p.y()) };
}

void CustomQwtCurveData::widen(double x, double y)
{
    if (y > m_maxY)
        m_maxY = y;
    if (y < m_minY)
        m_minY = y;
    if (std::isfinite(y)) {
        if (m_hasFinite) {
            m_finiteMin = std::min(m_finiteMin, y);
            m_finiteMax = std::max(m_finiteMax, y);
        } else {
            m_finiteMin = m_finiteMax = y;
            m_hasFinite = true;
        }
    }
    if (m_bounds.width() < 0 || m_bounds.height() < 0) {
        m_bounds = QRectF(x, y, 0, 0);
    } else {
        m_bounds.setRight(x);
        if (y > m_bounds.bottom())
            m_bounds.setBottom(y);
        if (y < m_bounds.top())
            m_bounds.setTop(y);
    }
}

void CustomQwtCurveData::append(double x, double y)
{
    widen(x, y);
    m_xs.append(x);
    m_ys.append(y);
}

void CustomQwtCurveData::append(std::span<const double> xs, std::span<const double> ys)
{
    const size_t n = std::min(xs.size(), ys.size());
    if (n == 0)
        return;
    if (!widenByExtremes(xs.first(n), ys.first(n)))
        for (size_t i = 0; i < n; ++i)
            widen(xs[i], ys[i]);
    appendAll(m_xs, xs.first(n));
    appendAll(m_ys, ys.first(n));
}

bool CustomQwtCurveData::widenByExtremes(std::span<const double> xs, std::span<const double> ys)
{
    // The left edge stays and the right follows the newest x, so while no x drops below the
    // left edge the bounds only widen by the batch's extremes. Infinities can turn an edge
    // into NaN midway; such batches, like any other, go point by point.
    if (m_bounds.width() < 0 || m_bounds.height() < 0
        || *std::min_element(xs.begin(), xs.end()) < m_bounds.left())
        return false;
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    // Comparisons that a NaN fails, as point by point.
    double high = m_maxY;
    double low = m_minY;
    double boundsHigh = m_bounds.bottom();
    double boundsLow = m_bounds.top();
    double finiteHigh = -kInfinity;
    double finiteLow = kInfinity;
    bool infinite = false;
    for (const double y : ys) {
        high = y > high ? y : high;
        low = y < low ? y : low;
        boundsHigh = y > boundsHigh ? y : boundsHigh;
        boundsLow = y < boundsLow ? y : boundsLow;
        infinite |= std::isinf(y);
        if (std::isfinite(y)) {
            finiteHigh = std::max(finiteHigh, y);
            finiteLow = std::min(finiteLow, y);
        }
    }
    if (infinite)
        return false;
    m_maxY = high;
    m_minY = low;
    if (finiteLow <= finiteHigh) {
        m_finiteMin = m_hasFinite ? std::min(m_finiteMin, finiteLow) : finiteLow;
        m_finiteMax = m_hasFinite ? std::max(m_finiteMax, finiteHigh) : finiteHigh;
        m_hasFinite = true;
    }
    m_bounds.setRight(xs.back());
    if (boundsHigh > m_bounds.bottom())
        m_bounds.setBottom(boundsHigh);
    if (boundsLow < m_bounds.top())
        m_bounds.setTop(boundsLow);
    return true;
}

void CustomQwtCurveData::clear()
{
    m_xs.clear();
    m_ys.clear();
    m_hasFinite = false;
}
