#pragma once

// Settings of the day job database writer in kovra.ini.
namespace JobDbSettings {

inline constexpr char kServicesGroup[] = "services";
inline constexpr char kEnabledKey[] = "database/enabled";
inline constexpr bool kDefaultEnabled = true;

} // namespace JobDbSettings
