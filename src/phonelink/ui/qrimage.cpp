/*
 * Renders a text as a QR picture, or paints the reason into a picture of the requested size when
 * rendering gives a null image, so a label shows the failure in place of the code.
 */
#include "phonelink/ui/qrimage.h"

#include "shell/qrcodeimage.h"

#include <QCoreApplication>
#include <QFont>
#include <QPainter>

QImage makeQrImage(const QString& text, int size, int border)
{
    QString error;
    const QImage image
        = QrCodeImage::renderModules(text, QrCodeImage::Correction::High, border, size, &error);
    if (image.isNull())
        return makeErrorImage(
            size, QCoreApplication::translate("StreamingDialog", "QR Error: %1").arg(error));
    return image;
}

QImage makeErrorImage(int size, const QString& text)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::red);
    painter.setFont(QFont(QStringLiteral("Arial"), 10));
    painter.drawText(image.rect(), Qt::AlignCenter | Qt::TextWordWrap, text);
    // Ends painting before the image is handed back, so no painter is still active on it.
    painter.end();
    return image;
}
