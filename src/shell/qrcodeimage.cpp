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
    const QByteArray utf8 = text.toUtf8();
    try {
        const qrcodegen::QrCode code
            = qrcodegen::QrCode::encodeText(utf8.constData(), qrcodegen::QrCode::Ecc::MEDIUM);
        constexpr int kQuietZone = 4;
        const int modules = code.getSize() + 2 * kQuietZone;
        const int scale = std::max(1, maxSide / modules);
        QImage image(modules * scale, modules * scale, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        for (int y = 0; y < code.getSize(); ++y) {
            for (int x = 0; x < code.getSize(); ++x) {
                if (code.getModule(x, y))
                    painter.fillRect((x + kQuietZone) * scale, (y + kQuietZone) * scale, scale,
                                     scale, Qt::black);
            }
        }
        painter.end();
        if (image.width() > maxSide)
            return image.scaled(maxSide, maxSide, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        return image;
    } catch (const std::length_error&) {
        return {};
    }
}

} // namespace QrCodeImage
