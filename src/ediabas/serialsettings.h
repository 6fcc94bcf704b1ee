#pragma once

// Keys and defaults of the INI group "serial": the interface cable's port, which the EDIABAS
// set-up writes and the job runner reads, and the runner's telegram timing.
namespace SerialSettings {
inline constexpr char kGroup[] = "serial";
// Read each time the runner opens the port, not at construction.
inline constexpr char kPortKey[] = "port";
// Set once the first run has looked for an adapter, so it is looked for only once.
inline constexpr char kAutoDetectDoneKey[] = "autodetect_done";
inline constexpr char kPauseAfterKey[] = "pause_after"; // ms after a telegram job
inline constexpr char kPauseBeforeKey[] = "pause_before"; // ms before a telegram job's exchange
inline constexpr char kPauseReadKey[] = "pause_read"; // ms after each read pass
inline constexpr char kSyncWriteKey[] = "syncwrite";
inline constexpr char kWaitBusyKey[] = "waitbusy";

inline constexpr bool kDefaultSyncWrite = false;
inline constexpr bool kDefaultWaitBusy = false;
} // namespace SerialSettings
