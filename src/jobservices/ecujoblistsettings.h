#pragma once

// Keys the ECU job list window keeps in the INI group "windows" (WindowSettings::kGroup).
namespace EcuJobListSettings {
// Base64 of the splitter state, stored as Latin-1 text.
inline constexpr char kSplitterKey[] = "ecuJobsSplitter";
inline constexpr char kEnglishKey[] = "ecuJobsEnglish";
inline constexpr bool kDefaultEnglish = false;
// VIN key of the car filter; empty for "All ECUs".
inline constexpr char kVehicleKey[] = "ecuJobsVehicle";
} // namespace EcuJobListSettings
