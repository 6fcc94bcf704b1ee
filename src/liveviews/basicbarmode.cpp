/*
 * Draws a row through the shared drawRow with the spread band and spread text switched off.
 */
#include "liveviews/basicbarmode.h"

#include <QCoreApplication>

void BasicBarMode::draw(QNanoPainter* painter, const QString& name, const BarData& bar,
                        const QNanoFont& nameFont, const QNanoFont& smallFont, float y, float width,
                        float rowHeight) const
{
    drawRow(*painter, name, bar, nameFont, smallFont, y, width, rowHeight,
            RowStyle{ .showVariance = false });
}

QString BasicBarMode::name() const
{
    // The class is no QObject and has no tr() of its own, so the translation context is named
    // here.
    return QCoreApplication::translate("BasicBarMode", "Basic");
}

QString BasicBarMode::description() const
{
    return QCoreApplication::translate("BasicBarMode", "Standard bar visualization");
}
