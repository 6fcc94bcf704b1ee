#pragma once

namespace TranslationSettings {
inline constexpr char kGroup[] = "translation";
inline constexpr char kLocaleKey[] = "locale";
inline constexpr char kDefaultLocale[] = "en_EN";
// The catalogue tried when the configured locale has none.
inline constexpr char kFallbackLocale[] = "en_EN";
inline constexpr char kCatalogueFolder[] = "translations";
inline constexpr char kCataloguePrefix[] = "jobs_all_";
} // namespace TranslationSettings

// The catalogue build tools.
namespace TranslationSettings {
// A folder holding Qt's lconvert, tried after the program's own folder.
inline constexpr char kQtBinDirKey[] = "qtBinDir";
} // namespace TranslationSettings
