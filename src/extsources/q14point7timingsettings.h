#pragma once

#include "extsources/extsourcesettings.h"

#include <QMetaType>

class AppSettings;

// The timing of a 14point7 SLC source that can change while it runs; travels by value through
// queued signals under the meta-type name "Q14point7TimingSettings".
struct Q14point7TimingSettings
{
    int dataPause = ExtSourceSettings::kDefaultPauseDataMs; // ms
    int readTimeout = ExtSourceSettings::kDefaultReadTimeoutMs; // ms

    // As the INI group "14point7" holds them; a text that is no number reads as 0.
    static Q14point7TimingSettings load(const AppSettings& settings);
    static void registerMetaType();

    bool operator==(const Q14point7TimingSettings&) const = default;
};

Q_DECLARE_METATYPE(Q14point7TimingSettings)
