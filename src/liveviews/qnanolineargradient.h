#pragma once

#include "liveviews/qnanobrush.h"
#include "liveviews/qnanocolor.h"

#include <QPointF>

// The start colour at the start point, the end colour at the end point, linear between and
// held beyond either end.
class QNanoLinearGradient : public QNanoBrush
{
public:
    QNanoLinearGradient(float startX, float startY, float endX, float endY,
                        const QNanoColor& startColor = QNanoColor(0, 0, 0, 255),
                        const QNanoColor& endColor = QNanoColor(255, 255, 255, 255));

    void setStartPosition(float x, float y) { m_start = QPointF(x, y); }
    void setEndPosition(float x, float y) { m_end = QPointF(x, y); }
    void setStartColor(const QNanoColor& color) { m_startColor = color; }
    void setEndColor(const QNanoColor& color) { m_endColor = color; }

    QBrush toQBrush() const override;

private:
    QPointF m_start;
    QPointF m_end;
    QNanoColor m_startColor;
    QNanoColor m_endColor;
};
