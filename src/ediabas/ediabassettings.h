#pragma once

// Keys of the INI group "ediabas" that library detection and the ECU folder use.
namespace EdiabasSettings {
inline constexpr char kGroup[] = "ediabas";
// "bmw" or "ediabaslib"; empty counts as "ediabaslib".
inline constexpr char kImplementationKey[] = "implementation";
inline constexpr char kImplementationBmw[] = "bmw";
inline constexpr char kImplementationEdiabasLib[] = "ediabaslib";
// The api64 library that start-up picked last time in BMW mode.
inline constexpr char kDetectedPathKey[] = "detectedPath";
} // namespace EdiabasSettings
