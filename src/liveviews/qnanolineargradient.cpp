/*
 * Holds two points with a colour each and builds a new Qt brush from them on request, so later
 * changes to the gradient do not reach a brush already handed out.
 */
#include "liveviews/qnanolineargradient.h"

#include <QLinearGradient>

QNanoLinearGradient::QNanoLinearGradient(float startX, float startY, float endX, float endY,
                                         const QNanoColor& startColor, const QNanoColor& endColor)
    : m_start(startX, startY)
    , m_end(endX, endY)
    , m_startColor(startColor)
    , m_endColor(endColor)
{
}

QBrush QNanoLinearGradient::toQBrush() const
{
    QLinearGradient gradient(m_start, m_end);
    gradient.setSpread(QGradient::PadSpread);
    gradient.setColorAt(0, m_startColor.toQColor());
    gradient.setColorAt(1, m_endColor.toQColor());
    return QBrush(gradient);
}
