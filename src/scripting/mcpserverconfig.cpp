/*
 * Gathers the server's configuration from two places: bind host and endpoint path from the
 * settings, the bearer token from the credential store.
 */
#include "scripting/mcpserverconfig.h"

#include "platform/credentialstore.h"
#include "scripting/mcpsettings.h"
#include "shell/appsettings.h"

McpServerConfig McpServerConfig::fromSettings(AppSettings& settings, CredentialStore& credentials,
                                              QString* error)
{
    const QString group = QLatin1String(McpSettings::kGroup);
    McpServerConfig config;
    config.bindHost = settings
                          .value(group, QLatin1String(McpSettings::kBindHostKey),
                                 QLatin1String(McpSettings::kDefaultBindHost))
                          .toString();
    config.endpointPath = settings
                              .value(group, QLatin1String(McpSettings::kEndpointPathKey),
                                     QLatin1String(McpSettings::kDefaultEndpointPath))
                              .toString();
    const CredentialStore::Lookup token
        = credentials.read(QLatin1String(McpSettings::kBearerTokenName));
    // The configuration is returned even when the lookup failed, so the caller has to check
    // `error` before using it. Success leaves `error` untouched; pass it in empty.
    if (token.failed() && error)
        *error = token.error;
    config.bearerToken = token.value;
    return config;
}
