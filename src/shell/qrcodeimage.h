#pragma once

#include <QImage>
#include <QString>

// QR pictures of short texts such as web addresses. Stateless; any thread.
namespace QrCodeImage {

// Black modules on white with the standard four-module quiet zone, each module a whole number
// of pixels so the picture stays sharp; a code with more modules than maxSide is shrunk to it.
// Null for an empty text or one too long for a QR code.
QImage render(const QString& text, int maxSide);

} // namespace QrCodeImage
