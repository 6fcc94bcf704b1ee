#pragma once

#include "liveviews/barvisualizationmode.h"

// The basic row, with a band over the values seen so far and their spread beside the unit.
class VarianceBarMode : public BarVisualizationMode
{
public:
    void draw(QNanoPainter* painter, const QString& name, const BarData& bar,
              const QNanoFont& nameFont, const QNanoFont& smallFont, float y, float width,
              float rowHeight) const override;
    QString name() const override;
    QString description() const override;
};
