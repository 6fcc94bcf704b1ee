/*
 * Splits a plot rectangle into equal stacked bands, one per line, each with its axis and drawing
 * areas.
 */
#include "liveviews/stripbands.h"

QList<StripBand> layoutStripBands(const QRect& plot, int axisWidth, int firstLine, int count)
{
    QList<StripBand> bands;
    if (count <= 0)
        return bands;
    bands.reserve(count);
    const int height = plot.height() / count;
    for (int i = 0; i < count; ++i) {
        const int y = plot.y() + i * height;
        // Integer division leaves a rest: a height of 100 for 3 bands gives 33, 33 and 34, so no
        // gap remains at the bottom.
        const int h = i == count - 1 ? plot.height() - (count - 1) * height : height;
        StripBand band;
        band.lineIndex = firstLine + i;
        band.band = QRect(plot.x(), y, plot.width(), h);
        band.axis = QRect(plot.x(), y, axisWidth, h);
        band.plot = QRect(plot.x() + axisWidth, y, plot.width() - axisWidth, h);
        band.inner = QRect(band.plot.x(), y + 2, band.plot.width(), h - 4);
        bands.append(band);
    }
    return bands;
}
