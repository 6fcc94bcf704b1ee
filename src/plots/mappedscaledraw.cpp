/*
 * Undoes the map value * scale + offset and snaps the result to the step, so noise from the
 * mapping stays out of the label. A step of 0 or less skips the snapping.
 */
#include "plots/mappedscaledraw.h"

#include <cmath>

MappedScaleDraw::MappedScaleDraw(double scale, double offset, double step)
    : m_scale(scale)
    , m_offset(offset)
    , m_step(step)
{
}

QString MappedScaleDraw::label(double value) const
{
    double v = (value - m_offset) / m_scale;
    if (m_step > 0.0)
        v = std::round(v / m_step) * m_step; // halves away from zero
    if (std::abs(v) < 1e-9)
        v = 0.0;
    return QString::number(v, 'g', 10);
}
