#pragma once

#include "liveviews/barvisualizationmode.h"

// Each row: name, bar over its scale, scale ends, value and unit.
class BasicBarMode : public BarVisualizationMode
{
public:
    void draw(QNanoPainter* painter, const QString& name, const BarData& bar,
              const QNanoFont& nameFont, const QNanoFont& smallFont, float y, float width,
              float rowHeight) const override;
    QString name() const override;
    QString description() const override;
};
