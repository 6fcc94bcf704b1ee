/*
 * Blurs rows into a scratch buffer and then columns back into the image, once per pass, with a
 * sliding sum whose cost per pixel does not depend on the radius.
 */
#include "liveviews/imageblur.h"

#include <QImage>

#include <algorithm>
#include <vector>

namespace {

// One pass of a running-sum box blur over count contiguous source pixels into target pixels
// that lie targetStride apart.
void blurLine(const QRgb* source, QRgb* target, int targetStride, int count, int radius)
{
    const int window = 2 * radius + 1;
    int sum[4] = { 0, 0, 0, 0 };
    auto add = [&](QRgb pixel, int sign) {
        sum[0] += sign * int(qAlpha(pixel));
        sum[1] += sign * int(qRed(pixel));
        sum[2] += sign * int(qGreen(pixel));
        sum[3] += sign * int(qBlue(pixel));
    };
    // Positions outside the line count as transparent, while the divisor stays the full window.
    // With radius 1, a lone alpha of 255 spreads as 85, 85, 85, and at an edge the share that
    // falls outside is lost.
    auto at = [&](int i) { return (i < 0 || i >= count) ? QRgb(0) : source[i]; };
    for (int i = -radius; i <= radius; ++i)
        add(at(i), 1);
    for (int i = 0; i < count; ++i) {
        target[i * targetStride]
            = qRgba(sum[1] / window, sum[2] / window, sum[3] / window, sum[0] / window);
        // Moves the window on to i + 1. The pixel leaving is read after its own target was
        // written, so source and target must not overlap; hence the scratch and column buffers.
        add(at(i - radius), -1);
        add(at(i + radius + 1), 1);
    }
}

} // namespace

void boxBlurImage(QImage& image, int radius, int passes)
{
    if (radius <= 0 || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = image.width();
    const int height = image.height();
    // Image rows may be padded, so columns step by this pixel stride, while scratch is packed by
    // width.
    const int stride = int(image.bytesPerLine() / sizeof(QRgb));
    std::vector<QRgb> scratch(size_t(width) * size_t(height));
    std::vector<QRgb> column(static_cast<size_t>(height));
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            blurLine(row, scratch.data() + size_t(y) * width, 1, width, radius);
        }
        // Columns read the horizontal result and write back into the image.
        QRgb* pixels = reinterpret_cast<QRgb*>(image.bits());
        for (int x = 0; x < width; ++x) {
            for (int y = 0; y < height; ++y)
                column[size_t(y)] = scratch[size_t(y) * width + x];
            blurLine(column.data(), pixels + x, stride, height, radius);
        }
    }
}
