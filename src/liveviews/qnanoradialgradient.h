#pragma once

#include "liveviews/qnanobrush.h"
#include "liveviews/qnanocolor.h"

#include <QPointF>

// Around a centre: the start colour at the inner radius, the end colour at the outer one, linear
// between and held beyond both. The inner radius may be the larger one; the colours then run
// from the outside in.
class QNanoRadialGradient : public QNanoBrush
{
public:
    QNanoRadialGradient(float centerX, float centerY, float outerRadius, float innerRadius = 0,
                        const QNanoColor& startColor = QNanoColor(0, 0, 0, 255),
                        const QNanoColor& endColor = QNanoColor(255, 255, 255, 255));

    void setCenterPosition(float x, float y) { m_center = QPointF(x, y); }
    void setOuterRadius(float radius) { m_outerRadius = radius; }
    void setInnerRadius(float radius) { m_innerRadius = radius; }
    void setStartColor(const QNanoColor& color) { m_startColor = color; }
    void setEndColor(const QNanoColor& color) { m_endColor = color; }

    QBrush toQBrush() const override;

private:
    QPointF m_center;
    float m_outerRadius;
    float m_innerRadius;
    QNanoColor m_startColor;
    QNanoColor m_endColor;
};
