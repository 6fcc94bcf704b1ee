#pragma once

#include <QImage>
#include <QString>

// The pairing and viewer QR pictures of the phone link. Stateless; any thread.

// The code of text at high error correction with border white modules around it, each module
// size / (modules + 2 × border) pixels (at least one); for a text no QR version holds, the
// picture of "QR Error: " and the encoder's reason.
QImage makeQrImage(const QString& text, int size, int border);

// White, size by size pixels, with text in red, centred and wrapped at words.
QImage makeErrorImage(int size, const QString& text);
