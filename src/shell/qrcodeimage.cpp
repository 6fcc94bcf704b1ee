/*
 * Draws QR codes made by the qrcodegen library into images, with render() adding input checks and
 * a size limit on top of renderModules().
 */
#include "shell/qrcodeimage.h"

#include <QPainter>

#include <qrcodegen.hpp>

#include <algorithm>
#include <stdexcept>

namespace QrCodeImage {

QImage render(const QString& text, int maxSide)
{
    if (text.isEmpty() || maxSide <= 0)
        return {};
    constexpr int kQuietZone = 4;
    const QImage image = renderModules(text, Correction::Medium, kQuietZone, maxSide);
    // Reached only when even one pixel a module is too wide. The fast transformation adds no grey
    // between black and white.
    if (image.width() > maxSide)
        return image.scaled(maxSide, maxSide, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return image;
}

QImage renderModules(const QString& text, Correction correction, int border, int side,
                     QString* error)
{
    const QByteArray utf8 = text.toUtf8();
    try {
        const qrcodegen::QrCode code = qrcodegen::QrCode::encodeText(
            utf8.constData(),
            correction == Correction::High ? qrcodegen::QrCode::Ecc::HIGH
                                           : qrcodegen::QrCode::Ecc::MEDIUM);
        const int modules = code.getSize() + 2 * border;
        // The division rounds down: 25 modules with a border of 4 make 33, so a side of 200 gives
        // 6 pixels each and a picture of 198. A side of 20 gives 0, raised to 1.
        const int scale = std::max(1, side / modules);
        QImage image(modules * scale, modules * scale, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        for (int y = 0; y < code.getSize(); ++y) {
            for (int x = 0; x < code.getSize(); ++x) {
                if (code.getModule(x, y))
                    painter.fillRect((x + border) * scale, (y + border) * scale, scale, scale,
                                     Qt::black);
            }
        }
        painter.end();
        return image;
    } catch (const std::length_error& tooLong) {
        if (error)
            *error = QString::fromUtf8(tooLong.what());
        return {};
    }
}

} // namespace QrCodeImage
