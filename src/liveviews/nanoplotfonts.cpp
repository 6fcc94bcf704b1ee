/*
 * Builds painter fonts from Qt's system fonts by finding the font file and converting the size to
 * pixels.
 */
#include "liveviews/nanoplotfonts.h"

#include "platform/systemfontfile.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

#include <algorithm>

QNanoFont NanoPlotFonts::fromSystemFont(const QFont& font, int pointSize)
{
    const QString file = extractSystemFontFile(font);
    QNanoFont nanoFont
        = file.isEmpty() ? QNanoFont(QNanoFont::DEFAULT_FONT_NORMAL) : QNanoFont(file);
    // A point is 1/72 inch, so 12 points at 96 DPI become 16 pixels.
    nanoFont.setPixelSize(float(QNanoFont::logicalDpi() * pointSize / 72.0));
    return nanoFont;
}

NanoPlotFonts NanoPlotFonts::create(int extraFixedPoints)
{
    NanoPlotFonts fonts;
    // pointSize() is -1 for a font sized in pixels; the lower bound of 12 covers that too.
    fonts.labelPointSize = std::max(QGuiApplication::font().pointSize(), 12);
    fonts.fixedPointSize = fonts.labelPointSize + extraFixedPoints;
    fonts.interfaceFont = fromSystemFont(QGuiApplication::font(), fonts.labelPointSize);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSize(fonts.fixedPointSize);
    fonts.fixedFont = fromSystemFont(fixed, fonts.fixedPointSize);
    return fonts;
}
