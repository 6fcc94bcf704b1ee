#pragma once

namespace TranslationSettings {
inline constexpr char kGroup[] = "translation";
inline constexpr char kLocaleKey[] = "locale";
inline constexpr char kDefaultLocale[] = "en_EN";
// The catalogue tried when the configured locale has none.
inline constexpr char kFallbackLocale[] = "en_EN";
inline constexpr char kCatalogueFolder[] = "translations";
inline constexpr char kCataloguePrefix[] = "jobs_all_";

// The translation memory's contact address; it raises the service's daily limit.
inline constexpr char kMymemoryEmailKey[] = "mymemoryEmail";
inline constexpr char kDefaultMymemoryEmail[] = "";
inline constexpr char kUseBingFallbackKey[] = "useBingFallback";
inline constexpr bool kDefaultUseBingFallback = true;

// Base addresses of the web services; a value without a scheme is taken as https.
inline constexpr char kBingHostKey[] = "bingHost";
inline constexpr char kDefaultBingHost[] = "https://www.bing.com";
inline constexpr char kTranslatorApiHostKey[] = "translatorApiHost";
inline constexpr char kDefaultTranslatorApiHost[] = "https://api.cognitive.microsofttranslator.com";
inline constexpr char kMymemoryHostKey[] = "mymemoryHost";
inline constexpr char kDefaultMymemoryHost[] = "https://api.mymemory.translated.net";
} // namespace TranslationSettings

// The catalogue build tools.
namespace TranslationSettings {
// A folder holding Qt's lconvert, tried after the program's own folder.
inline constexpr char kQtBinDirKey[] = "qtBinDir";
} // namespace TranslationSettings
