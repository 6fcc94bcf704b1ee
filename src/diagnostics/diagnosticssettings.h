#pragma once

#include <QString>

// Keys and defaults of the log and crash-report uploads. The two keys are secrets: they are read
// and written through the credential store under "<group>/key", never as plain settings.
namespace DiagnosticsSettings {
inline constexpr char kUploadHost[] = "upload.kovr0.app";

inline constexpr char kLogUploadGroup[] = "logUpload";
inline constexpr char kCrashUploadGroup[] = "crashUpload";
inline constexpr char kUrlKey[] = "url";
inline constexpr char kKeyKey[] = "key";
inline constexpr char kIncludeHostNameKey[] = "includeHostName";
inline constexpr bool kDefaultIncludeHostName = false;
// The modification time (ms since the epoch) of the newest dump the user chose not to send.
inline constexpr char kDeclinedUpToKey[] = "declinedUpTo";

inline QString defaultLogUploadUrl()
{
    return QStringLiteral("https://%1/Kovr0-2.0/logs/upload.php").arg(QLatin1String(kUploadHost));
}

inline QString defaultCrashUploadUrl()
{
    return QStringLiteral("https://%1/Kovr0-2.0/crashes/upload.php")
        .arg(QLatin1String(kUploadHost));
}

// The credential-store name of a group's upload key ("logUpload/key").
inline QString keyName(const char* group)
{
    return QLatin1String(group) + QLatin1Char('/') + QLatin1String(kKeyKey);
}
} // namespace DiagnosticsSettings
