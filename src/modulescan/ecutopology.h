#pragma once

#include "modulescan/vehicleinfo.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// What the module scan knows of the vehicle networks: short names and buses of modules per
// series, generation or all vehicles ("*"), and the gateway jobs that list each bus.
// "config/ecu_topology.json" laid over built-in defaults; a plain value, never changed once
// loaded.
struct EcuTopology
{
    struct Module
    {
        QString address; // two upper-case hex digits
        QString name; // the short display name
        QString bus;
        int column = -1; // -1: no grid cell
        int row = -1;

        bool operator==(const Module&) const = default;
    };

    struct Layer
    {
        QString inherits; // upper case; empty for none
        QHash<QString, Module> modules; // by normalised address

        bool operator==(const Layer&) const = default;
    };

    QHash<QString, Layer> layers; // by upper-case name
    QStringList busOrder;
    QString gatewaySgbd;
    QList<QPair<QString, QString>> busListJobs; // (job, bus)

    // A missing file is no error: the error text is then empty. An unreadable or broken file
    // gives the built-in defaults and its reason.
    static EcuTopology load(const QString& path, QString* error = nullptr);
    // "config/ecu_topology.json" under the current directory, absolute.
    static QString defaultPath();
    static EcuTopology builtInDefaults();
    // The built-in defaults with the object's members applied; wrong types are not reported.
    static EcuTopology fromJson(const QJsonObject& object);
    // A module member: a plain string is its name, an object gives name, bus and cell. The
    // address is the key normalised.
    static Module moduleFromJson(const QString& key, const QJsonValue& value);

    // The layers that apply, most specific first: the series and what it inherits (a cycle
    // ends the walk), the generation, then "*".
    QStringList layerChain(const QString& series, VehicleFamily family) const;
    // Each field from the most specific layer that sets it; empty name and bus when none does.
    Module lookup(const QString& series, VehicleFamily family, const QString& address) const;

    bool operator==(const EcuTopology&) const = default;
};
