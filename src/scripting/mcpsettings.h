#pragma once

#include <cstdint>

// Keys and defaults of the scripting subsystem's INI entries.

// The group "mcp": the MCP server the main window starts when "enabled" is set.
namespace McpSettings {
inline constexpr char kGroup[] = "mcp";
inline constexpr char kEnabledKey[] = "enabled";
inline constexpr bool kDefaultEnabled = false;
inline constexpr char kBindHostKey[] = "bindHost";
inline constexpr char kDefaultBindHost[] = "127.0.0.1";
inline constexpr char kHttpPortKey[] = "httpPort";
inline constexpr std::uint16_t kDefaultHttpPort = 13721;
inline constexpr char kEndpointPathKey[] = "endpointPath";
inline constexpr char kDefaultEndpointPath[] = "/mcp";
// The user's secret: kept in the credential store under this name, never in kovra.ini.
inline constexpr char kBearerTokenName[] = "mcp/bearerToken";
} // namespace McpSettings

// The group "services": what the scripting service's applyConfig records. Nothing else reads
// these keys.
namespace ServiceConfigSettings {
inline constexpr char kGroup[] = "services";
inline constexpr char kLoggingEnabledKey[] = "logging/enabled";
inline constexpr char kLoggingFormatKey[] = "logging/format";
inline constexpr char kLoggingFieldsKey[] = "logging/fields";
inline constexpr char kSamplingRateKey[] = "samplingRateMs";
} // namespace ServiceConfigSettings
