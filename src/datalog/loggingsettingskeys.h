#pragma once

// The keys of the INI group "logging": the eleven options of LoggingSettings and the logging
// window's own two, which it reads through AppSettings.
namespace LoggingSettingsKeys {

inline constexpr char kGroup[] = "logging";

inline constexpr char kCommaAsDecimalSeparator[] = "commaAsDecimalSeparator";
inline constexpr char kFillAllColumns[] = "fillAllColumns";
inline constexpr char kEnableMarkers[] = "enableMarkers";
inline constexpr char kColUnits[] = "colUnits";
inline constexpr char kStartImmediately[] = "startImmediately";
inline constexpr char kTimeFormat[] = "timeformat";
inline constexpr char kCsvSeparator[] = "CSVSeparator";
inline constexpr char kResultFormat[] = "resultFormat";
inline constexpr char kLogFilePath[] = "logfilepath";
inline constexpr char kLogFilePrefix[] = "logfileprefix";
inline constexpr char kPreset[] = "preset";

// Sessions of the logging service instead of the window's own data logger.
inline constexpr char kUseService[] = "useService";
inline constexpr bool kDefaultUseService = false;
// The ResultLabelSource key of the CSV headings.
inline constexpr char kHeadingSource[] = "headingSource";
inline constexpr char kDefaultHeadingSource[] = "translation";

} // namespace LoggingSettingsKeys
