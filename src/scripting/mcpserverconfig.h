#pragma once

#include <QString>

#include <cstdint>

class AppSettings;
class CredentialStore;

// The MCP server's settings, copied into the server when it is made.
struct McpServerConfig
{
    bool enabled = false;
    QString bindHost; // a numeric IPv4 or IPv6 address; names are not resolved
    std::uint16_t httpPort = 0;
    QString bearerToken; // the user's secret: empty means no check; never logged or shown
    QString endpointPath;

    // The group "mcp" with its defaults, the token from the credential store. The port stays
    // 0 and `enabled` false: the caller says what it starts. A token that cannot be read sets
    // the error (which never holds the token) rather than starting without one.
    static McpServerConfig fromSettings(AppSettings& settings, CredentialStore& credentials,
                                        QString* error);
};
