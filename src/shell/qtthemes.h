#pragma once

#include "shell/theme.h"

#include <QPalette>
#include <QString>
#include <QStringList>

#include <optional>

// Colour themes: finding theme files, turning a theme into a palette and applying it. Failures
// go to Qt's warning channel. Functions that touch the application object run on the GUI thread;
// the others keep no state and may run anywhere.
namespace qt_themes {

enum class ThemeFileError { None, CannotOpen, InvalidJson, MissingPrimary };

// The application's "themes/qt_themes", the current folder's, then every "QT_THEMES" entry.
// Rebuilt on every call.
QStringList themeSearchPaths();
// Adds the cleaned path unless it is empty or already listed in any letter case.
void addSearchPath(QStringList& paths, const QString& path);

// Reads one theme file without any warning; error says why nothing came back.
std::optional<Theme> readThemeFile(const QString& path, ThemeFileError* error = nullptr);
// As readThemeFile, with a warning for each failure.
std::optional<Theme> loadThemeFile(const QString& path);

// Empty name: the theme last applied. Otherwise the file of that name in the first search folder
// that has one, broken or not.
std::optional<Theme> getTheme(const QString& name);

void fillPalette(QPalette& palette, const Theme& theme);

// Style may be empty (keep the current one). Without a theme the default palette is set and the
// remembered theme stays.
void applyTheme(const std::optional<Theme>& theme, const QString& style = QString());
// A name that cannot be found changes nothing at all, not even the style.
void setTheme(const QString& name, const QString& style = QString());

} // namespace qt_themes
