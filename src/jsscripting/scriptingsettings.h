#pragma once

// Keys of the INI group "scripting" that the script console reads and writes. The EDIABAS call
// limit of the same group belongs to the gateway (jobs/ediabasgateway).
namespace ScriptingSettings {
inline constexpr char kGroup[] = "scripting";
// The ECU field of the script console, as typed.
inline constexpr char kLastEcuKey[] = "lastEcu";
// The prompt's commands, oldest first, joined by line feeds.
inline constexpr char kReplHistoryKey[] = "replHistory";
} // namespace ScriptingSettings
