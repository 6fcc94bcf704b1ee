#pragma once

#include "ediabas/ediabaslibconfigfile.h"

#include <QString>

// What the settings dialog's Connection box says about the interface set up for the loaded
// EDIABAS library. read() gathers the configuration values once; summarize() is a pure function
// of them.
namespace ConnectionSummary {

enum class Source {
    None, // no library loaded, or its configuration file not found
    Bmw, // BMW EDIABAS with its ediabas.ini
    EdiabasLib, // EdiabasLib with its EdiabasLib.config
};

enum class Configurator { None, Bmw, EdiabasLib };

struct Inputs
{
    Source source = Source::None;

    // BMW EDIABAS
    QString bmwInterface; // Interface of [Configuration]
    QString obdSection; // named by an "STD:" interface
    QString obdPort; // Port of that obd.ini section
    QString rplusName; // the name of an "RPLUS:" interface
    QString rplusHost; // REMOTEHOST of that Rplus.ini section

    // EdiabasLib
    EdiabasLibConfigFile::InterfaceKind kind = EdiabasLibConfigFile::InterfaceKind::Other;
    QString obdComPort;
    QString bridgeComPort; // the local bridge's COM port (settings "elm327"), trimmed
    QString enetHost;
    bool icom = false;
    QString icomHost; // empty: found automatically
    EdiabasLibConfigFile::RplusInterface rplus;

    // From the configuration files beside the loaded library and the bridge's settings.
    static Inputs read();
};

struct Summary
{
    QString title;
    QString interfaceText;
    QString detailLabel; // empty: the detail row is hidden
    QString detailValue;
    QString buttonText;
    bool buttonEnabled = false;
    QString buttonToolTip; // set only for the disabled button
    Configurator configurator = Configurator::None;
};

inline constexpr int kIcomDiagnosticPort = 50160;
inline constexpr int kIcomControlPort = 50161;

Summary summarize(const Inputs& inputs);

} // namespace ConnectionSummary
