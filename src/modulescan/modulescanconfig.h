#pragma once

#include "modulescan/vehicleinfo.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// A module probed one by one on vehicles of a series.
struct ExtraProbe
{
    QString address; // normalised, two upper-case hex digits
    QString sgbd;
    QString group;
    QString label; // the short name the module gets when the probe finds it

    bool operator==(const ExtraProbe&) const = default;
};

// Where the VIN is read, and which protocol family a VIN from there hints at.
struct VinSource
{
    QString sgbd;
    QString job;
    QString args;
    QString result;
    VehicleFamily family = VehicleFamily::Unknown;

    bool operator==(const VinSource&) const = default;
};

// Where the coding key is read.
struct ZcsSource
{
    QString sgbd;
    QString job;
    QString result;

    bool operator==(const ZcsSource&) const = default;
};

// What the module scan knows about vehicles beyond the code: "config/modulescan.json" laid over
// complete built-in defaults. A plain value, loaded afresh for every scan.
struct ModuleScanConfig
{
    QHash<QString, QString> categories; // upper-case group to category
    QStringList functionalKwpSgbds;
    QStringList functionalUdsSgbds;
    QString functionalJob;
    QString functionalArgument;
    QString expectedListSgbd;
    QString expectedListJob;
    QString assignmentSgbd;
    QString assignmentUdsTable;
    QHash<QString, QStringList> seriesFunctionalSgbds; // upper-case series
    QStringList functionalAltArguments;
    int repeatPasses = 2;
    int minModules = 5;
    QHash<QString, QList<ExtraProbe>> extraProbes; // upper-case series
    QString assignmentKwpTable; // empty: none is read
    QStringList expectedAddresses;
    int expectedProbeMax = 12; // 0 turns the expected-address probes off
    QHash<QString, QStringList> sgbdAlternatives; // lower-case SGBD
    QList<VinSource> vinSources; // tried in order
    QList<ZcsSource> zcsSources; // tried in order
    QString fzgidentSgbd;
    QString typeKeyJob;
    QString gmCodeJob;
    QString vehicleOrderSgbd;
    QString vehicleOrderJob;
    QString iLevelJob;
    QStringList skipInterfaces;
    QString casSgbd;
    QString casJob;
    QString casResult;
    QString engineAddress; // normalised
    QStringList legacySeries;
    QStringList udsSeriesPrefixes;
    QStringList skipGroups;
    QHash<QString, QStringList> seriesGroups; // upper-case series
    QString probeJob;
    QString identJob;
    bool identifyFoundModules = true;
    int functionalTimeoutMs = 20000;
    int identTimeoutMs = 6000;
    int probeTimeoutMs = 10000;
    int functionalRetryTimeoutMs = 8000;
    int extraProbeTimeoutMs = 5000;

    // The defaults laid under the file. A missing file is no error: the error text is then
    // empty; an unreadable or broken file gives its reason there.
    static ModuleScanConfig load(const QString& path, QString* error = nullptr);
    // "config/modulescan.json" under the current directory, absolute.
    static QString defaultPath();
    static ModuleScanConfig builtInDefaults();
    // The built-in defaults with the object's members laid over them; a member of the wrong
    // type keeps its default.
    static ModuleScanConfig fromJson(const QJsonObject& object);

    // The configured category, "module" for any other D_ or G_ group, else "unknown".
    QString categoryForGroup(const QString& group) const;
    VehicleFamily familyForSeries(const QString& series) const;

    bool operator==(const ModuleScanConfig&) const = default;
};
