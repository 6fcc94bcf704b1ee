#pragma once

namespace SimulationSettings {
inline constexpr char kGroup[] = "simulation";
inline constexpr char kEngineKey[] = "engine"; // "idle", "off", anything else the drive cycle
inline constexpr char kDefaultEngine[] = "cycle";
inline constexpr char kFailuresKey[] = "failures";
inline constexpr bool kDefaultFailures = false;
} // namespace SimulationSettings
