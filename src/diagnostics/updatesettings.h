#pragma once

#include <QString>

// Keys and defaults of the update check in the INI group "updates".
namespace UpdateSettings {
inline constexpr char kGroup[] = "updates";
inline constexpr char kCheckAtStartupKey[] = "checkAtStartup";
inline constexpr bool kDefaultCheckAtStartup = true;
inline constexpr char kSkippedVersionKey[] = "skippedVersion";
// Where version.json is fetched from; tests point it at a loopback server.
inline constexpr char kUrlKey[] = "url";
inline constexpr char kUpdateHost[] = "updates.kovr0.app";
inline QString defaultUrl()
{
    return QStringLiteral("https://%1/Kovr0-2.0/version.json").arg(QLatin1String(kUpdateHost));
}
// The folder under the user's temporary folder that downloads go to.
inline constexpr char kDownloadFolder[] = "Kovr0-update";
} // namespace UpdateSettings
