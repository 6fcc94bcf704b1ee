#pragma once

// Keys and defaults of the update check in the INI group "updates".
namespace UpdateSettings {
inline constexpr char kGroup[] = "updates";
inline constexpr char kCheckAtStartupKey[] = "checkAtStartup";
inline constexpr bool kDefaultCheckAtStartup = true;
} // namespace UpdateSettings
