#pragma once

#include <QImage>
#include <QString>

// QR pictures of short texts such as web addresses. Stateless; any thread.
namespace QrCodeImage {

enum class Correction {
    Medium,
    High,
};

// Black modules on white with the standard four-module quiet zone, each module a whole number
// of pixels so the picture stays sharp; a code with more modules than maxSide is shrunk to it.
// Null for an empty text or one too long for a QR code.
QImage render(const QString& text, int maxSide);

// The code of text with border modules of white around it, each module side / (modules + 2 ×
// border) pixels and at least one, so the picture is never larger than side unless the code
// does not fit at one pixel a module. Null with the encoder's reason in error when the text is
// too long for any QR version.
QImage renderModules(const QString& text, Correction correction, int border, int side,
                     QString* error = nullptr);

} // namespace QrCodeImage
