/*
 * Judges a theme by its colours, dark meaning a higher HSV value for text than for base, and
 * registers its types.
 */
#include "shell/theme.h"

namespace qt_themes {

bool Theme::isValid() const
{
    return primary.isValid();
}

bool Theme::isDark() const
{
    return text.value() > base.value();
}

void registerThemeMetaType()
{
    qRegisterMetaType<Theme>("qt_themes::Theme");
    qRegisterMetaType<QMap<QString, Theme>>("QMap<QString,qt_themes::Theme>");
}

} // namespace qt_themes
