#pragma once

// Keys and defaults of the look settings in the INI group "ui".
namespace LookSettings {
inline constexpr char kGroup[] = "ui";
inline constexpr char kBaseStyleKey[] = "baseStyle";
inline constexpr char kDefaultBaseStyle[] = "default";
inline constexpr char kColorThemeKey[] = "colorTheme";
inline constexpr char kFontFamilyKey[] = "fontFamily";
inline constexpr char kDefaultFontFamily[] = "Segoe UI";
inline constexpr char kFontSizeKey[] = "fontSize";
inline constexpr int kDefaultFontSize = 9;
inline constexpr char kFontBoldKey[] = "fontBold";
inline constexpr char kFontItalicKey[] = "fontItalic";
inline constexpr char kMdiAreaThemeBgKey[] = "mdiAreaThemeBg";
// Which window host the main window uses for the whole run, and where its tools open.
inline constexpr char kWindowModeKey[] = "windowMode";
inline constexpr char kDefaultWindowMode[] = "mdi";
inline constexpr char kToolPlacementKey[] = "toolPlacement";
inline constexpr char kDefaultToolPlacement[] = "floating";
// The built-in choice behind the base style "default".
inline constexpr char kBuiltInStyle[] = "fusion";
} // namespace LookSettings
