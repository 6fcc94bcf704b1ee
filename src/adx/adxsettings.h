#pragma once

// Keys and defaults of the ADX source: the INI group "adx" maps ECU names to definition files,
// and "adxSource/period_ms" sets the polling period.
namespace AdxSettings {
inline constexpr char kEcuFilesGroup[] = "adx";
inline constexpr char kSourceGroup[] = "adxSource";
inline constexpr char kPeriodKey[] = "period_ms";
inline constexpr int kDefaultPeriodMs = 50;
} // namespace AdxSettings
