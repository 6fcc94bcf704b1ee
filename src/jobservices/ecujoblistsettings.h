#pragma once

// Keys of the INI group "windows" that the ECU job list window keeps.
namespace EcuJobListSettings {
inline constexpr char kGroup[] = "windows";
// Base64 of the splitter state, stored as Latin-1 text.
inline constexpr char kSplitterKey[] = "ecuJobsSplitter";
inline constexpr char kEnglishKey[] = "ecuJobsEnglish";
inline constexpr bool kDefaultEnglish = false;
// VIN key of the car filter; empty for "All ECUs".
inline constexpr char kVehicleKey[] = "ecuJobsVehicle";
// Written by the main window when it closes; only read here.
inline constexpr char kLastPlotEcuKey[] = "lastPlotEcu";
} // namespace EcuJobListSettings
