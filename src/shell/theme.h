#pragma once

#include <QColor>
#include <QMap>
#include <QMetaType>
#include <QString>

namespace qt_themes {

// A colour theme: 21 named colours read from a JSON theme file. Only "primary" is required; any
// other colour may be invalid and is used as it is.
struct Theme
{
    QColor primary;
    QColor secondary;
    QColor magenta;
    QColor red;
    QColor orange;
    QColor yellow;
    QColor green;
    QColor cyan;
    QColor blue;
    QColor text;
    QColor subtext1;
    QColor subtext0;
    QColor overlay2;
    QColor overlay1;
    QColor overlay0;
    QColor surface2;
    QColor surface1;
    QColor surface0;
    QColor base;
    QColor mantle;
    QColor crust;

    bool isValid() const;
    // Text brighter than base; equal values count as light.
    bool isDark() const;

    friend bool operator==(const Theme&, const Theme&) = default;
};

// Registers "qt_themes::Theme" and the theme map for QVariant and queued signals; safe to repeat.
void registerThemeMetaType();

} // namespace qt_themes

Q_DECLARE_METATYPE(qt_themes::Theme)
