#pragma once

#include "shell/looksettings.h"

#include <QFont>
#include <QString>

// The saved look of the INI group "ui": style, colour theme and application font. A plain value,
// read fresh on every load(); apply() runs on the GUI thread.
struct AppearanceSettings
{
    QString baseStyle = QString::fromLatin1(LookSettings::kDefaultBaseStyle);
    QString colorTheme;
    QString fontFamily = QString::fromLatin1(LookSettings::kDefaultFontFamily);
    int fontSize = LookSettings::kDefaultFontSize;
    bool fontBold = false;
    bool fontItalic = false;

    // A saved "baseStyle" is the sign that a look was saved at all.
    static bool isSaved();
    static AppearanceSettings load();

    void apply() const;

    // "default" and empty both stand for the built-in style.
    static QString effectiveStyle(const QString& baseStyle);
    static QFont makeFont(const QString& family, int pointSize, bool bold, bool italic);
    static QString fontStyleSheet(const QString& family, int pointSize, bool bold, bool italic);
};
