#pragma once

// Keys and defaults of the INI groups the external sources read.
namespace ExtSourceSettings {

// The 14point7 SLC controller, read when its source is built.
inline constexpr char k14Point7Group[] = "14point7";
inline constexpr char kPauseInitKey[] = "pause_init"; // ms; logged only
inline constexpr char kPauseDataKey[] = "pause_data"; // ms after each data request
inline constexpr char kReadTimeoutKey[] = "read_timeout"; // ms; held, no read step uses it
inline constexpr char kLambdaToAfrKey[] = "lambda2afr"; // stoichiometric ratio

inline constexpr int kDefaultPauseInitMs = 100;
inline constexpr int kDefaultPauseDataMs = 40;
inline constexpr int kDefaultReadTimeoutMs = 40;
inline constexpr double kDefaultLambdaToAfr = 14.7;

} // namespace ExtSourceSettings
