#pragma once

// INI keys the job runner reads once when it is built; a change applies to runners built later.
// The "serial" group it also reads is SerialSettings, shared with the EDIABAS set-up.
namespace RunnerSettings {
inline constexpr char kEdiabasGroup[] = "ediabas";
inline constexpr char kPauseAfterJobKey[] = "pause_after_job"; // ms after an EDIABAS job

inline constexpr char kCustomJobGroup[] = "customjob";
inline constexpr char kClearMWBlockKey[] = "clear_mw_block"; // non-zero means on

inline constexpr unsigned kDefaultPause = 0;
inline constexpr unsigned kDefaultClearMWBlock = 1;
} // namespace RunnerSettings
