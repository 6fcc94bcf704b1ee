/*
 * Builds painter colours from clamped components, so 300 becomes 255 and -5 becomes 0, and turns
 * an invalid QColor into transparent black.
 */
#include "liveviews/qnanocolor.h"

#include <QtGlobal>

namespace {

int component(int value)
{
    return qBound(0, value, 255);
}

} // namespace

QNanoColor::QNanoColor(int red, int green, int blue, int alpha)
    : m_color(component(red), component(green), component(blue), component(alpha))
{
}

QNanoColor::QNanoColor(const QColor& color)
    : m_color(color.isValid() ? color.toRgb() : QColor(0, 0, 0, 0))
{
}

void QNanoColor::setAlpha(int alpha)
{
    m_color.setAlpha(component(alpha));
}
