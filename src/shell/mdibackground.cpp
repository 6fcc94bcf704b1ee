/*
 * Derives an opaque background colour from a theme, by separate routes for light and dark ones.
 */
#include "shell/mdibackground.h"

namespace MdiBackground {

QColor colourFor(const std::optional<qt_themes::Theme>& theme)
{
    const QColor black(QStringLiteral("#000000"));
    if (!theme)
        return black;
    QColor picked;
    if (!theme->isDark()) {
        if (theme->crust.isValid())
            picked = theme->crust;
        else if (theme->mantle.isValid())
            picked = theme->mantle;
        else if (theme->base.isValid())
            picked = theme->base.darker(115);
    } else if (theme->base.isValid()) {
        const QColor tint = theme->text.isValid() ? theme->text : QColor(Qt::white);
        // A base channel of 0.10 with a text channel of 0.90 gives 0.086 + 0.126 = 0.212. The
        // weights add up to 1, so no channel leaves the range 0 to 1.
        picked.setRgbF(0.86f * theme->base.redF() + 0.14f * tint.redF(),
                       0.86f * theme->base.greenF() + 0.14f * tint.greenF(),
                       0.86f * theme->base.blueF() + 0.14f * tint.blueF(), 1.0f);
    }
    // The name drops any alpha the theme's colour had.
    return picked.isValid() ? QColor(picked.name(QColor::HexRgb)) : black;
}

} // namespace MdiBackground
