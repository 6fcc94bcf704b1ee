/*
 * Reads the two timing values from the settings, each with its own default, and registers their
 * struct; load() checks no range, so a negative number comes through unchanged.
 */
#include "extsources/q14point7timingsettings.h"

#include "shell/appsettings.h"

Q14point7TimingSettings Q14point7TimingSettings::load(const AppSettings& settings)
{
    using namespace ExtSourceSettings;
    Q14point7TimingSettings timing;
    timing.dataPause = settings.value(k14Point7Group, kPauseDataKey, kDefaultPauseDataMs).toInt();
    timing.readTimeout
        = settings.value(k14Point7Group, kReadTimeoutKey, kDefaultReadTimeoutMs).toInt();
    return timing;
}

void Q14point7TimingSettings::registerMetaType()
{
    qRegisterMetaType<Q14point7TimingSettings>("Q14point7TimingSettings");
}
