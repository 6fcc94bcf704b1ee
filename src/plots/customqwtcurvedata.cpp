#include "plots/customqwtcurvedata.h"

#include <algorithm>
#include <cmath>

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
    for (size_t i = 0; i < n; ++i)
        widen(xs[i], ys[i]);
    const qsizetype old = m_xs.size();
    m_xs.resize(old + qsizetype(n));
    m_ys.resize(old + qsizetype(n));
    std::copy_n(xs.begin(), n, m_xs.begin() + old);
    std::copy_n(ys.begin(), n, m_ys.begin() + old);
}

void CustomQwtCurveData::clear()
{
    m_xs.clear();
    m_ys.clear();
    m_hasFinite = false;
}
