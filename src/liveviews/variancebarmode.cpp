/*
 * Draws the bar row through drawRow with the variance option switched on, and supplies the mode's
 * translated name and description.
 */
#include "liveviews/variancebarmode.h"

#include <QCoreApplication>

void VarianceBarMode::draw(QNanoPainter* painter, const QString& name, const BarData& bar,
                           const QNanoFont& nameFont, const QNanoFont& smallFont, float y,
                           float width, float rowHeight) const
{
    drawRow(*painter, name, bar, nameFont, smallFont, y, width, rowHeight,
            RowStyle{ .showVariance = true });
}

QString VarianceBarMode::name() const
{
    // Looked up on each call, so the text follows the translator installed at that time.
    return QCoreApplication::translate("VarianceBarMode", "Variance");
}

QString VarianceBarMode::description() const
{
    return QCoreApplication::translate("VarianceBarMode", "Shows variance/health indicators");
}
