#pragma once

#include "diagnostics/filelogger.h"

// The one logger of the bridge, its service and the adapter probe.
namespace ElmLog {
inline constexpr char kLoggerName[] = "elmbridge";
inline constexpr auto logger = &fileLogger<kLoggerName>;
} // namespace ElmLog
