/*
 * Reads the bridge settings from one group of the application settings into a plain struct, with a
 * default for each missing key. The struct is a snapshot: later changes to the settings need
 * another call.
 */
#include "inpa/inpabridgeconfig.h"

#include "inpa/inpasettings.h"
#include "shell/appsettings.h"

InpaBridgeConfig loadInpaBridgeConfig()
{
    using namespace InpaSettings;
    const AppSettings* const settings = AppSettings::instance();
    const QString group = QLatin1String(kBridgeGroup);
    const auto read = [&](const char* key, const QVariant& fallback) {
        return settings->value(group, QLatin1String(key), fallback);
    };

    InpaBridgeConfig config;
    config.enabled = read(kBridgeEnabledKey, kDefaultBridgeEnabled).toBool();
    // The stored text is lower-cased, so its case does not matter, but the constant must be
    // lower-case itself. Any other mode text gives false.
    config.whitelist = read(kBridgeModeKey, QLatin1String(kDefaultBridgeMode)).toString().toLower()
        == QLatin1String(kBridgeWhitelistMode);
    // QSettings hands a value with commas back as a list; joined again it splits like the text.
    const QVariant filter = read(kBridgeJobFilterKey, QString());
    const QString filterText = filter.typeId() == QMetaType::QStringList
        ? filter.toStringList().join(QLatin1Char(','))
        : filter.toString();
    for (const QString& part : filterText.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        // SkipEmptyParts drops only truly empty parts, so blank ones are caught after trimming:
        // "A, ,B" gives A and B.
        if (!name.isEmpty())
            config.jobFilter << name;
    }
    config.includeJobStatus
        = read(kBridgeIncludeJobStatusKey, kDefaultBridgeIncludeJobStatus).toBool();
    config.sourceComment
        = read(kBridgeSourceCommentKey, QLatin1String(kDefaultBridgeSourceComment)).toString();
    return config;
}
