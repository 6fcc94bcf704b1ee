#pragma once

// Keys and defaults of the INI group "mcp", read by the main window at start-up.
namespace McpSettings {
inline constexpr char kGroup[] = "mcp";
inline constexpr char kEnabledKey[] = "enabled";
inline constexpr bool kDefaultEnabled = false;
} // namespace McpSettings
