#pragma once

// Keys and defaults of the INI group "elm327": the ELM327 bridge and the adapter probe.
namespace ElmSettings {
inline constexpr char kGroup[] = "elm327";
inline constexpr char kEnabledKey[] = "enabled";
inline constexpr char kComPortKey[] = "comPort";
inline constexpr char kTcpPortKey[] = "tcpPort";
inline constexpr char kBaudRateKey[] = "baudRate";

inline constexpr bool kDefaultEnabled = false;
inline constexpr int kDefaultTcpPort = 35000;
inline constexpr int kDefaultBaudRate = 115200;
} // namespace ElmSettings
