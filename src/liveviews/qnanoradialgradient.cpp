#include "liveviews/qnanoradialgradient.h"

#include <QRadialGradient>

#include <algorithm>

QNanoRadialGradient::QNanoRadialGradient(float centerX, float centerY, float outerRadius,
                                         float innerRadius, const QNanoColor& startColor,
                                         const QNanoColor& endColor)
    : m_center(centerX, centerY)
    , m_outerRadius(outerRadius)
    , m_innerRadius(innerRadius)
    , m_startColor(startColor)
    , m_endColor(endColor)
{
}

QBrush QNanoRadialGradient::toQBrush() const
{
    const double inner = std::max(0.0f, m_innerRadius);
    const double outer = std::max(0.0f, m_outerRadius);
    const double radius = std::max({ inner, outer, 1e-3 });
    // Stops are fractions of the larger radius; padding holds the nearer colour outside them.
    double innerStop = inner / radius;
    double outerStop = outer / radius;
    if (innerStop == outerStop) {
        // A hard edge: the two stops must still be apart to keep their order.
        if (outerStop > 0)
            innerStop = std::max(0.0, outerStop - 1e-4);
        else
            outerStop = 1e-4;
    }
    QRadialGradient gradient(m_center, radius);
    gradient.setSpread(QGradient::PadSpread);
    gradient.setColorAt(innerStop, m_startColor.toQColor());
    gradient.setColorAt(outerStop, m_endColor.toQColor());
    return QBrush(gradient);
}
