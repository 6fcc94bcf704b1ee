/*
 * Moves the bridge settings between AppSettings and the struct, and builds the interface value
 * from them. The overloads without a settings argument use the shared instance. Numbers are
 * checked on load only; save writes the fields as they are.
 */
#include "elm/elmbridgeconfig.h"

#include "elm/elminterfacestring.h"
#include "shell/appsettings.h"

#include <limits>

namespace {

QString group()
{
    return QLatin1String(ElmSettings::kGroup);
}

// Missing values, text that is no number, zero, negatives and numbers above maximum all give the
// fallback. With a maximum of 65535, "8080" is kept while "70000" is replaced.
int positiveInt(const QVariant& value, int fallback, int maximum)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok && number > 0 && number <= maximum ? number : fallback;
}

} // namespace

ElmBridgeConfig ElmBridgeConfig::load()
{
    return load(*AppSettings::instance());
}

ElmBridgeConfig ElmBridgeConfig::load(const AppSettings& settings)
{
    ElmBridgeConfig config;
    config.enabled
        = settings
              .value(group(), QLatin1String(ElmSettings::kEnabledKey), ElmSettings::kDefaultEnabled)
              .toBool();
    // Trimmed, so a value of blanks counts as no port set.
    config.comPort
        = settings.value(group(), QLatin1String(ElmSettings::kComPortKey)).toString().trimmed();
    config.tcpPort = positiveInt(settings.value(group(), QLatin1String(ElmSettings::kTcpPortKey)),
                                 ElmSettings::kDefaultTcpPort, 65535);
    config.baudRate = positiveInt(settings.value(group(), QLatin1String(ElmSettings::kBaudRateKey)),
                                  ElmSettings::kDefaultBaudRate, std::numeric_limits<int>::max());
    return config;
}

void ElmBridgeConfig::save() const
{
    save(*AppSettings::instance());
}

void ElmBridgeConfig::save(AppSettings& settings) const
{
    settings.setValue(group(), QLatin1String(ElmSettings::kEnabledKey), enabled);
    settings.setValue(group(), QLatin1String(ElmSettings::kComPortKey), comPort);
    settings.setValue(group(), QLatin1String(ElmSettings::kTcpPortKey), tcpPort);
    settings.setValue(group(), QLatin1String(ElmSettings::kBaudRateKey), baudRate);
    settings.sync();
}

QString ElmBridgeConfig::interfaceString() const
{
    // The cast keeps 16 bits; a port between 1 and 65535 passes through unchanged.
    return QStringLiteral("%1:%2:%3")
        .arg(QLatin1String(ElmInterfaceString::kPrefix),
             QLatin1String(ElmInterfaceString::kLocalBridgeHost))
        .arg(static_cast<quint16>(tcpPort));
}
