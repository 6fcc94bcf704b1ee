#pragma once

// INI keys the job runner reads once when it is built; a change applies to runners built later.
namespace RunnerSettings {
inline constexpr char kSerialGroup[] = "serial";
inline constexpr char kPauseAfterKey[] = "pause_after"; // ms after a telegram job
inline constexpr char kPauseBeforeKey[] = "pause_before"; // ms before a telegram job's exchange
inline constexpr char kPauseReadKey[] = "pause_read"; // ms after each read pass
inline constexpr char kSyncWriteKey[] = "syncwrite";
inline constexpr char kWaitBusyKey[] = "waitbusy";
// Read each time the port opens, not at construction.
inline constexpr char kPortKey[] = "port";

inline constexpr char kEdiabasGroup[] = "ediabas";
inline constexpr char kPauseAfterJobKey[] = "pause_after_job"; // ms after an EDIABAS job

inline constexpr char kCustomJobGroup[] = "customjob";
inline constexpr char kClearMWBlockKey[] = "clear_mw_block"; // non-zero means on

inline constexpr unsigned kDefaultPause = 0;
inline constexpr bool kDefaultSyncWrite = false;
inline constexpr bool kDefaultWaitBusy = false;
inline constexpr unsigned kDefaultClearMWBlock = 1;
} // namespace RunnerSettings
