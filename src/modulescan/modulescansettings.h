#pragma once

// Keys the module scan window keeps in the INI group "windows" (WindowSettings::kGroup).
namespace ModuleScanSettings {
// Whether the module descriptions show in English.
inline constexpr char kEnglishKey[] = "moduleScanEnglish";
inline constexpr bool kDefaultEnglish = false;
} // namespace ModuleScanSettings
