#pragma once

#include "elm/elmsettings.h"

#include <QString>

class AppSettings;

// The INI group "elm327" as a value: whether the bridge runs, its COM port, TCP port and baud
// rate. Out-of-range or non-numeric ports and baud rates load as their defaults.
struct ElmBridgeConfig
{
    bool enabled = ElmSettings::kDefaultEnabled;
    QString comPort;
    int tcpPort = ElmSettings::kDefaultTcpPort;
    int baudRate = ElmSettings::kDefaultBaudRate;

    static ElmBridgeConfig load();
    static ElmBridgeConfig load(const AppSettings& settings);
    void save() const;
    void save(AppSettings& settings) const;

    // "ELM327WIFI:127.0.0.1:<tcpPort>": the value that points EdiabasLib at the local bridge.
    QString interfaceString() const;
};
