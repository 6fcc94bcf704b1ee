#pragma once

class QImage;

// Blurs an image in place with repeated box blurs, which come close to a Gaussian of about the
// radius. The image must be in a premultiplied 32-bit format, so that edges fade to transparent
// without dark fringes.
void boxBlurImage(QImage& image, int radius, int passes = 3);
