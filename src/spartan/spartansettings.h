#pragma once

// Keys and defaults of the INI group "spartan": the Spartan 3 source, read before it starts.
namespace SpartanSettings {
inline constexpr char kGroup[] = "spartan";
inline constexpr char kPollMsKey[] = "poll_ms"; // ms from one poll's start to the next
inline constexpr char kTempEveryKey[] = "temp_every"; // every n-th poll also reads the sensor
inline constexpr char kEolKey[] = "eol"; // "LF", "CR" or "CRLF"
inline constexpr char kReplyTimeoutMsKey[] = "reply_timeout_ms";
inline constexpr char kRetryMsKey[] = "retry_ms"; // pause before a new connection

inline constexpr int kDefaultPollMs = 100;
inline constexpr int kDefaultTempEvery = 10;
inline constexpr char kDefaultEol[] = "LF";
inline constexpr int kDefaultReplyTimeoutMs = 300;
inline constexpr int kDefaultRetryMs = 2000;
} // namespace SpartanSettings
