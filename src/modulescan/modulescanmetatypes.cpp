/*
 * Enters each type under its spelled-out name, the key by which a string-based queued connection
 * finds how to copy its arguments.
 */
#include "modulescan/modulescanmetatypes.h"

#include "modulescan/vehiclescanrecord.h"

#include <QMetaType>

void registerModuleScanMetaTypes()
{
    qRegisterMetaType<VehicleInfo>("VehicleInfo");
    qRegisterMetaType<ModuleInfo>("ModuleInfo");
    qRegisterMetaType<VehicleScanRecord>("VehicleScanRecord");
    qRegisterMetaType<QList<ModuleInfo>>("QList<ModuleInfo>");
    qRegisterMetaType<QList<VehicleScanRecord>>("QList<VehicleScanRecord>");
}
